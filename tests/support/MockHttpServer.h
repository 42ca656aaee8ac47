#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>

// A small HTTP/1.1 server on 127.0.0.1 with its own thread, so that it answers
// while the test's thread blocks in a request or spins an event loop.
// Handlers run on the server thread: guard any state they share with the test.
struct MockRequest
{
    QByteArray method;
    QByteArray target; // path and query as sent, e.g. "/search?q=a"
    QByteArray path; // target without the query
    QByteArray query; // after '?', still percent-encoded
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    // When the whole request had arrived: milliseconds since the epoch, so
    // that requests to different servers compare.
    qint64 receivedMs = 0;

    // Percent-decoded (UTF-8) value of one query parameter; empty when absent.
    QString queryValue(const QString &name) const;
};

struct MockResponse
{
    int status = 200;
    QByteArray contentType = "text/html; charset=utf-8";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // extra headers, e.g. Set-Cookie, Location
    int delayMs = 0; // wait before answering
    bool noAnswer = false; // accept and read the request, then never answer
    int trickleMs = 0; // send the body one byte at a time, this far apart
    bool unsized = false; // no Content-Length: the body ends when the connection closes

    static MockResponse html(const QByteArray &body);
    static MockResponse json(const QByteArray &body);
    static MockResponse text(
        const QByteArray &body, const QByteArray &contentType = "text/plain; charset=utf-8");
    static MockResponse notFound();
    static MockResponse redirect(const QByteArray &location, int status = 302);
};

using MockHandler = std::function<MockResponse(const MockRequest &)>;

class MockHttpServer
{
public:
    MockHttpServer(); // listens on 127.0.0.1, a free port
    ~MockHttpServer(); // stops the thread; connections still open are dropped

    quint16 port() const;
    QString origin() const; // "http://127.0.0.1:<port>"

    // The handler of the longest matching path prefix answers; without one, 404.
    void route(const QByteArray &pathPrefix, MockHandler handler);
    // Serves a file's bytes at exactly this path.
    void serveFile(const QByteArray &path, const QString &filePath, const QByteArray &contentType);

    QList<MockRequest> requests() const; // every request so far, in arrival order
    void clearRequests();

private:
    class Impl;
    std::unique_ptr<Impl> d;
};
