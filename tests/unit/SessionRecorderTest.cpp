#include "engine/SessionRecorder.h"

#include "data/SqliteSessionStore.h"
#include "engine/DriverCommon.h"
#include "support/EngineFixture.h"
#include "support/FakeSessionStore.h"
#include "support/FakeSessionWindow.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString Region = QStringLiteral("辽宁 朝阳");
const QString Keyword = QStringLiteral("餐饮");

// A listing as the bridge hands it over for the current search.
void addListing(RunController &controller, const QString &title, const QString &address)
{
    controller.table().addListing(title, QStringLiteral("13904210001"), address,
        DriverCommon::rowRegion(controller), DriverCommon::rowKeyword(controller));
}

class SessionRecorderTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        sessionWindow.controls = &inputs;
        controller.setSession(&recorder);
    }

    QStringList gridRows() const
    {
        QStringList rows;
        for (int r = 1; r < table.gridRowCount(); ++r)
            rows.append(table.rowTexts(r).join(QLatin1Char('|')));
        return rows;
    }

    // An unfinished run of three rows, stopped in the first district with
    // one row and two duplicates of that search already seen.
    void keepUnfinishedRun()
    {
        SessionRun kept;
        kept.id = 7;
        kept.site = ProviderSogou;
        kept.region = Region;
        kept.keyword = Keyword;
        kept.exclude = QStringLiteral("广告, 中介");
        kept.mobileOnly = true;
        kept.current = { QStringLiteral("双塔区"), QString() };
        kept.queue = { { QStringLiteral("龙城区"), QString() } };
        kept.rowCount = 3;
        kept.duplicateCount = 4;
        kept.searchStartRows = 2;
        kept.searchStartDuplicates = 2;
        store.unfinished = kept;
        for (int n = 1; n <= 3; ++n) {
            store.unfinishedRows.append(
                SessionRow { n, QStringLiteral("店%1").arg(n), QStringLiteral("13904210001"),
                    QStringLiteral("路%1号").arg(n), Region, Keyword + QLatin1Char(' '), 0, ProviderSogou });
        }
    }

    FakeSessionStore store;
    FakeSessionWindow sessionWindow;
    SessionRecorder recorder { store, controller, sessionWindow };
};

TEST_F(SessionRecorderTest, RunIsRecordedAsItGoesAndCommittedByTheNextTick)
{
    recorder.open(dataFolder());
    EXPECT_EQ(store.openedFolder, dataFolder());
    inputs.exclude = QStringLiteral("广告");
    inputs.checkBox2 = true;
    start(Region, Keyword);

    ASSERT_EQ(store.begun.size(), 1);
    const SessionRun &begun = store.begun.first();
    EXPECT_EQ(begun.site, ProviderSogou);
    EXPECT_EQ(begun.region, Region);
    EXPECT_EQ(begun.keyword, Keyword);
    EXPECT_EQ(begun.exclude, QStringLiteral("广告"));
    EXPECT_FALSE(begun.mobileOnly);
    EXPECT_TRUE(begun.requireContact);
    EXPECT_GT(begun.startedAtMs, 0);
    EXPECT_EQ(begun.current, (SessionSearch { QString(), Keyword, Region }));
    // The districts are still to come even before the first tick queues them.
    EXPECT_EQ(begun.queue,
        (QList<SessionSearch> {
            { QStringLiteral("双塔区"), Keyword, Region }, { QStringLiteral("龙城区"), Keyword, Region } }));
    EXPECT_EQ(begun.searchTotal, 3);
    EXPECT_TRUE(store.uncommitted().isEmpty());

    addListing(controller, QStringLiteral("甲"), QStringLiteral("一号"));
    addListing(controller, QStringLiteral("乙"), QStringLiteral("二号"));
    addListing(controller, QStringLiteral("甲"), QStringLiteral("一号"));
    addListing(controller, QString(), QStringLiteral("dropped: no name"));
    EXPECT_EQ(store.uncommitted(), (QStringList { "row 1 #1 甲", "row 1 #2 乙" }));

    tick();
    EXPECT_TRUE(store.uncommitted().isEmpty()) << "the tick commits what came before it";
    EXPECT_TRUE(store.writes().contains(QStringLiteral("counts 1 2/1")));

    DriverCommon::completedQuery(controller);
    EXPECT_EQ(store.writes().last(), QStringLiteral("search 1 双塔区|餐饮 [龙城区|餐饮] 2/1"));
    EXPECT_TRUE(store.uncommitted().isEmpty()) << "a change of search is committed at once";

    addListing(controller, QStringLiteral("丙"), QStringLiteral("三号"));
    EXPECT_EQ(store.added.last().number, 3);
    EXPECT_EQ(store.added.last().industry, QStringLiteral("餐饮 "));
    EXPECT_EQ(store.added.last().site, ProviderSogou);
    EXPECT_GT(store.added.last().collectedAtMs, 0);

    display.stopEnabled = true;
    controller.stopBtnClick();
    EXPECT_EQ(
        store.writes().mid(store.writes().size() - 2), (QStringList { "counts 1 3/1", "end 1 stopped" }));
    EXPECT_EQ(store.log.last(), QStringLiteral("sync"));
}

TEST_F(SessionRecorderTest, EmptyQueueEndsTheRunAsFinished)
{
    recorder.open(dataFolder());
    start(QStringLiteral("某省 无名"), Keyword);
    DriverCommon::completedQuery(controller);
    EXPECT_EQ(run.currentStep, 999);
    EXPECT_EQ(store.writes().last(), QStringLiteral("end 1 finished"));
}

TEST_F(SessionRecorderTest, StartKeepsTheOneRowItDoesNotClearAndClearingLeavesTheRunAsHistory)
{
    recorder.open(dataFolder());
    start(Region, Keyword);
    addListing(controller, QStringLiteral("甲"), QStringLiteral("一号"));
    controller.stopBtnClick();

    // One row is not cleared by a start; it shows as row 1 of the new run too.
    start(Region, Keyword);
    ASSERT_EQ(store.carried.size(), 2);
    ASSERT_EQ(store.carried.at(1).size(), 1);
    EXPECT_EQ(store.carried.at(1).first().number, 1);
    EXPECT_EQ(store.carried.at(1).first().title, QStringLiteral("甲"));
    addListing(controller, QStringLiteral("乙"), QStringLiteral("二号"));
    EXPECT_EQ(store.added.last().number, 2);
    controller.stopBtnClick();

    // Two rows are: the run they belong to is marked, not forgotten.
    start(Region, Keyword);
    EXPECT_TRUE(store.writes().contains(QStringLiteral("cleared 2")));
    EXPECT_TRUE(store.carried.at(2).isEmpty());
    controller.stopBtnClick();

    display.stopEnabled = false;
    controller.clearBtnClick();
    EXPECT_EQ(store.writes().last(), QStringLiteral("cleared 3"));
    EXPECT_TRUE(store.uncommitted().isEmpty());
    const int recorded = int(store.added.size());
    addListing(controller, QStringLiteral("丁"), QStringLiteral("四号"));
    EXPECT_EQ(table.cell(2, 1), QStringLiteral("丁"));
    EXPECT_EQ(store.added.size(), recorded) << "a cleared run takes no more rows";
}

TEST_F(SessionRecorderTest, UnfinishedRunComesBackAsItWasAndYesGoesOnFromTheSearchInProgress)
{
    keepUnfinishedRun();
    recorder.open(dataFolder());

    // On the window before anything is asked.
    EXPECT_TRUE(sessionWindow.questions.isEmpty());
    EXPECT_EQ(inputs.city, Region);
    EXPECT_EQ(inputs.keyword, Keyword);
    EXPECT_EQ(inputs.exclude, QStringLiteral("广告, 中介"));
    EXPECT_TRUE(inputs.checkBox1);
    EXPECT_EQ(gridRows(),
        (QStringList { "1|店1|13904210001|路1号|辽宁 朝阳|餐饮 ", "2|店2|13904210001|路2号|辽宁 朝阳|餐饮 ",
            "3|店3|13904210001|路3号|辽宁 朝阳|餐饮 " }));
    EXPECT_EQ(run.rowCount, 3);
    EXPECT_EQ(display.resultCount, QStringLiteral("3"));
    EXPECT_EQ(run.duplicateCount, 4);
    EXPECT_EQ(display.dupCount, QStringLiteral("4"));

    recorder.afterShow();
    EXPECT_EQ(
        sessionWindow.questions, QStringList { QStringLiteral("上次采集未完成（已采集 3 条），是否继续？") });
    EXPECT_TRUE(timer1.enabled);
    EXPECT_TRUE(display.stopEnabled);
    EXPECT_EQ(display.startButtonCaption, QStringLiteral("正在采集"));
    EXPECT_EQ(browser.loads, QStringList { SiteTable::current().startPage(ProviderSogou) });
    EXPECT_EQ(run.ProviderCode, ProviderSogou);
    EXPECT_EQ(run.currentStep, -2);
    EXPECT_EQ(run.currentDistrict, QStringLiteral("双塔区"));
    EXPECT_EQ(run.SearchQueue, QList<SearchEntry> { chaoyang(QStringLiteral("龙城区")) });
    EXPECT_EQ(run.excludeWords, (QStringList { QStringLiteral("广告"), QStringLiteral("中介") }));
    EXPECT_TRUE(store.begun.isEmpty()) << "the same run goes on";

    // The first tick must not queue the districts again, and types the search in progress.
    run.currentStep = 1;
    const QStringList scripts = tick();
    EXPECT_EQ(run.SearchQueue, QList<SearchEntry> { chaoyang(QStringLiteral("龙城区")) });
    ASSERT_FALSE(scripts.isEmpty());
    EXPECT_TRUE(scripts.last().contains(QStringLiteral("辽宁 朝阳 双塔区 餐饮 ")));

    // Seen again is a duplicate; new is row 4 of the same run.
    addListing(controller, QStringLiteral("店2"), QStringLiteral("路2号"));
    EXPECT_EQ(run.rowCount, 3);
    EXPECT_EQ(run.duplicateCount, 5);
    addListing(controller, QStringLiteral("店4"), QStringLiteral("路4号"));
    EXPECT_EQ(store.writes().last(), QStringLiteral("row 7 #4 店4"));
    controller.stopBtnClick();
    EXPECT_TRUE(store.writes().contains(QStringLiteral("end 7 stopped")));
}

// A resumed run opens its site as a new run does: the Baidu page is asked for
// the answers the driver reads, and the blank page the question waited behind
// is not taken for the start page, whose frames bring the first search.
TEST_F(SessionRecorderTest, ResumedRunOpensItsSiteAsANewRunDoes)
{
    keepUnfinishedRun();
    store.unfinished->site = ProviderBaidu;
    recorder.open(dataFolder());
    bridge.loadEnd(QString(), 200);
    ASSERT_TRUE(run.mainFrameLoaded);

    recorder.afterShow();
    ASSERT_TRUE(display.stopEnabled);
    EXPECT_EQ(run.ProviderCode, ProviderBaidu);
    EXPECT_EQ(browser.resourceFilter, PageBridge::relayedResources(ProviderBaidu));
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_LT(run.currentStep, 0) << "no search before the start page has loaded";
}

// A sweep of two keywords killed in the second keyword's first district.
TEST_F(SessionRecorderTest, SweepOfSeveralKeywordsGoesOnWithEachSearchsOwnKeywordAndItsCount)
{
    keepUnfinishedRun();
    store.unfinished->keyword = QStringLiteral("餐饮|酒店");
    store.unfinished->current = { QStringLiteral("双塔区"), QStringLiteral("酒店"), Region };
    store.unfinished->queue = { { QStringLiteral("龙城区"), QStringLiteral("酒店"), Region } };
    store.unfinished->searchTotal = 6;
    recorder.open(dataFolder());
    recorder.afterShow();
    ASSERT_TRUE(display.stopEnabled);
    EXPECT_FALSE(run.followBoxes);
    EXPECT_EQ(run.currentKeyword, QStringLiteral("酒店"));
    EXPECT_EQ(
        run.SearchQueue, QList<SearchEntry> { chaoyang(QStringLiteral("龙城区"), QStringLiteral("酒店")) });
    EXPECT_EQ(display.status, QStringLiteral("正在采集 5/6 朝阳 双塔区 酒店"));

    run.currentStep = 1;
    EXPECT_TRUE(tick().last().contains(QStringLiteral("\"辽宁 朝阳 双塔区 酒店 \"")));
    addListing(controller, QStringLiteral("店4"), QStringLiteral("路4号"));
    EXPECT_EQ(store.added.last().industry, QStringLiteral("酒店 "));
}

TEST_F(SessionRecorderTest, UnattendedWindowLeavesAKeptRunAloneUntilItsOwnRunEndsIt)
{
    keepUnfinishedRun();
    recorder.open(dataFolder(), false);
    EXPECT_EQ(run.rowCount, 0) << "an unattended run writes its own rows only";
    EXPECT_TRUE(table.cell(2, 1).isEmpty());
    EXPECT_TRUE(inputs.city.isEmpty());
    EXPECT_TRUE(store.writes().isEmpty());

    start(Region, Keyword);
    EXPECT_EQ(store.writes().mid(0, 2), (QStringList { "end 7 stopped", "begin 1" }));
    EXPECT_TRUE(sessionWindow.questions.isEmpty());
}

TEST_F(SessionRecorderTest, NoKeepsTheRowsAndEndsTheRunAsStopped)
{
    keepUnfinishedRun();
    sessionWindow.answer = false;
    recorder.open(dataFolder());
    recorder.afterShow();
    EXPECT_EQ(sessionWindow.questions.size(), 1);
    EXPECT_EQ(store.writes(), QStringList { QStringLiteral("end 7 stopped") });
    EXPECT_TRUE(store.uncommitted().isEmpty());
    EXPECT_FALSE(timer1.enabled);
    EXPECT_TRUE(browser.loads.isEmpty());
    EXPECT_EQ(gridRows().size(), 3);

    // The rows are that run's: clearing them marks it.
    controller.clearBtnClick();
    EXPECT_EQ(store.writes().last(), QStringLiteral("cleared 7"));
}

TEST_F(SessionRecorderTest, ResumedSearchIsNotGivenUpWhileWhatItHadSeenComesBack)
{
    keepUnfinishedRun();
    recorder.open(dataFolder());
    recorder.afterShow();
    // Three listings of the search had been seen (one row, two duplicates).
    EXPECT_EQ(run.replayUntilDuplicates, 4 + 3);

    // Reading the first pages again: one duplicate per tick, well past the
    // seven idle ticks after which a search is given up.
    run.currentStep = 3;
    tick();
    for (int i = 0; i < 3; ++i) {
        addListing(
            controller, QStringLiteral("店%1").arg(i % 3 + 1), QStringLiteral("路%1号").arg(i % 3 + 1));
        tick();
        EXPECT_EQ(run.stallCount, 0) << "tick " << i;
    }
    // Past them, duplicates are no progress again: the last page read over
    // and over ends the search as before.
    for (int i = 0; i < 7; ++i) {
        addListing(controller, QStringLiteral("店1"), QStringLiteral("路1号"));
        tick();
    }
    EXPECT_EQ(run.currentDistrict, QStringLiteral("龙城区"));
    EXPECT_EQ(run.replayUntilDuplicates, -1);
}

TEST_F(SessionRecorderTest, StoreProblemIsToldOnceWhereverItShowsUp)
{
    store.opens = false;
    store.currentProblem = SessionProblem { SessionProblem::Kind::Busy, QStringLiteral("/data/sessions.db"),
        QString(), QString(), true };
    recorder.open(dataFolder());
    EXPECT_TRUE(sessionWindow.notices.isEmpty()) << "told once the window shows";
    recorder.afterShow();
    ASSERT_EQ(sessionWindow.notices.size(), 1);
    EXPECT_TRUE(sessionWindow.notices.first().contains(QStringLiteral("/data/sessions.db")));
    EXPECT_TRUE(sessionWindow.questions.isEmpty());

    // The run goes on in memory as before, and nothing is said again.
    start(Region, Keyword);
    addListing(controller, QStringLiteral("甲"), QStringLiteral("一号"));
    tick();
    controller.stopBtnClick();
    EXPECT_EQ(sessionWindow.notices.size(), 1);
    EXPECT_EQ(table.cell(2, 1), QStringLiteral("甲"));
    EXPECT_TRUE(store.writes().isEmpty());
}

TEST_F(SessionRecorderTest, WriteFailureInTheMiddleOfARunIsToldAtTheNextTick)
{
    recorder.open(dataFolder());
    recorder.afterShow();
    start(Region, Keyword);
    tick();
    EXPECT_TRUE(sessionWindow.notices.isEmpty());
    store.currentProblem = SessionProblem { SessionProblem::Kind::CannotWrite,
        QStringLiteral("/data/sessions.db"), QStringLiteral("database or disk is full"), QString(), true };
    addListing(controller, QStringLiteral("甲"), QStringLiteral("一号"));
    tick();
    tick();
    controller.stopBtnClick();
    ASSERT_EQ(sessionWindow.notices.size(), 1);
    EXPECT_TRUE(sessionWindow.notices.first().contains(QStringLiteral("database or disk is full")));
    EXPECT_EQ(table.cell(2, 1), QStringLiteral("甲")) << "the table is not touched";
}

struct ProblemRow
{
    const char *name;
    SessionProblem problem;
    QStringList mentions;
};
void PrintTo(const ProblemRow &row, std::ostream *os)
{
    *os << row.name;
}

class ProblemNotice : public testing::TestWithParam<ProblemRow>
{
};

TEST_P(ProblemNotice, NamesTheFileTheReasonAndWhatBecomesOfTheRows)
{
    const QString text = SessionRecorder::problemText(GetParam().problem);
    for (const QString &part : GetParam().mentions)
        EXPECT_TRUE(text.contains(part)) << text.toStdString() << " lacks " << part.toStdString();
}

const QString File = QStringLiteral("/home/u/VintorDitu/sessions.db");
const QString Aside = QStringLiteral("/home/u/VintorDitu/sessions-damaged-20250101-101010.db");

INSTANTIATE_TEST_SUITE_P(Kinds, ProblemNotice,
    testing::Values(ProblemRow { "Busy", { SessionProblem::Kind::Busy, File, QString(), QString(), true },
                        { File, QStringLiteral("另一个程序窗口"), QStringLiteral("只保存在内存中") } },
        ProblemRow { "CannotOpen",
            { SessionProblem::Kind::CannotOpen, File, QStringLiteral("文件夹不可写入"), QString(), true },
            { File, QStringLiteral("文件夹不可写入"), QStringLiteral("只保存在内存中") } },
        ProblemRow { "CannotWrite",
            { SessionProblem::Kind::CannotWrite, File, QStringLiteral("disk I/O error"), QString(), true },
            { File, QStringLiteral("disk I/O error"), QStringLiteral("从现在起只保存在内存中") } },
        ProblemRow { "MovedAside",
            { SessionProblem::Kind::MovedAside, File, QStringLiteral("file is not a database"), Aside,
                false },
            { File, QStringLiteral("file is not a database"), Aside } },
        ProblemRow { "MovedAsideThenCannotOpen",
            { SessionProblem::Kind::CannotOpen, File, QStringLiteral("disk full"), Aside, true },
            { File, QStringLiteral("disk full"), Aside, QStringLiteral("只保存在内存中") } }),
    [](const testing::TestParamInfo<ProblemRow> &info) { return std::string(info.param.name); });

// The window goes away in the middle of a run, with the real store: a new
// window on the same folder shows the rows and goes on with the run.
TEST(SessionRecorderOnDisk, RunKeptOnDiskComesBackAfterTheWindowWentAwayMidRun)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVANE_SOURCE_DIR "/resources/cityarea.txt"),
        folder.filePath(QStringLiteral("cityarea.txt"))));

    struct Window : EngineParts
    {
        explicit Window(const QString &path)
        {
            controller.setDataFolder(path);
            controller.setSession(&recorder);
            table.setUpHeader();
            sessionWindow.controls = &inputs;
            recorder.open(path);
        }
        SqliteSessionStore store;
        FakeSessionWindow sessionWindow;
        SessionRecorder recorder { store, controller, sessionWindow };
    };

    QStringList shown;
    {
        Window first(folder.path());
        first.recorder.afterShow();
        EXPECT_TRUE(first.sessionWindow.questions.isEmpty());
        first.inputs.city = Region;
        first.inputs.keyword = Keyword;
        first.controller.caijiClick();
        first.controller.Timer1Timer();
        addListing(first.controller, QStringLiteral("甲"), QStringLiteral("一号"));
        addListing(first.controller, QStringLiteral("乙"), QStringLiteral("二号"));
        DriverCommon::completedQuery(first.controller);
        addListing(first.controller, QStringLiteral("甲"), QStringLiteral("一号"));
        addListing(first.controller, QStringLiteral("丙"), QStringLiteral("三号"));
        for (int r = 1; r < first.table.gridRowCount(); ++r)
            shown.append(first.table.rowTexts(r).join(QLatin1Char('|')));
        ASSERT_EQ(shown.size(), 3);
    }

    Window second(folder.path());
    QStringList restored;
    for (int r = 1; r < second.table.gridRowCount(); ++r)
        restored.append(second.table.rowTexts(r).join(QLatin1Char('|')));
    EXPECT_EQ(restored, shown);
    EXPECT_EQ(second.display.dupCount, QStringLiteral("1"));
    second.recorder.afterShow();
    EXPECT_EQ(second.sessionWindow.questions,
        QStringList { QStringLiteral("上次采集未完成（已采集 3 条），是否继续？") });
    EXPECT_TRUE(second.timer1.enabled);
    EXPECT_EQ(second.run.currentDistrict, QStringLiteral("双塔区"));
    EXPECT_EQ(second.run.SearchQueue, QList<SearchEntry> { chaoyang(QStringLiteral("龙城区")) });
}

} // namespace
