#include "engine/sites/BaiduDriver.h"

#include "engine/Collector.h"
#include "engine/JsString.h"
#include "engine/SiteTable.h"

const QString BaiduDriver::requestFilter
    = QStringLiteral("/?newmap=1&reqflag=pcmap&biz=1&from=webmap&da_par=direct&pcevaname=");

const QString BaiduDriver::listProbeScript = QStringLiteral(
    "if($j(\"div.ml_30.mr_90\").length>0){ app.updateStep(\"5\"); }else{  app.updateStep(\"15\"); }");

const QString BaiduDriver::listReaderScript = QStringLiteral(
    "$j(\"div.ml_30.mr_90\").each( function(){ var t=$j(this).find(\"a[class='n-blue']\")[0];var "
    "a=$j(this).find(\"span[class='n-grey']\")[0];var p=$j(this).find(\".row.tel\")[0];var title=\"\";var "
    "addr=\"\";var phone=\"\";if(t){title=t.innerText};  if(p){phone=p.innerText;};  "
    "if(a){addr=a.innerText}; "
    "app.setDataRow(title,phone,addr);}); app.updateStep(\"6\"); ");

const QString BaiduDriver::listNextPageScript
    = QStringLiteral("if($j(\"a[tid=toNextPage]\").length>0){  $j(\"a[tid=toNextPage]\")[0].click(); "
                     "app.updateStep(\"5\");  }");

const QString BaiduDriver::nextPageScript
    = QStringLiteral("if($j(\"a[tid=toNextPage]\").length>0){  $j(\"a[tid=toNextPage]\")[0].click();  }");

QString BaiduDriver::searchScript(const QString &searchLiteral)
{
    // The search text arrives as a complete string literal, so that quotes or
    // backslashes typed by the user are searched for instead of ending the script.
    return QStringLiteral("$j(\"#sole-input\").val(") + searchLiteral
        + QStringLiteral("); $j(\"#search-button\").click(); app.updateStep(\"15\");");
}

QString BaiduDriver::answerScript(const QString &answer)
{
    // The answer comes from the network: as a literal it cannot end the string
    // early (an apostrophe in a shop name) or add statements of its own.
    return QStringLiteral("var obj=$j.parseJSON(") + jsStringLiteral(answer) + QStringLiteral("); ")
        + QStringLiteral("for(var i=0;i<obj.content.length;i++){")
        + QStringLiteral("var name=\"\"; var tel=\"\"; var addr=\"\";")
        + QStringLiteral("if(obj.content[i].name){name=obj.content[i].name}")
        + QStringLiteral("if(obj.content[i].tel){tel=obj.content[i].tel}")
        + QStringLiteral("if(obj.content[i].addr){addr=obj.content[i].addr}")
        + QStringLiteral("app.setDataRow(name,tel,addr);") + QStringLiteral("}");
}

bool BaiduDriver::isStatusAnswer(const QString &answer)
{
    return answer.startsWith(QLatin1String("{\"result\":"));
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
    if (!SiteTable::isAt(url, m_collector.settings().sites.baidu, requestFilter))
        return;
    if (!url.contains(QLatin1String("qt=con")) && !url.contains(QLatin1String("qt=s&")))
        return;
    if (url.contains(QLatin1String("searchBox")))
        return;
    m_captured.append(url);
}

QStringList BaiduDriver::relayedResources() const
{
    return { SiteTable::placeOf(m_collector.settings().sites.baidu) + requestFilter };
}

void BaiduDriver::tick()
{
    log(QStringLiteral("baidu step:") + QString::number(stepNumber()));
    detectDead();
    if (!m_collector.isRunning())
        return;
    buildQueueOnce();

    if (typesSearch(m_step == Step::TypeSearch)) {
        executeJavaScript(aliasScript);
        executeJavaScript(searchScript(searchLiteral()));
    }
    if (opening())
        return;
    if (m_step == Step::ProbeList)
        executeJavaScript(listProbeScript);
    if (m_step == Step::ReadList)
        executeJavaScript(listReaderScript);
    if (m_step == Step::NextListPage)
        executeJavaScript(listNextPageScript);

    const bool readingAnswers = m_step == Step::ClickNextPage || m_step == Step::AwaitAnswers;
    if (readingAnswers && !m_captured.isEmpty()) {
        // While answers are waiting the page is not turned: each of them is
        // read on its own tick first.
        handleCapturedAnswer();
        return;
    }
    if (m_step == Step::AwaitAnswers && m_captured.isEmpty())
        m_step = Step::ClickNextPage;
    if (m_step == Step::ClickNextPage) {
        log(QStringLiteral("click next page"));
        m_step = Step::AwaitAnswers;
        executeJavaScript(nextPageScript);
    }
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
    if (opening())
        return;
    countStall(m_collector.rowsMoved(), [](int count) { return count > 5; }, QStringLiteral("baidu dead step="));
}
