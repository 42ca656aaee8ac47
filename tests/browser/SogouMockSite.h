#pragma once

#include <QMutex>
#include <QStringList>

#include "support/MockHttpServer.h"

// A stand-in for the Sogou map site: the start page with its search box, and a
// search answer whose listings depend on the district typed. Each district
// shares one listing with the one before it, so a sweep sees repeats.
class SogouMockSite
{
public:
    struct Listing
    {
        QString title;
        QString phone;
        QString addr;
    };

    explicit SogouMockSite(MockHttpServer &server);

    QStringList queries() const; // every search text received, in order
    // The listings a search text gets, in page order.
    static QList<Listing> listingsFor(const QString &query);
    static constexpr int PageSize = 3;

private:
    mutable QMutex m_mutex;
    QStringList m_queries;
};
