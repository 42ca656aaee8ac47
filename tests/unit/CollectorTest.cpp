#include "engine/SiteRuleBook.h"
#include "engine/sites/BaiduDriver.h"
#include "engine/sites/GaodeDriver.h"
#include "engine/sites/SogouDriver.h"
#include "engine/sites/TengxunDriver.h"
#include "support/EngineFixture.h"
#include "support/MendedRules.h"
#include "support/MinisignSigner.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

class CollectorTest : public EngineFixture
{
protected:
    bool idle() const { return collector.state() == CollectorState::Idle; }
};

TEST_F(CollectorTest, BlankKeywordOrRegionOrARunOnDoesNothing)
{
    EXPECT_FALSE(start(QStringLiteral("辽宁 朝阳"), QStringLiteral("   ")));
    EXPECT_FALSE(start(QString(), QStringLiteral("餐饮")));
    EXPECT_FALSE(timer1.enabled);
    EXPECT_TRUE(idle());
    EXPECT_TRUE(browser.loads.isEmpty());

    ASSERT_TRUE(start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮")));
    browser.loads.clear();
    EXPECT_FALSE(start(QStringLiteral("辽宁 朝阳"), QStringLiteral("酒店")));
    EXPECT_TRUE(browser.loads.isEmpty());
    EXPECT_EQ(run.search.keyword, QStringLiteral("餐饮"));
}

TEST_F(CollectorTest, StartResetsTheRunAndLoadsTheSelectedSite)
{
    run.duplicateCount = 4;
    run.stallCount = 3;
    run.search = chaoyang(QStringLiteral("old"));
    run.searchQueue = QList<SearchEntry> { chaoyang(QStringLiteral("x")) };
    run.replayUntilDuplicates = 9; // left by a resumed run that was stopped
    boxes.exclude = QStringLiteral("  广告, 中介  ");

    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), Site::Baidu);

    EXPECT_TRUE(timer1.enabled);
    EXPECT_EQ(collector.state(), CollectorState::OpeningStartPage);
    EXPECT_EQ(collector.statusText(), QStringLiteral("正在采集 1/8 朝阳 餐饮"));
    EXPECT_EQ(run.plannedSearches, chaoyangAreaSearches());
    EXPECT_TRUE(run.searchQueue.isEmpty());
    EXPECT_FALSE(run.queueBuilt);
    EXPECT_EQ(run.excludeWords, (QStringList { QStringLiteral("广告"), QStringLiteral("中介") }));
    EXPECT_EQ(run.search, chaoyang(QString()));
    EXPECT_EQ(collector.baidu().stepNumber(), -2);
    EXPECT_EQ(run.duplicateCount, 0);
    EXPECT_EQ(run.stallCount, 0);
    EXPECT_EQ(run.replayUntilDuplicates, -1);
    EXPECT_TRUE(collector.rowCountText().isEmpty());
    EXPECT_TRUE(collector.duplicateCountText().isEmpty());
    EXPECT_EQ(browser.loads, QStringList { SiteTable::defaults().startPage(Site::Baidu) });
    EXPECT_EQ(collector.activeSite(), Site::Baidu);
}

TEST_F(CollectorTest, NoBrowserYetLoadsNothingAndKeepsTheSite)
{
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), Site::Gaode);
    collector.stopRun();
    browser.loads.clear();
    browser.browserExists = false;
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), Site::Sogou);
    EXPECT_TRUE(browser.loads.isEmpty());
    EXPECT_EQ(collector.activeSite(), Site::Gaode);
    EXPECT_TRUE(timer1.enabled);
}

TEST_F(CollectorTest, UnreadableRegionFileIsReportedAndLeavesTheCollectorIdle)
{
    ASSERT_TRUE(QFile::remove(dataFolder() + QStringLiteral("/cityarea.txt")));
    EXPECT_FALSE(start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮")));
    ASSERT_EQ(seen.boxes.size(), 1);
    EXPECT_TRUE(seen.boxes.first().contains(QStringLiteral("cityarea.txt")));
    EXPECT_FALSE(timer1.enabled);
    EXPECT_TRUE(idle());
    EXPECT_TRUE(browser.loads.isEmpty());

    // A region without a city needs no file: the run starts as usual.
    EXPECT_TRUE(start(QStringLiteral("四川成都市区域"), QStringLiteral("餐饮")));
    EXPECT_TRUE(timer1.enabled);
    EXPECT_EQ(seen.boxes.size(), 1);
}

TEST_F(CollectorTest, StartClearsTheTableOnlyWhenItHoldsTwoRowsOrMore)
{
    table.addListing(QStringLiteral("甲店"), QStringLiteral("13800000000"), QStringLiteral("一路"), {}, {});
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"));
    EXPECT_EQ(run.rowCount, 1);
    collector.stopRun();

    table.addListing(QStringLiteral("乙店"), QStringLiteral("13800000001"), QStringLiteral("二路"), {}, {});
    ASSERT_EQ(table.gridRowCount(), 3);
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"));
    EXPECT_EQ(run.rowCount, 0);
    EXPECT_EQ(table.gridRowCount(), 2);
}

// The count boxes and Gaode's page-end count follow the result table: a new
// listing shows its number and resets the page-end count, a refused one
// leaves both, a duplicate shows the new count, and clearing empties the
// boxes and the status line.
TEST_F(CollectorTest, CountBoxesFollowTheTable)
{
    const auto add = [this](const QString &title) {
        table.addListing(title, QStringLiteral("13800000000"), QStringLiteral("一路"), {}, {});
    };
    collector.gaode().setPageEndCount(7);
    add(QStringLiteral("甲店"));
    EXPECT_EQ(collector.rowCountText(), QStringLiteral("1"));
    EXPECT_EQ(collector.gaode().pageEndCount(), 0);

    collector.gaode().setPageEndCount(5);
    add(QStringLiteral("  "));
    add(QStringLiteral("甲店"));
    EXPECT_EQ(collector.rowCountText(), QStringLiteral("1"));
    EXPECT_EQ(collector.duplicateCountText(), QStringLiteral("1"));
    EXPECT_EQ(collector.gaode().pageEndCount(), 5);
    add(QStringLiteral("乙店"));
    add(QStringLiteral("乙店"));
    EXPECT_EQ(collector.rowCountText(), QStringLiteral("2"));
    EXPECT_EQ(collector.duplicateCountText(), QStringLiteral("2"));

    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"));
    collector.stopRun();
    ASSERT_EQ(collector.statusText(), QStringLiteral("已完成"));
    collector.clearTable();
    EXPECT_EQ(collector.rowCountText(), QString());
    EXPECT_EQ(collector.duplicateCountText(), QString());
    EXPECT_EQ(collector.statusText(), QStringLiteral("  "));
}

// The table goes by the run: the filters and the exclusion words it started
// with, whatever the boxes say later, and no clearing while it is on.
TEST_F(CollectorTest, TableFollowsTheRunsOwnFiltersFixedAtItsStart)
{
    boxes.exclude = QStringLiteral("广告");
    boxes.requireContact = true;
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"));
    boxes = WindowBoxes(); // edited during the run: changes nothing in it
    table.addListing(
        QStringLiteral("广告公司"), QStringLiteral("13800000000"), QStringLiteral("一路"), {}, {});
    EXPECT_EQ(run.rowCount, 0);
    table.addListing(QStringLiteral("甲店"), QStringLiteral(" "), QStringLiteral("一路"), {}, {});
    EXPECT_EQ(run.rowCount, 0);
    table.addListing(
        QStringLiteral("甲店"), QStringLiteral("028-1;13800000000"), QStringLiteral("一路"), {}, {});
    ASSERT_EQ(run.rowCount, 1);
    EXPECT_EQ(table.cell(3, 1), QStringLiteral("028-1 13800000000"));
    table.addListing(QStringLiteral("乙店"), QStringLiteral("13800000001"), QStringLiteral("二路"), {}, {});

    collector.clearTable();
    EXPECT_EQ(table.gridRowCount(), 3) << "no clearing during a run";
    collector.stopRun();

    // The next run takes the boxes as they are then.
    boxes.mobileOnly = true;
    start(QStringLiteral("四川成都市区域"), QStringLiteral("餐饮"));
    table.addListing(
        QStringLiteral("丙店"), QStringLiteral("028-1;13800000002"), QStringLiteral("三路"), {}, {});
    ASSERT_EQ(run.rowCount, 1);
    EXPECT_EQ(table.cell(3, 1), QStringLiteral("13800000002"));
    collector.stopRun();
    collector.clearTable();
    EXPECT_EQ(table.gridRowCount(), 2);
}

TEST_F(CollectorTest, StopBlanksThePageAndKeepsRowsAndCounts)
{
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"));
    table.addListing(QStringLiteral("甲店"), QStringLiteral("13800000000"), QStringLiteral("一路"), {}, {});
    timer1.ms = 200;
    run.stallCount = 4;
    collector.sogou().setStep(SogouDriver::Step::ReadList);

    collector.stopRun();

    EXPECT_FALSE(timer1.enabled);
    EXPECT_EQ(timer1.ms, 3000);
    EXPECT_EQ(run.stallCount, 0);
    EXPECT_TRUE(idle());
    EXPECT_EQ(seen.endings, QList<RunEnding> { RunEnding::Stopped });
    EXPECT_EQ(collector.statusText(), QStringLiteral("已完成"));
    EXPECT_EQ(browser.loads.last(), QStringLiteral("about:blank"));
    EXPECT_EQ(collector.sogou().step(), SogouDriver::Step::ReadList);
    EXPECT_EQ(run.rowCount, 1);
    EXPECT_EQ(collector.rowCountText(), QStringLiteral("1"));
    EXPECT_TRUE(seen.log.contains(QStringLiteral("----完成-----")));
}

TEST_F(CollectorTest, ClearDuringARunChangesNothing)
{
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"));
    table.addListing(QStringLiteral("甲店"), QStringLiteral("13800000000"), QStringLiteral("一路"), {}, {});
    collector.clearTable();
    EXPECT_EQ(run.rowCount, 1);
    EXPECT_EQ(table.cell(2, 1), QStringLiteral("甲店"));
}

TEST_F(CollectorTest, TickWithoutARunDoesNothing)
{
    EXPECT_TRUE(tick().isEmpty());
    EXPECT_FALSE(run.queueBuilt);
}

// A first search that ends before any tick (its page died at once) leaves
// the districts still to come.
TEST_F(CollectorTest, SearchEndedBeforeTheFirstTickLeavesTheRestOfTheSweep)
{
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"));
    ASSERT_FALSE(run.queueBuilt);
    collector.completedQuery(SearchOutcome::PageCrashed);
    EXPECT_TRUE(collector.isRunning());
    EXPECT_EQ(run.search, chaoyang(QStringLiteral("双塔区")));
    EXPECT_EQ(run.searchQueue, chaoyangAreaSearches().mid(1));
    tick();
    EXPECT_EQ(run.searchQueue, chaoyangAreaSearches().mid(1)) << "queued once";
}

TEST_F(CollectorTest, QueueSweepsRegionThenEveryDistrictThenStops)
{
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"));
    tick();
    EXPECT_EQ(run.searchQueue, chaoyangAreaSearches());
    EXPECT_TRUE(run.queueBuilt);

    QStringList searched;
    for (int i = 0; i < chaoyangAreas.size() + 1; ++i) {
        collector.completedQuery();
        searched.append(run.search.district);
        if (idle())
            break;
        EXPECT_EQ(collector.sogou().step(), SogouDriver::Step::TypeSearch);
        EXPECT_FALSE(collector.isOpening());
        EXPECT_EQ(run.search.keyword, QStringLiteral("餐饮"));
    }
    EXPECT_EQ(searched, chaoyangAreas + QStringList { QStringLiteral("凌源市") });
    EXPECT_TRUE(idle());
    EXPECT_EQ(seen.endings, QList<RunEnding> { RunEnding::Finished });
    EXPECT_EQ(collector.lastEnding(), RunEnding::Finished);
    EXPECT_EQ(collector.statusText(), QStringLiteral("已完成"));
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
        for (int i = 0; i < limit && collector.isRunning(); ++i) {
            collector.sogou().startSearch();
            collector.endOpening();
            run.stallCount = 0;
            for (const QString &script : tick()) {
                if (script.startsWith(QStringLiteral("$j(\"#query\").val(")))
                    typed.append(script.section(QLatin1Char('"'), 3, 3));
            }
            collector.completedQuery();
        }
        return typed;
    }
};

TEST_F(SweepTest, EachRegionThenEachKeywordThenWholeCityFirstThenEachDistrict)
{
    RunSettings settings;
    settings.sites = { Site::Sogou };
    settings.regions = QStringList { QStringLiteral("辽宁 朝阳"), QStringLiteral("广东 东莞") };
    settings.keywords = QStringList { QStringLiteral("餐饮"), QStringLiteral("酒店") };
    ASSERT_TRUE(collector.startRun(settings));
    EXPECT_EQ(run.searchTotal, 18);
    QStringList expected;
    for (const QString keyword : { QStringLiteral("餐饮"), QStringLiteral("酒店") }) {
        expected.append(QStringLiteral("辽宁 朝阳  %1 ").arg(keyword));
        for (const QString &area : chaoyangAreas)
            expected.append(QStringLiteral("辽宁 朝阳 %1 %2 ").arg(area, keyword));
    }
    // A city without county-level areas in the table is searched whole.
    expected += QStringList { "广东 东莞  餐饮 ", "广东 东莞  酒店 " };
    EXPECT_EQ(searchesTyped(), expected);
    EXPECT_EQ(seen.endings, QList<RunEnding> { RunEnding::Finished });
}

// Several maps: the whole sweep on each in turn, each map on its own start
// page, at its own pace, its rows labelled with its name.
TEST_F(SweepTest, SeveralMapsSweepOneAfterTheOtherEachOnItsOwnStartPage)
{
    const auto settings = RunSettings::fromBoxes(QList<Site> { Site::Gaode, Site::So360 },
        QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), QString(), false, false);
    ASSERT_TRUE(settings && collector.startRun(*settings));
    EXPECT_EQ(run.searchTotal, 16);
    EXPECT_EQ(collector.activeSite(), Site::Gaode);
    EXPECT_EQ(collector.rowMap(), QStringLiteral("高德地图"));
    tick();

    QList<Site> sites;
    QStringList districts;
    QStringList statuses;
    for (int i = 0; i < 20 && collector.isRunning(); ++i) {
        sites.append(collector.activeSite());
        districts.append(run.search.district);
        EXPECT_EQ(run.search.site, collector.activeSite());
        collector.completedQuery();
        statuses.append(collector.statusText().section(QLatin1Char(' '), 0, 1));
    }
    EXPECT_EQ(sites, QList<Site>(8, Site::Gaode) + QList<Site>(8, Site::So360));
    EXPECT_EQ(
        districts, QStringList { QString() } + chaoyangAreas + QStringList { QString() } + chaoyangAreas);
    // The count runs over the searches of both maps.
    EXPECT_EQ(statuses.mid(0, 5),
        (QStringList {
            "正在采集 2/16", "正在采集 3/16", "正在采集 4/16", "正在采集 5/16", "正在采集 6/16" }));
    EXPECT_EQ(browser.loads.mid(0, 2),
        (QStringList {
            SiteTable::defaults().startPage(Site::Gaode), SiteTable::defaults().startPage(Site::So360) }));
    EXPECT_EQ(seen.endings, QList<RunEnding> { RunEnding::Finished });
}

TEST_F(SweepTest, TheNextMapOpensItsStartPageBeforeItsFirstSearch)
{
    const auto settings = RunSettings::fromBoxes(
        Sites::all(), QStringLiteral("广东 东莞"), QStringLiteral("餐饮"), QString(), false, false);
    ASSERT_TRUE(settings && collector.startRun(*settings));
    EXPECT_EQ(run.searchTotal, 5);
    collector.sogou().startSearch();
    collector.endOpening();
    tick();
    collector.completedQuery();
    EXPECT_EQ(collector.activeSite(), Site::Gaode);
    EXPECT_TRUE(collector.isOpening());
    EXPECT_EQ(collector.state(), CollectorState::OpeningStartPage);
    EXPECT_EQ(collector.gaode().stepNumber(), -2);
    EXPECT_EQ(browser.loads.last(), SiteTable::defaults().startPage(Site::Gaode));
    EXPECT_EQ(collector.rowMap(), QStringLiteral("高德地图"));
}

TEST_F(SweepTest, KeywordBoxWithSeveralKeywordsLabelsEachRowWithItsOwnKeyword)
{
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮 | \"酒|店\""));
    EXPECT_EQ(run.settings.keywords, (QStringList { QStringLiteral("餐饮"), QStringLiteral("酒|店") }));
    EXPECT_EQ(run.searchTotal, 16);
    collector.sogou().setStep(SogouDriver::Step::ReadList);
    pageCall(QStringLiteral("setDataRow"), { "甲店", "13800000000", "一路" });
    tick(); // queues the rest
    for (int i = 0; i < 8; ++i)
        collector.completedQuery();
    ASSERT_EQ(run.search.keyword, QStringLiteral("酒|店"));
    ASSERT_TRUE(run.search.district.isEmpty());
    collector.sogou().setStep(SogouDriver::Step::ReadList);
    pageCall(QStringLiteral("setDataRow"), { "乙店", "13800000001", "二路" });
    collector.sogou().setStep(SogouDriver::Step::TypeSearch);
    const QStringList scripts = tick();
    ASSERT_EQ(scripts.size(), 2);
    EXPECT_TRUE(scripts.at(1).contains(QStringLiteral("\"辽宁 朝阳  酒|店 \"")))
        << scripts.at(1).toStdString();

    EXPECT_EQ(table.rowTexts(1).mid(4), (QStringList { "辽宁 朝阳", "餐饮 " }));
    EXPECT_EQ(table.rowTexts(2).mid(4), (QStringList { "辽宁 朝阳", "酒|店 " }));
    EXPECT_EQ(collector.statusText(), QStringLiteral("正在采集 9/16 朝阳 酒|店\n上个：完成，剩余不到1分钟"));
}

// One keyword typed as it is searched is searched and written as the box
// holds it, blanks and all, as it always was; but the region and keyword of
// every search are the run's own from its start: a box edited during the run
// relabels nothing.
TEST_F(SweepTest, OnePlainKeywordIsSearchedAsTypedAndStaysTheRunsOwn)
{
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral(" 餐饮"));
    EXPECT_EQ(run.searchTotal, 8);
    collector.sogou().setStep(SogouDriver::Step::ReadList);
    pageCall(QStringLiteral("setDataRow"), { "甲店", "13800000000", "一路" });
    EXPECT_EQ(table.rowTexts(1).mid(4), (QStringList { "辽宁 朝阳", " 餐饮 " }));
    collector.sogou().setStep(SogouDriver::Step::TypeSearch);
    EXPECT_TRUE(tick().at(1).contains(QStringLiteral("\"辽宁 朝阳   餐饮 \"")));
}

TEST_F(SweepTest, KeywordBoxOfSeparatorsAndQuotesOnlyStartsNothing)
{
    for (const QString &box : { QStringLiteral("|"), QStringLiteral(" | \"\" |") }) {
        EXPECT_FALSE(start(QStringLiteral("辽宁 朝阳"), box));
        EXPECT_FALSE(timer1.enabled) << box.toStdString();
        EXPECT_TRUE(browser.loads.isEmpty());
    }
}

TEST_F(SweepTest, StatusShowsTheSearchAndOnceOneHasEndedTheTimeLeft)
{
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮|酒店"));
    EXPECT_EQ(collector.statusText(), QStringLiteral("正在采集 1/16 朝阳 餐饮"));
    tick();
    clock.advanceMinutes(4);
    tick();
    EXPECT_EQ(collector.statusText(), QStringLiteral("正在采集 1/16 朝阳 餐饮"))
        << "nothing is known before a search ends";
    collector.completedQuery(SearchOutcome::NoResults);
    // Fifteen searches of four minutes each are left; the last one found nothing.
    EXPECT_EQ(
        collector.statusText(), QStringLiteral("正在采集 2/16 朝阳 双塔区 餐饮\n上个：无结果，剩余约1小时"));
    clock.advanceMinutes(1);
    tick();
    EXPECT_EQ(
        collector.statusText(), QStringLiteral("正在采集 2/16 朝阳 双塔区 餐饮\n上个：无结果，剩余约59分钟"));
    // A run started anew knows nothing of the last one's pace.
    collector.stopRun();
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("酒店"));
    EXPECT_EQ(collector.statusText(), QStringLiteral("正在采集 1/8 朝阳 酒店"));
}

struct KeywordCase
{
    const char *name;
    QString box;
    QStringList keywords;
};

void PrintTo(const KeywordCase &c, std::ostream *os)
{
    *os << c.name;
}

class KeywordSplitTest : public ::testing::TestWithParam<KeywordCase>
{
};

TEST_P(KeywordSplitTest, SplitsAtBarsOutsideQuotesAndJoinsBackTheSame)
{
    const QStringList keywords = RunSettings::splitKeywords(GetParam().box);
    EXPECT_EQ(keywords, GetParam().keywords);
    EXPECT_EQ(RunSettings::splitKeywords(RunSettings::joinKeywords(keywords)), keywords);
}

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
    Site site;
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
    const struct
    {
        const char *name;
        Site site;
        QString search;
    } sites[] = {
        { "Sogou", Site::Sogou, QStringLiteral("$j(\"#query\").val(") },
        { "Gaode", Site::Gaode, QStringLiteral("$(\"#searchipt\").val(") },
        { "Baidu", Site::Baidu, QStringLiteral("$j(\"#sole-input\").val(") },
        { "Tengxun", Site::Tengxun, QStringLiteral("$j(\"#PoiSearch\").val(") },
        { "So360", Site::So360, QStringLiteral("$(\"input.react-autosuggest__input\").val(") },
    };
    std::vector<StartPageCase> cases;
    for (const auto &site : sites) {
        const bool sogou = site.site == Site::Sogou;
        cases.push_back(
            { std::string(site.name) + "NeverLoaded", site.site, site.search, Frames::NoLoadEnd, 0 });
        // Sogou types as soon as the main frame has loaded; the others get
        // the frames' load ends first, or a tick's grace without them.
        cases.push_back(
            { std::string(site.name) + "NoSubFrame", site.site, site.search, Frames::None, sogou ? 1 : 2 });
        cases.push_back({ std::string(site.name) + "OneOfTwoSubFramesLost", site.site, site.search,
            Frames::OneOfTwoLost, 1 });
        cases.push_back({ std::string(site.name) + "TwoSubFrames", site.site, site.search, Frames::Two, 1 });
    }
    return cases;
}

class StartPageTest : public EngineFixture, public ::testing::WithParamInterface<StartPageCase>
{
};

TEST_P(StartPageTest, FirstSearchIsTypedWithinAFewTicksOfTheMainFrame)
{
    const StartPageCase &c = GetParam();
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), c.site);
    if (c.frames != Frames::NoLoadEnd)
        bridge().loadEnd(QString(), 200);
    const int subFrames = c.frames == Frames::Two ? 2 : c.frames == Frames::OneOfTwoLost ? 1 : 0;
    for (int i = 0; i < subFrames; ++i)
        bridge().loadEnd(QStringLiteral("f%1").arg(i), 200);
    // Frames that do arrive move the opening on as they always did: the
    // third load end makes the search's typing a step of its own.
    SiteDriver &driver = collector.driver(c.site);
    EXPECT_EQ(driver.stepNumber(), c.frames == Frames::NoLoadEnd ? -2 : -1 + subFrames);
    EXPECT_EQ(collector.isOpening(), c.frames != Frames::Two);

    int typedAt = 0;
    for (int t = 1; t <= 8 && typedAt == 0; ++t) {
        for (const QString &script : tick()) {
            if (script.startsWith(c.search))
                typedAt = t;
        }
    }
    EXPECT_EQ(typedAt, c.typedAtTick);
    if (c.typedAtTick == 0) {
        EXPECT_EQ(driver.stepNumber(), -2);
        EXPECT_EQ(collector.state(), CollectorState::OpeningStartPage);
        EXPECT_EQ(run.stallCount, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Sites, StartPageTest, ::testing::ValuesIn(startPageCases()),
    [](const ::testing::TestParamInfo<StartPageCase> &info) { return info.param.name; });

TEST_F(CollectorTest, EachRunWaitsForTheLoadOfItsOwnStartPage)
{
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), Site::Tengxun);
    bridge().loadEnd(QString(), 200);
    collector.stopRun();
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), Site::Tengxun);
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ(collector.tengxun().stepNumber(), -2);
}

TEST_F(CollectorTest, AnswersCapturedInOneRunNeverReachAnother)
{
    CapturedRequests &captured = collector.baidu().capturedRequests();
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), Site::Baidu);
    captured.append(QStringLiteral("https://map.baidu.com/?newmap=1&qt=s&wd=a"));
    collector.stopRun();
    EXPECT_TRUE(captured.isEmpty());
    // One that the page reported after the stop.
    captured.append(QStringLiteral("https://map.baidu.com/?newmap=1&qt=s&wd=b"));
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), Site::Baidu);
    EXPECT_TRUE(captured.isEmpty());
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
    EXPECT_EQ(RunSettings::splitExcludeWords(GetParam().text), GetParam().words);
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

TEST_F(CollectorTest, EmptyExcludeWordDropsNothing)
{
    boxes.exclude = QStringLiteral("中介,");
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"));
    ASSERT_EQ(run.excludeWords, (QStringList { QStringLiteral("中介"), QString() }));
    table.addListing(
        QStringLiteral("好吃饭店"), QStringLiteral("13800000000"), QStringLiteral("一路"), {}, {});
    table.addListing(
        QStringLiteral("房屋中介"), QStringLiteral("13800000001"), QStringLiteral("二路"), {}, {});
    EXPECT_EQ(run.rowCount, 1);
}

// ---- Updates of the sites' rules ------------------------------------------

// A collector whose rule updates come from a server of the test's (the fake
// client's scripted answers), signed with a key pair of its own.
class CollectorRuleUpdateTest : public ::testing::Test, protected TestDataFolder
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(isReady());
        AppSettings settings = EngineParts::settingsFor(dataFolder());
        settings.sites.rulesUpdates = QStringLiteral("http://rules.test/sites");
        settings.rulesKey = maker.publicKeyLine();
        parts = std::make_unique<EngineParts>(settings);
    }

    QString address(Site site) const
    {
        return SiteRuleUpdater::addressOf(parts->collector.settings().sites.rulesUpdates, site);
    }
    void publish(Site site, const QByteArray &bytes)
    {
        parts->http.replies.insert(address(site), { { true, bytes } });
        parts->http.replies.insert(
            address(site) + QStringLiteral(".minisig"), { { true, maker.sign(bytes) } });
    }
    bool startSogou()
    {
        const std::optional<RunSettings> settings = RunSettings::fromBoxes(
            Site::Sogou, QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), QString(), false, false);
        return settings && parts->collector.startRun(*settings);
    }
    QStringList logged(const QString &part) const { return parts->seen.log.filter(part); }

    MinisignSigner maker;
    std::unique_ptr<EngineParts> parts;
};

// The window's status and the log say which rules were updated; a run on
// when the update comes keeps the rules it started with, the next one runs
// on the new ones.
TEST_F(CollectorRuleUpdateTest, UpdateIsSaidInTheStatusAndTheLogAndCountsFromTheNextRun)
{
    Collector &collector = parts->collector;
    publish(Site::Sogou, mendedRules(Site::Sogou, 2));
    ASSERT_TRUE(startSogou());
    collector.checkRuleUpdates();
    parts->http.answerAll();

    const QString said = QStringLiteral("搜狗地图的规则已更新到第 2 版");
    EXPECT_EQ(logged(said).size(), 1) << parts->seen.log.join('\n').toStdString();
    EXPECT_EQ(collector.statusText(), said);
    EXPECT_EQ(collector.rules(Site::Sogou).version(), 1);

    collector.stopRun();
    ASSERT_TRUE(startSogou());
    EXPECT_EQ(collector.rules(Site::Sogou).version(), 2);
    EXPECT_EQ(collector.rules(Site::Sogou).source(),
        QDir(SiteRuleBook::updateFolder(dataFolder())).filePath(QStringLiteral("sogou.json")));
}

// Checked day after day, the same refusal is logged once; what changes is
// said again.
TEST_F(CollectorRuleUpdateTest, EachRefusalIsLoggedOnceHoweverOftenItRecurs)
{
    Collector &collector = parts->collector;
    collector.checkRuleUpdates();
    parts->http.answerAll();
    const QStringList first = logged(QStringLiteral("的规则未更新："));
    ASSERT_EQ(first.size(), Sites::all().size()) << parts->seen.log.join('\n').toStdString();
    EXPECT_TRUE(first.first().contains(address(Site::Sogou))) << first.first().toStdString();

    collector.checkRuleUpdates();
    parts->http.answerAll();
    EXPECT_EQ(logged(QStringLiteral("的规则未更新：")), first);

    publish(Site::Sogou, mendedRules(Site::Sogou, 2));
    collector.checkRuleUpdates();
    parts->http.answerAll();
    EXPECT_EQ(logged(QStringLiteral("搜狗地图的规则已更新到第 2 版")).size(), 1);
    EXPECT_EQ(logged(QStringLiteral("搜狗地图的规则未更新")).size(), 1)
        << "the old refusal is not said again";

    // The same file the next day: no longer news after it was taken.
    collector.checkRuleUpdates();
    parts->http.answerAll();
    collector.checkRuleUpdates();
    parts->http.answerAll();
    EXPECT_EQ(logged(QStringLiteral("搜狗地图的规则已是最新（第 2 版）")).size(), 1);
    EXPECT_TRUE(parts->seen.notices.isEmpty()) << "a check never asks for a click";
}

TEST_F(CollectorRuleUpdateTest, CheckAskedForWhileOneIsUnderWayIsThatOne)
{
    Collector &collector = parts->collector;
    QList<int> told;
    collector.checkRuleUpdates(
        [&told](const QList<SiteRuleUpdater::Result> &r) { told.append(int(r.size())); });
    collector.checkRuleUpdates(
        [&told](const QList<SiteRuleUpdater::Result> &r) { told.append(int(r.size())); });
    EXPECT_EQ(parts->http.inFlight.size(), 1);
    parts->http.answerAll();
    EXPECT_EQ(told, (QList<int> { 5, 5 }));
    EXPECT_EQ(parts->http.requested.size(), 2) << "one site asked for, twice, before the rest were skipped";

    // Cut off: nobody waiting hears of it, and a new one may begin.
    collector.checkRuleUpdates([&told](const QList<SiteRuleUpdater::Result> &) { told.append(-1); });
    ASSERT_TRUE(collector.isCheckingRuleUpdates());
    collector.abandonRuleCheck();
    EXPECT_FALSE(collector.isCheckingRuleUpdates());
    parts->http.answerAll();
    EXPECT_EQ(told, (QList<int> { 5, 5 }));
}

} // namespace
