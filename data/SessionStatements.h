#pragma once

#include "data/SessionRecord.h"

#include <QList>
#include <functional>
#include <optional>

class SessionConnection;

// The statements the session store runs on its file, each on the writer
// thread's connection, in the transaction the writer has open. A write is
// safe to run twice: a commit the disk failed may have landed after all, and
// its writes are then tried again. Each returns false when SQLite refused it
// (the connection's error says why); reads then leave what they could read.
namespace SessionStatements {

bool insertRun(SessionConnection &connection, qint64 id, const SessionRun &run);
bool insertRow(SessionConnection &connection, qint64 runId, const SessionRow &row);
// Forgets every run but the newest `kept`, and their rows.
bool forgetRunsBeyond(SessionConnection &connection, int kept);
// The contact, address and sources of the row of that number.
bool updateRow(SessionConnection &connection, qint64 runId, const SessionRow &row);
bool setCounts(SessionConnection &connection, qint64 runId, int rowCount, int duplicateCount);
bool setSearch(SessionConnection &connection, qint64 runId, const SessionSearch &current,
    const QList<SessionSearch> &queue, int searchTotal, int rowCount, int duplicateCount);
bool endRun(SessionConnection &connection, qint64 runId, SessionEnding ending, qint64 atMs);
bool markCleared(SessionConnection &connection, qint64 runId, qint64 atMs);
bool deleteRun(SessionConnection &connection, qint64 runId);

// The rows of a run in the order the table numbered them.
bool readRows(SessionConnection &connection, qint64 runId, QList<SessionRow> *rows);
// Every run, newest first, each run's rowCount the number of its last row.
bool readRuns(SessionConnection &connection, QList<SessionRun> *runs);
// The newest run if it never ended, its counters as the file has them.
bool readUnfinishedRun(SessionConnection &connection, std::optional<SessionRun> *run);
// The highest run id ever given, also when that run has been deleted since.
bool readHighestRunId(SessionConnection &connection, qint64 *id);

// A shop new to the list of shops seen, its listing as the row holds it, or
// the last time a shop of the list was seen again.
bool insertSeenShop(
    SessionConnection &connection, qint64 runId, const SessionRow &row, const SeenShopRecord &seen);
bool touchSeenShop(SessionConnection &connection, qint64 id, qint64 atMs);
bool forgetSeenShops(SessionConnection &connection);

// A shop of the list as the file keeps it.
struct SeenShopRow
{
    qint64 id = 0;
    qint64 firstSeenMs = 0;
    qint64 lastSeenMs = 0;
    qint64 firstRunId = 0;
    bool keysMade = false;
    ShopKey key; // its keys when made; else title and place only, with the contact in `contact`
    QString contact;
};
// Every shop of the list in the order of their ids. The texts of a shop
// handed over are SQLite's own, valid only during the call: what is kept of
// them must be copied. A value not of its kind fails the reading as damage
// of the file (SessionConnection::isDamage).
bool readSeenShops(SessionConnection &connection, const std::function<void(const SeenShopRow &shop)> &take);
// A shop brought over from an older file, given the keys made now.
bool setSeenShopKeys(SessionConnection &connection, qint64 id, const ShopKey &key);
// Another row of a shop of the list, brought over from an older file, joined
// to it: the times it was seen go to that shop.
bool joinSeenShop(SessionConnection &connection, const SeenShopRow &row, qint64 into);

} // namespace SessionStatements
