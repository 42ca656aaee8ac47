/*
 * Stores the tick's time before calling the check, so each day counts from when a check began.
 */
#include "engine/RuleUpdateSchedule.h"

#include <utility>

RuleUpdateSchedule::RuleUpdateSchedule(const IClock &clock, std::function<void()> check)
    : m_clock(clock)
    , m_check(std::move(check))
{ }

void RuleUpdateSchedule::tick()
{
    const qint64 now = m_clock.nowMs();
    if (m_lastCheckMs && now - *m_lastCheckMs < intervalMs)
        return;
    m_lastCheckMs = now;
    m_check();
}
