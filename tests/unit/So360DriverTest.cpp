#include "engine/sites/So360Driver.h"

#include "engine/SiteRules.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

using Step = So360Driver::Step;

const QString kPlainSearch
    = QStringLiteral("$(\"input.react-autosuggest__input\").val(\"辽宁 朝阳  餐饮 \"); "
                     "$(\"div.search\").click(); app.updateStep(\"3\");");

class So360DriverTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), Site::So360));
    }

    So360Driver &driver() { return collector.so360(); }

    // Two load ends of the start page's sub-frames: the search is typed, and
    // the run is still opening.
    void openedTwoFrames()
    {
        bridge().loadEnd(QStringLiteral("f1"), 200);
        bridge().loadEnd(QStringLiteral("f2"), 200);
    }

    // Puts the driver at `step`; none leaves the run opening.
    void putAt(std::optional<Step> step)
    {
        if (step)
            driver().setStep(*step);
    }

    // A tick in which a new row arrived; the still ticks are counted from here.
    void progressTick(std::optional<Step> step)
    {
        putAt(step);
        const QString n = QString::number(run.rowCount + 1);
        table.addListing(
            QStringLiteral("店") + n, QStringLiteral("13800000000"), QStringLiteral("路") + n, {}, {});
        tick();
        ASSERT_EQ(run.stallCount, 0);
    }

    // Ticks at a standing step and collected-rows count; returns the tick
    // (1-based) at which the search was given up, or 0.
    int ticksUntilGivenUp(std::optional<Step> step, int maxTicks)
    {
        const QString district = run.search.district;
        for (int i = 1; i <= maxTicks; ++i) {
            putAt(step);
            tick();
            if (run.search.district != district || !collector.isRunning())
                return i;
        }
        return 0;
    }
};

TEST_F(So360DriverTest, FirstTickBuildsTheQueueOnceWhateverTheStep)
{
    ASSERT_EQ(driver().stepNumber(), -2);
    EXPECT_TRUE(tick().isEmpty());
    EXPECT_EQ(run.searchQueue, chaoyangAreaSearches());
    run.searchQueue.removeFirst();
    tick();
    EXPECT_EQ(run.searchQueue.size(), 6);
    EXPECT_TRUE(seen.log.contains(QStringLiteral("step:-2")));
}

// Where the run stands when the tick comes: still opening the start page
// after some load ends, at a step the page reported, or over.
enum class Phase { Opening, AtStep, Finished };

struct StepCase
{
    const char *name;
    Phase phase;
    int loadEnds; // while opening
    Step step; // at a step
    QString refused; // a report the page sends first, which must change nothing
    QStringList scripts;
};

void PrintTo(const StepCase &c, std::ostream *os)
{
    *os << c.name;
}

StepCase opening(const char *name, int loadEnds, const QStringList &scripts)
{
    return { name, Phase::Opening, loadEnds, Step::TypeSearch, QString(), scripts };
}

StepCase atStep(const char *name, Step step, const QStringList &scripts, const QString &refused = QString())
{
    return { name, Phase::AtStep, 0, step, refused, scripts };
}

class So360StepTest : public So360DriverTest, public ::testing::WithParamInterface<StepCase>
{
};

// The page's own $ serves the scripts: no alias script, ever.
TEST_P(So360StepTest, RunsTheStepsScript)
{
    const StepCase &c = GetParam();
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
}

INSTANTIATE_TEST_SUITE_P(Steps, So360StepTest,
    ::testing::Values(opening("Loading", 0, {}), opening("OneLoadEnd", 1, {}),
        opening("TwoLoadEnds", 2, { kPlainSearch }), atStep("TypeSearch", Step::TypeSearch, { kPlainSearch }),
        atStep("ReadList", Step::ReadList, { SiteRules::builtIn(Site::So360).script(QStringLiteral("result")) }),
        atStep("TurnPage", Step::TurnPage, { SiteRules::builtIn(Site::So360).script(QStringLiteral("nextPage")) }),
        // No script of the site reports these: the step stays and runs its script.
        atStep("ReportTwoRefused", Step::ReadList, { SiteRules::builtIn(Site::So360).script(QStringLiteral("result")) }, QStringLiteral("2")),
        atStep("ReportFiveRefused", Step::TurnPage, { SiteRules::builtIn(Site::So360).script(QStringLiteral("nextPage")) }, QStringLiteral("5")),
        atStep(
            "TengxunCodeReportRefused", Step::ReadList, { SiteRules::builtIn(Site::So360).script(QStringLiteral("result")) }, QStringLiteral("20")),
        StepCase { "Finished", Phase::Finished, 0, Step::TypeSearch, QString(), {} }),
    [](const ::testing::TestParamInfo<StepCase> &info) { return std::string(info.param.name); });

TEST_F(So360DriverTest, ReadingAndPagingScriptsAreTheSitesOwn)
{
    EXPECT_EQ(SiteRules::builtIn(Site::So360).script(QStringLiteral("result")),
        QStringLiteral(
            "$(\"div.poi-list-item\").each( function(){ var t=$(this).find(\"span[class^='index-name']\")[0];"
            "var a=$(this).find(\"div[class^='index-address']\")[0];var "
            "p=$(this).find(\"div[class^='index-tels']\")[0];var title=\"\";var addr=\"\";var "
            "phone=\"\";if(t){title=t.innerText};  if(p){phone=p.innerText};  if(a){addr=a.innerText}; "
            "app.setDataRow(title,phone,addr);}); app.updateStep(\"4\"); "));
    EXPECT_EQ(SiteRules::builtIn(Site::So360).script(QStringLiteral("nextPage")),
        QStringLiteral(
            "$(\"div[class^='index-pagination'] a\").each(function(){if(this.innerText==\"下一页\"){ "
            "this.click(); app.updateStep(\"3\"); return false;}});"));
}

TEST_F(So360DriverTest, SearchTextKeepsWhatTheUserTypedVerbatim)
{
    collector.stopRun();
    ASSERT_TRUE(start(QStringLiteral("辽宁 \"朝阳\\"), QStringLiteral("餐饮"), Site::So360));
    openedTwoFrames();
    EXPECT_EQ(tick(),
        QStringList { QStringLiteral("$(\"input.react-autosuggest__input\").val(\"辽宁 \\\"朝阳\\\\  餐饮 "
                                     "\"); $(\"div.search\").click(); app.updateStep(\"3\");") });
}

struct StallCase
{
    const char *name;
    std::optional<Step> step; // none: the start page is still opening
    int givenUpAt; // 0: never within 40 ticks
};

void PrintTo(const StallCase &c, std::ostream *os)
{
    *os << c.name;
}

class So360StallTest : public So360DriverTest, public ::testing::WithParamInterface<StallCase>
{
};

TEST_P(So360StallTest, GivesUpAfterElevenStillTicks)
{
    const StallCase &c = GetParam();
    // None: the start page has not loaded yet, so no search was typed.
    progressTick(c.step);
    EXPECT_EQ(ticksUntilGivenUp(c.step, 40), c.givenUpAt);
    if (c.givenUpAt != 0) {
        EXPECT_TRUE(seen.log.contains(QStringLiteral("So360Driver dead step=%1").arg(static_cast<int>(*c.step))));
        EXPECT_EQ(run.search.district, QStringLiteral("双塔区"));
        EXPECT_EQ(driver().step(), Step::TypeSearch);
        EXPECT_EQ(run.stallCount, 0);
    } else {
        EXPECT_EQ(run.stallCount, 0);
        EXPECT_TRUE(collector.isOpening());
    }
}

INSTANTIATE_TEST_SUITE_P(Stalls, So360StallTest,
    ::testing::Values(StallCase { "Searching", Step::TypeSearch, 11 },
        StallCase { "Reading", Step::ReadList, 11 }, StallCase { "EmptyOrLastPage", Step::TurnPage, 11 },
        StallCase { "Loading", std::nullopt, 0 }),
    [](const ::testing::TestParamInfo<StallCase> &info) { return std::string(info.param.name); });

TEST_F(So360DriverTest, NewRowsCountAsProgressButDuplicatesDoNot)
{
    progressTick(Step::TurnPage);
    ticksUntilGivenUp(Step::TurnPage, 9);
    ASSERT_EQ(run.stallCount, 9);
    table.addListing(QStringLiteral("甲店"), QStringLiteral("13800000000"), QStringLiteral("一路"), {}, {});
    tick();
    EXPECT_EQ(run.stallCount, 0);
    table.addListing(QStringLiteral("甲店"), QStringLiteral("13900000000"), QStringLiteral("一路"), {}, {});
    tick();
    EXPECT_EQ(run.stallCount, 1);
}

TEST_F(So360DriverTest, StallAtTheTypingStepTypesTheNextSearchInTheSameTick)
{
    progressTick(Step::TypeSearch);
    ticksUntilGivenUp(Step::TypeSearch, 10);
    ASSERT_EQ(run.stallCount, 10);
    EXPECT_EQ(tick(),
        QStringList { QStringLiteral("$(\"input.react-autosuggest__input\").val(\"辽宁 朝阳 双塔区 餐饮 "
                                     "\"); $(\"div.search\").click(); app.updateStep(\"3\");") });
    EXPECT_EQ(run.search.district, QStringLiteral("双塔区"));
}

// The page read at ReadList sends its rows, then reports TurnPage. A read
// that finds the page turned away from still on screen is followed by
// another read instead of a second turn, which would start a slow turn over
// or, on some sites, skip a page; after three such reads the turn is asked
// for again. The last page, whose turn finds no next page, is not read
// again. (Sogou and Tengxun turn their pages the same way.)
TEST_F(So360DriverTest, PageStillOnScreenAfterItsTurnIsReadAgainInsteadOfTurnedAgain)
{
    const auto readPage = [this](const QStringList &titles) {
        driver().setStep(Step::ReadList);
        EXPECT_EQ(tick(), QStringList { SiteRules::builtIn(Site::So360).script(QStringLiteral("result")) });
        for (const QString &title : titles)
            pageCall(
                QStringLiteral("setDataRow"), { title, QStringLiteral("1380000"), QString() });
        pageCall(QStringLiteral("updateStep"), { QStringLiteral("4") });
    };
    const QStringList first { QStringLiteral("甲"), QStringLiteral("乙") };
    readPage(first);
    EXPECT_EQ(tick(), QStringList { SiteRules::builtIn(Site::So360).script(QStringLiteral("nextPage")) });

    for (int read = 1; read < SiteRules::builtIn(Site::So360).timing(QStringLiteral("turnPatience")); ++read) {
        readPage(first);
        EXPECT_TRUE(tick().isEmpty()) << "read " << read;
        EXPECT_EQ(driver().step(), Step::ReadList);
    }
    readPage(first);
    EXPECT_EQ(tick(), QStringList { SiteRules::builtIn(Site::So360).script(QStringLiteral("nextPage")) }) << "the turn is asked for again";

    readPage({ QStringLiteral("丙") });
    EXPECT_EQ(tick(), QStringList { SiteRules::builtIn(Site::So360).script(QStringLiteral("nextPage")) });
    // The last page: the turn found nothing to click and the step stays.
    EXPECT_EQ(tick(), QStringList { SiteRules::builtIn(Site::So360).script(QStringLiteral("nextPage")) });
    EXPECT_EQ(driver().step(), Step::TurnPage);

    // A new search may begin with what the last one ended with.
    ASSERT_FALSE(run.searchQueue.isEmpty());
    collector.completedQuery();
    readPage({ QStringLiteral("丙") });
    EXPECT_EQ(tick(), QStringList { SiteRules::builtIn(Site::So360).script(QStringLiteral("nextPage")) });
}

TEST_F(So360DriverTest, EmptyQueueAtTheLastPageStopsTheRun)
{
    tick();
    run.searchQueue.clear();
    progressTick(Step::TurnPage);
    EXPECT_EQ(ticksUntilGivenUp(Step::TurnPage, 11), 11);
    EXPECT_EQ(collector.state(), CollectorState::Idle);
    EXPECT_EQ(collector.lastEnding(), RunEnding::Finished);
    EXPECT_FALSE(timer1.enabled);
    EXPECT_EQ(collector.statusText(), QStringLiteral("已完成"));
    EXPECT_EQ(browser.loads.last(), QStringLiteral("about:blank"));
}

} // namespace
