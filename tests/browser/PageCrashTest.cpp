#include "EndToEnd.h"
#include "engine/Lane.h"
#include "SogouMockSite.h"
#include "app/MainWindow.h"
#include "app/WebEngineBrowser.h"
#include "engine/CollectionRun.h"
#include "engine/Collector.h"
#include "engine/IBrowser.h"
#include "engine/RunProgress.h"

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
        createWindow();
        ASSERT_TRUE(waitFor([this] { return browser().exists(); }));
        QObject::connect(&collector(), &Collector::searchReported, &collector(),
            [this](const SearchReport &report) { m_reports.append(report); });
        QObject::connect(&collector(), &Collector::logLine, &collector(),
            [this](const QString &line) { m_log.append(line); });
    }

    // Kills the page's process once it runs and waits for the program to
    // hear of it.
    bool killPage()
    {
        WebEngineBrowser &engine = window().webEngine();
        if (!waitFor([&] { return engine.renderProcessId() > 0 && engine.renderProcessId() != m_killed; }))
            return false;
        const int ended = int(m_log.filter(QStringLiteral("page process ended")).size());
        m_killed = engine.renderProcessId();
        ::kill(pid_t(m_killed), SIGKILL);
        return waitFor([&] { return m_log.filter(QStringLiteral("page process ended")).size() > ended; });
    }

    QRadioButton *sogouRadio() { return control<QRadioButton>(window(), "sogouRadio"); }

    std::unique_ptr<SogouMockSite> m_site;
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

} // namespace
