#include "EndToEnd.h"
#include "GaodeMockSite.h"
#include "app/MainWindow.h"
#include "data/HttpClient.h"
#include "data/RegionTable.h"
#include "engine/CollectionRun.h"
#include "engine/Collector.h"
#include "engine/IBrowser.h"
#include "engine/ITimer.h"
#include "engine/Lane.h"
#include "support/LatencyProbe.h"

#include <QLineEdit>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QPushButton>
#include <QRadioButton>
#include <iostream>

namespace {

// The window's diagnostic lines (its log), which go to the debug level of
// the "orvane.memolog" category, for the life of the object.
class MemoLog
{
public:
    MemoLog()
    {
        QMutexLocker lock(&s_mutex);
        s_lines.clear();
        s_previous = qInstallMessageHandler(&MemoLog::handle);
        QLoggingCategory::setFilterRules(QStringLiteral("orvane.memolog.debug=true"));
    }
    ~MemoLog()
    {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(s_previous);
    }

    QStringList lines() const
    {
        QMutexLocker lock(&s_mutex);
        return s_lines;
    }
    int count(const QString &line) const { return int(lines().count(line)); }
    int countStartingWith(const QString &prefix) const
    {
        int n = 0;
        for (const QString &line : lines())
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (context.category && qstrcmp(context.category, "orvane.memolog") == 0) {
            QMutexLocker lock(&s_mutex);
            s_lines.append(message);
            return;
        }
        if (s_previous)
            s_previous(type, context, message);
    }

    static inline QMutex s_mutex;
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

// Every listing of the mock site whose record names a province of the table,
// in the order a run over the city and its two districts collects them.
const QStringList expectedRows {
    QStringLiteral("1|双塔烧烤|0421-2810001|辽宁省朝阳市双塔区友谊大街1号|辽宁 朝阳|餐饮 "),
    QStringLiteral("2|朝阳面馆|13912340002|辽宁省朝阳市双塔区朝阳大街2号|辽宁 朝阳|餐饮 "),
    QStringLiteral("3|龙城火锅|0421-3810001|辽宁省朝阳市龙城区龙山街1号|辽宁 朝阳|餐饮 "),
    QStringLiteral("4|龙城快餐|13912350002|辽宁省朝阳市龙城区龙山街2号|辽宁 朝阳|餐饮 "),
    QStringLiteral("5|老边饺子|0421-2810003 13912340003|辽宁省朝阳市双塔区新华路3号|辽宁 朝阳|餐饮 "),
    QStringLiteral("6|龙城酒家|0421-3810004|辽宁省朝阳市龙城区龙山街4号|辽宁 朝阳|餐饮 "),
};

constexpr int tickMs = 300;

class GaodeEndToEndTest : public EndToEndTest
{
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        m_site = std::make_unique<GaodeMockSite>(server());
        setEnv("ORVANE_SITE_GAODE", m_site->origin());
        setEnv("ORVANE_SITE_GAODE_WAIT", m_site->waitOrigin());
        createWindow();
        ASSERT_TRUE(waitFor([this] { return browser().exists(); }));
    }

    void start()
    {
        startRun(control<QRadioButton>(window(), "gaodeRadio"), QStringLiteral("辽宁 朝阳"),
            QStringLiteral("餐饮"), tickMs);
    }

    GaodeMockSite &site() { return *m_site; }

    void expectStoppedByItself()
    {
        EXPECT_TRUE(finishedByItself());
        EXPECT_TRUE(lanesEnded());
        // No search was given up: each ended at its last page or found nothing.
        for (const SearchOutcome outcome : outcomes())
            EXPECT_TRUE(outcome == SearchOutcome::Done || outcome == SearchOutcome::NoResults)
                << SearchOutcomes::text(outcome).toStdString();
        EXPECT_EQ(control<QPushButton>(window(), "startButton")->text(), QStringLiteral("开始采集"));
        EXPECT_FALSE(verificationPanelShown());
        EXPECT_EQ(collector().verification(), Verification::None);
    }

    MemoLog log;

private:
    std::unique_ptr<GaodeMockSite> m_site;
};

// ---- A whole run, and the two ways a search ends on its last page ---------

struct EndingRow
{
    const char *name;
    bool counterShown;
    std::optional<MockStartPage> page; // none: the mock site's own default
};

class GaodeEndingTest : public GaodeEndToEndTest, public ::testing::WithParamInterface<EndingRow>
{
};

TEST_P(GaodeEndingTest, CollectsEveryPlaceOfTheCityAndItsDistricts)
{
    const EndingRow &row = GetParam();
    site().setCounterShown(row.counterShown);
    if (row.page)
        site().setStartPage(*row.page);
    site().failOnce(QStringLiteral("B0ST03")); // the second attempt gets it
    const int loadsBefore = RegionTable::loadCount();

    start();
    ASSERT_TRUE(waitForRunEnd(120000)) << log.lines().join('\n').toStdString();

    EXPECT_EQ(site().searches(),
        (QStringList { QStringLiteral("辽宁 朝阳  餐饮 "), QStringLiteral("辽宁 朝阳 双塔区 餐饮 "),
            QStringLiteral("辽宁 朝阳 龙城区 餐饮 "), QStringLiteral("辽宁 朝阳 朝阳县 餐饮 "),
            QStringLiteral("辽宁 朝阳 建平县 餐饮 "),
            QStringLiteral("辽宁 朝阳 喀喇沁左翼蒙古族自治县 餐饮 "),
            QStringLiteral("辽宁 朝阳 北票市 餐饮 "), QStringLiteral("辽宁 朝阳 凌源市 餐饮 ") }));
    EXPECT_EQ(gridRows(), expectedRows);
    // The places listed both city-wide and in their district come back once more each.
    EXPECT_EQ(control<QLineEdit>(window(), "duplicateCountEdit")->text(), QStringLiteral("4"));
    EXPECT_EQ(control<QLineEdit>(window(), "rowCountEdit")->text(), QStringLiteral("6"));
    EXPECT_EQ(site().detailRequests().count(QStringLiteral("B0ST03")), 2);
    // Listed, asked for, and left out: no codes, or a province the table lacks.
    EXPECT_EQ(site().detailRequests().count(QStringLiteral("B0ST04")), 1);
    EXPECT_EQ(site().detailRequests().count(QStringLiteral("B0LC03")), 1);

    // The region file is read at the start and then only when the codes change.
    const QStringList pairs = site().servedCodePairs();
    int changes = 0;
    QString previous;
    for (const QString &pair : pairs) {
        changes += pair != previous ? 1 : 0;
        previous = pair;
    }
    EXPECT_EQ(RegionTable::loadCount() - loadsBefore, 1 + changes) << pairs.join(' ').toStdString();
    EXPECT_LT(changes, pairs.size());

    // The city and its two districts read to their last page; the site has
    // nothing in the other five areas.
    EXPECT_EQ(outcomes(),
        (QList<SearchOutcome>(3, SearchOutcome::Done) + QList<SearchOutcome>(5, SearchOutcome::NoResults)))
        << log.lines().join('\n').toStdString();
    expectStoppedByItself();
}

// The last page (no "next" button, or the counter at its last) ends each
// search there.
INSTANTIATE_TEST_SUITE_P(LastPage, GaodeEndingTest,
    ::testing::Values(EndingRow { "PageCounter", true, std::nullopt },
        EndingRow { "NoPageCounter", false, std::nullopt },
        EndingRow { "PageCounterNoSubFrameListsPaintedLate", true, siteStyles[1].page },
        EndingRow { "NoPageCounterSandboxedSubFrameListsPaintedLate", false, siteStyles[2].page }),
    [](const ::testing::TestParamInfo<EndingRow> &info) { return std::string(info.param.name); });

// ---- A slow site does not freeze the window ------------------------------

TEST_F(GaodeEndToEndTest, WindowKeepsRespondingWhileEveryDetailTakesTwoSeconds)
{
    site().setDetailDelayMs(2000);
    LatencyProbe probe;
    probe.start();
    start();
    ASSERT_TRUE(waitForRunEnd(240000)) << log.lines().join('\n').toStdString();
    probe.stop();
    RecordProperty("max_lateness_ms", int(probe.maxLatenessMs()));
    std::cout << "largest lateness of a 20 ms timer: " << probe.maxLatenessMs() << " ms\n";

    EXPECT_EQ(gridRows(), expectedRows);
    EXPECT_EQ(site().detailRequests().size(), 12);
    // Waiting for one answer on this thread would hold it for two seconds.
    EXPECT_LT(probe.maxLatenessMs(), 1000);
    expectStoppedByItself();
}

// A page turn that takes several ticks leaves the page before it on screen;
// that list is not the next page's and is read only once.
TEST_F(GaodeEndToEndTest, SlowPageTurnReadsEveryPageOnce)
{
    site().setLaterPageDelayMs(3 * tickMs);
    start();
    ASSERT_TRUE(waitForRunEnd()) << log.lines().join('\n').toStdString();

    EXPECT_EQ(gridRows(), expectedRows);
    EXPECT_EQ(site().detailRequests().size(), 12) << site().detailRequests().join(' ').toStdString();
    EXPECT_EQ(control<QLineEdit>(window(), "duplicateCountEdit")->text(), QStringLiteral("4"));
    expectStoppedByItself();
}

TEST_F(GaodeEndToEndTest, ClosingTheWindowDropsTheDetailRequestInFlight)
{
    site().setDetailDelayMs(5000);
    start();
    ASSERT_TRUE(waitFor([this] { return !site().detailRequests().isEmpty(); }, 60000))
        << log.lines().join('\n').toStdString();
    window().close();
    // No answer of the client can reach the window any more.
    EXPECT_EQ(dynamic_cast<HttpClient &>(collector().http()).pendingCount(), 0);
}

// ---- The site's defences --------------------------------------------------

TEST_F(GaodeEndToEndTest, TooFastDetoursThroughThePlacePageAndFetchesThePageAgain)
{
    // The third place of the first page.
    const QString third = QStringLiteral("B0LC01");
    site().answerTooFastOnce(third);

    start();
    // Until its answer is in: the first two are duplicates by then.
    ASSERT_TRUE(waitFor(
        [&] { return site().detailRequests().count(third) >= 2 && collector().run().rowCount >= 3; }, 60000))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(site().detailRequests().mid(0, 6),
        (QStringList { "B0ST01", "B0ST02", third, "B0ST01", "B0ST02", third }));
    EXPECT_EQ(control<QLineEdit>(window(), "duplicateCountEdit")->text(), QStringLiteral("2"));
    EXPECT_EQ(gridRows(), expectedRows.mid(0, 3));
    // The detour went through the place's own page.
    EXPECT_GE(site().placePageRequests(third), 1);

    ASSERT_TRUE(waitForRunEnd(120000)) << log.lines().join('\n').toStdString();
    EXPECT_EQ(gridRows(), expectedRows);
    EXPECT_EQ(control<QLineEdit>(window(), "duplicateCountEdit")->text(), QStringLiteral("6"));
    expectStoppedByItself();
}

TEST_F(GaodeEndToEndTest, WaitPageIsLeftByGoingBack)
{
    site().waitOnceOnPage(2);

    start();
    ASSERT_TRUE(waitForRunEnd(120000)) << log.lines().join('\n').toStdString();

    // One visit to the wait page, left by going back: the turn that ended
    // there was asked for again, and no page was lost.
    EXPECT_EQ(site().waitPageRequests(), 1);
    EXPECT_EQ(gridRows(), expectedRows);
    EXPECT_EQ(control<QLineEdit>(window(), "duplicateCountEdit")->text(),
        QString::number(collector().run().duplicateCount));
    expectStoppedByItself();
}

struct VerificationRow
{
    const char *name;
    void (GaodeMockSite::*arrange)(const QString &);
    const char *query;
    int verifyPages;
};

class GaodeVerificationTest : public GaodeEndToEndTest, public ::testing::WithParamInterface<VerificationRow>
{
};

TEST_P(GaodeVerificationTest, WaitsForTheUserThenCollectsOn)
{
    const VerificationRow &row = GetParam();
    (site().*row.arrange)(QString::fromUtf8(row.query));

    start();
    const auto sliderShown = [this] {
        return verificationPanelShown() && collector().verification(Site::Gaode) == Verification::InPage
            && collector().state() == CollectorState::WaitingForVerification;
    };
    ASSERT_TRUE(waitFor(sliderShown, 60000)) << log.lines().join('\n').toStdString();
    const QList<SearchEntry> pending = collector().lane(Site::Gaode)->pendingSearches();
    const QStringList rows = gridRows();
    const int ended = int(reports().size());

    // Far longer than the stall check would allow any search.
    pumpEvents(20 * tickMs);
    EXPECT_TRUE(sliderShown());
    EXPECT_EQ(collector().lane(Site::Gaode)->pendingSearches(), pending);
    EXPECT_EQ(gridRows(), rows);
    EXPECT_EQ(reports().size(), ended);

    // The user drags the slider.
    runInPage(QStringLiteral("solveSlider();"));
    ASSERT_TRUE(waitFor([this] { return !verificationPanelShown(); }, 20000));

    ASSERT_TRUE(waitForRunEnd(120000)) << log.lines().join('\n').toStdString();
    EXPECT_EQ(site().verifyPageRequests(), row.verifyPages);
    EXPECT_EQ(gridRows(), expectedRows);
    expectStoppedByItself();
}

INSTANTIATE_TEST_SUITE_P(Slider, GaodeVerificationTest,
    ::testing::Values(VerificationRow { "VerifyPage", &GaodeMockSite::verifyOnceOnQuery, "双塔区", 1 },
        VerificationRow { "PromptOnTheResultList", &GaodeMockSite::sliderOnceOnQuery, "龙城区", 0 }),
    [](const ::testing::TestParamInfo<VerificationRow> &info) { return std::string(info.param.name); });

} // namespace
