#pragma once

#include "MockLargeCity.h"
#include "MockStartPage.h"
#include "support/MockHttpServer.h"

#include <QList>
#include <QMutex>
#include <QStringList>

// A stand-in for the Baidu map site. Its start page (own global $, two
// sub-frames unless set otherwise) asks the site's search service from the page itself, with
// XMLHttpRequest, when the search button or the next-page link is clicked:
// the result page ("qt=s" first, "qt=con" for the pages after it), a
// suggestion request marked "searchBox", a status answer that starts with
// {"result":, a nearby list, and for 龙城区 one answer with a broken "\u"
// escape. Some places carry quotes, backslashes, slashes and line breaks in
// their names and addresses. Answers are JSON written the way the site writes it: non-ASCII as
// "\u" escapes, slashes and quotes in HTML fragments escaped.
class BaiduMockSite
{
public:
    struct Place
    {
        QString name;
        QString tel;
        QString addr;
        // Quotes, backslashes and line breaks written as "\u" escapes rather
        // than as \" \\ \n; both are JSON, and sites write either.
        bool unicodeEscapes = false;
    };

    explicit BaiduMockSite(MockHttpServer &server);

    // How the pages are built; set before the run.
    void setStartPage(const MockStartPage &page);
    // The large city instead of the small one, at its pace.
    void setLargeCity(bool large);
    // Search addresses the page asked for, and those the program fetched
    // itself, as full addresses in arrival order.
    QStringList pageRequests() const;
    QStringList programFetches() const;
    // One ordered record of program fetches ("fetch <address>") and of
    // whatever the test notes in between.
    QStringList timeline() const;
    void note(const QString &event);

    // The result pages a search text gets, in order.
    static QList<QList<Place>> pagesFor(const QString &searchText, MockCity city = MockCity::Small);
    // The nearby list that comes with every search.
    static QList<Place> nearbyFor(const QString &searchText, MockCity city = MockCity::Small);
    // Places that exist only in answers the program must not use.
    static QList<Place> unusedPlaces();

    // The answer text for one search request, exactly as served.
    static QByteArray answerFor(const MockRequest &request, MockCity city = MockCity::Small);

private:
    MockResponse handle(const MockRequest &request);

    MockHttpServer &m_server;
    mutable QMutex m_mutex;
    QStringList m_pageRequests;
    QStringList m_programFetches;
    QStringList m_timeline;
    bool m_largeCity = false;
    MockStartPage m_page;
};
