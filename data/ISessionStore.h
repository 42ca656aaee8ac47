#pragma once

#include "data/SessionRecord.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class INumberReader;
class SeenShops;

// Where the runs and their rows survive the process. Writes are queued and
// return at once; commit() makes everything queued so far durable soon after,
// sync() waits until it has been tried. A write that fails is kept and tried
// again, with everything after it, until it goes through. Only a store that
// cannot be opened drops every write: the window goes on without it.
class ISessionStore
{
public:
    virtual ~ISessionStore() = default;

    // The file in `folder` is opened (made if missing); false means the store
    // works in memory only, and problem() says why.
    virtual bool open(const QString &folder) = 0;
    virtual bool isOpen() const = 0;
    // The first thing that went wrong while opening, or that left the store
    // unable to write at all; kind None while all is well.
    virtual SessionProblem problem() const = 0;
    // How writing goes now.
    virtual SessionWriteState writeState() const = 0;
    // Runs on the owner's thread, later, whenever an attempt to write fails,
    // the first one after failures succeeds, or the file was replaced.
    virtual void setWriteStateHandler(std::function<void()> handler) = 0;

    // The newest run, if it never ended.
    virtual std::optional<SessionRun> unfinishedRun() = 0;
    // Waits for the store's writer to read them, after what was queued before.
    virtual QList<SessionRow> rows(qint64 runId) = 0;
    // The same without waiting: `done` runs on the owner's thread later,
    // with `complete` false when the rows could not all be read. Never runs
    // once the store is gone.
    using RowsRead = std::function<void(const QList<SessionRow> &rows, bool complete)>;
    virtual void readRows(qint64 runId, RowsRead done) = 0;
    // The kept runs, newest first, without their rows; each run's rowCount is
    // the number of its last row kept. Includes what was queued before.
    virtual QList<SessionRun> runs() = 0;

    // Records a new run with the rows it starts with, and forgets the oldest
    // runs beyond the number kept. Returns the run's id (0 when not open).
    virtual qint64 beginRun(const SessionRun &run, const QList<SessionRow> &rows) = 0;
    virtual void addRow(qint64 runId, const SessionRow &row) = 0;
    // The same with what the lasting list of shops seen keeps of the row
    // (ResultTable::rowAdded gives it), in the same transaction: a crash
    // keeps both or neither. The shop is first or last seen when the row was
    // collected, in this run.
    virtual void addRow(qint64 runId, const SessionRow &row, const SeenShopRecord &seen) = 0;
    // Replaces the contact, address and sources of the row of that number.
    virtual void updateRow(qint64 runId, const SessionRow &row) = 0;
    virtual void setCounts(qint64 runId, int rowCount, int duplicateCount) = 0;
    // The search now in progress, the ones still to do, how many the run has
    // in all (a split adds to them), and the counts at its start.
    virtual void setSearch(qint64 runId, const SessionSearch &current, const QList<SessionSearch> &queue,
        int searchTotal, int rowCount, int duplicateCount)
        = 0;
    virtual void endRun(qint64 runId, SessionEnding ending, qint64 atMs) = 0;
    virtual void markCleared(qint64 runId, qint64 atMs) = 0;
    // Forgets the run and its rows; the shops they brought stay in the list
    // of shops seen, as they do past the runs kept.
    virtual void deleteRun(qint64 runId) = 0;

    // The lasting list of shops seen, read without waiting like readRows:
    // `done` runs on the owner's thread later, with `complete` false when the
    // list could not all be read (an empty list when the store is not open).
    // The list is built off the owner's thread; read it before a run offers
    // rows to it, so that ids are not given twice. Shops brought over from a
    // file of an older version get their keys now, the numbers read by
    // `reader` (which must be safe to use from another thread and outlive
    // the call), and are kept with them; without a reader they get keys
    // without numbers for this once.
    using SeenShopsRead = std::function<void(std::shared_ptr<SeenShops> shops, bool complete)>;
    virtual void readSeenShops(const INumberReader *reader, SeenShopsRead done) = 0;
    // Forgets every shop seen ("清空已采集记录"); the runs stay.
    virtual void forgetSeenShops() = 0;

    virtual void commit() = 0;
    // Returns once everything queued so far has been tried (at once, even in
    // the middle of a pause after a failure); writeState() tells how it went.
    virtual void sync() = 0;
};
