#include "data/HttpClient.h"

#include <QHash>
#include <QMetaObject>
#include <QNetworkProxy>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <condition_variable>
#include <curl/curl.h>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// How long the client's destructor waits for the worker to wind down. It only
// lingers while libcurl finishes a name lookup it cannot interrupt; the
// window must not wait for that.
constexpr auto workerExitWait = std::chrono::milliseconds(2000);

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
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

// The proxy the browser uses for this address: Qt WebEngine follows Qt's
// system configuration (environment variables, desktop settings, PAC through
// libproxy) or the application proxy, and so do we. Loopback addresses never
// go through a proxy, as in the browser.
struct ProxyChoice
{
    QByteArray address; // empty: connect directly
    QByteArray user;
    QByteArray password;
};

// The site an address belongs to: scheme, host and port, as a browser tells
// one origin from another.
QString originOf(const QString &address)
{
    const QUrl url(address, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return QStringLiteral("%1://%2:%3").arg(scheme, url.host().toLower()).arg(port);
}

ProxyChoice proxyFor(const QString &url)
{
    const QNetworkProxy proxy = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(QUrl(url))).value(0);
    QUrl address;
    switch (proxy.type()) {
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::HttpCachingProxy:
        address.setScheme(QStringLiteral("http"));
        break;
    case QNetworkProxy::Socks5Proxy:
        // The proxy resolves the host name, as the browser lets it.
        address.setScheme(QStringLiteral("socks5h"));
        break;
    default:
        return {};
    }
    address.setHost(proxy.hostName());
    address.setPort(proxy.port());
    return { address.toEncoded(), proxy.user().toUtf8(), proxy.password().toUtf8() };
}

} // namespace

// Everything the worker thread touches. Shared with the client, so that a
// worker still busy in libcurl when the client goes can finish on its own.
class HttpClient::Worker
{
public:
    using Post = std::function<void(RequestId, const QString &)>;

    explicit Worker(const Limits &limits)
        : m_limits(normalized(limits))
    {
        m_multi = curl_multi_init();
        m_easy = curl_easy_init();
        if (m_easy)
            setFixedOptions();
        m_readTimeoutMs = m_limits.readTimeoutMs;
    }

    ~Worker()
    {
        if (m_easy)
            curl_easy_cleanup(m_easy);
        if (m_multi)
            curl_multi_cleanup(m_multi);
        curl_slist_free_all(m_headers);
    }

    // `post` runs on the worker thread with the lock held, and never after stop().
    void start(const std::shared_ptr<Worker> &self, Post post)
    {
        m_post = std::move(post);
        m_thread = std::thread([self] { self->run(); });
    }

    void enqueue(RequestId id, const QString &address, int attempts)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back({ id, address, attempts });
        }
        wake();
    }

    void cancel(RequestId id)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
                if (it->id == id) {
                    m_queue.erase(it);
                    return;
                }
            }
            if (m_current != id)
                return;
            m_cancelCurrent = true;
        }
        wake();
    }

    // After this returns nothing more is posted; the thread is joined if it
    // ends in time and otherwise left to end by itself.
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
            m_queue.clear();
        }
        wake();
        std::unique_lock<std::mutex> lock(m_mutex);
        const bool ended = m_ended.wait_for(lock, workerExitWait, [this] { return m_finished; });
        lock.unlock();
        if (ended)
            m_thread.join();
        else
            m_thread.detach();
    }

    void setReadTimeoutMs(int ms)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_readTimeoutMs = ms;
    }

    int readTimeoutMs() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_readTimeoutMs;
    }

    QString referer(const QString &address) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_referers.value(originOf(address));
    }

private:
    struct Job
    {
        RequestId id;
        QString address;
        int attempts;
    };

    enum class Outcome { Ok, Failed, Abandoned };

    // No bound may be switched off: every attempt has to end by itself.
    static Limits normalized(Limits limits)
    {
        if (limits.connectTimeoutMs <= 0)
            limits.connectTimeoutMs = defaultTimeoutMs;
        if (limits.readTimeoutMs <= 0)
            limits.readTimeoutMs = defaultTimeoutMs;
        if (limits.maxBodyBytes <= 0)
            limits.maxBodyBytes = defaultMaxBodyBytes;
        return limits;
    }

    struct Transfer
    {
        QByteArray body;
        qint64 maxBodyBytes = 0;
        std::optional<Clock::time_point> connectedAt;
    };

    static size_t onBody(char *data, size_t size, size_t count, void *user)
    {
        auto *t = static_cast<Transfer *>(user);
        const size_t bytes = size * count;
        // Cut off while receiving: an oversized answer never sits in memory whole.
        if (t->body.size() + qint64(bytes) > t->maxBodyBytes)
            return 0;
        t->body.append(data, qsizetype(bytes));
        return bytes;
    }

    // The connection stands (name lookup, proxy and TLS done, or reused): the
    // read bound starts here.
    static int onConnected(void *user, char *, char *, int, int)
    {
        static_cast<Transfer *>(user)->connectedAt = Clock::now();
        return CURL_PREREQFUNC_OK;
    }

    // What every request of this client shares; the handle keeps it between
    // requests, so only what differs is set per request.
    void setFixedOptions()
    {
        CURL *curl = m_easy;
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, ""); // cookie engine in memory only
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        // Addresses come from web pages: never let one reach a local file or another scheme.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        m_headers = curl_slist_append(nullptr, (QByteArray("Accept: ") + acceptHeader).constData());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(m_limits.connectTimeoutMs));
        // An announced length over the cap is refused before the body comes.
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(m_limits.maxBodyBytes));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, onConnected);
    }

    void wake()
    {
        if (m_multi)
            curl_multi_wakeup(m_multi);
    }

    bool shouldDrop() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stopping || m_cancelCurrent;
    }

    void run()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                if (m_stopping)
                    break;
                if (m_queue.empty()) {
                    lock.unlock();
                    // enqueue(), cancel() and stop() wake the poll at once.
                    if (m_multi)
                        curl_multi_poll(m_multi, nullptr, 0, 60000, nullptr);
                    else
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    continue;
                }
                job = m_queue.front();
                m_queue.pop_front();
                m_current = job.id;
                m_cancelCurrent = false;
            }

            QString body;
            bool abandoned = false;
            for (int attempt = 0; attempt < qMax(1, job.attempts); ++attempt) {
                QByteArray bytes;
                const Outcome outcome = fetchOnce(job.address, &bytes);
                if (outcome == Outcome::Abandoned) {
                    abandoned = true;
                    break;
                }
                if (outcome == Outcome::Ok) {
                    body = QString::fromUtf8(bytes);
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_referers.insert(originOf(job.address), job.address);
                    break;
                }
            }

            std::lock_guard<std::mutex> lock(m_mutex);
            m_current = 0;
            if (m_stopping)
                break;
            if (!abandoned && !m_cancelCurrent)
                m_post(job.id, body);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
        m_ended.notify_all();
    }

    Outcome fetchOnce(const QString &url, QByteArray *body)
    {
        if (!m_multi || !m_easy)
            return Outcome::Failed;

        int readTimeoutMs = 0;
        QByteArray referer;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            readTimeoutMs = m_readTimeoutMs;
            referer = m_referers.value(originOf(url)).toUtf8();
        }
        const ProxyChoice proxy = proxyFor(url);
        const QByteArray address = wireAddress(url);
        Transfer transfer;
        transfer.maxBodyBytes = m_limits.maxBodyBytes;

        CURL *curl = m_easy;
        curl_easy_setopt(curl, CURLOPT_URL, address.constData());
        curl_easy_setopt(curl, CURLOPT_REFERER, referer.isEmpty() ? nullptr : referer.constData());
        // Set in every case: an empty proxy means direct, whatever curl would
        // read from the environment on its own.
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy.address.constData());
        curl_easy_setopt(
            curl, CURLOPT_PROXYUSERNAME, proxy.user.isEmpty() ? nullptr : proxy.user.constData());
        curl_easy_setopt(
            curl, CURLOPT_PROXYPASSWORD, proxy.password.isEmpty() ? nullptr : proxy.password.constData());
        // A backstop only; the read bound below is counted from the connection.
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(m_limits.connectTimeoutMs) + long(readTimeoutMs));
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);

        Outcome outcome = Outcome::Failed;
        bool done = false;
        CURLcode code = CURLE_OK;
        curl_multi_add_handle(m_multi, curl);
        for (;;) {
            int running = 0;
            curl_multi_perform(m_multi, &running);
            int queued = 0;
            while (CURLMsg *msg = curl_multi_info_read(m_multi, &queued)) {
                if (msg->msg == CURLMSG_DONE) {
                    done = true;
                    code = msg->data.result;
                }
            }
            if (done)
                break;
            if (shouldDrop()) {
                outcome = Outcome::Abandoned;
                break;
            }
            long waitMs = 1000;
            if (transfer.connectedAt) {
                const auto readFor = std::chrono::duration_cast<std::chrono::milliseconds>(
                    Clock::now() - *transfer.connectedAt);
                const long left = long(readTimeoutMs) - long(readFor.count());
                if (left <= 0)
                    break; // a trickling server is cut off here
                waitMs = qMin(waitMs, left);
            }
            curl_multi_poll(m_multi, nullptr, 0, int(waitMs), nullptr);
        }
        curl_multi_remove_handle(m_multi, curl);

        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // The handle outlives this call: drop every pointer into this frame,
        // and the proxy's credentials with them.
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
        curl_easy_setopt(curl, CURLOPT_PREREQDATA, nullptr);
        curl_easy_setopt(curl, CURLOPT_REFERER, nullptr);
        curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, nullptr);
        curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, nullptr);

        if (outcome == Outcome::Abandoned)
            return outcome;
        if (!done || code != CURLE_OK || status < 200 || status > 299)
            return Outcome::Failed;
        *body = transfer.body;
        return Outcome::Ok;
    }

    const Limits m_limits;
    CURLM *m_multi = nullptr;
    CURL *m_easy = nullptr;
    curl_slist *m_headers = nullptr;
    Post m_post;
    std::thread m_thread;

    mutable std::mutex m_mutex; // guards everything below
    std::condition_variable m_ended;
    std::deque<Job> m_queue;
    RequestId m_current = 0;
    bool m_cancelCurrent = false;
    bool m_stopping = false;
    bool m_finished = false;
    int m_readTimeoutMs = defaultTimeoutMs;
    // The last address fetched from each site. A Referer goes only to the
    // site it came from: the version check must not learn the last search.
    QHash<QString, QString> m_referers;
};

HttpClient::HttpClient()
    : HttpClient(Limits())
{ }

HttpClient::HttpClient(const Limits &limits)
    : m_home(std::make_unique<QObject>())
{
    initCurlOnce();
    m_worker = std::make_shared<Worker>(limits);
    QObject *home = m_home.get();
    m_worker->start(m_worker, [this, home](RequestId id, const QString &body) {
        QMetaObject::invokeMethod(
            home, [this, id, body] { deliver(id, body); }, Qt::QueuedConnection);
    });
}

HttpClient::~HttpClient()
{
    m_worker->stop();
    // Replies already posted die with their receiver.
    m_home.reset();
}

IHttpClient::RequestId HttpClient::get(const QString &address, int attempts, Reply reply)
{
    const RequestId id = ++m_lastId;
    m_replies.insert(id, std::move(reply));
    m_worker->enqueue(id, address, attempts);
    return id;
}

void HttpClient::abandon(RequestId request)
{
    if (m_replies.remove(request) == 0)
        return;
    m_worker->cancel(request);
}

void HttpClient::deliver(RequestId request, const QString &body)
{
    const auto it = m_replies.find(request);
    if (it == m_replies.end())
        return; // abandoned after the answer was already on its way
    const Reply reply = std::move(it.value());
    m_replies.erase(it);
    if (reply)
        reply(body);
}

void HttpClient::setReadTimeoutMs(int ms)
{
    m_worker->setReadTimeoutMs(ms > 0 ? ms : defaultTimeoutMs);
}

int HttpClient::readTimeoutMs() const
{
    return m_worker->readTimeoutMs();
}

QString HttpClient::referer(const QString &address) const
{
    return m_worker->referer(address);
}
