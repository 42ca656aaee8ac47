/*
 * Drives the 360 map site through the step number kept in the run, one call of processDitu360 per
 * tick. The page scripts report rows with app.setDataRow and move the step with app.updateStep.
 * Steps 0 or 1 type and submit the search and set 3, step 3 reads the list and sets 4, and step 4
 * clicks "下一页" and sets 3 again. detectDead ends the query once the result count stops moving.
 */
#include "engine/ditu360.h"

#include "engine/CollectionRun.h"
#include "engine/DriverCommon.h"
#include "engine/IBrowser.h"
#include "engine/IRunDisplay.h"
#include "engine/RunController.h"

// For each "div.poi-list-item" it takes name, address and phone from elements whose class begins
// with the given prefix. A missing element gives an empty field rather than skipping the row.
const QString TOBJ360::resultScript = QStringLiteral(
    "$(\"div.poi-list-item\").each( function(){ var t=$(this).find(\"span[class^='index-name']\")[0];var "
    "a=$(this).find(\"div[class^='index-address']\")[0];var "
    "p=$(this).find(\"div[class^='index-tels']\")[0];var "
    "title=\"\";var addr=\"\";var phone=\"\";if(t){title=t.innerText};  if(p){phone=p.innerText};  "
    "if(a){addr=a.innerText}; app.setDataRow(title,phone,addr);}); app.updateStep(\"4\"); ");

// Clicks only the pagination link whose text is exactly "下一页" and stops the loop there. On the
// last page no link matches, the step stays 4, and the stall count ends the query.
const QString TOBJ360::nextPageScript = QStringLiteral(
    "$(\"div[class^='index-pagination'] a\").each(function(){if(this.innerText==\"下一页\"){ "
    "this.click(); app.updateStep(\"3\"); return false;}});");

QString TOBJ360::searchScript(const QString &searchLiteral)
{
    // The search text arrives as a complete string literal, so that quotes or
    // backslashes typed by the user are searched for instead of ending the script.
    return QStringLiteral("$(\"input.react-autosuggest__input\").val(") + searchLiteral
        + QStringLiteral("); $(\"div.search\").click(); app.updateStep(\"3\");");
}

void TOBJ360::processDitu360()
{
    CollectionRun &run = m_ctl.run();
    m_ctl.log(QStringLiteral("step:") + QString::number(run.currentStep.load()));
    detectDead();
    DriverCommon::buildQueueOnce(m_ctl);

    IBrowser &browser = m_ctl.browser();
    const int step = run.currentStep;
    // Steps 0 and 1 both retype the search on every tick until the page script moves the step to
    // 3.
    if (step == 0 || step == 1)
        browser.executeJavaScript(searchScript(DriverCommon::searchLiteral(m_ctl)));
    if (run.currentStep == 3)
        DriverCommon::readPage(m_ctl, resultScript);
    // While a page turn is still awaited the next-page script is not run again, so one turn is not
    // clicked twice.
    if (run.currentStep == 4 && !DriverCommon::turnAwaited(m_ctl))
        browser.executeJavaScript(nextPageScript);
}

void TOBJ360::detectDead()
{
    m_ctl.log(QStringLiteral("TOBJ360.detectDead()"));
    CollectionRun &run = m_ctl.run();
    // Before the search is typed, a tick is never counted as a stall.
    if (run.currentStep <= 0)
        return;
    const bool progress = m_ctl.display().resultCountText() != run.lastResultCount;
    // A tick counts as progress only when the shown result count differs from the run's last one.
    // More than 10 ticks without progress complete the query.
    DriverCommon::countStall(
        m_ctl, progress, [](int count) { return count > 10; }, QStringLiteral("TOBJ360 dead step="),
        [this] { completedQuery(); });
}

void TOBJ360::completedQuery()
{
    DriverCommon::completedQuery(m_ctl);
}
