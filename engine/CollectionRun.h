#pragma once

#include "data/TableCounters.h"
#include "engine/RunSettings.h"

#include <QList>
#include <QString>
#include <QStringList>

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

// The state of the collector's run: its settings, its searches, and what the
// stall checks keep. rowCount and duplicateCount are the result table's
// counters, which the table moves on. What a site's page is doing belongs
// to that site's driver.
struct CollectionRun : TableCounters
{
    RunSettings settings;
    QStringList excludeWords;
    // The searches after the first, in sweep order, waiting for the first
    // tick to queue them.
    QList<SearchEntry> plannedSearches;
    bool queueBuilt = false;
    QList<SearchEntry> searchQueue;
    // The search in progress.
    SearchEntry search;
    // Which search of how many is in progress, counting from 1.
    int searchNumber = 0;
    int searchTotal = 0;
    // The counts when the search in progress began: what it has seen since.
    int searchStartRows = 0;
    int searchStartDuplicates = 0;
    // How often the page's process ended during the search in progress.
    int pageRestarts = 0;

    // The start page: load ends seen since it was asked for, whether its
    // main frame has ended loading, and the ticks since then.
    int startPageLoadEnds = 0;
    bool mainFrameLoaded = false;
    int ticksSinceMainFrameLoad = 0;

    // The stall checks: ticks in a row without progress, and the counts at
    // the last counted tick.
    int stallCount = 0;
    int lastRowCount = 0;
    int lastDuplicateCount = 0;
    // A search resumed after a restart reads its pages again from the first;
    // until the duplicate count passes this value, new duplicates are the
    // listings it had already collected coming back. -1 when not resuming.
    int replayUntilDuplicates = -1;
};
