#pragma once

#include "data/TableCounters.h"
#include "engine/CapturedRequests.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>

enum ProviderCodes {
    ProviderNone = 0,
    ProviderGaode = 1,
    Provider360 = 2,
    ProviderBaidu = 3,
    ProviderSogou = 4,
    ProviderTengxun = 5,
};

// The last province/city/district lookup of the Gaode driver, keyed by the
// pair of codes it was made for.
struct RegionCache
{
    QString codePair;
    QString provinceName;
    QString provinceCode;
    QString cityName;
    QString districtName;
};

// One search of a sweep: a region as typed, one keyword, and a district of
// the region's city (empty for the whole region).
struct SearchEntry
{
    QString region;
    QString keyword;
    QString district;

    bool operator==(const SearchEntry &other) const
    {
        return region == other.region && keyword == other.keyword && district == other.district;
    }
    bool operator!=(const SearchEntry &other) const { return !(*this == other); }
};

// The state of the one collection run of the process. Plain data shared by the
// controller, the bridge and the drivers, all on the UI thread; currentStep
// and ProviderCode are atomics because the resource capture reads them from
// the browser's side. rowCount and duplicateCount are the result table's
// counters, which the table moves on.
struct CollectionRun : TableCounters
{
    std::atomic<int> currentStep { -2 };
    std::atomic<int> ProviderCode { ProviderNone };
    // The start page's main frame has ended loading in this run, and the ticks
    // since then that the step stayed below 0 (RunController::Timer1Timer).
    bool mainFrameLoaded = false;
    int ticksSinceMainFrameLoad = 0;
    bool queueBuilt = false;
    // The searches after the first, in sweep order, waiting for the first
    // tick to queue them.
    QList<SearchEntry> plannedSearches;
    QList<SearchEntry> SearchQueue;
    QStringList excludeWords;
    // The search in progress.
    QString currentRegion;
    QString currentKeyword;
    QString currentDistrict;
    // A window run of one plain keyword reads the region and keyword boxes as
    // it goes, as runs always have: the search text and a row's region and
    // keyword columns follow what the boxes say. A sweep of several keywords
    // or regions searches and labels each search's own pair.
    bool followBoxes = true;
    // Which search of how many is in progress, counting from 1.
    int searchNumber = 0;
    int searchTotal = 0;
    int pageEndCount = 0;
    int stallCount = 0;
    int lastStep = 0;
    QString lastResultCount;
    QString lastDupCount;
    QStringList pendingIds;
    // What the page the run last turned away from listed (Gaode's place
    // entries, or the rows the other sites send). A site slow to bring the
    // next page leaves it on screen; reading it again then means the page
    // has not turned yet, not that the next page lists the same.
    QStringList turnedFrom;
    int turnWaits = 0;
    // The rows the last read of a page sent, one by one, for the sites that
    // send them that way.
    QStringList pageRows;
    // A search resumed after a restart reads its pages again from the first;
    // until the duplicate count passes this value, new duplicates are the
    // listings it had already collected coming back. -1 when not resuming.
    int replayUntilDuplicates = -1;
    CapturedRequests capturedRequests;
    RegionCache regionCache;
};
