#include "data/HttpClient.h"

#include "data/MyFunction.h"
#include "support/MockHttpServer.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpServer>
#include <atomic>
#include <gtest/gtest.h>

// Readable failure messages for texts.
static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

MockResponse withStatus(int status, const QByteArray &body)
{
    MockResponse r = MockResponse::html(body);
    r.status = status;
    return r;
}

class HttpClientTest : public ::testing::Test
{
protected:
    MockHttpServer server;
    HttpClient client;

    QString url(const QByteArray &path) const { return server.origin() + QString::fromLatin1(path); }

    QList<MockRequest> requestsTo(const QByteArray &path) const
    {
        QList<MockRequest> out;
        for (const MockRequest &r : server.requests()) {
            if (r.path == path)
                out.append(r);
        }
        return out;
    }
};

TEST_F(HttpClientTest, FailedFirstAttemptIsRetriedAndSecondBodyReturned)
{
    std::atomic<int> calls { 0 };
    server.route("/flaky", [&calls](const MockRequest &) {
        return ++calls == 1 ? withStatus(500, "first") : MockResponse::html("second");
    });

    EXPECT_EQ(httpGetWithRetry(client, url("/flaky"), 2), QStringLiteral("second"));
    EXPECT_EQ(requestsTo("/flaky").size(), 2);
}

TEST_F(HttpClientTest, TwoFailuresGiveEmptyTextAfterExactlyTwoAttempts)
{
    server.route("/broken", [](const MockRequest &) { return withStatus(503, "busy"); });

    EXPECT_TRUE(httpGetWithRetry(client, url("/broken"), 2).isEmpty());
    EXPECT_EQ(requestsTo("/broken").size(), 2);
}

TEST_F(HttpClientTest, RedirectIsAFailureAndIsNotFollowed)
{
    server.route(
        "/moved", [this](const MockRequest &) { return MockResponse::redirect(url("/target").toUtf8()); });
    server.route("/target", [](const MockRequest &) { return MockResponse::html("target"); });

    QByteArray body;
    EXPECT_FALSE(client.get(url("/moved"), &body));
    EXPECT_TRUE(httpGetWithRetry(client, url("/moved"), 2).isEmpty());
    EXPECT_EQ(requestsTo("/moved").size(), 3);
    EXPECT_TRUE(requestsTo("/target").isEmpty());
    EXPECT_TRUE(client.referer().isEmpty());
}

TEST_F(HttpClientTest, RefererIsTheLastSuccessfulAddress)
{
    server.route("/ok", [](const MockRequest &) { return MockResponse::html("ok"); });
    server.route("/fail", [](const MockRequest &) { return withStatus(404, "no"); });

    const QString first = url("/ok?n=1");
    ASSERT_EQ(httpGetWithRetry(client, first, 2), QStringLiteral("ok"));
    httpGetWithRetry(client, url("/fail"), 2);
    ASSERT_EQ(httpGetWithRetry(client, url("/ok?n=2"), 2), QStringLiteral("ok"));
    httpGetWithRetry(client, url("/ok?n=3"), 2);

    const QList<MockRequest> log = server.requests();
    ASSERT_EQ(log.size(), 5);
    EXPECT_FALSE(log[0].headers.contains("referer"));
    // A failed request leaves the Referer of the last success in force.
    EXPECT_EQ(log[1].headers.value("referer"), first.toUtf8());
    EXPECT_EQ(log[2].headers.value("referer"), first.toUtf8());
    EXPECT_EQ(log[3].headers.value("referer"), first.toUtf8());
    EXPECT_EQ(log[4].headers.value("referer"), url("/ok?n=2").toUtf8());
}

TEST_F(HttpClientTest, CookiesSetByTheServerAreSentBack)
{
    server.route("/login", [](const MockRequest &) {
        MockResponse r = MockResponse::html("in");
        r.headers.append({ QByteArray("Set-Cookie"), QByteArray("sid=abc123; Path=/") });
        return r;
    });
    server.route("/page", [](const MockRequest &) { return MockResponse::html("page"); });

    QByteArray body;
    ASSERT_TRUE(client.get(url("/page"), &body));
    ASSERT_TRUE(client.get(url("/login"), &body));
    ASSERT_TRUE(client.get(url("/page"), &body));

    const QList<MockRequest> pages = requestsTo("/page");
    ASSERT_EQ(pages.size(), 2);
    EXPECT_FALSE(pages[0].headers.contains("cookie"));
    EXPECT_TRUE(pages[1].headers.value("cookie").contains("sid=abc123"));

    // The jar belongs to the client: a second client starts without it.
    HttpClient other;
    ASSERT_TRUE(other.get(url("/page"), &body));
    EXPECT_FALSE(requestsTo("/page").last().headers.contains("cookie"));
}

TEST_F(HttpClientTest, SendsTheFixedAcceptAndUserAgentHeaders)
{
    server.route("/", [](const MockRequest &) { return MockResponse::html("x"); });
    QByteArray body;
    ASSERT_TRUE(client.get(url("/"), &body));
    const MockRequest r = server.requests().value(0);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.headers.value("accept"), "text/html, */*");
    EXPECT_EQ(r.headers.value("user-agent"), "Mozilla/3.0 (compatible; Indy Library)");
}

TEST_F(HttpClientTest, BodyIsReturnedAsRawBytes)
{
    const QByteArray bytes("\x00\x01\xff\xfe text", 9);
    server.route("/bin",
        [bytes](const MockRequest &) { return MockResponse::text(bytes, "application/octet-stream"); });
    QByteArray body;
    ASSERT_TRUE(client.get(url("/bin"), &body));
    EXPECT_EQ(body, bytes);
}

TEST_F(HttpClientTest, EmptySuccessfulBodyIsASuccess)
{
    server.route("/empty", [](const MockRequest &) { return withStatus(204, ""); });
    QByteArray body = "stale";
    EXPECT_TRUE(client.get(url("/empty"), &body));
    EXPECT_TRUE(body.isEmpty());
}

TEST_F(HttpClientTest, StalledServerIsGivenUpAfterTheReadTimeout)
{
    server.route("/stall", [](const MockRequest &) {
        MockResponse r;
        r.noAnswer = true;
        return r;
    });
    client.setReadTimeoutMs(500);
    QElapsedTimer guard;
    guard.start();
    QByteArray body;
    EXPECT_FALSE(client.get(url("/stall"), &body));
    EXPECT_LT(guard.elapsed(), 20000);
}

TEST_F(HttpClientTest, TricklingServerIsCutOffButASlowShortAnswerIsNot)
{
    // One byte every 200 ms never trips the read time-out; only the overall bound stops it.
    server.route("/trickle-long", [](const MockRequest &) {
        MockResponse r = MockResponse::html(QByteArray(100, 'x'));
        r.trickleMs = 200;
        return r;
    });
    server.route("/trickle-short", [](const MockRequest &) {
        MockResponse r = MockResponse::html("abc");
        r.trickleMs = 200;
        return r;
    });
    client.setReadTimeoutMs(1000);
    QByteArray body;
    EXPECT_TRUE(client.get(url("/trickle-short"), &body));
    EXPECT_EQ(body, "abc");
    QElapsedTimer guard;
    guard.start();
    EXPECT_FALSE(client.get(url("/trickle-long"), &body));
    EXPECT_LT(guard.elapsed(), 20000);
}

TEST_F(HttpClientTest, ReadTimeoutStartsAtTenSecondsAndNeverBecomesUnbounded)
{
    EXPECT_EQ(client.readTimeoutMs(), 10000);
    client.setReadTimeoutMs(2500);
    EXPECT_EQ(client.readTimeoutMs(), 2500);
    client.setReadTimeoutMs(0);
    EXPECT_GT(client.readTimeoutMs(), 0);
}

TEST_F(HttpClientTest, ClosedPortGivesEmptyText)
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    const QString address = QStringLiteral("http://127.0.0.1:%1/").arg(closedPort);
    QByteArray body;
    EXPECT_FALSE(client.get(address, &body));
    EXPECT_TRUE(httpGetWithRetry(client, address, 2).isEmpty());
    EXPECT_TRUE(client.referer().isEmpty());
}

TEST_F(HttpClientTest, OnlyHttpAddressesAreFetched)
{
    QByteArray body;
    EXPECT_FALSE(client.get(QStringLiteral("file:///etc/hostname"), &body));
    EXPECT_TRUE(body.isEmpty());
}

TEST_F(HttpClientTest, RawChineseInTheAddressArrivesPercentEncoded)
{
    server.route(
        "/q", [](const MockRequest &r) { return MockResponse::html(r.queryValue("city").toUtf8()); });
    EXPECT_EQ(httpGetWithRetry(client, url("/q?city=") + QStringLiteral("北京 朝阳"), 2),
        QStringLiteral("北京 朝阳"));
}

TEST_F(HttpClientTest, EncodedAddressIsSentUnchanged)
{
    server.route("/sig", [](const MockRequest &) { return MockResponse::html("ok"); });
    QByteArray body;
    ASSERT_TRUE(client.get(url("/sig?a=%7E%41&b=x%2By"), &body));
    EXPECT_EQ(server.requests().value(0).target, "/sig?a=%7E%41&b=x%2By");
}

struct Utf8Row
{
    const char *name;
    QByteArray body;
    QByteArray contentType;
    QString expected;
};

class HttpBodyDecodingTest : public ::testing::TestWithParam<Utf8Row>
{
protected:
    MockHttpServer server;
    HttpClient client;
};

TEST_P(HttpBodyDecodingTest, DecodesAsUtf8)
{
    const Utf8Row row = GetParam();
    server.route(
        "/body", [row](const MockRequest &) { return MockResponse::text(row.body, row.contentType); });
    EXPECT_EQ(httpGetWithRetry(client, server.origin() + QStringLiteral("/body"), 2), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, HttpBodyDecodingTest,
    ::testing::Values(Utf8Row { "ValidChinese", "\xe5\x8c\x97\xe4\xba\xac", "text/html; charset=utf-8",
                          QStringLiteral("北京") },
        // The declared character set is ignored: the body is read as UTF-8.
        Utf8Row { "DeclaredGbkStillUtf8", "\xe5\x8c\x97", "text/html; charset=gbk", QStringLiteral("北") },
        Utf8Row { "InvalidByteBecomesReplacement",
            "ab\xff"
            "cd",
            "text/plain", QStringLiteral("ab\uFFFDcd") },
        Utf8Row { "LoneContinuationByte",
            "a\x80"
            "b",
            "text/plain", QStringLiteral("a\uFFFDb") },
        // One replacement character for every byte that is not part of a valid sequence.
        Utf8Row { "CutOffSequenceAtEnd", "ok\xe5\x8c", "text/plain", QStringLiteral("ok\uFFFD\uFFFD") },
        Utf8Row { "GbkBytesAreNotUtf8", "\xb1\xb1", "text/plain", QStringLiteral("\uFFFD\uFFFD") }),
    [](const ::testing::TestParamInfo<Utf8Row> &info) { return info.param.name; });

} // namespace
