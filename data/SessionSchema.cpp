#include "data/SessionSchema.h"

#include "data/SessionConnection.h"

#include <QSqlQuery>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace {

// The tables as a version first made them. A migration makes a table as its
// version had it, whatever the newest version's table holds since: a later
// version that changes one gives Schema its own statement and leaves these.

// AUTOINCREMENT: SQLite then keeps the highest id a run ever had (in
// sqlite_sequence), so a run deleted from the history never lends its id to
// a later one, and `--export-run ID` in a user's script never means a
// different run from one day to the next.
const char *const RunsOfVersion4 = "CREATE TABLE runs ("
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
                                   " regions TEXT NOT NULL DEFAULT '')";

// The lasting list of shops seen: one row for each shop, the listing that
// first brought it as collected, and the keys the cross-map merge
// compares it by (ShopKey), so that reading a million of them needs no
// Unicode normalisation and no reading of numbers. Until keys_made is 1
// (shops brought over from an older file) the keys are still to be made.
const char *const SeenShopsOfVersion5 = "CREATE TABLE seen_shops ("
                                        " id INTEGER PRIMARY KEY,"
                                        " title TEXT NOT NULL,"
                                        " place TEXT NOT NULL,"
                                        " contact TEXT NOT NULL,"
                                        " first_seen INTEGER NOT NULL,"
                                        " last_seen INTEGER NOT NULL,"
                                        " first_run INTEGER NOT NULL,"
                                        " keys_made INTEGER NOT NULL DEFAULT 0,"
                                        " name TEXT NOT NULL DEFAULT '',"
                                        " base TEXT NOT NULL DEFAULT '',"
                                        " branch TEXT NOT NULL DEFAULT '',"
                                        " address TEXT NOT NULL DEFAULT '',"
                                        " district TEXT NOT NULL DEFAULT '',"
                                        " road TEXT NOT NULL DEFAULT '',"
                                        " house_number TEXT NOT NULL DEFAULT '',"
                                        " unit TEXT NOT NULL DEFAULT '',"
                                        " numbers TEXT NOT NULL DEFAULT '')";

// The run's choices beyond its filters (towns, lanes, only new shops), as
// JSON, so that a later choice needs no new column.
const char *const RunOptionsOfVersion5 = "ALTER TABLE runs ADD COLUMN options TEXT NOT NULL DEFAULT ''";

// A new file's tables.
const char *const Schema[] = {
    RunsOfVersion4,
    RunOptionsOfVersion5,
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
    SeenShopsOfVersion5,
};

// What each older version lacks, in order: the statements that bring a file
// of version n up to n + 1 are Migrations[n - 1].
const std::initializer_list<const char *> Migrations[] = {
    // 1 -> 2: runs of several keywords and regions count their searches.
    { "ALTER TABLE runs ADD COLUMN search_total INTEGER NOT NULL DEFAULT 0" },
    // 2 -> 3: runs on several maps, and rows that several maps showed; the
    // history lists every region of a run.
    { "ALTER TABLE runs ADD COLUMN sites TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE runs ADD COLUMN regions TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE rows ADD COLUMN sources TEXT NOT NULL DEFAULT ''" },
    // 3 -> 4: run ids are never given twice. SQLite makes a table
    // AUTOINCREMENT only when it is created, so the runs move to a new one.
    { "ALTER TABLE runs RENAME TO runs_of_version_3", RunsOfVersion4,
        "INSERT INTO runs (id, site, region, keyword, exclude, mobile_only, require_contact, started_at,"
        " ended_at, ending, cleared_at, current_search, queue, row_count, duplicate_count,"
        " search_start_rows, search_start_duplicates, search_total, sites, regions)"
        " SELECT id, site, region, keyword, exclude, mobile_only, require_contact, started_at,"
        " ended_at, ending, cleared_at, current_search, queue, row_count, duplicate_count,"
        " search_start_rows, search_start_duplicates, search_total, sites, regions"
        " FROM runs_of_version_3",
        "DROP TABLE runs_of_version_3" },
    // 4 -> 5: the list of shops seen, filled with every row kept, each a shop
    // of its own until the list is first read, which makes their keys and
    // joins the rows of one shop (the keys need the numbers read, which SQL
    // cannot do).
    { RunOptionsOfVersion5, SeenShopsOfVersion5,
        "INSERT INTO seen_shops (title, place, contact, first_seen, last_seen, first_run)"
        " SELECT title, address, contact, collected_at, collected_at, run_id FROM rows"
        " ORDER BY run_id, number" },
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
    { "options", ValueKind::Text, 5 },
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

const Column SeenShopsTable[] = {
    { "id", ValueKind::Integer },
    { "title", ValueKind::Text },
    { "place", ValueKind::Text },
    { "contact", ValueKind::Text },
    { "first_seen", ValueKind::Integer },
    { "last_seen", ValueKind::Integer },
    { "first_run", ValueKind::Integer },
    { "keys_made", ValueKind::Integer },
    { "name", ValueKind::Text },
    { "base", ValueKind::Text },
    { "branch", ValueKind::Text },
    { "address", ValueKind::Text },
    { "district", ValueKind::Text },
    { "road", ValueKind::Text },
    { "house_number", ValueKind::Text },
    { "unit", ValueKind::Text },
    { "numbers", ValueKind::Text },
};

// A table of the file as a version has it, and the rows whose values opening
// checks: every run (a few dozen); the rows of the newest run if it never
// ended, which are put back (the rows of other runs are history nobody
// reads). The shops seen, up to a million, are checked as they are read,
// off the window's thread, and not at every start.
struct Table
{
    const char *name;
    const Column *columns;
    size_t columnCount;
    int since; // the version that added it
    const char *checkedRows; // an SQL condition; none: checked elsewhere
};

const Table Tables[] = {
    { "runs", RunsTable, std::size(RunsTable), 1, "1" },
    { "rows", RowsTable, std::size(RowsTable), 1,
        "run_id = (SELECT id FROM runs WHERE ended_at IS NULL ORDER BY id DESC LIMIT 1)" },
    { "seen_shops", SeenShopsTable, std::size(SeenShopsTable), SessionSchema::SeenShopsSince, nullptr },
};

QStringList columnNames(const Table &table, int version)
{
    QStringList names;
    for (size_t i = 0; i < table.columnCount; ++i) {
        if (table.columns[i].since <= version)
            names.append(QLatin1String(table.columns[i].name));
    }
    return names;
}

// An SQL condition that holds for a row whose values all have their kind;
// SQLite keeps a text in an INTEGER column as it was given.
QString valuesFit(const Table &table, int version)
{
    QStringList checks;
    for (size_t i = 0; i < table.columnCount; ++i) {
        const Column &column = table.columns[i];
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

    if (version >= RunIdsKeptSince && !tables.contains(QLatin1String("sqlite_sequence"))) {
        *reason = QStringLiteral("缺少表 sqlite_sequence");
        return Verdict::Damaged;
    }
    for (const Table &table : Tables) {
        if (table.since > version)
            continue;
        const QString name = QLatin1String(table.name);
        if (!tables.contains(name)) {
            *reason = QStringLiteral("缺少表 %1").arg(name);
            return Verdict::Damaged;
        }
        const QStringList wanted = columnNames(table, version);
        QStringList found;
        if (!namesOf(connection, QStringLiteral("PRAGMA table_info(%1)").arg(name), 1, &found))
            return Verdict::Failed;
        for (const QString &column : wanted) {
            if (!found.contains(column)) {
                *reason = QStringLiteral("表 %1 缺少列 %2").arg(name, column);
                return Verdict::Damaged;
            }
        }
        if (found.size() != wanted.size()) {
            *reason = QStringLiteral("表 %1 的列与格式 %2 不符").arg(name).arg(version);
            return Verdict::Damaged;
        }
    }

    for (const Table &table : Tables) {
        if (table.since > version || !table.checkedRows)
            continue;
        QVariant misfit;
        if (!connection.value(QStringLiteral("SELECT count(*) FROM %1 WHERE (%2) AND NOT (%3)")
                                  .arg(QLatin1String(table.name), QLatin1String(table.checkedRows),
                                      valuesFit(table, version)),
                &misfit))
            return Verdict::Failed;
        if (misfit.toInt() != 0) {
            *reason = QStringLiteral("记录中有类型不符的值");
            return Verdict::Damaged;
        }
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

QList<bool> SessionSchema::seenShopIntegerColumns()
{
    QList<bool> integers;
    for (const Column &column : SeenShopsTable)
        integers.append(column.kind == ValueKind::Integer);
    return integers;
}
QString SessionSchema::runColumns(int version)
{
    return columnNames(Tables[0], version).join(QLatin1String(", "));
}
