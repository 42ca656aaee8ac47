#include "engine/RunHistory.h"

#include "data/SqliteSessionStore.h"
#include "engine/Lane.h"
#include "engine/SessionRecorder.h"
#include "support/EngineFixture.h"
#include "support/FakeUserQuestions.h"

#include <QDateTime>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace {

// What a done callback of RunHistory::open was told.
struct OpenAnswer
{
    bool opened = false;
    QString message;
};

// A collector on a real store in the test's data folder, so that the runs
// the history lists are those the recorder wrote.
class RunHistoryTest : public ::testing::Test, protected TestDataFolder, protected EngineParts
{
protected:
    RunHistoryTest()
        : EngineParts(dataFolder(), std::make_unique<SqliteSessionStore>())
    { }

    void SetUp() override
    {
        ASSERT_TRUE(isReady());
        openSession(true);
        ASSERT_TRUE(collector.store().isOpen());
    }

    RunHistory &history() { return collector.history(); }
    ISessionStore &kept() { return collector.store(); }

    // A run written straight into the store, with rows numbered as given.
    qint64 keep(SessionEnding ending, const QList<int> &numbers, const QList<int> &sites = { 4 },
        const QStringList &regions = { QStringLiteral("辽宁 朝阳") }, int duplicates = 0)
    {
        SessionRun run;
        run.site = sites.value(0);
        run.sites = sites;
        run.region = regions.value(0);
        run.regions = regions;
        run.keyword = QStringLiteral("餐饮");
        run.startedAtMs = QDateTime(QDate(2026, 3, 5), QTime(9, 7)).toMSecsSinceEpoch();
        run.duplicateCount = duplicates;
        // Each region once, and its two districts.
        run.searchTotal = int(regions.size()) * 3;
        QList<SessionRow> rows;
        for (const int n : numbers) {
            rows.append(SessionRow { n, QStringLiteral("店%1").arg(n),
                QStringLiteral("1390421%1").arg(n, 4, 10, QLatin1Char('0')),
                QStringLiteral("朝阳大街%1号").arg(n), run.region, QStringLiteral("餐饮 "), 0, run.site });
        }
        const qint64 id = kept().beginRun(run, rows);
        if (ending != SessionEnding::Running)
            kept().endRun(id, ending, run.startedAtMs + 60000);
        kept().sync();
        return id;
    }

    // Starts a run on Sogou as the window's start button does.
    bool start()
    {
        const std::optional<RunSettings> settings = RunSettings::fromBoxes(
            Site::Sogou, QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), QString(), false, false);
        return settings && collector.startRun(*settings);
    }

    // As the Sogou driver hands over a listing of its lane's search in progress.
    void addListing(const QString &title, const QString &contact, const QString &address)
    {
        collector.lane(Site::Sogou)->addListing(title, contact, address);
    }

    // Opens a kept run and waits for the answer.
    OpenAnswer open(qint64 id)
    {
        std::optional<OpenAnswer> answer;
        history().open(id, questions, [&answer](bool opened, const QString &message) {
            answer = OpenAnswer { opened, message };
        });
        EXPECT_TRUE(QTest::qWaitFor([&answer] { return answer.has_value(); }, 5000));
        return answer.value_or(OpenAnswer { false, QStringLiteral("no answer") });
    }

    QStringList gridRows() const
    {
        QStringList rows;
        for (int r = 1; r < table.gridRowCount(); ++r)
            rows.append(table.rowTexts(r).join(QLatin1Char('|')));
        return rows;
    }

    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    FakeUserQuestions questions;
};

// Each ending in the list's words: a run whose process died never ended and
// is not the one collecting now.
TEST_F(RunHistoryTest, ListShowsEveryRunNewestFirstInTheWindowsWords)
{
    const qint64 finished = keep(SessionEnding::Finished, { 1, 2, 3 }, { 4, 1 },
        { QStringLiteral("辽宁 朝阳"), QStringLiteral("北京") });
    const qint64 stopped = keep(SessionEnding::Stopped, { 1 }, { 3 });
    const qint64 died = keep(SessionEnding::Running, { 1, 2 }, { 2 });
    ASSERT_TRUE(start());
    addListing(QStringLiteral("正在采的店"), QStringLiteral("13904219999"), QStringLiteral("新华路1号"));
    const qint64 current = collector.session().runInProgress();
    ASSERT_GT(current, died);

    const QList<HistoryEntry> entries = history().entries();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries.at(0).id, current);
    EXPECT_EQ(entries.at(0).ending, QStringLiteral("进行中"));
    EXPECT_TRUE(entries.at(0).inProgress);
    EXPECT_EQ(entries.at(0).rows, 1) << "with the rows it has so far";
    EXPECT_EQ(entries.at(1).id, died);
    EXPECT_EQ(entries.at(1).ending, QStringLiteral("中断"));
    EXPECT_FALSE(entries.at(1).inProgress);
    EXPECT_EQ(entries.at(1).maps, QStringLiteral("360地图"));
    EXPECT_EQ(entries.at(2).id, stopped);
    EXPECT_EQ(entries.at(2).ending, QStringLiteral("已停止"));
    EXPECT_EQ(entries.at(2).maps, QStringLiteral("百度地图"));
    EXPECT_EQ(entries.at(3).id, finished);
    EXPECT_EQ(entries.at(3).cells(),
        (QStringList { QStringLiteral("2026-03-05 09:07"), QStringLiteral("搜狗地图、高德地图"),
            QStringLiteral("辽宁 朝阳、北京"), QStringLiteral("餐饮"), QStringLiteral("3"),
            QStringLiteral("6"), QStringLiteral("完成") }));
    EXPECT_EQ(RunHistory::columnTitles(),
        (QStringList { QStringLiteral("时间"), QStringLiteral("地图"), QStringLiteral("地区"),
            QStringLiteral("关键词"), QStringLiteral("行数"), QStringLiteral("搜索数"),
            QStringLiteral("结束") }));

    // The command line's lines: the id, then the same columns; a tab typed
    // into a box does not split a field.
    HistoryEntry typed = entries.at(3);
    typed.keywords = QStringLiteral("餐饮\t酒店");
    EXPECT_EQ(RunHistory::listText({ typed }),
        QStringLiteral("%1\t2026-03-05 09:07\t搜狗地图、高德地图\t辽宁 朝阳、北京\t餐饮 酒店\t3\t6\t完成\n")
            .arg(finished));

    // Once stopped, the run is one that ended.
    collector.stopRun();
    EXPECT_EQ(history().entries().first().ending, QStringLiteral("已停止"));
}

// Opening puts the kept rows in, numbers and gaps as they were, with the
// run's duplicate count; an empty table is not asked about.
TEST_F(RunHistoryTest, OpeningIntoAnEmptyTableAsksNothingAndShowsTheRunAsItWas)
{
    const qint64 id = keep(SessionEnding::Finished, { 1, 2, 4 }, { 4 }, { QStringLiteral("辽宁 朝阳") }, 5);

    const OpenAnswer answer = open(id);
    EXPECT_TRUE(answer.opened) << answer.message.toStdString();
    EXPECT_TRUE(questions.asked.isEmpty());
    EXPECT_EQ(gridRows(),
        (QStringList { QStringLiteral("1|店1|13904210001|朝阳大街1号|辽宁 朝阳|餐饮 "),
            QStringLiteral("2|店2|13904210002|朝阳大街2号|辽宁 朝阳|餐饮 "), QStringLiteral("|||||"),
            QStringLiteral("4|店4|13904210004|朝阳大街4号|辽宁 朝阳|餐饮 ") }));
    EXPECT_EQ(run.rowCount, 4);
    EXPECT_EQ(collector.rowCountText(), QStringLiteral("4"));
    EXPECT_EQ(collector.duplicateCountText(), QStringLiteral("5"));
}

struct FullTableRow
{
    const char *name;
    bool answer;
};
void PrintTo(const FullTableRow &row, std::ostream *os)
{
    *os << row.name;
}

class OpeningIntoAFullTable : public RunHistoryTest, public testing::WithParamInterface<FullTableRow>
{
};

// The same question as the clear button's; "否" keeps everything as it was.
TEST_P(OpeningIntoAFullTable, AsksTheClearQuestionFirst)
{
    const qint64 first = keep(SessionEnding::Stopped, { 1, 2 });
    const qint64 second = keep(SessionEnding::Finished, { 1, 2, 3 }, { 1 });
    ASSERT_TRUE(open(first).opened);
    const QStringList before = gridRows();
    ASSERT_EQ(before.size(), 2);

    questions.answer = GetParam().answer;
    const OpenAnswer answer = open(second);
    EXPECT_EQ(questions.asked, QStringList { QStringLiteral("表格中有 2 行数据，确定清空吗？") });
    EXPECT_EQ(questions.asked.value(0), RunHistory::clearQuestion(2));
    EXPECT_EQ(answer.opened, GetParam().answer);
    EXPECT_TRUE(answer.message.isEmpty()) << "the user's own choice needs no notice";
    if (GetParam().answer) {
        EXPECT_EQ(gridRows().size(), 3);
        EXPECT_EQ(run.rowCount, 3);
    } else {
        EXPECT_EQ(gridRows(), before);
        EXPECT_EQ(run.rowCount, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(History, OpeningIntoAFullTable,
    testing::Values(FullTableRow { "Yes", true }, FullTableRow { "No", false }),
    [](const testing::TestParamInfo<FullTableRow> &info) { return std::string(info.param.name); });

// While a run collects, nothing is opened over its table, and the run itself
// cannot be deleted; other runs can.
TEST_F(RunHistoryTest, TheRunInProgressIsNeitherOpenedOverNorDeleted)
{
    const qint64 older = keep(SessionEnding::Finished, { 1 });
    const qint64 other = keep(SessionEnding::Finished, { 1 });
    ASSERT_TRUE(start());
    addListing(QStringLiteral("正在采的店"), QStringLiteral("13904219999"), QStringLiteral("新华路1号"));
    const qint64 current = collector.session().runInProgress();

    for (const qint64 id : { older, current }) {
        const OpenAnswer answer = open(id);
        EXPECT_FALSE(answer.opened);
        EXPECT_EQ(answer.message, QStringLiteral("正在采集，请先停止采集再打开记录"));
    }
    EXPECT_TRUE(questions.asked.isEmpty()) << "refused before anything is asked";
    EXPECT_EQ(gridRows().size(), 1);

    QString why;
    EXPECT_FALSE(history().deleteRun(current, &why));
    EXPECT_EQ(why, QStringLiteral("这次采集正在进行，不能删除"));
    EXPECT_TRUE(history().deleteRun(other, &why));
    addListing(QStringLiteral("又一家"), QStringLiteral("13904218888"), QStringLiteral("新华路2号"));
    collector.stopRun();
    QList<qint64> ids;
    for (const HistoryEntry &entry : history().entries())
        ids.append(entry.id);
    EXPECT_EQ(ids, (QList<qint64> { current, older }));
    EXPECT_EQ(kept().rows(current).size(), 2) << "the run went on being recorded";
}

// A run started after a kept run was opened carries its rows, as a run
// started on any table with rows; a kept run deleted after its rows showed
// takes nothing more in.
TEST_F(RunHistoryTest, DeletingTheRunTheTableShowsStopsRecordingIntoIt)
{
    ASSERT_TRUE(start());
    addListing(QStringLiteral("店甲"), QStringLiteral("13904210001"), QStringLiteral("新华路1号"));
    const qint64 id = collector.session().runInProgress();
    collector.stopRun();

    QString why;
    ASSERT_TRUE(history().deleteRun(id, &why));
    // A listing that reaches the table after the run stopped.
    addListing(QStringLiteral("店乙"), QStringLiteral("13904210002"), QStringLiteral("新华路2号"));
    kept().sync();
    EXPECT_TRUE(history().entries().isEmpty());
    EXPECT_TRUE(kept().rows(id).isEmpty());
    EXPECT_FALSE(history().run(id).has_value());

    const OpenAnswer answer = open(id);
    EXPECT_FALSE(answer.opened);
    EXPECT_EQ(answer.message, QStringLiteral("这次采集的记录已不存在"));
    EXPECT_EQ(gridRows().size(), 2) << "the table keeps what it showed";
}

// A kept run goes through the table's own exporters: its CSV is the CSV of
// the same rows exported from the window, byte for byte, before and after
// the run is opened into the table again.
TEST_F(RunHistoryTest, KeptRunExportsAsTheSameRowsFromTheTable)
{
    ASSERT_TRUE(start());
    addListing(QStringLiteral("O'Brien \"小馆\", 分店"), QStringLiteral("电话:0421-2812345 13904210001"),
        QStringLiteral("朝阳大街1号\n二楼"));
    addListing(QStringLiteral("=1+1"), QStringLiteral("013904210002"), QStringLiteral("-2号"));
    addListing(QStringLiteral("O'Brien \"小馆\", 分店"), QStringLiteral("13904210003"),
        QStringLiteral("朝阳大街1号\n二楼")); // a duplicate: not a row
    addListing(QStringLiteral("无电话"), QString(), QStringLiteral("龙城区"));
    const qint64 id = collector.session().runInProgress();
    collector.stopRun();
    ASSERT_EQ(run.rowCount, 3);

    const QString fromTable = QDir(dataFolder()).filePath(QStringLiteral("table.csv"));
    const QString fromHistory = QDir(dataFolder()).filePath(QStringLiteral("history.csv"));
    ASSERT_TRUE(TableExport::saveCsv(fromTable, table.snapshot()).ok);
    const ExportOutcome outcome = history().exportRun(id, ExportFormat::Csv, fromHistory);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(outcome.rows, 3);
    EXPECT_EQ(readAll(fromHistory), readAll(fromTable));
    EXPECT_TRUE(readAll(fromHistory).contains("=1+1") && !readAll(fromHistory).contains(",=1+1"))
        << "the formula guard of the table's export";

    collector.clearTable();
    ASSERT_TRUE(open(id).opened);
    ASSERT_TRUE(TableExport::saveCsv(fromTable, table.snapshot()).ok);
    EXPECT_EQ(readAll(fromHistory), readAll(fromTable));

    std::optional<TableSnapshot> read;
    bool answered = false;
    history().readSnapshot(id, [&](const std::optional<TableSnapshot> &snapshot) {
        read = snapshot;
        answered = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&answered] { return answered; }, 5000));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->header, table.snapshot().header);
    EXPECT_EQ(read->rowCount(), 3);

    const ExportOutcome unknown = history().exportRun(id + 100, ExportFormat::Csv, fromHistory);
    EXPECT_FALSE(unknown.ok);
    EXPECT_FALSE(unknown.error.isEmpty());
}

} // namespace
