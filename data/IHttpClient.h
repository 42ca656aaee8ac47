#pragma once

#include <QByteArray>
#include <QString>

// One blocking GET on the shared client. Cookies and the Referer header live
// in the client and carry over from one caller's request to the next.
class IHttpClient
{
public:
    virtual ~IHttpClient() = default;

    // True with the body for a 2xx answer; false for no connection, a time-out,
    // an error status or a redirect (redirects are never followed).
    virtual bool get(const QString &url, QByteArray *body) = 0;
    virtual void setReferer(const QString &url) = 0;
    virtual QString referer() const = 0;
    virtual void setReadTimeoutMs(int ms) = 0;
    virtual int readTimeoutMs() const = 0;
};
