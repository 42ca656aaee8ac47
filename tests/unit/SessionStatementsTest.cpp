#include "data/SessionStatements.h"

#include "support/SessionStoreFixture.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

// What the statements write comes back as it went in.
class SessionStatementsTest : public SessionStoreFixture
{
};

TEST_F(SessionStatementsTest, RunRowsCountersQueueAndSearchInProgressComeBack)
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
        { { QStringLiteral("龙城区"), QStringLiteral("酒店"), QStringLiteral("辽宁 锦州"), 0, 4,
            QStringLiteral("凌凤街道"), QString() } },
        9, 3, 2);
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
        (SessionSearch { QStringLiteral("龙城区"), QStringLiteral("酒店"), QStringLiteral("辽宁 锦州"), 0, 4,
            QStringLiteral("凌凤街道"), QString() }));
    // A split of a search the site cut short adds to the run's searches.
    EXPECT_EQ(run->searchTotal, 9);
    // The run's choices come back, so that a resumed run goes on as it began.
    EXPECT_EQ(run->towns, QStringLiteral("always"));
    EXPECT_EQ(run->parallel, 2);
    EXPECT_TRUE(run->onlyNew);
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
        QStringLiteral("[{\"district\":\"龙城区\",\"keyword\":\"酒店\",\"number\":4,\"region\":\"辽宁 锦州\","
                       "\"town\":\"凌凤街道\"}]"));
    EXPECT_EQ(peek(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    EXPECT_EQ(peek(QStringLiteral("PRAGMA user_version")).toInt(), SqliteSessionStore::SchemaVersion);
}

TEST_F(SessionStatementsTest, KeepsTheLastFiftyRunsAndTheirRows)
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

// The list of kept runs is newest first, holds what was queued and not yet
// written, tells each run's ending, and counts a run's rows by its last row
// kept (the counters lag behind the rows until the next commit).
TEST_F(SessionStatementsTest, RunsAreListedNewestFirstWithTheirEndingsAndRowCounts)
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
TEST_F(SessionStatementsTest, DeletingARunTakesItsRowsAndLeavesTheOthers)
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
TEST_F(SessionStatementsTest, UpdatingARowReplacesContactAddressAndSourcesOnly)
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

class SearchSite : public SessionStatementsTest, public testing::WithParamInterface<SearchSiteRow>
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
    store->setSearch(id, current, { next }, 2, 0, 0);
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

// A row that brings a shop new to the list of shops seen keeps it, keys and
// all, in the row's own transaction; a row of a shop seen again moves its
// last sighting on. The shops stay when their runs go, deleted or past the
// runs kept, and forgetting them leaves the runs.
TEST_F(SessionStatementsTest, ShopsSeenComeBackWithTheirKeysAndOutliveTheirRuns)
{
    reopen();
    const qint64 first = store->beginRun(sampleRun(), {});
    const SessionRow a = sampleRow(1);
    SessionRow b = sampleRow(2, QStringLiteral("海底捞火锅（春熙路店）"));
    b.contact = QStringLiteral("028-85551234 400-800-1234");
    b.address = QStringLiteral("成都市锦江区春熙路55号华联商厦L4-122");
    store->addRow(first, a, newShop(1, a));
    store->addRow(first, b, newShop(2, b));
    const qint64 second = store->beginRun(sampleRun(), {});
    SessionRow again = sampleRow(1);
    again.collectedAtMs = 1800000000000;
    store->addRow(second, again, SeenShopRecord { 1, false, ShopKey() });
    store->deleteRun(first);
    for (int i = 0; i < SqliteSessionStore::RunsKept; ++i)
        store->beginRun(sampleRun(), {});
    store->sync();
    EXPECT_EQ(
        peek(QStringLiteral("SELECT count(*) FROM runs WHERE id IN (%1, %2)").arg(first).arg(second)).toInt(),
        0);

    reopen();
    const std::shared_ptr<SeenShops> shops = readShopsOf(*store);
    ASSERT_TRUE(shops);
    EXPECT_EQ(shops->size(), 2);
    EXPECT_EQ(shops->find(shopKeyOf(a)), 1);
    EXPECT_EQ(shops->find(shopKeyOf(b)), 2);
    EXPECT_EQ(peek(QStringLiteral("SELECT first_seen || ' ' || last_seen || ' ' || first_run || ' ' || title "
                                  "FROM seen_shops WHERE id = 1"))
                  .toString(),
        QStringLiteral("%1 1800000000000 %2 %3").arg(a.collectedAtMs).arg(first).arg(a.title));
    EXPECT_EQ(
        peek(QStringLiteral("SELECT name || '|' || branch || '|' || unit || '|' || numbers FROM seen_shops "
                            "WHERE id = 2"))
            .toString(),
        QStringLiteral("海底捞火锅春熙路店|春熙路|4-122|+862885551234 +864008001234"));

    store->forgetSeenShops();
    store->sync();
    reopen();
    EXPECT_EQ(readShopsOf(*store)->size(), 0);
    EXPECT_EQ(peek(QStringLiteral("SELECT count(*) FROM seen_shops")).toInt(), 0);
    EXPECT_EQ(store->runs().size(), SqliteSessionStore::RunsKept);
}

} // namespace
