#pragma once

#include "engine/ITimer.h"

#include <QTimer>
#include <functional>

// A Qt timer as the logic sees it. Like the timers the logic was written
// against, enabling a running timer does not restart it, and a new interval
// takes effect at once.
class QtTimer final : public ITimer
{
public:
    QtTimer();

    QtTimer(const QtTimer &) = delete;
    QtTimer &operator=(const QtTimer &) = delete;

    void setInterval(int ms) override;
    int interval() const override;
    void setEnabled(bool enabled) override;
    bool isEnabled() const override;
    void setHandler(std::function<void()> handler) override;

private:
    QTimer m_timer;
    std::function<void()> m_handler;
};
