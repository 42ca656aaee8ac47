#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <map>
#include <memory>

class QSqlQuery;
struct sqlite3;

// The session store's one connection to its SQLite file. Qt's SQL
// connections belong to the thread that made them, so only the store's
// writer thread ever makes or touches one. Every call that fails keeps
// SQLite's error in error().
class SessionConnection final
{
public:
    SessionConnection(QString file, int busyTimeoutMs, bool readOnly);
    ~SessionConnection();
    SessionConnection(const SessionConnection &) = delete;
    SessionConnection &operator=(const SessionConnection &) = delete;

    // Opens the file (made if missing, unless read only), closing it first.
    bool open();
    // Also forgets the prepared statements and that the file was checked.
    void close();

    bool exec(const QString &sql);
    // One value of a statement that returns one (a pragma, a count); null
    // when it returns no row.
    bool value(const QString &sql, QVariant *result);
    bool prepare(QSqlQuery &query, const QString &sql);
    bool run(QSqlQuery &query);
    // A write statement prepared once per opening of the file: the rows of a
    // run go through the same few statements thousands of times.
    QSqlQuery *prepared(const QString &sql);

    QSqlDatabase &database() { return m_db; }
    // SQLite's own handle of the connection, for reading many rows without
    // Qt's QVariant for every value; null while closed.
    sqlite3 *handle() const;
    const QSqlError &error() const { return m_error; }
    // Keeps the error of a query run on database() directly.
    void setError(const QSqlError &error) { m_error = error; }

    // Open and known to be a file of ours: ready to read, and to write unless
    // opened for reading only. Set once the file was checked.
    bool isReady() const { return m_ready; }
    void setReady(int version);
    bool isReadOnly() const { return m_readOnly; }
    // The file's format version: this program's own, unless a file of an
    // older one is only read.
    int version() const { return m_version; }

    // SQLite's code for a file that is not sound.
    static constexpr int DamagedCode = 11;

    // What SQLite's error means for the store.
    static bool isBusy(const QSqlError &error);
    static bool isDamage(const QSqlError &error);
    // SQLite's own words ("database or disk is full"), else Qt's.
    static QString reasonOf(const QSqlError &error);

private:
    const QString m_file;
    const QString m_name;
    const int m_busyTimeoutMs;
    const bool m_readOnly;
    QSqlDatabase m_db;
    QSqlError m_error;
    std::map<QString, std::unique_ptr<QSqlQuery>> m_prepared;
    bool m_ready = false;
    int m_version = 0;
};
