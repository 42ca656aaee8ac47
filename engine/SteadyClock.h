/*
 * IClock whose time is milliseconds elapsed since this clock was constructed.
 */
#pragma once

#include "engine/IClock.h"

#include <QElapsedTimer>

class SteadyClock final : public IClock
{
public:
    SteadyClock();
    qint64 nowMs() const override;

private:
    QElapsedTimer m_timer;
};
