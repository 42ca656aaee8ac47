#include "data/SqliteSessionStore.h"

#include "support/SessionStoreFixture.h"
#include "support/WithoutFileOverride.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

// The store as the program holds it: its folder, its lock, its readers.
class SqliteSessionStoreTest : public SessionStoreFixture
{
};

TEST_F(SqliteSessionStoreTest, OnlyTheNewestRunIsOfferedAndOnlyWhileItHasNotEnded)
{
    reopen();
    const qint64 older = store->beginRun(sampleRun(), {});
    const qint64 newer = store->beginRun(sampleRun(), {});
    store->endRun(newer, SessionEnding::Finished, 1700000009000);
    store->sync();
    EXPECT_FALSE(reopen().unfinishedRun().has_value()) << "the older unfinished run is not the last run";

    const qint64 last = store->beginRun(sampleRun(), { sampleRow(1) });
    store->markCleared(last, 1700000001000);
    store->sync();
    const std::optional<SessionRun> cleared = reopen().unfinishedRun();
    ASSERT_TRUE(cleared.has_value()) << "a cleared table does not end the run";
    EXPECT_EQ(cleared->id, last);
    EXPECT_EQ(cleared->clearedAtMs, 1700000001000);

    store->endRun(last, SessionEnding::Stopped, 1700000002000);
    store->sync();
    EXPECT_FALSE(reopen().unfinishedRun().has_value());
    EXPECT_EQ(
        peek(QStringLiteral("SELECT ending || ' ' || ended_at FROM runs WHERE id = %1").arg(last)).toString(),
        QStringLiteral("stopped 1700000002000"));
    EXPECT_EQ(peek(QStringLiteral("SELECT ending FROM runs WHERE id = %1").arg(newer)).toString(),
        QStringLiteral("finished"));
    EXPECT_TRUE(peek(QStringLiteral("SELECT ended_at FROM runs WHERE id = %1").arg(older)).isNull());
    EXPECT_EQ(peek(QStringLiteral("SELECT count(*) FROM rows WHERE run_id = %1").arg(last)).toInt(), 1)
        << "cleared rows stay as history";
}

TEST_F(SqliteSessionStoreTest, ReadOnlyFolderLeavesTheStoreInMemoryAndSaysWhy)
{
    ASSERT_TRUE(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::ExeOwner));
    {
        WithoutFileOverride asAUser;
        SqliteSessionStore readOnly;
        EXPECT_FALSE(readOnly.open(folder()));
        EXPECT_FALSE(readOnly.isOpen());
        const SessionProblem problem = readOnly.problem();
        EXPECT_EQ(problem.kind, SessionProblem::Kind::CannotOpen);
        EXPECT_EQ(problem.file, dbFile());
        EXPECT_FALSE(problem.reason.isEmpty());
        EXPECT_TRUE(problem.inMemory);
        // Everything asked of it afterwards is simply not kept.
        EXPECT_EQ(readOnly.beginRun(sampleRun(), {}), 0);
        readOnly.addRow(1, sampleRow(1));
        readOnly.commit();
        readOnly.sync();
        EXPECT_FALSE(readOnly.unfinishedRun().has_value());
    }
    QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(SqliteSessionStoreTest, SecondStoreOnTheSameFolderIsTurnedAwayUntilTheFirstCloses)
{
    ASSERT_TRUE(reopen().isOpen());
    const qint64 id = store->beginRun(sampleRun(), {});
    store->sync();
    {
        SqliteSessionStore second;
        EXPECT_FALSE(second.open(folder()));
        EXPECT_EQ(second.problem().kind, SessionProblem::Kind::Busy);
        EXPECT_EQ(second.problem().file, dbFile());
        EXPECT_TRUE(second.problem().inMemory);
        EXPECT_FALSE(second.unfinishedRun().has_value()) << "the run belongs to the first";
    }
    store.reset();
    ASSERT_TRUE(reopen().isOpen());
    EXPECT_EQ(store->unfinishedRun()->id, id);
}

// Rows read without waiting come as a later event, after what was queued
// before; a store that is not open says it could not read them.
TEST_F(SqliteSessionStoreTest, RowsReadWithoutWaitingComeLaterAndWhole)
{
    reopen();
    const qint64 id = store->beginRun(sampleRun(), {});
    for (int i = 1; i <= 500; ++i)
        store->addRow(id, sampleRow(i));

    std::optional<QList<SessionRow>> read;
    bool complete = false;
    store->readRows(id, [&](const QList<SessionRow> &rows, bool whole) {
        read = rows;
        complete = whole;
    });
    EXPECT_FALSE(read.has_value()) << "never from inside the call";
    ASSERT_TRUE(QTest::qWaitFor([&] { return read.has_value(); }, 5000));
    EXPECT_TRUE(complete);
    ASSERT_EQ(read->size(), 500);
    expectSameRow(read->last(), sampleRow(500));

    SqliteSessionStore closed;
    bool answered = false;
    complete = true;
    closed.readRows(id, [&](const QList<SessionRow> &rows, bool whole) {
        answered = rows.isEmpty();
        complete = whole;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 5000));
    EXPECT_FALSE(complete);
}

// Another program (the command line) reads the runs of a folder whose file a
// window holds, and an older file as it is, without bringing it up to date;
// it writes nothing.
TEST_F(SqliteSessionStoreTest, StoreOpenedForReadingReadsBesideTheWriterAndChangesNothing)
{
    for (const char *statement : SecondVersionSchema)
        execOn(dbFile(), { statement });
    {
        SqliteSessionStore reader;
        ASSERT_TRUE(reader.openForReading(folder())) << reader.problem().reason.toStdString();
        EXPECT_FALSE(reader.isOpen()) << "not open for writing";
        EXPECT_FALSE(reader.unfinishedRun().has_value());
        ASSERT_EQ(reader.runs().size(), 2);
        EXPECT_EQ(reader.rows(3).size(), 2);
        EXPECT_EQ(reader.beginRun(sampleRun(), {}), 0);
        reader.deleteRun(3);
        reader.sync();
    }
    EXPECT_EQ(peek(QStringLiteral("PRAGMA user_version")).toInt(), 2);
    EXPECT_EQ(peek(QStringLiteral("SELECT count(*) FROM runs")).toInt(), 2);

    ASSERT_TRUE(reopen().isOpen());
    const qint64 id = store->beginRun(sampleRun(), { sampleRow(1) });
    store->sync();
    SqliteSessionStore reader;
    ASSERT_TRUE(reader.openForReading(folder())) << "also while the window holds the folder";
    EXPECT_EQ(reader.runs().first().id, id);
    EXPECT_EQ(reader.rows(id).size(), 1);

    QTemporaryDir empty;
    SqliteSessionStore none;
    EXPECT_FALSE(none.openForReading(empty.path()));
    EXPECT_EQ(none.problem().kind, SessionProblem::Kind::CannotOpen);
    EXPECT_TRUE(QDir(empty.path()).entryList(QDir::Files).isEmpty()) << "no file is made";
}

// A program killed while it records rows leaves every row it kept with the
// shop the row brought: each row and its shop go in one transaction.
TEST_F(SqliteSessionStoreTest, KilledWhileWritingKeepsTheShopOfEveryRowKept)
{
    QProcess writer;
    writer.setProgram(QStringLiteral(ORVANE_STORE_WRITER));
    writer.setArguments({ folder() });
    writer.start();
    ASSERT_TRUE(writer.waitForStarted(10000)) << writer.errorString().toStdString();
    const bool writing = QTest::qWaitFor(
        [&] {
            return peek(QStringLiteral("SELECT count(*) FROM rows")).toInt() >= 300
                || writer.state() == QProcess::NotRunning;
        },
        60000);
    ASSERT_TRUE(writing && writer.state() == QProcess::Running)
        << writer.readAllStandardError().toStdString();
    writer.kill(); // SIGKILL: nothing of the program runs after it
    ASSERT_TRUE(writer.waitForFinished(10000));
    EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);

    ASSERT_TRUE(reopen().isOpen());
    ASSERT_TRUE(store->unfinishedRun().has_value());
    const QList<SessionRow> rows = store->rows(store->unfinishedRun()->id);
    ASSERT_GE(rows.size(), 300);
    const std::shared_ptr<SeenShops> shops = readShopsOf(*store);
    ASSERT_TRUE(shops);
    EXPECT_EQ(shops->size(), rows.size());
    for (const SessionRow &row : rows)
        EXPECT_EQ(shops->find(ShopKey::of(row.title, row.address, {})), row.number)
            << row.title.toStdString();
}

// Opening does not read the list of shops seen, which may hold a million: a
// list found spoilt as it is read is the file's damage like any other. The
// file goes aside, a new one takes its place and the owner hears of it.
TEST_F(SqliteSessionStoreTest, ListOfShopsSeenFoundSpoiltWhenReadIsDamageLikeAnyOther)
{
    reopen();
    const qint64 id = store->beginRun(sampleRun(), {});
    for (int i = 1; i <= 50; ++i)
        store->addRow(id, sampleRow(i), newShop(i, sampleRow(i)));
    store->endRun(id, SessionEnding::Finished, 1700000009000);
    store->sync();
    store.reset();
    execOn(dbFile(), { "UPDATE seen_shops SET first_run = 'earlier' WHERE id = 7" });
    const QByteArray spoilt = readAll(dbFile());

    ASSERT_TRUE(reopen().isOpen());
    EXPECT_EQ(store->problem().kind, SessionProblem::Kind::None);
    int told = 0;
    store->setWriteStateHandler([&told] { ++told; });
    bool complete = true;
    ASSERT_TRUE(readShopsOf(*store, &complete));
    EXPECT_FALSE(complete);
    store->sync();
    const SessionWriteState state = store->writeState();
    EXPECT_EQ(state.filesReplaced, 1);
    EXPECT_EQ(readAll(state.movedTo), spoilt);
    EXPECT_TRUE(QTest::qWaitFor([&told] { return told > 0; }, 5000));
    EXPECT_TRUE(store->isOpen());
    EXPECT_TRUE(store->runs().isEmpty());
    complete = false;
    EXPECT_EQ(readShopsOf(*store, &complete)->size(), 0);
    EXPECT_TRUE(complete);
}

} // namespace
