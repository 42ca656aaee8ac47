/*
 * These tests check what the session store does with the file it finds when it opens. A file that
 * fails the check is moved aside unchanged under a "sessions-damaged-" name, and a new file
 * replaces it. A file from an earlier version is migrated with its runs and rows intact. A file
 * whose version is one above SchemaVersion is left untouched, and the store then works in memory.
 * Each test sets up the file with its own connection or with execOn, then calls the fixture's
 * reopen() and reads the result through the store and through peek().
 */
#include "data/SessionSchema.h"

#include "support/SessionStoreFixture.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

// The file check and the migrations, as the store meets them when it opens a file.
class SessionSchemaTest : public SessionStoreFixture
{
};

// A file that is not a sound session database is moved aside, whole and
// under a name with the time, and a new one is made in its place. Most are
// spoilt from a real store's file holding an unfinished run of 400 rows.
struct DamageRow
{
    // Used both as the test's name and by PrintTo.
    const char *name;
    // When true, the damage is applied to a file a store has just written, holding one unfinished
    // run of 400 rows; when false, the damage writes the file from nothing.
    bool fromRealFile;
    // Spoils the file at the given path in place; it may use gtest ASSERTs, which end only this
    // function.
    void (*damage)(const QString &file);
};
// Makes gtest print a failing case by its name rather than as the bytes of the struct.
void PrintTo(const DamageRow &row, std::ostream *os)
{
    *os << row.name;
}

class DamagedFile : public SessionSchemaTest, public testing::WithParamInterface<DamageRow>
{
};

TEST_P(DamagedFile, IsMovedAsideAndANewFileIsMade)
{
    if (GetParam().fromRealFile) {
        // Creates the store on the empty file; 400 rows make the file large enough for the
        // Truncated and PagesOverwritten cases to cut real pages.
        reopen();
        const qint64 id = store->beginRun(sampleRun(), {});
        for (int i = 1; i <= 400; ++i)
            store->addRow(id, sampleRow(i), newShop(i, sampleRow(i)));
        // Writes out what beginRun and addRow queued; without this, the run may not reach the file
        // before the store is destroyed.
        store->sync();
        store.reset();
    }
    GetParam().damage(dbFile());
    // With no write-ahead log beside the file, the damage applies to all the data, and the
    // move-aside check can compare a single file.
    ASSERT_FALSE(QFileInfo::exists(dbFile() + QStringLiteral("-wal")));
    // The damaged bytes are kept so they can be compared with the moved file.
    const QByteArray damaged = readAll(dbFile());
    ASSERT_FALSE(damaged.isEmpty());

    // reopen() is expected to succeed in spite of the damage, because a new file takes the old
    // one's place.
    ASSERT_TRUE(reopen().isOpen()) << "a new file takes the damaged one's place";
    const SessionProblem problem = store->problem();
    EXPECT_EQ(problem.kind, SessionProblem::Kind::MovedAside);
    EXPECT_EQ(problem.file, dbFile());
    EXPECT_FALSE(problem.reason.isEmpty());
    // The store works on a real file on disk, not in memory as in the newer-program case below.
    EXPECT_FALSE(problem.inMemory);
    EXPECT_TRUE(QFileInfo(problem.movedTo).fileName().startsWith(QStringLiteral("sessions-damaged-")))
        << problem.movedTo.toStdString();
    EXPECT_EQ(readAll(problem.movedTo), damaged) << "moved, never changed or deleted";
    // Nothing of the damaged file's unfinished run is carried into the new file.
    EXPECT_FALSE(store->unfinishedRun().has_value());

    // The new file must survive a restart, and the next open must report no problem, because the
    // move-aside is reported only once.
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
                            // 200 lines of text with no SQLite header at all.
                            f.write(QByteArray("this is no database, just text\n").repeated(200));
                        } },
        DamageRow { "AnotherProgramsDatabase", false,
            [](const QString &file) {
                // A valid SQLite file whose tables are not the store's, with user_version left at
                // its default.
                execOn(file, { "CREATE TABLE notes (text TEXT)", "INSERT INTO notes VALUES ('mine')" });
            } },
        DamageRow { "AnotherProgramsDatabaseOfAHigherVersion", false,
            [](const QString &file) {
                // A user_version is set, but the store's tables are absent; the case expects a
                // move-aside, not the CannotOpen that the newer-program test expects.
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
        DamageRow { "MissingListOfShopsSeen", true,
            [](const QString &file) { execOn(file, { "DROP TABLE seen_shops" }); } },
        DamageRow { "ForeignColumnInTheListOfShopsSeen", true,
            [](const QString &file) { execOn(file, { "ALTER TABLE seen_shops ADD COLUMN note TEXT" }); } },
        DamageRow { "TextInANumberColumnOfARow", true,
            [](const QString &file) {
                // Row 399 of 400 is damaged, so the check is expected to catch bad values far past
                // the first rows.
                execOn(file, { "UPDATE rows SET collected_at = 'yesterday' WHERE number = 399" });
            } },
        DamageRow { "Truncated", true,
            [](const QString &file) { ASSERT_TRUE(QFile::resize(file, QFileInfo(file).size() / 2)); } },
        DamageRow { "PagesOverwritten", true,
            [](const QString &file) {
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                const qint64 size = f.size();
                // More than four 4096-byte blocks are required, so at least two are overwritten
                // after the kept start of the file.
                ASSERT_GT(size, 4 * 4096);
                f.seek(2 * 4096);
                // The first 8192 bytes, including the header, are kept; everything after them is
                // filled with one repeated byte.
                f.write(QByteArray(int(size - 2 * 4096), '\xab'));
            } }),
    [](const testing::TestParamInfo<DamageRow> &info) { return std::string(info.param.name); });

// A file the previous version left, in the middle of a run: one keyword, its
// searches without a region of their own, and no count of them.
TEST_F(SessionSchemaTest, FileOfTheFirstVersionIsBroughtUpToDateAndItsRunComesBack)
{
    {
        // A separate named connection writes a first-version file: runs without search_total,
        // sites or regions, rows without sources, and searches with no region.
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
    // Called once the block has closed the QSqlDatabase handle, so that Qt does not report the
    // connection as still in use.
    QSqlDatabase::removeDatabase(QStringLiteral("v1"));

    // On failure, the store's reason for not opening is printed.
    ASSERT_TRUE(reopen().isOpen()) << store->problem().reason.toStdString();
    const std::optional<SessionRun> run = store->unfinishedRun();
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->id, 7);
    // The stored JSON lacks "region", so the migrated search comes back with an empty region.
    EXPECT_EQ(run->current, (SessionSearch { QStringLiteral("双塔区"), QString(), QString() }));
    ASSERT_EQ(run->queue.size(), 1);
    EXPECT_EQ(run->queue.first(), (SessionSearch { QStringLiteral("龙城区"), QString(), QString() }));
    // A first-version file held no count of searches, so the migrated run starts at 0.
    EXPECT_EQ(run->searchTotal, 0);
    ASSERT_EQ(store->rows(7).size(), 1);

    // The file takes the runs of this version from now on.
    SessionRun next = sampleRun();
    const qint64 id = store->beginRun(next, {});
    store->sync();
    // The new run's id continues from the largest id in the migrated file, 7, to 8.
    EXPECT_EQ(id, 8);
    EXPECT_EQ(peek(QStringLiteral("PRAGMA user_version")).toInt(), SqliteSessionStore::SchemaVersion);
    // The search_total column added by the migration holds what a run of this version writes.
    EXPECT_EQ(peek(QStringLiteral("SELECT search_total FROM runs WHERE id = 8")).toInt(), 3);
    EXPECT_EQ(peek(QStringLiteral("SELECT count(*) FROM rows WHERE run_id = 7")).toInt(), 1);
    // Migration must not be mistaken for damage: no file is moved aside.
    EXPECT_TRUE(files().filter(QStringLiteral("damaged")).isEmpty());
}

TEST_F(SessionSchemaTest, FileOfANewerProgramIsLeftAloneAndTheStoreWorksInMemory)
{
    // A valid file of the current version, holding one run, is written first.
    reopen().beginRun(sampleRun(), {});
    store->sync();
    store.reset();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
        db.setDatabaseName(dbFile());
        ASSERT_TRUE(db.open());
        // Only the version number is raised by one, so the tables are still the store's own.
        QSqlQuery(db).exec(
            QStringLiteral("PRAGMA user_version=%1").arg(SqliteSessionStore::SchemaVersion + 1));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("newer"));
    const QStringList before = files();

    // Opening fails, but the store stays usable and reports that it works in memory.
    EXPECT_FALSE(reopen().isOpen());
    EXPECT_EQ(store->problem().kind, SessionProblem::Kind::CannotOpen);
    EXPECT_TRUE(store->problem().inMemory);
    // beginRun gives id 0 for a run that is not kept in the file.
    EXPECT_EQ(store->beginRun(sampleRun(), {}), 0);
    store->sync();
    // The file still holds only the run written before it was marked newer, so nothing written in
    // memory reached it.
    EXPECT_EQ(peek(QStringLiteral("SELECT count(*) FROM runs")).toInt(), 1);
    EXPECT_EQ(files().filter(QStringLiteral("damaged")), QStringList()) << "nothing was moved";
}

// A file of the second version keeps every run and row: the map of each run
// stands for all of its maps, its region for all of its regions, and the
// rows' sources stay empty until a run of this version writes its own.
TEST_F(SessionSchemaTest, FileOfTheSecondVersionIsBroughtUpToDateWithItsRunsAndRows)
{
    // The second-version file is built one statement at a time.
    for (const char *statement : SecondVersionSchema)
        execOn(dbFile(), { statement });

    ASSERT_TRUE(reopen().isOpen()) << store->problem().reason.toStdString();
    EXPECT_EQ(peek(QStringLiteral("PRAGMA user_version")).toInt(), SqliteSessionStore::SchemaVersion);
    ASSERT_TRUE(store->unfinishedRun().has_value());
    EXPECT_EQ(store->unfinishedRun()->id, 4);
    // The run's one map, its site, becomes its list of maps.
    EXPECT_EQ(store->unfinishedRun()->sites, QList<int> { 4 });
    EXPECT_EQ(store->unfinishedRun()->current.site, 0) << "the search runs on the run's one map";

    // The list is newest first, so at(1) is the older run, 3.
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
    // Migrated rows have no sources until a run of this version writes them.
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
    // Both migrated runs keep their rows: 2 from run 3 and 1 from run 4, 3 in all.
    EXPECT_EQ(peek(QStringLiteral("SELECT count(*) FROM rows WHERE run_id IN (3, 4)")).toInt(), 3);
    EXPECT_TRUE(files().filter(QStringLiteral("damaged")).isEmpty());

    // The runs moved into a table that keeps the highest id given: the
    // newest run deleted, its id is still not given again.
    store->deleteRun(id);
    store->sync();
    reopen();
    EXPECT_GT(store->beginRun(sampleRun(), {}), id);
}

// Statements that make a file as the fourth version wrote it: two runs, the
// second of which collected one of the first's shops again on another map.
const char *const FourthVersionSchema[] = {
    "CREATE TABLE runs (id INTEGER PRIMARY KEY AUTOINCREMENT, site INTEGER NOT NULL, region TEXT NOT NULL,"
    " keyword TEXT NOT NULL, exclude TEXT NOT NULL, mobile_only INTEGER NOT NULL,"
    " require_contact INTEGER NOT NULL, started_at INTEGER NOT NULL, ended_at INTEGER,"
    " ending TEXT NOT NULL, cleared_at INTEGER, current_search TEXT NOT NULL, queue TEXT NOT NULL,"
    " row_count INTEGER NOT NULL, duplicate_count INTEGER NOT NULL,"
    " search_start_rows INTEGER NOT NULL, search_start_duplicates INTEGER NOT NULL,"
    " search_total INTEGER NOT NULL DEFAULT 0, sites TEXT NOT NULL DEFAULT '', regions TEXT NOT NULL DEFAULT "
    "'')",
    "CREATE TABLE rows (run_id INTEGER NOT NULL, number INTEGER NOT NULL, title TEXT NOT NULL,"
    " contact TEXT NOT NULL, address TEXT NOT NULL, zone TEXT NOT NULL, industry TEXT NOT NULL,"
    " collected_at INTEGER NOT NULL, site INTEGER NOT NULL, sources TEXT NOT NULL DEFAULT '',"
    " PRIMARY KEY (run_id, number)) WITHOUT ROWID",
    "INSERT INTO runs VALUES (5, 4, '四川 成都', '火锅', '', 0, 0, 1600000000000, 1600000005000, 'finished',"
    " NULL, '{}', '[]', 2, 0, 2, 0, 1, '4', '[\"四川 成都\"]')",
    "INSERT INTO runs VALUES (6, 1, '四川 成都', '火锅', '', 0, 0, 1600000009000, 1600000019000, 'finished',"
    " NULL, '{}', '[]', 2, 0, 2, 0, 1, '1', '[\"四川 成都\"]')",
    "INSERT INTO rows VALUES (5, 1, '老码头火锅', '028-85551234', '锦江区春熙路1号', '四川 成都', '火锅 ',"
    " 1600000001000, 4, '搜狗地图')",
    "INSERT INTO rows VALUES (5, 2, '陈记面馆', '13812345678', '建设路8号', '四川 成都', '火锅 ',"
    " 1600000002000, 4, '搜狗地图')",
    "INSERT INTO rows VALUES (6, 1, '老码头', '+86 28 8555 1234', '成都市春熙路1号', '四川 成都', '火锅 ',"
    " 1600000011000, 1, '高德地图')",
    "INSERT INTO rows VALUES (6, 2, '小龙坎老火锅', '028-86661111', '玉林路2号', '四川 成都', '火锅 ',"
    " 1600000012000, 1, '高德地图')",
    "PRAGMA user_version=4",
};

// A file of the fourth version keeps every run and row and gains the list of
// shops seen, filled from its rows: the first reading makes their keys,
// joins the rows of one shop, and keeps both in the file.
TEST_F(SessionSchemaTest, FileOfTheFourthVersionGainsTheListOfShopsSeenFromItsRows)
{
    // The fourth-version file is built with two finished runs and four rows.
    for (const char *statement : FourthVersionSchema)
        execOn(dbFile(), { statement });

    ASSERT_TRUE(reopen().isOpen()) << store->problem().reason.toStdString();
    EXPECT_EQ(peek(QStringLiteral("PRAGMA user_version")).toInt(), SqliteSessionStore::SchemaVersion);
    EXPECT_EQ(peek(QStringLiteral("SELECT count(*) FROM rows")).toInt(), 4);
    ASSERT_EQ(store->runs().size(), 2);
    EXPECT_EQ(store->rows(6).value(1).title, QStringLiteral("小龙坎老火锅"));
    // The migration puts one entry in seen_shops for each of the 4 rows, before any are joined.
    EXPECT_EQ(peek(QStringLiteral("SELECT count(*) FROM seen_shops")).toInt(), 4)
        << "a shop for every row kept";
    EXPECT_TRUE(files().filter(QStringLiteral("damaged")).isEmpty());

    bool complete = false;
    // Reading builds the keys the fourth version never stored, and reports through complete that
    // every entry was read.
    const std::shared_ptr<SeenShops> shops = readShopsOf(*store, &complete);
    ASSERT_TRUE(shops);
    EXPECT_TRUE(complete);
    // 4 entries become 3 shops: run 6's 老码头, with +86 28 8555 1234 at 成都市春熙路1号, matches run 5's
    // 老码头火锅 at 028-85551234.
    EXPECT_EQ(shops->size(), 3) << "the second run's 老码头 is the first run's shop";
    // The key uses the title, the contact's digits and the address, and it finds the joined shop.
    const qint64 laomatou = shops->find(shopKeyOf(SessionRow {
        1, QStringLiteral("老码头火锅"), QStringLiteral("02885551234"), QStringLiteral("春熙路1号") }));
    EXPECT_GT(laomatou, 0);
    store->sync();
    // Once synced, the joined entries are gone and the 3 shops left all carry keys_made = 1, so
    // the next read need not make them again.
    EXPECT_EQ(peek(QStringLiteral("SELECT count(*) FROM seen_shops WHERE keys_made = 1")).toInt(), 3);
    EXPECT_EQ(peek(QStringLiteral("SELECT count(*) FROM seen_shops")).toInt(), 3);
    // The joined shop keeps the earliest first_seen (run 5's row), the latest last_seen (run 6's
    // row), and run 5 as first_run.
    EXPECT_EQ(peek(QStringLiteral("SELECT first_seen || ' ' || last_seen || ' ' || first_run FROM seen_shops "
                                  "WHERE id = %1")
                       .arg(laomatou))
                  .toString(),
        QStringLiteral("1600000001000 1600000011000 5"));

    // Read again, the list comes from the keys kept.
    reopen();
    // After a restart, the shops are read from the stored keys.
    const std::shared_ptr<SeenShops> again = readShopsOf(*store);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), 3);
    // A variant title with the same phone and address (小龙坎火锅 vs 小龙坎老火锅) must resolve to the same
    // shop id as the original.
    EXPECT_EQ(again->find(shopKeyOf(SessionRow { 1, QStringLiteral("小龙坎火锅"),
                  QStringLiteral("028-86661111"), QStringLiteral("玉林路2号") })),
        shops->find(shopKeyOf(SessionRow { 1, QStringLiteral("小龙坎老火锅"), QStringLiteral("028-86661111"),
            QStringLiteral("玉林路2号") })));
}

} // namespace
