/*
 * Drives the site driver one tick at a time through the engine fixture and checks the scripts each
 * tick hands the page. Each test starts the same run in SetUp, then either feeds sub-frame load
 * ends or places the driver at a step with setStep. It then calls tick() and compares the returned
 * scripts, the step number and the run's counters. One parameterised body covers every phase. The
 * other tests pin down when the queue is built, how typed text is escaped, and that six still
 * ticks are tolerated while the seventh gives the search up.
 */
#include "engine/sites/SogouDriver.h"

#include "engine/SiteRules.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

using Step = SogouDriver::Step;

// The typing step's script for this run is built as region, district and keyword, each followed by
// a space. The district is empty here, which leaves two spaces after the region. With the district
// filled it reads as in the stall test: region, district, keyword, trailing space.
const QString kPlainSearch = QStringLiteral(
    "$j(\"#query\").val(\"辽宁 朝阳  餐饮 \"); $j(\"#map_submit\").click(); app.updateStep(\"3\");");

class SogouDriverTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // A fatal failure in SetUp keeps gtest from running the test body, so no test runs against
        // a run that did not start.
        ASSERT_TRUE(start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮")));
    }

    SogouDriver &driver() { return collector.sogou(); }

    // Load ends of the start page's sub-frames: the opening moves on without
    // the main frame's grace ticks ending it by themselves.
    void subFramesLoaded(int count)
    {
        // Each frame gets its own name. The step table expects the same scripts after one or two
        // load ends.
        for (int i = 0; i < count; ++i)
            bridge().loadEnd(QStringLiteral("f%1").arg(i), 200);
    }
};

TEST_F(SogouDriverTest, FirstTickBuildsTheQueueOnceWhateverTheStep)
{
    // -2 is the step number before the start page has loaded; one sub-frame load end turns it into
    // -1.
    ASSERT_EQ(driver().stepNumber(), -2);
    // The first tick sends nothing and fills the queue with 7 searches. After one is removed, the
    // next tick leaves 6, so the queue is never rebuilt.
    EXPECT_TRUE(tick().isEmpty());
    EXPECT_EQ(run.searchQueue.size(), 7);
    run.searchQueue.removeFirst();
    tick();
    EXPECT_EQ(run.searchQueue.size(), 6);
}

// Where the run stands when the tick comes: still opening the start page
// after some load ends, at a step the page reported, or over.
enum class Phase { Opening, AtStep, Finished };

// One row of the step table; the test body reads only the fields of the row's phase.
struct StepCase
{
    const char *name;
    Phase phase;
    int loadEnds; // while opening
    Step step; // at a step
    QString refused; // a report the page sends first, which must change nothing
    QStringList scripts;
};

// Lets gtest name a failing case instead of dumping the struct's bytes.
void PrintTo(const StepCase &c, std::ostream *os)
{
    *os << c.name;
}

StepCase opening(const char *name, int loadEnds, const QStringList &scripts)
{
    // The step field is unused while opening, so TypeSearch only fills the slot.
    return { name, Phase::Opening, loadEnds, Step::TypeSearch, QString(), scripts };
}

StepCase atStep(const char *name, Step step, const QStringList &scripts, const QString &refused = QString())
{
    return { name, Phase::AtStep, 0, step, refused, scripts };
}

class SogouStepTest : public SogouDriverTest, public ::testing::WithParamInterface<StepCase>
{
};

TEST_P(SogouStepTest, RunsTheStepsScript)
{
    const StepCase &c = GetParam();
    if (c.phase == Phase::Opening)
        subFramesLoaded(c.loadEnds);
    if (c.phase == Phase::AtStep)
        driver().setStep(c.step);
    // The queue is marked built before any tick, so completing the current query ends the run, as
    // the assertion requires.
    if (c.phase == Phase::Finished) {
        run.queueBuilt = true;
        collector.completedQuery();
        ASSERT_EQ(collector.lastEnding(), RunEnding::Finished);
    }
    // The step number is taken before any report so the check below shows that a refused report
    // leaves the step as it was.
    const int before = driver().stepNumber();
    // Only a null string means "send no report"; an empty string would still be sent to the page.
    if (!c.refused.isNull()) {
        seen.log.clear();
        pageCall(QStringLiteral("updateStep"), { c.refused });
        EXPECT_EQ(seen.log, QStringList { QStringLiteral("step report refused: ") + c.refused });
    }
    EXPECT_EQ(driver().stepNumber(), before);
    EXPECT_EQ(tick(), c.scripts);
}

INSTANTIATE_TEST_SUITE_P(Steps, SogouStepTest,
    ::testing::Values(opening("Loading", 0, {}),
        opening("OneLoadEnd", 1, { SiteRules::builtIn(Site::Sogou).script(QStringLiteral("alias")), kPlainSearch }),
        opening("TwoLoadEnds", 2, { SiteRules::builtIn(Site::Sogou).script(QStringLiteral("alias")), kPlainSearch }),
        atStep("TypeSearch", Step::TypeSearch, { SiteRules::builtIn(Site::Sogou).script(QStringLiteral("alias")), kPlainSearch }),
        atStep("ReadList", Step::ReadList, { SiteRules::builtIn(Site::Sogou).script(QStringLiteral("result")) }),
        atStep("TurnPage", Step::TurnPage, { SiteRules::builtIn(Site::Sogou).script(QStringLiteral("nextPage")) }),
        // No script of the site reports these: the step stays and runs its script.
        atStep("ReportTwoRefused", Step::ReadList, { SiteRules::builtIn(Site::Sogou).script(QStringLiteral("result")) }, QStringLiteral("2")),
        atStep("ReportFiveRefused", Step::TurnPage, { SiteRules::builtIn(Site::Sogou).script(QStringLiteral("nextPage")) }, QStringLiteral("5")),
        atStep("ReportOfTheEndRefused", Step::ReadList, { SiteRules::builtIn(Site::Sogou).script(QStringLiteral("result")) }, QStringLiteral("999")),
        StepCase { "Finished", Phase::Finished, 0, Step::TypeSearch, QString(), {} }),
    [](const ::testing::TestParamInfo<StepCase> &info) { return std::string(info.param.name); });

TEST_F(SogouDriverTest, SearchTextKeepsWhatTheUserTypedVerbatim)
{
    // The run from SetUp is stopped so a new one can start with this keyword.
    collector.stopRun();
    ASSERT_TRUE(start(QStringLiteral("辽宁 朝阳"), QStringLiteral("a\"b\\c</script>")));
    driver().setStep(Step::TypeSearch);
    const QStringList scripts = tick();
    ASSERT_EQ(scripts.size(), 2);
    EXPECT_EQ(scripts.at(1),
        QStringLiteral("$j(\"#query\").val(\"辽宁 朝阳  a\\\"b\\\\c\\u003c/script\\u003e \"); "
                       "$j(\"#map_submit\").click(); app.updateStep(\"3\");"));
}

TEST_F(SogouDriverTest, StallGivesUpAfterSevenTicksWithoutNewRows)
{
    driver().setStep(Step::ReadList);
    // Each still tick at the reading step raises the count by one, from 1 up to 6.
    for (int i = 1; i <= 6; ++i) {
        tick();
        EXPECT_EQ(run.stallCount, i);
    }
    // The seventh still tick moves on and types the next search at once.
    const QStringList scripts = tick();
    // ReadList shows as step 3 in the log. In the same tick the next queued district is set and
    // typed, so the tick returns the alias and search scripts.
    EXPECT_EQ(driver().step(), Step::TypeSearch);
    EXPECT_EQ(run.search.district, QStringLiteral("双塔区"));
    EXPECT_EQ(run.stallCount, 0);
    ASSERT_EQ(scripts.size(), 2);
    EXPECT_TRUE(scripts.at(1).contains(QStringLiteral("辽宁 朝阳 双塔区 餐饮 ")));
    EXPECT_TRUE(seen.log.contains(QStringLiteral("SogouDriver dead step=3")));
}

TEST_F(SogouDriverTest, NewRowsCountAsProgressButDuplicatesDoNot)
{
    driver().setStep(Step::ReadList);
    for (int i = 0; i < 6; ++i)
        tick();
    ASSERT_EQ(run.stallCount, 6);
    // Only a row the table accepts as new resets the count. The identical second listing lets it
    // climb from 0 to 1.
    table.addListing(QStringLiteral("甲店"), QStringLiteral("13800000000"), QStringLiteral("一路"), {}, {});
    tick();
    EXPECT_EQ(run.stallCount, 0);
    table.addListing(QStringLiteral("甲店"), QStringLiteral("13800000000"), QStringLiteral("一路"), {}, {});
    tick();
    EXPECT_EQ(run.stallCount, 1);
}

// Nothing counts while the start page has not loaded; once it has and the
// search is typed, a page that never takes it is given up like any other.
TEST_F(SogouDriverTest, NoCountingWhileThePageLoadsButATypedSearchIsCounted)
{
    ASSERT_EQ(driver().stepNumber(), -2);
    // Ten ticks at -2 count nothing. Once at -1, six ticks count, and the seventh gives the search
    // up and logs step -1.
    for (int i = 0; i < 10; ++i)
        tick();
    EXPECT_EQ(run.stallCount, 0);
    EXPECT_TRUE(collector.isOpening());
    subFramesLoaded(1);
    ASSERT_EQ(driver().stepNumber(), -1);
    for (int i = 0; i < 6; ++i)
        tick();
    EXPECT_EQ(run.stallCount, 6);
    EXPECT_TRUE(run.search.district.isEmpty());
    tick();
    EXPECT_EQ(run.search.district, QStringLiteral("双塔区"));
    EXPECT_TRUE(seen.log.contains(QStringLiteral("SogouDriver dead step=-1")));
}

TEST_F(SogouDriverTest, StallAtTheTypingStepRetypesTheNextSearchInTheSameTick)
{
    driver().setStep(Step::TypeSearch);
    for (int i = 0; i < 6; ++i)
        tick();
    ASSERT_EQ(run.stallCount, 6);
    // Giving up and typing the next search happen in one tick, so the second script already names
    // the new district.
    const QStringList scripts = tick();
    EXPECT_EQ(run.search.district, QStringLiteral("双塔区"));
    ASSERT_EQ(scripts.size(), 2);
    EXPECT_TRUE(scripts.at(1).contains(QStringLiteral("双塔区")));
}

TEST_F(SogouDriverTest, EmptyQueueAtTheEndStopsTheRun)
{
    // With no search left, the seventh still tick at the last page ends the run. It returns no
    // script, stops the timer, reports a single Finished ending and goes idle.
    run.searchQueue.clear();
    run.queueBuilt = true;
    driver().setStep(Step::TurnPage);
    for (int i = 0; i < 6; ++i)
        tick();
    const QStringList scripts = tick();
    EXPECT_EQ(collector.state(), CollectorState::Idle);
    EXPECT_EQ(seen.endings, QList<RunEnding> { RunEnding::Finished });
    EXPECT_TRUE(scripts.isEmpty());
    EXPECT_FALSE(timer1.enabled);
    EXPECT_EQ(collector.statusText(), QStringLiteral("已完成"));
}

} // namespace
