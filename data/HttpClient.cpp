#include "data/HttpClient.h"

#include <QElapsedTimer>
#include <QUrl>
#include <curl/curl.h>
#include <mutex>

namespace {

// A stalled download is given up after the read time-out; a server that keeps
// trickling bytes is cut off after this many read time-outs in all.
constexpr int overallReadTimeouts = 3;

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer
{
    CURL *curl = nullptr;
    QByteArray *body = nullptr;
    int readTimeoutMs = 0;
    QElapsedTimer sinceActivity;
    QElapsedTimer sinceConnected; // invalid until the connection stands
    curl_off_t lastDown = -1;
    curl_off_t lastUp = -1;
};

size_t writeBody(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    t->body->append(data, qsizetype(size * count));
    return size * count;
}

int onProgress(void *user, curl_off_t, curl_off_t downNow, curl_off_t, curl_off_t upNow)
{
    auto *t = static_cast<Transfer *>(user);
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(t->curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    // Until the connection stands the connect time-out is in charge; after that
    // any byte in either direction counts as a sign of life.
    if (pretransfer != 0 && !t->sinceConnected.isValid())
        t->sinceConnected.start();
    if (t->sinceConnected.isValid()
        && t->sinceConnected.hasExpired(qint64(overallReadTimeouts) * t->readTimeoutMs))
        return 1;
    if (pretransfer == 0 || downNow != t->lastDown || upNow != t->lastUp) {
        t->lastDown = downNow;
        t->lastUp = upNow;
        t->sinceActivity.restart();
        return 0;
    }
    return t->sinceActivity.hasExpired(t->readTimeoutMs) ? 1 : 0;
}

// Addresses taken from web pages may hold blanks or raw Chinese characters,
// which curl refuses; anything already plain ASCII goes out untouched so that
// signed query strings keep their exact bytes.
QByteArray wireAddress(const QString &url)
{
    for (const QChar c : url) {
        if (c.unicode() <= 32 || c.unicode() >= 127)
            return QUrl(url, QUrl::TolerantMode).toEncoded();
    }
    return url.toLatin1();
}

} // namespace

HttpClient::HttpClient()
{
    initCurlOnce();
    m_curl = curl_easy_init();
}

HttpClient::~HttpClient()
{
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL *>(m_curl));
}

bool HttpClient::get(const QString &url, QByteArray *body)
{
    auto *curl = static_cast<CURL *>(m_curl);
    if (!curl)
        return false;

    Transfer transfer;
    transfer.curl = curl;
    QByteArray received;
    transfer.body = &received;
    transfer.readTimeoutMs = m_readTimeoutMs;
    transfer.sinceActivity.start();

    const QByteArray address = wireAddress(url);
    const QByteArray referer = m_referer.toUtf8();
    const QByteArray accept = QByteArray("Accept: ") + acceptHeader;
    curl_slist *headers = curl_slist_append(nullptr, accept.constData());

    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    // Addresses come from web pages: never let one reach a local file or another scheme.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, ""); // cookie engine in memory only
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent);
    curl_easy_setopt(curl, CURLOPT_REFERER, referer.isEmpty() ? nullptr : referer.constData());
    curl_easy_setopt(curl, CURLOPT_PROXY, ""); // the client talks to the sites directly
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(m_connectTimeoutMs));
    // A backstop of the progress check's bound, connection time included.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
        long(m_connectTimeoutMs) + long(overallReadTimeouts) * long(m_readTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);

    // The handle outlives this call: drop every pointer into this frame.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_REFERER, nullptr);
    curl_slist_free_all(headers);

    if (rc != CURLE_OK || status < 200 || status > 299)
        return false;
    if (body)
        *body = received;
    return true;
}

void HttpClient::setReferer(const QString &url)
{
    m_referer = url;
}

QString HttpClient::referer() const
{
    return m_referer;
}

void HttpClient::setReadTimeoutMs(int ms)
{
    m_readTimeoutMs = ms > 0 ? ms : defaultTimeoutMs;
}

int HttpClient::readTimeoutMs() const
{
    return m_readTimeoutMs;
}
