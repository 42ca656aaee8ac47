#include "EndToEnd.h"
#include "So360MockSite.h"
#include "app/MainWindow.h"
#include "engine/CollectionRun.h"
#include "engine/Collector.h"
#include "engine/IBrowser.h"
#include "engine/Lane.h"
#include "engine/RunProgress.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTimer>

namespace {

constexpr int tickMs = 300;

const QStringList sweepSearches { QStringLiteral("辽宁 朝阳  餐饮 "),
    QStringLiteral("辽宁 朝阳 双塔区 餐饮 "), QStringLiteral("辽宁 朝阳 龙城区 餐饮 "),
    QStringLiteral("辽宁 朝阳 朝阳县 餐饮 "), QStringLiteral("辽宁 朝阳 建平县 餐饮 "),
    QStringLiteral("辽宁 朝阳 喀喇沁左翼蒙古族自治县 餐饮 "), QStringLiteral("辽宁 朝阳 北票市 餐饮 "),
    QStringLiteral("辽宁 朝阳 凌源市 餐饮 ") };

class So360EndToEndTest : public EndToEndTest
{
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        m_site = std::make_unique<So360MockSite>(server());
        setEnv("ORVANE_SITE_360", server().origin());
        createWindow();
        ASSERT_TRUE(waitFor([this] { return browser().exists(); }));
        // Queued, so that it counts once the tick is over and the lane has
        // opened its start page.
        QObject::connect(
            &collector(), &Collector::ticked, &collector(),
            [this](Site site) {
                const Lane *lane = collector().lane(site);
                if (lane && lane->state() == Lane::State::Searching)
                    ++m_ticksSearching;
            },
            Qt::QueuedConnection);
    }

    std::unique_ptr<So360MockSite> m_site;
    int m_ticksSearching = 0;
};

class So360SweepTest : public So360EndToEndTest, public ::testing::WithParamInterface<SiteStyle>
{
};

TEST_P(So360SweepTest, SweepsTheRegionAndEachDistrictFollowingTheFirstNextLinkThenStops)
{
    if (GetParam().page)
        m_site->setStartPage(*GetParam().page);
    startRun(control<QRadioButton>(window(), "so360Radio"), QStringLiteral("辽宁 朝阳"),
        QStringLiteral("餐饮"), tickMs);
    ASSERT_TRUE(waitForRunEnd());

    EXPECT_EQ(m_site->searches(), sweepSearches);
    QStringList expected;
    QSet<QString> seen;
    for (const QString &query : sweepSearches) {
        for (const So360MockSite::Listing &l : So360MockSite::listingsFor(query)) {
            if (seen.contains(l.title))
                continue;
            seen.insert(l.title);
            expected.append(QStringList { QString::number(expected.size() + 1), l.title, l.phone, l.addr,
                QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮 ") }
                                .join(QLatin1Char('|')));
        }
    }
    const QStringList rows = gridRows();
    EXPECT_EQ(rows, expected);
    EXPECT_TRUE(rows.contains(QStringLiteral("3|慕容家常菜||慕容街43号|辽宁 朝阳|餐饮 ")));
    EXPECT_TRUE(rows.contains(QStringLiteral("7|建平炖菜|13904214343|建平路47号|辽宁 朝阳|餐饮 ")));
    EXPECT_EQ(control<QLineEdit>(window(), "rowCountEdit")->text(), QString::number(rows.size()));
    EXPECT_EQ(collector().run().duplicateCount, 2);

    // Each page is turned to once, always by the first of the pager's two
    // "下一页" links.
    QStringList turns;
    for (const QString &request : m_site->requests()) {
        if (!request.endsWith(QLatin1String("#search")))
            turns.append(request);
    }
    EXPECT_EQ(turns,
        (QStringList { sweepSearches.at(0) + "#2#first", sweepSearches.at(0) + "#3#first",
            sweepSearches.at(1) + "#2#first" }));

    EXPECT_TRUE(finishedByItself());
}

INSTANTIATE_TEST_SUITE_P(Pages, So360SweepTest, ::testing::ValuesIn(siteStyles), siteStyleName);

// The site's sign that there is nothing ends the search once the page has
// been read, rather than after the stall limit's still ticks.
TEST_F(So360EndToEndTest, EmptyResultPageEndsTheSearchAsNoResultsOnceRead)
{
    QList<SearchReport> reports;
    QObject::connect(&collector(), &Collector::searchReported, &collector(),
        [&reports](const SearchReport &report) { reports.append(report); });
    // No city of that name: one search of the region, which finds nothing.
    startRun(control<QRadioButton>(window(), "so360Radio"), QStringLiteral("某省 无名"),
        QStringLiteral("餐饮"), tickMs);
    ASSERT_TRUE(waitForRunEnd(60000));

    EXPECT_EQ(m_site->requests(), QStringList { QStringLiteral("某省 无名  餐饮 #1#search") });
    EXPECT_TRUE(gridRows().isEmpty());
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first().outcome, SearchOutcome::NoResults);
    // The tick that types the search and the one that reads the page, which
    // ends it; a late-painting page may take a tick or two more.
    EXPECT_LE(m_ticksSearching, 5);
    EXPECT_TRUE(finishedByItself());
}

} // namespace
