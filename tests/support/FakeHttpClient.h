#pragma once

#include <QHash>
#include <QList>
#include <QStringList>
#include <functional>

#include "data/IHttpClient.h"

// Answers from a script of canned replies per address; unknown addresses fail.
class FakeHttpClient final : public IHttpClient
{
public:
    struct Reply
    {
        bool ok;
        QByteArray body;
    };
    QHash<QString, QList<Reply>> replies; // consumed front first; the last one repeats
    QStringList requested;
    QStringList referers; // the Referer in force at each request
    QString currentReferer;
    int timeoutMs = 10000;

    bool get(const QString &url, QByteArray *body) override
    {
        requested.append(url);
        referers.append(currentReferer);
        auto it = replies.find(url);
        if (it == replies.end() || it->isEmpty())
            return false;
        const Reply r = it->size() > 1 ? it->takeFirst() : it->first();
        if (r.ok)
            *body = r.body;
        return r.ok;
    }
    void setReferer(const QString &url) override { currentReferer = url; }
    QString referer() const override { return currentReferer; }
    void setReadTimeoutMs(int ms) override { timeoutMs = ms; }
    int readTimeoutMs() const override { return timeoutMs; }
};
