#pragma once

#include "MockLargeCity.h"
#include "MockStartPage.h"
#include "support/MockHttpServer.h"

#include <QMutex>
#include <QStringList>

// A stand-in for the Tengxun map site: the start page with its own $ and two
// sub-frames unless set otherwise, search answers that depend on the district typed (page by page,
// the first page behind a "show all" button), and a verification-code form
// that the site puts up instead of results once enough searches were made.
class TengxunMockSite
{
public:
    struct Listing
    {
        QString name;
        QStringList info; // the children of the entry's "poiRichInfo" block
        // What the reading script takes: the second-to-last and the last child.
        QString phone() const { return info.size() >= 2 ? info.at(info.size() - 2) : QString(); }
        QString addr() const { return info.value(info.size() - 1); }
    };

    explicit TengxunMockSite(MockHttpServer &server);

    // How the pages are built; set before the run.
    void setStartPage(const MockStartPage &page);
    // The large city instead of the small one, at its pace.
    void setLargeCity(bool large);
    // The listings a search text gets, in page order.
    static QList<Listing> listingsFor(const QString &query, MockCity city = MockCity::Small);
    static constexpr int PageSize = 3;
    // The one code the form accepts.
    static QString acceptedCode() { return QStringLiteral("k7Qp"); }

    // From the n-th results request on (counting from 1), every request is
    // answered with the code form until the code is accepted; 0 never asks.
    void setCodeAfterRequests(int n);

    QStringList searches() const; // "text#page" for every results request, in order
    QStringList submittedCodes() const; // every code sent by the form, as received
    int formsShown() const; // results requests answered with the form
    bool codeAccepted() const;

private:
    mutable QMutex m_mutex;
    QStringList m_searches;
    QStringList m_codes;
    int m_codeAfter = 0;
    int m_formsShown = 0;
    bool m_accepted = false;
    bool m_largeCity = false;
    MockStartPage m_page;
};
