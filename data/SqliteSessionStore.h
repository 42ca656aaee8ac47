#pragma once

#include "data/ISessionStore.h"
#include "data/SessionSchema.h"
#include "data/SessionStatements.h"
#include "data/SessionWriteQueue.h"

#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QLockFile;
class SessionConnection;

// The session store in one SQLite file, "sessions.db" in the data folder, in
// WAL mode, written by a SessionWriteQueue in the format of SessionSchema
// through SessionStatements. A lock file next to it keeps a second program
// instance out; that one works in memory. A file that is not sound is moved
// aside, never deleted, and a new one takes its place: on opening, and when
// writing finds it damaged (writeState() counts those).
class SqliteSessionStore final : public ISessionStore
{
public:
    static constexpr int RunsKept = 50;
    static constexpr int SchemaVersion = SessionSchema::Version;
    static QString fileName() { return QStringLiteral("sessions.db"); }
    static QString lockFileName() { return QStringLiteral("sessions.lock"); }

    using Timing = SessionWriteQueue::Timing;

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
    void addRow(qint64 runId, const SessionRow &row, const SeenShopRecord &seen) override;
    void updateRow(qint64 runId, const SessionRow &row) override;
    void setCounts(qint64 runId, int rowCount, int duplicateCount) override;
    void setSearch(qint64 runId, const SessionSearch &current, const QList<SessionSearch> &queue,
        int searchTotal, int rowCount, int duplicateCount) override;
    void endRun(qint64 runId, SessionEnding ending, qint64 atMs) override;
    void markCleared(qint64 runId, qint64 atMs) override;
    void deleteRun(qint64 runId) override;
    void readSeenShops(const INumberReader *reader, SeenShopsRead done) override;
    void forgetSeenShops() override;

    void commit() override;
    void sync() override;

private:
    // Everything below until the queue starts, and then on its thread.
    bool startFile(SessionConnection &connection);
    SessionWriteQueue::Opening openFile(SessionConnection &connection);
    bool readRestorePoint(SessionConnection &connection);
    SessionWriteQueue::Replacement replaceDamagedFile(SessionConnection &connection, const QString &reason);
    QString moveAside();
    void fail(SessionProblem::Kind kind, const QString &reason);
    bool startQueue();
    // Queued for the writer unless the store is not open for writing.
    void write(SessionWriteQueue::Write write);
    // On the writer thread: the shops brought over from an older file get
    // their keys, and the rows of one shop are joined, in the list and in
    // the file.
    void keyBroughtOverShops(SeenShops &shops, const std::vector<SessionStatements::SeenShopRow> &unkeyed,
        const INumberReader *reader);

    SessionWriteQueue m_queue;
    QString m_folder;
    QString m_file;
    bool m_readOnly = false; // opened for reading only
    bool m_started = false; // the writer was started, whether or not the file opened
    std::unique_ptr<QLockFile> m_lock;

    mutable std::mutex m_problemMutex;
    SessionProblem m_problem;

    // Only the owner's thread hands out ids; the lock makes it the only writer.
    qint64 m_nextRunId = 1;
    // Read while opening: the newest run if it never ended, and its rows.
    std::optional<SessionRun> m_unfinished;
    QList<SessionRow> m_unfinishedRows;
};
