#pragma once

#include "engine/ITimer.h"

// A timer that fires only when the test calls fire().
class FakeTimer final : public ITimer
{
public:
    int ms = 3000;
    bool enabled = false;
    std::function<void()> handler;

    void setInterval(int value) override { ms = value; }
    int interval() const override { return ms; }
    void setEnabled(bool value) override { enabled = value; }
    bool isEnabled() const override { return enabled; }
    void setHandler(std::function<void()> value) override { handler = std::move(value); }
    void fire()
    {
        if (handler)
            handler();
    }
};
