#pragma once

#include "engine/ITimer.h"

#include <algorithm>
#include <memory>
#include <vector>

class FakeTimer;

// Every fake timer made for a collector and alive, in the order made: the
// lanes' ticks, which the tests fire.
class FakeTimers
{
public:
    std::vector<FakeTimer *> all;
};

// A timer that fires only when the test calls fire().
class FakeTimer final : public ITimer
{
public:
    FakeTimer() = default;
    explicit FakeTimer(std::shared_ptr<FakeTimers> registry)
        : m_registry(std::move(registry))
    {
        m_registry->all.push_back(this);
    }
    ~FakeTimer() override
    {
        if (m_registry) {
            auto &all = m_registry->all;
            all.erase(std::remove(all.begin(), all.end(), this), all.end());
        }
    }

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

private:
    std::shared_ptr<FakeTimers> m_registry;
};
