#include "data/SqliteSessionStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMetaObject>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <chrono>
#include <future>
#include <iterator>
#include <utility>

namespace {

// The rows of one run, in the order the table numbered them.
const QString kSelectRows
    = QStringLiteral("SELECT number, title, contact, address, zone, industry, collected_at, site FROM rows "
                     "WHERE run_id = ? ORDER BY number");

// The row a query of kSelectRows stands on.
SessionRow rowAt(const QSqlQuery &q)
{
    return SessionRow { q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(),
        q.value(3).toString(), q.value(4).toString(), q.value(5).toString(), q.value(6).toLongLong(),
        q.value(7).toInt() };
}

// Queued rows reach the disk at the latest this long after they were handed
// over, also when nobody asks for a commit (rows arriving after a stop).
constexpr std::chrono::milliseconds MaxLatency(1000);

// SQLite's primary result codes: another connection holds the file, and
// the two that mean the file is not a sound database.
constexpr int SqliteBusy = 5;
constexpr int SqliteLocked = 6;
constexpr int SqliteCorrupt = 11;
constexpr int SqliteNotADatabase = 26;

std::atomic<int> g_connectionSerial { 0 };

const char *endingText(SessionEnding ending)
{
    switch (ending) {
    case SessionEnding::Finished:
        return "finished";
    case SessionEnding::Stopped:
        return "stopped";
    case SessionEnding::Running:
        break;
    }
    return "running";
}

SessionEnding endingOf(const QString &text)
{
    if (text == QLatin1String("finished"))
        return SessionEnding::Finished;
    if (text == QLatin1String("stopped"))
        return SessionEnding::Stopped;
    return SessionEnding::Running;
}

QJsonObject searchObject(const SessionSearch &search)
{
    return QJsonObject { { QStringLiteral("district"), search.district },
        { QStringLiteral("keyword"), search.keyword }, { QStringLiteral("region"), search.region } };
}

SessionSearch searchOf(const QJsonObject &object)
{
    return SessionSearch { object.value(QStringLiteral("district")).toString(),
        object.value(QStringLiteral("keyword")).toString(),
        object.value(QStringLiteral("region")).toString() };
}

QString searchJson(const SessionSearch &search)
{
    return QString::fromUtf8(QJsonDocument(searchObject(search)).toJson(QJsonDocument::Compact));
}

QString queueJson(const QList<SessionSearch> &queue)
{
    QJsonArray entries;
    for (const SessionSearch &search : queue)
        entries.append(searchObject(search));
    return QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Compact));
}

QList<SessionSearch> queueOf(const QString &json)
{
    QList<SessionSearch> queue;
    const QJsonArray entries = QJsonDocument::fromJson(json.toUtf8()).array();
    for (const QJsonValue &entry : entries)
        queue.append(searchOf(entry.toObject()));
    return queue;
}

// Qt binds a null QString as SQL NULL; an empty text is still a text.
QVariant text(const QString &value)
{
    return value.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(value);
}

QVariant optionalTime(qint64 ms)
{
    return ms > 0 ? QVariant(ms) : QVariant(QMetaType(QMetaType::LongLong));
}

int primaryCode(const QSqlError &error)
{
    return error.nativeErrorCode().toInt() & 0xff;
}

// SQLite's own words ("database or disk is full"), else Qt's.
QString reasonOf(const QSqlError &error)
{
    const QString database = error.databaseText().trimmed();
    return database.isEmpty() ? error.driverText().trimmed() : database;
}

const char *const Schema[] = {
    "CREATE TABLE runs ("
    " id INTEGER PRIMARY KEY,"
    " site INTEGER NOT NULL,"
    " region TEXT NOT NULL,"
    " keyword TEXT NOT NULL,"
    " exclude TEXT NOT NULL,"
    " mobile_only INTEGER NOT NULL,"
    " require_contact INTEGER NOT NULL,"
    " started_at INTEGER NOT NULL,"
    " ended_at INTEGER,"
    " ending TEXT NOT NULL,"
    " cleared_at INTEGER,"
    " current_search TEXT NOT NULL,"
    " queue TEXT NOT NULL,"
    " row_count INTEGER NOT NULL,"
    " duplicate_count INTEGER NOT NULL,"
    " search_start_rows INTEGER NOT NULL,"
    " search_start_duplicates INTEGER NOT NULL,"
    " search_total INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE rows ("
    " run_id INTEGER NOT NULL,"
    " number INTEGER NOT NULL,"
    " title TEXT NOT NULL,"
    " contact TEXT NOT NULL,"
    " address TEXT NOT NULL,"
    " zone TEXT NOT NULL,"
    " industry TEXT NOT NULL,"
    " collected_at INTEGER NOT NULL,"
    " site INTEGER NOT NULL,"
    " PRIMARY KEY (run_id, number)) WITHOUT ROWID",
};

// What each older schema lacks, in order: the statements that bring a file
// of version n up to n + 1 are Migrations[n - 1].
const char *const Migrations[][1] = {
    // 1 -> 2: runs of several keywords and regions count their searches.
    { "ALTER TABLE runs ADD COLUMN search_total INTEGER NOT NULL DEFAULT 0" },
};
static_assert(std::size(Migrations) == SqliteSessionStore::SchemaVersion - 1, "one step per version");

// A later program of this line may have moved on by a few versions; a
// number far beyond is no version any program wrote.
constexpr int NewestPlausibleVersion = 1000;

// The columns of the two tables as a file of each version has them, and
// what their values must be: a file that differs was not written by this
// program, or was spoilt since.
enum class ValueKind { Integer, OptionalInteger, Text };
struct Column
{
    const char *name;
    ValueKind kind;
    int since = 1; // the schema version that added it
};

const Column RunsTable[] = {
    { "id", ValueKind::Integer },
    { "site", ValueKind::Integer },
    { "region", ValueKind::Text },
    { "keyword", ValueKind::Text },
    { "exclude", ValueKind::Text },
    { "mobile_only", ValueKind::Integer },
    { "require_contact", ValueKind::Integer },
    { "started_at", ValueKind::Integer },
    { "ended_at", ValueKind::OptionalInteger },
    { "ending", ValueKind::Text },
    { "cleared_at", ValueKind::OptionalInteger },
    { "current_search", ValueKind::Text },
    { "queue", ValueKind::Text },
    { "row_count", ValueKind::Integer },
    { "duplicate_count", ValueKind::Integer },
    { "search_start_rows", ValueKind::Integer },
    { "search_start_duplicates", ValueKind::Integer },
    { "search_total", ValueKind::Integer, 2 },
};

const Column RowsTable[] = {
    { "run_id", ValueKind::Integer },
    { "number", ValueKind::Integer },
    { "title", ValueKind::Text },
    { "contact", ValueKind::Text },
    { "address", ValueKind::Text },
    { "zone", ValueKind::Text },
    { "industry", ValueKind::Text },
    { "collected_at", ValueKind::Integer },
    { "site", ValueKind::Integer },
};

template <size_t N> QStringList columnNames(const Column (&table)[N], int version)
{
    QStringList names;
    for (const Column &column : table) {
        if (column.since <= version)
            names.append(QLatin1String(column.name));
    }
    return names;
}

// An SQL condition that holds for a row whose values all have their kind;
// SQLite keeps a text in an INTEGER column as it was given.
template <size_t N> QString valuesFit(const Column (&table)[N], int version)
{
    QStringList checks;
    for (const Column &column : table) {
        if (column.since > version)
            continue;
        switch (column.kind) {
        case ValueKind::Integer:
            checks.append(QStringLiteral("typeof(%1) = 'integer'").arg(QLatin1String(column.name)));
            break;
        case ValueKind::OptionalInteger:
            checks.append(
                QStringLiteral("typeof(%1) IN ('integer', 'null')").arg(QLatin1String(column.name)));
            break;
        case ValueKind::Text:
            checks.append(QStringLiteral("typeof(%1) = 'text'").arg(QLatin1String(column.name)));
            break;
        }
    }
    return checks.join(QLatin1String(" AND "));
}

QString runColumns()
{
    return columnNames(RunsTable, SqliteSessionStore::SchemaVersion).join(QLatin1String(", "));
}

} // namespace

// The writer thread's side: the connection and its prepared statements. Qt's
// SQL connections belong to the thread that made them, so only the writer
// thread ever touches this.
class SqliteSessionStore::Writer
{
public:
    Writer(QString file, int busyTimeoutMs)
        : m_file(std::move(file))
        , m_name(QStringLiteral("orvane-session-%1").arg(++g_connectionSerial))
        , m_busyTimeoutMs(busyTimeoutMs)
    { }
    ~Writer() { close(); }

    bool open()
    {
        close();
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(m_file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_busyTimeoutMs));
        if (!db.open()) {
            error = db.lastError();
            return false;
        }
        return true;
    }

    void close()
    {
        insertRow.reset();
        if (db.isValid()) {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_name);
        }
    }

    bool exec(const QString &sql)
    {
        QSqlQuery query(db);
        if (!query.exec(sql)) {
            error = query.lastError();
            return false;
        }
        return true;
    }

    // One value of a statement that returns one (a pragma, a count).
    bool value(const QString &sql, QVariant *result)
    {
        QSqlQuery query(db);
        if (!query.exec(sql)) {
            error = query.lastError();
            return false;
        }
        *result = query.next() ? query.value(0) : QVariant();
        if (query.lastError().isValid()) {
            error = query.lastError();
            return false;
        }
        return true;
    }

    bool run(QSqlQuery &query)
    {
        if (!query.exec()) {
            error = query.lastError();
            return false;
        }
        return true;
    }

    bool prepare(QSqlQuery &query, const QString &sql)
    {
        if (!query.prepare(sql)) {
            error = query.lastError();
            return false;
        }
        return true;
    }

    bool prepareStatements()
    {
        insertRow = std::make_unique<QSqlQuery>(db);
        return prepare(*insertRow,
            QStringLiteral("INSERT OR REPLACE INTO rows (run_id, number, title, contact, address, zone, "
                           "industry, collected_at, site) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    }

    bool addRow(qint64 runId, const SessionRow &row)
    {
        QSqlQuery &q = *insertRow;
        q.bindValue(0, runId);
        q.bindValue(1, row.number);
        q.bindValue(2, text(row.title));
        q.bindValue(3, text(row.contact));
        q.bindValue(4, text(row.address));
        q.bindValue(5, text(row.zone));
        q.bindValue(6, text(row.industry));
        q.bindValue(7, row.collectedAtMs);
        q.bindValue(8, row.site);
        return run(q);
    }

    // Open, with the statements prepared: ready to write.
    bool isReady() const { return insertRow != nullptr; }

    QSqlDatabase db;
    QSqlError error;
    std::unique_ptr<QSqlQuery> insertRow;

private:
    QString m_file;
    QString m_name;
    int m_busyTimeoutMs;
};

SqliteSessionStore::SqliteSessionStore()
    : SqliteSessionStore(Timing())
{ }

SqliteSessionStore::SqliteSessionStore(const Timing &timing)
    : m_timing(timing)
    , m_home(std::make_unique<QObject>())
{ }

SqliteSessionStore::~SqliteSessionStore()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    // Handler calls already posted die with their receiver.
    m_home.reset();
    if (m_lock)
        m_lock->unlock();
}

bool SqliteSessionStore::open(const QString &folder)
{
    if (m_thread.joinable() || m_lock)
        return isOpen();
    m_folder = folder;
    m_file = QDir(folder).filePath(fileName());

    m_lock = std::make_unique<QLockFile>(QDir(folder).filePath(lockFileName()));
    // A run lasts hours: the lock is only ever stale when its process is gone.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        const QLockFile::LockError error = m_lock->error();
        m_lock.reset();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_problem.file = m_file;
        m_problem.inMemory = true;
        if (error == QLockFile::LockFailedError) {
            m_problem.kind = SessionProblem::Kind::Busy;
        } else {
            m_problem.kind = SessionProblem::Kind::CannotOpen;
            m_problem.reason = !QFileInfo(folder).isDir() ? QStringLiteral("文件夹不存在")
                                                          : QStringLiteral("文件夹不可写入");
        }
        return false;
    }

    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_writeState.file = m_file;
    }
    std::promise<bool> opened;
    std::future<bool> result = opened.get_future();
    m_thread = std::thread([this, &opened] { writerLoop(&opened); });
    const bool ok = result.get();
    m_open = ok;
    return ok;
}

bool SqliteSessionStore::isOpen() const
{
    return m_open && !m_broken;
}

SessionProblem SqliteSessionStore::problem() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_problem;
}

SessionWriteState SqliteSessionStore::writeState() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writeState;
}

void SqliteSessionStore::setWriteStateHandler(std::function<void()> handler)
{
    m_writeStateHandler = std::move(handler);
}

void SqliteSessionStore::postWriteState()
{
    QMetaObject::invokeMethod(
        m_home.get(),
        [this] {
            if (m_writeStateHandler)
                m_writeStateHandler();
        },
        Qt::QueuedConnection);
}

void SqliteSessionStore::fail(SessionProblem::Kind kind, const QString &reason)
{
    m_broken = true;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_problem.kind == SessionProblem::Kind::None || m_problem.kind == SessionProblem::Kind::MovedAside) {
        // A damaged file moved aside is reported along with what failed next.
        m_problem.kind = kind;
        m_problem.file = m_file;
        m_problem.reason = reason;
    }
    m_problem.inMemory = true;
}

void SqliteSessionStore::writerLoop(std::promise<bool> *opened)
{
    Writer writer(m_file, m_timing.busyTimeoutMs);
    const bool ok = openOnWriter(writer);
    opened->set_value(ok);
    if (!ok)
        return;

    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // While failing, a commit waits for the pause to end; a caller that
        // waits for the outcome, or the end, does not.
        if (m_writeState.failing) {
            m_wake.wait_until(lock, m_retryAt, [this] { return m_stopping || m_attemptNow; });
        } else {
            m_wake.wait_for(
                lock, MaxLatency, [this] { return m_stopping || m_attemptNow || m_commitRequested; });
        }
        m_commitRequested = false;
        m_attemptNow = false;
        if (m_tasks.empty()) {
            if (m_stopping)
                break;
            continue;
        }
        std::vector<Task> batch;
        batch.swap(m_tasks);
        const quint64 upTo = m_queued;
        lock.unlock();

        const Attempt outcome = attempt(writer, batch);
        bool replaced = false;
        if (outcome.damaged) {
            // What was queued belongs to the spoilt file; the owner hears of
            // the new one and writes into it what it still holds.
            replaced = replaceDamagedFile(writer, outcome.reason);
            batch.clear();
        }

        lock.lock();
        const bool wasFailing = m_writeState.failing;
        if (outcome.written || outcome.damaged) {
            m_writeState.failing = false;
            m_retryPauseMs = 0;
        } else {
            // Kept, in front of what came meanwhile, for the next attempt.
            batch.insert(batch.end(), std::make_move_iterator(m_tasks.begin()),
                std::make_move_iterator(m_tasks.end()));
            m_tasks.swap(batch);
            m_retryPauseMs = m_retryPauseMs == 0 ? m_timing.firstRetryPauseMs
                                                 : qMin(2 * m_retryPauseMs, m_timing.longestRetryPauseMs);
            m_retryAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_retryPauseMs);
            m_writeState.failing = true;
            m_writeState.reason = outcome.reason;
        }
        if (replaced) {
            ++m_fileNumber;
            ++m_writeState.filesReplaced;
        }
        m_attempted = upTo;
        m_doneWake.notify_all();
        if (!outcome.written || wasFailing)
            postWriteState();
        if (m_broken)
            break;
        // Closing: one last attempt, not a wait the window would hang on.
        if (m_stopping && !outcome.written)
            break;
    }
    // Whoever waits for an attempt that will not come any more goes on.
    m_attempted = m_queued;
    m_doneWake.notify_all();
}

SqliteSessionStore::Attempt SqliteSessionStore::attempt(Writer &writer, std::vector<Task> &batch)
{
    // Writes meant for a file that has since been replaced have no run to go to.
    batch.erase(std::remove_if(batch.begin(), batch.end(),
                    [this](const Task &task) { return !task.isRead && task.fileNumber != m_fileNumber; }),
        batch.end());
    const auto answerReads = [&] {
        for (Task &task : batch) {
            if (task.isRead)
                task.run(writer);
        }
        batch.erase(std::remove_if(batch.begin(), batch.end(), [](const Task &task) { return task.isRead; }),
            batch.end());
    };

    if (std::all_of(batch.begin(), batch.end(), [](const Task &task) { return task.isRead; })) {
        answerReads();
        return Attempt { true, false, QString() };
    }
    if (!writer.isReady()) {
        QString reason;
        const OpenOutcome opened = openFile(writer, &reason);
        if (opened != OpenOutcome::Opened) {
            writer.close();
            answerReads();
            return Attempt { false, opened == OpenOutcome::Damaged, reason };
        }
    }

    std::optional<QSqlError> failure;
    const bool inTransaction = writer.exec(QStringLiteral("BEGIN"));
    if (!inTransaction)
        failure = writer.error;
    for (Task &task : batch) {
        if (failure && !task.isRead)
            continue;
        if (!task.run(writer) && !failure)
            failure = writer.error;
    }
    if (!failure && !writer.exec(QStringLiteral("COMMIT")))
        failure = writer.error;
    if (!failure) {
        batch.clear();
        return Attempt { true, false, QString() };
    }

    // The transaction takes every write of the batch with it; they are all
    // tried again, and each of them gives the same result twice.
    if (inTransaction)
        writer.exec(QStringLiteral("ROLLBACK"));
    batch.erase(std::remove_if(batch.begin(), batch.end(), [](const Task &task) { return task.isRead; }),
        batch.end());
    const int code = primaryCode(*failure);
    // A busy file only needs time. After anything else (a full disk, an I/O
    // error) the connection may hold a state the file no longer has: the
    // next attempt opens the file afresh.
    if (code != SqliteBusy && code != SqliteLocked)
        writer.close();
    return Attempt { false, code == SqliteCorrupt || code == SqliteNotADatabase, reasonOf(*failure) };
}

bool SqliteSessionStore::replaceDamagedFile(Writer &writer, const QString &reason)
{
    writer.close();
    const QString aside = moveAside();
    QString why = reason;
    const bool made = !aside.isEmpty() && openFile(writer, &why) == OpenOutcome::Opened;
    if (!made) {
        writer.close();
        fail(SessionProblem::Kind::CannotOpen, why);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!made)
        m_problem.movedTo = aside;
    m_writeState.movedTo = aside;
    return made;
}

QString SqliteSessionStore::moveAside()
{
    // Never deleted: the file goes aside under a name with the time, and with
    // its journal files, so that it can still be looked at.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside;
    for (int n = 1;; ++n) {
        aside = QDir(m_folder).filePath(QStringLiteral("sessions-damaged-%1%2.db")
                                            .arg(stamp, n == 1 ? QString() : QStringLiteral("-%1").arg(n)));
        if (!QFileInfo::exists(aside))
            break;
    }
    if (!QFile::rename(m_file, aside))
        return QString();
    for (const char *companion : { "-wal", "-shm" }) {
        if (QFileInfo::exists(m_file + QLatin1String(companion)))
            QFile::rename(m_file + QLatin1String(companion), aside + QLatin1String(companion));
    }
    return aside;
}

bool SqliteSessionStore::openOnWriter(Writer &writer)
{
    QString reason;
    OpenOutcome outcome = openFile(writer, &reason);
    if (outcome == OpenOutcome::Opened && !readRestorePoint(writer)) {
        outcome
            = primaryCode(writer.error) == SqliteCorrupt || primaryCode(writer.error) == SqliteNotADatabase
            ? OpenOutcome::Damaged
            : OpenOutcome::Failed;
        reason = reasonOf(writer.error);
    }
    if (outcome == OpenOutcome::Damaged) {
        writer.close();
        const QString aside = moveAside();
        if (aside.isEmpty()) {
            fail(SessionProblem::Kind::CannotOpen, reason);
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_problem.kind = SessionProblem::Kind::MovedAside;
            m_problem.file = m_file;
            m_problem.reason = reason;
            m_problem.movedTo = aside;
        }
        outcome = openFile(writer, &reason);
        if (outcome == OpenOutcome::Opened && !readRestorePoint(writer)) {
            outcome = OpenOutcome::Failed;
            reason = reasonOf(writer.error);
        }
    }
    if (outcome != OpenOutcome::Opened) {
        writer.close();
        fail(SessionProblem::Kind::CannotOpen, reason);
        return false;
    }
    return true;
}

// Whether the file is one this program can take: a new one, or one of a
// version it knows whose tables and values are as that version made them.
// Reads only. Failed means a read went wrong (writer.error says how).
SqliteSessionStore::OpenOutcome SqliteSessionStore::checkFile(Writer &writer, int version, QString *reason)
{
    QStringList tables;
    {
        QSqlQuery q(writer.db);
        if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
            writer.error = q.lastError();
            return OpenOutcome::Failed;
        }
        while (q.next())
            tables.append(q.value(0).toString());
        if (q.lastError().isValid()) {
            writer.error = q.lastError();
            return OpenOutcome::Failed;
        }
    }
    const bool hasOurTables
        = tables.contains(QLatin1String("runs")) && tables.contains(QLatin1String("rows"));
    if (version == 0) {
        if (tables.isEmpty())
            return OpenOutcome::Opened; // new: the schema is made next
        *reason = QStringLiteral("不是本程序的会话记录");
        return OpenOutcome::Damaged;
    }
    if (version < 0 || version > NewestPlausibleVersion) {
        *reason = QStringLiteral("格式版本 %1 无效").arg(version);
        return OpenOutcome::Damaged;
    }
    if (version > SchemaVersion) {
        if (!hasOurTables) {
            *reason = QStringLiteral("不是本程序的会话记录（格式 %1）").arg(version);
            return OpenOutcome::Damaged;
        }
        *reason = QStringLiteral("由较新版本的程序写入（格式 %1）").arg(version);
        return OpenOutcome::Newer;
    }

    const auto columnsOf = [&](const QString &table, QStringList *names) {
        QSqlQuery q(writer.db);
        if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table))) {
            writer.error = q.lastError();
            return false;
        }
        while (q.next())
            names->append(q.value(1).toString());
        if (q.lastError().isValid()) {
            writer.error = q.lastError();
            return false;
        }
        return true;
    };
    const std::pair<QString, QStringList> expected[] = {
        { QStringLiteral("runs"), columnNames(RunsTable, version) },
        { QStringLiteral("rows"), columnNames(RowsTable, version) },
    };
    for (const auto &[table, wanted] : expected) {
        if (!tables.contains(table)) {
            *reason = QStringLiteral("缺少表 %1").arg(table);
            return OpenOutcome::Damaged;
        }
        QStringList found;
        if (!columnsOf(table, &found))
            return OpenOutcome::Failed;
        for (const QString &column : wanted) {
            if (!found.contains(column)) {
                *reason = QStringLiteral("表 %1 缺少列 %2").arg(table, column);
                return OpenOutcome::Damaged;
            }
        }
        if (found.size() != wanted.size()) {
            *reason = QStringLiteral("表 %1 的列与格式 %2 不符").arg(table).arg(version);
            return OpenOutcome::Damaged;
        }
    }

    // The values opening reads: every run (a few dozen), and the rows of the
    // newest one if it never ended, which are put back. The rows of other
    // runs are history nobody reads.
    QVariant misfit;
    if (!writer.value(
            QStringLiteral("SELECT count(*) FROM runs WHERE NOT (%1)").arg(valuesFit(RunsTable, version)),
            &misfit))
        return OpenOutcome::Failed;
    if (misfit.toInt() == 0
        && !writer.value(QStringLiteral("SELECT count(*) FROM rows WHERE run_id = (SELECT id FROM runs WHERE "
                                        "ended_at IS NULL ORDER BY id DESC LIMIT 1) AND NOT (%1)")
                             .arg(valuesFit(RowsTable, version)),
            &misfit))
        return OpenOutcome::Failed;
    if (misfit.toInt() != 0) {
        *reason = QStringLiteral("记录中有类型不符的值");
        return OpenOutcome::Damaged;
    }
    return OpenOutcome::Opened;
}

SqliteSessionStore::OpenOutcome SqliteSessionStore::openFile(Writer &writer, QString *reason)
{
    const auto failed = [&] {
        *reason = reasonOf(writer.error);
        const int code = primaryCode(writer.error);
        return code == SqliteCorrupt || code == SqliteNotADatabase ? OpenOutcome::Damaged
                                                                   : OpenOutcome::Failed;
    };
    if (!writer.open())
        return failed();

    // Only read until the file is known to be ours: a file that is not
    // keeps every byte for whoever looks at it later.
    QVariant version;
    if (!writer.value(QStringLiteral("PRAGMA user_version"), &version))
        return failed();
    const OpenOutcome checked = checkFile(writer, version.toInt(), reason);
    if (checked == OpenOutcome::Failed)
        return failed();
    if (checked != OpenOutcome::Opened)
        return checked;

    QVariant mode;
    if (!writer.value(QStringLiteral("PRAGMA journal_mode=WAL"), &mode))
        return failed();
    if (mode.toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        *reason = QStringLiteral("journal mode %1").arg(mode.toString());
        return OpenOutcome::Failed;
    }
    // Each commit is on the disk before the next tick: a power cut costs at
    // most the rows of the tick in flight.
    if (!writer.exec(QStringLiteral("PRAGMA synchronous=FULL")))
        return failed();

    if (version.toInt() == 0) {
        bool made = writer.exec(QStringLiteral("BEGIN"));
        for (const char *statement : Schema)
            made = made && writer.exec(QString::fromLatin1(statement));
        made = made && writer.exec(QStringLiteral("PRAGMA user_version=%1").arg(SchemaVersion));
        made = made && writer.exec(QStringLiteral("COMMIT"));
        if (!made)
            return failed();
    } else if (version.toInt() < SchemaVersion) {
        // All steps in one transaction: a file is at one version or the next,
        // never half-way.
        bool migrated = writer.exec(QStringLiteral("BEGIN"));
        for (int from = version.toInt(); from < SchemaVersion; ++from) {
            for (const char *statement : Migrations[from - 1])
                migrated = migrated && writer.exec(QString::fromLatin1(statement));
        }
        migrated = migrated && writer.exec(QStringLiteral("PRAGMA user_version=%1").arg(SchemaVersion));
        if (migrated)
            migrated = writer.exec(QStringLiteral("COMMIT"));
        else
            writer.exec(QStringLiteral("ROLLBACK"));
        if (!migrated)
            return failed();
    }
    if (!writer.prepareStatements())
        return failed();
    return OpenOutcome::Opened;
}

bool SqliteSessionStore::readRestorePoint(Writer &writer)
{
    m_unfinished.reset();
    m_unfinishedRows.clear();

    QVariant maxId;
    if (!writer.value(QStringLiteral("SELECT max(id) FROM runs"), &maxId))
        return false;
    m_nextRunId = maxId.toLongLong() + 1;

    QSqlQuery run(writer.db);
    if (!run.exec(QStringLiteral("SELECT %1 FROM runs ORDER BY id DESC LIMIT 1").arg(runColumns()))) {
        writer.error = run.lastError();
        return false;
    }
    if (run.next() && run.value(8).isNull()) {
        SessionRun r;
        r.id = run.value(0).toLongLong();
        r.site = run.value(1).toInt();
        r.region = run.value(2).toString();
        r.keyword = run.value(3).toString();
        r.exclude = run.value(4).toString();
        r.mobileOnly = run.value(5).toBool();
        r.requireContact = run.value(6).toBool();
        r.startedAtMs = run.value(7).toLongLong();
        r.ending = endingOf(run.value(9).toString());
        r.clearedAtMs = run.value(10).toLongLong();
        r.current = searchOf(QJsonDocument::fromJson(run.value(11).toString().toUtf8()).object());
        r.queue = queueOf(run.value(12).toString());
        r.rowCount = run.value(13).toInt();
        r.duplicateCount = run.value(14).toInt();
        r.searchStartRows = run.value(15).toInt();
        r.searchStartDuplicates = run.value(16).toInt();
        r.searchTotal = run.value(17).toInt();
        m_unfinished = r;
    }
    if (run.lastError().isValid()) {
        writer.error = run.lastError();
        return false;
    }
    run.finish();
    if (!m_unfinished)
        return true;

    QSqlQuery rows(writer.db);
    rows.setForwardOnly(true);
    if (!writer.prepare(rows, kSelectRows))
        return false;
    rows.bindValue(0, m_unfinished->id);
    if (!writer.run(rows))
        return false;
    while (rows.next()) {
        m_unfinishedRows.append(rowAt(rows));
    }
    if (rows.lastError().isValid()) {
        writer.error = rows.lastError();
        return false;
    }
    // The counters follow the rows at each commit; the rows are what counts.
    if (!m_unfinishedRows.isEmpty())
        m_unfinished->rowCount = m_unfinishedRows.last().number;
    return true;
}

std::optional<SessionRun> SqliteSessionStore::unfinishedRun()
{
    return m_unfinished;
}

QList<SessionRow> SqliteSessionStore::rows(qint64 runId)
{
    // Read while opening, for the one time the window puts them back; a
    // city's rows are not worth keeping twice for the rest of the session.
    if (m_unfinished && m_unfinished->id == runId && !m_unfinishedRows.isEmpty())
        return std::exchange(m_unfinishedRows, {});
    QList<SessionRow> result;
    runAndWait([&](Writer &writer) {
        if (!writer.isReady())
            return;
        QSqlQuery q(writer.db);
        q.setForwardOnly(true);
        q.prepare(kSelectRows);
        q.bindValue(0, runId);
        if (!q.exec())
            return;
        while (q.next())
            result.append(rowAt(q));
    });
    return result;
}

void SqliteSessionStore::enqueue(std::function<bool(Writer &)> run)
{
    if (!isOpen())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tasks.push_back(Task { std::move(run), false, m_fileNumber });
    ++m_queued;
}

void SqliteSessionStore::runAndWait(std::function<void(Writer &)> run)
{
    if (!m_open)
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    // The writer has stopped for good (checked under the lock it ends with).
    if (m_broken)
        return;
    m_tasks.push_back(Task { [run = std::move(run)](Writer &writer) {
                                run(writer);
                                return true;
                            },
        true, m_fileNumber });
    const quint64 target = ++m_queued;
    m_attemptNow = true;
    m_wake.notify_one();
    m_doneWake.wait(lock, [&] { return m_attempted >= target; });
}

qint64 SqliteSessionStore::beginRun(const SessionRun &run, const QList<SessionRow> &rows)
{
    if (!isOpen())
        return 0;
    const qint64 id = m_nextRunId++;
    // OR REPLACE, as for the rows: a commit the disk failed may have landed
    // after all, and its writes are then tried a second time.
    enqueue([id, run, rows](Writer &writer) {
        QSqlQuery q(writer.db);
        if (!writer.prepare(q,
                QStringLiteral(
                    "INSERT OR REPLACE INTO runs (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                    "?, ?, ?, ?, ?)")
                    .arg(runColumns())))
            return false;
        const QVariantList values { id, run.site, text(run.region), text(run.keyword), text(run.exclude),
            run.mobileOnly ? 1 : 0, run.requireContact ? 1 : 0, run.startedAtMs, optionalTime(run.endedAtMs),
            QString::fromLatin1(endingText(run.ending)), optionalTime(run.clearedAtMs),
            searchJson(run.current), queueJson(run.queue), run.rowCount, run.duplicateCount,
            run.searchStartRows, run.searchStartDuplicates, run.searchTotal };
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        if (!writer.run(q))
            return false;
        for (const SessionRow &row : rows) {
            if (!writer.addRow(id, row))
                return false;
        }
        // The newest runs stay; older ones and their rows go.
        const QString older
            = QStringLiteral("SELECT id FROM runs ORDER BY id DESC LIMIT -1 OFFSET %1").arg(RunsKept);
        return writer.exec(QStringLiteral("DELETE FROM rows WHERE run_id IN (%1)").arg(older))
            && writer.exec(QStringLiteral("DELETE FROM runs WHERE id IN (%1)").arg(older));
    });
    return id;
}

void SqliteSessionStore::addRow(qint64 runId, const SessionRow &row)
{
    enqueue([runId, row](Writer &writer) { return writer.addRow(runId, row); });
}

void SqliteSessionStore::enqueueStatement(const QString &sql, const QVariantList &values)
{
    enqueue([=](Writer &writer) {
        QSqlQuery q(writer.db);
        if (!writer.prepare(q, sql))
            return false;
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
        return writer.run(q);
    });
}

void SqliteSessionStore::setCounts(qint64 runId, int rowCount, int duplicateCount)
{
    enqueueStatement(QStringLiteral("UPDATE runs SET row_count = ?, duplicate_count = ? WHERE id = ?"),
        { rowCount, duplicateCount, runId });
}

void SqliteSessionStore::setSearch(qint64 runId, const SessionSearch &current,
    const QList<SessionSearch> &queue, int rowCount, int duplicateCount)
{
    enqueueStatement(QStringLiteral("UPDATE runs SET current_search = ?, queue = ?, row_count = ?, "
                                    "duplicate_count = ?, search_start_rows = ?, "
                                    "search_start_duplicates = ? WHERE id = ?"),
        { searchJson(current), queueJson(queue), rowCount, duplicateCount, rowCount, duplicateCount, runId });
}

void SqliteSessionStore::endRun(qint64 runId, SessionEnding ending, qint64 atMs)
{
    enqueueStatement(QStringLiteral("UPDATE runs SET ended_at = ?, ending = ? WHERE id = ?"),
        { optionalTime(ending == SessionEnding::Running ? 0 : atMs), QString::fromLatin1(endingText(ending)),
            runId });
}

void SqliteSessionStore::markCleared(qint64 runId, qint64 atMs)
{
    enqueueStatement(QStringLiteral("UPDATE runs SET cleared_at = ? WHERE id = ?"), { atMs, runId });
}

void SqliteSessionStore::commit()
{
    if (!m_open)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_tasks.empty())
            return;
        m_commitRequested = true;
    }
    m_wake.notify_one();
}

void SqliteSessionStore::sync()
{
    if (!m_open)
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    const quint64 target = m_queued;
    if (m_attempted >= target || m_broken)
        return;
    m_attemptNow = true;
    m_wake.notify_one();
    m_doneWake.wait(lock, [&] { return m_attempted >= target; });
}
