#pragma once

#include <QString>

class RunController;

// Drives the Baidu map site. After typing the search it reads the site's own
// search answers: the page's requests are captured by the bridge, fetched
// again here one per tick and handed back to the page to report each place.
// Between answers it turns the page, which makes the page ask for the next
// answer. Reading the result list off the page (steps 3, 5, 6) serves when
// the step is set to 3 from outside.
class TOBJBaidu
{
public:
    explicit TOBJBaidu(RunController &ctl)
        : m_ctl(ctl)
    { }

    void processDituBaidu();
    void detectDead();
    void completedQuery();

    static QString searchScript(const QString &searchLiteral);
    static const QString listProbeScript;
    static const QString listReaderScript;
    static const QString listNextPageScript;
    static const QString nextPageScript;
    // The script that reports every place of an answer; the text enters it
    // as a string literal, so the page parses exactly the JSON the site sent,
    // escapes and all.
    static QString answerScript(const QString &answer);
    // An answer that starts with the member "result" carries no places.
    static bool isStatusAnswer(const QString &answer);

private:
    // Fetches the first captured address; its answer goes to the page when it comes.
    void handleCapturedAnswer();

    RunController &m_ctl;
};
