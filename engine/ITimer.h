#pragma once

#include <functional>

// A repeating timer as the logic sees it: the collector's run tick and the
// window's version check.
class ITimer
{
public:
    virtual ~ITimer() = default;

    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    // What runs at each timeout.
    virtual void setHandler(std::function<void()> handler) = 0;
};
