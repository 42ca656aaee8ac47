#pragma once

// The run timer (Timer1) and the version timer (Timer2) as the logic sees them.
class ITimer
{
public:
    virtual ~ITimer() = default;

    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
};
