#include "engine/RuleUpdateSchedule.h"

#include "engine/VersionCheck.h"
#include "support/FakeClock.h"
#include "support/FakeTimer.h"

#include <QList>
#include <gtest/gtest.h>

namespace {

// The window's version timer, on a clock the test moves: it ticks every
// three minutes, and each tick is the schedule's.
class RuleUpdateScheduleTest : public ::testing::Test
{
protected:
    RuleUpdateScheduleTest()
    {
        timer.setInterval(VersionCheck::timerIntervalMs);
        timer.setHandler([this] { schedule.tick(); });
    }

    // The timer's ticks over `minutes` of the program's time.
    void runFor(qint64 minutes)
    {
        const qint64 end = clock.ms + minutes * 60000;
        while (m_nextTickMs <= end) {
            clock.ms = m_nextTickMs;
            timer.fire();
            m_nextTickMs += timer.interval();
        }
        clock.ms = end;
    }

    FakeClock clock;
    FakeTimer timer;
    QList<qint64> checks; // when each check began
    RuleUpdateSchedule schedule { clock, [this] { checks.append(clock.ms); } };

private:
    qint64 m_nextTickMs = VersionCheck::timerIntervalMs;
};

constexpr qint64 kMinute = 60000;
constexpr qint64 kDay = 24 * 60 * kMinute;

TEST_F(RuleUpdateScheduleTest, FirstAtTheVersionChecksTimeThenOnceADay)
{
    runFor(2);
    EXPECT_TRUE(checks.isEmpty()) << "nothing before the version timer's first tick";
    runFor(1);
    EXPECT_EQ(checks, QList<qint64> { 3 * kMinute });

    runFor(24 * 60 - 3);
    EXPECT_EQ(checks.size(), 1) << "not again within the day";
    runFor(3);
    EXPECT_EQ(checks, (QList<qint64> { 3 * kMinute, 3 * kMinute + kDay }));

    runFor(2 * 24 * 60);
    EXPECT_EQ(checks,
        (QList<qint64> { 3 * kMinute, 3 * kMinute + kDay, 3 * kMinute + 2 * kDay, 3 * kMinute + 3 * kDay }));
    EXPECT_EQ(schedule.lastCheckMs(), 3 * kMinute + 3 * kDay);
}

// A tick that comes late (the machine was busy) checks at once if a day has
// gone by, and the next day counts from that check.
TEST_F(RuleUpdateScheduleTest, LateTickChecksAndTheDayCountsFromThere)
{
    schedule.tick();
    clock.ms += kDay + 40 * kMinute;
    schedule.tick();
    clock.ms += kDay - 1;
    schedule.tick();
    clock.ms += 1;
    schedule.tick();
    EXPECT_EQ(checks, (QList<qint64> { 0, kDay + 40 * kMinute, 2 * kDay + 40 * kMinute }));
    EXPECT_EQ(RuleUpdateSchedule::intervalMs, kDay);
}

} // namespace
