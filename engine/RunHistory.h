#pragma once

#include "data/SessionRecord.h"
#include "data/TableSnapshot.h"
#include "export/TableExport.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class Collector;
class ISessionStore;
class IUserQuestions;
class VCardWriter;

// One kept run as the history list shows it.
struct HistoryEntry
{
    qint64 id = 0;
    QString time; // when it started, local time
    QString maps; // the maps' captions, "、" between them
    QString regions; // "、" between them
    QString keywords; // as typed
    int rows = 0;
    int searches = 0; // how many searches the run made or planned (towns added); 0: not kept
    QString ending; // 完成, 已停止, 中断 or 进行中
    bool inProgress = false;

    // In the order of RunHistory::columnTitles().
    QStringList cells() const;
};

// The runs the session store keeps: the list the window and the command line
// show, and opening, exporting and deleting one of them. The window and the
// command line only pass the user's choices in.
//
// The run in progress is listed with what it has so far, but never opened
// over or deleted.
class RunHistory final
{
public:
    // `collector`: the table a run is opened into and the run in progress;
    // none for the command line, which has no table and, for a file another
    // program holds, is told the run in progress by `runInProgress`.
    RunHistory(ISessionStore &store, Collector *collector);
    void setRunInProgress(std::function<qint64()> runInProgress)
    {
        m_runInProgress = std::move(runInProgress);
    }

    static QStringList columnTitles();
    // Newest first.
    QList<HistoryEntry> entries();
    std::optional<SessionRun> run(qint64 id);
    // The id of the run in progress; 0 for none.
    qint64 runInProgress() const;

    // The entry of a kept run; `inProgress` when it is the one collecting now.
    static HistoryEntry entryOf(const SessionRun &run, bool inProgress);
    static QString endingText(const SessionRun &run, bool inProgress);
    // One line per run for the command line: the id, then the columns, tab
    // separated.
    static QString listText(const QList<HistoryEntry> &entries);

    // The question asked before the table with `rows` rows is emptied.
    static QString clearQuestion(int rows);
    // Whether the table may be emptied: asks only when it holds rows.
    bool confirmClear(IUserQuestions &questions) const;

    // Puts a kept run's rows into the table instead of what it holds, asking
    // first when it holds rows. The rows are read off the window's thread;
    // `done` runs later with true once they show, or false with the reason
    // for the user (empty when the user kept the table).
    using Opened = std::function<void(bool opened, const QString &message)>;
    void open(qint64 id, IUserQuestions &questions, Opened done);

    // A kept run's rows as the table would show them, read off the window's
    // thread; none when they could not be read.
    using SnapshotRead = std::function<void(const std::optional<TableSnapshot> &table)>;
    void readSnapshot(qint64 id, SnapshotRead done);
    // The rows as the result table shows them once they are put back, gaps
    // in their numbers included.
    static TableSnapshot snapshotOf(const QList<SessionRow> &rows);

    // Writes a kept run through the table's exporters, waiting for the rows.
    // `writer`: the vCard settings; none for a writer as it starts.
    ExportOutcome exportRun(
        qint64 id, ExportFormat format, const QString &fileName, const VCardWriter *writer = nullptr);

    // Forgets a kept run; false with the reason when it is the run in progress.
    bool deleteRun(qint64 id, QString *why);

private:
    ISessionStore &m_store;
    Collector *m_collector;
    std::function<qint64()> m_runInProgress;
};
