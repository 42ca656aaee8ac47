/*
 * Turns the session store's records into SQL on the file's SQLite connection and back again. Runs
 * go to one row of the runs table, with their current search, queue, maps, regions and options
 * kept as JSON or joined text. Reads go through runColumns() and field(), so a file of an older
 * version yields the same records with absent columns read as empty or zero. Every write binds its
 * values in order through write(), and every read walks its results with readEach(), which sets
 * the connection's error on failure. The list of shops seen is read straight through the SQLite
 * handle so that each value's kind can be checked as it comes.
 */
#include "data/SessionStatements.h"

#include "data/SessionConnection.h"
#include "data/SessionSchema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <sqlite3.h>

namespace {

// The text kept in the ending column; Running, like any value the switch does not name, falls
// through to "running".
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

// Any text other than "finished" or "stopped", an empty one from a version without the column
// included, reads as Running.
SessionEnding endingOf(const QString &text)
{
    if (text == QLatin1String("finished"))
        return SessionEnding::Finished;
    if (text == QLatin1String("stopped"))
        return SessionEnding::Stopped;
    return SessionEnding::Running;
}

// Keys that hold zero or an empty text are left out, so a search object stays as small as the
// older files had it.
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
    // A town's search, and the code whose towns split a search cut short.
    if (!search.town.isEmpty())
        object.insert(QStringLiteral("town"), search.town);
    // The split code is only written when present, so searchOf() reads an absent one back as an
    // empty text.
    if (!search.splitCode.isEmpty())
        object.insert(QStringLiteral("split"), search.splitCode);
    return object;
}

// Absent keys come back as 0 or empty texts, the values searchObject() leaves out, so an object
// written by searchObject() gives back the same search.
SessionSearch searchOf(const QJsonObject &object)
{
    return SessionSearch { object.value(QStringLiteral("district")).toString(),
        object.value(QStringLiteral("keyword")).toString(), object.value(QStringLiteral("region")).toString(),
        object.value(QStringLiteral("site")).toInt(), object.value(QStringLiteral("number")).toInt(),
        object.value(QStringLiteral("town")).toString(), object.value(QStringLiteral("split")).toString() };
}

// Only the options that differ from their defaults are written; a run with none of them gives
// "{}".
QString optionsJson(const SessionRun &run)
{
    QJsonObject options;
    // A run with no towns, no parallel count above zero and onlyNew false writes no keys at all,
    // and runAt() reads each absent key back as empty, 0 or false.
    if (!run.towns.isEmpty())
        options.insert(QStringLiteral("towns"), run.towns);
    if (run.parallel > 0)
        options.insert(QStringLiteral("parallel"), run.parallel);
    if (run.onlyNew)
        options.insert(QStringLiteral("onlyNew"), true);
    return QString::fromUtf8(QJsonDocument(options).toJson(QJsonDocument::Compact));
}

QString searchJson(const SessionSearch &search)
{
    return QString::fromUtf8(QJsonDocument(searchObject(search)).toJson(QJsonDocument::Compact));
}

// One JSON array of search objects, in queue order, so queueOf() gives them back in the same
// order.
QString queueJson(const QList<SessionSearch> &queue)
{
    QJsonArray entries;
    for (const SessionSearch &search : queue)
        entries.append(searchObject(search));
    return QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Compact));
}

// Text that is not a JSON array, an empty one included, gives an empty queue.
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
    // For example, maps 3 and 7 are kept as "3,7".
    QStringList codes;
    for (const int site : sites)
        codes.append(QString::number(site));
    return codes.join(QLatin1Char(','));
}

// Empty in files written before runs had several maps: the run's one map.
QList<int> sitesOf(const QString &text, int firstSite)
{
    QList<int> sites;
    // Empty pieces and codes that are not integers are passed over, so ",3,,x,7" gives 3 and 7.
    for (const QString &code : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int site = code.trimmed().toInt(&ok);
        if (ok)
            sites.append(site);
    }
    // With no code and no first map, the run keeps no map at all.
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
    // An empty or unreadable list gives a list of the one first region, even when that region is
    // itself empty.
    if (regions.isEmpty())
        regions.append(firstRegion);
    return regions;
}

// Qt binds a null QString as SQL NULL; an empty text is still a text.
QVariant text(const QString &value)
{
    // Runs, rows and shops pass every text through here, so their text columns hold '' rather than
    // NULL.
    return value.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(value);
}

// Zero or a negative time is stored as a NULL of integer type; readUnfinishedRun() relies on
// ended_at being NULL for a run that has not ended.
QVariant optionalTime(qint64 ms)
{
    return ms > 0 ? QVariant(ms) : QVariant(QMetaType(QMetaType::LongLong));
}

// A column's value in the record a query stands on; null when the file's
// version has no such column.
QVariant field(const QSqlQuery &q, const QSqlRecord &record, const char *name)
{
    // indexOf() gives -1 for a column the record lacks, and the invalid QVariant then reads as 0,
    // false or an empty text.
    const int at = record.indexOf(QLatin1String(name));
    return at < 0 ? QVariant() : q.value(at);
}

// The run a query of runColumns() stands on, whichever version wrote it.
SessionRun runAt(const QSqlQuery &q)
{
    // Each value is looked up by name, so the order of the columns does not matter, nor whether
    // the file's version has them all.
    const QSqlRecord record = q.record();
    const auto value = [&](const char *name) { return field(q, record, name); };
    SessionRun r;
    r.id = value("id").toLongLong();
    r.site = value("site").toInt();
    // The first map falls in when the sites column is absent or empty, as in a file written before
    // runs had several maps.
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
    // An absent or unreadable current search parses to an empty object, which gives a search of
    // empty texts and zeros.
    r.current = searchOf(QJsonDocument::fromJson(value("current_search").toString().toUtf8()).object());
    r.queue = queueOf(value("queue").toString());
    r.rowCount = value("row_count").toInt();
    r.duplicateCount = value("duplicate_count").toInt();
    r.searchStartRows = value("search_start_rows").toInt();
    r.searchStartDuplicates = value("search_start_duplicates").toInt();
    r.searchTotal = value("search_total").toInt();
    const QJsonObject options = QJsonDocument::fromJson(value("options").toString().toUtf8()).object();
    r.towns = options.value(QStringLiteral("towns")).toString();
    r.parallel = options.value(QStringLiteral("parallel")).toInt();
    r.onlyNew = options.value(QStringLiteral("onlyNew")).toBool();
    return r;
}

// The rows of one run in the order the table numbered them, as a file of
// that version has them.
QString selectRows(int version)
{
    // For example, version 2 selects eight columns, and version 5 adds sources as the ninth.
    return QStringLiteral("SELECT number, title, contact, address, zone, industry, collected_at, site%1 "
                          "FROM rows WHERE run_id = ? ORDER BY number")
        .arg(version >= SessionSchema::RowSourcesSince ? QStringLiteral(", sources") : QString());
}

// The row a query of selectRows() stands on.
SessionRow rowAt(const QSqlQuery &q, int version)
{
    // The values are read by position in selectRows() order; before RowSourcesSince there is no
    // ninth column, so sources stays empty.
    return SessionRow { q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(),
        q.value(3).toString(), q.value(4).toString(), q.value(5).toString(), q.value(6).toLongLong(),
        q.value(7).toInt(), version >= SessionSchema::RowSourcesSince ? q.value(8).toString() : QString() };
}

// One write statement with its values bound in order.
bool write(SessionConnection &connection, const QString &sql, const QVariantList &values)
{
    // A null query means preparing failed, and the connection holds the error.
    QSqlQuery *q = connection.prepared(sql);
    if (!q)
        return false;
    // The values bind to the placeholders by position, so the list must follow the order of the
    // statement's "?" marks.
    for (int i = 0; i < values.size(); ++i)
        q->bindValue(i, values.at(i));
    return connection.run(*q);
}

// A read's rows, each handed to `take`; false when they could not all be read.
template <typename Take> bool readEach(SessionConnection &connection, QSqlQuery &q, Take take)
{
    // Rows are handed over as they are stepped, so on an error partway through, those already
    // taken stay with the caller.
    if (!connection.run(q))
        return false;
    while (q.next())
        take(q);
    // next() returns false on an error as well as at the end; only lastError() tells which.
    if (q.lastError().isValid()) {
        connection.setError(q.lastError());
        return false;
    }
    return true;
}

} // namespace

// The 21 values must match, one for one, the columns runColumns(Version) names.
bool SessionStatements::insertRun(SessionConnection &connection, qint64 id, const SessionRun &run)
{
    // In the order of the runs table's columns.
    const QVariantList values { id, run.site, text(run.region), text(run.keyword), text(run.exclude),
        run.mobileOnly ? 1 : 0, run.requireContact ? 1 : 0, run.startedAtMs, optionalTime(run.endedAtMs),
        QString::fromLatin1(endingText(run.ending)), optionalTime(run.clearedAtMs), searchJson(run.current),
        queueJson(run.queue), run.rowCount, run.duplicateCount, run.searchStartRows,
        run.searchStartDuplicates, run.searchTotal, sitesText(run.sites), regionsJson(run.regions),
        optionsJson(run) };
    // One placeholder per value, so the statement always has as many marks as there are values.
    QStringList marks;
    for (int i = 0; i < values.size(); ++i)
        marks.append(QStringLiteral("?"));
    // OR REPLACE, as for the rows: the same run written twice is one run.
    return write(connection,
        QStringLiteral("INSERT OR REPLACE INTO runs (%1) VALUES (%2)")
            .arg(SessionSchema::runColumns(SessionSchema::Version), marks.join(QLatin1String(", "))),
        values);
}

bool SessionStatements::insertRow(SessionConnection &connection, qint64 runId, const SessionRow &row)
{
    return write(connection,
        QStringLiteral("INSERT OR REPLACE INTO rows (run_id, number, title, contact, address, zone, "
                       "industry, collected_at, site, sources) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        { runId, row.number, text(row.title), text(row.contact), text(row.address), text(row.zone),
            text(row.industry), row.collectedAtMs, row.site, text(row.sources) });
}

bool SessionStatements::forgetRunsBeyond(SessionConnection &connection, int kept)
{
    // LIMIT -1 means no limit in SQLite, so this selects every id after the newest `kept`; with
    // ids 1 to 5 and kept 3, that is 2 and 1.
    const QString older = QStringLiteral("SELECT id FROM runs ORDER BY id DESC LIMIT -1 OFFSET %1").arg(kept);
    // Rows go first because their subquery reads runs: with the runs deleted first, it would find
    // no ids and leave their rows behind.
    return connection.exec(QStringLiteral("DELETE FROM rows WHERE run_id IN (%1)").arg(older))
        && connection.exec(QStringLiteral("DELETE FROM runs WHERE id IN (%1)").arg(older));
}

bool SessionStatements::updateRow(SessionConnection &connection, qint64 runId, const SessionRow &row)
{
    // Title, zone, industry and the other columns of the row are left as they are.
    return write(connection,
        QStringLiteral(
            "UPDATE rows SET contact = ?, address = ?, sources = ? WHERE run_id = ? AND number = ?"),
        { text(row.contact), text(row.address), text(row.sources), runId, row.number });
}

bool SessionStatements::setCounts(
    SessionConnection &connection, qint64 runId, int rowCount, int duplicateCount)
{
    return write(connection,
        QStringLiteral("UPDATE runs SET row_count = ?, duplicate_count = ? WHERE id = ?"),
        { rowCount, duplicateCount, runId });
}

bool SessionStatements::setSearch(SessionConnection &connection, qint64 runId, const SessionSearch &current,
    const QList<SessionSearch> &queue, int searchTotal, int rowCount, int duplicateCount)
{
    // The counts are written twice: the current ones, and the same ones as where the new search
    // started, so that search begins at zero rows of its own.
    return write(connection,
        QStringLiteral(
            "UPDATE runs SET current_search = ?, queue = ?, search_total = ?, row_count = ?, "
            "duplicate_count = ?, search_start_rows = ?, search_start_duplicates = ? WHERE id = ?"),
        { searchJson(current), queueJson(queue), searchTotal, rowCount, duplicateCount, rowCount,
            duplicateCount, runId });
}

bool SessionStatements::endRun(SessionConnection &connection, qint64 runId, SessionEnding ending, qint64 atMs)
{
    // A run marked Running again gets a NULL ended_at, so readUnfinishedRun() finds it once more.
    return write(connection, QStringLiteral("UPDATE runs SET ended_at = ?, ending = ? WHERE id = ?"),
        { optionalTime(ending == SessionEnding::Running ? 0 : atMs), QString::fromLatin1(endingText(ending)),
            runId });
}

bool SessionStatements::markCleared(SessionConnection &connection, qint64 runId, qint64 atMs)
{
    return write(connection, QStringLiteral("UPDATE runs SET cleared_at = ? WHERE id = ?"), { atMs, runId });
}

bool SessionStatements::deleteRun(SessionConnection &connection, qint64 runId)
{
    // Rows first, then the run, so a failure between the two never leaves rows without their run;
    // the writer's transaction holds both together.
    return write(connection, QStringLiteral("DELETE FROM rows WHERE run_id = ?"), { runId })
        && write(connection, QStringLiteral("DELETE FROM runs WHERE id = ?"), { runId });
}

bool SessionStatements::readRows(SessionConnection &connection, qint64 runId, QList<SessionRow> *rows)
{
    // The file's version decides whether selectRows() and rowAt() include the sources column.
    const int version = connection.version();
    QSqlQuery q(connection.database());
    q.setForwardOnly(true);
    if (!connection.prepare(q, selectRows(version)))
        return false;
    q.bindValue(0, runId);
    // Rows are appended to what the list already holds, not put in its place.
    return readEach(connection, q, [&](const QSqlQuery &at) { rows->append(rowAt(at, version)); });
}

bool SessionStatements::readRuns(SessionConnection &connection, QList<SessionRun> *runs)
{
    // A run's rows are what counts, as when it is put back; the number of its
    // last row comes off the table's key without reading them.
    QSqlQuery q(connection.database());
    // Forward-only, as each row is read once and in order.
    q.setForwardOnly(true);
    // max(number) is NULL for a run without rows, and last_row then reads as 0.
    if (!connection.prepare(q,
            QStringLiteral("SELECT %1, (SELECT max(number) FROM rows WHERE run_id = runs.id) AS last_row "
                           "FROM runs ORDER BY id DESC")
                .arg(SessionSchema::runColumns(connection.version()))))
        return false;
    return readEach(connection, q, [&](const QSqlQuery &at) {
        SessionRun run = runAt(at);
        // This replaces the row_count the run table holds with the number of the run's last row.
        run.rowCount = at.value(QStringLiteral("last_row")).toInt();
        runs->append(run);
    });
}

bool SessionStatements::readUnfinishedRun(SessionConnection &connection, std::optional<SessionRun> *run)
{
    QSqlQuery q(connection.database());
    q.setForwardOnly(true);
    // Only the newest run is looked at: an older run that never ended is not returned.
    if (!connection.prepare(q,
            QStringLiteral("SELECT %1 FROM runs ORDER BY id DESC LIMIT 1")
                .arg(SessionSchema::runColumns(connection.version()))))
        return false;
    // Emptied first, so the run stays unset when there are no runs or when the newest one has
    // ended.
    run->reset();
    return readEach(connection, q, [&](const QSqlQuery &at) {
        // endRun() writes a NULL ended_at only for a run still running, and optionalTime() writes
        // NULL for any time of zero or below.
        if (at.value(QStringLiteral("ended_at")).isNull())
            *run = runAt(at);
    });
}

// The highest id must also count deleted runs; sqlite_sequence keeps the largest id an
// AUTOINCREMENT table has handed out, even after its row is gone.
bool SessionStatements::readHighestRunId(SessionConnection &connection, qint64 *id)
{
    QVariant highest;
    // ifnull turns the NULLs of an empty table or a missing sequence row into 0, so max() still
    // gives a number; older versions only read the runs table.
    if (!connection.value(connection.version() >= SessionSchema::RunIdsKeptSince
                ? QStringLiteral("SELECT max(ifnull((SELECT max(id) FROM runs), 0),"
                                 " ifnull((SELECT seq FROM sqlite_sequence WHERE name = 'runs'), 0))")
                : QStringLiteral("SELECT max(id) FROM runs"),
            &highest))
        return false;
    *id = highest.toLongLong();
    return true;
}

namespace {

// The numbers of a key are kept as one text joined by this space; readSeenShops() splits them
// again, leaving out empty pieces.
const QLatin1Char NumberSeparator(' ');

// The key fields as the columns of seen_shops hold them, in their order.
QVariantList keyValues(const ShopKey &key)
{
    // The order follows the columns name to numbers in insertSeenShop() and setSeenShopKeys().
    return { text(key.name), text(key.base), text(key.branch), text(key.address), text(key.district),
        text(key.road), text(key.houseNumber), text(key.unit), text(key.numbers.join(NumberSeparator)) };
}

} // namespace

bool SessionStatements::insertSeenShop(
    SessionConnection &connection, qint64 runId, const SessionRow &row, const SeenShopRecord &seen)
{
    // A new shop was first and last seen when its row was collected, and it is written with its
    // keys made (the 1).
    QVariantList values { seen.id, text(row.title), text(row.address), text(row.contact), row.collectedAtMs,
        row.collectedAtMs, runId, 1 };
    values += keyValues(seen.key);
    return write(connection,
        QStringLiteral(
            "INSERT OR REPLACE INTO seen_shops (id, title, place, contact, first_seen, last_seen, "
            "first_run, keys_made, name, base, branch, address, district, road, house_number, unit, "
            "numbers) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        values);
}

bool SessionStatements::touchSeenShop(SessionConnection &connection, qint64 id, qint64 atMs)
{
    // max() keeps last_seen from going back when a shop's earlier sighting is written after a
    // later one.
    return write(connection,
        QStringLiteral("UPDATE seen_shops SET last_seen = max(last_seen, ?) WHERE id = ?"), { atMs, id });
}

bool SessionStatements::forgetSeenShops(SessionConnection &connection)
{
    return connection.exec(QStringLiteral("DELETE FROM seen_shops"));
}

bool SessionStatements::readSeenShops(
    SessionConnection &connection, const std::function<void(const SeenShopRow &shop)> &take)
{
    // The raw SQLite handle is used so each value's stored kind can be checked; Qt's query would
    // convert it without saying.
    sqlite3 *db = connection.handle();
    const auto fail = [&](int code, const QString &reason) {
        // The SQLite code goes in as the error's native code, where SessionConnection reads it.
        connection.setError(QSqlError(QString(), reason, QSqlError::StatementError, QString::number(code)));
        return false;
    };
    if (!db)
        return fail(SQLITE_MISUSE, QStringLiteral("not open"));
    // In the order of the list's columns (SessionSchema), whose kinds the
    // values are checked against as they are read.
    static const char *const sql
        = "SELECT id, title, place, contact, first_seen, last_seen, first_run, keys_made, "
          "name, base, branch, address, district, road, house_number, unit, numbers "
          "FROM seen_shops ORDER BY id";
    // The list is built once and kept for every later call.
    static const QList<bool> integers = SessionSchema::seenShopIntegerColumns();
    sqlite3_stmt *statement = nullptr;
    // A length of -1 tells SQLite to read the statement up to its terminating zero.
    int code = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    if (code != SQLITE_OK)
        return fail(code, QString::fromUtf8(sqlite3_errmsg(db)));
    // The statement is finalized on every way out of the function, failures included.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> finish(statement, sqlite3_finalize);
    // A list of kinds that differs in length from the columns would check the wrong columns, so
    // the reading stops at once.
    if (sqlite3_column_count(statement) != integers.size())
        return fail(SQLITE_MISUSE, QStringLiteral("columns"));
    // The row's texts where SQLite keeps them, until the next step.
    const auto column = [statement](int at) {
        // UTF-16 text from SQLite matches QChar, and fromRawData borrows it without copying; a
        // zero length gives a null text instead of a view.
        const void *text = sqlite3_column_text16(statement, at);
        const int bytes = sqlite3_column_bytes16(statement, at);
        return bytes == 0
            ? QString()
            : QString::fromRawData(static_cast<const QChar *>(text), bytes / int(sizeof(QChar)));
    };
    SeenShopRow shop;
    // The same record is filled for each row, so what the last row set must be cleared again.
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        for (int at = 0; at < integers.size(); ++at) {
            // A text column holding NULL fails here too, as NULL is neither an integer nor a text.
            if (sqlite3_column_type(statement, at) != (integers[at] ? SQLITE_INTEGER : SQLITE_TEXT)) {
                // As SQLite says of a spoilt file, so that it is treated as one.
                return fail(SessionConnection::DamagedCode, QStringLiteral("已采集商家记录中有类型不符的值"));
            }
        }
        shop.id = sqlite3_column_int64(statement, 0);
        shop.firstSeenMs = sqlite3_column_int64(statement, 4);
        shop.lastSeenMs = sqlite3_column_int64(statement, 5);
        shop.firstRunId = sqlite3_column_int64(statement, 6);
        // Only 1 counts as made; any other integer reads as a shop without keys.
        shop.keysMade = sqlite3_column_int(statement, 7) == 1;
        // Reset so keys or a contact from the previous shop never carry over to this one.
        shop.key = ShopKey();
        shop.contact.clear();
        if (shop.keysMade) {
            shop.key.name = column(8);
            shop.key.base = column(9);
            shop.key.branch = column(10);
            shop.key.address = column(11);
            shop.key.district = column(12);
            shop.key.road = column(13);
            shop.key.houseNumber = column(14);
            shop.key.unit = column(15);
            const QString numbers = column(16);
            // Each number borrows its piece of the same SQLite text, so it is valid only as long
            // as the row is.
            for (const QStringView number : QStringView(numbers).split(NumberSeparator, Qt::SkipEmptyParts))
                shop.key.numbers.append(QString::fromRawData(number.data(), number.size()));
        } else {
            // A shop without keys gives only its title, place and contact; the key's other fields
            // stay empty.
            shop.key.title = column(1);
            shop.key.place = column(2);
            shop.contact = column(3);
        }
        take(shop);
    }
    // Stepping ends with SQLITE_DONE when every row has been read; any other code is an error
    // partway through.
    return code == SQLITE_DONE || fail(code, QString::fromUtf8(sqlite3_errmsg(db)));
}

bool SessionStatements::setSeenShopKeys(SessionConnection &connection, qint64 id, const ShopKey &key)
{
    // The id comes last, after the key fields, as the WHERE clause binds it last.
    QVariantList values = keyValues(key);
    values.append(id);
    return write(connection,
        QStringLiteral("UPDATE seen_shops SET keys_made = 1, name = ?, base = ?, branch = ?, address = ?, "
                       "district = ?, road = ?, house_number = ?, unit = ?, numbers = ? WHERE id = ?"),
        values);
}

// The shop kept, `into`, gets the earliest first sighting and the latest last sighting of the two
// before the other row is deleted.
bool SessionStatements::joinSeenShop(SessionConnection &connection, const SeenShopRow &row, qint64 into)
{
    // The delete runs only when the update went through, so a failure never loses the times of the
    // joined row.
    return write(connection,
               QStringLiteral(
                   "UPDATE seen_shops SET first_seen = min(first_seen, ?), last_seen = max(last_seen, ?) "
                   "WHERE id = ?"),
               { row.firstSeenMs, row.lastSeenMs, into })
        && write(connection, QStringLiteral("DELETE FROM seen_shops WHERE id = ?"), { row.id });
}
