#pragma once

#include "data/TableCounters.h"
#include "engine/CapturedRequests.h"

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
    QStringList districtList;
    QStringList SearchQueue;
    QStringList excludeWords;
    QString currentDistrict;
    QString currentKeyword;
    int pageEndCount = 0;
    int stallCount = 0;
    int lastStep = 0;
    QString lastResultCount;
    QString lastDupCount;
    QStringList pendingIds;
    // A search resumed after a restart reads its pages again from the first;
    // until the duplicate count passes this value, new duplicates are the
    // listings it had already collected coming back. -1 when not resuming.
    int replayUntilDuplicates = -1;
    CapturedRequests capturedRequests;
    RegionCache regionCache;
};
