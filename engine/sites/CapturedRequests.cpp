#include "engine/sites/CapturedRequests.h"

#include <QMutexLocker>

void CapturedRequests::append(const QString &url)
{
    QMutexLocker locker(&m_mutex);
    m_urls.append(url);
}

int CapturedRequests::count() const
{
    QMutexLocker locker(&m_mutex);
    return m_urls.size();
}

bool CapturedRequests::takeFirst(QString *url)
{
    QMutexLocker locker(&m_mutex);
    if (m_urls.isEmpty())
        return false;
    *url = m_urls.takeFirst();
    return true;
}

QStringList CapturedRequests::snapshot() const
{
    QMutexLocker locker(&m_mutex);
    return m_urls;
}

void CapturedRequests::clear()
{
    QMutexLocker locker(&m_mutex);
    m_urls.clear();
}
