#include "engine/dituBaidu.h"

#include "data/MyFunction.h"
#include "engine/CollectionRun.h"
#include "engine/DriverCommon.h"
#include "engine/IBrowser.h"
#include "engine/IRunDisplay.h"
#include "engine/JsString.h"
#include "engine/RunController.h"

const QString TOBJBaidu::listProbeScript = QStringLiteral(
    "if($j(\"div.ml_30.mr_90\").length>0){ app.updateStep(\"5\"); }else{  app.updateStep(\"15\"); }");

const QString TOBJBaidu::listReaderScript = QStringLiteral(
    "$j(\"div.ml_30.mr_90\").each( function(){ var t=$j(this).find(\"a[class='n-blue']\")[0];var "
    "a=$j(this).find(\"span[class='n-grey']\")[0];var p=$j(this).find(\".row.tel\")[0];var title=\"\";var "
    "addr=\"\";var phone=\"\";if(t){title=t.innerText};  if(p){phone=p.innerText;};  "
    "if(a){addr=a.innerText}; "
    "app.setDataRow(title,phone,addr);}); app.updateStep(\"6\"); ");

const QString TOBJBaidu::listNextPageScript
    = QStringLiteral("if($j(\"a[tid=toNextPage]\").length>0){  $j(\"a[tid=toNextPage]\")[0].click(); "
                     "app.updateStep(\"5\");  }");

const QString TOBJBaidu::nextPageScript
    = QStringLiteral("if($j(\"a[tid=toNextPage]\").length>0){  $j(\"a[tid=toNextPage]\")[0].click();  }");

QString TOBJBaidu::searchScript(const QString &searchLiteral)
{
    // The search text arrives as a complete string literal, so that quotes or
    // backslashes typed by the user are searched for instead of ending the script.
    return QStringLiteral("$j(\"#sole-input\").val(") + searchLiteral
        + QStringLiteral("); $j(\"#search-button\").click(); app.updateStep(\"15\");");
}

QString TOBJBaidu::answerScript(const QString &answer)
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

bool TOBJBaidu::isStatusAnswer(const QString &answer)
{
    return answer.startsWith(QLatin1String("{\"result\":"));
}

void TOBJBaidu::processDituBaidu()
{
    CollectionRun &run = m_ctl.run();
    m_ctl.log(QStringLiteral("baidu step:") + QString::number(run.currentStep.load()));
    detectDead();
    DriverCommon::buildQueueOnce(m_ctl);

    IBrowser &browser = m_ctl.browser();
    if (run.currentStep == 0 || run.currentStep == 1) {
        browser.executeJavaScript(DriverCommon::aliasScript);
        browser.executeJavaScript(searchScript(DriverCommon::searchLiteral(m_ctl)));
    }
    if (run.currentStep == 3)
        browser.executeJavaScript(listProbeScript);
    if (run.currentStep == 5)
        browser.executeJavaScript(listReaderScript);
    if (run.currentStep == 6)
        browser.executeJavaScript(listNextPageScript);

    if (run.currentStep > 14 && !run.capturedRequests.isEmpty()) {
        // While answers are waiting the page is not turned: each of them is
        // read on its own tick first.
        handleCapturedAnswer();
        return;
    }
    if (run.currentStep == 16 && run.capturedRequests.isEmpty())
        run.currentStep = 15;
    if (run.currentStep == 15) {
        m_ctl.log(QStringLiteral("click next page"));
        run.currentStep = 16;
        browser.executeJavaScript(nextPageScript);
    }
}

void TOBJBaidu::handleCapturedAnswer()
{
    QString address;
    if (!m_ctl.run().capturedRequests.takeFirst(&address))
        return;
    m_ctl.fetch(address, [this](const QString &answer) {
        // The site answers some of these requests with a status object rather
        // than a place list.
        if (isStatusAnswer(answer))
            return;
        // The page's JSON parser reads the escapes as the site meant them; an
        // answer it cannot parse brings no rows.
        m_ctl.browser().executeJavaScript(answerScript(answer));
    });
}

void TOBJBaidu::detectDead()
{
    m_ctl.log(QStringLiteral("baidu detectDead()"));
    CollectionRun &run = m_ctl.run();
    if (run.currentStep <= 0)
        return;
    const bool progress = m_ctl.display().resultCountText() != run.lastResultCount;
    DriverCommon::countStall(
        m_ctl, progress, [](int count) { return count > 5; }, QStringLiteral("baidu dead step="),
        [this] { completedQuery(); });
}

void TOBJBaidu::completedQuery()
{
    DriverCommon::completedQuery(m_ctl);
}
