/*
 * Tests VersionCheck against a local mock HTTP server and against fake HTTP clients. A tick or
 * checkNewVersion fetches the version text off the test thread, retrying once if it fails. The
 * check takes the first line starting "2=", trims it and checks it is a dotted number of at most
 * 32 characters. It logs the version and, when it differs from the running one, shows label13 with
 * "有新版本V" and the version. After the check has run once, it marks itself checked and later ticks
 * send nothing. Abandoning or destroying it drops any late answer.
 */
#include "engine/VersionCheck.h"

#include "data/HttpClient.h"
#include "support/FakeHttpClient.h"
#include "support/FakeVersionWindow.h"
#include "support/LatencyProbe.h"
#include "support/MockHttpServer.h"
#include "support/QtPrinters.h"

#include <QMutex>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>

namespace {

// kNewer is logged just before the caption is shown; kNotAVersion is logged when the marker line's
// text fails validation.
const QString kBegin = QStringLiteral("check version begin");
const QString kNewer = QStringLiteral("服务器有新版本");
const QString kNotAVersion = QStringLiteral("sVersion is no version number");

// The maker's server on 127.0.0.1, answering the version text with `body`.
class VersionCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server answers on its own thread while the test thread may call serve, so the body
        // and the fail flag are read and written under m_mutex.
        m_server.route("/version.txt", [this](const MockRequest &) {
            QMutexLocker lock(&m_mutex);
            // With m_fail set, every request gets a 500, which makes both attempts of a check
            // fail.
            return m_fail ? MockResponse { 500, "text/plain", "busy" } : MockResponse::text(m_body);
        });
    }

    // The address of `path` on the maker's server.
    QString at(const char *path) const { return m_server.origin() + QLatin1String(path); }

    void serve(const QByteArray &body, bool fail = false)
    {
        QMutexLocker lock(&m_mutex);
        m_body = body;
        m_fail = fail;
    }
    // Counts requests to every route, retries included.
    int requestCount() const { return m_server.requests().size(); }
    // The check runs off this thread; its answer is handled by this loop.
    static bool finished(const VersionCheck &check)
    {
        // qWaitFor keeps the event loop running so the check's answer is delivered; it returns
        // false if the check is still running after 30 s.
        return QTest::qWaitFor([&] { return !check.isChecking(); }, 30000);
    }

    MockHttpServer m_server;
    QMutex m_mutex;
    QByteArray m_body;
    bool m_fail = false;
    FakeVersionWindow m_window;
    // A real client shared with the check; the check resets its read timeout.
    HttpClient m_client;
};

struct ReplyCase
{
    const char *name;
    QByteArray body;
    QStringList log; // after "check version begin"
    QString caption; // empty: the label stays hidden
};

class VersionCheckReplyTest : public VersionCheckTest, public ::testing::WithParamInterface<ReplyCase>
{
};

TEST_P(VersionCheckReplyTest, AnnouncesOnlyADifferentVersion)
{
    serve(GetParam().body);
    VersionCheck check(m_window, m_client, at("/version.txt"));
    check.tick();
    ASSERT_TRUE(finished(check));
    EXPECT_EQ(requestCount(), 1);
    // Every reply costs exactly one request. Without a caption, label13 stays hidden and keeps its
    // default text "有新版本".
    EXPECT_EQ(m_window.logLines, QStringList { kBegin } + GetParam().log);
    if (GetParam().caption.isEmpty()) {
        EXPECT_FALSE(m_window.label13Visible);
        EXPECT_EQ(m_window.label13, QStringLiteral("有新版本"));
    } else {
        EXPECT_TRUE(m_window.label13Visible);
        EXPECT_EQ(m_window.label13, GetParam().caption);
    }
}

// Lines split at CR or CR LF, and only the first "2=" line counts. "2=  10  " trims to "10", which
// is logged but not announced. The longest accepted version is 32 characters; one more is
// rejected.
INSTANTIATE_TEST_SUITE_P(Replies, VersionCheckReplyTest,
    ::testing::Values(ReplyCase { "TwoCharacters", "2=", {}, QString() },
        ReplyCase { "ThreeCharactersNoMarker", "4.1", {}, QString() },
        ReplyCase { "NoMarkerLine", "version 4.1.0\r1=4.1.0\r", {}, QString() },
        ReplyCase { "EqualVersion", "1=x\r2=4.0.0\r", { "sVersion=4.0.0" }, QString() },
        ReplyCase { "NewerWithTrailingBlanks", "2=4.1.0   \t", { "sVersion=4.1.0", kNewer },
            QStringLiteral("有新版本V4.1.0") },
        ReplyCase { "TwoCharactersAfterTrim", "2=  10  ", { "sVersion=10" }, QString() },
        ReplyCase { "OlderIsAnnouncedToo", "2=3.9.9", { "sVersion=3.9.9", kNewer },
            QStringLiteral("有新版本V3.9.9") },
        ReplyCase { "OneBeforeTheMarker", "12=4.1.0", { "sVersion=14.1.0", kNewer },
            QStringLiteral("有新版本V14.1.0") },
        ReplyCase { "CrLfLines", "product=orvane\r\n2=4.2.0\r\n3=x\r\n", { "sVersion=4.2.0", kNewer },
            QStringLiteral("有新版本V4.2.0") },
        ReplyCase { "OnlyFirstMarkerLineCounts", "2=4.0.0\r2=5.0.0\r", { "sVersion=4.0.0" }, QString() },
        ReplyCase { "LongestVersion", "2=4.0.0.00000000000000000000000000",
            { "sVersion=4.0.0.00000000000000000000000000", kNewer },
            QStringLiteral("有新版本V4.0.0.00000000000000000000000000") },
        // Whatever is not a version number is not shown.
        ReplyCase { "RichText", "2=<b>4.1.0</b><img src=x onerror=alert(1)>", { kNotAVersion }, QString() },
        ReplyCase { "WordsAfterTheNumber", "2=4.1.0 beta", { kNotAVersion }, QString() },
        ReplyCase { "LetterInside", "2=4.0.0a", { kNotAVersion }, QString() },
        ReplyCase { "EmptyGroup", "2=4..1", { kNotAVersion }, QString() },
        ReplyCase { "TrailingDot", "2=4.1.", { kNotAVersion }, QString() },
        ReplyCase { "FullWidthDigits", "2=\xef\xbc\x94.1.0", { kNotAVersion }, QString() },
        ReplyCase { "LongerThan32", "2=4.0.0.000000000000000000000000000", { kNotAVersion }, QString() },
        ReplyCase { "SecondMarkerLeftIn", "2=2=1", { kNotAVersion }, QString() }),
    [](const ::testing::TestParamInfo<ReplyCase> &info) { return std::string(info.param.name); });

TEST_F(VersionCheckTest, BothAttemptsFailingShowNothingAndLaterTicksDoNotRetry)
{
    serve(QByteArray(), true);
    VersionCheck check(m_window, m_client, at("/version.txt"));
    check.tick();
    ASSERT_TRUE(finished(check));
    // The 500 on the first attempt leads to exactly one retry.
    EXPECT_EQ(requestCount(), 2);
    EXPECT_TRUE(check.checked());
    EXPECT_EQ(m_window.logLines, QStringList { kBegin });
    EXPECT_FALSE(m_window.label13Visible);

    // checked() stays true, so later ticks send nothing even once the server would announce a
    // newer version.
    serve("2=9.9.9");
    check.tick();
    check.tick();
    EXPECT_FALSE(check.isChecking());
    // Gives any stray request time to reach the server before the count is read.
    QTest::qWait(200);
    EXPECT_EQ(requestCount(), 2);
    EXPECT_FALSE(m_window.label13Visible);
}

TEST_F(VersionCheckTest, SecondAttemptCanSucceed)
{
    // Atomic because the route handler runs on the server's thread.
    std::atomic<int> calls { 0 };
    m_server.route("/flaky.txt", [&calls](const MockRequest &) {
        return ++calls == 1 ? MockResponse { 503, "text/plain", "" } : MockResponse::text("2=4.1.0");
    });
    VersionCheck check(m_window, m_client, at("/flaky.txt"));
    // checkNewVersion starts the fetch directly, without going through tick.
    check.checkNewVersion();
    ASSERT_TRUE(finished(check));
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(m_window.label13, QStringLiteral("有新版本V4.1.0"));
}

TEST_F(VersionCheckTest, SetsTheReadTimeoutOnTheSharedClient)
{
    serve("2=4.0.0");
    m_client.setReadTimeoutMs(2500);
    VersionCheck check(m_window, m_client, at("/version.txt"));
    check.checkNewVersion();
    // The check sets the shared client's read timeout to 10000 before it returns, replacing the
    // 2500 set above.
    EXPECT_EQ(m_client.readTimeoutMs(), 10000);
    EXPECT_TRUE(finished(check));
}

// One byte every 250 ms: waiting for the reply on this thread would hold it
// for two seconds.
TEST_F(VersionCheckTest, WindowKeepsRespondingWhileTheServerTrickles)
{
    m_server.route("/slow.txt", [](const MockRequest &) {
        MockResponse r = MockResponse::text("2=4.1.0\r\n");
        // Nine body bytes 250 ms apart take about two seconds to arrive.
        r.trickleMs = 250;
        return r;
    });
    VersionCheck check(m_window, m_client, at("/slow.txt"));
    LatencyProbe probe;
    // The probe measures how late a 20 ms timer fires on this thread while the check runs.
    probe.start();
    check.tick();
    ASSERT_TRUE(finished(check));
    probe.stop();
    std::cout << "largest lateness of a 20 ms timer: " << probe.maxLatenessMs() << " ms\n";
    EXPECT_LT(probe.maxLatenessMs(), 1000);
    // More than 20 ticks shows that the event loop kept running during the fetch.
    EXPECT_GT(probe.ticks(), 20);
    EXPECT_EQ(m_window.label13, QStringLiteral("有新版本V4.1.0"));
}

TEST_F(VersionCheckTest, AbandonedCheckNeverShowsItsAnswer)
{
    m_server.route("/late.txt", [](const MockRequest &) {
        MockResponse r = MockResponse::text("2=4.1.0");
        r.delayMs = 300;
        return r;
    });
    {
        VersionCheck check(m_window, m_client, at("/late.txt"));
        check.tick();
        // Waiting until the request has arrived makes sure abandon happens while the reply is
        // still in flight.
        ASSERT_TRUE(QTest::qWaitFor([this] { return requestCount() == 1; }, 10000));
        check.abandon();
        EXPECT_FALSE(check.isChecking());
        // Waits well past the 300 ms delay so that a late answer would have had time to show.
        QTest::qWait(800);
        EXPECT_FALSE(m_window.label13Visible);
        // Going with the window does the same.
        check.checkNewVersion();
    }
    QTest::qWait(800);
    EXPECT_FALSE(m_window.label13Visible);
    // No request is left pending in the client once the check is gone.
    EXPECT_EQ(m_client.pendingCount(), 0);
}

TEST(VersionCheckAddressTest, AsksTheAddressItWasGiven)
{
    FakeVersionWindow window;
    FakeHttpClient client;
    const QString address = QStringLiteral("http://versions.example.org/orvane.txt");
    // Each address maps to a list of replies, each a success flag and a body; answerAll delivers
    // them on this thread and returns how many it answered.
    client.replies[address] = { { true, QByteArray("2=4.3.0") } };
    // Starts at 1 so the test can see the check set it to 10000.
    client.timeoutMs = 1;
    VersionCheck check(window, client, address);
    check.tick();
    EXPECT_EQ(client.answerAll(), 1);
    EXPECT_EQ(client.requested, QStringList { address });
    EXPECT_EQ(client.timeoutMs, 10000);
    EXPECT_EQ(window.label13, QStringLiteral("有新版本V4.3.0"));
}

TEST(VersionCheckLinksTest, EachLabelOpensItsDecodedAddress)
{
    FakeVersionWindow window;
    FakeHttpClient client;
    VersionCheck check(window, client, QStringLiteral("http://versions.example.org/orvane.txt"));
    check.openDownloadPage();
    check.openMakerSite();
    check.openGuide();
    EXPECT_EQ(window.openedUrls,
        (QStringList { QStringLiteral("http://www.example.com/orvane/download.html"),
            QStringLiteral("http://www.example.com/"),
            QStringLiteral("http://www.example.com/orvane/guide.html") }));
    // The three link openers go through the window only and never touch the HTTP client.
    EXPECT_TRUE(client.requested.isEmpty());
}

} // namespace
