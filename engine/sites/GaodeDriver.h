#pragma once

#include "engine/sites/SiteDriver.h"

#include <QString>
#include <QStringList>

// Drives the Gaode map site. The result list only yields names and place ids;
// each place's telephone and region codes come from the site's detail record
// over plain HTTP, and the driver adds the rows itself. It also gets the run
// past the site's defences: the wait page, the slider verification (shown to
// the user in the browser panel), "too fast" answers and detours to place
// pages.
class GaodeDriver final : public SiteDriver
{
public:
    // The numbers are those the page scripts report (and the log shows).
    enum class Step {
        TypeSearch = 1,
        ReadList = 3, // ask the page for its places
        FetchDetails = 5, // fetch the places' details, then turn the page
        ListEnd = 10, // the list has no next page
        GoingBack = 99, // back from a place page to the result list
        SliderShown = 100, // the slider verification waits for the user
    };

    // The last province/city/district lookup, keyed by the pair of codes it
    // was made for; kept for the life of the program.
    struct RegionCache
    {
        QString codePair;
        QString provinceName;
        QString provinceCode;
        QString cityName;
        QString districtName;
    };

    explicit GaodeDriver(Collector &collector)
        : SiteDriver(collector)
    { }

    Site site() const override { return Site::Gaode; }
    void tick() override;
    bool takeStepReport(const QString &value) override;
    // The places come from the reading of the list; the page counter from
    // the list's end. Gaode's rows are the driver's own.
    bool expects(const QString &call) const override;
    void runStarted() override;
    // The list script's report: the page's places in page order, or nothing.
    void listReported(const QString &list) override;
    // The page counter's text ("3/3页"): on the last page the search ends.
    void pageCounterReported(const QString &text) override;
    // A new listing means the paging has not reached the end.
    void listingAccepted() { m_pageEndCount = 0; }

    Step step() const { return m_step; }
    void setStep(Step step);
    int pageEndCount() const { return m_pageEndCount; }
    void setPageEndCount(int count) { m_pageEndCount = count; }
    const QStringList &pendingIds() const { return m_pendingIds; }
    const RegionCache &regionCache() const { return m_regionCache; }

    // True when the browser was on a place page and has been sent back.
    bool checkPlaceBack();

    // A list entry's name without its list number and no-break spaces.
    static QString cleanName(const QString &name);

    // The site's pages, told by host and path whatever the scheme, and the
    // addresses built on the configured origins (their scheme included).
    QString waitPageMarker() const;
    bool isWaitPage(const QString &url) const;
    bool isResultList(const QString &url) const;
    bool isVerifyPage(const QString &url) const;
    bool isPlacePage(const QString &url) const;
    QString detailAddress(const QString &placeId) const;
    QString placeAddress(const QString &placeId) const;

protected:
    int ownStepNumber() const override { return static_cast<int>(m_step); }
    void toTypingStep() override { m_step = Step::TypeSearch; }

private:
    void detectDead();
    bool verificationShown() const;
    // The probe ran at that step.
    bool probedPage(Step step) const;
    // The places the list script found on the page, in page order.
    void listRead(const QStringList &ids);
    // Fetches the details of the reported places from `next` on, one request
    // at a time, and adds each row as its answer comes; after the last it
    // empties pendingIds and turns the page. A "too fast" answer ends it early.
    void addPendingRows(const QStringList &items, int next);
    void addPlaceRow(const QString &name, const QString &listAddress, const QString &detail);

    Step m_step = Step::TypeSearch;
    int m_lastStep = 0;
    int m_pageEndCount = 0;
    QStringList m_pendingIds;
    RegionCache m_regionCache;
};
