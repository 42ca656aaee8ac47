#pragma once

#include <QMutex>
#include <QStringList>

// Addresses of the Baidu site's own search requests. Appended from whatever
// thread the browser reports on and consumed on the UI thread, so every access
// takes the lock.
class CapturedRequests
{
public:
    void append(const QString &url);
    int count() const;
    bool isEmpty() const { return count() == 0; }
    // Removes and returns the oldest address; false when there is none.
    bool takeFirst(QString *url);
    QStringList snapshot() const;
    void clear();

private:
    mutable QMutex m_mutex;
    QStringList m_urls;
};
