#include "data/SessionWriteQueue.h"

#include "support/FileSizeLimit.h"
#include "support/SessionStoreFixture.h"

#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Writing through the queue when the file fails it: busy, full, damaged, or
// held while the store closes.
class SessionWriteQueueTest : public SessionStoreFixture
{
};

// Damage that opening does not read (rows of runs that have ended) shows when
// the next run writes: the file goes aside at once and a new one takes the
// writes from then on; the owner hears of it to write its run again.
TEST_F(SessionWriteQueueTest, DamageFoundWhileWritingMovesTheFileAsideForANewOne)
{
    reopen();
    const qint64 ended = store->beginRun(sampleRun(), {});
    for (int i = 1; i <= 400; ++i)
        store->addRow(ended, sampleRow(i));
    store->endRun(ended, SessionEnding::Finished, 1700000005000);
    store->sync();
    store.reset();
    {
        QFile f(dbFile());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 size = f.size();
        ASSERT_GT(size, 5 * 4096);
        // The schema's, the runs table's and the run id sequence's pages
        // stay readable.
        f.seek(3 * 4096);
        f.write(QByteArray(int(size - 3 * 4096), '\xab'));
    }
    const QByteArray damaged = readAll(dbFile());

    ASSERT_TRUE(reopen().isOpen());
    EXPECT_FALSE(store->unfinishedRun().has_value());
    int told = 0;
    store->setWriteStateHandler([&told] { ++told; });
    const qint64 lost = store->beginRun(sampleRun(), {});
    store->addRow(lost, sampleRow(1));
    store->sync();
    EXPECT_TRUE(store->isOpen()) << "a new file took the damaged one's place";
    const SessionWriteState state = store->writeState();
    EXPECT_FALSE(state.failing);
    EXPECT_EQ(state.filesReplaced, 1);
    EXPECT_EQ(readAll(state.movedTo), damaged);
    EXPECT_EQ(store->problem().kind, SessionProblem::Kind::None);
    EXPECT_TRUE(QTest::qWaitFor([&told] { return told > 0; }, 5000));

    // What the owner writes again goes into the new file.
    const qint64 again = store->beginRun(sampleRun(), { sampleRow(1) });
    store->sync();
    ASSERT_TRUE(reopen().isOpen());
    EXPECT_EQ(store->problem().kind, SessionProblem::Kind::None);
    ASSERT_TRUE(store->unfinishedRun().has_value());
    EXPECT_EQ(store->unfinishedRun()->id, again);
    EXPECT_EQ(store->rows(again).size(), 1);
    EXPECT_EQ(peek(QStringLiteral("SELECT count(*) FROM runs")).toInt(), 1)
        << "nothing of the damaged file's runs is half-written into the new one";
}

// Another connection holds the file's write lock past the busy timeout:
// nothing is dropped. The batch that failed and everything queued meanwhile
// wait in memory, and the store writes them by itself once the file is free.
TEST_F(SessionWriteQueueTest, FileHeldByAnotherWriterIsWrittenWithEverythingOnceItIsFree)
{
    reopen(quick());
    int told = 0;
    store->setWriteStateHandler([&told] { ++told; });
    const qint64 id = store->beginRun(sampleRun(), {});
    for (int i = 1; i <= 10; ++i)
        store->addRow(id, sampleRow(i));
    store->sync();
    ASSERT_FALSE(store->writeState().failing);

    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        other.setDatabaseName(dbFile());
        ASSERT_TRUE(other.open());
        ASSERT_TRUE(QSqlQuery(other).exec(QStringLiteral("BEGIN IMMEDIATE")));

        for (int i = 11; i <= 20; ++i)
            store->addRow(id, sampleRow(i));
        store->setCounts(id, 20, 3);
        store->sync();
        EXPECT_TRUE(store->isOpen());
        const SessionWriteState state = store->writeState();
        EXPECT_TRUE(state.failing);
        EXPECT_EQ(state.file, dbFile());
        EXPECT_TRUE(state.reason.contains(QStringLiteral("locked"))) << state.reason.toStdString();
        EXPECT_EQ(store->problem().kind, SessionProblem::Kind::None);

        // What comes while it waits is kept as well, and retrying does not
        // end while the file stays held.
        for (int i = 21; i <= 30; ++i)
            store->addRow(id, sampleRow(i));
        store->endRun(id, SessionEnding::Finished, 1700000009000);
        store->commit();
        QTest::qWait(300);
        EXPECT_TRUE(store->writeState().failing);
        EXPECT_GE(told, 2) << "each failed attempt is told to the owner";
        EXPECT_EQ(peek(QStringLiteral("SELECT count(*) FROM rows")).toInt(), 10);

        ASSERT_TRUE(QSqlQuery(other).exec(QStringLiteral("ROLLBACK")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));

    // Nobody asks: the store's own next attempt writes it all.
    const int toldWhileFailing = told;
    ASSERT_TRUE(QTest::qWaitFor([this] { return !store->writeState().failing; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return told > toldWhileFailing; }, 5000)) << "and so is the way out";
    EXPECT_EQ(peek(QStringLiteral("SELECT count(*) FROM rows WHERE run_id = %1").arg(id)).toInt(), 30);
    EXPECT_EQ(peek(QStringLiteral("SELECT row_count || '/' || duplicate_count || ' ' || ending FROM runs")),
        QStringLiteral("20/3 finished"));

    reopen();
    EXPECT_FALSE(store->unfinishedRun().has_value()) << "the run's end was kept, not left unfinished";
    const QList<SessionRow> rows = store->rows(id);
    ASSERT_EQ(rows.size(), 30);
    for (int i = 0; i < rows.size(); ++i)
        expectSameRow(rows.at(i), sampleRow(i + 1));
}

// A full disk, made with a file size limit: the failing batch and all that
// follows wait in memory, and are written whole once there is room again.
TEST_F(SessionWriteQueueTest, FullDiskKeepsEverythingAndWritesItOnceThereIsRoom)
{
    reopen(quick());
    const qint64 id = store->beginRun(sampleRun(), {});
    for (int i = 1; i <= 20; ++i)
        store->addRow(id, sampleRow(i));
    store->sync();
    store->addRow(id, sampleRow(21)); // queued, not yet committed when the disk fills

    const QString longText = QStringLiteral("很长的地址").repeated(400);
    QList<SessionRow> sent;
    for (int i = 1; i <= 200; ++i) {
        SessionRow row = sampleRow(i);
        if (i > 21)
            row.address = longText;
        sent.append(row);
    }
    {
        FileSizeLimit full(
            rlim_t(qMax(QFileInfo(dbFile()).size(), QFileInfo(dbFile() + "-wal").size()) + 8192));
        ASSERT_TRUE(full.active());
        for (int i = 22; i <= 200; ++i)
            store->addRow(id, sent.at(i - 1));
        store->sync();

        EXPECT_TRUE(store->isOpen());
        const SessionWriteState state = store->writeState();
        EXPECT_TRUE(state.failing);
        EXPECT_EQ(state.file, dbFile());
        EXPECT_FALSE(state.reason.isEmpty());
        EXPECT_EQ(store->problem().kind, SessionProblem::Kind::None);
        store->setCounts(id, 200, 0);
        store->sync();
        EXPECT_TRUE(store->writeState().failing) << "still no room";
    }
    // Room again: the store's next attempt, after its pause, writes it all.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !store->writeState().failing; }, 10000));

    reopen();
    ASSERT_TRUE(store->isOpen());
    ASSERT_TRUE(store->unfinishedRun().has_value());
    EXPECT_EQ(store->unfinishedRun()->rowCount, 200);
    const QList<SessionRow> rows = store->rows(id);
    ASSERT_EQ(rows.size(), 200);
    for (int i = 0; i < rows.size(); ++i)
        expectSameRow(rows.at(i), sent.at(i));
}

// Closing while the file is held makes one last attempt and does not wait
// for the file to come free; what was written before stays.
TEST_F(SessionWriteQueueTest, ClosingWhileTheFileIsHeldEndsWithoutWaitingForIt)
{
    reopen(quick());
    const qint64 id = store->beginRun(sampleRun(), { sampleRow(1) });
    store->sync();
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        other.setDatabaseName(dbFile());
        ASSERT_TRUE(other.open());
        ASSERT_TRUE(QSqlQuery(other).exec(QStringLiteral("BEGIN IMMEDIATE")));
        store->addRow(id, sampleRow(2));
        store->sync();
        ASSERT_TRUE(store->writeState().failing);
        store.reset(); // a store that waited for the file would hang here until the test's time-out
        QSqlQuery(other).exec(QStringLiteral("ROLLBACK"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    EXPECT_EQ(reopen().rows(id).size(), 1);
}

} // namespace
