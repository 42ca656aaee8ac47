#include "engine/sites/SogouDriver.h"

#include "engine/CollectionRun.h"
#include "engine/Collector.h"

const QString SogouDriver::resultScript = QStringLiteral(
    "if($j(\"#searchResult div.morebtn\").length>0){$j(\"#searchResult div.morebtn\").click();}else "
    "{$j(\"#searchResult div.rstOne\").each( function(){ var t=$j(this).find(\"div[class='title']\")[0];var "
    "a=$j(this).find(\".address.apfloat.apright\")[0];var p=$j(this).find(\".phone.apfloat.apright\")[0];var "
    "title=\"\";var addr=\"\";var "
    "phone=\"\";if(t){title=t.firstChild.innerText;}if(p){phone=p.innerText};if(a){"
    "addr=a.innerText}; app.setDataRow(title,phone,addr);}); app.updateStep(\"4\");  }");

const QString SogouDriver::nextPageScript = QStringLiteral("$j(\"#nextpage\").click();app.updateStep(\"3\");");

QString SogouDriver::searchScript(const QString &searchLiteral)
{
    // The search text arrives as a complete string literal, so that quotes or
    // backslashes typed by the user are searched for instead of ending the script.
    return QStringLiteral("$j(\"#query\").val(") + searchLiteral
        + QStringLiteral("); $j(\"#map_submit\").click(); app.updateStep(\"3\");");
}

void SogouDriver::setStep(Step step)
{
    m_step = step;
    leaveOpening();
}

bool SogouDriver::takeStepReport(const QString &value)
{
    const auto step = stepFromReport(value, { Step::ReadList, Step::TurnPage });
    if (step)
        setStep(*step);
    return step.has_value();
}

void SogouDriver::tick()
{
    log(QStringLiteral("sogou step:") + QString::number(stepNumber()));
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
    if (m_step == Step::ReadList)
        readPage(resultScript);
    if (m_step == Step::TurnPage) {
        if (turnAwaited())
            m_step = Step::ReadList;
        else
            executeJavaScript(nextPageScript);
    }
}

void SogouDriver::detectDead()
{
    log(QStringLiteral("TOBJSogou.detectDead()"));
    if (opening())
        return;
    countStall(m_collector.rowsMoved(), [](int count) { return count > 6; }, QStringLiteral("TOBJSogou dead step="));
}
