#pragma once

#include "engine/ITimer.h"

class FakeTimer final : public ITimer
{
public:
    int ms = 3000;
    bool enabled = false;

    void setInterval(int value) override { ms = value; }
    int interval() const override { return ms; }
    void setEnabled(bool value) override { enabled = value; }
    bool isEnabled() const override { return enabled; }
};
