#pragma once

#include "engine/sites/SiteDriver.h"

#include <QString>

// Drives the 360 map site: type the search, read each result page, follow
// "下一页", until the last page has been read.
class So360Driver final : public SiteDriver
{
public:
    // The numbers are those the page scripts report.
    enum class Step {
        TypeSearch = 1,
        ReadList = 3,
        TurnPage = 4,
    };

    explicit So360Driver(Collector &collector)
        : SiteDriver(collector)
    { }

    Site site() const override { return Site::So360; }
    void tick() override;
    bool takeStepReport(const QString &value) override;
    // Rows come only from the reading of a page.
    bool expects(const QString &call) const override;

    Step step() const { return m_step; }
    void setStep(Step step);

protected:
    int ownStepNumber() const override { return static_cast<int>(m_step); }
    void toTypingStep() override { m_step = Step::TypeSearch; }

private:
    void detectDead();

    Step m_step = Step::TypeSearch;
};
