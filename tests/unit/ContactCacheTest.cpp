/*
 * Checks ContactCache, which keeps the parsed ContactFields of each contact cell by row and fills
 * them in the background through a reader function. The fixture's cache follows a ResultTable and
 * reads through WatchedReader. That reader notes each thread and counts reads, and it can stop on
 * one chosen cell until released, which lets a test reset the cache while a read is under way.
 * Tests wait for waitUntilIdle before they look. They then compare what find returns with
 * ContactFields::of on the table's current cells. Lookup is tested for using kept fields and
 * reading any other cell on the spot.
 */
#include "export/ContactCache.h"

#include "data/ResultTable.h"
#include "export/ContactNumbers.h"
#include "support/FakeTableRules.h"
#include "support/QtPrinters.h"

#include <QStringList>
#include <QThread>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <set>

namespace {

// An upper bound for every wait, so a background read that hangs fails the test instead of
// blocking it.
constexpr int kWaitMs = 30000;

// The fields as text: the two columns, each TEL, the rest.
QStringList summary(const ContactFields &fields)
{
    // Kept as a list so that a failed comparison prints each part separately.
    QStringList list { fields.mobileColumn(), fields.fixedColumn() };
    for (const ContactFields::Tel &tel : fields.tels())
        list.append((tel.mobile ? QStringLiteral("CELL ") : QStringLiteral("WORK ")) + tel.value);
    list.append(fields.rest());
    return list;
}

// Reads cells as the program does, noting on which threads, and can be held
// before it reads a given cell.
class WatchedReader
{
public:
    // Under the lock, it records the thread and the count, marks itself held if this is the chosen
    // cell, and wakes waiters. It then waits until it is not held. The parse itself runs after
    // unlocking.
    ContactFields operator()(const QString &cell)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_threads.insert(QThread::currentThread());
        ++m_reads;
        // Each read overwrites the flag, so only a read of the chosen cell sets it; any other read
        // passes the wait below at once.
        m_held = cell == m_holdAt;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_held; });
        lock.unlock();
        return ContactFields::of(cell);
    }

    // Must be called before the cell is queued, or the read may already have passed.
    void holdAt(const QString &cell)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holdAt = cell;
    }
    // Returns false if no read stopped within kWaitMs.
    bool waitUntilHeld()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [this] { return m_held; });
    }
    // Clears the target as well as the flag, so later reads of the same text are not held again.
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
        m_holdAt.clear();
        m_changed.notify_all();
    }
    // Read under the lock because the cache's worker thread writes these values.
    int reads()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reads;
    }
    std::set<QThread *> threads()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Starts as a text that no cell in these tests holds, so nothing is held until holdAt is
    // called.
    QString m_holdAt = QStringLiteral("\x01none");
    bool m_held = false;
    int m_reads = 0;
    std::set<QThread *> m_threads;
};

class ContactCacheTest : public ::testing::Test
{
protected:
    // Frees a held read even when a test fails midway, so the cache's thread is not left blocked
    // when the fixture is destroyed.
    void TearDown() override { m_reader.release(); }

    // The address and the other columns are built from the name or fixed, so only the name and the
    // contact differ between rows.
    void addRow(const QString &name, const QString &contact)
    {
        m_table.addListing(name, contact, name + QStringLiteral("路1号"), QStringLiteral("四川 成都"),
            QStringLiteral("餐饮 火锅"));
    }
    // The contact cells of the table's data rows.
    QList<QString> contacts() const { return m_table.snapshot().columns[TableSnapshot::ContactColumn]; }

    // Takes the cells before waiting, then requires one kept entry per row whose fields match a
    // fresh parse of that row's current cell.
    void expectEveryRowKept()
    {
        const QList<QString> cells = contacts();
        ASSERT_TRUE(m_cache.waitUntilIdle(kWaitMs));
        EXPECT_EQ(m_cache.size(), cells.size());
        for (int row = 0; row < cells.size(); ++row) {
            ContactFields kept;
            ASSERT_TRUE(m_cache.find(row, cells[row], &kept)) << "row " << row;
            EXPECT_EQ(summary(kept), summary(ContactFields::of(cells[row]))) << "row " << row;
        }
    }

    // Declaration order matters. The table is built from the counters and rules declared before
    // it, and the cache's reader refers to m_reader, which is built first and destroyed after the
    // cache.
    TableCounters m_counters;
    FakeTableRules m_rules;
    ResultTable m_table { m_counters, m_rules };
    WatchedReader m_reader;
    ContactCache m_cache { [this](const QString &cell) { return m_reader(cell); } };
};

TEST_F(ContactCacheTest, ReadsEveryAcceptedRowOffTheCallersThread)
{
    // The header must be set up before the cache follows the table, so that the rows added
    // afterwards are data rows 0, 1 and so on.
    m_table.setUpHeader();
    m_cache.follow(m_table);
    addRow(QStringLiteral("老码头"), QStringLiteral("13812345678,028-85550001"));
    addRow(QStringLiteral("小龙坎"), QStringLiteral("+86 28 8555 0002 ext. 12"));
    addRow(QStringLiteral("蜀九香"), QString());
    // The table turns this one down as a duplicate, so it adds no row and nothing is read for it.
    addRow(QStringLiteral("老码头"), QStringLiteral("13812345678")); // a duplicate: no row
    expectEveryRowKept();
    EXPECT_EQ(m_cache.size(), 3);
    const std::set<QThread *> threads = m_reader.threads();
    // Reads run on other threads only; the test's own thread is taken as the window's.
    EXPECT_EQ(threads.count(QThread::currentThread()), 0u) << "never read on the window's thread";
}

TEST_F(ContactCacheTest, RowsPutBackFromASessionReplaceWhatWasKept)
{
    m_table.setUpHeader();
    m_cache.follow(m_table);
    addRow(QStringLiteral("老码头"), QStringLiteral("13812345678"));
    ASSERT_TRUE(m_cache.waitUntilIdle(kWaitMs));

    // Restored rows carry their own numbers, 1 and 3, and they replace the row that was kept.
    m_table.restoreRows({ { "1", "德庄", "010 6525 3310", "a", "r", "k" },
        { "3", "刘一手", "13912345678 (0755)88889999", "b", "r", "k" } });
    // Rows 1 and 3, and the empty row 2 the gap leaves.
    expectEveryRowKept();
    EXPECT_EQ(m_cache.size(), 3);
    ContactFields stale;
    // find matches the cell text as well as the row, so the old entry for row 0 with its old text
    // is not returned.
    EXPECT_FALSE(m_cache.find(0, QStringLiteral("13812345678"), &stale));
}

TEST_F(ContactCacheTest, ClearingTheTableForgetsItsRows)
{
    m_table.setUpHeader();
    m_cache.follow(m_table);
    addRow(QStringLiteral("老码头"), QStringLiteral("13812345678"));
    addRow(QStringLiteral("小龙坎"), QStringLiteral("13912345678"));
    ASSERT_TRUE(m_cache.waitUntilIdle(kWaitMs));
    // Clearing leaves the grid with one empty row, which the cache keeps as an empty cell.
    m_table.clear();
    expectEveryRowKept();
    EXPECT_EQ(m_cache.size(), 1) << "the empty grid's one row";

    addRow(QStringLiteral("德庄"), QStringLiteral("13700000000")); // written over that row
    expectEveryRowKept();
    EXPECT_EQ(m_cache.size(), 1);
}

// A cell on its way through the reader when the table is reset belongs to
// the table that was: it must not be kept for the one that is.
TEST_F(ContactCacheTest, CellReadAcrossAResetIsNotKept)
{
    m_reader.holdAt(QStringLiteral("13912345678"));
    m_cache.replaceAll({ QStringLiteral("13812345678"), QStringLiteral("13912345678") });
    ASSERT_TRUE(m_reader.waitUntilHeld());
    m_cache.replaceAll({ QStringLiteral("028-85550001") });
    m_reader.release();
    ASSERT_TRUE(m_cache.waitUntilIdle(kWaitMs));

    EXPECT_EQ(m_cache.size(), 1);
    ContactFields fields;
    EXPECT_FALSE(m_cache.find(1, QStringLiteral("13912345678"), &fields));
    ASSERT_TRUE(m_cache.find(0, QStringLiteral("028-85550001"), &fields));
    EXPECT_EQ(fields.fixedColumn(), QStringLiteral("028-85550001"));

    // An empty list leaves nothing kept, once the queue has drained.
    m_cache.replaceAll({});
    ASSERT_TRUE(m_cache.waitUntilIdle(kWaitMs));
    EXPECT_EQ(m_cache.size(), 0);
}

TEST_F(ContactCacheTest, LookupUsesWhatIsKeptAndReadsTheRestOnTheSpot)
{
    const QList<QString> cells = { QStringLiteral("13812345678"), QStringLiteral("028-85550001 13912345678"),
        QStringLiteral("(0755)88889999-12") };
    m_cache.replaceAll(cells);
    ASSERT_TRUE(m_cache.waitUntilIdle(kWaitMs));
    // Taken after the background reads are done, so the difference below counts only the reads
    // that Lookup makes itself.
    const int readAhead = m_reader.reads();

    // Row 1 changed since it was read; row 3 was never queued.
    const QList<QString> now
        = { cells[0], QStringLiteral("010 6525 3310"), cells[2], QStringLiteral("95555 x") };
    // Row 0 and row 2 still match what was kept. Row 1's text differs and row 3 was never queued,
    // so both are read on the spot.
    ContactCache::Lookup lookup(&m_cache);
    for (int row = 0; row < now.size(); ++row)
        EXPECT_EQ(summary(lookup.fields(row, now[row])), summary(ContactFields::of(now[row])))
            << "row " << row;
    EXPECT_EQ(m_reader.reads() - readAhead, 2) << "only the changed row and the new one are read";
}

TEST_F(ContactCacheTest, LookupWithoutACacheReadsEveryCell)
{
    // With no cache, every cell is read on the spot.
    ContactCache::Lookup lookup(nullptr);
    const QString cell = QStringLiteral("+86 138 1234 5678 夜间");
    const ContactFields &fields = lookup.fields(0, cell);
    // The mobile column drops the country code, the TEL keeps it in "+86" form, and the word after
    // the number is the rest.
    EXPECT_EQ(summary(fields), (QStringList { "13812345678", "", "CELL +8613812345678", "夜间" }));
}

} // namespace
