#pragma once

#include "data/SessionRecord.h"

#include <QList>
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

} // namespace SessionStatements
