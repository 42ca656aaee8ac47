#pragma once

#include "engine/CollectionRun.h"
#include "engine/SearchOutcome.h"

#include <QList>
#include <QString>
#include <optional>

class IClock;

// What one search of a sweep brought.
struct SearchReport
{
    int number = 0; // which search of the run, counting from 1
    int total = 0;
    SearchEntry search;
    int rows = 0; // rows it added to the table
    int duplicates = 0; // listings it found already there
    bool interrupted = false; // the run was stopped before the search was over
    SearchOutcome outcome = SearchOutcome::Done;
    // The site showed fewer of its places than the search matched.
    bool cutShort = false;
};

// How far a sweep has come and how long the rest will take: the rows and
// duplicates of the search in progress and the mean time of the searches
// that have ended. The texts are what the window and the command line show.
class RunProgress
{
public:
    explicit RunProgress(const IClock &clock);

    // A run begins: the timings of an earlier one say nothing about it.
    void runStarted();
    // A search begins with the table at these counts.
    void searchStarted(int rowCount, int duplicateCount);
    bool searchInProgress() const { return m_inProgress; }
    // The search in progress is over (or cut short); its rows and duplicates.
    // Only a search that ran to its end counts towards the mean time.
    SearchReport searchEnded(int rowCount, int duplicateCount, bool interrupted);
    // Milliseconds the searches not yet ended (the one in progress
    // included) are likely to take; -1 until a search has ended.
    qint64 remainingMs(int searchesLeft) const;

    // "正在采集 3/12 廊坊 安次区 餐饮", then, on a line of its own once a
    // search has ended, how the last one ended and the time left
    // ("上个：完成，剩余约8分钟").
    static QString statusText(int number, int total, const SearchEntry &search, qint64 remainingMs,
        std::optional<SearchOutcome> lastOutcome = std::nullopt);
    // Where one lane of a run is.
    struct LaneStatus
    {
        Site site = Site::None;
        int number = 0;
        int total = 0;
        SearchEntry search;
        std::optional<SearchOutcome> lastOutcome;
    };
    // The status of the lanes running: one lane of a run of one map as
    // above; several maps each with its count ("正在采集 搜狗地图 3/12，高德地图
    // 2/12"), then the time left on a line of its own.
    static QString statusText(const QList<LaneStatus> &lanes, qint64 remainingMs, bool severalMaps);
    // "剩余约8分钟", "剩余约1小时5分钟", "剩余不到1分钟".
    static QString remainingText(qint64 ms);
    // "[3/12] 河北 廊坊 安次区 餐饮: 14 rows, 2 duplicates, 完成"; naming the
    // map, "[搜狗地图 3/12] ...", in a run of several.
    static QString progressLine(const SearchReport &report, bool namingMap = false);

private:
    const IClock &m_clock;
    bool m_inProgress = false;
    qint64 m_searchStartMs = 0;
    int m_startRows = 0;
    int m_startDuplicates = 0;
    int m_endedSearches = 0;
    qint64 m_endedMs = 0;
};
