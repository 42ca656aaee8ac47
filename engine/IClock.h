#pragma once

#include <QtGlobal>

// Time as the run measures it: how long searches take and how long a
// verification has been waiting. Steady, so a change of the wall clock
// never makes a search look long or a wait look over.
class IClock
{
public:
    virtual ~IClock() = default;

    // Milliseconds since some fixed point; never goes back.
    virtual qint64 nowMs() const = 0;
};
