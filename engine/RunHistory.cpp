/*
 * Lists, opens, exports and deletes the runs that the session store keeps. entries() reads the
 * store's runs and turns each into a HistoryEntry through entryOf, marking the one whose id
 * matches runInProgress(). That id comes from the collector's session, or else from the function
 * set with setRunInProgress. open() runs its checks in order, reads the rows asynchronously,
 * checks again, and then replaces the collector's table with the kept rows and its duplicate
 * count. snapshotOf() and exportRun() rebuild the rows in a throwaway ResultTable that uses
 * KeptRowsRules, so a kept run exports the same way the live table would.
 */
#include "engine/RunHistory.h"

#include "data/ISessionStore.h"
#include "data/ITableRules.h"
#include "data/ResultTable.h"
#include "data/TableCounters.h"
#include "engine/Collector.h"
#include "engine/IUserQuestions.h"
#include "engine/SessionRecorder.h"
#include "engine/Site.h"

#include <QDateTime>
#include <QPointer>

namespace {
const QString Separator = QStringLiteral("、");

// Rows put back are never filtered: they passed the filters of their own run.
class KeptRowsRules final : public ITableRules
{
public:
    bool mobileOnly() const override { return false; }
    bool requireContact() const override { return false; }
    QStringList excludeWords() const override { return {}; }
    bool isRunning() const override { return false; }
};

// A tab or line break typed into a box would break the command line's line.
QString oneField(QString text)
{
    // Each tab or line break becomes one blank, so the text keeps its length and listText's tab
    // and newline separators stay unambiguous.
    for (QChar &c : text) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    }
    return text;
}
} // namespace

QStringList HistoryEntry::cells() const
{
    // A search total of 0 gives an empty cell rather than "0", because 0 means the total was not
    // kept.
    return { time, maps, regions, keywords, QString::number(rows),
        searches > 0 ? QString::number(searches) : QString(), ending };
}

RunHistory::RunHistory(ISessionStore &store, Collector *collector)
    : m_store(store)
    , m_collector(collector)
{ }

QStringList RunHistory::columnTitles()
{
    return { QStringLiteral("时间"), QStringLiteral("地图"), QStringLiteral("地区"), QStringLiteral("关键词"),
        QStringLiteral("行数"), QStringLiteral("搜索数"), QStringLiteral("结束") };
}

qint64 RunHistory::runInProgress() const
{
    // Without a collector, the injected function answers; when neither is set, the result is 0,
    // meaning no run is in progress.
    if (m_collector)
        return m_collector->session().runInProgress();
    return m_runInProgress ? m_runInProgress() : 0;
}

QList<HistoryEntry> RunHistory::entries()
{
    // The current id is read once, so every entry in the loop is compared against the same id.
    const qint64 current = runInProgress();
    QList<HistoryEntry> entries;
    for (const SessionRun &run : m_store.runs())
        entries.append(entryOf(run, run.id == current));
    return entries;
}

std::optional<SessionRun> RunHistory::run(qint64 id)
{
    for (const SessionRun &run : m_store.runs()) {
        if (run.id == id)
            return run;
    }
    return std::nullopt;
}

HistoryEntry RunHistory::entryOf(const SessionRun &run, bool inProgress)
{
    HistoryEntry entry;
    entry.id = run.id;
    entry.time = QDateTime::fromMSecsSinceEpoch(run.startedAtMs).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    QStringList maps;
    // A run with an empty sites list falls back to its single site. Codes whose caption is empty
    // are dropped, so for sites {known, unknown} only the known caption shows.
    for (const int code : run.sites.isEmpty() ? QList<int> { run.site } : run.sites) {
        const QString caption = Sites::caption(Sites::fromCode(code));
        if (!caption.isEmpty())
            maps.append(caption);
    }
    entry.maps = maps.join(Separator);
    // Regions use the same fallback: an empty list shows the single region.
    entry.regions = (run.regions.isEmpty() ? QStringList { run.region } : run.regions).join(Separator);
    entry.keywords = run.keyword;
    entry.rows = run.rowCount;
    entry.searches = run.searchTotal;
    // Only a run still marked Running can be in progress; a Finished or Stopped run with the
    // current id is not.
    entry.inProgress = inProgress && run.ending == SessionEnding::Running;
    entry.ending = endingText(run, entry.inProgress);
    return entry;
}

QString RunHistory::endingText(const SessionRun &run, bool inProgress)
{
    // Finished and Stopped map straight to their text, while Running falls through to the check
    // below.
    switch (run.ending) {
    case SessionEnding::Finished:
        return QStringLiteral("完成");
    case SessionEnding::Stopped:
        return QStringLiteral("已停止");
    case SessionEnding::Running:
        break;
    }
    // A run that never ended and is not collecting now: its process died.
    return inProgress ? QStringLiteral("进行中") : QStringLiteral("中断");
}

QString RunHistory::listText(const QList<HistoryEntry> &entries)
{
    QString text;
    for (const HistoryEntry &entry : entries) {
        QStringList fields { QString::number(entry.id) };
        for (const QString &cell : entry.cells())
            fields.append(oneField(cell));
        text += fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

QString RunHistory::clearQuestion(int rows)
{
    return QStringLiteral("表格中有 %1 行数据，确定清空吗？").arg(rows);
}

bool RunHistory::confirmClear(IUserQuestions &questions) const
{
    // Without a collector there is no table, so rows is 0 and clearing never asks.
    const int rows = m_collector ? m_collector->run().rowCount : 0;
    // Because of the short-circuit, the question is asked only when rows is above 0.
    return rows <= 0 || questions.askYesNo(clearQuestion(rows));
}

void RunHistory::open(qint64 id, IUserQuestions &questions, Opened done)
{
    if (!m_collector) {
        done(false, QStringLiteral("没有可以打开记录的表格"));
        return;
    }
    // The table is the running collection's, and is not emptied under it.
    if (m_collector->isRunning()) {
        done(false, QStringLiteral("正在采集，请先停止采集再打开记录"));
        return;
    }
    const std::optional<SessionRun> kept = run(id);
    if (!kept) {
        done(false, QStringLiteral("这次采集的记录已不存在"));
        return;
    }
    if (!confirmClear(questions)) {
        // The user declined, so the message is empty and the caller has nothing to report.
        done(false, QString());
        return;
    }
    // If the collector is destroyed before the rows arrive, the callback returns early and `done`
    // is never called.
    QPointer<Collector> collector = m_collector;
    m_store.readRows(id, [collector, kept, done](const QList<SessionRow> &rows, bool complete) {
        if (!collector)
            return;
        if (!complete) {
            done(false, QStringLiteral("读取这次采集的记录失败"));
            return;
        }
        // A run may have started while the rows were read.
        if (collector->isRunning()) {
            done(false, QStringLiteral("正在采集，请先停止采集再打开记录"));
            return;
        }
        // Cleared first, so that the run whose rows the table held is marked
        // as such and no longer recorded into.
        collector->clearTable();
        // The kept rows are restored only after clearTable, so they land in an empty table.
        collector->table().restoreRows(SessionRecorder::tableCellsOf(rows));
        // The kept duplicate count is put back, so later counting continues from the kept run's
        // value.
        collector->putBackDuplicateCount(kept->duplicateCount);
        done(true, QString());
    });
}

TableSnapshot RunHistory::snapshotOf(const QList<SessionRow> &rows)
{
    // The result table itself puts them back, so that a kept run exports
    // exactly as the same rows exported from the window.
    TableCounters counters;
    // The table gets its own counters and rules, and its header is set up before the rows are
    // restored into it.
    KeptRowsRules rules;
    ResultTable table(counters, rules);
    table.setUpHeader();
    table.restoreRows(SessionRecorder::tableCellsOf(rows));
    return table.snapshot();
}

void RunHistory::readSnapshot(qint64 id, SnapshotRead done)
{
    // For an unknown id, `done` gets nullopt without the store being read.
    if (!run(id)) {
        done(std::nullopt);
        return;
    }
    m_store.readRows(id, [done](const QList<SessionRow> &rows, bool complete) {
        // An incomplete read gives nullopt instead of a partial snapshot.
        done(complete ? std::optional<TableSnapshot>(snapshotOf(rows)) : std::nullopt);
    });
}

ExportOutcome RunHistory::exportRun(
    qint64 id, ExportFormat format, const QString &fileName, const VCardWriter *writer)
{
    if (!run(id)) {
        ExportOutcome outcome;
        // For an unknown id, the outcome carries only this error and nothing is written.
        outcome.error = QStringLiteral("no kept run has the id %1").arg(id);
        return outcome;
    }
    TableExport::Options options;
    options.writer = writer;
    // Unlike readSnapshot, this reads the rows synchronously with m_store.rows and blocks until
    // they are back.
    return TableExport::save(format, fileName, snapshotOf(m_store.rows(id)), options);
}

bool RunHistory::deleteRun(qint64 id, QString *why)
{
    // The check comes before anything is forgotten, and `why` must point to a string because it is
    // written without a null check.
    if (id == runInProgress()) {
        *why = QStringLiteral("这次采集正在进行，不能删除");
        return false;
    }
    // The collector's session is told first; the store then deletes the run and commits.
    if (m_collector)
        m_collector->session().forgetRun(id);
    m_store.deleteRun(id);
    m_store.commit();
    return true;
}
