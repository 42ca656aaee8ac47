#pragma once

#include "MockLargeCity.h"
#include "MockStartPage.h"
#include "support/MockHttpServer.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

// One place of the mock Gaode site: what its list entry shows and what its
// detail record says. Empty codes leave the members out of the record.
struct GaodePlace
{
    QString id;
    QString name;
    QString listAddress;
    QString telephone;
    QString cityCode;
    QString districtCode;
};

// A Gaode map site on 127.0.0.1 for the end-to-end tests: a start page with
// sub-frames, result lists that depend on the query typed, with paging, the
// page counter and a "更多" link, the place-detail JSON, place pages, and the
// site's defences (wait page on a second host, verify page, slider prompt,
// "too fast" answers).
class GaodeMockSite
{
public:
    // Adds the site's routes to `site`; the wait page gets a server of its own.
    explicit GaodeMockSite(MockHttpServer &site);

    QString origin() const { return m_site.origin(); }
    QString waitOrigin() const { return m_wait.origin(); }

    // The places listed for a query: a district's own, or the whole city's.
    static QList<GaodePlace> listingsFor(const QString &query, MockCity city = MockCity::Small);
    static const QList<GaodePlace> &allPlaces(MockCity city = MockCity::Small);
    static constexpr int pageSize = 3;

    // Behaviour, set before the run.
    // The start page's frames; late painting applies to the result lists.
    void setStartPage(const MockStartPage &page);
    // The large city instead of the small one, at its pace: every result
    // page late, and each place's record a little late.
    void setLargeCity(bool large);
    void setCounterShown(bool shown);
    void answerTooFastOnce(const QString &id);
    void failOnce(const QString &id);
    // Every detail record is answered this long after it was asked for.
    void setDetailDelayMs(int ms);
    // Every result page after the first is answered this long after it was
    // asked for; until then the page before it stays on screen.
    void setLaterPageDelayMs(int ms);
    // The first request for this result page (of any query) goes to the wait page.
    void waitOnceOnPage(int page);
    // The first search whose query contains the text goes to the verify page.
    void verifyOnceOnQuery(const QString &part);
    // The first result list whose query contains the text shows the slider
    // prompt instead of the results.
    void sliderOnceOnQuery(const QString &part);

    // What the site saw.
    QStringList searches() const; // query texts of first result pages, in order
    QStringList detailRequests() const; // place ids asked for, in order
    QStringList servedCodePairs() const; // city code + district code of every full record served
    int placePageRequests(const QString &id) const;
    int waitPageRequests() const;
    int verifyPageRequests() const;

private:
    MockResponse searchPage(const MockRequest &request);
    MockResponse detail(const MockRequest &request);
    MockResponse detailRecord(const MockRequest &request);

    mutable QMutex m_mutex;
    bool m_counterShown = true;
    bool m_largeCity = false;
    QSet<QString> m_tooFastOnce;
    QSet<QString> m_failOnce;
    int m_detailDelayMs = 0;
    int m_laterPageDelayMs = 0;
    int m_waitOnPage = 0;
    QString m_verifyOn;
    QString m_sliderOn;
    QStringList m_servedCodePairs;
    MockStartPage m_page;

    MockHttpServer &m_site;
    // Last, so that its thread stops before the state above goes.
    MockHttpServer m_wait;
};
