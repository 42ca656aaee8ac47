#include "engine/sites/TengxunDriver.h"

#include "engine/CollectionRun.h"
#include "engine/Collector.h"
#include "engine/JsString.h"

void TengxunDriver::setStep(Step step)
{
    m_step = step;
    leaveOpening();
}

bool TengxunDriver::takeStepReport(const QString &value)
{
    const auto step = stepFromReport(value, { Step::ReadList, Step::TurnPage, Step::CodeAsked });
    if (step)
        setStep(*step);
    return step.has_value();
}

bool TengxunDriver::expects(const QString &call) const
{
    if (call == QLatin1String("setDataRow"))
        return !opening() && m_step == Step::ReadList;
    return SiteDriver::expects(call);
}

void TengxunDriver::tick()
{
    countTick();
    log(QStringLiteral("Tengxun step:") + QString::number(stepNumber()));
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
    // The site may ask for a code after any request, so look at every tick.
    executeJavaScript(script(QStringLiteral("codeProbe")));
    buildQueueOnce();

    if (typesSearch(m_step == Step::TypeSearch)) {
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
    if (m_step == Step::CodeAsked) {
        // The user types the code into the window instead of the page.
        executeJavaScript(script(QStringLiteral("hideSiteEntry")));
        m_collector.showVerification(Verification::Code);
    }
    probePage(ownStepNumber());
}

void TengxunDriver::detectDead()
{
    log(QStringLiteral("TengxunDriver.detectDead()"));
    if (!stallCounts())
        return;
    // However long the user takes over the code, the search is not given up.
    if (m_step == Step::CodeAsked || m_collector.verification() != Verification::None) {
        run().stallCount = 0;
        return;
    }
    countStall(
        m_collector.rowsMoved(),
        [this](int count) {
            return stalledOut(count)
                || (count >= timing(QStringLiteral("stallTicksAtTurn")) && m_step == Step::TurnPage);
        },
        QStringLiteral("TengxunDriver dead step="));
}

bool TengxunDriver::submitCode(const QString &code)
{
    if (code.isEmpty()) {
        m_collector.tellUser(QStringLiteral("请输入验证码"));
        return false;
    }
    // The code goes in as a string literal: whatever the user typed reaches
    // the site's form as typed and cannot end the script early.
    executeJavaScript(
        script(QStringLiteral("submitCodeBefore")) + jsStringLiteral(code) + script(QStringLiteral("submitCodeAfter")));
    m_collector.hideVerification();
    setStep(Step::ReadList);
    return true;
}
