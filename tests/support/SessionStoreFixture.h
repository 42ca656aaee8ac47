#pragma once

#include "data/SeenShops.h"
#include "data/SqliteSessionStore.h"
#include "export/ContactNumberReader.h"
#include "support/ShopKeys.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>

// What the tests of the session store and its parts share: a run and rows
// to keep, the fixture, and files made as older versions or other programs
// left them.

inline SessionRun sampleRun()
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
    run.towns = QStringLiteral("always");
    run.parallel = 2;
    run.onlyNew = true;
    return run;
}

inline SessionRow sampleRow(int number, const QString &title = QString())
{
    return SessionRow { number, title.isEmpty() ? QStringLiteral("店%1").arg(number) : title,
        QStringLiteral("1390421%1").arg(number, 4, 10, QLatin1Char('0')),
        QStringLiteral("朝阳大街%1号").arg(number), QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮 "),
        1700000000000 + number, 4, QStringLiteral("搜狗地图") };
}

inline void expectSameRow(const SessionRow &a, const SessionRow &b)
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

// The keys of a row as the result table makes them.
inline ShopKey shopKeyOf(const SessionRow &row)
{
    return shopKeyOf(row.title, row.address, row.contact);
}

// What the list of shops seen keeps of a row that is a shop new to it.
inline SeenShopRecord newShop(qint64 id, const SessionRow &row)
{
    return SeenShopRecord { id, true, shopKeyOf(row) };
}

// The list of shops seen as the store reads it, the numbers read as the
// window reads them; null when no answer came.
inline std::shared_ptr<SeenShops> readShopsOf(SqliteSessionStore &store, bool *complete = nullptr)
{
    static const ContactNumberReader reader;
    std::shared_ptr<SeenShops> read;
    bool whole = false;
    store.readSeenShops(&reader, [&](std::shared_ptr<SeenShops> shops, bool all) {
        read = std::move(shops);
        whole = all;
    });
    if (!QTest::qWaitFor([&] { return read != nullptr; }, 30000))
        return nullptr;
    if (complete)
        *complete = whole;
    return read;
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A store on a folder of its own, opened afresh as each program start opens
// it, and what the file holds read through a connection of the test's own.
class SessionStoreFixture : public ::testing::Test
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

// Statements run on a file through a connection of the test's own.
inline void execOn(const QString &file, std::initializer_list<const char *> statements)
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

// Statements that make a file as the second version wrote it: runs of several
// keywords and regions, on one map, rows without their sources.
inline const char *const SecondVersionSchema[] = {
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
