#pragma once

#include <QElapsedTimer>
#include <QTimer>

// What a user feels as "not responding": a short timer on this thread's event
// loop that notes how much later than due each of its ticks arrives. A handler
// that blocks the thread shows up as the largest lateness.
class LatencyProbe
{
public:
    static constexpr int intervalMs = 20;

    LatencyProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { onTick(); });
    }

    void start()
    {
        m_maxLatenessMs = 0;
        m_ticks = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }

    void stop()
    {
        m_timer.stop();
        // A block still going on when the probe stops counts as well.
        noteGap(m_clock.elapsed() - m_last);
    }

    qint64 maxLatenessMs() const { return m_maxLatenessMs; }
    int ticks() const { return m_ticks; }

private:
    void onTick()
    {
        const qint64 now = m_clock.elapsed();
        noteGap(now - m_last);
        m_last = now;
        ++m_ticks;
    }

    void noteGap(qint64 gapMs) { m_maxLatenessMs = qMax(m_maxLatenessMs, gapMs - intervalMs); }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_maxLatenessMs = 0;
    int m_ticks = 0;
};
