#pragma once

#include "engine/IClock.h"

// A clock that moves only when the test says so.
class FakeClock final : public IClock
{
public:
    qint64 ms = 0;

    qint64 nowMs() const override { return ms; }
    void advanceMinutes(double minutes) { ms += qint64(minutes * 60000); }
};
