#include "data/SqliteSessionStore.h"

#include "support/FileSizeLimit.h"
#include "support/WithoutFileOverride.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>
#include <gtest/gtest.h>
#include <memory>

namespace {

SessionRun sampleRun()
{
    SessionRun run;
    run.site = 4;
    run.region = QStringLiteral("辽宁 朝阳");
    run.keyword = QStringLiteral("餐饮");
    run.exclude = QStringLiteral("\"快 餐\", 中介");
    run.mobileOnly = true;
    run.requireContact = false;
    run.startedAtMs = 1700000000123;
    run.current = SessionSearch { QString(), QStringLiteral("餐饮"), QStringLiteral("辽宁 朝阳") };
    run.queue = { { QStringLiteral("双塔区"), QStringLiteral("餐饮"), QStringLiteral("辽宁 朝阳") },
        { QStringLiteral("龙城区"), QStringLiteral("餐饮"), QStringLiteral("辽宁 朝阳") } };
    run.searchTotal = 3;
    return run;
}

SessionRow sampleRow(int number, const QString &title = QString())
{
    return SessionRow { number, title.isEmpty() ? QStringLiteral("店%1").arg(number) : title,
        QStringLiteral("1390421%1").arg(number, 4, 10, QLatin1Char('0')),
        QStringLiteral("朝阳大街%1号").arg(number), QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮 "),
        1700000000000 + number, 4 };
}

void expectSameRow(const SessionRow &a, const SessionRow &b)
{
    EXPECT_EQ(a.number, b.number);
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.contact, b.contact);
    EXPECT_EQ(a.address, b.address);
    EXPECT_EQ(a.zone, b.zone);
    EXPECT_EQ(a.industry, b.industry);
    EXPECT_EQ(a.collectedAtMs, b.collectedAtMs);
    EXPECT_EQ(a.site, b.site);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SqliteSessionStoreTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // The store closes its file before the folder goes.
    void TearDown() override { store.reset(); }

    QString folder() const { return m_dir.path(); }
    QString dbFile() const { return m_dir.filePath(SqliteSessionStore::fileName()); }

    // A fresh store on the folder, as a new program start makes one.
    SqliteSessionStore &reopen(const SqliteSessionStore::Timing &timing = SqliteSessionStore::Timing())
    {
        store.reset();
        store = std::make_unique<SqliteSessionStore>(timing);
        store->open(folder());
        return *store;
    }

    // A store that gives up on a busy file and tries again at once, so that
    // a failure and the way out of it take a test milliseconds.
    static SqliteSessionStore::Timing quick() { return SqliteSessionStore::Timing { 50, 10, 40 }; }

    // One value read through a connection of the test's own.
    QVariant peek(const QString &sql) const
    {
        QVariant result;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
            db.setDatabaseName(dbFile());
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open()) {
                QSqlQuery query(db);
                if (query.exec(sql) && query.next())
                    result = query.value(0);
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("peek"));
        return result;
    }

    QStringList files() const { return QDir(folder()).entryList(QDir::Files, QDir::Name); }

    std::unique_ptr<SqliteSessionStore> store;

private:
    QTemporaryDir m_dir;
};

TEST_F(SqliteSessionStoreTest, RunRowsCountersQueueAndSearchInProgressComeBack)
{
    ASSERT_TRUE(reopen().isOpen());
    EXPECT_EQ(store->problem().kind, SessionProblem::Kind::None);
    EXPECT_FALSE(store->unfinishedRun().has_value()) << "a new file holds no run";

    const QList<SessionRow> carried { sampleRow(1, QStringLiteral("上次留下的一行")) };
    const qint64 id = store->beginRun(sampleRun(), carried);
    ASSERT_GT(id, 0);
    // Text that SQL or JSON could take for their own: it must come back as it went in.
    QList<SessionRow> added { sampleRow(2, QStringLiteral("O'Brien \"小馆\"; DROP TABLE rows; --")),
        sampleRow(3, QStringLiteral("\\u0041 {\"district\":1} 😀")) };
    // The table accepts an empty contact and keeps a region box left empty.
    added[1].contact = QString();
    added[1].zone = QStringLiteral("");
    for (const SessionRow &row : added)
        store->addRow(id, row);
    store->setSearch(id, { QStringLiteral("双塔区"), QStringLiteral("x@@@y\""), QStringLiteral("辽宁 朝阳") },
        { { QStringLiteral("龙城区"), QStringLiteral("酒店"), QStringLiteral("辽宁 锦州") } }, 3, 2);
    store->addRow(id, sampleRow(4));
    store->setCounts(id, 4, 5);
    store->commit();
    store->sync();

    reopen();
    const std::optional<SessionRun> run = store->unfinishedRun();
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->id, id);
    EXPECT_EQ(run->site, 4);
    EXPECT_EQ(run->region, QStringLiteral("辽宁 朝阳"));
    EXPECT_EQ(run->keyword, QStringLiteral("餐饮"));
    EXPECT_EQ(run->exclude, QStringLiteral("\"快 餐\", 中介"));
    EXPECT_TRUE(run->mobileOnly);
    EXPECT_FALSE(run->requireContact);
    EXPECT_EQ(run->startedAtMs, 1700000000123);
    EXPECT_EQ(run->ending, SessionEnding::Running);
    EXPECT_EQ(run->current,
        (SessionSearch { QStringLiteral("双塔区"), QStringLiteral("x@@@y\""), QStringLiteral("辽宁 朝阳") }));
    ASSERT_EQ(run->queue.size(), 1);
    EXPECT_EQ(run->queue.first(),
        (SessionSearch { QStringLiteral("龙城区"), QStringLiteral("酒店"), QStringLiteral("辽宁 锦州") }));
    EXPECT_EQ(run->searchTotal, 3);
    EXPECT_EQ(run->rowCount, 4);
    EXPECT_EQ(run->duplicateCount, 5);
    EXPECT_EQ(run->searchStartRows, 3);
    EXPECT_EQ(run->searchStartDuplicates, 2);

    const QList<SessionRow> rows = store->rows(id);
    const QList<SessionRow> expected = carried + added + QList<SessionRow> { sampleRow(4) };
    ASSERT_EQ(rows.size(), expected.size());
    for (int i = 0; i < rows.size(); ++i)
        expectSameRow(rows.at(i), expected.at(i));

    // The queue is a list of entry objects, so that an entry can carry more later.
    EXPECT_EQ(peek(QStringLiteral("SELECT queue FROM runs")).toString(),
        QStringLiteral("[{\"district\":\"龙城区\",\"keyword\":\"酒店\",\"region\":\"辽宁 锦州\"}]"));
    EXPECT_EQ(peek(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    EXPECT_EQ(peek(QStringLiteral("PRAGMA user_version")).toInt(), SqliteSessionStore::SchemaVersion);
}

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

TEST_F(SqliteSessionStoreTest, KeepsTheLastFiftyRunsAndTheirRows)
{
    reopen();
    QList<qint64> ids;
    for (int i = 0; i < SqliteSessionStore::RunsKept + 5; ++i) {
        const qint64 id = store->beginRun(sampleRun(), {});
        store->addRow(id, sampleRow(1));
        store->addRow(id, sampleRow(2));
        store->endRun(id, SessionEnding::Finished, 1700000000000 + i);
        ids.append(id);
        if (i % 7 == 0)
            store->commit();
    }
    store->sync();
    EXPECT_EQ(peek(QStringLiteral("SELECT count(*) FROM runs")).toInt(), SqliteSessionStore::RunsKept);
    EXPECT_EQ(peek(QStringLiteral("SELECT min(id) FROM runs")).toLongLong(), ids.at(5));
    EXPECT_EQ(peek(QStringLiteral("SELECT count(*) FROM rows")).toInt(), 2 * SqliteSessionStore::RunsKept);
    EXPECT_EQ(peek(QStringLiteral("SELECT count(*) FROM rows WHERE run_id < %1").arg(ids.at(5))).toInt(), 0);

    // Ids keep growing after a restart, so the newest run is always the last one.
    const qint64 next = reopen().beginRun(sampleRun(), {});
    EXPECT_GT(next, ids.last());
}

// Statements run on a file through a connection of the test's own.
void execOn(const QString &file, std::initializer_list<const char *> statements)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("planter"));
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        for (const char *statement : statements) {
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(QString::fromUtf8(statement))) << q.lastError().text().toStdString();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("planter"));
}

// A file that is not a sound session database is moved aside, whole and
// under a name with the time, and a new one is made in its place. Most are
// spoilt from a real store's file holding an unfinished run of 400 rows.
struct DamageRow
{
    const char *name;
    bool fromRealFile;
    void (*damage)(const QString &file);
};
void PrintTo(const DamageRow &row, std::ostream *os)
{
    *os << row.name;
}

class DamagedFile : public SqliteSessionStoreTest, public testing::WithParamInterface<DamageRow>
{
};

TEST_P(DamagedFile, IsMovedAsideAndANewFileIsMade)
{
    if (GetParam().fromRealFile) {
        reopen();
        const qint64 id = store->beginRun(sampleRun(), {});
        for (int i = 1; i <= 400; ++i)
            store->addRow(id, sampleRow(i));
        store->sync();
        store.reset();
    }
    GetParam().damage(dbFile());
    ASSERT_FALSE(QFileInfo::exists(dbFile() + QStringLiteral("-wal")));
    const QByteArray damaged = readAll(dbFile());
    ASSERT_FALSE(damaged.isEmpty());

    ASSERT_TRUE(reopen().isOpen()) << "a new file takes the damaged one's place";
    const SessionProblem problem = store->problem();
    EXPECT_EQ(problem.kind, SessionProblem::Kind::MovedAside);
    EXPECT_EQ(problem.file, dbFile());
    EXPECT_FALSE(problem.reason.isEmpty());
    EXPECT_FALSE(problem.inMemory);
    EXPECT_TRUE(QFileInfo(problem.movedTo).fileName().startsWith(QStringLiteral("sessions-damaged-")))
        << problem.movedTo.toStdString();
    EXPECT_EQ(readAll(problem.movedTo), damaged) << "moved, never changed or deleted";
    EXPECT_FALSE(store->unfinishedRun().has_value());

    const qint64 id = store->beginRun(sampleRun(), { sampleRow(1) });
    store->sync();
    EXPECT_EQ(reopen().unfinishedRun()->id, id);
    EXPECT_EQ(store->problem().kind, SessionProblem::Kind::None);
}

INSTANTIATE_TEST_SUITE_P(Store, DamagedFile,
    testing::Values(DamageRow { "NotSQLite", false,
                        [](const QString &file) {
                            QFile f(file);
                            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                            f.write(QByteArray("this is no database, just text\n").repeated(200));
                        } },
        DamageRow { "AnotherProgramsDatabase", false,
            [](const QString &file) {
                execOn(file, { "CREATE TABLE notes (text TEXT)", "INSERT INTO notes VALUES ('mine')" });
            } },
        DamageRow { "AnotherProgramsDatabaseOfAHigherVersion", false,
            [](const QString &file) {
                execOn(file, { "CREATE TABLE notes (text TEXT)", "PRAGMA user_version=3" });
            } },
        DamageRow { "NegativeVersion", true,
            [](const QString &file) { execOn(file, { "PRAGMA user_version=-1" }); } },
        DamageRow { "VersionNoProgramWrote", true,
            [](const QString &file) { execOn(file, { "PRAGMA user_version=2147483647" }); } },
        DamageRow { "MissingTable", true, [](const QString &file) { execOn(file, { "DROP TABLE rows" }); } },
        DamageRow { "MissingColumn", true,
            [](const QString &file) { execOn(file, { "ALTER TABLE runs DROP COLUMN search_total" }); } },
        DamageRow { "ForeignColumn", true,
            [](const QString &file) { execOn(file, { "ALTER TABLE rows ADD COLUMN note TEXT" }); } },
        DamageRow { "TextInANumberColumnOfTheRun", true,
            [](const QString &file) { execOn(file, { "UPDATE runs SET row_count = 'many'" }); } },
        DamageRow { "TextInANumberColumnOfARow", true,
            [](const QString &file) {
                execOn(file, { "UPDATE rows SET collected_at = 'yesterday' WHERE number = 399" });
            } },
        DamageRow { "Truncated", true,
            [](const QString &file) { ASSERT_TRUE(QFile::resize(file, QFileInfo(file).size() / 2)); } },
        DamageRow { "PagesOverwritten", true,
            [](const QString &file) {
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                const qint64 size = f.size();
                ASSERT_GT(size, 4 * 4096);
                f.seek(2 * 4096);
                f.write(QByteArray(int(size - 2 * 4096), '\xab'));
            } }),
    [](const testing::TestParamInfo<DamageRow> &info) { return std::string(info.param.name); });

// Damage that opening does not read (rows of runs that have ended) shows when
// the next run writes: the file goes aside at once and a new one takes the
// writes from then on; the owner hears of it to write its run again.
TEST_F(SqliteSessionStoreTest, DamageFoundWhileWritingMovesTheFileAsideForANewOne)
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
        ASSERT_GT(size, 4 * 4096);
        f.seek(2 * 4096); // the runs table's page stays readable
        f.write(QByteArray(int(size - 2 * 4096), '\xab'));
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
TEST_F(SqliteSessionStoreTest, FileHeldByAnotherWriterIsWrittenWithEverythingOnceItIsFree)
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

// A file the previous version left, in the middle of a run: one keyword, its
// searches without a region of their own, and no count of them.
TEST_F(SqliteSessionStoreTest, FileOfTheFirstVersionIsBroughtUpToDateAndItsRunComesBack)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v1"));
        db.setDatabaseName(dbFile());
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (const char *statement :
            { "CREATE TABLE runs (id INTEGER PRIMARY KEY, site INTEGER NOT NULL, region TEXT NOT NULL,"
              " keyword TEXT NOT NULL, exclude TEXT NOT NULL, mobile_only INTEGER NOT NULL,"
              " require_contact INTEGER NOT NULL, started_at INTEGER NOT NULL, ended_at INTEGER,"
              " ending TEXT NOT NULL, cleared_at INTEGER, current_search TEXT NOT NULL, queue TEXT NOT NULL,"
              " row_count INTEGER NOT NULL, duplicate_count INTEGER NOT NULL,"
              " search_start_rows INTEGER NOT NULL, search_start_duplicates INTEGER NOT NULL)",
                "CREATE TABLE rows (run_id INTEGER NOT NULL, number INTEGER NOT NULL, title TEXT NOT NULL,"
                " contact TEXT NOT NULL, address TEXT NOT NULL, zone TEXT NOT NULL, industry TEXT NOT NULL,"
                " collected_at INTEGER NOT NULL, site INTEGER NOT NULL, PRIMARY KEY (run_id, number))"
                " WITHOUT ROWID",
                "INSERT INTO runs VALUES (7, 4, '辽宁 朝阳', '餐饮', '', 0, 0, 1700000000000, NULL, "
                "'running',"
                " NULL, '{\"district\":\"双塔区\",\"keyword\":\"\"}',"
                " '[{\"district\":\"龙城区\",\"keyword\":\"\"}]', 1, 0, 1, 0)",
                "INSERT INTO rows VALUES (7, 1, '店1', '13904210001', '朝阳大街1号', '辽宁 朝阳', '餐饮 ',"
                " 1700000000001, 4)",
                "PRAGMA user_version=1" })
            ASSERT_TRUE(q.exec(QString::fromUtf8(statement))) << q.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("v1"));

    ASSERT_TRUE(reopen().isOpen()) << store->problem().reason.toStdString();
    const std::optional<SessionRun> run = store->unfinishedRun();
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->id, 7);
    EXPECT_EQ(run->current, (SessionSearch { QStringLiteral("双塔区"), QString(), QString() }));
    ASSERT_EQ(run->queue.size(), 1);
    EXPECT_EQ(run->queue.first(), (SessionSearch { QStringLiteral("龙城区"), QString(), QString() }));
    EXPECT_EQ(run->searchTotal, 0);
    ASSERT_EQ(store->rows(7).size(), 1);

    // The file takes the runs of this version from now on.
    SessionRun next = sampleRun();
    const qint64 id = store->beginRun(next, {});
    store->sync();
    EXPECT_EQ(id, 8);
    EXPECT_EQ(peek(QStringLiteral("PRAGMA user_version")).toInt(), SqliteSessionStore::SchemaVersion);
    EXPECT_EQ(peek(QStringLiteral("SELECT search_total FROM runs WHERE id = 8")).toInt(), 3);
    EXPECT_EQ(peek(QStringLiteral("SELECT count(*) FROM rows WHERE run_id = 7")).toInt(), 1);
    EXPECT_TRUE(files().filter(QStringLiteral("damaged")).isEmpty());
}

TEST_F(SqliteSessionStoreTest, FileOfANewerProgramIsLeftAloneAndTheStoreWorksInMemory)
{
    reopen().beginRun(sampleRun(), {});
    store->sync();
    store.reset();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
        db.setDatabaseName(dbFile());
        ASSERT_TRUE(db.open());
        QSqlQuery(db).exec(
            QStringLiteral("PRAGMA user_version=%1").arg(SqliteSessionStore::SchemaVersion + 1));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("newer"));
    const QStringList before = files();

    EXPECT_FALSE(reopen().isOpen());
    EXPECT_EQ(store->problem().kind, SessionProblem::Kind::CannotOpen);
    EXPECT_TRUE(store->problem().inMemory);
    EXPECT_EQ(store->beginRun(sampleRun(), {}), 0);
    store->sync();
    EXPECT_EQ(peek(QStringLiteral("SELECT count(*) FROM runs")).toInt(), 1);
    EXPECT_EQ(files().filter(QStringLiteral("damaged")), QStringList()) << "nothing was moved";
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

// A full disk, made with a file size limit: the failing batch and all that
// follows wait in memory, and are written whole once there is room again.
TEST_F(SqliteSessionStoreTest, FullDiskKeepsEverythingAndWritesItOnceThereIsRoom)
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
TEST_F(SqliteSessionStoreTest, ClosingWhileTheFileIsHeldEndsWithoutWaitingForIt)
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
