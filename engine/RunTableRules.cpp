/*
 * Answers the table's rule queries from the collector each time they are asked: the filters from
 * the current run's settings, the exclusion words from the run, and running from the collector.
 */
#include "engine/RunTableRules.h"

#include "engine/Collector.h"

bool RunTableRules::mobileOnly() const
{
    return m_collector.run().settings.mobileOnly;
}

bool RunTableRules::requireContact() const
{
    return m_collector.run().settings.requireContact;
}

QStringList RunTableRules::excludeWords() const
{
    return m_collector.run().excludeWords;
}

bool RunTableRules::isRunning() const
{
    return m_collector.isRunning();
}
