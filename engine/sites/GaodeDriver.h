#pragma once

#include "engine/sites/PagedListDriver.h"

#include <QString>

// Drives the Gaode map site. Its result list yields names, place ids and
// addresses; each place's telephone and region codes come from the site's
// place record over plain HTTP, and the rows are made from those. It also
// gets the run past the site's defences: the wait page of another host, the
// slider verification (shown to the user), "too fast" answers and detours to
// place pages.
class GaodeDriver final : public PagedListDriver
{
public:
    explicit GaodeDriver(DriverContext &context);

    void startSearch() override;

    // A list entry's name without its list number and no-break spaces.
    static QString cleanName(const QString &name);

    // The site's pages, told by host and path whatever the scheme, and the
    // addresses built on the configured origins (their scheme included).
    bool isWaitPage(const QString &url) const;
    bool isResultList(const QString &url) const;
    bool isVerifyPage(const QString &url) const;
    bool isPlacePage(const QString &url) const;
    QString detailAddress(const QString &placeId) const;
    QString placeAddress(const QString &placeId) const;

protected:
    bool tickFirst() override;
    void takePage(const PageList &page, std::function<void()> taken) override;

private:
    // The last province/city/district lookup, keyed by the pair of codes it
    // was made for.
    struct RegionCache
    {
        QString codePair;
        QString provinceName;
        QString cityName;
        QString districtName;
    };

    // Back from a place page to the result list; true when it went back.
    bool backFromPlacePage();
    // Fetches the places' records one at a time from `next` on and adds each
    // row as its answer comes; after the last, `taken`. A "too fast" answer
    // breaks off for a detour: the page is read again after it.
    void fetchDetails(const QList<PageListing> &items, int next, std::function<void()> taken);
    void addPlaceRow(const PageListing &item, const QString &detail);

    // Going back, page by page, to the result list.
    bool m_goingBack = false;
    RegionCache m_regionCache;
};
