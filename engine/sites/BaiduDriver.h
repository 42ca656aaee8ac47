#pragma once

#include "engine/sites/CapturedRequests.h"
#include "engine/sites/SiteDriver.h"

#include <QString>

// Drives the Baidu map site. After typing the search it reads the site's own
// search answers: the page's requests are captured from its resource reports,
// fetched again here one per tick and handed back to the page to report each
// place. Between answers it turns the page, which makes the page ask for the
// next answer, until the page shows its last. Reading the result list off the page (ProbeList, ReadList,
// NextListPage) serves when the run is put at ProbeList.
class BaiduDriver final : public SiteDriver
{
public:
    // The numbers are those the page scripts report.
    enum class Step {
        TypeSearch = 1,
        ProbeList = 3, // is there a result list on the page?
        ReadList = 5,
        NextListPage = 6,
        ClickNextPage = 15, // turn the page so that it asks for its next answer
        AwaitAnswers = 16,
    };

    explicit BaiduDriver(Collector &collector)
        : SiteDriver(collector)
    { }

    Site site() const override { return Site::Baidu; }
    void tick() override;
    bool takeStepReport(const QString &value) override;
    // Rows come from the reading of the page's list or of an answer.
    bool expects(const QString &call) const override;
    void runStarted() override;
    void runStopped() override;
    // Records the address of one of the site's own search requests.
    void resourceReceived(const QString &url) override;
    QStringList relayedResources() const override;

    Step step() const { return m_step; }
    void setStep(Step step);
    // The addresses recorded and not fetched yet.
    CapturedRequests &capturedRequests() { return m_captured; }

    // The script that reports every place of an answer; the text enters it
    // as a string literal, so the page parses exactly the JSON the site sent,
    // escapes and all.
    QString answerScript(const QString &answer) const;
    // An answer that starts with the rules' status mark carries no places.
    bool isStatusAnswer(const QString &answer) const;

protected:
    int ownStepNumber() const override { return static_cast<int>(m_step); }
    void toTypingStep() override { m_step = Step::TypeSearch; }

private:
    void detectDead();
    // Fetches the first captured address; its answer goes to the page when it comes.
    void handleCapturedAnswer();

    Step m_step = Step::TypeSearch;
    CapturedRequests m_captured;
};
