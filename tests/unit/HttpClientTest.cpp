/*
 * Runs HttpClient against a local MockHttpServer whose routes script each answer and whose request
 * log shows exactly what arrived. The fixture's fetch and the free download helper each start one
 * request and check that the callback did not run inside the call. They then spin this thread's
 * event loop until the reply lands or 60 s pass. The tests pin down retries, the Referer kept per
 * site, the cookie jar, the fixed headers, the read bound, the body caps for text and for bytes,
 * abandoning requests, proxies from the environment, and UTF-8 decoding of bodies.
 */
#include "data/HttpClient.h"

#include "data/IHttpClient.h"
#include "support/MockHttpServer.h"
#include "support/QtPrinters.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <optional>

// Readable failure messages for texts.
namespace {

// Starts from the html answer, so only the status differs. The statuses used here (500, 503, 404,
// 204) separate failed attempts from an empty success.
MockResponse withStatus(int status, const QByteArray &body)
{
    MockResponse r = MockResponse::html(body);
    r.status = status;
    return r;
}

// The server takes the request and never answers, so only the client's read bound or an abandon
// can end the attempt.
MockResponse silence()
{
    MockResponse r;
    r.noAnswer = true;
    return r;
}

// Tests that wait for an answer spin this thread's event loop, which is where
// the client delivers it.
class HttpClientTest : public ::testing::Test
{
protected:
    // server is declared before client, so the client is destroyed first and the server outlives
    // any request still in flight.
    MockHttpServer server;
    HttpClient client;

    // origin() is joined straight to the path, so the path must start with a slash, e.g.
    // "/ok?n=1".
    QString url(const QByteArray &path) const { return server.origin() + QString::fromLatin1(path); }

    // The reply to one GET; nullopt when none came in time.
    static std::optional<QString> fetch(HttpClient &client, const QString &address, int attempts = 1)
    {
        std::optional<QString> reply;
        // attempts counts every try, not extra retries: the retry tests expect exactly that many
        // requests in the server log.
        httpGetWithRetry(client, address, attempts, [&reply](const QString &body) { reply = body; });
        EXPECT_FALSE(reply.has_value()) << "a reply never runs inside the call";
        (void)QTest::qWaitFor([&reply] { return reply.has_value(); }, 60000);
        return reply;
    }
    // The same helper, on the fixture's own client.
    std::optional<QString> fetch(const QString &address, int attempts = 1)
    {
        return fetch(client, address, attempts);
    }

    // Keeps the server's log order, so index 0 is the earliest request to that path.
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
    // The handler answers 500 only to its first call, so a second attempt must bring back
    // "second".
    std::atomic<int> calls { 0 };
    server.route("/flaky", [&calls](const MockRequest &) {
        return ++calls == 1 ? withStatus(500, "first") : MockResponse::html("second");
    });

    EXPECT_EQ(fetch(url("/flaky"), 2), QStringLiteral("second"));
    EXPECT_EQ(requestsTo("/flaky").size(), 2);
}

TEST_F(HttpClientTest, TwoFailuresGiveEmptyTextAfterExactlyTwoAttempts)
{
    server.route("/broken", [](const MockRequest &) { return withStatus(503, "busy"); });

    // Both attempts fail and the callback still runs, with an empty text, which looks the same as
    // an empty body.
    EXPECT_EQ(fetch(url("/broken"), 2), QString());
    EXPECT_EQ(requestsTo("/broken").size(), 2);
}

TEST_F(HttpClientTest, RedirectIsAFailureAndIsNotFollowed)
{
    server.route(
        "/moved", [this](const MockRequest &) { return MockResponse::redirect(url("/target").toUtf8()); });
    server.route("/target", [](const MockRequest &) { return MockResponse::html("target"); });

    // A 3xx answer counts as a failed attempt: it is retried, its Location is never asked for, and
    // no Referer is recorded.
    EXPECT_EQ(fetch(url("/moved"), 2), QString());
    EXPECT_EQ(requestsTo("/moved").size(), 2);
    EXPECT_TRUE(requestsTo("/target").isEmpty());
    EXPECT_TRUE(client.referer(url("/")).isEmpty());
}

TEST_F(HttpClientTest, RefererIsTheLastSuccessfulAddressInRequestOrder)
{
    server.route("/ok", [](const MockRequest &) { return MockResponse::html("ok"); });
    server.route("/fail", [](const MockRequest &) { return withStatus(404, "no"); });

    // All asked for at once: the worker takes them one after the other.
    QStringList replies;
    // All four are queued before any finishes. Replies come back in request order, with "" for the
    // 404.
    for (const QByteArray path : { "/ok?n=1", "/fail", "/ok?n=2", "/ok?n=3" })
        client.get(url(path), 1, [&replies](const QString &body) { replies.append(body); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return replies.size() == 4; }, 30000));
    EXPECT_EQ(replies, (QStringList { "ok", "", "ok", "ok" }));

    const QList<MockRequest> log = server.requests();
    ASSERT_EQ(log.size(), 4);
    // A fresh client sends no Referer with its first request.
    EXPECT_FALSE(log[0].headers.contains("referer"));
    // A failed request leaves the Referer of the last success in force.
    EXPECT_EQ(log[1].headers.value("referer"), url("/ok?n=1").toUtf8());
    EXPECT_EQ(log[2].headers.value("referer"), url("/ok?n=1").toUtf8());
    EXPECT_EQ(log[3].headers.value("referer"), url("/ok?n=2").toUtf8());
    // referer(address) is what the next request to that address's site would carry: the last
    // success there, n=3.
    EXPECT_EQ(client.referer(url("/next")), url("/ok?n=3"));
}

// The version check goes to another server than the searches: it must not
// get the last search address, search words and all, as its Referer. Each
// site gets the last address fetched from it, and only that; another port of
// the same host is another site.
TEST_F(HttpClientTest, RefererGoesOnlyToTheSiteItCameFrom)
{
    // The second server listens on another port, so it counts as a different site.
    MockHttpServer versions;
    const auto ok = [](const MockRequest &) { return MockResponse::html("ok"); };
    server.route("/", ok);
    versions.route("/", ok);
    // These percent-encoded search words are what must not leak to the other site.
    const QString search = url("/search?keyword=%E9%A4%90%E9%A5%AE&city=chaoyang");
    const QString version = versions.origin() + QStringLiteral("/version.txt");

    ASSERT_EQ(fetch(search), QStringLiteral("ok"));
    ASSERT_EQ(fetch(version), QStringLiteral("ok"));
    ASSERT_EQ(fetch(url("/detail?id=1")), QStringLiteral("ok"));
    ASSERT_EQ(fetch(versions.origin() + QStringLiteral("/download")), QStringLiteral("ok"));
    ASSERT_EQ(fetch(url("/detail?id=2")), QStringLiteral("ok"));

    const QList<MockRequest> toVersions = versions.requests();
    // The versions site sees version.txt with no Referer, then /download with version.txt as its
    // Referer.
    ASSERT_EQ(toVersions.size(), 2);
    EXPECT_FALSE(toVersions[0].headers.contains("referer"))
        << toVersions[0].headers.value("referer").constData();
    EXPECT_EQ(toVersions[1].headers.value("referer"), version.toUtf8());
    const QList<MockRequest> toSearch = server.requests();
    ASSERT_EQ(toSearch.size(), 3);
    EXPECT_FALSE(toSearch[0].headers.contains("referer"));
    EXPECT_EQ(toSearch[1].headers.value("referer"), search.toUtf8()) << "the other site's request in between";
    EXPECT_EQ(toSearch[2].headers.value("referer"), url("/detail?id=1").toUtf8());
    // Without a port the address means port 80, a site never fetched from, so there is nothing to
    // send.
    EXPECT_TRUE(client.referer(QStringLiteral("http://127.0.0.1/")).isEmpty()) << "port 80 is another site";
}

TEST_F(HttpClientTest, CookiesSetByTheServerAreSentBack)
{
    server.route("/login", [](const MockRequest &) {
        MockResponse r = MockResponse::html("in");
        // Path=/ makes the cookie apply to /page as well.
        r.headers.append({ QByteArray("Set-Cookie"), QByteArray("sid=abc123; Path=/") });
        return r;
    });
    server.route("/page", [](const MockRequest &) { return MockResponse::html("page"); });

    // This /page goes before the login, so its request shows no cookie yet.
    ASSERT_EQ(fetch(url("/page")), QStringLiteral("page"));
    ASSERT_EQ(fetch(url("/login")), QStringLiteral("in"));
    ASSERT_EQ(fetch(url("/page")), QStringLiteral("page"));

    const QList<MockRequest> pages = requestsTo("/page");
    ASSERT_EQ(pages.size(), 2);
    EXPECT_FALSE(pages[0].headers.contains("cookie"));
    EXPECT_TRUE(pages[1].headers.value("cookie").contains("sid=abc123"));

    // The jar belongs to the client: a second client starts without it.
    HttpClient other;
    // The static fetch takes any client; this one has its own empty jar.
    ASSERT_EQ(fetch(other, url("/page")), QStringLiteral("page"));
    EXPECT_FALSE(requestsTo("/page").last().headers.contains("cookie"));
}

// Set once on the client's connection, they go with every request, also
// after a failed one.
TEST_F(HttpClientTest, SendsTheFixedAcceptAndUserAgentHeadersWithEveryRequest)
{
    server.route("/", [](const MockRequest &) { return MockResponse::html("x"); });
    server.route("/fail", [](const MockRequest &) { return withStatus(500, "no"); });
    ASSERT_EQ(fetch(url("/")), QStringLiteral("x"));
    ASSERT_EQ(fetch(url("/fail"), 1), QString());
    ASSERT_EQ(fetch(url("/")), QStringLiteral("x"));
    const QList<MockRequest> log = server.requests();
    ASSERT_EQ(log.size(), 3);
    for (const MockRequest &r : log) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.headers.value("accept"), "text/html, */*");
        EXPECT_EQ(r.headers.value("user-agent"), "Mozilla/3.0 (compatible; Indy Library)");
    }
}

TEST_F(HttpClientTest, EmptySuccessfulBodyIsASuccess)
{
    // A 204 with no body is a success: one attempt only, and it becomes the Referer.
    server.route("/empty", [](const MockRequest &) { return withStatus(204, ""); });
    EXPECT_EQ(fetch(url("/empty"), 2), QString());
    EXPECT_EQ(requestsTo("/empty").size(), 1);
    EXPECT_EQ(client.referer(url("/")), url("/empty"));
}

// ---- Bounds of one attempt ------------------------------------------------

TEST_F(HttpClientTest, SilentServerIsGivenUpAtTheReadBound)
{
    server.route("/stall", [](const MockRequest &) { return silence(); });
    // 500 ms per attempt, so the two silent attempts take about a second in all.
    client.setReadTimeoutMs(500);
    EXPECT_EQ(fetch(url("/stall"), 2), QString());
    EXPECT_EQ(requestsTo("/stall").size(), 2);
}

TEST_F(HttpClientTest, TricklingServerIsCutOffAtTheReadBoundNotLater)
{
    // A byte every 20 ms keeps the connection busy for 20 s; only the bound
    // on the whole read ends the attempt.
    server.route("/trickle-long", [](const MockRequest &) {
        // 1000 bytes at one per 20 ms would take 20 s, far past the 1 s bound.
        MockResponse r = MockResponse::html(QByteArray(1000, 'x'));
        r.trickleMs = 20;
        return r;
    });
    server.route("/trickle-short", [](const MockRequest &) {
        MockResponse r = MockResponse::html("abc");
        r.trickleMs = 100;
        return r;
    });
    client.setReadTimeoutMs(1000);
    // Three bytes 100 ms apart finish inside the 1 s bound, so a slow but short body is kept. The
    // bound covers the whole read, not the gaps between bytes.
    EXPECT_EQ(fetch(url("/trickle-short")), QStringLiteral("abc"));

    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(fetch(url("/trickle-long")), QString());
    // Cut at the bound (1 s), not after several bounds' worth of trickle.
    EXPECT_GE(clock.elapsed(), 900);
    // The upper limit leaves room for a slow machine but rules out waiting for the whole trickle.
    EXPECT_LT(clock.elapsed(), 2900);
}

TEST_F(HttpClientTest, ReadTimeoutStartsAtTenSecondsAndNeverBecomesUnbounded)
{
    // 10 s by default; 0 does not mean no limit, it puts back the default.
    EXPECT_EQ(client.readTimeoutMs(), 10000);
    client.setReadTimeoutMs(2500);
    EXPECT_EQ(client.readTimeoutMs(), 2500);
    client.setReadTimeoutMs(0);
    EXPECT_EQ(client.readTimeoutMs(), 10000);
}

struct SizeCase
{
    const char *name;
    qint64 bytes;
    bool unsized; // no Content-Length: the cap has to cut the body off while it arrives
    // Whether the body comes back whole; if not, the attempt fails and is retried.
    bool fetched;
};

// gtest prints the case by name instead of dumping its bytes.
void PrintTo(const SizeCase &c, std::ostream *os)
{
    *os << c.name;
}

class HttpBodyCapTest : public HttpClientTest, public ::testing::WithParamInterface<SizeCase>
{
};

TEST_P(HttpBodyCapTest, LargerThanEightMebibytesIsAFailedAttempt)
{
    const SizeCase &c = GetParam();
    server.route("/big", [c](const MockRequest &) {
        // Each 'a' is one byte and one UTF-16 unit, so the text's size equals c.bytes.
        MockResponse r = MockResponse::text(QByteArray(c.bytes, 'a'));
        r.unsized = c.unsized;
        return r;
    });
    const std::optional<QString> reply = fetch(url("/big"), 2);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->size(), c.fetched ? c.bytes : 0);
    // A body over the cap fails its attempt, so with two attempts the server sees two requests.
    EXPECT_EQ(requestsTo("/big").size(), c.fetched ? 1 : 2);
    EXPECT_EQ(client.referer(url("/")).isEmpty(), !c.fetched);
}

// defaultMaxBodyBytes is the 8 MiB cap and is inclusive. Exactly the cap passes, one byte more
// fails, and a 64 MiB body without Content-Length is cut off while it streams.
INSTANTIATE_TEST_SUITE_P(Sizes, HttpBodyCapTest,
    ::testing::Values(SizeCase { "ExactlyTheCap", HttpClient::defaultMaxBodyBytes, false, true },
        SizeCase { "OneByteOver", HttpClient::defaultMaxBodyBytes + 1, false, false },
        SizeCase { "UnannouncedAtTheCap", HttpClient::defaultMaxBodyBytes, true, true },
        SizeCase { "UnannouncedAndHuge", 64 * 1024 * 1024, true, false }),
    [](const ::testing::TestParamInfo<SizeCase> &info) { return std::string(info.param.name); });

// ---- Exact bytes under the caller's cap ----------------------------------

// The reply to one request for bytes; nullopt when none came in time.
std::optional<IHttpClient::Download> download(
    HttpClient &client, const QString &address, qint64 maxBytes, int attempts = 1)
{
    std::optional<IHttpClient::Download> reply;
    // getBytes also takes the caller's byte cap and replies with a Download carrying outcome,
    // body, status and error.
    client.getBytes(address, attempts, maxBytes, [&reply](const IHttpClient::Download &d) { reply = d; });
    EXPECT_FALSE(reply.has_value()) << "a reply never runs inside the call";
    (void)QTest::qWaitFor([&reply] { return reply.has_value(); }, 60000);
    return reply;
}

// A signed file is checked byte for byte: nothing may be read as text on the way.
TEST_F(HttpClientTest, BytesComeBackExactlyAsSent)
{
    static const char raw[] = "\xef\xbb\xbf{\"a\":\"\xff\xfe\"}\r\n\0end";
    // sizeof raw - 1 drops only the literal's closing NUL, so the embedded NUL and the bytes after
    // it are sent. Several of these bytes would be changed or lost if decoded as text.
    const QByteArray sent(raw, sizeof raw - 1);
    server.route(
        "/file", [sent](const MockRequest &) { return MockResponse::text(sent, "application/json"); });

    const std::optional<IHttpClient::Download> got = download(client, url("/file"), 1024);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->outcome, IHttpClient::Download::Outcome::Ok);
    EXPECT_EQ(got->body, sent);
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(client.referer(url("/")), url("/file"));
}

struct BytesCapCase
{
    const char *name;
    qint64 bytes;
    bool unsized; // no Content-Length: the cap cuts the body off as it arrives
    IHttpClient::Download::Outcome outcome;
};

void PrintTo(const BytesCapCase &c, std::ostream *os)
{
    *os << c.name;
}

class HttpBytesCapTest : public HttpClientTest, public ::testing::WithParamInterface<BytesCapCase>
{
protected:
    // 1 MiB, well below the client's 8 MiB bound, so only the caller's cap decides these cases.
    static constexpr qint64 cap = 1024 * 1024;
};

TEST_P(HttpBytesCapTest, AnswerOverTheCallersCapIsTooLargeAndNothingOfItComesBack)
{
    const BytesCapCase &c = GetParam();
    server.route("/big", [c](const MockRequest &) {
        MockResponse r = MockResponse::text(QByteArray(c.bytes, 'a'));
        r.unsized = c.unsized;
        return r;
    });
    const std::optional<IHttpClient::Download> got = download(client, url("/big"), cap);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->outcome, c.outcome);
    const bool ok = c.outcome == IHttpClient::Download::Outcome::Ok;
    // On TooLarge nothing partial comes back: body is empty and error says why.
    EXPECT_EQ(got->body.size(), ok ? c.bytes : 0);
    EXPECT_EQ(got->error.isEmpty(), ok) << got->error.toStdString();
    EXPECT_EQ(client.referer(url("/")).isEmpty(), !ok);
}

// 1048576 bytes is Ok and 1048577 is TooLarge, whether the size is announced in Content-Length or
// found while streaming.
INSTANTIATE_TEST_SUITE_P(Sizes, HttpBytesCapTest,
    ::testing::Values(
        BytesCapCase { "ExactlyTheCap", 1024 * 1024, false, IHttpClient::Download::Outcome::Ok },
        BytesCapCase {
            "AnnouncedOneByteOver", 1024 * 1024 + 1, false, IHttpClient::Download::Outcome::TooLarge },
        BytesCapCase {
            "UnannouncedOneByteOver", 1024 * 1024 + 1, true, IHttpClient::Download::Outcome::TooLarge },
        BytesCapCase {
            "UnannouncedAndHuge", 64 * 1024 * 1024, true, IHttpClient::Download::Outcome::TooLarge }),
    [](const ::testing::TestParamInfo<BytesCapCase> &info) { return std::string(info.param.name); });

// A caller cannot lift the client's own bound, and its cap stays its own:
// the next request has the client's again.
TEST_F(HttpClientTest, CallersCapNeverLiftsTheClientsAndEndsWithItsRequest)
{
    // This client refuses bodies over 100 bytes, as the cases below show.
    HttpClient small(HttpClient::Limits { 10000, 10000, 100 });
    server.route("/101", [](const MockRequest &) { return MockResponse::text(QByteArray(101, 'a')); });
    server.route("/60", [](const MockRequest &) { return MockResponse::text(QByteArray(60, 'a')); });

    // The smaller cap wins: min(100, 1024) = 100, so 101 bytes is too large.
    EXPECT_EQ(download(small, url("/101"), 1024)->outcome, IHttpClient::Download::Outcome::TooLarge);
    // min(100, 50) = 50, and 60 is over it.
    EXPECT_EQ(download(small, url("/60"), 50)->outcome, IHttpClient::Download::Outcome::TooLarge);
    // The caller's 50 did not stick: a plain fetch is back under 100, so 60 bytes pass.
    EXPECT_EQ(fetch(small, url("/60")), QString(60, QLatin1Char('a')));
    // A cap of exactly 60 lets 60 bytes through.
    EXPECT_EQ(download(small, url("/60"), 60)->body, QByteArray(60, 'a'));
}

// A failure says what happened, for the log: the server's status, or that
// no server answered at all.
TEST_F(HttpClientTest, FailedDownloadSaysTheStatusOrThatNoServerAnswered)
{
    server.route("/gone", [](const MockRequest &) { return withStatus(404, "gone"); });
    // 404 on both attempts; status keeps the server's code and error names it.
    const std::optional<IHttpClient::Download> gone = download(client, url("/gone"), 1024, 2);
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(gone->outcome, IHttpClient::Download::Outcome::Failed);
    EXPECT_EQ(gone->status, 404);
    EXPECT_TRUE(gone->error.contains(QStringLiteral("404"))) << gone->error.toStdString();
    EXPECT_TRUE(gone->body.isEmpty());
    EXPECT_EQ(requestsTo("/gone").size(), 2);

    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    const std::optional<IHttpClient::Download> down
        = download(client, QStringLiteral("http://127.0.0.1:%1/x.json").arg(closedPort), 1024);
    ASSERT_TRUE(down.has_value());
    EXPECT_EQ(down->outcome, IHttpClient::Download::Outcome::Failed);
    // No HTTP answer came at all, so status stays 0, yet error still describes the failure.
    EXPECT_EQ(down->status, 0);
    EXPECT_FALSE(down->error.isEmpty());
}

// ---- Abandoning -----------------------------------------------------------

TEST_F(HttpClientTest, AbandonedRequestNeverRepliesAndFreesTheClientAtOnce)
{
    server.route("/stall", [](const MockRequest &) { return silence(); });
    server.route("/late", [](const MockRequest &) {
        MockResponse r = MockResponse::html("late");
        r.delayMs = 300;
        return r;
    });
    server.route("/ok", [](const MockRequest &) { return MockResponse::html("ok"); });
    // A one-minute bound, so only abandon, not the time-out, can free the worker from the silent
    // server.
    client.setReadTimeoutMs(60000);

    int calls = 0;
    const auto count = [&calls](const QString &) { ++calls; };
    // Both wait on the one worker, so /ok?queued sits behind /stall until it is cut.
    const IHttpClient::RequestId stalled = client.get(url("/stall"), 2, count);
    const IHttpClient::RequestId queued = client.get(url("/ok?queued"), 2, count);
    // Waits until /stall has reached the server, so the abandon hits a request in flight, not one
    // still queued.
    ASSERT_TRUE(QTest::qWaitFor([this] { return requestsTo("/stall").size() == 1; }, 10000));
    // The queued one goes first, so when the stalled one is cut the worker finds nothing of theirs
    // left to run.
    client.abandon(queued);
    client.abandon(stalled);
    // Without the cut the worker would sit on the silent server for a minute.
    EXPECT_EQ(fetch(url("/ok")), QStringLiteral("ok"));

    // An answer that comes in after it was abandoned is dropped as well.
    const IHttpClient::RequestId late = client.get(url("/late"), 1, count);
    // Abandoned only once the server holds the request, while its 300 ms delay runs.
    ASSERT_TRUE(QTest::qWaitFor([this] { return requestsTo("/late").size() == 1; }, 10000));
    client.abandon(late);
    // 700 ms covers the 300 ms delay with margin, so a late reply would have been counted by now.
    QTest::qWait(700);

    EXPECT_EQ(calls, 0);
    EXPECT_EQ(requestsTo("/stall").size(), 1);
    EXPECT_EQ(requestsTo("/ok").size(), 1) << "the abandoned queued request was never made";
    // Abandoned requests leave nothing behind in the client.
    EXPECT_EQ(client.pendingCount(), 0);
}

TEST_F(HttpClientTest, ClientGoesAtOnceWithARequestInFlight)
{
    server.route("/stall", [](const MockRequest &) { return silence(); });
    // On the heap so the test can time its destruction with reset().
    auto doomed = std::make_unique<HttpClient>();
    bool replied = false;
    doomed->get(url("/stall"), 2, [&replied](const QString &) { replied = true; });
    ASSERT_TRUE(QTest::qWaitFor([this] { return requestsTo("/stall").size() == 1; }, 10000));

    QElapsedTimer clock;
    clock.start();
    doomed.reset();
    // Destruction must not wait out the 10 s default read bound on the silent server.
    EXPECT_LT(clock.elapsed(), 1500);
    QTest::qWait(100);
    // Spins the loop briefly so that any reply posted before destruction would show.
    EXPECT_FALSE(replied);
}

// ---- Addresses and proxies ------------------------------------------------

TEST_F(HttpClientTest, ClosedPortGivesEmptyText)
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    // A refused connection on both attempts gives empty text and records no Referer.
    EXPECT_EQ(fetch(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort), 2), QString());
    EXPECT_TRUE(client.referer(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)).isEmpty());
}

TEST_F(HttpClientTest, OnlyHttpAddressesAreFetched)
{
    // A file: address gives empty text and never becomes a Referer.
    EXPECT_EQ(fetch(QStringLiteral("file:///etc/hostname")), QString());
    EXPECT_TRUE(client.referer(QStringLiteral("file:///etc/hostname")).isEmpty());
}

TEST_F(HttpClientTest, RawChineseInTheAddressArrivesPercentEncoded)
{
    server.route(
        "/q", [](const MockRequest &r) { return MockResponse::html(r.queryValue("city").toUtf8()); });
    EXPECT_EQ(fetch(url("/q?city=") + QStringLiteral("北京 朝阳")), QStringLiteral("北京 朝阳"));
}

TEST_F(HttpClientTest, EncodedAddressIsSentUnchanged)
{
    server.route("/sig", [](const MockRequest &) { return MockResponse::html("ok"); });
    ASSERT_EQ(fetch(url("/sig?a=%7E%41&b=x%2By")), QStringLiteral("ok"));
    // target is the request target as sent. Escapes of characters that need none stay as written,
    // and %2B stays %2B.
    EXPECT_EQ(server.requests().value(0).target, "/sig?a=%7E%41&b=x%2By");
}

// Behind a proxy the pages reach the sites through it, so the client's requests
// have to as well. A proxied request names the whole address.
TEST_F(HttpClientTest, EnvironmentProxyCarriesTheRequests)
{
    MockHttpServer proxy;
    proxy.route("http://map.example.invalid/",
        [](const MockRequest &r) { return MockResponse::html("via proxy " + r.target); });
    // The old value is saved and put back so later tests do not inherit the proxy.
    const QByteArray oldProxy = qgetenv("http_proxy");
    qputenv("http_proxy", proxy.origin().toUtf8());
    // The fixture's client was built before http_proxy was set, so the client must read it when
    // the request is made.
    const std::optional<QString> reply = fetch(QStringLiteral("http://map.example.invalid/detail?id=B01"));
    // Loopback addresses still go directly, as in the browser.
    const std::optional<QString> local = fetch(url("/direct"));
    // Restored before any check, so a failing expectation cannot leave the proxy set.
    if (oldProxy.isEmpty())
        qunsetenv("http_proxy");
    else
        qputenv("http_proxy", oldProxy);

    EXPECT_EQ(reply, QStringLiteral("via proxy http://map.example.invalid/detail?id=B01"));
    // Only the non-loopback request reached the proxy.
    EXPECT_EQ(proxy.requests().size(), 1);
    EXPECT_TRUE(local.has_value());
    EXPECT_EQ(requestsTo("/direct").size(), 1);
}

struct Utf8Row
{
    const char *name;
    QByteArray body;
    QByteArray contentType;
    QString expected;
};

void PrintTo(const Utf8Row &row, std::ostream *os)
{
    *os << row.name;
}

class HttpBodyDecodingTest : public HttpClientTest, public ::testing::WithParamInterface<Utf8Row>
{
};

TEST_P(HttpBodyDecodingTest, DecodesAsUtf8)
{
    // Copied so the route lambda captures its own row.
    const Utf8Row row = GetParam();
    server.route(
        "/body", [row](const MockRequest &) { return MockResponse::text(row.body, row.contentType); });
    EXPECT_EQ(fetch(url("/body"), 2), row.expected);
}

// The rows fix decoding as plain UTF-8 with replacement. The Content-Type charset has no effect,
// and NUL bytes stay in the text.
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
        Utf8Row { "GbkBytesAreNotUtf8", "\xb1\xb1", "text/plain", QStringLiteral("\uFFFD\uFFFD") },
        Utf8Row { "NulBytesKept", QByteArray("a\0b", 3), "text/plain", QString::fromUtf8("a\0b", 3) }),
    [](const ::testing::TestParamInfo<Utf8Row> &info) { return std::string(info.param.name); });

} // namespace
