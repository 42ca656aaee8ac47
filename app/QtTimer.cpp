/*
 * Puts a QTimer behind ITimer: the interval and callback are set once in the constructor, and the
 * timer starts there only when enabled.
 */
#include "app/QtTimer.h"

QtTimer::QtTimer(int intervalMs, bool enabled, std::function<void()> onTimeout)
    : m_onTimeout(std::move(onTimeout))
{
    m_timer.setInterval(intervalMs);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
        if (m_onTimeout)
            m_onTimeout();
    });
    if (enabled)
        m_timer.start();
}

void QtTimer::setInterval(int ms)
{
    // QTimer restarts a running timer itself when its interval changes.
    m_timer.setInterval(ms);
}

int QtTimer::interval() const
{
    return m_timer.interval();
}

void QtTimer::setEnabled(bool enabled)
{
    // Without this check, start() on an active timer would restart its count.
    if (enabled == m_timer.isActive())
        return;
    if (enabled)
        m_timer.start();
    else
        m_timer.stop();
}

bool QtTimer::isEnabled() const
{
    return m_timer.isActive();
}
