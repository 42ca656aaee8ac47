#include "engine/SiteRules.h"
#include "support/EngineFixture.h"
#include "support/SimulatedSite.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// `count` places of a district, whose names and telephones are unique to them.
QList<SimulatedListing> places(const QString &name, int first, int count, const QString &districtCode)
{
    QList<SimulatedListing> listings;
    for (int i = first; i < first + count; ++i) {
        listings.append({ QStringLiteral("%1%2号店").arg(name).arg(i),
            QStringLiteral("1390421%1").arg(i, 4, 10, QLatin1Char('0')),
            QStringLiteral("%1路%2号").arg(name).arg(i), districtCode });
    }
    return listings;
}

// What the sites list for 餐饮 in 辽宁 朝阳: three pages for the whole city,
// two for 双塔区 and nothing in its other areas.
SimulatedSite::Catalogue chaoyangCatalogue()
{
    const QString shuangta = QStringLiteral("211302");
    const QString longcheng = QStringLiteral("211303");
    return {
        { QStringLiteral("辽宁 朝阳 餐饮"),
            { places(QStringLiteral("朝阳"), 1, 3, shuangta), places(QStringLiteral("朝阳"), 4, 3, longcheng),
                places(QStringLiteral("朝阳"), 7, 2, shuangta) } },
        { QStringLiteral("辽宁 朝阳 双塔区 餐饮"),
            { places(QStringLiteral("双塔"), 11, 3, shuangta),
                places(QStringLiteral("双塔"), 14, 1, shuangta) } },
    };
}

struct SweepCase
{
    const char *name;
    Site site;
    // The last page still offers a "next" link that turns nowhere.
    bool nextStays;
};

void PrintTo(const SweepCase &c, std::ostream *os)
{
    *os << c.name;
}

class SiteSweepTest : public EngineFixture, public ::testing::WithParamInterface<SweepCase>
{
protected:
    // Sweeps 餐饮 in 辽宁 朝阳 on the row's site: the whole city, then each
    // area; false when the run did not end by itself.
    bool sweep(const std::function<void(SimulatedSite &)> &setUp = {})
    {
        SimulatedSite site(*this, GetParam().site, chaoyangCatalogue());
        site.nextStaysOnLastPage = GetParam().nextStays;
        if (setUp)
            setUp(site);
        if (!start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), GetParam().site))
            return false;
        site.tickUntilRunEnds(500);
        return !collector.isRunning();
    }

    // "name|telephone" of every row of the table, and of every listing of
    // the catalogue, in order.
    QStringList rows() const
    {
        QStringList texts;
        for (int r = 1; r <= run.rowCount; ++r)
            texts.append(table.cell(2, r) + QLatin1Char('|') + table.cell(3, r));
        texts.sort();
        return texts;
    }
    static QStringList listed()
    {
        QStringList texts;
        const SimulatedSite::Catalogue catalogue = chaoyangCatalogue();
        for (const SimulatedSite::Pages &pages : catalogue) {
            for (const QList<SimulatedListing> &page : pages) {
                for (const SimulatedListing &listing : page)
                    texts.append(listing.name + QLatin1Char('|') + listing.phone);
            }
        }
        texts.sort();
        return texts;
    }

    QList<SearchOutcome> outcomes() const
    {
        QList<SearchOutcome> list;
        for (const SearchReport &report : seen.reports)
            list.append(report.outcome);
        return list;
    }
    QList<int> rowsOfEachSearch() const
    {
        QList<int> list;
        for (const SearchReport &report : seen.reports)
            list.append(report.rows);
        return list;
    }
    QStringList districts() const
    {
        QStringList list;
        for (const SearchReport &report : seen.reports)
            list.append(report.search.district);
        return list;
    }
    QList<bool> cutShort() const
    {
        QList<bool> list;
        for (const SearchReport &report : seen.reports)
            list.append(report.cutShort);
        return list;
    }
};

TEST_P(SiteSweepTest, EachSearchEndsAtItsLastPageOrAtTheSignOfNoResults)
{
    ASSERT_TRUE(sweep());
    EXPECT_EQ(seen.endings, QList<RunEnding> { RunEnding::Finished });
    EXPECT_EQ(rows(), listed());
    EXPECT_EQ(run.duplicateCount, 0) << "a page was read twice";
    EXPECT_EQ(districts(), QStringList { QString() } + chaoyangAreas);
    // Only the city and 双塔区 have pages; every area after 双塔区 has none.
    const qsizetype emptyAreas = chaoyangAreas.size() - 1;
    EXPECT_EQ(outcomes(),
        (QList<SearchOutcome> { SearchOutcome::Done, SearchOutcome::Done }
            + QList<SearchOutcome>(emptyAreas, SearchOutcome::NoResults)));
    EXPECT_EQ(rowsOfEachSearch(), (QList<int> { 8, 4 } + QList<int>(emptyAreas, 0)));
    // Each last page was less full than its first: none was cut short.
    EXPECT_EQ(cutShort(), QList<bool>(1 + chaoyangAreas.size(), false));
}

// A site that changed its list: nothing of it is taken for rows, every search
// ends as unrecognised once nothing moved for the rules' stall ticks, and the
// user hears where the rules can be mended.
TEST_P(SiteSweepTest, ListTheRulesDoNotFindEndsEverySearchAsUnrecognised)
{
    ASSERT_TRUE(sweep([](SimulatedSite &site) { site.listRenamed = true; }));
    EXPECT_EQ(seen.endings, QList<RunEnding> { RunEnding::Finished });
    // Baidu's rows come from its own answers, which the first pages still bring.
    if (GetParam().site != Site::Baidu)
        EXPECT_EQ(run.rowCount, 0);
    // The whole city's search and each area's.
    const qsizetype searches = 1 + chaoyangAreas.size();
    EXPECT_EQ(outcomes(), QList<SearchOutcome>(searches, SearchOutcome::Unrecognized));
    EXPECT_EQ(seen.notices.filter(QStringLiteral("有 %1 个搜索的页面无法识别").arg(searches)).size(), 1)
        << seen.notices.join('\n').toStdString();
}

// The rules' page cap ends a search after that many pages, and says the site
// had more to show.
TEST_P(SiteSweepTest, PageCapOfTheRulesEndsASearchCutShort)
{
    // The cap alone: no area goes on in its towns.
    boxes.towns = TownSplit::Never;
    ASSERT_TRUE(SimulatedSite::placeRules(dataFolder(), GetParam().site, [](QJsonObject &rules) {
        QJsonObject timings = rules.value(QStringLiteral("timings")).toObject();
        timings.insert(QStringLiteral("pageCap"), 2);
        rules.insert(QStringLiteral("timings"), timings);
    }));
    ASSERT_TRUE(sweep());
    const qsizetype emptyAreas = chaoyangAreas.size() - 1;
    EXPECT_EQ(rowsOfEachSearch(), (QList<int> { 6, 4 } + QList<int>(emptyAreas, 0)));
    // 双塔区 has two pages: at the cap, only a "next" link still offered
    // says there was more. The areas without pages were not cut short.
    EXPECT_EQ(cutShort(), (QList<bool> { true, GetParam().nextStays } + QList<bool>(emptyAreas, false)));
}

INSTANTIATE_TEST_SUITE_P(Sites, SiteSweepTest,
    ::testing::Values(SweepCase { "Sogou", Site::Sogou, false }, SweepCase { "Gaode", Site::Gaode, false },
        SweepCase { "Baidu", Site::Baidu, false }, SweepCase { "Tengxun", Site::Tengxun, false },
        SweepCase { "So360", Site::So360, false }, SweepCase { "SogouNextLinkStays", Site::Sogou, true },
        SweepCase { "So360NextLinkStays", Site::So360, true }),
    [](const ::testing::TestParamInfo<SweepCase> &info) { return std::string(info.param.name); });

} // namespace
