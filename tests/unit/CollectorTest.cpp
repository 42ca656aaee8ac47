#include "engine/Lane.h"
#include "engine/SiteRuleBook.h"
#include "engine/sites/BaiduDriver.h"
#include "support/EngineFixture.h"
#include "support/MendedRules.h"
#include "support/MinisignSigner.h"
#include "support/SimulatedSite.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

const QString Region = QStringLiteral("辽宁 朝阳");
const QString Keyword = QStringLiteral("餐饮");

// The searches of a sweep of 朝阳 for one keyword: the whole city, then each area.
QList<SearchEntry> chaoyangSweep(const QString &keyword = Keyword)
{
    return QList<SearchEntry> { chaoyang(QString(), keyword) } + chaoyangAreaSearches(keyword);
}

// What a map is told to search in a sweep of 朝阳 for one keyword.
QStringList chaoyangSweepTexts(const QString &keyword = Keyword)
{
    QStringList texts { Region + QLatin1Char(' ') + keyword };
    for (const QString &area : chaoyangAreas)
        texts.append(Region + QLatin1Char(' ') + area + QLatin1Char(' ') + keyword);
    return texts;
}

// How many searches a sweep of 朝阳 makes for one keyword on one map.
const int ChaoyangSearches = int(1 + chaoyangAreas.size());

class CollectorTest : public EngineFixture
{
protected:
    bool idle() const { return collector.state() == CollectorState::Idle; }
    Lane &lane(Site site = Site::Sogou) { return *collector.lane(site); }

    // A run of these maps, at most `parallel` at once.
    bool startMaps(const QList<Site> &sites, int parallel = 5, const QString &region = Region)
    {
        std::optional<RunSettings> settings = RunSettings::fromBoxes(
            sites, region, Keyword, boxes.exclude, boxes.mobileOnly, boxes.requireContact);
        if (!settings)
            return false;
        settings->parallel = parallel;
        return collector.startRun(*settings);
    }

    // The search in progress of a run of one map, typed and read: it finds
    // these listings on one page, or nothing.
    void searchFinds(const QList<QStringList> &listings)
    {
        tick();
        answerLast("searchTyped");
        tick();
        if (listings.isEmpty())
            answerLast("noResults");
        else
            answerLast("listRead", listOf(listings, false));
    }

    // What the map's page was last told to type.
    QString typedOn(Site site = Site::Sogou)
    {
        const QList<QJsonObject> &commands = pages.pageOf(site)->commands;
        for (auto it = commands.crbegin(); it != commands.crend(); ++it) {
            if (it->value(QStringLiteral("do")).toString() == QLatin1String("search"))
                return it->value(QStringLiteral("text")).toString();
        }
        return QString();
    }

    // The "来源" of the row of that name; empty when there is none.
    QString sourcesOf(const QString &title) const
    {
        for (int r = 1; r < table.gridRowCount(); ++r) {
            if (table.cell(2, r) == title)
                return table.cell(ResultTable::SourceColumn, r);
        }
        return QString();
    }

    QList<Site> activeLanes() const
    {
        QList<Site> active;
        for (const std::unique_ptr<Lane> &lane : collector.lanes()) {
            if (lane->isActive())
                active.append(lane->site());
        }
        return active;
    }
};

TEST_F(CollectorTest, BlankKeywordOrRegionOrARunOnDoesNothing)
{
    EXPECT_FALSE(start(Region, QStringLiteral("   ")));
    EXPECT_FALSE(start(QString(), Keyword));
    EXPECT_TRUE(collector.lanes().empty());
    EXPECT_TRUE(runningTimers().empty());
    EXPECT_TRUE(idle());
    EXPECT_TRUE(browser.loads.isEmpty());

    ASSERT_TRUE(start(Region, Keyword));
    browser.loads.clear();
    EXPECT_FALSE(start(Region, QStringLiteral("酒店")));
    EXPECT_TRUE(browser.loads.isEmpty());
    EXPECT_EQ(runningTimers().size(), 1u);
    EXPECT_EQ(lane().search().keyword, Keyword);
}

// A new run forgets the last one: its lanes, its duplicate count, the words
// it excluded; it loads the chosen map's start page and types nothing before
// the page has loaded.
TEST_F(CollectorTest, StartResetsTheRunAndLoadsTheSelectedSite)
{
    ASSERT_TRUE(start(QStringLiteral("辽宁 锦州"), QStringLiteral("酒店")));
    loadStartPage();
    tick();
    collector.stopRun();
    run.duplicateCount = 4;
    boxes.exclude = QStringLiteral("  广告, 中介  ");

    ASSERT_TRUE(start(Region, Keyword, Site::Baidu));

    ASSERT_EQ(collector.lanes().size(), 1u);
    EXPECT_EQ(collector.lane(Site::Sogou), nullptr);
    EXPECT_EQ(lane(Site::Baidu).state(), Lane::State::Opening);
    EXPECT_EQ(lane(Site::Baidu).pendingSearches(), chaoyangSweep());
    EXPECT_EQ(lane(Site::Baidu).searchNumber(), 1);
    ASSERT_EQ(runningTimers().size(), 1u);
    EXPECT_EQ(runningTimers().front()->interval(), collector.rules(Site::Baidu).timings().tickMs);
    EXPECT_EQ(collector.state(), CollectorState::OpeningStartPage);
    EXPECT_EQ(collector.statusText(), QStringLiteral("正在采集 1/8 朝阳 餐饮"));
    EXPECT_EQ(run.excludeWords, (QStringList { QStringLiteral("广告"), QStringLiteral("中介") }));
    EXPECT_EQ(run.duplicateCount, 0);
    EXPECT_TRUE(collector.rowCountText().isEmpty());
    EXPECT_TRUE(collector.duplicateCountText().isEmpty());
    FakeBrowser &page = *pages.pageOf(Site::Baidu);
    EXPECT_EQ(page.loads.last(), SiteTable::defaults().startPage(Site::Baidu));
    EXPECT_TRUE(page.commands.isEmpty());
}

// Without pages there is no run; a map whose lane gets no page is left out
// and the others run, the run ending as one cut short.
TEST_F(CollectorTest, NoPageStartsNothingAndAMapWithoutAPageIsLeftOut)
{
    pages.ready = false;
    EXPECT_FALSE(start(Region, Keyword));
    EXPECT_TRUE(idle());
    EXPECT_FALSE(collector.isRunning());
    EXPECT_TRUE(runningTimers().empty());
    EXPECT_TRUE(browser.loads.isEmpty());

    pages.ready = true;
    pages.refused = { Site::Sogou };
    EXPECT_FALSE(start(Region, Keyword)) << "a run whose one map has no page";
    EXPECT_TRUE(idle());

    ASSERT_TRUE(startMaps({ Site::Sogou, Site::So360 }, 1, QStringLiteral("广东 东莞")));
    EXPECT_EQ(lane(Site::Sogou).state(), Lane::State::Ended);
    EXPECT_TRUE(lane(Site::So360).isActive());
    EXPECT_TRUE(seen.log.contains(QStringLiteral("sogou: no page to collect on: the map is left out")));
    SimulatedSite so360(*this, Site::So360, {});
    so360.tickUntilRunEnds(50);
    EXPECT_EQ(so360.searches, QStringList { QStringLiteral("广东 东莞 餐饮") });
    EXPECT_EQ(seen.endings, QList<RunEnding> { RunEnding::Stopped });
}

TEST_F(CollectorTest, UnreadableRegionFileIsReportedAndLeavesTheCollectorIdle)
{
    ASSERT_TRUE(QFile::remove(dataFolder() + QStringLiteral("/cityarea.txt")));
    EXPECT_FALSE(start(Region, Keyword));
    ASSERT_EQ(seen.boxes.size(), 1);
    EXPECT_TRUE(seen.boxes.first().contains(QStringLiteral("cityarea.txt")));
    EXPECT_TRUE(runningTimers().empty());
    EXPECT_TRUE(idle());
    EXPECT_TRUE(browser.loads.isEmpty());

    // A region without a city needs no file: the run starts as usual.
    EXPECT_TRUE(start(QStringLiteral("四川成都市区域"), Keyword));
    EXPECT_EQ(runningTimers().size(), 1u);
    EXPECT_EQ(seen.boxes.size(), 1);
}

TEST_F(CollectorTest, StartClearsTheTableOnlyWhenItHoldsTwoRowsOrMore)
{
    table.addListing(QStringLiteral("甲店"), QStringLiteral("13800000000"), QStringLiteral("一路"), {}, {});
    start(Region, Keyword);
    EXPECT_EQ(run.rowCount, 1);
    collector.stopRun();

    table.addListing(QStringLiteral("乙店"), QStringLiteral("13800000001"), QStringLiteral("二路"), {}, {});
    ASSERT_EQ(table.gridRowCount(), 3);
    start(Region, Keyword);
    EXPECT_EQ(run.rowCount, 0);
    EXPECT_EQ(table.gridRowCount(), 2);
}

// The count boxes follow the result table: a new listing shows its number,
// a refused one leaves it, a duplicate shows the new count, and clearing
// empties the boxes and the status line.
TEST_F(CollectorTest, CountBoxesFollowTheTable)
{
    const auto add = [this](const QString &title) {
        table.addListing(title, QStringLiteral("13800000000"), QStringLiteral("一路"), {}, {});
    };
    add(QStringLiteral("甲店"));
    EXPECT_EQ(collector.rowCountText(), QStringLiteral("1"));
    EXPECT_EQ(collector.duplicateCountText(), QString());

    add(QStringLiteral("  "));
    add(QStringLiteral("甲店"));
    EXPECT_EQ(collector.rowCountText(), QStringLiteral("1"));
    EXPECT_EQ(collector.duplicateCountText(), QStringLiteral("1"));
    add(QStringLiteral("乙店"));
    add(QStringLiteral("乙店"));
    EXPECT_EQ(collector.rowCountText(), QStringLiteral("2"));
    EXPECT_EQ(collector.duplicateCountText(), QStringLiteral("2"));

    start(Region, Keyword);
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
    start(Region, Keyword);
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
    start(QStringLiteral("四川成都市区域"), Keyword);
    table.addListing(
        QStringLiteral("丙店"), QStringLiteral("028-1;13800000002"), QStringLiteral("三路"), {}, {});
    ASSERT_EQ(run.rowCount, 1);
    EXPECT_EQ(table.cell(3, 1), QStringLiteral("13800000002"));
    collector.stopRun();
    collector.clearTable();
    EXPECT_EQ(table.gridRowCount(), 2);
}

// The search in progress is reported for what it brought, cut short; it and
// the searches after it stay the lane's, not ended.
TEST_F(CollectorTest, StopBlanksThePageAndKeepsRowsAndCounts)
{
    start(Region, Keyword);
    loadStartPage();
    tick();
    answerLast("searchTyped");
    tick();
    answerLast("listRead",
        listOf({ { QStringLiteral("甲店"), QStringLiteral("13800000000"), QStringLiteral("一路") } }, true));
    ASSERT_EQ(run.rowCount, 1);

    collector.stopRun();

    EXPECT_TRUE(runningTimers().empty());
    EXPECT_TRUE(idle());
    EXPECT_FALSE(collector.isRunning());
    EXPECT_EQ(seen.endings, QList<RunEnding> { RunEnding::Stopped });
    EXPECT_EQ(collector.statusText(), QStringLiteral("已完成"));
    EXPECT_EQ(browser.loads.last(), QStringLiteral("about:blank"));
    EXPECT_EQ(run.rowCount, 1);
    EXPECT_EQ(collector.rowCountText(), QStringLiteral("1"));
    EXPECT_TRUE(seen.log.contains(QStringLiteral("----完成-----")));
    ASSERT_EQ(seen.reports.size(), 1);
    EXPECT_TRUE(seen.reports.first().interrupted);
    EXPECT_EQ(seen.reports.first().outcome, SearchOutcome::Stopped);
    EXPECT_EQ(seen.reports.first().rows, 1);
    EXPECT_TRUE(lane().endedEarly());
    EXPECT_EQ(lane().pendingSearches(), chaoyangSweep());
}

TEST_F(CollectorTest, ClearDuringARunChangesNothing)
{
    start(Region, Keyword);
    table.addListing(QStringLiteral("甲店"), QStringLiteral("13800000000"), QStringLiteral("一路"), {}, {});
    collector.clearTable();
    EXPECT_EQ(run.rowCount, 1);
    EXPECT_EQ(table.cell(2, 1), QStringLiteral("甲店"));
}

// A tick already on its way when the run stopped finds its lane ended.
TEST_F(CollectorTest, TickOfAStoppedLaneDoesNothing)
{
    start(Region, Keyword);
    loadStartPage();
    ASSERT_EQ(platform.timers->all.size(), 1u);
    FakeTimer &timer = *platform.timers->all.front();
    collector.stopRun();
    browser.commands.clear();
    timer.fire();
    EXPECT_TRUE(browser.commands.isEmpty());
    EXPECT_EQ(lane().state(), Lane::State::Ended);
    EXPECT_EQ(browser.loads.last(), QStringLiteral("about:blank"));
}

// A first search that ends before its start page opened (its page died
// again and again) leaves the districts still to come, on a new start page.
TEST_F(CollectorTest, SearchEndedBeforeItsStartPageOpenedLeavesTheRestOfTheSweep)
{
    start(Region, Keyword);
    for (int i = 0; i <= Lane::MaxPageRestarts; ++i)
        events().pageProcessEnded(QStringLiteral("killed"));
    EXPECT_TRUE(collector.isRunning());
    ASSERT_EQ(seen.reports.size(), 1);
    EXPECT_EQ(seen.reports.first().outcome, SearchOutcome::PageCrashed);
    EXPECT_EQ(lane().search(), chaoyang(QStringLiteral("双塔区")));
    EXPECT_EQ(lane().pendingSearches(), chaoyangAreaSearches());
    EXPECT_EQ(lane().state(), Lane::State::Opening);
    EXPECT_EQ(browser.loads.size(), 2 + Lane::MaxPageRestarts);
    EXPECT_EQ(browser.loads.last(), SiteTable::defaults().startPage(Site::Sogou));
    loadStartPage();
    EXPECT_EQ(tick(), QStringList { QStringLiteral("search") });
    EXPECT_EQ(typedOn(), QStringLiteral("辽宁 朝阳 双塔区 餐饮 "));
}

TEST_F(CollectorTest, QueueSweepsRegionThenEveryDistrictThenStops)
{
    SimulatedSite sogou(*this, Site::Sogou, {});
    start(Region, Keyword);
    sogou.tickUntilRunEnds(100);
    EXPECT_EQ(sogou.searches, chaoyangSweepTexts());
    EXPECT_TRUE(idle());
    EXPECT_EQ(seen.endings, QList<RunEnding> { RunEnding::Finished });
    EXPECT_EQ(collector.lastEnding(), RunEnding::Finished);
    EXPECT_EQ(collector.statusText(), QStringLiteral("已完成"));
    EXPECT_TRUE(runningTimers().empty());
    ASSERT_EQ(seen.reports.size(), ChaoyangSearches);
    for (const SearchReport &report : seen.reports)
        EXPECT_EQ(report.outcome, SearchOutcome::NoResults);
    EXPECT_EQ(browser.loads.last(), QStringLiteral("about:blank"));
}

// ---- Sweeps of several keywords and regions ------------------------------

class SweepTest : public CollectorTest
{
};

TEST_F(SweepTest, EachRegionThenEachKeywordThenWholeCityFirstThenEachDistrict)
{
    SimulatedSite sogou(*this, Site::Sogou, {});
    RunSettings settings;
    settings.sites = { Site::Sogou };
    settings.regions = QStringList { Region, QStringLiteral("广东 东莞") };
    settings.keywords = QStringList { Keyword, QStringLiteral("酒店") };
    ASSERT_TRUE(collector.startRun(settings));
    // 朝阳 swept for each keyword, and 东莞 searched whole for each.
    EXPECT_EQ(collector.searchTotal(), 2 * ChaoyangSearches + 2);
    sogou.tickUntilRunEnds(200);
    EXPECT_EQ(sogou.searches,
        (chaoyangSweepTexts()
            + chaoyangSweepTexts(QStringLiteral("酒店"))
            // A city without county-level areas in the table is searched whole.
            + QStringList { "广东 东莞 餐饮", "广东 东莞 酒店" }));
    EXPECT_EQ(seen.endings, QList<RunEnding> { RunEnding::Finished });
}

TEST_F(SweepTest, KeywordBoxWithSeveralKeywordsLabelsEachRowWithItsOwnKeyword)
{
    start(Region, QStringLiteral("餐饮 | \"酒|店\""));
    EXPECT_EQ(run.settings.keywords, (QStringList { QStringLiteral("餐饮"), QStringLiteral("酒|店") }));
    EXPECT_EQ(collector.searchTotal(), 2 * ChaoyangSearches);
    loadStartPage();
    searchFinds({ { QStringLiteral("甲店"), QStringLiteral("13800000000"), QStringLiteral("一路") } });
    for (qsizetype i = 0; i < chaoyangAreas.size(); ++i)
        searchFinds({});
    ASSERT_EQ(lane().search().keyword, QStringLiteral("酒|店"));
    ASSERT_TRUE(lane().search().district.isEmpty());
    tick();
    EXPECT_EQ(typedOn(), QStringLiteral("辽宁 朝阳  酒|店 "));
    answerLast("searchTyped");
    tick();
    answerLast("listRead",
        listOf({ { QStringLiteral("乙店"), QStringLiteral("13800000001"), QStringLiteral("二路") } }, false));

    EXPECT_EQ(table.rowTexts(1).mid(4), (QStringList { "辽宁 朝阳", "餐饮 " }));
    EXPECT_EQ(table.rowTexts(2).mid(4), (QStringList { "辽宁 朝阳", "酒|店 " }));
    // Every search so far took its two ticks of three seconds: the seven
    // left take some 42 seconds.
    EXPECT_EQ(collector.statusText(),
        QStringLiteral("正在采集 10/16 朝阳 双塔区 酒|店\n上个：完成，剩余不到1分钟"));
}

// One keyword typed as it is searched is searched and written as the box
// holds it, blanks and all, as it always was; but the region and keyword of
// every search are the run's own from its start: a box edited during the run
// relabels nothing.
TEST_F(SweepTest, OnePlainKeywordIsSearchedAsTypedAndStaysTheRunsOwn)
{
    start(Region, QStringLiteral(" 餐饮"));
    EXPECT_EQ(collector.searchTotal(), ChaoyangSearches);
    loadStartPage();
    tick();
    EXPECT_EQ(typedOn(), QStringLiteral("辽宁 朝阳   餐饮 "));
    answerLast("searchTyped");
    tick();
    answerLast("listRead",
        listOf({ { QStringLiteral("甲店"), QStringLiteral("13800000000"), QStringLiteral("一路") } }, false));
    EXPECT_EQ(table.rowTexts(1).mid(4), (QStringList { "辽宁 朝阳", " 餐饮 " }));
    tick();
    EXPECT_EQ(typedOn(), QStringLiteral("辽宁 朝阳 双塔区  餐饮 "));
}

TEST_F(SweepTest, KeywordBoxOfSeparatorsAndQuotesOnlyStartsNothing)
{
    for (const QString &box : { QStringLiteral("|"), QStringLiteral(" | \"\" |") }) {
        EXPECT_FALSE(start(Region, box));
        EXPECT_TRUE(runningTimers().empty()) << box.toStdString();
        EXPECT_TRUE(browser.loads.isEmpty());
    }
}

TEST_F(SweepTest, StatusShowsTheSearchAndOnceOneHasEndedTheTimeLeft)
{
    start(Region, QStringLiteral("餐饮|酒店"));
    EXPECT_EQ(collector.statusText(), QStringLiteral("正在采集 1/16 朝阳 餐饮"));
    loadStartPage();
    tick();
    answerLast("searchTyped");
    // With the two ticks' three seconds each: four minutes from the start.
    clock.ms += 4 * 60000 - 2 * runningTimers().front()->interval();
    tick();
    EXPECT_EQ(collector.statusText(), QStringLiteral("正在采集 1/16 朝阳 餐饮"))
        << "nothing is known before a search ends";
    answerLast("noResults");
    // Fifteen searches of four minutes each are left, 60 minutes; the last
    // one found nothing.
    EXPECT_EQ(
        collector.statusText(), QStringLiteral("正在采集 2/16 朝阳 双塔区 餐饮\n上个：无结果，剩余约1小时"));
    // A run started anew knows nothing of the last one's pace.
    collector.stopRun();
    start(Region, QStringLiteral("酒店"));
    EXPECT_EQ(collector.statusText(), QStringLiteral("正在采集 1/8 朝阳 酒店"));
}

// The time left shrinks while a search goes on, tick by tick.
TEST_F(SweepTest, TimeLeftShrinksWhileASearchGoesOn)
{
    start(Region, QStringLiteral("餐饮|酒店"));
    loadStartPage();
    tick();
    answerLast("searchTyped");
    clock.ms += 4 * 60000 - 2 * runningTimers().front()->interval();
    tick();
    answerLast("noResults");
    // Fifteen searches of four minutes each.
    ASSERT_EQ(
        collector.statusText(), QStringLiteral("正在采集 2/16 朝阳 双塔区 餐饮\n上个：无结果，剩余约1小时"));
    clock.ms += 60000 - runningTimers().front()->interval();
    tick();
    // A minute of the search in progress is spent: 59 minutes are left.
    EXPECT_EQ(
        collector.statusText(), QStringLiteral("正在采集 2/16 朝阳 双塔区 餐饮\n上个：无结果，剩余约59分钟"));
}

// ---- The start page: the first search whatever the number of frames ------

enum class Frames { NoLoadEnd, None, OneOfTwoLost, Two };

struct StartPageCase
{
    std::string name;
    Site site;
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
    } sites[] = {
        { "Sogou", Site::Sogou },
        { "Gaode", Site::Gaode },
        { "Baidu", Site::Baidu },
        { "Tengxun", Site::Tengxun },
        { "So360", Site::So360 },
    };
    std::vector<StartPageCase> cases;
    for (const auto &[siteName, site] : sites) {
        const std::string name = siteName;
        // Sogou types as soon as the main frame has loaded; the others get
        // the frames' load ends first, or two ticks' grace without them.
        cases.push_back({ name + "NeverLoaded", site, Frames::NoLoadEnd, 0 });
        cases.push_back({ name + "NoSubFrame", site, Frames::None, site == Site::Sogou ? 1 : 2 });
        cases.push_back({ name + "OneOfTwoSubFramesLost", site, Frames::OneOfTwoLost, 1 });
        cases.push_back({ name + "TwoSubFrames", site, Frames::Two, 1 });
    }
    return cases;
}

class StartPageTest : public CollectorTest, public ::testing::WithParamInterface<StartPageCase>
{
};

TEST_P(StartPageTest, FirstSearchIsTypedWithinAFewTicksOfTheMainFrame)
{
    const StartPageCase &c = GetParam();
    ASSERT_TRUE(start(Region, Keyword, c.site));
    if (c.frames != Frames::NoLoadEnd)
        events().loadEnd(QString(), 200);
    const int subFrames = c.frames == Frames::Two ? 2 : c.frames == Frames::OneOfTwoLost ? 1 : 0;
    for (int i = 0; i < subFrames; ++i)
        events().loadEnd(QStringLiteral("f%1").arg(i), 200);
    EXPECT_EQ(lane(c.site).state(), Lane::State::Opening) << "the search is typed at a tick";

    int typedAt = 0;
    for (int t = 1; t <= 8 && typedAt == 0; ++t) {
        if (tick().contains(QStringLiteral("search")))
            typedAt = t;
    }
    EXPECT_EQ(typedAt, c.typedAtTick);
    if (c.typedAtTick == 0) {
        EXPECT_EQ(lane(c.site).state(), Lane::State::Opening);
        EXPECT_EQ(collector.state(), CollectorState::OpeningStartPage);
        EXPECT_TRUE(seen.reports.isEmpty()) << "an opening page is no stalled search";
    } else {
        EXPECT_EQ(lane(c.site).state(), Lane::State::Searching);
        EXPECT_EQ(collector.state(), CollectorState::Searching);
    }
}

INSTANTIATE_TEST_SUITE_P(Sites, StartPageTest, ::testing::ValuesIn(startPageCases()),
    [](const ::testing::TestParamInfo<StartPageCase> &info) { return info.param.name; });

TEST_F(CollectorTest, EachRunWaitsForTheLoadOfItsOwnStartPage)
{
    start(Region, Keyword, Site::Tengxun);
    events().loadEnd(QString(), 200);
    events().loadEnd(QStringLiteral("f1"), 200);
    collector.stopRun();
    start(Region, Keyword, Site::Tengxun);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(tick().isEmpty());
    EXPECT_EQ(lane(Site::Tengxun).state(), Lane::State::Opening);
}

TEST_F(CollectorTest, AnswersCapturedInOneRunNeverReachAnother)
{
    const QString requests
        = SiteTable::defaults().baidu + SiteRules::builtIn(Site::Baidu).addresses().requests;
    start(Region, Keyword, Site::Baidu);
    loadStartPage();
    tick();
    answerLast("searchTyped");
    IBrowserEvents &firstRun = events();
    firstRun.resourceResponse(requests + QStringLiteral("&qt=s&wd=a"));
    collector.stopRun();
    // One that the page reported after the stop.
    firstRun.resourceResponse(requests + QStringLiteral("&qt=s&wd=b"));

    start(Region, Keyword, Site::Baidu);
    EXPECT_TRUE(static_cast<BaiduDriver &>(lane(Site::Baidu).driver()).capturedRequests().isEmpty());
    loadStartPage();
    tick();
    answerLast("searchTyped");
    tick();
    tick();
    EXPECT_TRUE(http.requested.filter(QStringLiteral("&wd=")).isEmpty())
        << http.requested.join('\n').toStdString();
}

// ---- Lanes: the maps of a run side by side -------------------------------

// The whole city's search on a map finds these shops on one page.
SimulatedSite::Catalogue wholeCityLists(const QList<SimulatedListing> &shops)
{
    return SimulatedSite::Catalogue { { QStringLiteral("辽宁 朝阳 餐饮"), { shops } } };
}

SimulatedListing shopOf(const QString &name, int n)
{
    return SimulatedListing { name, QStringLiteral("1390421%1").arg(n, 4, 10, QLatin1Char('0')),
        QStringLiteral("朝阳大街%1号").arg(n) };
}

class LanesTest : public CollectorTest
{
};

// Every map in a lane of its own: its own page on its own start page, its
// own tick, all at once; their rows meet in one table, each naming the map
// it came from, and a shop two maps list is one row naming both.
TEST_F(LanesTest, SeveralMapsRunSideBySideIntoOneTable)
{
    const SimulatedListing shared = shopOf(QStringLiteral("朝阳饭店"), 1);
    SimulatedSite sogou(
        *this, Site::Sogou, wholeCityLists({ shared, shopOf(QStringLiteral("搜狗独家店"), 2) }));
    SimulatedSite gaode(*this, Site::Gaode, wholeCityLists({ shopOf(QStringLiteral("高德独家店"), 3) }));
    SimulatedSite baidu(*this, Site::Baidu, wholeCityLists({ shopOf(QStringLiteral("百度独家店"), 4) }));
    SimulatedSite tengxun(*this, Site::Tengxun, wholeCityLists({ shopOf(QStringLiteral("腾讯独家店"), 5) }));
    SimulatedSite so360(
        *this, Site::So360, wholeCityLists({ shared, shopOf(QStringLiteral("360独家店"), 6) }));
    ASSERT_TRUE(startMaps(Sites::all()));

    EXPECT_EQ(activeLanes(), Sites::all());
    EXPECT_EQ(runningTimers().size(), 5u);
    QList<FakeBrowser *> lanePages;
    for (const Site site : Sites::all()) {
        FakeBrowser *page = pages.pageOf(site);
        ASSERT_NE(page, nullptr);
        EXPECT_FALSE(lanePages.contains(page)) << Sites::commandName(site).toStdString();
        lanePages.append(page);
        EXPECT_EQ(page->loads, QStringList { SiteTable::defaults().startPage(site) });
    }
    EXPECT_EQ(collector.statusText(),
        QStringLiteral("正在采集 搜狗地图 1/8，高德地图 1/8，百度地图 1/8，腾讯地图 1/8，360地图 1/8"));

    const std::initializer_list<SimulatedSite *> sites { &sogou, &gaode, &baidu, &tengxun, &so360 };
    for (SimulatedSite *site : sites)
        site->answer();
    SimulatedSite::tick(*this, sites);
    for (const SimulatedSite *site : sites)
        EXPECT_EQ(site->searches, QStringList { QStringLiteral("辽宁 朝阳 餐饮") })
            << "each typed at the first tick";

    SimulatedSite::tickUntilRunEnds(*this, sites, 200);
    EXPECT_EQ(seen.endings, QList<RunEnding> { RunEnding::Finished });
    for (const SimulatedSite *site : sites)
        EXPECT_EQ(site->searches, chaoyangSweepTexts());
    EXPECT_EQ(run.rowCount, 6);
    EXPECT_EQ(run.duplicateCount, 1);
    EXPECT_EQ(sourcesOf(QStringLiteral("朝阳饭店")), QStringLiteral("搜狗地图、360地图"));
    for (const Site site : Sites::all()) {
        const QString own = Sites::caption(site).replace(QStringLiteral("地图"), QStringLiteral("独家店"));
        EXPECT_EQ(sourcesOf(own), Sites::caption(site)) << own.toStdString();
    }
    EXPECT_EQ(seen.reports.size(), Sites::all().size() * ChaoyangSearches);
}

// "来源" names a shop's maps in the run's map order, whichever lane came upon
// the shop first.
TEST_F(LanesTest, SourcesNameTheMapsInRunOrderWhicheverLaneFoundTheShopFirst)
{
    const SimulatedSite::Catalogue catalogue = wholeCityLists({ shopOf(QStringLiteral("朝阳饭店"), 1) });
    SimulatedSite sogou(*this, Site::Sogou, catalogue);
    SimulatedSite so360(*this, Site::So360, catalogue);
    ASSERT_TRUE(startMaps({ Site::Sogou, Site::So360 }));
    SimulatedSite::tickUntilRunEnds(*this, { &so360, &sogou }, 100);
    ASSERT_EQ(run.rowCount, 1);
    EXPECT_EQ(sourcesOf(QStringLiteral("朝阳饭店")), QStringLiteral("搜狗地图、360地图"));
}

struct ParallelCase
{
    const char *name;
    int parallel;
    int mostAtOnce;
    QString statusAtStart;
};

void PrintTo(const ParallelCase &c, std::ostream *os)
{
    *os << c.name;
}

class ParallelTest : public LanesTest, public ::testing::WithParamInterface<ParallelCase>
{
};

TEST_P(ParallelTest, LimitsTheLanesAtOnceAndTheOthersStartInMapOrderAsOnesEnd)
{
    const ParallelCase &c = GetParam();
    SimulatedSite sogou(*this, Site::Sogou, wholeCityLists({ shopOf(QStringLiteral("搜狗店"), 1) }));
    SimulatedSite gaode(*this, Site::Gaode, wholeCityLists({ shopOf(QStringLiteral("高德店"), 2) }));
    SimulatedSite so360(*this, Site::So360, wholeCityLists({ shopOf(QStringLiteral("三六零店"), 3) }));
    const QList<Site> maps { Site::Sogou, Site::Gaode, Site::So360 };
    ASSERT_TRUE(startMaps(maps, c.parallel));
    EXPECT_EQ(collector.statusText(), c.statusAtStart);
    EXPECT_EQ(collector.searchTotal(), maps.size() * ChaoyangSearches);

    QList<Site> startOrder;
    int mostAtOnce = 0;
    const auto look = [&] {
        for (const std::unique_ptr<Lane> &lane : collector.lanes()) {
            if (lane->state() != Lane::State::Waiting && !startOrder.contains(lane->site()))
                startOrder.append(lane->site());
        }
        mostAtOnce = qMax(mostAtOnce, int(activeLanes().size()));
    };
    look();
    const QMetaObject::Connection looking
        = QObject::connect(&collector, &Collector::ticked, &collector, look);
    SimulatedSite::tickUntilRunEnds(*this, { &sogou, &gaode, &so360 }, 300);
    QObject::disconnect(looking);

    EXPECT_EQ(seen.endings, QList<RunEnding> { RunEnding::Finished });
    EXPECT_EQ(startOrder, maps);
    EXPECT_EQ(mostAtOnce, c.mostAtOnce);
    EXPECT_EQ(runningTimers().size(), 0u);
    EXPECT_EQ(pages.pageCount(), c.mostAtOnce) << "a page given back serves the next lane";
    for (const SimulatedSite *site : { &sogou, &gaode, &so360 })
        EXPECT_EQ(site->searches, chaoyangSweepTexts());
    EXPECT_EQ(sourcesOf(QStringLiteral("搜狗店")), QStringLiteral("搜狗地图"));
    EXPECT_EQ(sourcesOf(QStringLiteral("高德店")), QStringLiteral("高德地图"));
    EXPECT_EQ(sourcesOf(QStringLiteral("三六零店")), QStringLiteral("360地图"));
    EXPECT_EQ(collector.searchesDone(), maps.size() * ChaoyangSearches);
}

INSTANTIATE_TEST_SUITE_P(Lanes, ParallelTest,
    ::testing::Values(ParallelCase { "OneAtATime", 1, 1, QStringLiteral("正在采集 搜狗地图 1/8") },
        ParallelCase { "TwoAtATime", 2, 2, QStringLiteral("正在采集 搜狗地图 1/8，高德地图 1/8") },
        ParallelCase {
            "AllAtOnce", 5, 3, QStringLiteral("正在采集 搜狗地图 1/8，高德地图 1/8，360地图 1/8") }),
    [](const ::testing::TestParamInfo<ParallelCase> &info) { return std::string(info.param.name); });

// One at a time, the next map's lane opens its own start page before its
// first search.
TEST_F(LanesTest, TheNextMapOpensItsStartPageBeforeItsFirstSearch)
{
    ASSERT_TRUE(startMaps(Sites::all(), 1, QStringLiteral("广东 东莞")));
    EXPECT_EQ(collector.searchTotal(), 5);
    loadStartPage(Site::Sogou);
    searchFinds({});
    ASSERT_EQ(lane(Site::Sogou).state(), Lane::State::Ended);
    EXPECT_EQ(activeLanes(), QList<Site> { Site::Gaode });
    EXPECT_EQ(lane(Site::Gaode).state(), Lane::State::Opening);
    EXPECT_EQ(collector.state(), CollectorState::OpeningStartPage);
    FakeBrowser &page = *pages.pageOf(Site::Gaode);
    EXPECT_EQ(page.loads.last(), SiteTable::defaults().startPage(Site::Gaode));
    EXPECT_TRUE(tick().isEmpty()) << "nothing typed before the start page has loaded";
    EXPECT_EQ(collector.statusText(), QStringLiteral("正在采集 高德地图 1/1"));
    loadStartPage(Site::Gaode);
    EXPECT_EQ(tick(), QStringList { QStringLiteral("search") });
    EXPECT_EQ(typedOn(Site::Gaode), QStringLiteral("广东 东莞  餐饮 "));
}

struct VerificationCase
{
    const char *name;
    Site site;
    Verification kind;
};

void PrintTo(const VerificationCase &c, std::ostream *os)
{
    *os << c.name;
}

class VerificationLaneTest : public LanesTest, public ::testing::WithParamInterface<VerificationCase>
{
};

// A lane that waits for a person waits alone: the other lanes sweep on to
// their end, and once the verification passes the lane goes on with its
// search.
TEST_P(VerificationLaneTest, WaitsAloneWhileTheOtherLanesSweepOn)
{
    const VerificationCase &c = GetParam();
    SimulatedSite so360(*this, Site::So360, wholeCityLists({ shopOf(QStringLiteral("三六零店"), 3) }));
    ASSERT_TRUE(startMaps({ c.site, Site::So360 }));
    loadStartPage(c.site);
    SimulatedSite::tick(*this, { &so360 });
    ASSERT_TRUE(answerLast("verificationShown", QJsonObject(), c.site));
    EXPECT_EQ(collector.verification(c.site), c.kind);
    EXPECT_EQ(collector.verification(), c.kind);
    EXPECT_EQ(collector.state(), CollectorState::WaitingForVerification);

    for (int i = 0; i < 100 && lane(Site::So360).isActive(); ++i)
        SimulatedSite::tick(*this, { &so360 });
    EXPECT_EQ(lane(Site::So360).state(), Lane::State::Ended);
    EXPECT_EQ(so360.searches, chaoyangSweepTexts());
    EXPECT_EQ(sourcesOf(QStringLiteral("三六零店")), QStringLiteral("360地图"));
    EXPECT_EQ(seen.reports.size(), ChaoyangSearches) << "the waiting lane's search goes on";
    ASSERT_TRUE(collector.isRunning());
    EXPECT_TRUE(lane(c.site).isActive());
    EXPECT_EQ(lane(c.site).searchNumber(), 1);
    EXPECT_EQ(collector.verification(c.site), c.kind);
    EXPECT_EQ(collector.state(), CollectorState::WaitingForVerification);

    if (c.kind == Verification::Code) {
        ASSERT_TRUE(collector.submitVerificationCode(QStringLiteral("ab12")));
        const QJsonObject submitted = pages.pageOf(c.site)->commands.last();
        EXPECT_EQ(submitted.value(QStringLiteral("do")).toString(), QStringLiteral("submitCode"));
        EXPECT_EQ(submitted.value(QStringLiteral("text")).toString(), QStringLiteral("ab12"));
    } else {
        // Solved in the page: the search the lane asks for again comes through.
        EXPECT_EQ(tick(), QStringList { QStringLiteral("search") });
        answerLast("searchTyped", QJsonObject(), c.site);
    }
    EXPECT_EQ(tick(), QStringList { QStringLiteral("read") });
    answerLast("listRead",
        listOf(
            { { QStringLiteral("验证后店"), QStringLiteral("13904210009"), QStringLiteral("一路") } }, false),
        c.site);
    EXPECT_EQ(collector.verification(c.site), Verification::None);
    EXPECT_EQ(collector.state(), CollectorState::Searching);
    EXPECT_EQ(lane(c.site).searchNumber(), 2);
    EXPECT_EQ(sourcesOf(QStringLiteral("验证后店")), Sites::caption(c.site));
}

INSTANTIATE_TEST_SUITE_P(Lanes, VerificationLaneTest,
    ::testing::Values(VerificationCase { "SliderOnSogou", Site::Sogou, Verification::InPage },
        VerificationCase { "CodeOnTengxun", Site::Tengxun, Verification::Code }),
    [](const ::testing::TestParamInfo<VerificationCase> &info) { return std::string(info.param.name); });

// A page whose process ended restarts its own lane alone: its start page
// again and the search from its first page, what it had taken coming back as
// duplicates; the other lane goes on as it was.
TEST_F(LanesTest, ALaneWhosePageDiedRestartsAlone)
{
    const SimulatedSite::Pages twoPages { { shopOf(QStringLiteral("甲店"), 1) },
        { shopOf(QStringLiteral("乙店"), 2) } };
    SimulatedSite sogou(*this, Site::Sogou, { { QStringLiteral("辽宁 朝阳 餐饮"), twoPages } });
    SimulatedSite so360(*this, Site::So360, wholeCityLists({ shopOf(QStringLiteral("三六零店"), 3) }));
    ASSERT_TRUE(startMaps({ Site::Sogou, Site::So360 }));
    sogou.answer();
    so360.answer();
    // The search typed, then its first page read.
    for (int i = 0; i < 2; ++i)
        SimulatedSite::tick(*this, { &sogou, &so360 });
    ASSERT_EQ(sourcesOf(QStringLiteral("甲店")), QStringLiteral("搜狗地图"));
    const int so360Search = lane(Site::So360).searchNumber();

    events(Site::Sogou).pageProcessEnded(QStringLiteral("killed"));
    EXPECT_EQ(pages.pageOf(Site::Sogou)->loads, QStringList { SiteTable::defaults().startPage(Site::Sogou) });
    EXPECT_TRUE(pages.pageOf(Site::So360)->loads.isEmpty());
    EXPECT_EQ(lane(Site::Sogou).state(), Lane::State::Opening);
    EXPECT_EQ(lane(Site::Sogou).searchNumber(), 1);
    EXPECT_EQ(lane(Site::So360).state(), Lane::State::Searching);
    EXPECT_EQ(lane(Site::So360).searchNumber(), so360Search);

    SimulatedSite::tickUntilRunEnds(*this, { &sogou, &so360 }, 200);
    EXPECT_EQ(seen.endings, QList<RunEnding> { RunEnding::Finished });
    // The whole city's search typed again on the new start page.
    EXPECT_EQ(sogou.searches, QStringList { QStringLiteral("辽宁 朝阳 餐饮") } + chaoyangSweepTexts());
    EXPECT_EQ(so360.searches, chaoyangSweepTexts());
    EXPECT_EQ(run.rowCount, 3);
    EXPECT_EQ(run.duplicateCount, 1);
    for (const SearchReport &report : seen.reports)
        EXPECT_NE(report.outcome, SearchOutcome::PageCrashed);
}

// A page that keeps dying gives up its lane's search after
// Lane::MaxPageRestarts restarts; the lane goes on with its next search on a
// new start page, and the other lane never notices.
TEST_F(LanesTest, APageThatKeepsDyingGivesUpItsOwnSearchOnly)
{
    SimulatedSite sogou(*this, Site::Sogou, {});
    SimulatedSite so360(*this, Site::So360, {});
    ASSERT_TRUE(startMaps({ Site::Sogou, Site::So360 }));
    sogou.answer();
    so360.answer();
    SimulatedSite::tick(*this, { &sogou, &so360 });
    // Each time the start page loads again and the search is typed again,
    // until it is given up and the next one is typed.
    for (int i = 0; i <= Lane::MaxPageRestarts; ++i) {
        events(Site::Sogou).pageProcessEnded(QStringLiteral("killed"));
        sogou.answer();
        SimulatedSite::tick(*this, { &sogou, &so360 });
    }
    QList<SearchReport> crashed;
    for (const SearchReport &report : seen.reports) {
        if (report.outcome == SearchOutcome::PageCrashed)
            crashed.append(report);
    }
    ASSERT_EQ(crashed.size(), 1);
    EXPECT_EQ(crashed.first().search.site, Site::Sogou);
    EXPECT_EQ(crashed.first().search, chaoyang(QString()));
    EXPECT_EQ(lane(Site::Sogou).search(), chaoyang(QStringLiteral("双塔区")));

    SimulatedSite::tickUntilRunEnds(*this, { &sogou, &so360 }, 200);
    EXPECT_EQ(seen.endings, QList<RunEnding> { RunEnding::Finished });
    EXPECT_EQ(sogou.searches.count(QStringLiteral("辽宁 朝阳 餐饮")), 1 + Lane::MaxPageRestarts);
    EXPECT_EQ(sogou.searches.mid(1 + Lane::MaxPageRestarts), chaoyangSweepTexts().mid(1));
    EXPECT_EQ(so360.searches, chaoyangSweepTexts());
}

// The stop ends every lane at once, the one waiting for its turn too: the
// searches in progress are reported cut short, every page goes blank, and
// every lane keeps its searches not ended.
TEST_F(LanesTest, StopRunStopsEveryLane)
{
    const QList<Site> running { Site::Sogou, Site::Gaode, Site::So360 };
    ASSERT_TRUE(startMaps({ Site::Sogou, Site::Gaode, Site::So360, Site::Tengxun }, 3));
    ASSERT_EQ(activeLanes(), running);
    QHash<Site, FakeBrowser *> lanePages;
    for (const Site site : running) {
        lanePages.insert(site, pages.pageOf(site));
        loadStartPage(site);
    }
    tick();
    ASSERT_EQ(runningTimers().size(), 3u);

    collector.stopRun();
    EXPECT_TRUE(runningTimers().empty());
    EXPECT_TRUE(activeLanes().isEmpty());
    EXPECT_TRUE(idle());
    EXPECT_EQ(seen.endings, QList<RunEnding> { RunEnding::Stopped });
    EXPECT_EQ(pages.pageCount(), 3) << "the lane waiting for its turn got no page";
    for (const std::unique_ptr<Lane> &lane : collector.lanes()) {
        EXPECT_EQ(lane->state(), Lane::State::Ended);
        EXPECT_TRUE(lane->endedEarly());
        EXPECT_EQ(lane->pendingSearches(), chaoyangSweep());
    }
    for (FakeBrowser *page : lanePages)
        EXPECT_EQ(page->loads.last(), QStringLiteral("about:blank"));
    QList<Site> reported;
    for (const SearchReport &report : seen.reports) {
        EXPECT_TRUE(report.interrupted);
        EXPECT_EQ(report.outcome, SearchOutcome::Stopped);
        reported.append(report.search.site);
    }
    EXPECT_EQ(reported, running);
}

struct StopLaneCase
{
    const char *name;
    int parallel;
    bool lastStoppedToo; // else the other lane sweeps to its end
};

void PrintTo(const StopLaneCase &c, std::ostream *os)
{
    *os << c.name;
}

class StopLaneTest : public LanesTest, public ::testing::WithParamInterface<StopLaneCase>
{
};

// Ending one lane leaves the others running (or starts the one waiting); the
// run ends when every lane has, as a run cut short.
TEST_P(StopLaneTest, EndsOneLaneAndTheRunEndsWhenAllHave)
{
    const StopLaneCase &c = GetParam();
    SimulatedSite so360(*this, Site::So360, {});
    ASSERT_TRUE(startMaps({ Site::Sogou, Site::So360 }, c.parallel));
    EXPECT_EQ(lane(Site::So360).isActive(), c.parallel > 1);
    FakeBrowser &sogouPage = *pages.pageOf(Site::Sogou);
    loadStartPage(Site::Sogou);
    SimulatedSite::tick(*this, { &so360 });

    collector.stopLane(Site::Sogou, SearchOutcome::VerificationFailed);
    EXPECT_EQ(lane(Site::Sogou).state(), Lane::State::Ended);
    EXPECT_TRUE(lane(Site::Sogou).endedEarly());
    EXPECT_EQ(sogouPage.loads.mid(0, 2),
        (QStringList { SiteTable::defaults().startPage(Site::Sogou), QStringLiteral("about:blank") }));
    ASSERT_EQ(seen.reports.size(), 1);
    EXPECT_EQ(seen.reports.first().outcome, SearchOutcome::VerificationFailed);
    EXPECT_EQ(seen.reports.first().search.site, Site::Sogou);
    ASSERT_TRUE(collector.isRunning());
    EXPECT_TRUE(seen.endings.isEmpty());
    EXPECT_EQ(activeLanes(), QList<Site> { Site::So360 });
    EXPECT_EQ(runningTimers().size(), 1u);

    if (c.lastStoppedToo) {
        collector.stopLane(Site::So360, SearchOutcome::Stopped);
    } else {
        so360.tickUntilRunEnds(100);
        EXPECT_EQ(so360.searches, chaoyangSweepTexts());
    }
    EXPECT_FALSE(collector.isRunning());
    EXPECT_EQ(seen.endings, QList<RunEnding> { RunEnding::Stopped });
    EXPECT_TRUE(runningTimers().empty());
    EXPECT_EQ(collector.statusText(), QStringLiteral("已完成"));
}

INSTANTIATE_TEST_SUITE_P(Lanes, StopLaneTest,
    ::testing::Values(StopLaneCase { "SideBySideTheOtherSweepsOn", 5, false },
        StopLaneCase { "OneAtATimeTheNextStarts", 1, false },
        StopLaneCase { "TheLastOneStoppedEndsTheRun", 5, true }),
    [](const ::testing::TestParamInfo<StopLaneCase> &info) { return std::string(info.param.name); });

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
    publish(Site::Sogou, mendedRules(Site::Sogou, 3));
    ASSERT_TRUE(startSogou());
    collector.checkRuleUpdates();
    parts->http.answerAll();

    // One past the built-in rules' version.
    ASSERT_EQ(SiteRules::builtIn(Site::Sogou).version(), 2);
    const QString said = QStringLiteral("搜狗地图的规则已更新到第 3 版");
    EXPECT_EQ(logged(said).size(), 1) << parts->seen.log.join('\n').toStdString();
    EXPECT_EQ(collector.statusText(), said);
    EXPECT_EQ(collector.rules(Site::Sogou).version(), 2);

    collector.stopRun();
    ASSERT_TRUE(startSogou());
    EXPECT_EQ(collector.rules(Site::Sogou).version(), 3);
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

    publish(Site::Sogou, mendedRules(Site::Sogou, 3));
    collector.checkRuleUpdates();
    parts->http.answerAll();
    EXPECT_EQ(logged(QStringLiteral("搜狗地图的规则已更新到第 3 版")).size(), 1);
    EXPECT_EQ(logged(QStringLiteral("搜狗地图的规则未更新")).size(), 1)
        << "the old refusal is not said again";

    // The same file the next day: no longer news after it was taken.
    collector.checkRuleUpdates();
    parts->http.answerAll();
    collector.checkRuleUpdates();
    parts->http.answerAll();
    EXPECT_EQ(logged(QStringLiteral("搜狗地图的规则已是最新（第 3 版）")).size(), 1);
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
