#pragma once

#include "engine/sites/SiteDriver.h"

#include <QString>

// Drives the Tengxun map site: type the search, read each result page, follow
// "下一页", and hand the site's verification code over to the user when the
// site asks for one.
class TengxunDriver final : public SiteDriver
{
public:
    // The numbers are those the page scripts report.
    enum class Step {
        TypeSearch = 1,
        ReadList = 3,
        TurnPage = 4,
        CodeAsked = 20, // the site wants a verification code
    };

    explicit TengxunDriver(Collector &collector)
        : SiteDriver(collector)
    { }

    Site site() const override { return Site::Tengxun; }
    void tick() override;
    bool takeStepReport(const QString &value) override;
    // Rows come only from the reading of a page.
    bool expects(const QString &call) const override;

    Step step() const { return m_step; }
    void setStep(Step step);
    // The user's code for the site's form: sent as typed, and the page is
    // read again. False, with a message, for an empty code.
    bool submitCode(const QString &code);

protected:
    int ownStepNumber() const override { return static_cast<int>(m_step); }
    void toTypingStep() override { m_step = Step::TypeSearch; }

private:
    void detectDead();

    Step m_step = Step::TypeSearch;
};
