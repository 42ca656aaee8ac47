/*
 * Drives the second site driver tick by tick through the engine fixture. A probe script is sent
 * first in each tick while the run lives, to spot the page's code form. A separate step covers the
 * page asking for a verification code. Helpers place the driver at a step, add an unseen row to
 * reset the stall count, and tick until the search is given up. Step and stall tables check each
 * tick's scripts and when stalling gives up or waits. The code tests enter the code step in SetUp
 * and check what a submitted code sends and where reading resumes.
 */
#include "engine/sites/TengxunDriver.h"

#include "engine/SiteRules.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

using Step = TengxunDriver::Step;

// If the page shows the code button, this script reports step 20 to the program; otherwise it does
// nothing.
const QString kProbe
    = QStringLiteral("if($j){    if($j(\"#v_code_button\").length>0){app.updateStep(\"20\");}    }");
const QString kPlainSearch = QStringLiteral(
    "$j(\"#PoiSearch\").val(\"辽宁 朝阳  餐饮 \"); $j(\"#POISearchButton\").click(); app.updateStep(\"3\");");
// Sent at the code step to hide the page's own code input and button while the program's code
// panels are shown.
const QString kHide = QStringLiteral("$j(\"#v_code_input\").hide();$j(\"#v_code_button\").hide();");

class TengxunDriverTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), Site::Tengxun));
    }

    TengxunDriver &driver() { return collector.tengxun(); }

    // Two load ends of the start page's sub-frames: the search is typed, and
    // the run is still opening.
    void openedTwoFrames()
    {
        // The OneLoadEnd case shows that a single load end only probes; the second one types the
        // search.
        bridge().loadEnd(QStringLiteral("f1"), 200);
        bridge().loadEnd(QStringLiteral("f2"), 200);
    }

    // Puts the driver at `step`; none leaves the run opening.
    void putAt(std::optional<Step> step)
    {
        // With nullopt the driver stays where SetUp left it, still opening at -2.
        if (step)
            driver().setStep(*step);
    }

    // A tick in which a new row arrived; the still ticks are counted from here.
    void progressTick(std::optional<Step> step)
    {
        putAt(step);
        // The title and address carry rowCount+1, so every call adds a row the table has not seen
        // and counts as progress.
        const QString n = QString::number(run.rowCount + 1);
        table.addListing(
            QStringLiteral("店") + n, QStringLiteral("13800000000"), QStringLiteral("路") + n, {}, {});
        tick();
        // A failed assertion here returns only from this helper; the calling test carries on.
        ASSERT_EQ(run.stallCount, 0);
    }

    // Ticks at a standing step and collected-rows count; returns the tick
    // (1-based) at which the search was given up, or 0.
    int ticksUntilGivenUp(std::optional<Step> step, int maxTicks)
    {
        // The search counts as given up when the district changes to the next queued one or the
        // run stops; the loop returns that tick's 1-based index.
        const QString district = run.search.district;
        for (int i = 1; i <= maxTicks; ++i) {
            // The step is set again before every tick so each tick finds the driver at the
            // standing step.
            putAt(step);
            tick();
            if (run.search.district != district || !collector.isRunning())
                return i;
        }
        return 0;
    }

    bool codePanelsShown() const { return collector.verification() == Verification::Code; }
};

TEST_F(TengxunDriverTest, FirstTickBuildsTheQueueOnceAndProbesAlready)
{
    ASSERT_EQ(driver().stepNumber(), -2);
    // The first tick builds the queue and already sends the probe, logging step -2. A second tick
    // after one search is removed leaves 6, so the queue is built only once.
    EXPECT_EQ(tick(), QStringList { kProbe });
    EXPECT_EQ(run.searchQueue, chaoyangAreaSearches());
    run.searchQueue.removeFirst();
    tick();
    EXPECT_EQ(run.searchQueue.size(), 6);
    EXPECT_TRUE(seen.log.contains(QStringLiteral("Tengxun step:-2")));
}

// Where the run stands when the tick comes: still opening the start page
// after some load ends, at a step the page reported, or over.
enum class Phase { Opening, AtStep, Finished };

// Like the table row of the other driver tests, plus panelsShown: whether the code panels must be
// up after the tick.
struct StepCase
{
    const char *name;
    Phase phase;
    int loadEnds; // while opening
    Step step; // at a step
    QString refused; // a report the page sends first, which must change nothing
    QStringList scripts;
    bool panelsShown;
};

void PrintTo(const StepCase &c, std::ostream *os)
{
    *os << c.name;
}

StepCase opening(const char *name, int loadEnds, const QStringList &scripts)
{
    return { name, Phase::Opening, loadEnds, Step::TypeSearch, QString(), scripts, false };
}

StepCase atStep(const char *name, Step step, const QStringList &scripts, bool panelsShown = false,
    const QString &refused = QString())
{
    return { name, Phase::AtStep, 0, step, refused, scripts, panelsShown };
}

class TengxunStepTest : public TengxunDriverTest, public ::testing::WithParamInterface<StepCase>
{
};

TEST_P(TengxunStepTest, ProbesThenRunsTheStepsScript)
{
    const StepCase &c = GetParam();
    // Load ends are fed only in the opening phase, one distinct frame name per count.
    for (int i = 0; c.phase == Phase::Opening && i < c.loadEnds; ++i)
        bridge().loadEnd(QStringLiteral("f%1").arg(i), 200);
    if (c.phase == Phase::AtStep)
        driver().setStep(c.step);
    if (c.phase == Phase::Finished) {
        run.queueBuilt = true;
        collector.completedQuery();
        ASSERT_EQ(collector.lastEnding(), RunEnding::Finished);
    }
    const int before = driver().stepNumber();
    if (!c.refused.isNull()) {
        seen.log.clear();
        pageCall(QStringLiteral("updateStep"), { c.refused });
        EXPECT_EQ(seen.log, QStringList { QStringLiteral("step report refused: ") + c.refused });
    }
    EXPECT_EQ(driver().stepNumber(), before);
    EXPECT_EQ(tick(), c.scripts);
    EXPECT_EQ(codePanelsShown(), c.panelsShown);
}

// One load end gives only the probe; two are needed before the alias and search scripts follow it.
INSTANTIATE_TEST_SUITE_P(Steps, TengxunStepTest,
    ::testing::Values(opening("Loading", 0, { kProbe }), opening("OneLoadEnd", 1, { kProbe }),
        opening("TwoLoadEnds", 2, { kProbe, SiteRules::builtIn(Site::Sogou).script(QStringLiteral("alias")), kPlainSearch }),
        atStep("TypeSearch", Step::TypeSearch, { kProbe, SiteRules::builtIn(Site::Sogou).script(QStringLiteral("alias")), kPlainSearch }),
        atStep("ReadList", Step::ReadList, { kProbe, SiteRules::builtIn(Site::Tengxun).script(QStringLiteral("result")) }),
        atStep("TurnPage", Step::TurnPage, { kProbe, SiteRules::builtIn(Site::Tengxun).script(QStringLiteral("nextPage")) }),
        atStep("CodeAsked", Step::CodeAsked, { kProbe, kHide }, true),
        // No script of the site reports these: the step stays and runs its script.
        atStep("ReportTwoRefused", Step::ReadList, { kProbe, SiteRules::builtIn(Site::Tengxun).script(QStringLiteral("result")) }, false,
            QStringLiteral("2")),
        atStep("ReportFiveRefused", Step::CodeAsked, { kProbe, kHide }, true, QStringLiteral("5")),
        // A run that is over ticks no more, not even to probe for the code form.
        StepCase { "Finished", Phase::Finished, 0, Step::TypeSearch, QString(), {}, false }),
    [](const ::testing::TestParamInfo<StepCase> &info) { return std::string(info.param.name); });

// Pins the site's reading and paging scripts word for word. Reading clicks a show-all button if
// present; otherwise it reports each item's title, phone and address, then reports step 4. Paging
// clicks the matching link and reports step 3.
TEST_F(TengxunDriverTest, ReadingAndPagingScriptsAreTheSitesOwn)
{
    EXPECT_EQ(SiteRules::builtIn(Site::Tengxun).script(QStringLiteral("result")),
        QStringLiteral(
            "if($j(\"#PoiResultDiv div.ShowAllPoisButton\").length>0){$j(\"#PoiResultDiv "
            "div.ShowAllPoisButton\").click();}else{ $j(\"#PoiItemsDiv div.PoiItem\").each( function(){ var "
            "t=$j(this).find(\"span[class='PoiName']\")[0];var "
            "poi=$j(this).find(\"div[class='poiRichInfo']\")[0];var childNum = "
            "$j(poi).children().length;var p=$j(poi).children()[childNum-2];var "
            "a=$j(poi).children()[childNum-1];var title=\"\";var addr=\"\";var phone=\"\";if(t){title=t."
            "innerText};  if(p){phone=p.innerText;};  if(a){addr=a.innerText}; "
            "app.setDataRow(title,phone,addr);}); app.updateStep(\"4\");  }"));
    EXPECT_EQ(SiteRules::builtIn(Site::Tengxun).script(QStringLiteral("nextPage")),
        QStringLiteral("$j(\"a[class='InlineBlock']\").each(function(){if(this.innerText==\"下一页\"){ "
                       "this.click(); app.updateStep(\"3\"); return false;}});"));
}

TEST_F(TengxunDriverTest, SearchTextKeepsWhatTheUserTypedVerbatim)
{
    collector.stopRun();
    ASSERT_TRUE(start(QStringLiteral("辽宁 朝阳"), QStringLiteral("a\"b\\c"), Site::Tengxun));
    driver().setStep(Step::TypeSearch);
    const QStringList scripts = tick();
    // The probe comes first, then the alias, so the search script sits at index 2 with the quote
    // and backslash escaped.
    ASSERT_EQ(scripts.size(), 3);
    EXPECT_EQ(scripts.at(2),
        QStringLiteral("$j(\"#PoiSearch\").val(\"辽宁 朝阳  a\\\"b\\\\c \"); "
                       "$j(\"#POISearchButton\").click(); app.updateStep(\"3\");"));
}

// One stall scenario: where the driver stands, whether the browser panel is shown, and the tick at
// which the search is given up.
struct StallCase
{
    const char *name;
    std::optional<Step> step; // none: the start page is still opening
    bool browserShown; // the browser panel is up for the user
    int givenUpAt; // 0: never within 40 ticks
};

void PrintTo(const StallCase &c, std::ostream *os)
{
    *os << c.name;
}

class TengxunStallTest : public TengxunDriverTest, public ::testing::WithParamInterface<StallCase>
{
};

// Reading gives up at the 11th still tick and the last page at the 5th. The code step, a shown
// browser and a run still opening never give up within 40 ticks and keep the count at 0.
TEST_P(TengxunStallTest, GivesUpOnlyWhenNobodyIsWaitingForTheUser)
{
    const StallCase &c = GetParam();
    if (c.browserShown)
        collector.showVerification(Verification::InPage);
    // None: the start page has not loaded yet, so no search was typed.
    progressTick(c.step);
    EXPECT_EQ(ticksUntilGivenUp(c.step, 40), c.givenUpAt);
    if (c.givenUpAt != 0) {
        EXPECT_TRUE(
            seen.log.contains(QStringLiteral("TengxunDriver dead step=%1").arg(static_cast<int>(*c.step))));
        EXPECT_EQ(run.search.district, QStringLiteral("双塔区"));
        EXPECT_EQ(driver().step(), Step::TypeSearch);
    } else {
        EXPECT_EQ(run.stallCount, 0);
        EXPECT_TRUE(run.search.district.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Stalls, TengxunStallTest,
    ::testing::Values(StallCase { "Reading", Step::ReadList, false, 11 },
        StallCase { "LastPage", Step::TurnPage, false, 5 },
        StallCase { "CodeAsked", Step::CodeAsked, false, 0 },
        StallCase { "CodeAskedWithTheBrowserShown", Step::CodeAsked, true, 0 },
        StallCase { "BrowserShownWhileReading", Step::ReadList, true, 0 },
        StallCase { "Loading", std::nullopt, false, 0 }),
    [](const ::testing::TestParamInfo<StallCase> &info) { return std::string(info.param.name); });

TEST_F(TengxunDriverTest, CodeFormAtLastPageHoldsTheCountAtZero)
{
    progressTick(Step::TurnPage);
    ticksUntilGivenUp(Step::TurnPage, 4);
    // Four still ticks leave the count one short of the five that give up at the last page. Moving
    // to the code step resets it and holds it at 0 for 30 ticks.
    ASSERT_EQ(run.stallCount, 4); // one more still tick would give the search up
    EXPECT_EQ(ticksUntilGivenUp(Step::CodeAsked, 30), 0);
    EXPECT_EQ(run.stallCount, 0);
}

TEST_F(TengxunDriverTest, NewRowsCountAsProgressButDuplicatesDoNot)
{
    progressTick(Step::ReadList);
    ticksUntilGivenUp(Step::ReadList, 8);
    ASSERT_EQ(run.stallCount, 8);
    // A row is judged new by title and address. The first listing is new and resets the count,
    // while the second differs only in phone, adds no progress and lets the count reach 1.
    table.addListing(QStringLiteral("甲店"), QStringLiteral("13800000000"), QStringLiteral("一路"), {}, {});
    tick();
    EXPECT_EQ(run.stallCount, 0);
    table.addListing(QStringLiteral("甲店"), QStringLiteral("13900000000"), QStringLiteral("一路"), {}, {});
    tick();
    EXPECT_EQ(run.stallCount, 1);
}

TEST_F(TengxunDriverTest, StallAtTheTypingStepTypesTheNextSearchInTheSameTick)
{
    progressTick(Step::TypeSearch);
    ticksUntilGivenUp(Step::TypeSearch, 10);
    ASSERT_EQ(run.stallCount, 10);
    // Ten still ticks at the typing step leave the count at 10. The 11th gives up and types the
    // next district in the same tick, in the third script.
    const QStringList scripts = tick();
    EXPECT_EQ(run.search.district, QStringLiteral("双塔区"));
    ASSERT_EQ(scripts.size(), 3);
    EXPECT_EQ(scripts.at(2),
        QStringLiteral("$j(\"#PoiSearch\").val(\"辽宁 朝阳 双塔区 餐饮 \"); "
                       "$j(\"#POISearchButton\").click(); app.updateStep(\"3\");"));
}

TEST_F(TengxunDriverTest, EmptyQueueAtTheLastPageStopsTheRun)
{
    // The first tick builds the queue so that clearing it afterwards really leaves nothing to
    // search next.
    tick();
    run.searchQueue.clear();
    progressTick(Step::TurnPage);
    // At the last page the fifth still tick ends the run. The district stays empty, the run goes
    // idle with a Finished ending, the timer stops, and the browser loads about:blank.
    EXPECT_EQ(ticksUntilGivenUp(Step::TurnPage, 5), 5);
    EXPECT_TRUE(run.search.district.isEmpty()) << "no next search";
    EXPECT_EQ(collector.state(), CollectorState::Idle);
    EXPECT_EQ(collector.lastEnding(), RunEnding::Finished);
    EXPECT_FALSE(timer1.enabled);
    EXPECT_EQ(collector.statusText(), QStringLiteral("已完成"));
    EXPECT_EQ(browser.loads.last(), QStringLiteral("about:blank"));
}

class TengxunCodeTest : public TengxunDriverTest
{
protected:
    // One tick builds the queue, then the driver is put at the code step and ticked so the panels
    // come up. Clearing the script log leaves only what a submit sends.
    void SetUp() override
    {
        TengxunDriverTest::SetUp();
        tick();
        driver().setStep(Step::CodeAsked);
        tick();
        ASSERT_TRUE(codePanelsShown());
        browser.scripts.clear();
    }
};

TEST_F(TengxunCodeTest, EmptyCodeOnlyAsksForOne)
{
    // An empty code is refused with a single message box. Nothing is sent, and the panels and the
    // code step stay as they were.
    EXPECT_FALSE(collector.submitVerificationCode(QString()));
    EXPECT_EQ(seen.boxes, QStringList { QStringLiteral("请输入验证码") });
    EXPECT_TRUE(browser.scripts.isEmpty());
    EXPECT_TRUE(codePanelsShown());
    EXPECT_EQ(driver().step(), Step::CodeAsked);
}

// Pairs the typed code with the exact quoted literal the submit script must contain.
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
    // A submit sends one script that fills the code input with the literal and clicks the button.
    // It then clears the verification, returns to searching and puts the driver back at ReadList.
    EXPECT_TRUE(collector.submitVerificationCode(GetParam().typed));
    EXPECT_EQ(browser.scripts,
        QStringList { QStringLiteral("$j(\"#v_code_input\").val(") + GetParam().literal
            + QStringLiteral("); $j(\"#v_code_button\").click();") });
    EXPECT_TRUE(seen.boxes.isEmpty());
    EXPECT_EQ(collector.verification(), Verification::None);
    EXPECT_EQ(collector.state(), CollectorState::Searching);
    EXPECT_EQ(driver().step(), Step::ReadList);
    // The page is read again at the next tick.
    EXPECT_EQ(tick(), QStringList({ kProbe, SiteRules::builtIn(Site::Tengxun).script(QStringLiteral("result")) }));
}

// Blanks are kept as typed. Each quote and backslash gets a backslash, so the ScriptBreakout text
// stays a single string argument and does not end the statement.
INSTANTIATE_TEST_SUITE_P(Codes, TengxunSubmitTest,
    ::testing::Values(CodeCase { "Plain", QStringLiteral("k7Qp"), QStringLiteral("\"k7Qp\"") },
        CodeCase { "Blanks", QStringLiteral(" k7 "), QStringLiteral("\" k7 \"") },
        CodeCase { "QuoteAndBackslash", QStringLiteral("a\"b\\c"), QStringLiteral("\"a\\\"b\\\\c\"") },
        CodeCase { "ScriptBreakout", QStringLiteral("\");app.updateStep(\"1"),
            QStringLiteral("\"\\\");app.updateStep(\\\"1\"") }),
    [](const ::testing::TestParamInfo<CodeCase> &info) { return std::string(info.param.name); });

} // namespace
