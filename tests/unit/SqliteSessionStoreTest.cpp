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
#include <optional>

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
        1700000000000 + number, 4, QStringLiteral("搜狗地图") };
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
    EXPECT_EQ(a.sources, b.sources);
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
                execOn(file, { "CREATE TABLE notes (text TEXT)", "PRAGMA user_version=5" });
            } },
        DamageRow { "NegativeVersion", true,
            [](const QString &file) { execOn(file, { "PRAGMA user_version=-1" }); } },
        DamageRow { "VersionNoProgramWrote", true,
            [](const QString &file) { execOn(file, { "PRAGMA user_version=2147483647" }); } },
        DamageRow { "MissingTable", true, [](const QString &file) { execOn(file, { "DROP TABLE rows" }); } },
        DamageRow { "MissingColumn", true,
            [](const QString &file) { execOn(file, { "ALTER TABLE runs DROP COLUMN search_total" }); } },
        DamageRow { "MissingColumnOfTheLatestVersion", true,
            [](const QString &file) { execOn(file, { "ALTER TABLE rows DROP COLUMN sources" }); } },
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

// Statements that make a file as the second version wrote it: runs of several
// keywords and regions, on one map, rows without their sources.
const char *const SecondVersionSchema[] = {
    "CREATE TABLE runs (id INTEGER PRIMARY KEY, site INTEGER NOT NULL, region TEXT NOT NULL,"
    " keyword TEXT NOT NULL, exclude TEXT NOT NULL, mobile_only INTEGER NOT NULL,"
    " require_contact INTEGER NOT NULL, started_at INTEGER NOT NULL, ended_at INTEGER,"
    " ending TEXT NOT NULL, cleared_at INTEGER, current_search TEXT NOT NULL, queue TEXT NOT NULL,"
    " row_count INTEGER NOT NULL, duplicate_count INTEGER NOT NULL,"
    " search_start_rows INTEGER NOT NULL, search_start_duplicates INTEGER NOT NULL,"
    " search_total INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE rows (run_id INTEGER NOT NULL, number INTEGER NOT NULL, title TEXT NOT NULL,"
    " contact TEXT NOT NULL, address TEXT NOT NULL, zone TEXT NOT NULL, industry TEXT NOT NULL,"
    " collected_at INTEGER NOT NULL, site INTEGER NOT NULL, PRIMARY KEY (run_id, number)) WITHOUT ROWID",
    "INSERT INTO runs VALUES (3, 1, '北京', '酒店', '', 0, 0, 1600000000000, 1600000005000, 'finished',"
    " NULL, '{\"district\":\"\",\"keyword\":\"酒店\",\"region\":\"北京\"}', '[]', 2, 1, 2, 1, 1)",
    "INSERT INTO runs VALUES (4, 4, '辽宁 朝阳', '餐饮', '', 0, 0, 1600000009000, NULL, 'running', NULL,"
    " '{\"district\":\"双塔区\",\"keyword\":\"餐饮\",\"region\":\"辽宁 朝阳\"}',"
    " '[{\"district\":\"龙城区\",\"keyword\":\"餐饮\",\"region\":\"辽宁 朝阳\"}]', 1, 0, 1, 0, 3)",
    "INSERT INTO rows VALUES (3, 1, '北京饭店', '010-65137766', '东长安街33号', '北京', '酒店 ', "
    "1600000001000, 1)",
    "INSERT INTO rows VALUES (3, 2, '王府饭店', '010-58128888', '金鱼胡同8号', '北京', '酒店 ', "
    "1600000002000, 1)",
    "INSERT INTO rows VALUES (4, 1, '店1', '13904210001', '朝阳大街1号', '辽宁 朝阳', '餐饮 ', "
    "1600000010000, 4)",
    "PRAGMA user_version=2",
};

// A file of the second version keeps every run and row: the map of each run
// stands for all of its maps, its region for all of its regions, and the
// rows' sources stay empty until a run of this version writes its own.
TEST_F(SqliteSessionStoreTest, FileOfTheSecondVersionIsBroughtUpToDateWithItsRunsAndRows)
{
    for (const char *statement : SecondVersionSchema)
        execOn(dbFile(), { statement });

    ASSERT_TRUE(reopen().isOpen()) << store->problem().reason.toStdString();
    EXPECT_EQ(peek(QStringLiteral("PRAGMA user_version")).toInt(), SqliteSessionStore::SchemaVersion);
    ASSERT_TRUE(store->unfinishedRun().has_value());
    EXPECT_EQ(store->unfinishedRun()->id, 4);
    EXPECT_EQ(store->unfinishedRun()->sites, QList<int> { 4 });
    EXPECT_EQ(store->unfinishedRun()->current.site, 0) << "the search runs on the run's one map";

    const QList<SessionRun> runs = store->runs();
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs.at(1).id, 3);
    EXPECT_EQ(runs.at(1).site, 1);
    EXPECT_EQ(runs.at(1).sites, QList<int> { 1 });
    EXPECT_EQ(runs.at(1).regions, QStringList { QStringLiteral("北京") });
    EXPECT_EQ(runs.at(1).ending, SessionEnding::Finished);
    EXPECT_EQ(runs.at(1).rowCount, 2);
    const QList<SessionRow> rows = store->rows(3);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(1).title, QStringLiteral("王府饭店"));
    EXPECT_EQ(rows.at(1).site, 1);
    EXPECT_EQ(rows.at(1).sources, QString());

    SessionRun next = sampleRun();
    next.sites = { 4, 1 };
    next.regions = { QStringLiteral("辽宁 朝阳"), QStringLiteral("北京") };
    const qint64 id = store->beginRun(next, { sampleRow(1) });
    store->sync();
    reopen();
    EXPECT_EQ(store->runs().first().id, id);
    EXPECT_EQ(store->runs().first().sites, (QList<int> { 4, 1 }));
    EXPECT_EQ(store->runs().first().regions, next.regions);
    expectSameRow(store->rows(id).value(0), sampleRow(1));
    EXPECT_EQ(peek(QStringLiteral("SELECT count(*) FROM rows WHERE run_id IN (3, 4)")).toInt(), 3);
    EXPECT_TRUE(files().filter(QStringLiteral("damaged")).isEmpty());

    // The runs moved into a table that keeps the highest id given: the
    // newest run deleted, its id is still not given again.
    store->deleteRun(id);
    store->sync();
    reopen();
    EXPECT_GT(store->beginRun(sampleRun(), {}), id);
}

// The list of kept runs is newest first, holds what was queued and not yet
// written, tells each run's ending, and counts a run's rows by its last row
// kept (the counters lag behind the rows until the next commit).
TEST_F(SqliteSessionStoreTest, RunsAreListedNewestFirstWithTheirEndingsAndRowCounts)
{
    reopen();
    SessionRun first = sampleRun();
    first.sites = { 4, 3, 1 };
    first.regions = { QStringLiteral("辽宁 朝阳"), QStringLiteral("河北 \"廊坊\", 霸州") };
    const qint64 finished = store->beginRun(first, { sampleRow(1), sampleRow(2) });
    store->endRun(finished, SessionEnding::Finished, 1700000005000);
    const qint64 stopped = store->beginRun(sampleRun(), {});
    store->endRun(stopped, SessionEnding::Stopped, 1700000006000);
    store->markCleared(stopped, 1700000007000);
    const qint64 open = store->beginRun(sampleRun(), {});
    for (int i = 1; i <= 3; ++i)
        store->addRow(open, sampleRow(i));

    const QList<SessionRun> runs = store->runs();
    ASSERT_EQ(runs.size(), 3);
    EXPECT_EQ(runs.at(0).id, open);
    EXPECT_EQ(runs.at(0).ending, SessionEnding::Running);
    EXPECT_EQ(runs.at(0).endedAtMs, 0);
    EXPECT_EQ(runs.at(0).rowCount, 3) << "queued rows count before any commit";
    EXPECT_EQ(runs.at(1).id, stopped);
    EXPECT_EQ(runs.at(1).ending, SessionEnding::Stopped);
    EXPECT_EQ(runs.at(1).clearedAtMs, 1700000007000);
    EXPECT_EQ(runs.at(1).rowCount, 0);
    EXPECT_EQ(runs.at(2).id, finished);
    EXPECT_EQ(runs.at(2).ending, SessionEnding::Finished);
    EXPECT_EQ(runs.at(2).endedAtMs, 1700000005000);
    EXPECT_EQ(runs.at(2).sites, (QList<int> { 4, 3, 1 }));
    EXPECT_EQ(runs.at(2).regions, first.regions) << "a region may hold quotes and commas";
    EXPECT_EQ(runs.at(2).keyword, first.keyword);
    EXPECT_EQ(runs.at(2).startedAtMs, first.startedAtMs);
    EXPECT_EQ(runs.at(2).rowCount, 2);
    EXPECT_TRUE(store->rows(finished).size() == 2) << "listing them does not take their rows";
}

// Deleting takes a run and its rows, and nothing of the other runs; the
// unfinished run deleted is no longer offered, also after a restart.
TEST_F(SqliteSessionStoreTest, DeletingARunTakesItsRowsAndLeavesTheOthers)
{
    reopen();
    const qint64 kept = store->beginRun(sampleRun(), { sampleRow(1), sampleRow(2) });
    store->endRun(kept, SessionEnding::Finished, 1700000005000);
    const qint64 gone = store->beginRun(sampleRun(), { sampleRow(1), sampleRow(2), sampleRow(3) });
    store->sync();
    reopen();
    ASSERT_EQ(store->unfinishedRun()->id, gone);

    store->deleteRun(gone);
    EXPECT_FALSE(store->unfinishedRun().has_value());
    EXPECT_TRUE(store->rows(gone).isEmpty());
    ASSERT_EQ(store->runs().size(), 1);
    EXPECT_EQ(store->runs().first().id, kept);
    store->sync();
    EXPECT_EQ(peek(QStringLiteral("SELECT count(*) FROM rows WHERE run_id = %1").arg(gone)).toInt(), 0);
    EXPECT_EQ(peek(QStringLiteral("SELECT count(*) FROM rows WHERE run_id = %1").arg(kept)).toInt(), 2);

    reopen();
    EXPECT_FALSE(store->unfinishedRun().has_value());
    EXPECT_EQ(store->rows(kept).size(), 2);

    // The deleted run was the newest: its id is not given again, before or
    // after a restart.
    const qint64 next = store->beginRun(sampleRun(), { sampleRow(1) });
    EXPECT_GT(next, gone);
    store->deleteRun(next);
    store->sync();
    reopen();
    EXPECT_GT(store->beginRun(sampleRun(), { sampleRow(1) }), next);
}

// A later listing of the same place on another map changes a row already
// kept: its contact, address and sources; the rest stays as collected.
TEST_F(SqliteSessionStoreTest, UpdatingARowReplacesContactAddressAndSourcesOnly)
{
    reopen();
    const qint64 id = store->beginRun(sampleRun(), { sampleRow(1) });
    store->addRow(id, sampleRow(2));
    SessionRow merged = sampleRow(2, QStringLiteral("另一个标题"));
    merged.contact = QStringLiteral("13904210002 0421-2812345");
    merged.address = QStringLiteral("朝阳大街2号(近新华路)");
    merged.sources = QStringLiteral("搜狗地图、高德地图");
    merged.zone = QStringLiteral("别处");
    merged.collectedAtMs = 1;
    store->updateRow(id, merged); // queued after the row it changes, in the same commit
    store->sync();

    reopen();
    const QList<SessionRow> rows = store->rows(id);
    ASSERT_EQ(rows.size(), 2);
    expectSameRow(rows.at(0), sampleRow(1));
    SessionRow expected = sampleRow(2);
    expected.contact = merged.contact;
    expected.address = merged.address;
    expected.sources = merged.sources;
    expectSameRow(rows.at(1), expected);
}

// A search's map goes into the search JSON only when it is not the run's
// first, so that files of runs on one map read as before.
struct SearchSiteRow
{
    const char *name;
    int site;
    const char *json; // the current search as the file keeps it
};
void PrintTo(const SearchSiteRow &row, std::ostream *os)
{
    *os << row.name;
}

class SearchSite : public SqliteSessionStoreTest, public testing::WithParamInterface<SearchSiteRow>
{
};

TEST_P(SearchSite, ComesBackAsItWentIn)
{
    reopen();
    const qint64 id = store->beginRun(sampleRun(), {});
    const SessionSearch current { QStringLiteral("双塔区"), QStringLiteral("餐饮"),
        QStringLiteral("辽宁 朝阳"), GetParam().site };
    const SessionSearch next { QStringLiteral("龙城区"), QStringLiteral("餐饮"), QStringLiteral("辽宁 朝阳"),
        GetParam().site };
    store->setSearch(id, current, { next }, 0, 0);
    store->sync();
    EXPECT_EQ(peek(QStringLiteral("SELECT current_search FROM runs")).toString(),
        QString::fromUtf8(GetParam().json));

    reopen();
    ASSERT_TRUE(store->unfinishedRun().has_value());
    EXPECT_EQ(store->unfinishedRun()->current, current);
    EXPECT_EQ(store->unfinishedRun()->queue, QList<SessionSearch> { next });
}

INSTANTIATE_TEST_SUITE_P(Store, SearchSite,
    testing::Values(SearchSiteRow { "RunsFirstMap", 0,
                        "{\"district\":\"双塔区\",\"keyword\":\"餐饮\",\"region\":\"辽宁 朝阳\"}" },
        SearchSiteRow { "Gaode", 1,
            "{\"district\":\"双塔区\",\"keyword\":\"餐饮\",\"region\":\"辽宁 朝阳\",\"site\":1}" },
        SearchSiteRow { "Tengxun", 5,
            "{\"district\":\"双塔区\",\"keyword\":\"餐饮\",\"region\":\"辽宁 朝阳\",\"site\":5}" }),
    [](const testing::TestParamInfo<SearchSiteRow> &info) { return std::string(info.param.name); });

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
