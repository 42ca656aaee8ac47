#pragma once

#include "data/SessionRecord.h"

#include <QList>
#include <QMetaObject>
#include <QString>
#include <optional>

class ISessionStore;
class ISessionWindow;
class RunController;

// Keeps the collection run in the session store as it goes, so that a crash,
// a closed window or a power cut loses at most the rows of the tick in
// flight; and at start-up puts an unfinished run back on the window and
// offers to go on with it.
//
// Rows and duplicate counts arrive from the result table's signals; the run
// controller calls the hooks below. Everything recorded is committed at the
// next tick, at every change of search and at the end of a run.
class SessionRecorder final
{
public:
    SessionRecorder(ISessionStore &store, RunController &controller, ISessionWindow &window);
    ~SessionRecorder();

    SessionRecorder(const SessionRecorder &) = delete;
    SessionRecorder &operator=(const SessionRecorder &) = delete;

    // Opens the store in the data folder. When the last run never ended, its
    // rows, counters and settings go back on the window as they were, unless
    // `putBack` is false (an unattended run keeps to its own rows).
    void open(const QString &dataFolder, bool putBack = true);
    // Once the window shows: the one notice about the store, if any, then
    // the question whether to go on with the run put back.
    void afterShow();

    // Hooks of the run controller.
    void runStarted();
    void tick();
    void searchChanged();
    void runEnded();

    // The question as it is asked for a run that collected `rowCount` rows.
    static QString resumeQuestion(int rowCount);
    // The notice for a problem with the store; empty for none.
    static QString problemText(const SessionProblem &problem);

private:
    void resume(const SessionRun &run);
    void rowAdded(int number, const QString &title, const QString &contact, const QString &address,
        const QString &zone, const QString &industry);
    void duplicateCounted();
    void tableCleared();
    void flush();
    void reportProblem();
    SessionSearch currentSearch() const;
    QList<SessionSearch> pendingQueue() const;

    ISessionStore &m_store;
    RunController &m_ctl;
    ISessionWindow &m_window;
    QList<QMetaObject::Connection> m_connections;
    // The run whose rows the window's table holds; 0 for none.
    qint64 m_runId = 0;
    bool m_running = false;
    bool m_countsDirty = false;
    bool m_reported = false;
    // Put back at start-up and not yet answered.
    std::optional<SessionRun> m_restored;
};
