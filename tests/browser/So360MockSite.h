#pragma once

#include "MockLargeCity.h"
#include "MockStartPage.h"
#include "support/MockHttpServer.h"

#include <QMutex>
#include <QStringList>

// A stand-in for the 360 map site: the start page with its own small $ (not
// jQuery) and two sub-frames unless set otherwise, and search answers that depend on the district
// typed, page by page, with a pager that shows "下一页" twice.
class So360MockSite
{
public:
    struct Listing
    {
        QString title;
        QString phone; // empty: the entry has no telephone line
        QString addr;
    };

    explicit So360MockSite(MockHttpServer &server);

    // How the pages are built; set before the run.
    void setStartPage(const MockStartPage &page);
    // The large city instead of the small one, at its pace.
    void setLargeCity(bool large);
    // The listings a search text gets, in page order.
    static QList<Listing> listingsFor(const QString &query, MockCity city = MockCity::Small);
    static constexpr int PageSize = 3;

    // "text#page#via" for every results request, in order; via tells which
    // control asked: "search", "first" or "second" "下一页" link, "number", "prev".
    QStringList requests() const;
    QStringList searches() const; // the texts of the requests made by the search button

private:
    mutable QMutex m_mutex;
    QStringList m_requests;
    bool m_largeCity = false;
    MockStartPage m_page;
};
