#pragma once

#include <QString>
#include <QStringList>

class RunController;

// Drives the Gaode map site. The result list only yields names and place ids;
// each place's telephone and region codes come from the site's detail record
// over plain HTTP, and the driver adds the rows itself. It also gets the run
// past the site's defences: the wait page, the slider verification (shown to
// the user in Panel2), "too fast" answers and detours to place pages.
class TOBJGaode
{
public:
    explicit TOBJGaode(RunController &ctl)
        : m_ctl(ctl)
    { }

    void processDituGaode();
    void detectDead();
    void completedQuery();
    // True when the browser was on a place page and has been sent back.
    bool checkPlaceBack();
    // The places the list script found on the page, in page order.
    void listRead(const QStringList &ids);
    // Ticks a page turned away from may stay on screen before the turn is
    // taken for lost and asked for again.
    static constexpr int turnPatience = 5;

    static QString searchScript(const QString &searchLiteral);
    static const QString sliderProbeScript;
    static const QString sliderGoneScript;
    static const QString listScript;
    static const QString pagingScript;
    static const QString pageCounterScript;
    static const QString tooFastMark;

    // The site's pages, told by host and path whatever the scheme, and the
    // addresses built on the configured origins (their scheme included).
    static QString waitPageMarker();
    static bool isWaitPage(const QString &url);
    static bool isResultList(const QString &url);
    static bool isVerifyPage(const QString &url);
    static bool isPlacePage(const QString &url);
    static QString detailAddress(const QString &placeId);
    static QString placeAddress(const QString &placeId);

    // A list entry's name without its list number and no-break spaces.
    static QString cleanName(const QString &name);

private:
    // Fetches the details of the reported places from `next` on, one request
    // at a time, and adds each row as its answer comes; after the last it
    // empties pendingIds and turns the page. A "too fast" answer ends it early.
    void addPendingRows(const QStringList &items, int next);
    void addPlaceRow(const QString &name, const QString &listAddress, const QString &detail);

    RunController &m_ctl;
};
