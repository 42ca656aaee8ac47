/*
 * Drives the Sogou map page with scripts looked up by name rather than fixed strings. Each tick,
 * the page probe first decides whether the search ends as last page or no results. Only when
 * neither applies is a stall checked. The tick then runs its step's script and ends by probing the
 * page with the step it now holds.
 */
#include "engine/sites/SogouDriver.h"

#include "engine/Collector.h"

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

bool SogouDriver::expects(const QString &call) const
{
    // Rows reported while the page opens or during a page turn are not expected. Any other call
    // follows the base rule.
    if (call == QLatin1String("setDataRow"))
        return !opening() && m_step == Step::ReadList;
    return SiteDriver::expects(call);
}

void SogouDriver::tick()
{
    countTick();
    log(QStringLiteral("sogou step:") + QString::number(stepNumber()));
    const int read = static_cast<int>(Step::ReadList);
    // What the probe saw on the page just read ends the search at once: the
    // next one is typed in this same tick.
    if (!opening() && m_step == Step::TurnPage && probedLastPage(read))
        completedQuery(SearchOutcome::Done);
    else if (!opening() && probedNoResults(read))
        completedQuery(SearchOutcome::NoResults);
    else
        detectDead();
    if (!m_collector.isRunning())
        return;
    buildQueueOnce();

    if (typesSearch(m_step == Step::TypeSearch)) {
        // The alias script runs before the search script in the same tick.
        executeJavaScript(script(QStringLiteral("alias")));
        executeJavaScript(searchScript());
    }
    if (opening())
        return;
    if (m_step == Step::ReadList)
        readPage(script(QStringLiteral("result")));
    if (m_step == Step::TurnPage) {
        if (turnAwaited())
            m_step = Step::ReadList;
        else
            executeJavaScript(script(QStringLiteral("nextPage")));
    }
    probePage(ownStepNumber());
}

void SogouDriver::detectDead()
{
    log(QStringLiteral("SogouDriver.detectDead()"));
    // When stallCounts() is false, this tick neither counts nor ends anything.
    if (!stallCounts())
        return;
    // The limit comes from stalledOut instead of a fixed count.
    countStall(m_collector.rowsMoved(), [this](int count) { return stalledOut(count); },
        QStringLiteral("SogouDriver dead step="));
}
