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
    // How a search with pages ends when the probe recognises nothing: the
    // stall check gives it up, unless the site has a sign of its last page
    // of its own.
    SearchOutcome pagesUnprobed;
};

void PrintTo(const SweepCase &c, std::ostream *os)
{
    *os << c.name;
}

class SiteSweepTest : public EngineFixture, public ::testing::WithParamInterface<SweepCase>
{
protected:
    // Sweeps 餐饮 in 辽宁 朝阳 on the row's site: the whole city, then each of
    // its areas; false when the run did not end by itself.
    bool sweep()
    {
        SimulatedSite site(*this, GetParam().site, chaoyangCatalogue());
        if (!start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), GetParam().site))
            return false;
        site.tickUntilRunEnds(300);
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
    // The searches the stall check gave up.
    int givenUp() const { return int(seen.log.filter(QStringLiteral("dead step=")).size()); }
};

TEST_P(SiteSweepTest, EachSearchEndsAtItsLastPageOrAtTheSignOfNoResults)
{
    ASSERT_TRUE(sweep());
    EXPECT_EQ(seen.endings, QList<RunEnding> { RunEnding::Finished });
    EXPECT_EQ(rows(), listed());
    EXPECT_EQ(run.duplicateCount, 0) << "a page was read twice";
    EXPECT_EQ(districts(), QStringList { QString() } + chaoyangAreas);
    EXPECT_EQ(outcomes(),
        (QList<SearchOutcome> { SearchOutcome::Done, SearchOutcome::Done }
            + QList<SearchOutcome>(chaoyangAreas.size() - 1, SearchOutcome::NoResults)));
    EXPECT_EQ(rowsOfEachSearch(), (QList<int> { 8, 4 } + QList<int>(chaoyangAreas.size() - 1, 0)));
    EXPECT_EQ(givenUp(), 0) << seen.log.filter(QStringLiteral("dead step=")).join('\n').toStdString();
}

TEST_P(SiteSweepTest, PagesTheRulesDoNotRecogniseAreGivenUpAfterTheStallLimit)
{
    ASSERT_TRUE(
        SimulatedSite::placeRulesWithFixedProbe(dataFolder(), GetParam().site, QStringLiteral("unknown")));
    ASSERT_TRUE(sweep());
    ASSERT_FALSE(collector.rules(GetParam().site).isBuiltIn());
    EXPECT_EQ(seen.endings, QList<RunEnding> { RunEnding::Finished });
    // The lists are still read: only their ends are not seen.
    EXPECT_EQ(rows(), listed());
    const SearchOutcome pages = GetParam().pagesUnprobed;
    EXPECT_EQ(outcomes(),
        (QList<SearchOutcome> { pages, pages }
            + QList<SearchOutcome>(chaoyangAreas.size() - 1, SearchOutcome::Unrecognized)));
    const int unrecognised = int(outcomes().count(SearchOutcome::Unrecognized));
    EXPECT_EQ(givenUp(), unrecognised);
    EXPECT_EQ(seen.notices.filter(QStringLiteral("有 %1 个搜索的页面无法识别").arg(unrecognised)).size(), 1)
        << seen.notices.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sites, SiteSweepTest,
    ::testing::Values(SweepCase { "Sogou", Site::Sogou, SearchOutcome::Unrecognized },
        // Its paging script and page counter ("3/3页") tell the last page.
        SweepCase { "Gaode", Site::Gaode, SearchOutcome::Done },
        SweepCase { "Baidu", Site::Baidu, SearchOutcome::Unrecognized },
        SweepCase { "Tengxun", Site::Tengxun, SearchOutcome::Unrecognized },
        SweepCase { "So360", Site::So360, SearchOutcome::Unrecognized }),
    [](const ::testing::TestParamInfo<SweepCase> &info) { return std::string(info.param.name); });

} // namespace
