/*
 * Drives a search on the 360 map page by running jQuery scripts each tick. The search script fills
 * the input and reports step 3. The result script passes each list item's name, phone and address
 * to app.setDataRow and then reports step 4. The next-page script clicks "下一页" and reports step 3
 * again.
 */
#include "engine/sites/So360Driver.h"

#include "engine/Collector.h"

// A missing name, address or phone element leaves that field empty instead of dropping the row.
// Rows go out as title, phone, address.
const QString So360Driver::resultScript = QStringLiteral(
    "$(\"div.poi-list-item\").each( function(){ var t=$(this).find(\"span[class^='index-name']\")[0];var "
    "a=$(this).find(\"div[class^='index-address']\")[0];var "
    "p=$(this).find(\"div[class^='index-tels']\")[0];var "
    "title=\"\";var addr=\"\";var phone=\"\";if(t){title=t.innerText};  if(p){phone=p.innerText};  "
    "if(a){addr=a.innerText}; app.setDataRow(title,phone,addr);}); app.updateStep(\"4\"); ");

// The return false stops the loop after the first matching link, so a run clicks at most once.
// Without such a link it reports nothing.
const QString So360Driver::nextPageScript = QStringLiteral(
    "$(\"div[class^='index-pagination'] a\").each(function(){if(this.innerText==\"下一页\"){ "
    "this.click(); app.updateStep(\"3\"); return false;}});");

QString So360Driver::searchScript(const QString &searchLiteral)
{
    // The search text arrives as a complete string literal, so that quotes or
    // backslashes typed by the user are searched for instead of ending the script.
    return QStringLiteral("$(\"input.react-autosuggest__input\").val(") + searchLiteral
        + QStringLiteral("); $(\"div.search\").click(); app.updateStep(\"3\");");
}

void So360Driver::setStep(Step step)
{
    m_step = step;
    leaveOpening();
}

bool So360Driver::takeStepReport(const QString &value)
{
    // Only ReadList (3) and TurnPage (4) are offered, so a report cannot move the driver back to
    // TypeSearch. Without a step, false is returned.
    const auto step = stepFromReport(value, { Step::ReadList, Step::TurnPage });
    if (step)
        setStep(*step);
    return step.has_value();
}

void So360Driver::tick()
{
    log(QStringLiteral("step:") + QString::number(stepNumber()));
    detectDead();
    if (!m_collector.isRunning())
        return;
    buildQueueOnce();

    if (typesSearch(m_step == Step::TypeSearch))
        executeJavaScript(searchScript(searchLiteral()));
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

void So360Driver::detectDead()
{
    log(QStringLiteral("TOBJ360.detectDead()"));
    if (opening())
        return;
    // The stall test here is a fixed one: a count above 10.
    countStall(m_collector.rowsMoved(), [](int count) { return count > 10; }, QStringLiteral("TOBJ360 dead step="));
}
