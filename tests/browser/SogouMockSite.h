#pragma once

#include "MockLargeCity.h"
#include "MockStartPage.h"
#include "support/MockHttpServer.h"

#include <QMutex>
#include <QStringList>
#include <utility>

// A stand-in for the Sogou map site: the start page with its search box (no
// sub-frames unless set), and a search answer whose listings depend on the
// district and the keyword ("酒店", or anything else for restaurants) typed.
// Each district shares one listing with the one before it, and the keywords
// share one listing, so a sweep sees repeats.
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

    // How the pages are built; set before the run.
    void setStartPage(const MockStartPage &page);
    // A site that renamed its list entries' class ("rstOne" until now), as
    // sites do every few months.
    void setEntryClass(const QByteArray &name);
    // The large city instead of the small one, at its pace.
    void setLargeCity(bool large);
    QStringList queries() const; // every search text received, in order
    // Shops that opened since: listed after the others by every search
    // whose text names `district`.
    void gainShops(const QString &district, const QList<Listing> &listings);
    // The listings a search text gets, in page order.
    static QList<Listing> listingsFor(const QString &query, MockCity city = MockCity::Small);
    static constexpr int PageSize = 3;

private:
    mutable QMutex m_mutex;
    QStringList m_queries;
    MockStartPage m_page;
    QByteArray m_entryClass = "rstOne";
    QList<std::pair<QString, Listing>> m_gained;
    bool m_largeCity = false;
};
