#pragma once

#include <QTimer>
#include <functional>

#include "engine/ITimer.h"

// A window timer as the run logic sees it. Like the timers the logic was
// written against, enabling a running timer does not restart it, and a new
// interval takes effect at once.
class QtTimer final : public ITimer
{
public:
    QtTimer(int intervalMs, bool enabled, std::function<void()> onTimeout);

    QtTimer(const QtTimer &) = delete;
    QtTimer &operator=(const QtTimer &) = delete;

    void setInterval(int ms) override;
    int interval() const override;
    void setEnabled(bool enabled) override;
    bool isEnabled() const override;

    QTimer &timer() { return m_timer; }

private:
    QTimer m_timer;
    std::function<void()> m_onTimeout;
};
