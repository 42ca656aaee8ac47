#pragma once

#include "data/SessionRecord.h"
#include "engine/CollectorState.h"

#include <QList>
#include <QMetaObject>
#include <QString>
#include <optional>

class Collector;
class ISessionStore;
struct RunSettings;

// Keeps the collection run in the session store as it goes, so that a crash,
// a closed window or a power cut loses at most the rows of the tick in
// flight; and at start-up puts an unfinished run back on the window and
// offers to go on with it.
//
// Rows and duplicate counts arrive from the result table's signals; the
// collector calls the hooks below. Everything recorded is committed at the
// next tick, at every change of search and at the end of a run.
//
// When the store cannot write, it keeps everything and tries again; the user
// hears of it once it has failed for a minute (by the collector's clock), and
// once more when it writes again. A file found damaged while writing is
// replaced by the store, and the run the table holds goes into the new one.
class SessionRecorder final
{
public:
    SessionRecorder(ISessionStore &store, Collector &collector);
    ~SessionRecorder();

    SessionRecorder(const SessionRecorder &) = delete;
    SessionRecorder &operator=(const SessionRecorder &) = delete;

    // Opens the store in the data folder. When the last run never ended, its
    // rows, counters and settings go back as they were, unless `putBack` is
    // false (an unattended run keeps to its own rows).
    void open(const QString &dataFolder, bool putBack = true);
    // Once the front shows: the one notice about the store, if any, then the
    // offer to go on with the run put back.
    void afterShow();
    // The answer to the offer: go on with the run put back, or end it.
    void answerResume(bool goOn);

    // The id of the run being collected now; 0 while none is.
    qint64 runInProgress() const { return m_running ? m_runId : 0; }
    // The store forgot a run: nothing more is recorded into it, nor offered.
    void forgetRun(qint64 runId);

    // Hooks of the collector.
    void runStarted();
    void tick();
    void searchChanged();
    void runEnded(RunEnding ending);

    // The question as it is asked for a run that collected `rowCount` rows.
    static QString resumeQuestion(int rowCount);
    // The settings a kept run was started with.
    static RunSettings settingsOf(const SessionRun &run);
    // Kept rows as ResultTable::restoreRows takes them, their "来源" last;
    // rows kept before it was stored name the map they came from.
    static QList<QStringList> tableCellsOf(const QList<SessionRow> &rows);
    // The notice for a problem with the store; empty for none.
    static QString problemText(const SessionProblem &problem);
    // The notices about writing: failing for a while, working again, and a
    // damaged file replaced.
    static QString writeFailingText(const SessionWriteState &state);
    static QString writeRecoveredText(const SessionWriteState &state);
    static QString fileReplacedText(const SessionWriteState &state);

    // How long writing may fail before the user is told.
    static constexpr qint64 FailingToldAfterMs = 60000;

private:
    void resume(const SessionRun &run);
    void rowAdded(int number, const QString &title, const QString &contact, const QString &address,
        const QString &zone, const QString &industry, const SeenShopRecord &seen);
    // A listing of another map went into an existing row.
    void rowMerged(int number, const QString &contact, const QString &address, const QString &sources);
    void duplicateCounted();
    void tableCleared();
    void flush();
    void reportProblem();
    void watchWrites();
    void recordAgain();
    // The table's rows of the run, as the store keeps them.
    QList<SessionRow> tableRows(qint64 atMs) const;
    // The run's searches not ended yet, and how many it has in all.
    void setPending(SessionRun *run) const;

    ISessionStore &m_store;
    Collector &m_collector;
    QList<QMetaObject::Connection> m_connections;
    // The run whose rows the window's table holds; 0 for none.
    qint64 m_runId = 0;
    bool m_running = false;
    bool m_countsDirty = false;
    SessionProblem::Kind m_toldProblem = SessionProblem::Kind::None;
    // Put back at start-up and not yet answered.
    std::optional<SessionRun> m_restored;
    // The run of m_runId as last handed to the store, for writing it again.
    SessionRun m_recorded;
    // Since when (collector's clock) writing has been seen failing.
    std::optional<qint64> m_failingSinceMs;
    bool m_toldFailing = false;
    int m_filesReplaced = 0;
};
