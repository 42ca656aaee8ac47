#include "engine/Lane.h"
#include "support/EngineFixture.h"
#include "support/MockCityCatalogue.h"
#include "support/SimulatedSite.h"

#include <QSet>
#include <gtest/gtest.h>
#include <string>

namespace {

// A sweep of the whole mock city (河北 廊坊, ten county-level areas and their
// towns) on a site that shows at most 3 pages of 10 for any search.
class WholeCitySweepTest : public EngineFixture
{
protected:
    static constexpr int Pages = 3;
    static constexpr int PerPage = 10;

    WholeCitySweepTest()
        : m_catalogue(mockCityCatalogue(m_city, Pages, PerPage))
    { }

    // Starts the sweep with the towns split as given and ticks it up to
    // `limit` ticks; false when it did not start.
    bool sweep(TownSplit towns, int limit = 100000)
    {
        EngineParts &parts = *this;
        m_site = std::make_unique<SimulatedSite>(parts, Site::Sogou, m_catalogue);
        boxes.towns = towns;
        if (!start(MockCityShops::regionText(), MockCityShops::trade(), Site::Sogou))
            return false;
        m_site->tickUntilRunEnds(limit);
        return true;
    }

    // The share of the city's shops in the table.
    double recall() const
    {
        QSet<QString> names;
        for (int r = 1; r <= run.rowCount; ++r)
            names.insert(table.cell(2, r));
        int found = 0;
        for (const MockCityShops::Shop &shop : m_city.shops())
            found += names.contains(shop.name) ? 1 : 0;
        return double(found) / double(m_city.shops().size());
    }

    int searches() const { return int(seen.reports.size()); }
    EngineParts &parts() { return *this; }

    MockCityShops m_city;
    SimulatedSite::Catalogue m_catalogue;
    std::unique_ptr<SimulatedSite> m_site;
};

// The site cut short the city's search and the dense areas': each of those
// areas goes on in its towns at once, the others do not, and the sweep sees
// every shop with the fewest searches that can.
TEST_F(WholeCitySweepTest, AreasTheSiteCutShortGoOnInTheirTownsAndTheSweepSeesEveryShop)
{
    ASSERT_TRUE(sweep(TownSplit::Auto));
    EXPECT_EQ(seen.endings, QList<RunEnding> { RunEnding::Finished });
    EXPECT_GE(recall(), 0.95);
    EXPECT_LE(searches(), 1.3 * m_city.leastSearches(Pages * PerPage));

    // Right after each area search the site cut short come the searches of
    // that area's towns, in the data's order; an area it did not cut short
    // has no town searches.
    for (int i = 0; i < seen.reports.size(); ++i) {
        const SearchReport &report = seen.reports.at(i);
        if (!report.search.town.isEmpty() || report.search.district.isEmpty())
            continue;
        const auto area = std::find_if(m_city.areas().cbegin(), m_city.areas().cend(),
            [&](const MockCityShops::Area &a) { return a.area.name == report.search.district; });
        ASSERT_NE(area, m_city.areas().cend());
        EXPECT_EQ(report.cutShort, area->shops > Pages * PerPage) << report.search.district.toStdString();
        QStringList followedBy;
        for (int j = i + 1; j < seen.reports.size() && !seen.reports.at(j).search.town.isEmpty(); ++j) {
            EXPECT_EQ(seen.reports.at(j).search.district, report.search.district);
            followedBy.append(seen.reports.at(j).search.town);
        }
        QStringList towns;
        if (report.cutShort) {
            for (const MockCityShops::Town &town : area->towns)
                towns.append(town.name);
        }
        EXPECT_EQ(followedBy, towns) << report.search.district.toStdString();
    }
    // A town's search looks cut short only when its last page is as full as
    // its first: a town of exactly 20 or 30 shops, which the sweep cannot
    // tell from more. No town holds more than the site shows.
    int stillCut = 0;
    for (const SearchReport &report : seen.reports) {
        if (report.search.town.isEmpty() || !report.cutShort)
            continue;
        ++stillCut;
        for (const MockCityShops::Area &area : m_city.areas()) {
            for (const MockCityShops::Town &town : area.towns) {
                if (area.area.name == report.search.district && town.name == report.search.town)
                    EXPECT_TRUE(town.shops >= 2 * PerPage && town.shops % PerPage == 0) << town.shops;
            }
        }
    }
    EXPECT_EQ(collector.townsStillCutShort(), stillCut);
    // The count of the searches grew as the towns were added.
    EXPECT_EQ(seen.reports.last().total, searches());
}

// The user's choice: never, the city and every area; always, every area and
// then every town of it.
TEST_F(WholeCitySweepTest, NeverSearchesTheCityAndItsAreasAlwaysEveryTownToo)
{
    ASSERT_TRUE(sweep(TownSplit::Never));
    EXPECT_EQ(searches(), 1 + int(m_city.areas().size()));
    for (const SearchReport &report : seen.reports)
        EXPECT_TRUE(report.search.town.isEmpty());
    const double cityAndAreas = recall();
    EXPECT_LT(cityAndAreas, 0.5) << "a site that caps every search hides most of the city";

    seen.reports.clear();
    collector.clearTable();
    ASSERT_TRUE(sweep(TownSplit::Always));
    int towns = 0;
    for (const MockCityShops::Area &area : m_city.areas())
        towns += int(area.towns.size());
    EXPECT_EQ(searches(), 1 + int(m_city.areas().size()) + towns);
    EXPECT_GE(recall(), 0.95);
}

// A town whose search the site still cuts short cannot be split further: it
// is counted, said at the run's end, and the sweep goes on.
TEST_F(WholeCitySweepTest, TownSearchStillCutShortIsCountedAndSaid)
{
    // Rules that read one page of each search: every town of more than 10
    // shops in an area of more than 10 is still cut short.
    ASSERT_TRUE(SimulatedSite::placeRules(dataFolder(), Site::Sogou, [](QJsonObject &rules) {
        QJsonObject timings = rules.value(QStringLiteral("timings")).toObject();
        timings.insert(QStringLiteral("pageCap"), 1);
        rules.insert(QStringLiteral("timings"), timings);
    }));
    ASSERT_TRUE(sweep(TownSplit::Auto));
    int expected = 0;
    for (const MockCityShops::Area &area : m_city.areas()) {
        for (const MockCityShops::Town &town : area.towns)
            expected += area.shops > PerPage && town.shops > PerPage ? 1 : 0;
    }
    ASSERT_GT(expected, 0);
    int stillCut = 0;
    for (const SearchReport &report : seen.reports)
        stillCut += !report.search.town.isEmpty() && report.cutShort ? 1 : 0;
    EXPECT_EQ(stillCut, expected);
    EXPECT_EQ(collector.townsStillCutShort(), stillCut);
    EXPECT_EQ(collector.statusText(), QStringLiteral("已完成\n%1 个乡镇搜索仍被截断").arg(stillCut));
}

// A run stopped in the middle of an area's towns and started again from
// what it left ends with what an uninterrupted run collects.
TEST_F(WholeCitySweepTest, RunResumedInTheMiddleOfASplitEndsAsAnUninterruptedOneDoes)
{
    ASSERT_TRUE(sweep(TownSplit::Auto));
    QStringList whole;
    for (int r = 1; r <= run.rowCount; ++r)
        whole.append(table.cell(2, r));
    whole.sort();
    const int wholeSearches = searches();

    seen.reports.clear();
    collector.clearTable();
    ASSERT_TRUE(sweep(TownSplit::Auto, 0));
    // Into the towns of the first area the site cut short.
    for (int i = 0; i < 2000 && collector.lane(Site::Sogou)->search().town.isEmpty(); ++i)
        SimulatedSite::tick(parts(), { m_site.get() });
    Lane &lane = *collector.lane(Site::Sogou);
    ASSERT_FALSE(lane.search().town.isEmpty());
    const QList<SearchEntry> pending = lane.pendingSearches();
    const QHash<Site, int> done { { Site::Sogou, lane.searchesDone() } };
    const RunSettings settings = run.settings;
    collector.stopRun();

    ASSERT_TRUE(collector.resumeRun(settings, pending, done));
    SimulatedSite::tickUntilRunEnds(parts(), { m_site.get() }, 100000);
    EXPECT_EQ(collector.lastEnding(), RunEnding::Finished);
    QStringList resumed;
    for (int r = 1; r <= run.rowCount; ++r)
        resumed.append(table.cell(2, r));
    resumed.sort();
    EXPECT_EQ(resumed, whole);
    // Its searches: those of the first part, the one stopped again, and the rest.
    EXPECT_EQ(seen.reports.size(), wholeSearches + 1);
    EXPECT_EQ(seen.reports.last().total, wholeSearches);
}

} // namespace
