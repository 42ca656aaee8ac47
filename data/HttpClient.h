#pragma once

#include "data/IHttpClient.h"

#include <QByteArray>
#include <QString>

// The window's one HTTP client, on libcurl. A single easy handle lives as long
// as the client, so cookies that servers set stay in memory (never in a file)
// and go back with later requests, and connections are reused.
class HttpClient final : public IHttpClient
{
public:
    static constexpr int defaultTimeoutMs = 10000;
    static constexpr const char *acceptHeader = "text/html, */*";
    static constexpr const char *userAgent = "Mozilla/3.0 (compatible; Indy Library)";

    HttpClient();
    ~HttpClient() override;
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    bool get(const QString &url, QByteArray *body) override;
    void setReferer(const QString &url) override;
    QString referer() const override;
    // A value of 0 or below keeps the default, so a request can never wait forever.
    void setReadTimeoutMs(int ms) override;
    int readTimeoutMs() const override;

private:
    void *m_curl = nullptr; // CURL *, kept opaque so users need no curl header
    QString m_referer;
    int m_readTimeoutMs = defaultTimeoutMs;
    int m_connectTimeoutMs = defaultTimeoutMs;
};
