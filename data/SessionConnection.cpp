/*
 * Wraps one named Qt SQLite connection. It opens it with a busy timeout and an optional read-only
 * flag, and caches prepared statements by their SQL text. Every failing call stores the Qt error
 * for error(). Static helpers reduce a native SQLite error to its primary code to tell a locked
 * file from a damaged one. close() drops the cached statements and the ready flag before it closes
 * and unregisters the connection, and open() calls it first, so reopening starts clean.
 */
#include "data/SessionConnection.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <atomic>
#include <utility>

namespace {

// SQLite's primary result codes: another connection holds the file, and
// the two that mean the file is not a sound database.
constexpr int SqliteBusy = 5;
constexpr int SqliteLocked = 6;
constexpr int SqliteCorrupt = SessionConnection::DamagedCode;
constexpr int SqliteNotADatabase = 26;

// Qt registers connections by name, so each instance takes a distinct serial and never replaces
// another's registration.
std::atomic<int> g_connectionSerial { 0 };

int primaryCode(const QSqlError &error)
{
    // Extended codes carry the primary code in their low byte: native code 517 gives 517 & 255 =
    // 5, which counts as busy. A code that is not a number reads as 0, which is neither busy nor
    // damage.
    return error.nativeErrorCode().toInt() & 0xff;
}

} // namespace

SessionConnection::SessionConnection(QString file, int busyTimeoutMs, bool readOnly)
    : m_file(std::move(file))
    , m_name(QStringLiteral("orvane-session-%1").arg(++g_connectionSerial))
    , m_busyTimeoutMs(busyTimeoutMs)
    , m_readOnly(readOnly)
{ }

SessionConnection::~SessionConnection()
{
    close();
}

bool SessionConnection::open()
{
    close();
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    m_db.setDatabaseName(m_file);
    // With a 5000 ms timeout and read-only set, this yields
    // "QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_READONLY".
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1%2")
                               .arg(m_busyTimeoutMs)
                               .arg(m_readOnly ? QStringLiteral(";QSQLITE_OPEN_READONLY") : QString()));
    if (!m_db.open()) {
        m_error = m_db.lastError();
        return false;
    }
    return true;
}

void SessionConnection::close()
{
    // The cached queries belong to this connection, so they are dropped before it closes.
    m_prepared.clear();
    m_ready = false;
    if (m_db.isValid()) {
        m_db.close();
        // m_db is reset first because Qt's removeDatabase warns while a QSqlDatabase still refers
        // to the connection.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
}

bool SessionConnection::exec(const QString &sql)
{
    QSqlQuery query(m_db);
    if (!query.exec(sql)) {
        m_error = query.lastError();
        return false;
    }
    return true;
}

bool SessionConnection::value(const QString &sql, QVariant *result)
{
    QSqlQuery query(m_db);
    if (!query.exec(sql)) {
        m_error = query.lastError();
        return false;
    }
    *result = query.next() ? query.value(0) : QVariant();
    // Tells an error while stepping apart from a statement that simply returned no row.
    if (query.lastError().isValid()) {
        m_error = query.lastError();
        return false;
    }
    return true;
}

bool SessionConnection::prepare(QSqlQuery &query, const QString &sql)
{
    if (!query.prepare(sql)) {
        m_error = query.lastError();
        return false;
    }
    return true;
}

bool SessionConnection::run(QSqlQuery &query)
{
    if (!query.exec()) {
        m_error = query.lastError();
        return false;
    }
    return true;
}

QSqlQuery *SessionConnection::prepared(const QString &sql)
{
    const auto known = m_prepared.find(sql);
    if (known != m_prepared.end())
        return known->second.get();
    auto query = std::make_unique<QSqlQuery>(m_db);
    // A failed prepare is not cached, so a later call tries it again.
    if (!prepare(*query, sql))
        return nullptr;
    return m_prepared.emplace(sql, std::move(query)).first->second.get();
}

sqlite3 *SessionConnection::handle() const
{
    if (!m_db.isOpen())
        return nullptr;
    const QVariant handle = m_db.driver()->handle();
    // Returns null rather than misreading the handle of a driver other than SQLite.
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

void SessionConnection::setReady(int version)
{
    m_version = version;
    m_ready = true;
}

bool SessionConnection::isBusy(const QSqlError &error)
{
    const int code = primaryCode(error);
    return code == SqliteBusy || code == SqliteLocked;
}

bool SessionConnection::isDamage(const QSqlError &error)
{
    const int code = primaryCode(error);
    return code == SqliteCorrupt || code == SqliteNotADatabase;
}

QString SessionConnection::reasonOf(const QSqlError &error)
{
    // Uses Qt's driver text when SQLite gave no message of its own.
    const QString database = error.databaseText().trimmed();
    return database.isEmpty() ? error.driverText().trimmed() : database;
}
