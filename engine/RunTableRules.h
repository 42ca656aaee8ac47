#pragma once

#include "data/ITableRules.h"

struct CollectionRun;
class IRunDisplay;
class IRunInputs;

// The result table's rules as the run sets them: the filter boxes as they are
// now, the exclusion words read at the start, and a run is on while the stop
// button is enabled.
class RunTableRules final : public ITableRules
{
public:
    RunTableRules(const CollectionRun &run, const IRunInputs &inputs, const IRunDisplay &display)
        : m_run(run)
        , m_inputs(inputs)
        , m_display(display)
    { }

    bool mobileOnly() const override;
    bool requireContact() const override;
    QStringList excludeWords() const override;
    bool isRunning() const override;

private:
    const CollectionRun &m_run;
    const IRunInputs &m_inputs;
    const IRunDisplay &m_display;
};
