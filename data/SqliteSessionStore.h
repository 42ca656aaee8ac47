#pragma once

#include "data/ISessionStore.h"

#include <QString>
#include <QVariant>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QLockFile;
class QObject;

// The session store in one SQLite file, "sessions.db" in the data folder, in
// WAL mode. Every write goes to a queue that a writer thread drains, one
// transaction per commit(), so that the window's thread never waits for the
// disk while a run collects. A lock file next to it keeps a second program
// instance out; that one works in memory.
//
// A transaction that fails (the file busy past the timeout, a full disk) is
// kept and tried again after a pause that grows up to a bound, together with
// everything queued meanwhile; after any failure but a busy file the file is
// opened afresh first. A file found damaged while writing is moved aside and
// a new one takes its place (writeState() counts them).
class SqliteSessionStore final : public ISessionStore
{
public:
    static constexpr int RunsKept = 50;
    static constexpr int SchemaVersion = 4;
    static QString fileName() { return QStringLiteral("sessions.db"); }
    static QString lockFileName() { return QStringLiteral("sessions.lock"); }

    // How long the store waits for the file and between attempts. Tests
    // shorten them; the program keeps the defaults.
    struct Timing
    {
        int busyTimeoutMs = 5000; // SQLite's own wait for a file another connection writes
        int firstRetryPauseMs = 500;
        int longestRetryPauseMs = 10000; // the pause doubles up to this
    };

    SqliteSessionStore();
    explicit SqliteSessionStore(const Timing &timing);
    ~SqliteSessionStore() override;

    SqliteSessionStore(const SqliteSessionStore &) = delete;
    SqliteSessionStore &operator=(const SqliteSessionStore &) = delete;

    bool open(const QString &folder) override;
    // Opens the file in `folder` to read its runs and rows only: without the
    // lock, so also while a program window holds it; a file of an older
    // version is read as it is, and one that is missing or not sound is left
    // alone (false, and problem() says why). isOpen() stays false: nothing
    // is written, and there is no unfinished run to offer.
    bool openForReading(const QString &folder);
    // Open for writing.
    bool isOpen() const override;
    SessionProblem problem() const override;
    SessionWriteState writeState() const override;
    void setWriteStateHandler(std::function<void()> handler) override;

    std::optional<SessionRun> unfinishedRun() override;
    QList<SessionRow> rows(qint64 runId) override;
    void readRows(qint64 runId, RowsRead done) override;
    QList<SessionRun> runs() override;

    qint64 beginRun(const SessionRun &run, const QList<SessionRow> &rows) override;
    void addRow(qint64 runId, const SessionRow &row) override;
    void updateRow(qint64 runId, const SessionRow &row) override;
    void setCounts(qint64 runId, int rowCount, int duplicateCount) override;
    void setSearch(qint64 runId, const SessionSearch &current, const QList<SessionSearch> &queue,
        int rowCount, int duplicateCount) override;
    void endRun(qint64 runId, SessionEnding ending, qint64 atMs) override;
    void markCleared(qint64 runId, qint64 atMs) override;
    void deleteRun(qint64 runId) override;

    void commit() override;
    void sync() override;

private:
    class Writer;
    struct Task
    {
        std::function<bool(Writer &)> run;
        bool isRead = false; // answers (empty when it cannot) and is never tried again
        int fileNumber = 0; // the file it was meant for: writes for a replaced file are dropped
    };
    enum class OpenOutcome { Opened, Damaged, Failed, Newer };
    // How one attempt at a batch went.
    struct Attempt
    {
        bool written = false;
        bool damaged = false; // the file is not sound: it has to be replaced
        QString reason;
    };

    void enqueue(std::function<bool(Writer &)> run);
    // One statement with its values bound in order, queued for the writer.
    void enqueueStatement(const QString &sql, const QVariantList &values);
    void runAndWait(std::function<void(Writer &)> run);
    void writerLoop(std::promise<bool> *opened);
    bool openOnWriter(Writer &writer);
    OpenOutcome openFile(Writer &writer, QString *reason);
    OpenOutcome checkFile(Writer &writer, int version, QString *reason);
    bool readRestorePoint(Writer &writer);
    Attempt attempt(Writer &writer, std::vector<Task> &batch);
    bool replaceDamagedFile(Writer &writer, const QString &reason);
    QString moveAside();
    void fail(SessionProblem::Kind kind, const QString &reason);
    // Runs the write state handler on the owner's thread.
    void postWriteState();

    const Timing m_timing;
    QString m_folder;
    QString m_file;
    std::unique_ptr<QLockFile> m_lock;
    std::thread m_thread;
    std::unique_ptr<QObject> m_home; // the write state handler runs as an event of this object
    std::function<void()> m_writeStateHandler; // owner's thread only

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_doneWake;
    std::vector<Task> m_tasks; // failed writes first, in their order, then what came since
    quint64 m_queued = 0;
    quint64 m_attempted = 0; // tasks up to this number were tried at least once
    bool m_commitRequested = false;
    bool m_attemptNow = false; // someone waits: try now, even in the middle of a pause
    bool m_stopping = false;
    std::chrono::steady_clock::time_point m_retryAt;
    int m_retryPauseMs = 0;
    int m_fileNumber = 0;
    SessionProblem m_problem;
    SessionWriteState m_writeState;

    bool m_readOnly = false; // opened for reading only
    std::atomic<bool> m_open { false };
    std::atomic<bool> m_broken { false };
    // Only the owner's thread hands out ids; the lock makes it the only writer.
    qint64 m_nextRunId = 1;
    // Read while opening: the newest run if it never ended, and its rows.
    std::optional<SessionRun> m_unfinished;
    QList<SessionRow> m_unfinishedRows;
};
