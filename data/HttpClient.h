#pragma once

#include "data/IHttpClient.h"

#include <QHash>
#include <QString>
#include <memory>

class QObject;

// The window's one HTTP client, on libcurl. One worker thread makes the
// requests one after another with a single easy handle that lives as long as
// the client, so cookies that servers set stay in memory (never in a file) and
// go back with later requests, and connections are reused. Answers come back
// as queued events of the thread that created the client.
class HttpClient final : public IHttpClient
{
public:
    static constexpr int defaultTimeoutMs = 10000;
    // Far more than any page of the map sites; a larger answer is a fault or
    // an attack, and would otherwise be held in memory whole.
    static constexpr qint64 defaultMaxBodyBytes = 8 * 1024 * 1024;
    static constexpr const char *acceptHeader = "text/html, */*";
    static constexpr const char *userAgent = "Mozilla/3.0 (compatible; Indy Library)";

    // The bounds of one attempt: connecting (name lookup, proxy and TLS
    // included), then the whole read from the request to the last byte of the
    // body. Tests shorten them; the program keeps the defaults.
    struct Limits
    {
        int connectTimeoutMs = defaultTimeoutMs;
        int readTimeoutMs = defaultTimeoutMs;
        qint64 maxBodyBytes = defaultMaxBodyBytes;
    };

    HttpClient();
    explicit HttpClient(const Limits &limits);
    // Abandons everything still queued or in flight without waiting for it.
    ~HttpClient() override;
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    RequestId get(const QString &address, int attempts, Reply reply) override;
    void abandon(RequestId request) override;
    // A value of 0 or below keeps the default, so a read can never wait forever.
    void setReadTimeoutMs(int ms) override;
    int readTimeoutMs() const override;

    // The Referer a request for `address` would carry now: the last address
    // fetched successfully from the same site (scheme, host and port).
    QString referer(const QString &address) const;
    // Requests asked for whose replies have not run yet.
    int pendingCount() const { return int(m_replies.size()); }

private:
    class Worker;

    void deliver(RequestId request, const QString &body);

    std::shared_ptr<Worker> m_worker;
    std::unique_ptr<QObject> m_home; // replies are events of this object
    QHash<RequestId, Reply> m_replies; // touched on the creating thread only
    RequestId m_lastId = 0;
};
