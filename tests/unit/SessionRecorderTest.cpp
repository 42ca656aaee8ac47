#include "engine/SessionRecorder.h"

#include "data/SqliteSessionStore.h"
#include "engine/Lane.h"
#include "engine/sites/PagedListDriver.h"
#include "support/EngineFixture.h"
#include "support/FakeSessionStore.h"
#include "support/QtPrinters.h"
#include "support/SimulatedSite.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

// A kept search as a failing check shows it: map code, number, region, district, keyword.
void PrintTo(const SessionSearch &search, std::ostream *os)
{
    *os << "{" << search.site << " #" << search.number << " " << search.region.toStdString() << "|"
        << search.district.toStdString() << "|" << search.keyword.toStdString() << "}";
}

namespace {

const QString Region = QStringLiteral("辽宁 朝阳");
const QString Keyword = QStringLiteral("餐饮");

// The areas of 朝阳 as kept for a map's lane, numbered among its searches
// after the whole city's, the first.
QList<SessionSearch> keptAreas(int site)
{
    // Each area is kept with the code its towns would split it by.
    static const QStringList codes { QStringLiteral("211302"), QStringLiteral("211303"),
        QStringLiteral("211321"), QStringLiteral("211322"), QStringLiteral("211324"),
        QStringLiteral("211381"), QStringLiteral("211382") };
    QList<SessionSearch> areas;
    for (qsizetype i = 0; i < chaoyangAreas.size(); ++i)
        areas.append({ chaoyangAreas.at(i), Keyword, Region, site, int(i) + 2, QString(), codes.at(i) });
    return areas;
}

// A listing as the map's driver hands it over for its lane's search in progress.
void addListing(Collector &collector, const QString &title, const QString &address, Site site = Site::Sogou)
{
    collector.lane(site)->addListing(title, QStringLiteral("13904210001"), address);
}

// The lane's search in progress ends, as its driver ends it once the last
// page has been read.
void endSearch(Collector &collector, Site site = Site::Sogou)
{
    collector.lane(site)->endSearch(SearchOutcome::Done, SearchFacts());
}

class SessionRecorderTest : public EngineFixture
{
protected:
    Lane &lane(Site site = Site::Sogou) { return *collector.lane(site); }

    // The text the map's page was last told to type.
    QString typedOn(Site site) const
    {
        for (auto it = pages.pageOf(site)->commands.crbegin(); it != pages.pageOf(site)->commands.crend();
             ++it) {
            if (it->value(QStringLiteral("do")).toString() == QLatin1String("search"))
                return it->value(QStringLiteral("text")).toString();
        }
        return QString();
    }

    // What the window's boxes were last set to.
    const RunSettings &shown() const { return seen.settingsShown.last(); }

    QStringList gridRows() const
    {
        QStringList rows;
        for (int r = 1; r < table.gridRowCount(); ++r)
            rows.append(table.rowTexts(r).join(QLatin1Char('|')));
        return rows;
    }

    // An unfinished run of three rows, stopped in the first district with
    // one row and two duplicates of that search already seen.
    void keepUnfinishedRun()
    {
        SessionRun kept;
        kept.id = 7;
        kept.site = Sites::code(Site::Sogou);
        kept.region = Region;
        kept.keyword = Keyword;
        kept.exclude = QStringLiteral("广告, 中介");
        kept.mobileOnly = true;
        kept.current = { QStringLiteral("双塔区"), QString() };
        kept.queue = { { QStringLiteral("龙城区"), QString() } };
        kept.rowCount = 3;
        kept.duplicateCount = 4;
        kept.searchStartRows = 2;
        kept.searchStartDuplicates = 2;
        store.unfinished = kept;
        for (int n = 1; n <= 3; ++n) {
            store.unfinishedRows.append(SessionRow { n, QStringLiteral("店%1").arg(n),
                QStringLiteral("13904210001"), QStringLiteral("路%1号").arg(n), Region,
                Keyword + QLatin1Char(' '), 0, Sites::code(Site::Sogou) });
        }
    }

    // The unfinished run on three maps: Sogou at its last search, Gaode at
    // its second, 360 not begun.
    void keepThreeMapsAtDifferentPlaces()
    {
        keepUnfinishedRun();
        const int sogou = Sites::code(Site::Sogou);
        const int gaode = Sites::code(Site::Gaode);
        const int so360 = Sites::code(Site::So360);
        store.unfinished->sites = { sogou, gaode, so360 };
        store.unfinished->mobileOnly = false;
        store.unfinished->searchTotal = 9;
        store.unfinished->current = { QStringLiteral("龙城区"), Keyword, Region, sogou, 3 };
        store.unfinished->queue = { { QStringLiteral("双塔区"), Keyword, Region, gaode, 2 },
            { QStringLiteral("龙城区"), Keyword, Region, gaode, 3 }, { QString(), Keyword, Region, so360, 1 },
            { QStringLiteral("双塔区"), Keyword, Region, so360, 2 },
            { QStringLiteral("龙城区"), Keyword, Region, so360, 3 } };
    }
};

TEST_F(SessionRecorderTest, RunIsRecordedAsItGoesAndCommittedByTheNextTick)
{
    openSession(true);
    EXPECT_EQ(store.openedFolder, dataFolder());
    boxes.exclude = QStringLiteral("广告");
    boxes.requireContact = true;
    start(Region, Keyword);

    ASSERT_EQ(store.begun.size(), 1);
    const SessionRun &begun = store.begun.first();
    EXPECT_EQ(begun.site, Sites::code(Site::Sogou));
    EXPECT_EQ(begun.region, Region);
    EXPECT_EQ(begun.keyword, Keyword);
    EXPECT_EQ(begun.exclude, QStringLiteral("广告"));
    EXPECT_FALSE(begun.mobileOnly);
    EXPECT_TRUE(begun.requireContact);
    EXPECT_GT(begun.startedAtMs, 0);
    // Each search is kept with its map and its number among the map's
    // searches, so that a resumed run goes on at the right one in each lane.
    const int sogou = Sites::code(Site::Sogou);
    EXPECT_EQ(begun.current, (SessionSearch { QString(), Keyword, Region, sogou, 1 }));
    EXPECT_EQ(begun.queue, keptAreas(sogou));
    EXPECT_EQ(begun.sites, QList<int> { sogou });
    EXPECT_EQ(begun.searchTotal, 1 + chaoyangAreas.size());
    EXPECT_TRUE(store.uncommitted().isEmpty());

    addListing(collector, QStringLiteral("甲"), QStringLiteral("一号"));
    addListing(collector, QStringLiteral("乙"), QStringLiteral("二号"));
    addListing(collector, QStringLiteral("甲"), QStringLiteral("一号"));
    addListing(collector, QString(), QStringLiteral("dropped: no name"));
    // Each row goes with its shop into the list of shops seen, in one write.
    EXPECT_EQ(store.uncommitted(), (QStringList { "row 1 #1 甲 shop 1 new", "row 1 #2 乙 shop 2 new" }));

    tick();
    EXPECT_TRUE(store.uncommitted().isEmpty()) << "the tick commits what came before it";
    EXPECT_TRUE(store.writes().contains(QStringLiteral("counts 1 2/1")));

    endSearch(collector);
    // 双塔区 in progress, the areas after it still to do.
    QStringList toDo;
    for (const QString &area : chaoyangAreas.mid(1))
        toDo.append(area + QLatin1Char('|') + Keyword);
    EXPECT_EQ(store.writes().last(), QStringLiteral("search 1 双塔区|餐饮 [%1] 2/1").arg(toDo.join(',')));
    EXPECT_EQ(store.searchInProgress, keptAreas(sogou).first());
    EXPECT_TRUE(store.uncommitted().isEmpty()) << "a change of search is committed at once";

    addListing(collector, QStringLiteral("丙"), QStringLiteral("三号"));
    EXPECT_EQ(store.added.last().number, 3);
    EXPECT_EQ(store.added.last().industry, QStringLiteral("餐饮 "));
    EXPECT_EQ(store.added.last().site, Sites::code(Site::Sogou));
    EXPECT_GT(store.added.last().collectedAtMs, 0);

    collector.stopRun();
    EXPECT_EQ(
        store.writes().mid(store.writes().size() - 2), (QStringList { "counts 1 3/1", "end 1 stopped" }));
    EXPECT_EQ(store.log.last(), QStringLiteral("sync"));
}

TEST_F(SessionRecorderTest, EmptyQueueEndsTheRunAsFinished)
{
    openSession(true);
    start(QStringLiteral("某省 无名"), Keyword);
    endSearch(collector);
    EXPECT_EQ(collector.lastEnding(), RunEnding::Finished);
    EXPECT_EQ(store.writes().last(), QStringLiteral("end 1 finished"));
}

TEST_F(SessionRecorderTest, StartKeepsTheOneRowItDoesNotClearAndClearingLeavesTheRunAsHistory)
{
    openSession(true);
    start(Region, Keyword);
    addListing(collector, QStringLiteral("甲"), QStringLiteral("一号"));
    collector.stopRun();

    // One row is not cleared by a start; it shows as row 1 of the new run too.
    start(Region, Keyword);
    ASSERT_EQ(store.carried.size(), 2);
    ASSERT_EQ(store.carried.at(1).size(), 1);
    EXPECT_EQ(store.carried.at(1).first().number, 1);
    EXPECT_EQ(store.carried.at(1).first().title, QStringLiteral("甲"));
    addListing(collector, QStringLiteral("乙"), QStringLiteral("二号"));
    EXPECT_EQ(store.added.last().number, 2);
    collector.stopRun();

    // Two rows are: the run they belong to is marked, not forgotten.
    start(Region, Keyword);
    EXPECT_TRUE(store.writes().contains(QStringLiteral("cleared 2")));
    EXPECT_TRUE(store.carried.at(2).isEmpty());
    collector.stopRun();

    collector.clearTable();
    EXPECT_EQ(store.writes().last(), QStringLiteral("cleared 3"));
    EXPECT_TRUE(store.uncommitted().isEmpty());
    const int recorded = int(store.added.size());
    addListing(collector, QStringLiteral("丁"), QStringLiteral("四号"));
    EXPECT_EQ(table.cell(2, 1), QStringLiteral("丁"));
    EXPECT_EQ(store.added.size(), recorded) << "a cleared run takes no more rows";
}

TEST_F(SessionRecorderTest, UnfinishedRunComesBackAsItWasAndYesGoesOnFromTheSearchInProgress)
{
    keepUnfinishedRun();
    openSession(true);

    // On the window before anything is asked.
    EXPECT_TRUE(seen.questions.isEmpty());
    ASSERT_EQ(seen.settingsShown.size(), 1);
    EXPECT_EQ(shown().firstSite(), Site::Sogou);
    EXPECT_EQ(shown().regions, QStringList { Region });
    EXPECT_EQ(shown().keywordText, Keyword);
    EXPECT_EQ(shown().exclude, QStringLiteral("广告, 中介"));
    EXPECT_TRUE(shown().mobileOnly);
    EXPECT_FALSE(shown().requireContact);
    EXPECT_EQ(gridRows(),
        (QStringList { "1|店1|13904210001|路1号|辽宁 朝阳|餐饮 ", "2|店2|13904210001|路2号|辽宁 朝阳|餐饮 ",
            "3|店3|13904210001|路3号|辽宁 朝阳|餐饮 " }));
    EXPECT_EQ(run.rowCount, 3);
    EXPECT_EQ(collector.rowCountText(), QStringLiteral("3"));
    EXPECT_EQ(run.duplicateCount, 4);
    EXPECT_EQ(collector.duplicateCountText(), QStringLiteral("4"));

    collector.frontReady();
    EXPECT_EQ(seen.questions, QStringList { QStringLiteral("上次采集未完成（已采集 3 条），是否继续？") });
    EXPECT_EQ(runningTimers().size(), 1u);
    EXPECT_EQ(collector.state(), CollectorState::OpeningStartPage);
    EXPECT_EQ(browser.loads, QStringList { SiteTable::defaults().startPage(Site::Sogou) });
    ASSERT_EQ(collector.lanes().size(), 1u);
    EXPECT_EQ(lane().state(), Lane::State::Opening);
    EXPECT_EQ(lane().search().district, QStringLiteral("双塔区"));
    EXPECT_EQ(lane().pendingSearches(),
        (QList<SearchEntry> { chaoyang(QStringLiteral("双塔区")), chaoyang(QStringLiteral("龙城区")) }));
    EXPECT_TRUE(run.settings.mobileOnly) << "the kept run's own filters";
    EXPECT_EQ(run.excludeWords, (QStringList { QStringLiteral("广告"), QStringLiteral("中介") }));
    EXPECT_TRUE(store.begun.isEmpty()) << "the same run goes on";

    // The first tick types the search in progress, and leaves the rest as it was.
    loadStartPage();
    EXPECT_EQ(tick(), QStringList { QStringLiteral("search") });
    EXPECT_EQ(typedOn(Site::Sogou), QStringLiteral("辽宁 朝阳 双塔区 餐饮 "));
    EXPECT_EQ(lane().pendingSearches(),
        (QList<SearchEntry> { chaoyang(QStringLiteral("双塔区")), chaoyang(QStringLiteral("龙城区")) }));

    // Seen again is a duplicate; new is row 4 of the same run.
    addListing(collector, QStringLiteral("店2"), QStringLiteral("路2号"));
    EXPECT_EQ(run.rowCount, 3);
    EXPECT_EQ(run.duplicateCount, 5);
    addListing(collector, QStringLiteral("店4"), QStringLiteral("路4号"));
    EXPECT_EQ(store.writes().last(), QStringLiteral("row 7 #4 店4 shop 1 new"));
    collector.stopRun();
    EXPECT_TRUE(store.writes().contains(QStringLiteral("end 7 stopped")));
}

// A resumed run opens its site as a new run does: the Baidu page is asked for
// the answers the driver reads, and the start page's frames bring the first
// search.
TEST_F(SessionRecorderTest, ResumedRunOpensItsSiteAsANewRunDoes)
{
    keepUnfinishedRun();
    store.unfinished->site = Sites::code(Site::Baidu);
    openSession(true);

    collector.frontReady();
    ASSERT_TRUE(collector.isRunning());
    ASSERT_NE(collector.lane(Site::Baidu), nullptr);
    EXPECT_EQ(browser.loads, QStringList { SiteTable::defaults().startPage(Site::Baidu) });
    EXPECT_FALSE(browser.resourceFilter.isEmpty());
    EXPECT_EQ(browser.resourceFilter, lane(Site::Baidu).driver().relayedResources());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(tick().isEmpty());
    EXPECT_EQ(lane(Site::Baidu).state(), Lane::State::Opening)
        << "no search before the start page has loaded";
    loadStartPage();
    EXPECT_EQ(tick(), QStringList { QStringLiteral("search") });
}

// A run over several maps that had ended its first map goes on with the
// others, each in its lane, side by side.
TEST_F(SessionRecorderTest, ResumedRunOfSeveralMapsGoesOnWithTheMapsNotEnded)
{
    keepUnfinishedRun();
    const int sogou = Sites::code(Site::Sogou);
    const int gaode = Sites::code(Site::Gaode);
    const int so360 = Sites::code(Site::So360);
    store.unfinished->sites = { sogou, gaode, so360 };
    store.unfinished->current = { QStringLiteral("双塔区"), QString(), QString(), gaode };
    store.unfinished->queue = { { QStringLiteral("龙城区"), QString(), QString(), gaode },
        { QString(), QString(), QString(), so360 } };
    openSession(true);
    collector.frontReady();
    ASSERT_TRUE(collector.isRunning());

    EXPECT_EQ(run.settings.sites, (QList<Site> { Site::Sogou, Site::Gaode, Site::So360 }));
    EXPECT_EQ(collector.lane(Site::Sogou), nullptr);
    ASSERT_EQ(collector.lanes().size(), 2u);
    EXPECT_EQ(lane(Site::Gaode).pendingSearches(),
        (QList<SearchEntry> { chaoyang(QStringLiteral("双塔区")), chaoyang(QStringLiteral("龙城区")) }));
    EXPECT_EQ(lane(Site::So360).pendingSearches(), QList<SearchEntry> { chaoyang(QString()) });
    EXPECT_TRUE(lane(Site::Gaode).isActive());
    EXPECT_TRUE(lane(Site::So360).isActive());
    EXPECT_NE(pages.pageOf(Site::Gaode), pages.pageOf(Site::So360));
    EXPECT_EQ(shown().sites.size(), 3);
}

// A sweep of two keywords killed in the second keyword's first district.
TEST_F(SessionRecorderTest, SweepOfSeveralKeywordsGoesOnWithEachSearchsOwnKeywordAndItsCount)
{
    keepUnfinishedRun();
    store.unfinished->keyword = QStringLiteral("餐饮|酒店");
    store.unfinished->current = { QStringLiteral("双塔区"), QStringLiteral("酒店"), Region };
    store.unfinished->queue = { { QStringLiteral("龙城区"), QStringLiteral("酒店"), Region } };
    store.unfinished->searchTotal = 6;
    openSession(true);
    collector.frontReady();
    ASSERT_TRUE(collector.isRunning());
    EXPECT_EQ(lane().pendingSearches(),
        (QList<SearchEntry> { chaoyang(QStringLiteral("双塔区"), QStringLiteral("酒店")),
            chaoyang(QStringLiteral("龙城区"), QStringLiteral("酒店")) }));
    EXPECT_EQ(collector.statusText(), QStringLiteral("正在采集 5/6 朝阳 双塔区 酒店"));

    loadStartPage();
    tick();
    EXPECT_EQ(typedOn(Site::Sogou), QStringLiteral("辽宁 朝阳 双塔区 酒店 "));
    addListing(collector, QStringLiteral("店4"), QStringLiteral("路4号"));
    EXPECT_EQ(store.added.last().industry, QStringLiteral("酒店 "));
}

TEST_F(SessionRecorderTest, UnattendedWindowLeavesAKeptRunAloneUntilItsOwnRunEndsIt)
{
    keepUnfinishedRun();
    openSession(false);
    EXPECT_EQ(run.rowCount, 0) << "an unattended run writes its own rows only";
    EXPECT_TRUE(table.cell(2, 1).isEmpty());
    EXPECT_TRUE(seen.settingsShown.isEmpty());
    EXPECT_TRUE(store.writes().isEmpty());

    start(Region, Keyword);
    EXPECT_EQ(store.writes().mid(0, 2), (QStringList { "end 7 stopped", "begin 1" }));
    EXPECT_TRUE(seen.questions.isEmpty());
}

TEST_F(SessionRecorderTest, NoKeepsTheRowsAndEndsTheRunAsStopped)
{
    keepUnfinishedRun();
    seen.resumeAnswer = false;
    openSession(true);
    collector.frontReady();
    EXPECT_EQ(seen.questions.size(), 1);
    EXPECT_EQ(store.writes(), QStringList { QStringLiteral("end 7 stopped") });
    EXPECT_TRUE(store.uncommitted().isEmpty());
    EXPECT_TRUE(collector.lanes().empty());
    EXPECT_TRUE(runningTimers().empty());
    EXPECT_TRUE(browser.loads.isEmpty());
    EXPECT_EQ(gridRows().size(), 3);

    // The rows are that run's: clearing them marks it.
    collector.clearTable();
    EXPECT_EQ(store.writes().last(), QStringLiteral("cleared 7"));
}

// A resumed search reads its first pages again: the listings it had seen
// come back as duplicates, page after page, for longer than the ticks after
// which a search where nothing moves is given up. A new page is progress
// whatever it holds: the search reads on to its last page.
TEST_F(SessionRecorderTest, ResumedSearchIsNotGivenUpWhileWhatItHadSeenComesBack)
{
    keepUnfinishedRun();
    const auto shop = [](int n) {
        return SimulatedListing { QStringLiteral("店%1").arg(n), QStringLiteral("13904210001"),
            QStringLiteral("路%1号").arg(n) };
    };
    const SimulatedSite::Pages pages { { shop(1) }, { shop(2) }, { shop(3) }, { shop(1), shop(2) },
        { shop(4) } };
    // Two ticks a page, to read it and to turn from it.
    ASSERT_GT(2 * 4, collector.rules(Site::Sogou).timings().stallTicks);
    SimulatedSite sogou(*this, Site::Sogou, { { QStringLiteral("辽宁 朝阳 双塔区 餐饮"), pages } });
    openSession(true);
    collector.frontReady();
    ASSERT_TRUE(collector.isRunning());

    sogou.tickUntilRunEnds(100);
    EXPECT_EQ(sogou.searches, (QStringList { "辽宁 朝阳 双塔区 餐饮", "辽宁 朝阳 龙城区 餐饮" }));
    ASSERT_FALSE(seen.reports.isEmpty());
    EXPECT_EQ(seen.reports.first().outcome, SearchOutcome::Done);
    EXPECT_EQ(seen.reports.first().rows, 1);
    EXPECT_EQ(seen.reports.first().duplicates, 5);
    EXPECT_EQ(run.duplicateCount, 4 + 5);
    EXPECT_TRUE(store.writes().contains(QStringLiteral("row 7 #4 店4 shop 1 new")));
    EXPECT_EQ(collector.lastEnding(), RunEnding::Finished);
}

// The maps of a run kept at different places: the first near its end, the
// second in its sweep, the third not begun. Each lane goes on at its own
// search, counted as it was, and sweeps its own searches only.
TEST_F(SessionRecorderTest, ResumedRunStartsEachLaneAtItsOwnSearch)
{
    keepThreeMapsAtDifferentPlaces();
    SimulatedSite sogou(*this, Site::Sogou, {});
    SimulatedSite gaode(*this, Site::Gaode, {});
    SimulatedSite so360(*this, Site::So360,
        { { QStringLiteral("辽宁 朝阳 餐饮"),
            { { SimulatedListing {
                QStringLiteral("店5"), QStringLiteral("13904210005"), QStringLiteral("路5号") } } } } });
    openSession(true);
    collector.frontReady();
    ASSERT_TRUE(collector.isRunning());

    ASSERT_EQ(collector.lanes().size(), 3u);
    const struct
    {
        Site site;
        QString district;
        int number;
    } expected[] = {
        { Site::Sogou, QStringLiteral("龙城区"), 3 },
        { Site::Gaode, QStringLiteral("双塔区"), 2 },
        { Site::So360, QString(), 1 },
    };
    for (const auto &e : expected) {
        EXPECT_TRUE(lane(e.site).isActive()) << Sites::commandName(e.site).toStdString();
        EXPECT_EQ(lane(e.site).search(), chaoyang(e.district)) << Sites::commandName(e.site).toStdString();
        EXPECT_EQ(lane(e.site).searchNumber(), e.number) << Sites::commandName(e.site).toStdString();
        EXPECT_EQ(lane(e.site).searchTotal(), 3) << Sites::commandName(e.site).toStdString();
    }
    EXPECT_EQ(collector.searchTotal(), 9);
    EXPECT_EQ(collector.searchesDone(), 3);
    EXPECT_EQ(collector.statusText(), QStringLiteral("正在采集 搜狗地图 3/3，高德地图 2/3，360地图 1/3"));

    SimulatedSite::tickUntilRunEnds(*this, { &sogou, &gaode, &so360 }, 200);
    EXPECT_EQ(sogou.searches, QStringList { "辽宁 朝阳 龙城区 餐饮" });
    EXPECT_EQ(gaode.searches, (QStringList { "辽宁 朝阳 双塔区 餐饮", "辽宁 朝阳 龙城区 餐饮" }));
    EXPECT_EQ(
        so360.searches, (QStringList { "辽宁 朝阳 餐饮", "辽宁 朝阳 双塔区 餐饮", "辽宁 朝阳 龙城区 餐饮" }));
    EXPECT_EQ(collector.lastEnding(), RunEnding::Finished);
    EXPECT_EQ(collector.searchesDone(), 9);
    EXPECT_TRUE(store.writes().contains(QStringLiteral("row 7 #4 店5 shop 1 new")));
    EXPECT_EQ(store.writes().last(), QStringLiteral("end 7 finished"));
}

// What the store keeps of the searches not ended is every lane's, each
// lane's in progress first and numbered among its map's, whenever a search
// starts: a run that dies then goes on at each map's own search.
TEST_F(SessionRecorderTest, LaneStartedAfterAnotherEndedIsKeptAtItsFirstSearch)
{
    std::optional<RunSettings> settings = RunSettings::fromBoxes(
        QList<Site> { Site::Sogou, Site::So360 }, Region, Keyword, QString(), false, false);
    ASSERT_TRUE(settings);
    settings->parallel = 1;
    openSession(true);
    ASSERT_TRUE(collector.startRun(*settings));
    // Sogou's whole sweep: the city and each area.
    for (qsizetype i = 0; i < 1 + chaoyangAreas.size(); ++i) {
        ASSERT_FALSE(lane(Site::So360).isActive()) << "360 waits for Sogou's last search";
        endSearch(collector);
    }
    ASSERT_TRUE(lane(Site::So360).isActive());

    const int so360 = Sites::code(Site::So360);
    EXPECT_EQ(store.searchInProgress, (SessionSearch { QString(), Keyword, Region, so360, 1 }));
    EXPECT_EQ(store.searchesToDo, keptAreas(so360));
}

TEST_F(SessionRecorderTest, ResumedRunIsKeptAtEveryLanesOwnSearch)
{
    keepThreeMapsAtDifferentPlaces();
    const SessionRun kept = *store.unfinished;
    openSession(true);
    collector.frontReady();
    ASSERT_TRUE(collector.isRunning());
    EXPECT_EQ(store.searchInProgress, kept.current);
    EXPECT_EQ(store.searchesToDo, kept.queue);
}

TEST_F(SessionRecorderTest, StoreProblemIsToldOnceWhereverItShowsUp)
{
    store.opens = false;
    store.currentProblem = SessionProblem { SessionProblem::Kind::Busy, QStringLiteral("/data/sessions.db"),
        QString(), QString(), true };
    openSession(true);
    EXPECT_TRUE(seen.notices.isEmpty()) << "told once the window shows";
    collector.frontReady();
    ASSERT_EQ(seen.notices.size(), 1);
    EXPECT_TRUE(seen.notices.first().contains(QStringLiteral("/data/sessions.db")));
    EXPECT_TRUE(seen.questions.isEmpty());

    // The run goes on in memory as before, and nothing is said again.
    start(Region, Keyword);
    addListing(collector, QStringLiteral("甲"), QStringLiteral("一号"));
    tick();
    collector.stopRun();
    EXPECT_EQ(seen.notices.size(), 1);
    EXPECT_EQ(table.cell(2, 1), QStringLiteral("甲"));
    EXPECT_TRUE(store.writes().isEmpty());
}

// The store keeps what it cannot write and tries again: a failure is told
// once it has lasted a minute by the collector's clock, once, and the way
// out once, also between runs, when only the store's own report comes.
TEST_F(SessionRecorderTest, WriteFailureIsToldOnceAfterAMinuteAndOnceWhenWritingWorksAgain)
{
    openSession(true);
    collector.frontReady();
    start(Region, Keyword);
    tick();
    EXPECT_TRUE(seen.notices.isEmpty());

    store.writing = SessionWriteState { true, QStringLiteral("/data/sessions.db"),
        QStringLiteral("database or disk is full"), 0, QString() };
    addListing(collector, QStringLiteral("甲"), QStringLiteral("一号"));
    tick();
    clock.advanceMinutes(0.5);
    tick();
    store.tellWriteState();
    EXPECT_TRUE(seen.notices.isEmpty()) << "half a minute is no concern";
    clock.advanceMinutes(0.6);
    tick();
    ASSERT_EQ(seen.notices.size(), 1);
    EXPECT_TRUE(seen.notices.first().contains(QStringLiteral("/data/sessions.db")));
    EXPECT_TRUE(seen.notices.first().contains(QStringLiteral("database or disk is full")));
    EXPECT_TRUE(seen.notices.first().contains(QStringLiteral("一分钟")));
    tick();
    collector.stopRun();
    clock.advanceMinutes(5);
    store.tellWriteState();
    EXPECT_EQ(seen.notices.size(), 1);
    EXPECT_EQ(table.cell(2, 1), QStringLiteral("甲")) << "the table is not touched";
    EXPECT_EQ(store.writes().last(), QStringLiteral("end 1 stopped")) << "the run's end is handed over";

    store.writing.failing = false;
    store.tellWriteState();
    ASSERT_EQ(seen.notices.size(), 2);
    EXPECT_TRUE(seen.notices.last().contains(QStringLiteral("已恢复写入")));
    store.tellWriteState();
    EXPECT_EQ(seen.notices.size(), 2);

    // A new failure is a new minute: a short one is not told at all.
    store.writing.failing = true;
    store.tellWriteState();
    clock.advanceMinutes(0.9);
    store.tellWriteState();
    store.writing.failing = false;
    store.tellWriteState();
    EXPECT_EQ(seen.notices.size(), 2);
}

struct ProblemRow
{
    const char *name;
    SessionProblem problem;
    QStringList mentions;
};
void PrintTo(const ProblemRow &row, std::ostream *os)
{
    *os << row.name;
}

class ProblemNotice : public testing::TestWithParam<ProblemRow>
{
};

TEST_P(ProblemNotice, NamesTheFileTheReasonAndWhatBecomesOfTheRows)
{
    const QString text = SessionRecorder::problemText(GetParam().problem);
    for (const QString &part : GetParam().mentions)
        EXPECT_TRUE(text.contains(part)) << text.toStdString() << " lacks " << part.toStdString();
}

const QString File = QStringLiteral("/home/u/VintorDitu/sessions.db");
const QString Aside = QStringLiteral("/home/u/VintorDitu/sessions-damaged-20250101-101010.db");

INSTANTIATE_TEST_SUITE_P(Kinds, ProblemNotice,
    testing::Values(ProblemRow { "Busy", { SessionProblem::Kind::Busy, File, QString(), QString(), true },
                        { File, QStringLiteral("另一个程序窗口"), QStringLiteral("只保存在内存中") } },
        ProblemRow { "CannotOpen",
            { SessionProblem::Kind::CannotOpen, File, QStringLiteral("文件夹不可写入"), QString(), true },
            { File, QStringLiteral("文件夹不可写入"), QStringLiteral("只保存在内存中") } },
        ProblemRow { "MovedAside",
            { SessionProblem::Kind::MovedAside, File, QStringLiteral("file is not a database"), Aside,
                false },
            { File, QStringLiteral("file is not a database"), Aside } },
        ProblemRow { "MovedAsideThenCannotOpen",
            { SessionProblem::Kind::CannotOpen, File, QStringLiteral("disk full"), Aside, true },
            { File, QStringLiteral("disk full"), Aside, QStringLiteral("只保存在内存中") } }),
    [](const testing::TestParamInfo<ProblemRow> &info) { return std::string(info.param.name); });

// A window's collector on the real store in a folder.
struct Window : EngineParts
{
    explicit Window(
        const QString &path, const SqliteSessionStore::Timing &timing = SqliteSessionStore::Timing())
        : EngineParts(path, std::make_unique<SqliteSessionStore>(timing))
    {
        openSession(true);
    }

    void start()
    {
        collector.startRun(*RunSettings::fromBoxes(Site::Sogou, Region, Keyword, QString(), false, false));
    }

    QStringList rows() const
    {
        QStringList shown;
        for (int r = 1; r < table.gridRowCount(); ++r)
            shown.append(table.rowTexts(r).join(QLatin1Char('|')));
        return shown;
    }
};

// The rows a store on the folder keeps of a run, as the table shows them.
QStringList keptRows(const QString &folder, qint64 runId)
{
    SqliteSessionStore store;
    EXPECT_TRUE(store.open(folder));
    EXPECT_EQ(store.problem().kind, SessionProblem::Kind::None);
    QStringList rows;
    for (const SessionRow &row : store.rows(runId)) {
        rows.append(QStringList {
            QString::number(row.number), row.title, row.contact, row.address, row.zone, row.industry }
                        .join(QLatin1Char('|')));
    }
    EXPECT_FALSE(store.unfinishedRun().has_value()) << "the run's end is kept";
    return rows;
}

class SessionRecorderOnDisk : public ::testing::Test, protected TestDataFolder
{
protected:
    void SetUp() override { ASSERT_TRUE(isReady()); }
    QString folder() const { return dataFolder(); }
    QString dbFile() const { return QDir(dataFolder()).filePath(SqliteSessionStore::fileName()); }
    // Gives up on a busy file at once and tries again soon.
    static SqliteSessionStore::Timing quick() { return SqliteSessionStore::Timing { 50, 10, 40 }; }
};

// The file is held by another writer for minutes in the middle of a run and
// past its end: the run goes on, the user is told once after a minute and
// once when writing works again, and then the file holds every row and the
// run's end.
TEST_F(SessionRecorderOnDisk, RunWrittenWhileTheFileIsHeldIsKeptWholeOnceItIsFree)
{
    QStringList shown;
    {
        Window window(folder(), quick());
        window.collector.frontReady();
        window.start();
        window.fireTimers();
        addListing(window.collector, QStringLiteral("甲"), QStringLiteral("一号"));
        window.fireTimers();
        window.collector.store().sync();

        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        other.setDatabaseName(dbFile());
        ASSERT_TRUE(other.open());
        ASSERT_TRUE(QSqlQuery(other).exec(QStringLiteral("BEGIN IMMEDIATE")));

        addListing(window.collector, QStringLiteral("乙"), QStringLiteral("二号"));
        window.fireTimers();
        window.collector.store().sync();
        ASSERT_TRUE(window.collector.store().writeState().failing);
        QCoreApplication::processEvents(); // the store's report of the failed attempt
        window.clock.advanceMinutes(0.5);
        endSearch(window.collector);
        addListing(window.collector, QStringLiteral("丙"), QStringLiteral("三号"));
        addListing(window.collector, QStringLiteral("甲"), QStringLiteral("一号"));
        window.fireTimers();
        EXPECT_TRUE(window.seen.notices.isEmpty());
        window.clock.advanceMinutes(0.6);
        window.fireTimers();
        ASSERT_EQ(window.seen.notices.size(), 1);
        EXPECT_TRUE(window.seen.notices.first().contains(dbFile()));
        EXPECT_TRUE(window.seen.notices.first().contains(QStringLiteral("locked")));
        window.collector.stopRun();
        shown = window.rows();
        ASSERT_EQ(shown.size(), 3);

        ASSERT_TRUE(QSqlQuery(other).exec(QStringLiteral("ROLLBACK")));
        other.close();
        // Between runs no tick comes: the store's own report brings the news.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.seen.notices.size() == 2; }, 10000));
        ASSERT_EQ(window.seen.notices.size(), 2);
        EXPECT_TRUE(window.seen.notices.last().contains(QStringLiteral("已恢复写入")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    EXPECT_EQ(keptRows(folder(), 1), shown);
}

// A file found damaged while the run writes is moved aside; the run the
// table holds goes whole into the new file, and on from there.
TEST_F(SessionRecorderOnDisk, FileDamagedWhileTheRunWritesIsReplacedAndTheRunWrittenAgain)
{
    {
        Window first(folder());
        first.collector.frontReady();
        first.start();
        for (int i = 1; i <= 400; ++i)
            addListing(first.collector, QStringLiteral("店%1").arg(i), QStringLiteral("路%1号").arg(i));
        first.collector.stopRun();
    }
    {
        // Past the pages of the runs table and its id sequence, which
        // opening reads.
        QFile f(dbFile());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 size = f.size();
        ASSERT_GT(size, 5 * 4096);
        f.seek(3 * 4096);
        f.write(QByteArray(int(size - 3 * 4096), '\xab'));
    }
    QStringList shown;
    {
        Window second(folder());
        second.collector.frontReady();
        EXPECT_TRUE(second.seen.questions.isEmpty());
        second.start();
        addListing(second.collector, QStringLiteral("甲"), QStringLiteral("一号"));
        addListing(second.collector, QStringLiteral("乙"), QStringLiteral("二号"));
        second.fireTimers();
        second.collector.store().sync();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !second.seen.notices.isEmpty(); }, 10000));
        const SessionWriteState state = second.collector.store().writeState();
        ASSERT_EQ(state.filesReplaced, 1);
        // Kept with its damage (and the run's start, if that was committed before).
        QFile aside(state.movedTo);
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_TRUE(aside.readAll().contains(QByteArray(4096, '\xab')));
        EXPECT_EQ(second.seen.notices, QStringList { SessionRecorder::fileReplacedText(state) });
        EXPECT_TRUE(second.seen.notices.first().contains(state.movedTo));

        addListing(second.collector, QStringLiteral("丙"), QStringLiteral("三号"));
        second.collector.stopRun();
        shown = second.rows();
        ASSERT_EQ(shown.size(), 3);
    }
    // Run 2 went aside with the damaged file; run 3 is the same run written again.
    EXPECT_EQ(keptRows(folder(), 3), shown);
}

// The window goes away in the middle of a run, with the real store: a new
// window on the same folder shows the rows and goes on with the run.
TEST_F(SessionRecorderOnDisk, RunKeptOnDiskComesBackAfterTheWindowWentAwayMidRun)
{
    QStringList shown;
    {
        Window first(folder());
        first.collector.frontReady();
        EXPECT_TRUE(first.seen.questions.isEmpty());
        first.collector.startRun(
            *RunSettings::fromBoxes(Site::Sogou, Region, Keyword, QString(), false, false));
        first.fireTimers();
        addListing(first.collector, QStringLiteral("甲"), QStringLiteral("一号"));
        addListing(first.collector, QStringLiteral("乙"), QStringLiteral("二号"));
        endSearch(first.collector);
        addListing(first.collector, QStringLiteral("甲"), QStringLiteral("一号"));
        addListing(first.collector, QStringLiteral("丙"), QStringLiteral("三号"));
        for (int r = 1; r < first.table.gridRowCount(); ++r)
            shown.append(first.table.rowTexts(r).join(QLatin1Char('|')));
        ASSERT_EQ(shown.size(), 3);
    }

    Window second(folder());
    QStringList restored;
    for (int r = 1; r < second.table.gridRowCount(); ++r)
        restored.append(second.table.rowTexts(r).join(QLatin1Char('|')));
    EXPECT_EQ(restored, shown);
    EXPECT_EQ(second.collector.duplicateCountText(), QStringLiteral("1"));
    second.collector.frontReady();
    EXPECT_EQ(
        second.seen.questions, QStringList { QStringLiteral("上次采集未完成（已采集 3 条），是否继续？") });
    EXPECT_FALSE(second.runningTimers().empty());
    ASSERT_NE(second.collector.lane(Site::Sogou), nullptr);
    EXPECT_EQ(second.collector.lane(Site::Sogou)->pendingSearches(), chaoyangAreaSearches());
    EXPECT_EQ(second.collector.lane(Site::Sogou)->searchNumber(), 2);
}

} // namespace
