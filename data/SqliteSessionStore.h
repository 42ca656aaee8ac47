#pragma once

#include "data/ISessionStore.h"

#include <QString>
#include <QVariant>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QLockFile;

// The session store in one SQLite file, "sessions.db" in the data folder, in
// WAL mode. Every write goes to a queue that a writer thread drains, one
// transaction per commit(), so that the window's thread never waits for the
// disk while a run collects. A lock file next to it keeps a second program
// instance out; that one works in memory.
class SqliteSessionStore final : public ISessionStore
{
public:
    static constexpr int RunsKept = 50;
    static constexpr int SchemaVersion = 2;
    static QString fileName() { return QStringLiteral("sessions.db"); }
    static QString lockFileName() { return QStringLiteral("sessions.lock"); }

    SqliteSessionStore();
    ~SqliteSessionStore() override;

    SqliteSessionStore(const SqliteSessionStore &) = delete;
    SqliteSessionStore &operator=(const SqliteSessionStore &) = delete;

    bool open(const QString &folder) override;
    bool isOpen() const override;
    SessionProblem problem() const override;

    std::optional<SessionRun> unfinishedRun() override;
    QList<SessionRow> rows(qint64 runId) override;

    qint64 beginRun(const SessionRun &run, const QList<SessionRow> &rows) override;
    void addRow(qint64 runId, const SessionRow &row) override;
    void setCounts(qint64 runId, int rowCount, int duplicateCount) override;
    void setSearch(qint64 runId, const SessionSearch &current, const QList<SessionSearch> &queue,
        int rowCount, int duplicateCount) override;
    void endRun(qint64 runId, SessionEnding ending, qint64 atMs) override;
    void markCleared(qint64 runId, qint64 atMs) override;

    void commit() override;
    void sync() override;

private:
    class Writer;
    struct Task
    {
        std::function<bool(Writer &)> run;
        bool evenWhenBroken = false; // reads answer (empty) even after a failure
    };
    enum class OpenOutcome { Opened, Damaged, Failed, Newer };

    void enqueue(std::function<bool(Writer &)> run);
    // One statement with its values bound in order, queued for the writer.
    void enqueueStatement(const QString &sql, const QVariantList &values);
    void runAndWait(std::function<void(Writer &)> run);
    void writerLoop(std::promise<bool> *opened);
    bool openOnWriter(Writer &writer);
    OpenOutcome openFile(Writer &writer, QString *reason);
    OpenOutcome checkFile(Writer &writer, int version, QString *reason);
    bool readRestorePoint(Writer &writer);
    void runBatch(Writer &writer, std::vector<Task> &batch);
    QString moveAside();
    void fail(SessionProblem::Kind kind, const QString &reason);

    QString m_folder;
    QString m_file;
    std::unique_ptr<QLockFile> m_lock;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_doneWake;
    std::vector<Task> m_tasks;
    quint64 m_queued = 0;
    quint64 m_finished = 0;
    bool m_commitRequested = false;
    bool m_stopping = false;
    SessionProblem m_problem;

    std::atomic<bool> m_open { false };
    std::atomic<bool> m_broken { false };
    // Only the owner's thread hands out ids; the lock makes it the only writer.
    qint64 m_nextRunId = 1;
    // Read while opening: the newest run if it never ended, and its rows.
    std::optional<SessionRun> m_unfinished;
    QList<SessionRow> m_unfinishedRows;
};
