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
#include <QSqlRecord>
#include <QVariant>
#include <algorithm>
#include <chrono>
#include <future>
#include <iterator>
#include <utility>

namespace {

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
    QJsonObject object { { QStringLiteral("district"), search.district },
        { QStringLiteral("keyword"), search.keyword }, { QStringLiteral("region"), search.region } };
    // Absent means the run's first map, as in files of runs on one map.
    if (search.site != 0)
        object.insert(QStringLiteral("site"), search.site);
    // Absent in files written before each map's searches were counted.
    if (search.number != 0)
        object.insert(QStringLiteral("number"), search.number);
    return object;
}

SessionSearch searchOf(const QJsonObject &object)
{
    return SessionSearch { object.value(QStringLiteral("district")).toString(),
        object.value(QStringLiteral("keyword")).toString(), object.value(QStringLiteral("region")).toString(),
        object.value(QStringLiteral("site")).toInt(), object.value(QStringLiteral("number")).toInt() };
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

// The maps of a run as the file keeps them: their codes joined by ",".
QString sitesText(const QList<int> &sites)
{
    QStringList codes;
    for (const int site : sites)
        codes.append(QString::number(site));
    return codes.join(QLatin1Char(','));
}

// Empty in files written before runs had several maps: the run's one map.
QList<int> sitesOf(const QString &text, int firstSite)
{
    QList<int> sites;
    for (const QString &code : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int site = code.trimmed().toInt(&ok);
        if (ok)
            sites.append(site);
    }
    if (sites.isEmpty() && firstSite != 0)
        sites.append(firstSite);
    return sites;
}

// Regions are typed by people and may hold any character, so they are kept
// as a JSON list rather than joined.
QString regionsJson(const QStringList &regions)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(regions)).toJson(QJsonDocument::Compact));
}

// Empty in files written before the regions were kept: the run's one region.
QStringList regionsOf(const QString &json, const QString &firstRegion)
{
    QStringList regions;
    const QJsonArray entries = QJsonDocument::fromJson(json.toUtf8()).array();
    for (const QJsonValue &entry : entries)
        regions.append(entry.toString());
    if (regions.isEmpty())
        regions.append(firstRegion);
    return regions;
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

// AUTOINCREMENT: SQLite then keeps the highest id a run ever had (in
// sqlite_sequence), so a run deleted from the history never lends its id to
// a later one, and `--export-run ID` in a user's script never means a
// different run from one day to the next.
const char *const Schema[] = {
    "CREATE TABLE runs ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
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
    " search_total INTEGER NOT NULL DEFAULT 0,"
    " sites TEXT NOT NULL DEFAULT '',"
    " regions TEXT NOT NULL DEFAULT '')",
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
    " sources TEXT NOT NULL DEFAULT '',"
    " PRIMARY KEY (run_id, number)) WITHOUT ROWID",
};

// What each older schema lacks, in order: the statements that bring a file
// of version n up to n + 1 are Migrations[n - 1], up to the first null.
const char *const Migrations[][4] = {
    // 1 -> 2: runs of several keywords and regions count their searches.
    { "ALTER TABLE runs ADD COLUMN search_total INTEGER NOT NULL DEFAULT 0" },
    // 2 -> 3: runs on several maps, and rows that several maps showed; the
    // history lists every region of a run.
    { "ALTER TABLE runs ADD COLUMN sites TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE runs ADD COLUMN regions TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE rows ADD COLUMN sources TEXT NOT NULL DEFAULT ''" },
    // 3 -> 4: run ids are never given twice. SQLite makes a table
    // AUTOINCREMENT only when it is created, so the runs move to a new one.
    { "ALTER TABLE runs RENAME TO runs_of_version_3", Schema[0],
        "INSERT INTO runs (id, site, region, keyword, exclude, mobile_only, require_contact, started_at,"
        " ended_at, ending, cleared_at, current_search, queue, row_count, duplicate_count,"
        " search_start_rows, search_start_duplicates, search_total, sites, regions)"
        " SELECT id, site, region, keyword, exclude, mobile_only, require_contact, started_at,"
        " ended_at, ending, cleared_at, current_search, queue, row_count, duplicate_count,"
        " search_start_rows, search_start_duplicates, search_total, sites, regions"
        " FROM runs_of_version_3",
        "DROP TABLE runs_of_version_3" },
};
static_assert(std::size(Migrations) == SqliteSessionStore::SchemaVersion - 1, "one step per version");

// The version whose files keep the highest run id given.
constexpr int RunIdsKeptSince = 4;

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
    { "sites", ValueKind::Text, 3 },
    { "regions", ValueKind::Text, 3 },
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
    { "sources", ValueKind::Text, 3 },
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

// The columns of a run as a file of that version has them.
QString runColumns(int version)
{
    return columnNames(RunsTable, version).join(QLatin1String(", "));
}

// A column's value in the record a query stands on; null when the file's
// version has no such column.
QVariant field(const QSqlQuery &q, const QSqlRecord &record, const char *name)
{
    const int at = record.indexOf(QLatin1String(name));
    return at < 0 ? QVariant() : q.value(at);
}

// The run a query of runColumns() stands on, whichever version wrote it.
SessionRun runAt(const QSqlQuery &q)
{
    const QSqlRecord record = q.record();
    const auto value = [&](const char *name) { return field(q, record, name); };
    SessionRun r;
    r.id = value("id").toLongLong();
    r.site = value("site").toInt();
    r.sites = sitesOf(value("sites").toString(), r.site);
    r.region = value("region").toString();
    r.regions = regionsOf(value("regions").toString(), r.region);
    r.keyword = value("keyword").toString();
    r.exclude = value("exclude").toString();
    r.mobileOnly = value("mobile_only").toBool();
    r.requireContact = value("require_contact").toBool();
    r.startedAtMs = value("started_at").toLongLong();
    r.endedAtMs = value("ended_at").toLongLong();
    r.ending = endingOf(value("ending").toString());
    r.clearedAtMs = value("cleared_at").toLongLong();
    r.current = searchOf(QJsonDocument::fromJson(value("current_search").toString().toUtf8()).object());
    r.queue = queueOf(value("queue").toString());
    r.rowCount = value("row_count").toInt();
    r.duplicateCount = value("duplicate_count").toInt();
    r.searchStartRows = value("search_start_rows").toInt();
    r.searchStartDuplicates = value("search_start_duplicates").toInt();
    r.searchTotal = value("search_total").toInt();
    return r;
}

// The rows of one run in the order the table numbered them, as a file of
// that version has them.
QString selectRows(int version)
{
    return QStringLiteral("SELECT number, title, contact, address, zone, industry, collected_at, site%1 "
                          "FROM rows WHERE run_id = ? ORDER BY number")
        .arg(version >= 3 ? QStringLiteral(", sources") : QString());
}

// The row a query of selectRows() stands on.
SessionRow rowAt(const QSqlQuery &q, int version)
{
    return SessionRow { q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(),
        q.value(3).toString(), q.value(4).toString(), q.value(5).toString(), q.value(6).toLongLong(),
        q.value(7).toInt(), version >= 3 ? q.value(8).toString() : QString() };
}

} // namespace

// The writer thread's side: the connection and its prepared statements. Qt's
// SQL connections belong to the thread that made them, so only the writer
// thread ever touches this.
class SqliteSessionStore::Writer
{
public:
    Writer(QString file, int busyTimeoutMs, bool readOnly)
        : m_file(std::move(file))
        , m_name(QStringLiteral("orvane-session-%1").arg(++g_connectionSerial))
        , m_busyTimeoutMs(busyTimeoutMs)
        , m_readOnly(readOnly)
    { }
    ~Writer() { close(); }

    bool open()
    {
        close();
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(m_file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1%2")
                                 .arg(m_busyTimeoutMs)
                                 .arg(m_readOnly ? QStringLiteral(";QSQLITE_OPEN_READONLY") : QString()));
        if (!db.open()) {
            error = db.lastError();
            return false;
        }
        return true;
    }

    void close()
    {
        insertRow.reset();
        ready = false;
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
                           "industry, collected_at, site, sources) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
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
        q.bindValue(9, text(row.sources));
        return run(q);
    }

    // The rows of a run; false when they could not all be read.
    bool readRows(qint64 runId, QList<SessionRow> *rows)
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!prepare(q, selectRows(version)))
            return false;
        q.bindValue(0, runId);
        if (!run(q))
            return false;
        while (q.next())
            rows->append(rowAt(q, version));
        if (q.lastError().isValid()) {
            error = q.lastError();
            return false;
        }
        return true;
    }

    // Open and known to be a file of ours: ready to read, and to write
    // unless opened for reading only.
    bool isReady() const { return ready; }
    bool isReadOnly() const { return m_readOnly; }

    QSqlDatabase db;
    QSqlError error;
    std::unique_ptr<QSqlQuery> insertRow;
    bool ready = false;
    // The file's schema version: this program's own, unless a file of an
    // older one is only read.
    int version = SqliteSessionStore::SchemaVersion;

private:
    QString m_file;
    QString m_name;
    int m_busyTimeoutMs;
    bool m_readOnly;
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

bool SqliteSessionStore::openForReading(const QString &folder)
{
    if (m_thread.joinable() || m_lock)
        return m_open;
    m_folder = folder;
    m_file = QDir(folder).filePath(fileName());
    m_readOnly = true;
    if (!QFileInfo::exists(m_file)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_problem.kind = SessionProblem::Kind::CannotOpen;
        m_problem.file = m_file;
        m_problem.reason = QStringLiteral("文件不存在");
        return false;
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
    return m_open && !m_broken && !m_readOnly;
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
    Writer writer(m_file, m_timing.busyTimeoutMs, m_readOnly);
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
    // Reads left behind get their answer that nothing could be read, and
    // whoever waits for an attempt that will not come any more goes on.
    std::vector<Task> left;
    left.swap(m_tasks);
    lock.unlock();
    writer.close();
    for (Task &task : left) {
        if (task.isRead)
            task.run(writer);
    }
    lock.lock();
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
    if (writer.isReadOnly()) {
        // A reader changes nothing, not even a damaged file: it only says so.
        if (outcome != OpenOutcome::Opened) {
            writer.close();
            fail(SessionProblem::Kind::CannotOpen, reason);
            return false;
        }
        return true;
    }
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
    if (version >= RunIdsKeptSince && !tables.contains(QLatin1String("sqlite_sequence"))) {
        *reason = QStringLiteral("缺少表 sqlite_sequence");
        return OpenOutcome::Damaged;
    }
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
    if (writer.isReadOnly()) {
        // Read as it is: the program that holds it brings it up to date.
        if (version.toInt() == 0) {
            *reason = QStringLiteral("文件中没有会话记录");
            return OpenOutcome::Failed;
        }
        writer.version = version.toInt();
        writer.ready = true;
        return OpenOutcome::Opened;
    }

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
            for (const char *statement : Migrations[from - 1]) {
                if (statement)
                    migrated = migrated && writer.exec(QString::fromLatin1(statement));
            }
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
    writer.version = SchemaVersion;
    writer.ready = true;
    return OpenOutcome::Opened;
}

bool SqliteSessionStore::readRestorePoint(Writer &writer)
{
    m_unfinished.reset();
    m_unfinishedRows.clear();

    // The highest id given, also when that run has been deleted since.
    QVariant maxId;
    if (!writer.value(writer.version >= RunIdsKeptSince
                ? QStringLiteral("SELECT max(ifnull((SELECT max(id) FROM runs), 0),"
                                 " ifnull((SELECT seq FROM sqlite_sequence WHERE name = 'runs'), 0))")
                : QStringLiteral("SELECT max(id) FROM runs"),
            &maxId))
        return false;
    m_nextRunId = maxId.toLongLong() + 1;

    QSqlQuery run(writer.db);
    if (!run.exec(
            QStringLiteral("SELECT %1 FROM runs ORDER BY id DESC LIMIT 1").arg(runColumns(writer.version)))) {
        writer.error = run.lastError();
        return false;
    }
    if (run.next() && run.value(QStringLiteral("ended_at")).isNull())
        m_unfinished = runAt(run);
    if (run.lastError().isValid()) {
        writer.error = run.lastError();
        return false;
    }
    run.finish();
    if (!m_unfinished)
        return true;

    if (!writer.readRows(m_unfinished->id, &m_unfinishedRows))
        return false;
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
        if (writer.isReady())
            writer.readRows(runId, &result);
    });
    return result;
}

void SqliteSessionStore::readRows(qint64 runId, RowsRead done)
{
    // The answer always comes later, as an event of the owner's thread, so
    // that the caller is never called back from inside its own call.
    QObject *home = m_home.get();
    const auto answer = [home](QList<SessionRow> rows, bool complete, RowsRead done) {
        QMetaObject::invokeMethod(
            home, [rows = std::move(rows), complete, done = std::move(done)] { done(rows, complete); },
            Qt::QueuedConnection);
    };
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_open || m_broken) {
        lock.unlock();
        answer({}, false, std::move(done));
        return;
    }
    // Read on the writer's thread, in order after what was queued before.
    m_tasks.push_back(Task { [runId, answer, done = std::move(done)](Writer &writer) {
                                QList<SessionRow> rows;
                                const bool complete = writer.isReady() && writer.readRows(runId, &rows);
                                answer(std::move(rows), complete, done);
                                return true;
                            },
        true, m_fileNumber });
    ++m_queued;
    m_attemptNow = true;
    m_wake.notify_one();
}

QList<SessionRun> SqliteSessionStore::runs()
{
    QList<SessionRun> result;
    runAndWait([&](Writer &writer) {
        if (!writer.isReady())
            return;
        // A run's rows are what counts, as when it is put back; the number
        // of its last row comes off the table's key without reading them.
        QSqlQuery q(writer.db);
        q.setForwardOnly(true);
        if (!q.exec(
                QStringLiteral("SELECT %1, (SELECT max(number) FROM rows WHERE run_id = runs.id) AS last_row "
                               "FROM runs ORDER BY id DESC")
                    .arg(runColumns(writer.version)))) {
            writer.error = q.lastError();
            return;
        }
        while (q.next()) {
            SessionRun run = runAt(q);
            run.rowCount = q.value(QStringLiteral("last_row")).toInt();
            result.append(run);
        }
    });
    return result;
}

void SqliteSessionStore::enqueue(std::function<bool(Writer &)> run)
{
    // Also drops every write of a store opened for reading.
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
        // In the order of RunsTable.
        const QVariantList values { id, run.site, text(run.region), text(run.keyword), text(run.exclude),
            run.mobileOnly ? 1 : 0, run.requireContact ? 1 : 0, run.startedAtMs, optionalTime(run.endedAtMs),
            QString::fromLatin1(endingText(run.ending)), optionalTime(run.clearedAtMs),
            searchJson(run.current), queueJson(run.queue), run.rowCount, run.duplicateCount,
            run.searchStartRows, run.searchStartDuplicates, run.searchTotal, sitesText(run.sites),
            regionsJson(run.regions) };
        QStringList marks;
        for (int i = 0; i < values.size(); ++i)
            marks.append(QStringLiteral("?"));
        QSqlQuery q(writer.db);
        if (!writer.prepare(q,
                QStringLiteral("INSERT OR REPLACE INTO runs (%1) VALUES (%2)")
                    .arg(runColumns(SchemaVersion), marks.join(QLatin1String(", ")))))
            return false;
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

void SqliteSessionStore::updateRow(qint64 runId, const SessionRow &row)
{
    enqueueStatement(
        QStringLiteral(
            "UPDATE rows SET contact = ?, address = ?, sources = ? WHERE run_id = ? AND number = ?"),
        { text(row.contact), text(row.address), text(row.sources), runId, row.number });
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

void SqliteSessionStore::deleteRun(qint64 runId)
{
    if (!isOpen())
        return;
    if (m_unfinished && m_unfinished->id == runId) {
        m_unfinished.reset();
        m_unfinishedRows.clear();
    }
    enqueue([runId](Writer &writer) {
        QSqlQuery rows(writer.db);
        QSqlQuery run(writer.db);
        if (!writer.prepare(rows, QStringLiteral("DELETE FROM rows WHERE run_id = ?"))
            || !writer.prepare(run, QStringLiteral("DELETE FROM runs WHERE id = ?")))
            return false;
        rows.bindValue(0, runId);
        run.bindValue(0, runId);
        return writer.run(rows) && writer.run(run);
    });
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
