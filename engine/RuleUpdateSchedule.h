#pragma once

#include "engine/IClock.h"

#include <QtGlobal>
#include <functional>
#include <optional>

// When the window looks for updates of the sites' rules: at the version
// check's time, the first tick of the version timer, and from then on once a
// day while the program runs. The day is measured on the steady clock, so a
// change of the wall clock neither hurries nor holds back a check; a check
// falls due within one tick of the version timer after the day is over.
class RuleUpdateSchedule
{
public:
    static constexpr qint64 intervalMs = 24LL * 60 * 60 * 1000;

    RuleUpdateSchedule(const IClock &clock, std::function<void()> check);

    // A tick of the version timer: checks when none has been made yet, or
    // when the last began a day ago or more.
    void tick();
    // When the last check began; none before the first.
    std::optional<qint64> lastCheckMs() const { return m_lastCheckMs; }

private:
    const IClock &m_clock;
    std::function<void()> m_check;
    std::optional<qint64> m_lastCheckMs;
};
