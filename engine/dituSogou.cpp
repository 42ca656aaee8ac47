#include "engine/dituSogou.h"

#include "engine/CollectionRun.h"
#include "engine/DriverCommon.h"
#include "engine/IBrowser.h"
#include "engine/IRunDisplay.h"
#include "engine/RunController.h"

const QString TOBJSogou::resultScript = QStringLiteral(
    "if($j(\"#searchResult div.morebtn\").length>0){$j(\"#searchResult div.morebtn\").click();}else "
    "{$j(\"#searchResult div.rstOne\").each( function(){ var t=$j(this).find(\"div[class='title']\")[0];var "
    "a=$j(this).find(\".address.apfloat.apright\")[0];var p=$j(this).find(\".phone.apfloat.apright\")[0];var "
    "title=\"\";var addr=\"\";var "
    "phone=\"\";if(t){title=t.firstChild.innerText;}if(p){phone=p.innerText};if(a){"
    "addr=a.innerText}; app.setDataRow(title,phone,addr);}); app.updateStep(\"4\");  }");

const QString TOBJSogou::nextPageScript = QStringLiteral("$j(\"#nextpage\").click();app.updateStep(\"3\");");

QString TOBJSogou::searchScript(const QString &searchLiteral)
{
    // The search text arrives as a complete string literal, so that quotes or
    // backslashes typed by the user are searched for instead of ending the script.
    return QStringLiteral("$j(\"#query\").val(") + searchLiteral
        + QStringLiteral("); $j(\"#map_submit\").click(); app.updateStep(\"3\");");
}

void TOBJSogou::processDituSogou()
{
    CollectionRun &run = m_ctl.run();
    m_ctl.log(QStringLiteral("sogou step:") + QString::number(run.currentStep.load()));
    detectDead();
    DriverCommon::buildQueueOnce(m_ctl);

    IBrowser &browser = m_ctl.browser();
    const int step = run.currentStep;
    if (step == -1 || step == 0 || step == 1) {
        browser.executeJavaScript(DriverCommon::aliasScript);
        browser.executeJavaScript(searchScript(DriverCommon::searchLiteral(m_ctl)));
    }
    if (run.currentStep == 3)
        DriverCommon::readPage(m_ctl, resultScript);
    if (run.currentStep == 4 && !DriverCommon::turnAwaited(m_ctl))
        browser.executeJavaScript(nextPageScript);
}

void TOBJSogou::detectDead()
{
    m_ctl.log(QStringLiteral("TOBJSogou.detectDead()"));
    CollectionRun &run = m_ctl.run();
    if (run.currentStep <= 0)
        return;
    const bool progress = m_ctl.display().resultCountText() != run.lastResultCount;
    DriverCommon::countStall(
        m_ctl, progress, [](int count) { return count > 6; }, QStringLiteral("TOBJSogou dead step="),
        [this] { completedQuery(); });
}

void TOBJSogou::completedQuery()
{
    DriverCommon::completedQuery(m_ctl);
}
