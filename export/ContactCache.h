#pragma once

#include "export/ContactFields.h"

#include <QList>
#include <QObject>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <vector>

class QThread;
class ResultTable;

// The contact cells of the result table, read for their numbers in the
// background while the rows come in (a few a second over hours), so that an
// export finds them ready instead of spending seconds on them. Kept by row,
// with the cell's text the reading came from: an export walks the rows in
// order, and a kept row whose text is not the export's (the table changed
// since) is read again on the spot. The kept text shares its characters with
// the table's cell, so a kept row costs only its ContactFields beside it.
//
// One worker thread reads the queued cells and alone changes what is kept.
// The window's thread only ever queues, so it never waits for an export.
class ContactCache final : public QObject
{
    Q_OBJECT

public:
    using Reader = std::function<ContactFields(const QString &cell)>;

    // reader: how a cell is read; tests put in one they can watch or hold.
    explicit ContactCache(Reader reader = &ContactFields::of, QObject *parent = nullptr);
    ~ContactCache() override;

    // Reads the table's rows now and every row it accepts from now on;
    // whenever the table is reset (emptied, or filled from a stored session)
    // the cache forgets what it kept and reads the table's rows again.
    void follow(const ResultTable &table);

    // Queues the cell of a row (counted from 0) to be read in the background.
    void add(int row, const QString &cell);
    // Forgets every row kept or queued and queues these, rows 0, 1, ...
    void replaceAll(const QList<QString> &cells);

    // The fields of a row read from this very text; false otherwise.
    bool find(int row, const QString &cell, ContactFields *fields) const;
    // Rows read and kept.
    int size() const;
    // Waits until every queued cell has been read; false on time-out.
    bool waitUntilIdle(int timeoutMs) const;

    // The cells of one export, looked up without copying what is kept: the
    // cache stays locked for reading across a batch of lookups, during which
    // the worker waits to keep more. A cell not read yet (or every cell, with
    // no cache) is read on the spot and not kept, as the snapshot it comes
    // from may be older than the table.
    class Lookup
    {
    public:
        explicit Lookup(const ContactCache *cache);
        Lookup(const Lookup &) = delete;
        Lookup &operator=(const Lookup &) = delete;
        // Valid until the next call.
        const ContactFields &fields(int row, const QString &cell);

    private:
        static constexpr int kBatch = 1000;
        const ContactCache *m_cache;
        std::shared_lock<std::shared_mutex> m_lock;
        int m_looked = 0;
        ContactFields m_read;
    };

private:
    void work();

    const Reader m_reader;

    // The queue, shared by the callers and the worker. A reset in it makes
    // the worker forget what it kept, in order with the cells around it.
    struct Queued
    {
        enum Kind { Cell, Reset, Rows } kind = Cell;
        int row = 0; // Cell: its row; Rows: the row of the next cell to read
        QString cell;
        QList<QString> rows; // Rows: a whole table's cells, shared with it
    };
    mutable std::mutex m_queueMutex;
    mutable std::condition_variable m_wake;
    mutable std::condition_variable m_idle;
    std::deque<Queued> m_queue;
    bool m_reading = false;
    bool m_stop = false;

    // What is kept, by row: written by the worker only.
    struct Kept
    {
        QString cell;
        ContactFields fields;
        bool read = false;
    };
    const Kept *keptRow(int row, const QString &cell) const;
    mutable std::shared_mutex m_keptMutex;
    std::vector<Kept> m_kept;
    int m_keptCount = 0;

    QThread *m_worker = nullptr;
};
