#pragma once

#include "data/IHttpClient.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QUrl>

// Keeps every request in flight until the test answers it, from a script of
// canned replies per address; unknown addresses fail. Answers go out in the
// order the requests were made, like the real client's one worker.
class FakeHttpClient final : public IHttpClient
{
public:
    struct Reply
    {
        bool ok;
        QByteArray body;
    };
    struct InFlight
    {
        RequestId id;
        QString address;
        int attempts;
        IHttpClient::Reply reply;
    };

    QHash<QString, QList<Reply>> replies; // one per attempt, front first; the last one repeats
    QStringList requested; // every attempt's address, as it is answered
    QStringList referers; // the Referer each attempt carried, as the real client sends it
    QHash<QString, QString> lastFromSite; // scheme://host:port -> last address fetched from there
    QList<InFlight> inFlight; // asked for and not yet answered, oldest first
    QList<RequestId> abandoned;
    int timeoutMs = 10000;

    RequestId get(const QString &address, int attempts, IHttpClient::Reply reply) override
    {
        inFlight.append({ ++m_lastId, address, attempts, std::move(reply) });
        return m_lastId;
    }

    void abandon(RequestId request) override
    {
        for (int i = 0; i < inFlight.size(); ++i) {
            if (inFlight.at(i).id == request) {
                inFlight.removeAt(i);
                abandoned.append(request);
                return;
            }
        }
    }

    void setReadTimeoutMs(int ms) override { timeoutMs = ms; }
    int readTimeoutMs() const override { return timeoutMs; }

    // The site an address belongs to, as the real client tells them apart.
    static QString siteOf(const QString &address)
    {
        const QUrl url(address, QUrl::TolerantMode);
        return QStringLiteral("%1://%2:%3")
            .arg(url.scheme(), url.host())
            .arg(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
    }

    // Answers the oldest request, with its attempts as the real client makes
    // them; false when nothing is in flight.
    bool answerNext()
    {
        if (inFlight.isEmpty())
            return false;
        const InFlight request = inFlight.takeFirst();
        QString body;
        for (int attempt = 0; attempt < qMax(1, request.attempts); ++attempt) {
            requested.append(request.address);
            referers.append(lastFromSite.value(siteOf(request.address)));
            auto it = replies.find(request.address);
            if (it == replies.end() || it->isEmpty())
                continue;
            const Reply r = it->size() > 1 ? it->takeFirst() : it->first();
            if (r.ok) {
                lastFromSite.insert(siteOf(request.address), request.address);
                body = QString::fromUtf8(r.body);
                break;
            }
        }
        request.reply(body);
        return true;
    }

    // Answers until nothing is in flight, also what the answers ask for next.
    int answerAll()
    {
        int answered = 0;
        while (answered < 10000 && answerNext())
            ++answered;
        return answered;
    }

    QStringList inFlightAddresses() const
    {
        QStringList addresses;
        for (const InFlight &request : inFlight)
            addresses.append(request.address);
        return addresses;
    }

private:
    RequestId m_lastId = 0;
};
