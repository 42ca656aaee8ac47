#include "EndToEnd.h"
#include "GaodeMockSite.h"
#include "app/MainWindow.h"
#include "data/HttpClient.h"
#include "data/RegionTable.h"
#include "engine/CollectionRun.h"
#include "engine/Collector.h"
#include "engine/IBrowser.h"
#include "engine/ITimer.h"
#include "engine/sites/GaodeDriver.h"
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
        EXPECT_FALSE(collector().tickTimer().isEnabled());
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
    const char *endLine; // written once per search
    const char *absentLine; // never written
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
            QStringLiteral("辽宁 朝阳 龙城区 餐饮 ") }));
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

    EXPECT_EQ(log.countStartingWith(QString::fromUtf8(row.endLine)), 3)
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.countStartingWith(QString::fromUtf8(row.absentLine)), 0);
    EXPECT_EQ(log.countStartingWith(QStringLiteral("dead step=")), 0);
    expectStoppedByItself();
}

// The probe sees the last page (no "next" button) and ends the search
// there, before the page counter or the repeated visits would.
INSTANTIATE_TEST_SUITE_P(LastPage, GaodeEndingTest,
    ::testing::Values(EndingRow { "PageCounter", true, "search ended: 完成", "completed la", std::nullopt },
        EndingRow { "NoPageCounter", false, "search ended: 完成", "reach page end:", std::nullopt },
        EndingRow { "PageCounterNoSubFrameListsPaintedLate", true, "search ended: 完成", "completed la",
            siteStyles[1].page },
        EndingRow { "NoPageCounterSandboxedSubFrameListsPaintedLate", false, "search ended: 完成",
            "reach page end:", siteStyles[2].page }),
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
    EXPECT_EQ(log.countStartingWith(QStringLiteral("dead step=")), 0);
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
    EXPECT_EQ(log.countStartingWith(QStringLiteral("dead step=")), 0);
    expectStoppedByItself();
}

TEST_F(GaodeEndToEndTest, ClosingTheWindowDropsTheDetailRequestInFlight)
{
    site().setDetailDelayMs(5000);
    start();
    ASSERT_TRUE(waitFor([this] { return collector().isFetching(); }, 60000))
        << log.lines().join('\n').toStdString();
    window().close();
    EXPECT_FALSE(collector().isFetching());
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
    // Reloading right after going back reloads the place page itself, so the
    // way back is made by the ticks at step 99.
    EXPECT_GE(site().placePageRequests(third), 1);
    EXPECT_GE(log.count(QStringLiteral("checkPlaceBack()")), 1);
    EXPECT_GE(log.count(QStringLiteral(" step:99")), 1) << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("goback done change to 3")), 1);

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

    EXPECT_EQ(site().waitPageRequests(), 1);
    // One tick on the wait page: its address line and the wait line, then back.
    const QString wait = site().waitOrigin() + QStringLiteral("/wait.html");
    const QStringList lines = log.lines();
    EXPECT_EQ(lines.count(wait), 2) << lines.join('\n').toStdString();
    const int at = int(lines.indexOf(wait));
    ASSERT_GE(at, 1);
    EXPECT_EQ(lines.value(at + 1), wait);
    // The next tick's address line.
    int next = at + 2;
    while (next < lines.size() && !lines.at(next).startsWith(QStringLiteral("http")))
        ++next;
    EXPECT_TRUE(lines.value(next).startsWith(site().origin() + QStringLiteral("/search?")))
        << lines.value(next).toStdString();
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
        return verificationPanelShown() && collector().gaode().step() == GaodeDriver::Step::SliderShown
            && collector().state() == CollectorState::WaitingForVerification;
    };
    ASSERT_TRUE(waitFor(sliderShown, 60000)) << log.lines().join('\n').toStdString();
    const QList<SearchEntry> queue = collector().run().searchQueue;
    const QStringList rows = gridRows();

    // Far longer than the stall check would allow any search.
    pumpEvents(20 * tickMs);
    EXPECT_TRUE(sliderShown());
    EXPECT_EQ(collector().run().searchQueue, queue);
    EXPECT_EQ(gridRows(), rows);
    EXPECT_EQ(log.countStartingWith(QStringLiteral("dead step=")), 0);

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
