/*
 * Times the searches of a sweep and formats the progress texts. runStarted clears the totals of
 * earlier runs. searchStarted records the clock and the table's row and duplicate counts, and
 * searchEnded reports the difference against those counts. Only searches that run to their end add
 * to the count and the total time, and remainingMs derives its estimate from their mean. The
 * static helpers build the status label, the time left and the per-search log line.
 */
#include "engine/RunProgress.h"

#include "data/RegionTable.h"
#include "data/TextHelpers.h"
#include "engine/IClock.h"

#include <QStringList>

namespace {
// The parts that are there, one blank between them: the whole region's search
// has no district.
QString searchName(const QString &region, const SearchEntry &search)
{
    // Blank parts are skipped: region "廊坊" with no district and keyword "餐饮" gives "廊坊 餐饮".
    QStringList parts;
    for (const QString &part : { region, search.district, search.keyword }) {
        const QString trimmed = trimText(part);
        if (!trimmed.isEmpty())
            parts.append(trimmed);
    }
    return parts.join(QLatin1Char(' '));
}
} // namespace

RunProgress::RunProgress(const IClock &clock)
    : m_clock(clock)
{ }

void RunProgress::runStarted()
{
    // The search start time and counts are left as they are, because searchStarted sets them
    // before they are next read.
    m_inProgress = false;
    m_endedSearches = 0;
    m_endedMs = 0;
}

void RunProgress::searchStarted(int rowCount, int duplicateCount)
{
    m_inProgress = true;
    m_searchStartMs = m_clock.nowMs();
    m_startRows = rowCount;
    m_startDuplicates = duplicateCount;
}

SearchReport RunProgress::searchEnded(int rowCount, int duplicateCount, bool interrupted)
{
    SearchReport report;
    // Both differences are clamped at 0, so a table that shrank during the search reports 0 rather
    // than a negative number.
    report.rows = qMax(0, rowCount - m_startRows);
    report.duplicates = qMax(0, duplicateCount - m_startDuplicates);
    report.interrupted = interrupted;
    // An interrupted search, or a call with no search started, adds nothing to the mean.
    if (m_inProgress && !interrupted) {
        m_endedSearches += 1;
        m_endedMs += qMax<qint64>(0, m_clock.nowMs() - m_searchStartMs);
    }
    m_inProgress = false;
    return report;
}

qint64 RunProgress::remainingMs(int searchesLeft) const
{
    // -1 means there is no estimate yet, and the status texts then leave out the time left.
    if (m_endedSearches == 0)
        return -1;
    if (searchesLeft <= 0)
        return 0;
    // Worked example: 3 ended searches took 90000 ms, so the mean is 30000. With 4 searches left
    // and the current one at 10000 ms, the estimate is 120000 - 10000 = 110000. Spent time is
    // capped at the mean, so an overrunning search never drops the estimate below mean × (left -
    // 1).
    const qint64 mean = m_endedMs / m_endedSearches;
    // The search in progress has already used part of its share.
    const qint64 spent = m_inProgress ? qMin(mean, m_clock.nowMs() - m_searchStartMs) : 0;
    return qMax<qint64>(0, mean * searchesLeft - spent);
}

QString RunProgress::statusText(int number, int total, const SearchEntry &search, qint64 remainingMs,
    std::optional<SearchOutcome> lastOutcome)
{
    // The city alone: the label has little room, and the province adds nothing there.
    QString city = RegionTable::normalizeCityText(search.region);
    // When the region cannot be normalized to a city, the full region text is shown instead.
    if (city.isEmpty())
        city = search.region;
    QString text = QStringLiteral("正在采集 %1/%2 %3").arg(number).arg(total).arg(searchName(city, search));
    // On a line of its own: the status label is narrow.
    QStringList second;
    if (lastOutcome)
        second.append(QStringLiteral("上个：") + SearchOutcomes::text(*lastOutcome));
    if (remainingMs >= 0)
        second.append(remainingText(remainingMs));
    if (!second.isEmpty())
        text += QLatin1Char('\n') + second.join(QStringLiteral("，"));
    return text;
}

QString RunProgress::statusText(const QList<LaneStatus> &lanes, qint64 remainingMs, bool severalMaps)
{
    // With no lanes there is no status, so the result is an empty string.
    if (lanes.isEmpty())
        return QString();
    if (!severalMaps) {
        const LaneStatus &lane = lanes.first();
        // A single-map run shows only the first lane, in the single-search form.
        return statusText(lane.number, lane.total, lane.search, remainingMs, lane.lastOutcome);
    }
    QStringList counts;
    for (const LaneStatus &lane : lanes)
        counts.append(
            QStringLiteral("%1 %2/%3").arg(Sites::caption(lane.site)).arg(lane.number).arg(lane.total));
    QString text = QStringLiteral("正在采集 ") + counts.join(QStringLiteral("，"));
    if (remainingMs >= 0)
        text += QLatin1Char('\n') + remainingText(remainingMs);
    return text;
}

QString RunProgress::remainingText(qint64 ms)
{
    if (ms < 60000)
        return QStringLiteral("剩余不到1分钟");
    // Whole minutes, rounded up: an estimate that runs out early disappoints.
    const qint64 minutes = (ms + 59999) / 60000;
    if (minutes < 60)
        return QStringLiteral("剩余约%1分钟").arg(minutes);
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (rest == 0)
        return QStringLiteral("剩余约%1小时").arg(hours);
    return QStringLiteral("剩余约%1小时%2分钟").arg(hours).arg(rest);
}

QString RunProgress::progressLine(const SearchReport &report, bool namingMap)
{
    // The caption is followed by a blank so that it reads "[map 3/12]"; without a map name, the
    // bracket holds only the count.
    const QString map = namingMap ? Sites::caption(report.search.site) + QLatin1Char(' ') : QString();
    return QStringLiteral("[%1%2/%3] %4: %5 rows, %6 duplicates, %7")
        .arg(map)
        .arg(report.number)
        .arg(report.total)
        .arg(searchName(report.search.region, report.search))
        .arg(report.rows)
        .arg(report.duplicates)
        .arg(SearchOutcomes::text(report.outcome));
}
