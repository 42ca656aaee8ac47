#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <utility>

// The program's one native HTTP client. A GET never blocks the caller: it is
// queued, made off the user-interface thread, and its answer comes back later
// as an event of the thread that made the client. Requests are made one at a
// time, in the order they were asked for; cookies and the Referer header live
// in the client and carry over from one caller's request to the next, the
// Referer only between requests to the same site.
class IHttpClient
{
public:
    // The body read as UTF-8 after the first successful attempt, or the empty
    // text once every attempt has failed (no connection, a time-out, an error
    // status, a redirect, or a body over the size cap).
    using Reply = std::function<void(const QString &body)>;
    using RequestId = quint64;

    // How a request for exact bytes ended, after its last attempt.
    struct Download
    {
        enum class Outcome { Ok, Failed, TooLarge };
        Outcome outcome = Outcome::Failed;
        QByteArray body; // Ok only: the bytes as they came
        // The HTTP status of the last answer; 0 when no server answered (no
        // connection, a time-out).
        int status = 0;
        // Why the last attempt failed, for a log line.
        QString error;
    };
    using DownloadReply = std::function<void(const Download &download)>;

    virtual ~IHttpClient() = default;

    // Queues a GET tried up to `attempts` times, at once one after the other.
    // `reply` runs exactly once, never within this call, unless the request
    // is abandoned first. A success makes the address the Referer of every
    // later request to the same site (scheme, host and port), and of no
    // other. Returns an id for abandon(), never 0.
    virtual RequestId get(const QString &address, int attempts, Reply reply) = 0;
    // The same for a body whose exact bytes matter (a signed file), at most
    // `maxBytes` of them: a larger answer is cut off as it arrives and ends
    // as TooLarge. The client's own cap bounds every request as well.
    virtual RequestId getBytes(const QString &address, int attempts, qint64 maxBytes, DownloadReply reply)
        = 0;
    // The request's reply will not run; a transfer in progress is cut off.
    // Unknown or finished ids are ignored.
    virtual void abandon(RequestId request) = 0;

    virtual void setReadTimeoutMs(int ms) = 0;
    virtual int readTimeoutMs() const = 0;
};

// GET with up to `attempts` tries, no pause between them, off the calling
// thread: the client's get() under the name the callers have always used.
inline IHttpClient::RequestId httpGetWithRetry(
    IHttpClient &client, const QString &address, int attempts, IHttpClient::Reply reply)
{
    return client.get(address, attempts, std::move(reply));
}
