#include "engine/sites/BaiduDriver.h"

#include "engine/Collector.h"
#include "engine/JsString.h"
#include "engine/SiteRules.h"
#include "engine/SiteTable.h"

QString BaiduDriver::answerScript(const QString &answer) const
{
    // The answer comes from the network: as a literal it cannot end the string
    // early (an apostrophe in a shop name) or add statements of its own.
    return script(QStringLiteral("answerBefore")) + jsStringLiteral(answer) + script(QStringLiteral("answerAfter"));
}

bool BaiduDriver::isStatusAnswer(const QString &answer) const
{
    return answer.startsWith(rules().marker(QStringLiteral("statusAnswer")));
}

void BaiduDriver::setStep(Step step)
{
    m_step = step;
    leaveOpening();
}

bool BaiduDriver::takeStepReport(const QString &value)
{
    const auto step = stepFromReport(value, { Step::ReadList, Step::NextListPage, Step::ClickNextPage });
    if (step)
        setStep(*step);
    return step.has_value();
}

bool BaiduDriver::expects(const QString &call) const
{
    if (call == QLatin1String("setDataRow")) {
        return !opening()
            && (m_step == Step::ReadList || m_step == Step::ClickNextPage || m_step == Step::AwaitAnswers);
    }
    return SiteDriver::expects(call);
}

void BaiduDriver::runStarted()
{
    SiteDriver::runStarted();
    // Addresses recorded in an earlier run belong to its region and keyword.
    m_captured.clear();
}

void BaiduDriver::runStopped()
{
    // Answers still waiting would be fetched by the next run, under its own
    // region and keyword.
    m_captured.clear();
}

void BaiduDriver::resourceReceived(const QString &url)
{
    // Only once the search is typed: earlier requests are the start page's.
    if (opening() || m_step == Step::TypeSearch)
        return;
    const SiteRules &siteRules = rules();
    if (!SiteTable::isAt(url, m_collector.settings().sites.baidu, siteRules.address(QStringLiteral("requests"))))
        return;
    if (!url.contains(siteRules.marker(QStringLiteral("listRequest")))
        && !url.contains(siteRules.marker(QStringLiteral("searchRequest"))))
        return;
    if (url.contains(siteRules.marker(QStringLiteral("notAResultRequest"))))
        return;
    m_captured.append(url);
}

QStringList BaiduDriver::relayedResources() const
{
    return { SiteTable::placeOf(m_collector.settings().sites.baidu) + rules().address(QStringLiteral("requests")) };
}

void BaiduDriver::tick()
{
    countTick();
    log(QStringLiteral("baidu step:") + QString::number(stepNumber()));
    // Between answers the page is turned; when no answer waits and the page
    // read last shows its last page, or the site's sign of no results, the
    // search is over and the next one is typed in this same tick.
    const bool betweenAnswers
        = !opening() && (m_step == Step::ClickNextPage || m_step == Step::AwaitAnswers) && m_captured.isEmpty();
    const int click = static_cast<int>(Step::ClickNextPage);
    const int await = static_cast<int>(Step::AwaitAnswers);
    if (betweenAnswers && (probedLastPage(click) || probedLastPage(await)))
        completedQuery(SearchOutcome::Done);
    else if (betweenAnswers && (probedNoResults(click) || probedNoResults(await)))
        completedQuery(SearchOutcome::NoResults);
    else
        detectDead();
    if (!m_collector.isRunning())
        return;
    buildQueueOnce();

    if (typesSearch(m_step == Step::TypeSearch)) {
        executeJavaScript(script(QStringLiteral("alias")));
        executeJavaScript(searchScript());
    }
    if (opening())
        return;
    if (m_step == Step::ProbeList)
        executeJavaScript(script(QStringLiteral("listProbe")));
    if (m_step == Step::ReadList)
        executeJavaScript(script(QStringLiteral("listReader")));
    if (m_step == Step::NextListPage)
        executeJavaScript(script(QStringLiteral("listNextPage")));

    if ((m_step == Step::ClickNextPage || m_step == Step::AwaitAnswers) && !m_captured.isEmpty()) {
        // While answers are waiting the page is not turned: each of them is
        // read on its own tick first.
        handleCapturedAnswer();
        probePage(ownStepNumber());
        return;
    }
    if (m_step == Step::AwaitAnswers && m_captured.isEmpty())
        m_step = Step::ClickNextPage;
    if (m_step == Step::ClickNextPage) {
        log(QStringLiteral("click next page"));
        m_step = Step::AwaitAnswers;
        executeJavaScript(script(QStringLiteral("nextPage")));
    }
    probePage(ownStepNumber());
}

void BaiduDriver::handleCapturedAnswer()
{
    QString address;
    if (!m_captured.takeFirst(&address))
        return;
    m_collector.fetch(address, [this](const QString &answer) {
        // The site answers some of these requests with a status object rather
        // than a place list.
        if (isStatusAnswer(answer))
            return;
        // The page's JSON parser reads the escapes as the site meant them; an
        // answer it cannot parse brings no rows.
        executeJavaScript(answerScript(answer));
    });
}

void BaiduDriver::detectDead()
{
    log(QStringLiteral("baidu detectDead()"));
    if (!stallCounts())
        return;
    countStall(m_collector.rowsMoved(), [this](int count) { return stalledOut(count); },
        QStringLiteral("baidu dead step="));
}
