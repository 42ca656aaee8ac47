#include "support/EngineFixture.h"

#include <QFile>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class RunControllerTest : public EngineFixture
{
};

TEST_F(RunControllerTest, BlankKeywordOrRegionOrBusyCaptionDoesNothing)
{
    // Each case breaks exactly one start condition: a keyword box of blanks only, an empty region,
    // or a caption that shows a run already going. In every case the timer, stop button, browser
    // and step stay as they were.
    for (const auto &[city, keyword, caption] :
        { std::tuple<QString, QString, QString> { "辽宁 朝阳", "   ", "开始采集" },
            { "", "餐饮", "开始采集" }, { "辽宁 朝阳", "餐饮", "正在采集" } }) {
        display.startButtonCaption = caption;
        start(city, keyword);
        EXPECT_FALSE(timer1.enabled) << city.toStdString() << "/" << keyword.toStdString();
        EXPECT_FALSE(display.stopEnabled);
        EXPECT_TRUE(browser.loads.isEmpty());
        EXPECT_EQ(run.currentStep, -2);
    }
}

TEST_F(RunControllerTest, StartResetsTheRunAndLoadsTheSelectedSite)
{
    run.currentStep = 7;
    run.duplicateCount = 4;
    run.stallCount = 3;
    run.pageEndCount = 2;
    run.currentDistrict = QStringLiteral("old");
    run.SearchQueue = QList<SearchEntry> { chaoyang(QStringLiteral("x")) };
    run.replayUntilDuplicates = 9; // left by a resumed run that was stopped
    inputs.exclude = QStringLiteral("  广告, 中介  ");
    display.resultCount = QStringLiteral("5");
    display.dupCount = QStringLiteral("2");

    // Every field set above is stale state from an earlier run, which start must reset.
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), ProviderBaidu);

    EXPECT_TRUE(timer1.enabled);
    EXPECT_EQ(display.startButtonCaption, QStringLiteral("正在采集"));
    // "1/3" counts the whole city plus its two districts.
    EXPECT_EQ(display.status, QStringLiteral("正在采集 1/3 朝阳 餐饮"));
    EXPECT_TRUE(display.stopEnabled);
    EXPECT_FALSE(display.startEnabled);
    // The districts come from the region file; the queue itself stays empty until the first tick
    // builds it.
    EXPECT_EQ(run.plannedSearches,
        (QList<SearchEntry> { chaoyang(QStringLiteral("双塔区")), chaoyang(QStringLiteral("龙城区")) }));
    EXPECT_TRUE(run.SearchQueue.isEmpty());
    EXPECT_FALSE(run.queueBuilt);
    // The exclusion box is trimmed and split at its comma and blanks.
    EXPECT_EQ(run.excludeWords, (QStringList { QStringLiteral("广告"), QStringLiteral("中介") }));
    EXPECT_TRUE(run.currentDistrict.isEmpty());
    EXPECT_EQ(run.currentStep, -2);
    EXPECT_EQ(run.duplicateCount, 0);
    EXPECT_EQ(run.stallCount, 0);
    EXPECT_EQ(run.pageEndCount, 0);
    EXPECT_EQ(run.replayUntilDuplicates, -1);
    EXPECT_TRUE(display.resultCount.isEmpty());
    EXPECT_TRUE(display.dupCount.isEmpty());
    // Exactly one load, and it is the chosen site's start page.
    EXPECT_EQ(browser.loads, QStringList { SiteTable::current().startPage(ProviderBaidu) });
    EXPECT_EQ(run.ProviderCode, ProviderBaidu);
}

TEST_F(RunControllerTest, NoBrowserYetLoadsNothingAndKeepsTheProvider)
{
    // With no browser there is nothing to load, and the provider passed to start is not stored,
    // although the timer still runs.
    browser.browserExists = false;
    run.ProviderCode = ProviderGaode;
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), ProviderSogou);
    EXPECT_TRUE(browser.loads.isEmpty());
    EXPECT_EQ(run.ProviderCode, ProviderGaode);
    EXPECT_TRUE(timer1.enabled);
}

TEST_F(RunControllerTest, UnreadableRegionFileIsReportedAndLeavesTheWindowIdle)
{
    ASSERT_TRUE(QFile::remove(dataFolder() + QStringLiteral("/cityarea.txt")));
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"));
    ASSERT_EQ(messages.boxes.size(), 1);
    EXPECT_TRUE(messages.boxes.first().contains(QStringLiteral("cityarea.txt")));
    EXPECT_FALSE(timer1.enabled);
    EXPECT_FALSE(display.stopEnabled);
    EXPECT_TRUE(display.startEnabled);
    EXPECT_EQ(display.startButtonCaption, QStringLiteral("开始采集"));
    EXPECT_TRUE(browser.loads.isEmpty());

    // A region without a city needs no file: the run starts as usual.
    start(QStringLiteral("四川成都市区域"), QStringLiteral("餐饮"));
    EXPECT_TRUE(timer1.enabled);
    // The message box count is unchanged, so the second start raised no new error.
    EXPECT_EQ(messages.boxes.size(), 1);
}

TEST_F(RunControllerTest, StartClearsTheTableOnlyWhenItHoldsTwoRowsOrMore)
{
    table.addRowToTable(
        QStringLiteral("甲店"), QStringLiteral("13800000000"), QStringLiteral("一路"), {}, {});
    // With one listing, start keeps the table and its count.
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"));
    EXPECT_EQ(run.rowCount, 1);
    controller.stopBtnClick();

    table.addRowToTable(
        QStringLiteral("乙店"), QStringLiteral("13800000001"), QStringLiteral("二路"), {}, {});
    ASSERT_EQ(table.gridRowCount(), 3);
    // With two listings, start empties the table back to its two base grid rows.
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"));
    EXPECT_EQ(run.rowCount, 0);
    EXPECT_EQ(table.gridRowCount(), 2);
}

// The count boxes and Gaode's page-end count follow the result table: a new
// listing shows its number and resets the page-end count, a refused one
// leaves both, a duplicate shows the new count, and clearing empties the
// boxes and the status line.
TEST_F(RunControllerTest, CountBoxesFollowTheTable)
{
    const auto add = [this](const QString &title) {
        table.addRowToTable(title, QStringLiteral("13800000000"), QStringLiteral("一路"), {}, {});
    };
    run.pageEndCount = 7;
    add(QStringLiteral("甲店"));
    EXPECT_EQ(display.resultCount, QStringLiteral("1"));
    EXPECT_EQ(run.pageEndCount, 0);

    run.pageEndCount = 5;
    // A blank title is refused and changes no count; a repeated title is counted as a duplicate
    // and leaves the page-end count alone.
    add(QStringLiteral("  "));
    add(QStringLiteral("甲店"));
    EXPECT_EQ(display.resultCount, QStringLiteral("1"));
    EXPECT_EQ(display.dupCount, QStringLiteral("1"));
    EXPECT_EQ(run.pageEndCount, 5);
    add(QStringLiteral("乙店"));
    add(QStringLiteral("乙店"));
    EXPECT_EQ(display.resultCount, QStringLiteral("2"));
    EXPECT_EQ(display.dupCount, QStringLiteral("2"));

    display.status = QStringLiteral("已完成");
    controller.clearBtnClick();
    EXPECT_EQ(display.resultCount, QString());
    EXPECT_EQ(display.dupCount, QString());
    // Clearing leaves two blanks in the status line rather than an empty string.
    EXPECT_EQ(display.status, QStringLiteral("  "));
}

// The table goes by the run: the filter boxes as they are at each listing,
// the exclusion words read at the start, and no clearing while stop is enabled.
TEST_F(RunControllerTest, TableFollowsTheFiltersAndTheRun)
{
    inputs.exclude = QStringLiteral("广告");
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"));
    inputs.exclude.clear(); // read at the start only
    table.addRowToTable(
        QStringLiteral("广告公司"), QStringLiteral("13800000000"), QStringLiteral("一路"), {}, {});
    // The exclusion word read at start still rejects a title that contains it, even though the box
    // is now empty.
    EXPECT_EQ(run.rowCount, 0);
    inputs.checkBox2 = true;
    // With `checkBox2` set, a row whose phone is only a blank is refused.
    table.addRowToTable(QStringLiteral("甲店"), QStringLiteral(" "), QStringLiteral("一路"), {}, {});
    EXPECT_EQ(run.rowCount, 0);
    inputs.checkBox1 = true;
    table.addRowToTable(
        QStringLiteral("甲店"), QStringLiteral("028-1;13800000000"), QStringLiteral("一路"), {}, {});
    ASSERT_EQ(run.rowCount, 1);
    EXPECT_EQ(table.cell(3, 1), QStringLiteral("13800000000"));
    table.addRowToTable(
        QStringLiteral("乙店"), QStringLiteral("13800000001"), QStringLiteral("二路"), {}, {});

    controller.clearBtnClick();
    EXPECT_EQ(table.gridRowCount(), 3) << "no clearing during a run";
    controller.stopBtnClick();
    controller.clearBtnClick();
    EXPECT_EQ(table.gridRowCount(), 2);
}

TEST_F(RunControllerTest, StopBlanksThePageAndKeepsRowsAndCounts)
{
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"));
    table.addRowToTable(
        QStringLiteral("甲店"), QStringLiteral("13800000000"), QStringLiteral("一路"), {}, {});
    timer1.ms = 200;
    run.stallCount = 4;
    run.currentStep = 3;

    // Stop blanks the page and idles the window, but keeps the rows, the counts and the current
    // step.
    controller.stopBtnClick();

    EXPECT_FALSE(timer1.enabled);
    // The timer's interval goes back to 3000 ms from the 200 set above.
    EXPECT_EQ(timer1.ms, 3000);
    EXPECT_EQ(run.stallCount, 0);
    EXPECT_FALSE(display.stopEnabled);
    EXPECT_TRUE(display.startEnabled);
    EXPECT_EQ(display.startButtonCaption, QStringLiteral("开始采集"));
    EXPECT_EQ(display.status, QStringLiteral("已完成"));
    EXPECT_EQ(browser.loads.last(), QStringLiteral("about:blank"));
    EXPECT_EQ(run.currentStep, 3);
    EXPECT_EQ(run.rowCount, 1);
    EXPECT_EQ(display.resultCount, QStringLiteral("1"));
    EXPECT_TRUE(messages.log.contains(QStringLiteral("----完成-----")));
}

TEST_F(RunControllerTest, ClearDuringARunChangesNothing)
{
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"));
    table.addRowToTable(
        QStringLiteral("甲店"), QStringLiteral("13800000000"), QStringLiteral("一路"), {}, {});
    controller.clearBtnClick();
    EXPECT_EQ(run.rowCount, 1);
    EXPECT_EQ(table.cell(2, 1), QStringLiteral("甲店"));
}

TEST_F(RunControllerTest, TickWithoutSiteDoesNothing)
{
    run.ProviderCode = ProviderNone;
    // With no site, a tick sends no scripts and does not build the queue.
    EXPECT_TRUE(tick().isEmpty());
    EXPECT_FALSE(run.queueBuilt);
}

TEST_F(RunControllerTest, QueueSweepsRegionThenEveryDistrictThenStops)
{
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"));
    // The first tick turns the planned districts into the queue.
    tick();
    EXPECT_EQ(run.SearchQueue,
        (QList<SearchEntry> { chaoyang(QStringLiteral("双塔区")), chaoyang(QStringLiteral("龙城区")) }));
    EXPECT_TRUE(run.queueBuilt);

    QStringList searched;
    for (int i = 0; i < 3; ++i) {
        // Each completed search moves to the next district. The third one finds the queue empty
        // and ends the run with step 999, leaving the district at its last value, which is why 龙城区
        // appears twice.
        controller.sogou().completedQuery();
        searched.append(run.currentDistrict);
        if (run.currentStep == 999)
            break;
        EXPECT_EQ(run.currentStep, 1);
        EXPECT_EQ(run.currentKeyword, QStringLiteral("餐饮"));
    }
    EXPECT_EQ(searched,
        (QStringList { QStringLiteral("双塔区"), QStringLiteral("龙城区"), QStringLiteral("龙城区") }));
    EXPECT_EQ(run.currentStep, 999);
    EXPECT_EQ(display.status, QStringLiteral("已完成"));
    EXPECT_FALSE(timer1.enabled);
}

// ---- Sweeps of several keywords and regions ------------------------------

class SweepTest : public EngineFixture
{
protected:
    // Every search the run types, in order, as the site sees it, until the
    // run stops by itself; each search ends as the stall check would end it.
    QStringList searchesTyped(int limit = 40)
    {
        QStringList typed;
        // The loop stops early once the run has ended (step 999), or after `limit` rounds.
        for (int i = 0; i < limit && run.currentStep != 999; ++i) {
            // Forcing step 1 with no stall makes each tick type the next search.
            run.currentStep = 1;
            run.stallCount = 0;
            for (const QString &script : tick()) {
                // Splitting the script at double quotes puts the typed text in section 3. For
                // example, `$j("#query").val("辽宁 朝阳  餐饮 ")` yields "辽宁 朝阳  餐饮 ".
                if (script.startsWith(QStringLiteral("$j(\"#query\").val(")))
                    typed.append(script.section(QLatin1Char('"'), 3, 3));
            }
            controller.sogou().completedQuery();
        }
        return typed;
    }
};

TEST_F(SweepTest, EachRegionThenEachKeywordThenWholeCityFirstThenEachDistrict)
{
    inputs.provider = ProviderSogou;
    ASSERT_TRUE(controller.startSweep({ QStringLiteral("辽宁 朝阳"), QStringLiteral("广东 东莞") },
        { QStringLiteral("餐饮"), QStringLiteral("酒店") }));
    // 8 searches: 朝阳 has the whole city plus 2 districts for each of 2 keywords (6), and 东莞 has
    // the whole city for each of 2 keywords (2).
    EXPECT_EQ(run.searchTotal, 8);
    EXPECT_EQ(searchesTyped(),
        (QStringList { "辽宁 朝阳  餐饮 ", "辽宁 朝阳 双塔区 餐饮 ", "辽宁 朝阳 龙城区 餐饮 ",
            "辽宁 朝阳  酒店 ", "辽宁 朝阳 双塔区 酒店 ", "辽宁 朝阳 龙城区 酒店 ",
            // A city without districts in the table is searched whole.
            "广东 东莞  餐饮 ", "广东 东莞  酒店 " }));
    EXPECT_EQ(run.currentStep, 999);
}

TEST_F(SweepTest, KeywordBoxWithSeveralKeywordsLabelsEachRowWithItsOwnKeyword)
{
    // The quotes keep "酒|店" as one keyword, which gives two keywords over three searches each (6
    // in all). A box with several keywords stops the run from following the boxes.
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮 | \"酒|店\""));
    EXPECT_FALSE(run.followBoxes);
    EXPECT_EQ(run.searchTotal, 6);
    bridge.processMessage(QStringLiteral("setDataRow"), { "甲店", "13800000000", "一路" });
    // Three completions after the whole-city 餐饮 search and its two districts bring the run to the
    // whole-city search of the second keyword.
    tick(); // queues the rest
    for (int i = 0; i < 3; ++i)
        controller.sogou().completedQuery();
    ASSERT_EQ(run.currentKeyword, QStringLiteral("酒|店"));
    ASSERT_TRUE(run.currentDistrict.isEmpty());
    // The boxes may change while a sweep goes on; its searches stay its own.
    inputs.keyword = QStringLiteral("别的");
    inputs.city = QStringLiteral("河北 廊坊");
    bridge.processMessage(QStringLiteral("setDataRow"), { "乙店", "13800000001", "二路" });
    run.currentStep = 1;
    const QStringList scripts = tick();
    ASSERT_EQ(scripts.size(), 2);
    EXPECT_TRUE(scripts.at(1).contains(QStringLiteral("\"辽宁 朝阳  酒|店 \"")))
        << scripts.at(1).toStdString();

    // Each row is labelled with the region and keyword of the search that found it, not with what
    // the boxes hold now.
    EXPECT_EQ(table.rowTexts(1).mid(4), (QStringList { "辽宁 朝阳", "餐饮 " }));
    EXPECT_EQ(table.rowTexts(2).mid(4), (QStringList { "辽宁 朝阳", "酒|店 " }));
    EXPECT_EQ(display.status, QStringLiteral("正在采集 4/6 朝阳 酒|店\n剩余不到1分钟"));
}

TEST_F(SweepTest, OnePlainKeywordFollowsTheBoxesAsRunsAlwaysHave)
{
    // A single keyword with no bar or quote keeps the run following the boxes, and its leading
    // blank is kept.
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral(" 餐饮"));
    EXPECT_TRUE(run.followBoxes);
    EXPECT_EQ(run.searchTotal, 3);
    inputs.city = QStringLiteral("辽宁 锦州");
    bridge.processMessage(QStringLiteral("setDataRow"), { "甲店", "13800000000", "一路" });
    EXPECT_EQ(table.rowTexts(1).mid(4), (QStringList { "辽宁 锦州", " 餐饮 " }));
    run.currentStep = 1;
    // The typed search takes the city box as it now reads (锦州), followed by the keyword with its
    // leading blank, which gives three blanks after the city.
    EXPECT_TRUE(tick().at(1).contains(QStringLiteral("\"辽宁 锦州   餐饮 \"")));
}

TEST_F(SweepTest, KeywordBoxOfSeparatorsAndQuotesOnlyStartsNothing)
{
    // Bars and empty quotes alone yield no keywords, so the run never starts.
    for (const QString &box : { QStringLiteral("|"), QStringLiteral(" | \"\" |") }) {
        start(QStringLiteral("辽宁 朝阳"), box);
        EXPECT_FALSE(timer1.enabled) << box.toStdString();
        EXPECT_TRUE(browser.loads.isEmpty());
    }
}

TEST_F(SweepTest, StatusShowsTheSearchAndOnceOneHasEndedTheTimeLeft)
{
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮|酒店"));
    EXPECT_EQ(display.status, QStringLiteral("正在采集 1/6 朝阳 餐饮"));
    tick();
    clock.advanceMinutes(4);
    tick();
    EXPECT_EQ(display.status, QStringLiteral("正在采集 1/6 朝阳 餐饮"))
        << "nothing is known before a search ends";
    controller.sogou().completedQuery();
    // Five searches of four minutes each are left.
    EXPECT_EQ(display.status, QStringLiteral("正在采集 2/6 朝阳 双塔区 餐饮\n剩余约20分钟"));
    clock.advanceMinutes(1);
    tick();
    // One more minute has passed, so 20 − 1 = 19 minutes are left.
    EXPECT_EQ(display.status, QStringLiteral("正在采集 2/6 朝阳 双塔区 餐饮\n剩余约19分钟"));
    // A run started anew knows nothing of the last one's pace.
    controller.stopBtnClick();
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("酒店"));
    EXPECT_EQ(display.status, QStringLiteral("正在采集 1/3 朝阳 酒店"));
}

struct KeywordCase
{
    const char *name;
    QString box;
    QStringList keywords;
};

// Lets googletest print a case by its name rather than by its bytes.
void PrintTo(const KeywordCase &c, std::ostream *os)
{
    *os << c.name;
}

class KeywordSplitTest : public ::testing::TestWithParam<KeywordCase>
{
};

TEST_P(KeywordSplitTest, SplitsAtBarsOutsideQuotesAndJoinsBackTheSame)
{
    const QStringList keywords = RunController::splitKeywords(GetParam().box);
    EXPECT_EQ(keywords, GetParam().keywords);
    // Joining and splitting again must give back the same list, so `joinKeywords` has to quote any
    // keyword that holds a bar or a quote.
    EXPECT_EQ(RunController::splitKeywords(RunController::joinKeywords(keywords)), keywords);
}

// A quote groups only when it begins a keyword after blanks are trimmed. Inside a quoted group, a
// doubled quote stands for one quote and a bar is a plain character. An unclosed quote runs to the
// end of the box, and empty pieces are dropped.
INSTANTIATE_TEST_SUITE_P(Cases, KeywordSplitTest,
    ::testing::Values(KeywordCase { "One", QStringLiteral("餐饮"), { QStringLiteral("餐饮") } },
        KeywordCase {
            "Two", QStringLiteral("餐饮|酒店"), { QStringLiteral("餐饮"), QStringLiteral("酒店") } },
        KeywordCase { "BlanksAroundBarsTrimmed", QStringLiteral("  餐饮 |\t酒店  "),
            { QStringLiteral("餐饮"), QStringLiteral("酒店") } },
        KeywordCase { "BlanksInsideKept", QStringLiteral("川 菜|火锅"),
            { QStringLiteral("川 菜"), QStringLiteral("火锅") } },
        KeywordCase { "EmptyPiecesDropped", QStringLiteral("|餐饮||酒店|"),
            { QStringLiteral("餐饮"), QStringLiteral("酒店") } },
        KeywordCase { "BarInsideQuotesIsAKeywordCharacter", QStringLiteral("\"A|B\"|餐饮"),
            { QStringLiteral("A|B"), QStringLiteral("餐饮") } },
        KeywordCase {
            "QuoteInsideAKeywordIsACharacter", QStringLiteral("a\"b\\c'd"), { QStringLiteral("a\"b\\c'd") } },
        KeywordCase { "OnlyALeadingQuoteKeepsBars", QStringLiteral("汽车\"美|容\"店"),
            { QStringLiteral("汽车\"美"), QStringLiteral("容\"店") } },
        KeywordCase { "TextAfterTheClosingQuoteBelongsToTheKeyword", QStringLiteral(" \"A|B\" 店|餐饮"),
            { QStringLiteral("A|B 店"), QStringLiteral("餐饮") } },
        KeywordCase { "LeadingQuoteOfTheKeywordItself", QStringLiteral("\"\"\"精品\"\"酒店\"|餐饮"),
            { QStringLiteral("\"精品\"酒店"), QStringLiteral("餐饮") } },
        KeywordCase { "DoubledQuoteInsideQuotesIsOneQuote", QStringLiteral("\"老\"\"字号\"\"|店\""),
            { QStringLiteral("老\"字号\"|店") } },
        KeywordCase { "UnclosedQuoteRunsToTheEnd", QStringLiteral("餐饮|\"酒|店"),
            { QStringLiteral("餐饮"), QStringLiteral("酒|店") } },
        KeywordCase { "EmptyQuotesAreNoKeyword", QStringLiteral("\"\"|餐饮"), { QStringLiteral("餐饮") } },
        KeywordCase { "OnlyBars", QStringLiteral(" | | "), {} }),
    [](const ::testing::TestParamInfo<KeywordCase> &info) { return std::string(info.param.name); });

// ---- The start page: the first search whatever the number of frames ------

enum class Frames { NoLoadEnd, None, OneOfTwoLost, Two };

struct StartPageCase
{
    std::string name;
    int provider;
    // Sites differ in the selector of their search box, so each case matches the typed search by
    // its script prefix.
    QString search; // how the site's search script begins
    Frames frames;
    int typedAtTick; // 0: never
};

void PrintTo(const StartPageCase &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<StartPageCase> startPageCases()
{
    // One row for each site; `startPageCases` expands each row into four cases by the frames that
    // load.
    const struct
    {
        const char *name;
        int provider;
        QString search;
    } sites[] = {
        { "Sogou", ProviderSogou, QStringLiteral("$j(\"#query\").val(") },
        { "Gaode", ProviderGaode, QStringLiteral("$(\"#searchipt\").val(") },
        { "Baidu", ProviderBaidu, QStringLiteral("$j(\"#sole-input\").val(") },
        { "Tengxun", ProviderTengxun, QStringLiteral("$j(\"#PoiSearch\").val(") },
        { "So360", Provider360, QStringLiteral("$(\"input.react-autosuggest__input\").val(") },
    };
    std::vector<StartPageCase> cases;
    for (const auto &site : sites) {
        const bool sogou = site.provider == ProviderSogou;
        cases.push_back(
            { std::string(site.name) + "NeverLoaded", site.provider, site.search, Frames::NoLoadEnd, 0 });
        // Sogou types as soon as the main frame has loaded; the others get
        // the frames' load ends first, or a tick's grace without them.
        cases.push_back({ std::string(site.name) + "NoSubFrame", site.provider, site.search, Frames::None,
            sogou ? 1 : 2 });
        cases.push_back({ std::string(site.name) + "OneOfTwoSubFramesLost", site.provider, site.search,
            Frames::OneOfTwoLost, 1 });
        cases.push_back(
            { std::string(site.name) + "TwoSubFrames", site.provider, site.search, Frames::Two, 1 });
    }
    return cases;
}

class StartPageTest : public EngineFixture, public ::testing::WithParamInterface<StartPageCase>
{
};

TEST_P(StartPageTest, FirstSearchIsTypedWithinAFewTicksOfTheMainFrame)
{
    const StartPageCase &c = GetParam();
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), c.provider);
    // Every case except NoLoadEnd reports the main frame's load, which has an empty frame name.
    if (c.frames != Frames::NoLoadEnd)
        bridge.loadEnd(QString(), 200);
    // Two, one or no sub-frames report their load. In the lost case, only one of the two expected
    // frames arrives.
    const int subFrames = c.frames == Frames::Two ? 2 : c.frames == Frames::OneOfTwoLost ? 1 : 0;
    for (int i = 0; i < subFrames; ++i)
        bridge.loadEnd(QStringLiteral("f%1").arg(i), 200);
    // Frames that do arrive move the step as they always did.
    EXPECT_EQ(run.currentStep, c.frames == Frames::NoLoadEnd ? -2 : -1 + subFrames);

    int typedAt = 0;
    // Counts up to 8 ticks and notes the first one whose scripts include this site's search.
    for (int t = 1; t <= 8 && typedAt == 0; ++t) {
        for (const QString &script : tick()) {
            if (script.startsWith(c.search))
                typedAt = t;
        }
    }
    EXPECT_EQ(typedAt, c.typedAtTick);
    if (c.typedAtTick == 0) {
        // With no load at all the run keeps waiting: the step stays -2 and no stall is counted.
        EXPECT_EQ(run.currentStep, -2);
        EXPECT_EQ(run.stallCount, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Sites, StartPageTest, ::testing::ValuesIn(startPageCases()),
    [](const ::testing::TestParamInfo<StartPageCase> &info) { return info.param.name; });

TEST_F(RunControllerTest, EachRunWaitsForTheLoadOfItsOwnStartPage)
{
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), ProviderTengxun);
    // This load belongs to the first run's start page; after stop and a new start it must not move
    // the new run, so the step stays -2 over five ticks.
    bridge.loadEnd(QString(), 200);
    controller.stopBtnClick();
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), ProviderTengxun);
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ(run.currentStep, -2);
}

TEST_F(RunControllerTest, AnswersCapturedInOneRunNeverReachAnother)
{
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), ProviderBaidu);
    run.capturedRequests.append(QStringLiteral("https://map.baidu.com/?newmap=1&qt=s&wd=a"));
    controller.stopBtnClick();
    // Stop empties the captured requests.
    EXPECT_TRUE(run.capturedRequests.isEmpty());
    // One that the page reported after the stop.
    run.capturedRequests.append(QStringLiteral("https://map.baidu.com/?newmap=1&qt=s&wd=b"));
    // A request the page reported after the stop is still dropped by the next start.
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), ProviderBaidu);
    EXPECT_TRUE(run.capturedRequests.isEmpty());
}

struct ExcludeCase
{
    const char *name;
    QString text;
    QStringList words;
};

class ExcludeWordsTest : public ::testing::TestWithParam<ExcludeCase>
{
};

TEST_P(ExcludeWordsTest, SplitsLikeTheExcludeBoxPromises)
{
    // Commas, blanks and tabs separate words, and double quotes group a phrase that may hold
    // either. Unlike keywords, an empty piece next to a comma is kept as an empty word.
    EXPECT_EQ(RunController::splitExcludeWords(GetParam().text), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExcludeWordsTest,
    ::testing::Values(ExcludeCase { "CommaAndSpace", QStringLiteral("中介, 广告"),
                          { QStringLiteral("中介"), QStringLiteral("广告") } },
        ExcludeCase {
            "TwoSpaces", QStringLiteral("中介  广告"), { QStringLiteral("中介"), QStringLiteral("广告") } },
        ExcludeCase { "QuotedPhrase", QStringLiteral("\"二手 车\",中介"),
            { QStringLiteral("二手 车"), QStringLiteral("中介") } },
        ExcludeCase {
            "QuotedComma", QStringLiteral("\"a,b\" c"), { QStringLiteral("a,b"), QStringLiteral("c") } },
        ExcludeCase { "DoubledQuoteInsideQuotes", QStringLiteral("\"say \"\"hi\"\"\""),
            { QStringLiteral("say \"hi\"") } },
        ExcludeCase { "TrailingComma", QStringLiteral("中介,"), { QStringLiteral("中介"), QString() } },
        ExcludeCase { "LeadingComma", QStringLiteral(",中介"), { QString(), QStringLiteral("中介") } },
        ExcludeCase { "CommaAfterComma", QStringLiteral("a, ,b"),
            { QStringLiteral("a"), QString(), QStringLiteral("b") } },
        ExcludeCase { "Tabs", QStringLiteral("a\tb"), { QStringLiteral("a"), QStringLiteral("b") } }),
    [](const ::testing::TestParamInfo<ExcludeCase> &info) { return std::string(info.param.name); });

TEST_F(RunControllerTest, EmptyExcludeWordDropsNothing)
{
    inputs.exclude = QStringLiteral("中介,");
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"));
    // The trailing comma leaves an empty word in the list.
    ASSERT_EQ(run.excludeWords, (QStringList { QStringLiteral("中介"), QString() }));
    table.addRowToTable(
        QStringLiteral("好吃饭店"), QStringLiteral("13800000000"), QStringLiteral("一路"), {}, {});
    table.addRowToTable(
        QStringLiteral("房屋中介"), QStringLiteral("13800000001"), QStringLiteral("二路"), {}, {});
    // The empty word rejects no title, while 中介 still rejects 房屋中介, so only the first listing is
    // kept.
    EXPECT_EQ(run.rowCount, 1);
}

} // namespace
