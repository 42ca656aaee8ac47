#include "data/SessionSchema.h"

#include "data/SessionConnection.h"

#include <QSqlQuery>
#include <iterator>
#include <utility>
#include <vector>

namespace {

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

// What each older version lacks, in order: the statements that bring a file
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
static_assert(std::size(Migrations) == SessionSchema::Version - 1, "one step per version");

// A later program of this line may have moved on by a few versions; a
// number far beyond is no version any program wrote.
constexpr int NewestPlausibleVersion = 1000;

// The columns of the tables as a file of each version has them, and what
// their values must be: a file that differs was not written by this
// program, or was spoilt since.
enum class ValueKind { Integer, OptionalInteger, Text };
struct Column
{
    const char *name;
    ValueKind kind;
    int since = 1; // the version that added it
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
    { "sources", ValueKind::Text, SessionSchema::RowSourcesSince },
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

// The names a query lists, one a row; false when it could not be read.
bool namesOf(SessionConnection &connection, const QString &sql, int column, QStringList *names)
{
    QSqlQuery q(connection.database());
    if (!q.exec(sql)) {
        connection.setError(q.lastError());
        return false;
    }
    while (q.next())
        names->append(q.value(column).toString());
    if (q.lastError().isValid()) {
        connection.setError(q.lastError());
        return false;
    }
    return true;
}

// Runs the statements in one transaction, ending with the file's new version.
template <typename Statements>
bool inOneTransaction(SessionConnection &connection, const Statements &statements)
{
    bool done = connection.exec(QStringLiteral("BEGIN"));
    for (const char *statement : statements) {
        if (statement)
            done = done && connection.exec(QString::fromLatin1(statement));
    }
    done = done && connection.exec(QStringLiteral("PRAGMA user_version=%1").arg(SessionSchema::Version));
    if (done)
        return connection.exec(QStringLiteral("COMMIT"));
    connection.exec(QStringLiteral("ROLLBACK"));
    return false;
}

} // namespace

SessionSchema::Verdict SessionSchema::check(SessionConnection &connection, int version, QString *reason)
{
    QStringList tables;
    if (!namesOf(
            connection, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"), 0, &tables))
        return Verdict::Failed;
    const bool hasOurTables
        = tables.contains(QLatin1String("runs")) && tables.contains(QLatin1String("rows"));
    if (version == 0) {
        if (tables.isEmpty())
            return Verdict::Sound; // new: the schema is made next
        *reason = QStringLiteral("不是本程序的会话记录");
        return Verdict::Damaged;
    }
    if (version < 0 || version > NewestPlausibleVersion) {
        *reason = QStringLiteral("格式版本 %1 无效").arg(version);
        return Verdict::Damaged;
    }
    if (version > Version) {
        if (!hasOurTables) {
            *reason = QStringLiteral("不是本程序的会话记录（格式 %1）").arg(version);
            return Verdict::Damaged;
        }
        *reason = QStringLiteral("由较新版本的程序写入（格式 %1）").arg(version);
        return Verdict::Newer;
    }

    const std::pair<QString, QStringList> expected[] = {
        { QStringLiteral("runs"), columnNames(RunsTable, version) },
        { QStringLiteral("rows"), columnNames(RowsTable, version) },
    };
    if (version >= RunIdsKeptSince && !tables.contains(QLatin1String("sqlite_sequence"))) {
        *reason = QStringLiteral("缺少表 sqlite_sequence");
        return Verdict::Damaged;
    }
    for (const auto &[table, wanted] : expected) {
        if (!tables.contains(table)) {
            *reason = QStringLiteral("缺少表 %1").arg(table);
            return Verdict::Damaged;
        }
        QStringList found;
        if (!namesOf(connection, QStringLiteral("PRAGMA table_info(%1)").arg(table), 1, &found))
            return Verdict::Failed;
        for (const QString &column : wanted) {
            if (!found.contains(column)) {
                *reason = QStringLiteral("表 %1 缺少列 %2").arg(table, column);
                return Verdict::Damaged;
            }
        }
        if (found.size() != wanted.size()) {
            *reason = QStringLiteral("表 %1 的列与格式 %2 不符").arg(table).arg(version);
            return Verdict::Damaged;
        }
    }

    // The values opening reads: every run (a few dozen), and the rows of the
    // newest one if it never ended, which are put back. The rows of other
    // runs are history nobody reads.
    QVariant misfit;
    if (!connection.value(
            QStringLiteral("SELECT count(*) FROM runs WHERE NOT (%1)").arg(valuesFit(RunsTable, version)),
            &misfit))
        return Verdict::Failed;
    if (misfit.toInt() == 0
        && !connection.value(
            QStringLiteral("SELECT count(*) FROM rows WHERE run_id = (SELECT id FROM runs WHERE "
                           "ended_at IS NULL ORDER BY id DESC LIMIT 1) AND NOT (%1)")
                .arg(valuesFit(RowsTable, version)),
            &misfit))
        return Verdict::Failed;
    if (misfit.toInt() != 0) {
        *reason = QStringLiteral("记录中有类型不符的值");
        return Verdict::Damaged;
    }
    return Verdict::Sound;
}

bool SessionSchema::bringUpToDate(SessionConnection &connection, int version)
{
    if (version == 0)
        return inOneTransaction(connection, Schema);
    std::vector<const char *> statements;
    for (int from = version; from < Version; ++from)
        statements.insert(statements.end(), std::begin(Migrations[from - 1]), std::end(Migrations[from - 1]));
    return inOneTransaction(connection, statements);
}

QString SessionSchema::runColumns(int version)
{
    return columnNames(RunsTable, version).join(QLatin1String(", "));
}
