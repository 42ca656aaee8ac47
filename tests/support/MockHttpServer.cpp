/*
 * Runs a small HTTP/1.1 server on a loopback port for tests, with its QTcpServer living on a
 * thread of its own. The test thread registers exact and prefix routes under a mutex and reads the
 * request log under the same mutex. On the server thread, each connection's bytes collect in a
 * buffer. takeRequest cuts one request at a time from it, processBuffer logs and dispatches that
 * request, and send writes the answer, which may be delayed, trickled byte by byte, sent without a
 * size or withheld. A connection answers one request at a time; finishAnswer then closes it or
 * goes on to the next buffered request.
 */
#include "MockHttpServer.h"

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <exception>

namespace {

// Requests larger than this are refused: a test never needs them and an endless
// header would otherwise grow the buffer without bound.
constexpr qsizetype maxRequestBytes = 16 * 1024 * 1024;

// Shared through a shared_ptr by the socket's slots and pending timers, so it lives as long as any
// of them.
struct Connection
{
    QTcpSocket *socket = nullptr;
    QByteArray buffer;
    bool busy = false; // a request is being answered (or never will be)
    // Set from the request's Connection header and HTTP version, or forced by a malformed request
    // or an unsized answer; read by send and finishAnswer.
    bool closeAfter = false;
    bool continueSent = false; // "100 Continue" already sent for the request in the buffer
};

// An unlisted status gets the generic phrase "Status", so the status line still has three parts.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Turns '+' into a space before decoding, as form encoding does, so a literal plus must arrive as
// %2B.
QByteArray percentDecode(QByteArray part)
{
    part.replace('+', ' ');
    return QByteArray::fromPercentEncoding(part);
}

} // namespace

// Returns the value of the first pair whose decoded name matches. A name without '=' and an absent
// name both give an empty string, and empty pairs from "&&" are skipped.
QString MockRequest::queryValue(const QString &name) const
{
    const QList<QByteArray> pairs = query.split('&');
    for (const QByteArray &pair : pairs) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        const QByteArray rawName = eq < 0 ? pair : pair.left(eq);
        if (QString::fromUtf8(percentDecode(rawName)) != name)
            continue;
        return eq < 0 ? QString() : QString::fromUtf8(percentDecode(pair.mid(eq + 1)));
    }
    return {};
}

// Leaves status and content type at MockResponse's defaults.
MockResponse MockResponse::html(const QByteArray &body)
{
    MockResponse r;
    r.body = body;
    return r;
}

MockResponse MockResponse::json(const QByteArray &body)
{
    MockResponse r;
    r.contentType = "application/json; charset=utf-8";
    r.body = body;
    return r;
}

MockResponse MockResponse::text(const QByteArray &body, const QByteArray &contentType)
{
    MockResponse r;
    r.contentType = contentType;
    r.body = body;
    return r;
}

MockResponse MockResponse::notFound()
{
    MockResponse r;
    r.status = 404;
    r.contentType = "text/plain; charset=utf-8";
    r.body = "not found";
    return r;
}

// The Location header goes into the extra headers, which send writes after its own.
MockResponse MockResponse::redirect(const QByteArray &location, int status)
{
    MockResponse r;
    r.status = status;
    r.contentType = "text/plain; charset=utf-8";
    r.body = "moved";
    r.headers.append({ "Location", location });
    return r;
}

class MockHttpServer::Impl
{
public:
    QThread thread;
    // Serves only as the target that runs code on the server thread through invokeMethod.
    QObject *context = nullptr; // lives on the server thread; owns nothing
    QTcpServer *server = nullptr; // created, used and deleted on the server thread only
    quint16 port = 0;

    mutable QMutex mutex; // guards everything below
    QMap<QByteArray, MockHandler> prefixRoutes;
    QMap<QByteArray, MockHandler> exactRoutes;
    QList<MockRequest> log;

    // The blocking call returns only after listen has run, so port is set when the constructor
    // returns, or stays 0 if listening failed. Port 0 asks for any free port.
    void start()
    {
        context = new QObject;
        context->moveToThread(&thread);
        thread.setObjectName(QStringLiteral("MockHttpServer"));
        thread.start();
        QMetaObject::invokeMethod(
            context,
            [this] {
                server = new QTcpServer;
                QObject::connect(server, &QTcpServer::newConnection, server, [this] { acceptPending(); });
                if (server->listen(QHostAddress::LocalHost, 0))
                    port = server->serverPort();
            },
            Qt::BlockingQueuedConnection);
    }

    // The server is deleted on its own thread before the thread stops, and the context is deleted
    // only after wait returns.
    void stop()
    {
        // Sockets are children of the server, and the timers of delayed answers are
        // tied to the sockets, so this drops every connection and pending answer.
        QMetaObject::invokeMethod(
            context,
            [this] {
                delete server;
                server = nullptr;
            },
            Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
        delete context;
        context = nullptr;
    }

    // Drains every pending connection. Bytes that arrived before readyRead was connected are read
    // at once, so none are missed.
    void acceptPending()
    {
        while (server->hasPendingConnections()) {
            QTcpSocket *socket = server->nextPendingConnection();
            auto conn = std::make_shared<Connection>();
            conn->socket = socket;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, conn] {
                conn->buffer.append(conn->socket->readAll());
                processBuffer(conn);
            });
            // Deleting the socket also drops the slots holding conn, which frees the Connection.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            if (socket->bytesAvailable() > 0) {
                conn->buffer.append(socket->readAll());
                processBuffer(conn);
            }
        }
    }

    // Parses one complete request from the buffer; false when more bytes are needed.
    bool takeRequest(Connection &conn, MockRequest *request, bool *malformed)
    {
        *malformed = false;
        // Without a blank line there is no complete header yet; past 16 MiB the request counts as
        // malformed instead of waiting.
        const qsizetype headerEnd = conn.buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            if (conn.buffer.size() > maxRequestBytes)
                *malformed = true;
            return false;
        }
        // Splitting at '\n' and trimming each line accepts both CRLF and bare LF line ends.
        const QList<QByteArray> lines = conn.buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        // Exactly three parts are required, so a double space, which yields an empty part, also
        // makes the request malformed.
        if (requestLine.size() != 3) {
            *malformed = true;
            return false;
        }
        MockRequest r;
        r.method = requestLine.at(0);
        r.target = requestLine.at(1);
        const qsizetype q = r.target.indexOf('?');
        r.path = q < 0 ? r.target : r.target.left(q);
        r.query = q < 0 ? QByteArray() : r.target.mid(q + 1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            // Skips lines with no colon or an empty name.
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            // Repeated headers merge into one value: cookies joined with "; ", others with ", ".
            auto it = r.headers.find(name);
            if (it == r.headers.end())
                r.headers.insert(name, value);
            else
                it.value() += (name == "cookie" ? "; " : ", ") + value;
        }
        bool okLength = true;
        // Without Content-Length the body is empty, so any bytes after the blank line begin the
        // next request.
        const qint64 length = r.headers.contains("content-length")
            ? r.headers.value("content-length").toLongLong(&okLength)
            : 0;
        if (!okLength || length < 0 || length > maxRequestBytes) {
            *malformed = true;
            return false;
        }
        const qsizetype bodyStart = headerEnd + 4;
        // The header is parsed again on the next call, once more bytes have arrived.
        if (conn.buffer.size() - bodyStart < length) {
            // curl holds back larger bodies until it is told to go on.
            if (!conn.continueSent && r.headers.value("expect").toLower() == "100-continue") {
                conn.continueSent = true;
                conn.socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            return false;
        }
        conn.continueSent = false;
        r.body = conn.buffer.mid(bodyStart, length);
        // Only this request's bytes are removed, so a pipelined next request stays in the buffer.
        conn.buffer.remove(0, bodyStart + length);

        const QByteArray connectionHeader = r.headers.value("connection").toLower();
        // Any version closes on "Connection: close". HTTP/1.0 also closes unless it asks for
        // keep-alive.
        conn.closeAfter = connectionHeader.contains("close")
            || (requestLine.at(2) == "HTTP/1.0" && !connectionHeader.contains("keep-alive"));
        *request = r;
        return true;
    }

    void processBuffer(const std::shared_ptr<Connection> &conn)
    {
        // While an answer is pending, new bytes only collect in the buffer; finishAnswer resumes
        // parsing.
        if (conn->busy)
            return;
        MockRequest request;
        bool malformed = false;
        if (!takeRequest(*conn, &request, &malformed)) {
            // A malformed request gets a 400 and the connection closes; staying busy stops further
            // parsing.
            if (malformed) {
                conn->busy = true;
                conn->closeAfter = true;
                MockResponse bad = MockResponse::text("bad request");
                bad.status = 400;
                send(conn, bad, false);
            }
            return;
        }
        conn->busy = true;
        // The timestamp is taken when the whole body has arrived, not when the first byte did.
        request.receivedMs = QDateTime::currentMSecsSinceEpoch();
        {
            QMutexLocker lock(&mutex);
            log.append(request);
        }
        const MockResponse response = dispatch(request);
        if (response.noAnswer)
            return; // stays busy: nothing more is answered on this connection
        // A HEAD answer keeps the body's Content-Length but sends no body.
        const bool head = request.method == "HEAD";
        if (response.delayMs > 0) {
            // The timer is tied to the socket, so it never fires once the socket is gone.
            QTimer::singleShot(
                response.delayMs, conn->socket, [this, conn, response, head] { send(conn, response, head); });
        } else {
            send(conn, response, head);
        }
    }

    // The handler is copied under the lock and called after it is released, so a handler may call
    // route or requests without deadlocking.
    MockResponse dispatch(const MockRequest &request)
    {
        MockHandler handler;
        {
            QMutexLocker lock(&mutex);
            // Exact routes, set by serveFile, win over prefixes. Among prefixes the longest match
            // wins: for "/api/x", "/api" beats "/".
            auto exact = exactRoutes.constFind(request.path);
            if (exact != exactRoutes.cend()) {
                handler = exact.value();
            } else {
                qsizetype best = -1;
                for (auto it = prefixRoutes.cbegin(); it != prefixRoutes.cend(); ++it) {
                    if (request.path.startsWith(it.key()) && it.key().size() > best) {
                        best = it.key().size();
                        handler = it.value();
                    }
                }
            }
        }
        if (!handler)
            return MockResponse::notFound();
        // A throwing handler becomes a 500 whose body carries the exception's message when there
        // is one.
        try {
            return handler(request);
        } catch (const std::exception &e) {
            MockResponse r = MockResponse::text(QByteArray("handler threw: ") + e.what());
            r.status = 500;
            return r;
        } catch (...) {
            MockResponse r = MockResponse::text("handler threw");
            r.status = 500;
            return r;
        }
    }

    void send(const std::shared_ptr<Connection> &conn, const MockResponse &response, bool head)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
            + reasonPhrase(response.status) + "\r\n";
        // A Cache-Control header from the handler replaces the default no-store.
        bool hasCacheControl = false;
        for (const auto &h : response.headers) {
            if (h.first.compare("cache-control", Qt::CaseInsensitive) == 0)
                hasCacheControl = true;
        }
        if (!response.contentType.isEmpty())
            out += "Content-Type: " + response.contentType + "\r\n";
        // An unsized answer has no Content-Length, so closing the connection marks the end of the
        // body.
        if (response.unsized)
            conn->closeAfter = true;
        else
            out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        // Tests count requests, so the browser must not answer from its cache.
        if (!hasCacheControl)
            out += "Cache-Control: no-store\r\n";
        out += conn->closeAfter ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
        // Handler headers follow the generated ones; a duplicate such as Content-Type is sent
        // twice.
        for (const auto &h : response.headers)
            out += h.first + ": " + h.second + "\r\n";
        out += "\r\n";
        // Headers go out at once and the body follows one byte every trickleMs. HEAD requests and
        // empty bodies take the normal path.
        if (response.trickleMs > 0 && !head && !response.body.isEmpty()) {
            conn->socket->write(out);
            trickle(conn, response.body, 0, response.trickleMs);
            return;
        }
        if (!head)
            out += response.body;
        conn->socket->write(out);
        finishAnswer(conn);
    }

    void trickle(const std::shared_ptr<Connection> &conn, const QByteArray &body, qsizetype at, int stepMs)
    {
        // Each step captures the body and the next offset, and its timer is tied to the socket
        // like a delay's.
        QTimer::singleShot(stepMs, conn->socket, [this, conn, body, at, stepMs] {
            conn->socket->write(body.mid(at, 1));
            if (at + 1 < body.size())
                trickle(conn, body, at + 1, stepMs);
            else
                finishAnswer(conn);
        });
    }

    // Runs after the last byte is written. The connection then closes, or the next buffered
    // request is processed.
    void finishAnswer(const std::shared_ptr<Connection> &conn)
    {
        conn->busy = false;
        if (conn->closeAfter) {
            conn->socket->disconnectFromHost();
            return;
        }
        if (!conn->buffer.isEmpty())
            processBuffer(conn);
    }
};

MockHttpServer::MockHttpServer()
    : d(std::make_unique<Impl>())
{
    d->start();
}

MockHttpServer::~MockHttpServer()
{
    d->stop();
}

quint16 MockHttpServer::port() const
{
    // 0 when listening failed.
    return d->port;
}

QString MockHttpServer::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(d->port);
}

// Routes may be added while the server runs; registering the same prefix again replaces its
// handler.
void MockHttpServer::route(const QByteArray &pathPrefix, MockHandler handler)
{
    QMutexLocker lock(&d->mutex);
    d->prefixRoutes.insert(pathPrefix, std::move(handler));
}

void MockHttpServer::serveFile(const QByteArray &path, const QString &filePath, const QByteArray &contentType)
{
    QMutexLocker lock(&d->mutex);
    // The file is read on every request, so changes to it show at once; a file that cannot be
    // opened gives a 404.
    d->exactRoutes.insert(path, [filePath, contentType](const MockRequest &) {
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly))
            return MockResponse::notFound();
        return MockResponse::text(file.readAll(), contentType);
    });
}

QList<MockRequest> MockHttpServer::requests() const
{
    QMutexLocker lock(&d->mutex);
    // Returns a copy, so the test can read it while the server goes on logging.
    return d->log;
}

void MockHttpServer::clearRequests()
{
    QMutexLocker lock(&d->mutex);
    d->log.clear();
}
