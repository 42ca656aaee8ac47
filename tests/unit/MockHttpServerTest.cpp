/*
 * Tests for MockHttpServer, a local HTTP server whose answers come from handlers registered by
 * path prefix. Each test talks to it over a real TCP socket. sendGet writes a raw request, and
 * readResponse collects bytes until a whole response has arrived, so several requests can share
 * one kept-alive connection. The tests cover route choice, delayed answers that must not block
 * other connections, the request log, a POST body sent after 100 Continue, and how MockRequest
 * decodes a query.
 */
#include "support/MockHttpServer.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

// Status, head and body of one response, as readResponse parsed them.
struct RawResponse
{
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// Reads one response from a socket, using Content-Length to find its end.
bool readResponse(QTcpSocket &socket, RawResponse *out, int waitMs = 5000)
{
    // The buffer keeps partial data across reads; the loop ends after 200 reads or at the first
    // wait that times out.
    QByteArray buffer;
    for (int rounds = 0; rounds < 200; ++rounds) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd >= 0) {
            const QByteArray head = buffer.left(headerEnd);
            // Header names are matched in lower case; a response without Content-Length is
            // unreadable here, since its end cannot be found.
            const qsizetype at = head.toLower().indexOf("content-length:");
            if (at < 0)
                return false;
            const qsizetype eol = head.indexOf("\r\n", at);
            // 15 is the length of "content-length:", so the value runs from there to the end of
            // its line, or to the end of the head when it is the last header.
            const int length = head.mid(at + 15, eol < 0 ? -1 : eol - at - 15).trimmed().toInt();
            // Returns only once the whole body is in; any bytes past it are dropped with the local
            // buffer.
            if (buffer.size() - headerEnd - 4 >= length) {
                out->head = head;
                // The status is the three characters after "HTTP/1.1 ", so "HTTP/1.1 404 Not
                // Found" gives 404.
                out->status = head.mid(9, 3).toInt();
                out->body = buffer.mid(headerEnd + 4, length);
                return true;
            }
        }
        // Waits only when nothing is left on the socket, and gives up when no data arrives within
        // waitMs.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(waitMs))
            return false;
        buffer += socket.readAll();
    }
    return false;
}

bool sendGet(QTcpSocket &socket, const QByteArray &target, const QByteArray &extra = {})
{
    // extra must be whole header lines, each ending in CRLF; the last CRLF closes the head, and no
    // body is sent.
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n");
    return socket.waitForBytesWritten(5000);
}

class MockHttpServerTest : public ::testing::Test
{
protected:
    MockHttpServer server;

    // An ASSERT in a void helper returns only from the helper, so the test goes on after a failed
    // connection, with that failure recorded.
    void connectTo(QTcpSocket &socket)
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        ASSERT_TRUE(socket.waitForConnected(5000));
    }
};

TEST_F(MockHttpServerTest, LongestPrefixAnswersAndUnroutedIs404)
{
    // From the answers: the longest registered prefix wins, a prefix need not end at a slash, so
    // /apiary goes to /api, and "/" takes whatever else comes.
    server.route("/", [](const MockRequest &) { return MockResponse::html("root"); });
    server.route("/api", [](const MockRequest &) { return MockResponse::html("api"); });
    server.route("/api/deep", [](const MockRequest &) { return MockResponse::html("deep"); });

    QTcpSocket socket;
    connectTo(socket);
    RawResponse r;
    // Several requests on one kept-alive connection.
    ASSERT_TRUE(sendGet(socket, "/api/deeper?x=1"));
    ASSERT_TRUE(readResponse(socket, &r));
    EXPECT_EQ(r.body, "deep");
    ASSERT_TRUE(sendGet(socket, "/apiary"));
    ASSERT_TRUE(readResponse(socket, &r));
    EXPECT_EQ(r.body, "api");
    ASSERT_TRUE(sendGet(socket, "/other"));
    ASSERT_TRUE(readResponse(socket, &r));
    EXPECT_EQ(r.body, "root");

    // A server with no routes answers 404.
    MockHttpServer bare;
    QTcpSocket other;
    other.connectToHost(QStringLiteral("127.0.0.1"), bare.port());
    ASSERT_TRUE(other.waitForConnected(5000));
    ASSERT_TRUE(sendGet(other, "/anything"));
    ASSERT_TRUE(readResponse(other, &r));
    EXPECT_EQ(r.status, 404);
}

TEST_F(MockHttpServerTest, DelayedAnswerDoesNotHoldOtherConnections)
{
    server.route("/slow", [](const MockRequest &) {
        MockResponse r = MockResponse::html("slow");
        // Holds this answer back for 3000 ms.
        r.delayMs = 3000;
        return r;
    });
    server.route("/fast", [](const MockRequest &) { return MockResponse::html("fast"); });

    QTcpSocket slow;
    QTcpSocket fast;
    connectTo(slow);
    connectTo(fast);
    ASSERT_TRUE(sendGet(slow, "/slow"));
    ASSERT_TRUE(sendGet(fast, "/fast"));
    RawResponse r;
    // The fast answer arrives while the slow one is still held, and nothing has come on the slow
    // socket yet; the slow read then allows 10 s.
    ASSERT_TRUE(readResponse(fast, &r));
    EXPECT_EQ(r.body, "fast");
    EXPECT_EQ(slow.bytesAvailable(), 0);
    ASSERT_TRUE(readResponse(slow, &r, 10000));
    EXPECT_EQ(r.body, "slow");
}

TEST_F(MockHttpServerTest, LogsRequestsWithLowerCaseHeaderNames)
{
    server.route("/", [](const MockRequest &) { return MockResponse::html("ok"); });
    QTcpSocket socket;
    connectTo(socket);
    ASSERT_TRUE(sendGet(socket, "/p?a=1", "X-Custom-Name: Value\r\n"));
    RawResponse r;
    ASSERT_TRUE(readResponse(socket, &r));
    // The log holds parsed requests: header names are lower-cased while values keep their case,
    // and the target is split at "?" into path and query.
    const QList<MockRequest> log = server.requests();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].target, "/p?a=1");
    EXPECT_EQ(log[0].path, "/p");
    EXPECT_EQ(log[0].query, "a=1");
    EXPECT_EQ(log[0].headers.value("x-custom-name"), "Value");
    // clearRequests empties the log.
    server.clearRequests();
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(MockHttpServerTest, PostBodyIsReadAfterContinue)
{
    server.route("/echo", [](const MockRequest &r) { return MockResponse::text(r.method + ":" + r.body); });
    QTcpSocket socket;
    connectTo(socket);
    // The head promises 5 body bytes and asks for 100 Continue; the body is sent only after the
    // interim answer has been read.
    socket.write("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
    ASSERT_TRUE(socket.waitForBytesWritten(5000));
    QByteArray interim;
    // Reads until the blank line that ends the interim answer, or until 5 s pass with no data.
    while (!interim.contains("\r\n\r\n") && socket.waitForReadyRead(5000))
        interim += socket.readAll();
    EXPECT_TRUE(interim.startsWith("HTTP/1.1 100 Continue\r\n\r\n"));
    socket.write("hello");
    ASSERT_TRUE(socket.waitForBytesWritten(5000));
    RawResponse r;
    ASSERT_TRUE(readResponse(socket, &r));
    EXPECT_EQ(r.body, "POST:hello");
}

// One queryValue case: a raw query, the key looked up, and the decoded value expected.
struct QueryRow
{
    const char *name;
    QByteArray query;
    QString key;
    QString expected;
};

class QueryValueTest : public ::testing::TestWithParam<QueryRow>
{
};

TEST_P(QueryValueTest, Decodes)
{
    MockRequest r;
    r.query = GetParam().query;
    EXPECT_EQ(r.queryValue(GetParam().key), GetParam().expected);
}

// From the rows: "+" decodes to a space but %2B to a plus sign, percent escapes are read as UTF-8,
// names are decoded and matched whole, and an absent key gives an empty string.
INSTANTIATE_TEST_SUITE_P(Rows, QueryValueTest,
    ::testing::Values(QueryRow { "Plain", "a=1&b=2", "b", "2" },
        QueryRow { "PlusIsSpace", "q=hello+world", "q", "hello world" },
        QueryRow { "Utf8Percent", "city=%E5%8C%97%E4%BA%AC", "city", QStringLiteral("北京") },
        QueryRow { "EncodedPlusStaysPlus", "q=a%2Bb", "q", "a+b" }, QueryRow { "Absent", "a=1", "b", "" },
        QueryRow { "PrefixOfNameIsNotName", "ab=1&a=2", "a", "2" },
        QueryRow { "EncodedName", "k%20y=v", "k y", "v" }),
    [](const ::testing::TestParamInfo<QueryRow> &info) { return info.param.name; });

} // namespace
