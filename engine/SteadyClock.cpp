/*
 * Counts milliseconds since construction with a monotonic QElapsedTimer.
 */
#include "engine/SteadyClock.h"

SteadyClock::SteadyClock()
{
    m_timer.start();
}

qint64 SteadyClock::nowMs() const
{
    return m_timer.elapsed();
}
