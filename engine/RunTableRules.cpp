#include "engine/RunTableRules.h"

#include "engine/CollectionRun.h"
#include "engine/IRunDisplay.h"
#include "engine/IRunInputs.h"

bool RunTableRules::mobileOnly() const
{
    return m_inputs.mobileOnly();
}

bool RunTableRules::requireContact() const
{
    return m_inputs.requireContact();
}

QStringList RunTableRules::excludeWords() const
{
    return m_run.excludeWords;
}

bool RunTableRules::isRunning() const
{
    return m_display.isStopEnabled();
}
