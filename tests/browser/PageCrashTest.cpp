#include "EndToEnd.h"
#include "So360MockSite.h"
#include "SogouMockSite.h"
#include "app/MainWindow.h"
#include "app/WebEngineBrowser.h"
#include "engine/CollectionRun.h"
#include "engine/Collector.h"
#include "engine/IBrowser.h"
#include "engine/ITimer.h"
#include "engine/Lane.h"
#include "engine/RunProgress.h"
#include "engine/RunSettings.h"

#include <QMap>
#include <QRadioButton>
#include <QSet>
#include <csignal>
#include <sys/types.h>

namespace {

// The page's render process killed in the middle of a run, by its id, as a
// crash or the system's out-of-memory killer would end it.
class PageCrashTest : public EndToEndTest
{
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        m_site = std::make_unique<SogouMockSite>(server());
        setEnv("ORVANE_SITE_SOGOU", server().origin());
        m_so360 = std::make_unique<So360MockSite>(m_so360Server);
        setEnv("ORVANE_SITE_360", m_so360Server.origin());
        createWindow();
        ASSERT_TRUE(waitFor([this] { return browser().exists(); }));
        QObject::connect(&collector(), &Collector::searchReported, &collector(),
            [this](const SearchReport &report) { m_reports.append(report); });
        QObject::connect(&collector(), &Collector::logLine, &collector(),
            [this](const QString &line) { m_log.append(line); });
    }

    // The render process of the page of that map's lane; 0 when it has none.
    qint64 pageProcessOf(Site site)
    {
        const Lane *lane = collector().lane(site);
        auto *page = lane ? dynamic_cast<WebEngineBrowser *>(lane->currentPage()) : nullptr;
        return page ? page->renderProcessId() : 0;
    }

    // Kills the page's process once it runs and waits for the program to
    // hear of it.
    bool killPage() { return killPage(window().webEngine()); }
    bool killPage(WebEngineBrowser &engine)
    {
        if (!waitFor([&] { return engine.renderProcessId() > 0 && engine.renderProcessId() != m_killed; }))
            return false;
        const int ended = int(m_log.filter(QStringLiteral("page process ended")).size());
        m_killed = engine.renderProcessId();
        ::kill(pid_t(m_killed), SIGKILL);
        return waitFor([&] { return m_log.filter(QStringLiteral("page process ended")).size() > ended; });
    }

    QRadioButton *sogouRadio() { return control<QRadioButton>(window(), "sogouRadio"); }

    std::unique_ptr<SogouMockSite> m_site;
    MockHttpServer m_so360Server;
    std::unique_ptr<So360MockSite> m_so360;
    QList<SearchReport> m_reports;
    QStringList m_log;
    qint64 m_killed = 0;
};

// Killed after the first page was read, the page comes back and the search
// starts over from its first page: every listing is collected once, and those
// read before the crash come back as duplicates.
TEST_F(PageCrashTest, KilledPageIsLoadedAgainAndTheSearchStartsOver)
{
    const QString region = QStringLiteral("某省 无名");
    const QString query = QStringLiteral("某省 无名  餐饮 ");
    startRun(sogouRadio(), region, QStringLiteral("餐饮"));
    ASSERT_TRUE(waitFor([this] { return collector().run().rowCount >= SogouMockSite::PageSize; }, 60000));
    const int before = collector().run().rowCount;
    ASSERT_TRUE(killPage());
    ASSERT_TRUE(waitForRunEnd());

    QStringList titles;
    for (const QString &row : gridRows())
        titles.append(row.section(QLatin1Char('|'), 1, 1));
    QStringList expected;
    for (const SogouMockSite::Listing &listing : SogouMockSite::listingsFor(query))
        expected.append(listing.title);
    EXPECT_EQ(titles, expected);
    EXPECT_GE(collector().run().duplicateCount, before) << "the first page read again";
    EXPECT_EQ(m_site->queries(), (QStringList { query, query })) << "the search typed again on the new page";
    ASSERT_EQ(m_reports.size(), 1);
    EXPECT_EQ(m_reports.first().outcome, SearchOutcome::Done);
    EXPECT_TRUE(finishedByItself());
}

// A page that keeps dying is given up after three fresh starts: that search
// ends as 页面崩溃, the log says why, and the run goes on with the next one.
TEST_F(PageCrashTest, SearchWhosePageKeepsDyingIsGivenUpAndTheRunGoesOn)
{
    startRun(sogouRadio(), QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"));
    for (int i = 0; i <= Lane::MaxPageRestarts; ++i)
        ASSERT_TRUE(killPage()) << "kill " << i;
    ASSERT_TRUE(waitForRunEnd());

    ASSERT_EQ(m_reports.size(), 8);
    EXPECT_EQ(m_reports.at(0).outcome, SearchOutcome::PageCrashed);
    EXPECT_EQ(m_reports.at(1).outcome, SearchOutcome::Done);
    EXPECT_EQ(m_reports.at(2).outcome, SearchOutcome::Done);
    EXPECT_EQ(m_log.filter(QStringLiteral("it is given up")).size(), 1) << m_log.join('\n').toStdString();
    // The districts' listings are all there.
    QSet<QString> titles;
    for (const QString &row : gridRows())
        titles.insert(row.section(QLatin1Char('|'), 1, 1));
    for (const QString &district :
        { QStringLiteral("辽宁 朝阳 双塔区 餐饮 "), QStringLiteral("辽宁 朝阳 龙城区 餐饮 ") }) {
        for (const SogouMockSite::Listing &listing : SogouMockSite::listingsFor(district))
            EXPECT_TRUE(titles.contains(listing.title)) << listing.title.toStdString();
    }
}

// Two maps side by side, and one map's page killed: that lane loads its page
// again and starts its search over, while the other map's page lives on in
// the same process and its lane sweeps on. Both maps' listings are all there.
TEST_F(PageCrashTest, KilledPageOfOneMapRestartsItsLaneAloneWhileTheOtherSweepsOn)
{
    std::optional<RunSettings> settings = RunSettings::fromBoxes(QList<Site> { Site::Sogou, Site::So360 },
        QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), QString(), false, false);
    ASSERT_TRUE(settings);
    settings->towns = TownSplit::Never;
    ASSERT_TRUE(waitFor([this] { return collector().seenShopCount() >= 0; }));
    ASSERT_TRUE(collector().startRun(*settings));
    for (const std::unique_ptr<Lane> &lane : collector().lanes()) {
        if (ITimer *timer = lane->timer())
            timer->setInterval(300);
    }
    ASSERT_EQ(collector().lanes().size(), 2u);
    ASSERT_TRUE(waitFor([this] { return collector().run().rowCount >= SogouMockSite::PageSize; }, 60000));
    const qint64 so360Page = pageProcessOf(Site::So360);
    ASSERT_GT(so360Page, 0);
    auto *sogouPage = dynamic_cast<WebEngineBrowser *>(collector().lane(Site::Sogou)->currentPage());
    ASSERT_NE(sogouPage, nullptr);
    ASSERT_TRUE(killPage(*sogouPage));
    EXPECT_NE(m_killed, so360Page) << "each map's page has a render process of its own";

    ASSERT_TRUE(waitFor([&] { return pageProcessOf(Site::Sogou) > 0; }, 30000)) << "Sogou's page came back";
    EXPECT_NE(pageProcessOf(Site::Sogou), m_killed);
    if (collector().lane(Site::So360)->isActive())
        EXPECT_EQ(pageProcessOf(Site::So360), so360Page) << "360's page was left alone";
    ASSERT_TRUE(waitForRunEnd(180000));
    EXPECT_TRUE(finishedByItself());
    EXPECT_EQ(m_log.filter(QStringLiteral("page process ended")).size(), 1) << m_log.join('\n').toStdString();

    // Every search of both maps ran to its end, the killed one included (the
    // mock's other areas have nothing, and say so).
    QMap<Site, int> searches;
    for (const SearchReport &report : m_reports) {
        EXPECT_TRUE(report.outcome == SearchOutcome::Done || report.outcome == SearchOutcome::NoResults)
            << report.search.district.toStdString() << " "
            << SearchOutcomes::text(report.outcome).toStdString();
        ++searches[report.search.site];
    }
    EXPECT_EQ(searches.value(Site::Sogou), searches.value(Site::So360));
    EXPECT_GE(searches.value(Site::Sogou), 3);
    QSet<QString> titles;
    for (const QString &row : gridRows())
        titles.insert(row.section(QLatin1Char('|'), 1, 1));
    for (const QString &district : { QString(), QStringLiteral("双塔区"), QStringLiteral("龙城区") }) {
        for (const SogouMockSite::Listing &listing :
            SogouMockSite::listingsFor(QStringLiteral("辽宁 朝阳 %1 餐饮 ").arg(district)))
            EXPECT_TRUE(titles.contains(listing.title)) << listing.title.toStdString();
        for (const So360MockSite::Listing &listing :
            So360MockSite::listingsFor(QStringLiteral("辽宁 朝阳 %1 餐饮").arg(district)))
            EXPECT_TRUE(titles.contains(listing.title)) << listing.title.toStdString();
    }
}

} // namespace
