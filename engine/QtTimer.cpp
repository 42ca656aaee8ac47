/*
 * Wraps a QTimer behind ITimer and calls the handler set through setHandler on each timeout.
 */
#include "engine/QtTimer.h"

QtTimer::QtTimer()
{
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
        if (m_handler)
            m_handler();
    });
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
    // Enabling a running timer returns here, so it is not restarted as QTimer::start would do.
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

void QtTimer::setHandler(std::function<void()> handler)
{
    m_handler = std::move(handler);
}
