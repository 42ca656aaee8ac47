#pragma once

#include "data/ITableRules.h"

class Collector;

// The result table's rules as the run sets them: the filters and exclusion
// words the run started with, and a run is on while the collector says so.
class RunTableRules final : public ITableRules
{
public:
    explicit RunTableRules(const Collector &collector)
        : m_collector(collector)
    { }

    bool mobileOnly() const override;
    bool requireContact() const override;
    QStringList excludeWords() const override;
    bool isRunning() const override;

private:
    const Collector &m_collector;
};
