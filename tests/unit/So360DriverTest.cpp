#include "engine/DriverCommon.h"
#include "engine/ditu360.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

namespace {

const QString kPlainSearch
    = QStringLiteral("$(\"input.react-autosuggest__input\").val(\"辽宁 朝阳  餐饮 \"); "
                     "$(\"div.search\").click(); app.updateStep(\"3\");");

class So360DriverTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), Provider360);
    }

    // A tick in which a new row arrived; the still ticks are counted from here.
    void progressTick(int step)
    {
        run.currentStep = step;
        const QString n = QString::number(run.rowCount + 1);
        table.addListing(
            QStringLiteral("店") + n, QStringLiteral("13800000000"), QStringLiteral("路") + n, {}, {});
        tick();
        ASSERT_EQ(run.stallCount, 0);
    }

    // Ticks at a standing step and collected-rows count; returns the tick
    // (1-based) at which the search was given up, or 0.
    int ticksUntilGivenUp(int step, int maxTicks)
    {
        const QString district = run.currentDistrict;
        for (int i = 1; i <= maxTicks; ++i) {
            run.currentStep = step;
            tick();
            if (run.currentDistrict != district || run.currentStep == 999)
                return i;
        }
        return 0;
    }
};

TEST_F(So360DriverTest, FirstTickBuildsTheQueueOnceWhateverTheStep)
{
    ASSERT_EQ(run.currentStep, -2);
    EXPECT_TRUE(tick().isEmpty());
    EXPECT_EQ(run.SearchQueue,
        QList<SearchEntry>({ chaoyang(QStringLiteral("双塔区")), chaoyang(QStringLiteral("龙城区")) }));
    run.SearchQueue.removeFirst();
    tick();
    EXPECT_EQ(run.SearchQueue.size(), 1);
    EXPECT_TRUE(messages.log.contains(QStringLiteral("step:-2")));
}

struct StepCase
{
    const char *name;
    int step;
    QStringList scripts;
};

class So360StepTest : public So360DriverTest, public ::testing::WithParamInterface<StepCase>
{
};

// The page's own $ serves the scripts: no alias script, ever.
TEST_P(So360StepTest, RunsTheStepsScript)
{
    run.currentStep = GetParam().step;
    EXPECT_EQ(tick(), GetParam().scripts);
}

INSTANTIATE_TEST_SUITE_P(Steps, So360StepTest,
    ::testing::Values(StepCase { "Loading", -2, {} }, StepCase { "OneLoadEnd", -1, {} },
        StepCase { "Zero", 0, { kPlainSearch } }, StepCase { "One", 1, { kPlainSearch } },
        StepCase { "Two", 2, {} }, StepCase { "Read", 3, { TOBJ360::resultScript } },
        StepCase { "NextPage", 4, { TOBJ360::nextPageScript } }, StepCase { "Five", 5, {} },
        StepCase { "TengxunCode", 20, {} }, StepCase { "Done", 999, {} }),
    [](const ::testing::TestParamInfo<StepCase> &info) { return std::string(info.param.name); });

TEST_F(So360DriverTest, ReadingAndPagingScriptsAreTheSitesOwn)
{
    EXPECT_EQ(TOBJ360::resultScript,
        QStringLiteral(
            "$(\"div.poi-list-item\").each( function(){ var t=$(this).find(\"span[class^='index-name']\")[0];"
            "var a=$(this).find(\"div[class^='index-address']\")[0];var "
            "p=$(this).find(\"div[class^='index-tels']\")[0];var title=\"\";var addr=\"\";var "
            "phone=\"\";if(t){title=t.innerText};  if(p){phone=p.innerText};  if(a){addr=a.innerText}; "
            "app.setDataRow(title,phone,addr);}); app.updateStep(\"4\"); "));
    EXPECT_EQ(TOBJ360::nextPageScript,
        QStringLiteral(
            "$(\"div[class^='index-pagination'] a\").each(function(){if(this.innerText==\"下一页\"){ "
            "this.click(); app.updateStep(\"3\"); return false;}});"));
}

TEST_F(So360DriverTest, SearchTextKeepsWhatTheUserTypedVerbatim)
{
    inputs.city = QStringLiteral("辽宁 \"朝阳\\");
    run.currentStep = 0;
    EXPECT_EQ(tick(),
        QStringList { QStringLiteral("$(\"input.react-autosuggest__input\").val(\"辽宁 \\\"朝阳\\\\  餐饮 "
                                     "\"); $(\"div.search\").click(); app.updateStep(\"3\");") });
}

struct StallCase
{
    const char *name;
    int step;
    int givenUpAt; // 0: never within 40 ticks
};

class So360StallTest : public So360DriverTest, public ::testing::WithParamInterface<StallCase>
{
};

TEST_P(So360StallTest, GivesUpAfterElevenStillTicks)
{
    progressTick(GetParam().step);
    EXPECT_EQ(ticksUntilGivenUp(GetParam().step, 40), GetParam().givenUpAt);
    if (GetParam().givenUpAt != 0) {
        EXPECT_TRUE(messages.log.contains(QStringLiteral("TOBJ360 dead step=%1").arg(GetParam().step)));
        EXPECT_EQ(run.currentDistrict, QStringLiteral("双塔区"));
        EXPECT_EQ(run.currentStep, 1);
        EXPECT_EQ(run.stallCount, 0);
    } else {
        EXPECT_EQ(run.stallCount, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Stalls, So360StallTest,
    ::testing::Values(StallCase { "Searching", 1, 11 }, StallCase { "Reading", 3, 11 },
        StallCase { "EmptyOrLastPage", 4, 11 }, StallCase { "Loading", 0, 0 }),
    [](const ::testing::TestParamInfo<StallCase> &info) { return std::string(info.param.name); });

TEST_F(So360DriverTest, NewRowsCountAsProgressButDuplicatesDoNot)
{
    progressTick(4);
    ticksUntilGivenUp(4, 9);
    ASSERT_EQ(run.stallCount, 9);
    table.addListing(
        QStringLiteral("甲店"), QStringLiteral("13800000000"), QStringLiteral("一路"), {}, {});
    tick();
    EXPECT_EQ(run.stallCount, 0);
    table.addListing(
        QStringLiteral("甲店"), QStringLiteral("13900000000"), QStringLiteral("一路"), {}, {});
    tick();
    EXPECT_EQ(run.stallCount, 1);
}

TEST_F(So360DriverTest, StallAtStepOneTypesTheNextSearchInTheSameTick)
{
    progressTick(1);
    ticksUntilGivenUp(1, 10);
    ASSERT_EQ(run.stallCount, 10);
    EXPECT_EQ(tick(),
        QStringList { QStringLiteral("$(\"input.react-autosuggest__input\").val(\"辽宁 朝阳 双塔区 餐饮 "
                                     "\"); $(\"div.search\").click(); app.updateStep(\"3\");") });
    EXPECT_EQ(run.currentDistrict, QStringLiteral("双塔区"));
}

// The page read at step 3 sends its rows, then step 4. A read that finds the
// page turned away from still on screen is followed by another read instead
// of a second turn, which would start a slow turn over or, on some sites,
// skip a page; after three such reads the turn is asked for again. The last
// page, whose turn finds no next page, is not read again. (Sogou and Tengxun
// turn their pages the same way.)
TEST_F(So360DriverTest, PageStillOnScreenAfterItsTurnIsReadAgainInsteadOfTurnedAgain)
{
    const auto readPage = [this](const QStringList &titles) {
        run.currentStep = 3;
        EXPECT_EQ(tick(), QStringList { TOBJ360::resultScript });
        for (const QString &title : titles)
            bridge.processMessage(
                QStringLiteral("setDataRow"), { title, QStringLiteral("1380000"), QString() });
        bridge.processMessage(QStringLiteral("updateStep"), { QStringLiteral("4") });
    };
    const QStringList first { QStringLiteral("甲"), QStringLiteral("乙") };
    readPage(first);
    EXPECT_EQ(tick(), QStringList { TOBJ360::nextPageScript });

    for (int read = 1; read < DriverCommon::turnPatience; ++read) {
        readPage(first);
        EXPECT_TRUE(tick().isEmpty()) << "read " << read;
        EXPECT_EQ(run.currentStep, 3);
    }
    readPage(first);
    EXPECT_EQ(tick(), QStringList { TOBJ360::nextPageScript }) << "the turn is asked for again";

    readPage({ QStringLiteral("丙") });
    EXPECT_EQ(tick(), QStringList { TOBJ360::nextPageScript });
    // The last page: the turn found nothing to click and the step stays 4.
    EXPECT_EQ(tick(), QStringList { TOBJ360::nextPageScript });
    EXPECT_EQ(run.currentStep, 4);

    // A new search may begin with what the last one ended with.
    ASSERT_FALSE(run.SearchQueue.isEmpty());
    DriverCommon::completedQuery(controller);
    readPage({ QStringLiteral("丙") });
    EXPECT_EQ(tick(), QStringList { TOBJ360::nextPageScript });
}

TEST_F(So360DriverTest, EmptyQueueAtTheLastPageStopsTheRun)
{
    tick();
    run.SearchQueue.clear();
    progressTick(4);
    EXPECT_EQ(ticksUntilGivenUp(4, 11), 11);
    EXPECT_EQ(run.currentStep, 999);
    EXPECT_FALSE(timer1.enabled);
    EXPECT_EQ(display.status, QStringLiteral("已完成"));
    EXPECT_EQ(browser.loads.last(), QStringLiteral("about:blank"));
}

} // namespace
