#include "engine/DriverCommon.h"
#include "engine/dituTengxun.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

namespace {

const QString kProbe
    = QStringLiteral("if($j){    if($j(\"#v_code_button\").length>0){app.updateStep(\"20\");}    }");
const QString kPlainSearch = QStringLiteral(
    "$j(\"#PoiSearch\").val(\"辽宁 朝阳  餐饮 \"); $j(\"#POISearchButton\").click(); app.updateStep(\"3\");");
const QString kHide = QStringLiteral("$j(\"#v_code_input\").hide();$j(\"#v_code_button\").hide();");

class TengxunDriverTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), ProviderTengxun);
    }

    TOBJTengxun &driver() { return controller.tengxun(); }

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
            if (run.currentDistrict != district)
                return i;
        }
        return 0;
    }
};

TEST_F(TengxunDriverTest, FirstTickBuildsTheQueueOnceAndProbesAlready)
{
    ASSERT_EQ(run.currentStep, -2);
    EXPECT_EQ(tick(), QStringList { kProbe });
    EXPECT_EQ(run.SearchQueue,
        QList<SearchEntry>({ chaoyang(QStringLiteral("双塔区")), chaoyang(QStringLiteral("龙城区")) }));
    run.SearchQueue.removeFirst();
    tick();
    EXPECT_EQ(run.SearchQueue.size(), 1);
    EXPECT_TRUE(messages.log.contains(QStringLiteral("Tengxun step:-2")));
}

struct StepCase
{
    const char *name;
    int step;
    QStringList scripts; // after the probe
    bool panelsShown;
};

class TengxunStepTest : public TengxunDriverTest, public ::testing::WithParamInterface<StepCase>
{
};

TEST_P(TengxunStepTest, ProbesThenRunsTheStepsScript)
{
    run.currentStep = GetParam().step;
    EXPECT_EQ(tick(), QStringList { kProbe } + GetParam().scripts);
    EXPECT_EQ(panels.panel2, GetParam().panelsShown);
    EXPECT_EQ(panels.panel4, GetParam().panelsShown);
    EXPECT_EQ(panels.panel5, GetParam().panelsShown);
}

INSTANTIATE_TEST_SUITE_P(Steps, TengxunStepTest,
    ::testing::Values(StepCase { "Loading", -2, {}, false }, StepCase { "OneLoadEnd", -1, {}, false },
        StepCase { "Zero", 0, { DriverCommon::aliasScript, kPlainSearch }, false },
        StepCase { "One", 1, { DriverCommon::aliasScript, kPlainSearch }, false },
        StepCase { "Two", 2, {}, false }, StepCase { "Read", 3, { TOBJTengxun::resultScript }, false },
        StepCase { "NextPage", 4, { TOBJTengxun::nextPageScript }, false }, StepCase { "Five", 5, {}, false },
        StepCase { "CodeAsked", 20, { kHide }, true }, StepCase { "Done", 999, {}, false }),
    [](const ::testing::TestParamInfo<StepCase> &info) { return std::string(info.param.name); });

TEST_F(TengxunDriverTest, ReadingAndPagingScriptsAreTheSitesOwn)
{
    EXPECT_EQ(TOBJTengxun::resultScript,
        QStringLiteral(
            "if($j(\"#PoiResultDiv div.ShowAllPoisButton\").length>0){$j(\"#PoiResultDiv "
            "div.ShowAllPoisButton\").click();}else{ $j(\"#PoiItemsDiv div.PoiItem\").each( function(){ var "
            "t=$j(this).find(\"span[class='PoiName']\")[0];var "
            "poi=$j(this).find(\"div[class='poiRichInfo']\")[0];var childNum = "
            "$j(poi).children().length;var p=$j(poi).children()[childNum-2];var "
            "a=$j(poi).children()[childNum-1];var title=\"\";var addr=\"\";var phone=\"\";if(t){title=t."
            "innerText};  if(p){phone=p.innerText;};  if(a){addr=a.innerText}; "
            "app.setDataRow(title,phone,addr);}); app.updateStep(\"4\");  }"));
    EXPECT_EQ(TOBJTengxun::nextPageScript,
        QStringLiteral("$j(\"a[class='InlineBlock']\").each(function(){if(this.innerText==\"下一页\"){ "
                       "this.click(); app.updateStep(\"3\"); return false;}});"));
}

TEST_F(TengxunDriverTest, SearchTextKeepsWhatTheUserTypedVerbatim)
{
    inputs.keyword = QStringLiteral("a\"b\\c");
    run.currentStep = 1;
    const QStringList scripts = tick();
    ASSERT_EQ(scripts.size(), 3);
    EXPECT_EQ(scripts.at(2),
        QStringLiteral("$j(\"#PoiSearch\").val(\"辽宁 朝阳  a\\\"b\\\\c \"); "
                       "$j(\"#POISearchButton\").click(); app.updateStep(\"3\");"));
}

struct StallCase
{
    const char *name;
    int step;
    bool panel2;
    int givenUpAt; // 0: never within 40 ticks
};

class TengxunStallTest : public TengxunDriverTest, public ::testing::WithParamInterface<StallCase>
{
};

TEST_P(TengxunStallTest, GivesUpOnlyWhenNobodyIsWaitingForTheUser)
{
    panels.panel2 = GetParam().panel2;
    progressTick(GetParam().step);
    EXPECT_EQ(ticksUntilGivenUp(GetParam().step, 40), GetParam().givenUpAt);
    if (GetParam().givenUpAt != 0) {
        EXPECT_TRUE(messages.log.contains(QStringLiteral("TOBJTengxun dead step=%1").arg(GetParam().step)));
        EXPECT_EQ(run.currentDistrict, QStringLiteral("双塔区"));
        EXPECT_EQ(run.currentStep, 1);
    } else {
        EXPECT_EQ(run.stallCount, 0);
        EXPECT_TRUE(run.currentDistrict.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Stalls, TengxunStallTest,
    ::testing::Values(StallCase { "Reading", 3, false, 11 }, StallCase { "LastPage", 4, false, 5 },
        StallCase { "CodeAsked", 20, false, 0 }, StallCase { "CodeAskedAtPageTurn", 20, true, 0 },
        StallCase { "BrowserShownWhileReading", 3, true, 0 }, StallCase { "Loading", 0, false, 0 }),
    [](const ::testing::TestParamInfo<StallCase> &info) { return std::string(info.param.name); });

TEST_F(TengxunDriverTest, CodeFormAtLastPageHoldsTheCountAtZero)
{
    progressTick(4);
    ticksUntilGivenUp(4, 4);
    ASSERT_EQ(run.stallCount, 4); // one more still tick would give the search up
    EXPECT_EQ(ticksUntilGivenUp(20, 30), 0);
    EXPECT_EQ(run.stallCount, 0);
}

TEST_F(TengxunDriverTest, NewRowsCountAsProgressButDuplicatesDoNot)
{
    progressTick(3);
    ticksUntilGivenUp(3, 8);
    ASSERT_EQ(run.stallCount, 8);
    table.addListing(
        QStringLiteral("甲店"), QStringLiteral("13800000000"), QStringLiteral("一路"), {}, {});
    tick();
    EXPECT_EQ(run.stallCount, 0);
    table.addListing(
        QStringLiteral("甲店"), QStringLiteral("13900000000"), QStringLiteral("一路"), {}, {});
    tick();
    EXPECT_EQ(run.stallCount, 1);
}

TEST_F(TengxunDriverTest, StallAtStepOneTypesTheNextSearchInTheSameTick)
{
    progressTick(1);
    ticksUntilGivenUp(1, 10);
    ASSERT_EQ(run.stallCount, 10);
    const QStringList scripts = tick();
    EXPECT_EQ(run.currentDistrict, QStringLiteral("双塔区"));
    ASSERT_EQ(scripts.size(), 3);
    EXPECT_EQ(scripts.at(2),
        QStringLiteral("$j(\"#PoiSearch\").val(\"辽宁 朝阳 双塔区 餐饮 \"); "
                       "$j(\"#POISearchButton\").click(); app.updateStep(\"3\");"));
}

TEST_F(TengxunDriverTest, EmptyQueueAtTheLastPageStopsTheRun)
{
    tick();
    run.SearchQueue.clear();
    progressTick(4);
    EXPECT_EQ(ticksUntilGivenUp(4, 5), 0); // the district stays empty: no next entry
    EXPECT_EQ(run.currentStep, 999);
    EXPECT_FALSE(timer1.enabled);
    EXPECT_EQ(display.status, QStringLiteral("已完成"));
    EXPECT_EQ(browser.loads.last(), QStringLiteral("about:blank"));
}

class TengxunCodeTest : public TengxunDriverTest
{
protected:
    void SetUp() override
    {
        TengxunDriverTest::SetUp();
        tick();
        run.currentStep = 20;
        tick();
        ASSERT_TRUE(panels.panel2 && panels.panel4 && panels.panel5);
        browser.scripts.clear();
    }
};

TEST_F(TengxunCodeTest, EmptyCodeOnlyAsksForOne)
{
    driver().Button11Click();
    EXPECT_EQ(messages.boxes, QStringList { QStringLiteral("请输入验证码") });
    EXPECT_TRUE(browser.scripts.isEmpty());
    EXPECT_TRUE(panels.panel2 && panels.panel4 && panels.panel5);
    EXPECT_EQ(run.currentStep, 20);
}

struct CodeCase
{
    const char *name;
    QString typed;
    QString literal;
};

class TengxunSubmitTest : public TengxunCodeTest, public ::testing::WithParamInterface<CodeCase>
{
};

TEST_P(TengxunSubmitTest, SendsTheCodeAsTypedAndResumesReading)
{
    panels.edit1 = GetParam().typed;
    driver().Button11Click();
    EXPECT_EQ(browser.scripts,
        QStringList { QStringLiteral("$j(\"#v_code_input\").val(") + GetParam().literal
            + QStringLiteral("); $j(\"#v_code_button\").click();") });
    EXPECT_TRUE(messages.boxes.isEmpty());
    EXPECT_FALSE(panels.panel2 || panels.panel4 || panels.panel5);
    EXPECT_TRUE(panels.edit1.isEmpty());
    EXPECT_EQ(run.currentStep, 3);
    // The page is read again at the next tick.
    EXPECT_EQ(tick(), QStringList({ kProbe, TOBJTengxun::resultScript }));
}

INSTANTIATE_TEST_SUITE_P(Codes, TengxunSubmitTest,
    ::testing::Values(CodeCase { "Plain", QStringLiteral("k7Qp"), QStringLiteral("\"k7Qp\"") },
        CodeCase { "Blanks", QStringLiteral(" k7 "), QStringLiteral("\" k7 \"") },
        CodeCase { "QuoteAndBackslash", QStringLiteral("a\"b\\c"), QStringLiteral("\"a\\\"b\\\\c\"") },
        CodeCase { "ScriptBreakout", QStringLiteral("\");app.updateStep(\"1"),
            QStringLiteral("\"\\\");app.updateStep(\\\"1\"") }),
    [](const ::testing::TestParamInfo<CodeCase> &info) { return std::string(info.param.name); });

} // namespace
