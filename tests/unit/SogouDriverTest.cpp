#include "engine/DriverCommon.h"
#include "engine/dituSogou.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

namespace {

const QString kPlainSearch = QStringLiteral(
    "$j(\"#query\").val(\"辽宁 朝阳  餐饮 \"); $j(\"#map_submit\").click(); app.updateStep(\"3\");");

class SogouDriverTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"));
    }
};

TEST_F(SogouDriverTest, FirstTickBuildsTheQueueOnceWhateverTheStep)
{
    ASSERT_EQ(run.currentStep, -2);
    EXPECT_TRUE(tick().isEmpty());
    EXPECT_EQ(run.SearchQueue.size(), 2);
    run.SearchQueue.removeFirst();
    tick();
    EXPECT_EQ(run.SearchQueue.size(), 1);
}

struct StepCase
{
    const char *name;
    int step;
    QStringList scripts;
};

class SogouStepTest : public SogouDriverTest, public ::testing::WithParamInterface<StepCase>
{
};

TEST_P(SogouStepTest, RunsTheStepsScript)
{
    run.currentStep = GetParam().step;
    EXPECT_EQ(tick(), GetParam().scripts);
}

INSTANTIATE_TEST_SUITE_P(Steps, SogouStepTest,
    ::testing::Values(StepCase { "Loading", -2, {} },
        StepCase { "OneLoadEnd", -1, { DriverCommon::aliasScript, kPlainSearch } },
        StepCase { "Zero", 0, { DriverCommon::aliasScript, kPlainSearch } },
        StepCase { "One", 1, { DriverCommon::aliasScript, kPlainSearch } }, StepCase { "Two", 2, {} },
        StepCase { "Read", 3, { TOBJSogou::resultScript } },
        StepCase { "NextPage", 4, { TOBJSogou::nextPageScript } }, StepCase { "Five", 5, {} },
        StepCase { "Done", 999, {} }),
    [](const ::testing::TestParamInfo<StepCase> &info) { return std::string(info.param.name); });

TEST_F(SogouDriverTest, SearchTextKeepsWhatTheUserTypedVerbatim)
{
    inputs.keyword = QStringLiteral("a\"b\\c</script>");
    run.currentStep = 1;
    const QStringList scripts = tick();
    ASSERT_EQ(scripts.size(), 2);
    EXPECT_EQ(scripts.at(1),
        QStringLiteral("$j(\"#query\").val(\"辽宁 朝阳  a\\\"b\\\\c\\u003c/script\\u003e \"); "
                       "$j(\"#map_submit\").click(); app.updateStep(\"3\");"));
}

TEST_F(SogouDriverTest, StallGivesUpAfterSevenTicksWithoutNewRows)
{
    run.currentStep = 3;
    for (int i = 1; i <= 6; ++i) {
        tick();
        EXPECT_EQ(run.stallCount, i);
    }
    // The seventh still tick moves on and, at step 1, types the next search at once.
    const QStringList scripts = tick();
    EXPECT_EQ(run.currentStep, 1);
    EXPECT_EQ(run.currentDistrict, QStringLiteral("双塔区"));
    EXPECT_EQ(run.stallCount, 0);
    ASSERT_EQ(scripts.size(), 2);
    EXPECT_TRUE(scripts.at(1).contains(QStringLiteral("辽宁 朝阳 双塔区 餐饮 ")));
    EXPECT_TRUE(messages.log.contains(QStringLiteral("TOBJSogou dead step=3")));
}

TEST_F(SogouDriverTest, NewRowsCountAsProgressButDuplicatesDoNot)
{
    run.currentStep = 3;
    for (int i = 0; i < 6; ++i)
        tick();
    ASSERT_EQ(run.stallCount, 6);
    table.addListing(
        QStringLiteral("甲店"), QStringLiteral("13800000000"), QStringLiteral("一路"), {}, {});
    tick();
    EXPECT_EQ(run.stallCount, 0);
    table.addListing(
        QStringLiteral("甲店"), QStringLiteral("13800000000"), QStringLiteral("一路"), {}, {});
    tick();
    EXPECT_EQ(run.stallCount, 1);
}

TEST_F(SogouDriverTest, NoCountingWhileThePageLoads)
{
    for (int step : { -2, -1, 0 }) {
        run.currentStep = step;
        for (int i = 0; i < 10; ++i)
            tick();
        EXPECT_EQ(run.stallCount, 0);
    }
    EXPECT_TRUE(run.currentDistrict.isEmpty());
}

TEST_F(SogouDriverTest, StallAtStepOneRetypesTheNextSearchInTheSameTick)
{
    run.currentStep = 1;
    for (int i = 0; i < 6; ++i)
        tick();
    ASSERT_EQ(run.stallCount, 6);
    const QStringList scripts = tick();
    EXPECT_EQ(run.currentDistrict, QStringLiteral("双塔区"));
    ASSERT_EQ(scripts.size(), 2);
    EXPECT_TRUE(scripts.at(1).contains(QStringLiteral("双塔区")));
}

TEST_F(SogouDriverTest, EmptyQueueAtTheEndStopsTheRun)
{
    run.SearchQueue.clear();
    run.queueBuilt = true;
    run.currentStep = 4;
    for (int i = 0; i < 6; ++i)
        tick();
    const QStringList scripts = tick();
    EXPECT_EQ(run.currentStep, 999);
    EXPECT_TRUE(scripts.isEmpty());
    EXPECT_FALSE(timer1.enabled);
    EXPECT_EQ(display.status, QStringLiteral("已完成"));
}

} // namespace
