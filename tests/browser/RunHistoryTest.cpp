/*
 * Tests the run history in two ways. RunHistoryCommands starts the program as a child process with
 * no display and checks its --list-runs and --export-run commands. HistoryWindow drives the main
 * window's 历史记录 dialog and checks that it can open a run into the table, export it, delete it and
 * forget the shops seen. Both fixtures first write runs through SqliteSessionStore into a
 * VintorDitu folder under a temporary APPDATA. They then close or sync the store before the
 * program or window reads the folder.
 */
#include "engine/RunHistory.h"

#include "BrowserTestSupport.h"
#include "app/HistoryDialog.h"
#include "app/MainWindow.h"
#include "data/ResultTable.h"
#include "data/SeenShops.h"
#include "data/SqliteSessionStore.h"
#include "engine/Collector.h"
#include "export/ExportController.h"
#include "support/FakeExportPrompts.h"
#include "support/FakeUserQuestions.h"
#include "support/ScopedEnv.h"
#include "support/SessionStoreFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The program started from a shell without a display, for the history's
// commands, which need neither a display nor the browser.
struct Finished
{
    // Stays -1 when the process ran out of time or crashed, so neither case can pass as exit
    // status 0.
    int status = -1;
    QString out;
    QString err;
};

// Each test gets a fresh APPDATA folder and a separate working folder. Relative export names given
// on the command line land in the working folder.
class RunHistoryCommands : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_appData.isValid());
        ASSERT_TRUE(m_work.isValid());
        // The store opens inside this folder, so the folder must exist before keepRuns or the
        // program uses it.
        ASSERT_TRUE(QDir().mkpath(dataFolder()));
    }

    QString dataFolder() const { return QDir(m_appData.path()).filePath(QStringLiteral("VintorDitu")); }
    QString work(const QString &name) const { return QDir(m_work.path()).filePath(name); }

    // Runs the executable with APPDATA pointing at the temporary folder. It waits up to 60
    // seconds; on a timeout it kills the process and returns status -1 with empty output.
    Finished orvane(const QStringList &arguments)
    {
        QProcess process;
        process.setProgram(QStringLiteral(ORVANE_EXECUTABLE));
        process.setArguments(arguments);
        process.setWorkingDirectory(m_work.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("APPDATA"), m_appData.path());
        // With these variables removed, the commands get no display to use.
        for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
            env.remove(QLatin1String(name));
        process.setProcessEnvironment(env);
        process.start();
        Finished result;
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        // A crash exit maps to -1 rather than to whatever exit code Qt reports.
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        result.err = QString::fromLocal8Bit(process.readAllStandardError());
        return result;
    }

    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        // A missing or unreadable file gives an empty array, so startsWith checks on it fail
        // instead of erroring.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Two runs: one finished with three rows on two maps, then one whose
    // process died with one row.
    void keepRuns(SqliteSessionStore &store)
    {
        ASSERT_TRUE(store.open(dataFolder()));
        SessionRun run;
        run.site = 4;
        run.sites = { 4, 1 };
        run.region = QStringLiteral("辽宁 朝阳");
        run.regions = { run.region, QStringLiteral("北京") };
        run.keyword = QStringLiteral("餐饮");
        run.startedAtMs = QDateTime(QDate(2026, 3, 5), QTime(9, 7)).toMSecsSinceEpoch();
        run.searchTotal = 16;
        QList<SessionRow> rows;
        for (int n = 1; n <= 3; ++n) {
            // The title holds a comma and double quotes, so the CSV export must quote it and
            // double the inner quotes. The keyword's trailing space must survive into the CSV.
            rows.append(SessionRow { n, QStringLiteral("店%1, \"分店\"").arg(n),
                QStringLiteral("1390421000%1").arg(n), QStringLiteral("朝阳大街%1号").arg(n), run.region,
                QStringLiteral("餐饮 "), 0, 4 });
        }
        // beginRun's return value is the run id that the commands take on their command line.
        m_finished = store.beginRun(run, rows);
        store.endRun(m_finished, SessionEnding::Finished, run.startedAtMs + 60000);
        // The second run reuses the first run's fields, changing only the map, the regions, the
        // total and the start time. It is never ended, so it stays unfinished.
        run.sites = { 3 };
        run.site = 3;
        run.regions = { run.region };
        run.searchTotal = 0; // kept by a version that did not count them
        // Starting one hour (3600000 ms) after 09:07 makes this run list as 10:07, ahead of the
        // first.
        run.startedAtMs += 3600000;
        m_died = store.beginRun(run, { rows.first() });
        // The sync makes the writes visible to the child process, which opens the file on its own.
        store.sync();
    }

    qint64 m_finished = 0;
    qint64 m_died = 0;

private:
    QTemporaryDir m_appData;
    QTemporaryDir m_work;
};

TEST_F(RunHistoryCommands, ListRunsPrintsOneLinePerRunNewestFirst)
{
    // With no run kept yet, the command still exits with 0 and prints nothing at all.
    const Finished none = orvane({ "--list-runs" });
    EXPECT_EQ(none.status, 0) << none.err.toStdString();
    EXPECT_TRUE(none.out.isEmpty()) << "no run kept yet";

    {
        SqliteSessionStore store;
        keepRuns(store);
        // While a program holds the folder, its unfinished run is the one
        // it collects now.
        const Finished held = orvane({ "--list-runs" });
        EXPECT_EQ(held.status, 0) << held.err.toStdString();
        EXPECT_EQ(held.out.split(QLatin1Char('\n')).value(0).section(QLatin1Char('\t'), 7),
            QStringLiteral("进行中"));
    }
    // The store has gone out of scope here, so the unfinished run now shows a different state than
    // it did while the folder was held.
    const Finished listed = orvane({ "--list-runs" });
    ASSERT_EQ(listed.status, 0) << listed.err.toStdString();
    // The fields are id, start time, maps, regions, keyword, rows, search total and state. The
    // total of 0 prints as an empty field.
    EXPECT_EQ(listed.out,
        QStringLiteral("%1\t2026-03-05 10:07\t百度地图\t辽宁 朝阳\t餐饮\t1\t\t中断\n"
                       "%2\t2026-03-05 09:07\t搜狗地图、高德地图\t辽宁 朝阳、北京\t餐饮\t3\t16\t完成\n")
            .arg(m_died)
            .arg(m_finished));
}

TEST_F(RunHistoryCommands, ExportRunWritesEachFileAskedForAndFollowsTheExitStatuses)
{
    {
        SqliteSessionStore store;
        keepRuns(store);
    }
    // One call writes all three formats. The relative names resolve against the working folder set
    // in orvane.
    const Finished written = orvane({ "--export-run", QString::number(m_finished), "--csv", "kept.csv",
        "--xlsx", "kept.xlsx", "--vcf", "kept.vcf" });
    ASSERT_EQ(written.status, 0) << written.err.toStdString();
    const QByteArray bytes = readAll(work(QStringLiteral("kept.csv")));
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << "the byte-order mark Excel needs";
    // The byte-order mark is stripped before the text is compared.
    const QString csv = QString::fromUtf8(bytes).remove(QChar(0xfeff));
    EXPECT_TRUE(csv.startsWith(QStringLiteral("编号,标题名称,联系方式,地址,区域,关键字,手机,固话,来源\r\n")))
        << csv.toStdString();
    EXPECT_TRUE(csv.contains(
        // Kept before rows kept their 来源: the row's own map.
        QStringLiteral(
            "3,\"店3, \"\"分店\"\"\",13904210003,朝阳大街3号,辽宁 朝阳,餐饮 ,13904210003,,搜狗地图\r\n")))
        << csv.toStdString();
    // Four line ends mean the header plus the run's three rows.
    EXPECT_EQ(csv.count(QStringLiteral("\r\n")), 4);
    // An xlsx file is a zip archive, which begins with the bytes PK.
    EXPECT_TRUE(readAll(work(QStringLiteral("kept.xlsx"))).startsWith("PK"));
    EXPECT_EQ(
        QString::fromUtf8(readAll(work(QStringLiteral("kept.vcf")))).count(QStringLiteral("BEGIN:VCARD")), 3);

    // Only two runs are kept, so this id matches none. The command exits with 2, names the id on
    // stderr and writes nothing.
    const Finished unknown = orvane({ "--export-run", QString::number(m_finished + 50), "--csv", "x.csv" });
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(unknown.err.contains(QString::number(m_finished + 50))) << unknown.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(work(QStringLiteral("x.csv"))));

    // An id that is not a number also gives exit status 2.
    const Finished bad = orvane({ "--export-run", "abc", "--csv", "x.csv" });
    EXPECT_EQ(bad.status, 2);

    // A file that cannot be written does not keep the others from being
    // written. /proc takes no new files, not even from root.
    const Finished partly = orvane({ "--export-run", QString::number(m_died), "--csv",
        QStringLiteral("/proc/orvane-kept-run.csv"), "--vcf", "died.vcf" });
    // Status 4 reports that at least one file failed. The VCF is still written, holding one card
    // for the one row of the unfinished run.
    EXPECT_EQ(partly.status, 4) << partly.err.toStdString();
    EXPECT_TRUE(partly.err.contains(QStringLiteral("/proc/orvane-kept-run.csv"))) << partly.err.toStdString();
    EXPECT_EQ(
        QString::fromUtf8(readAll(work(QStringLiteral("died.vcf")))).count(QStringLiteral("BEGIN:VCARD")), 1);
}

// The window's 历史记录 button and its list, on a data folder holding two
// runs of the store.
class HistoryWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        const QString data = QDir(m_root.path()).filePath(QStringLiteral("VintorDitu"));
        ASSERT_TRUE(QDir().mkpath(data));
        {
            SqliteSessionStore store;
            ASSERT_TRUE(store.open(data));
            SessionRun run;
            run.site = 4;
            run.sites = { 4 };
            run.region = QStringLiteral("辽宁 朝阳");
            run.regions = { run.region };
            run.keyword = QStringLiteral("餐饮");
            run.startedAtMs = QDateTime(QDate(2026, 3, 5), QTime(9, 7)).toMSecsSinceEpoch();
            QList<SessionRow> rows;
            for (int n = 1; n <= 3; ++n) {
                rows.append(
                    SessionRow { n, QStringLiteral("店%1").arg(n), QStringLiteral("1390421000%1").arg(n),
                        QStringLiteral("朝阳大街%1号").arg(n), run.region, QStringLiteral("餐饮 "), 0, 4 });
            }
            // This run starts empty, and its rows come through addRow, each with its shop. That
            // gives the three shops seen that the forgetting test counts.
            m_older = store.beginRun(run, {});
            // Each row with its shop, as a run keeps them.
            for (qint64 n = 0; n < rows.size(); ++n)
                store.addRow(m_older, rows.at(n), newShop(n + 1, rows.at(n)));
            store.endRun(m_older, SessionEnding::Finished, run.startedAtMs + 60000);
            run.keyword = QStringLiteral("酒店");
            // The newer run keeps the same start time and changes only the keyword, then ends as
            // stopped with one row.
            m_newer = store.beginRun(run, { rows.first() });
            store.endRun(m_newer, SessionEnding::Stopped, run.startedAtMs + 120000);
            store.sync();
        }
        // The window is built only after the store has closed, and it finds the data folder
        // through the APPDATA set by m_appData.
        window = std::make_unique<MainWindow>(AppSettings::fromEnvironment());
        window->setQuestions(&questions);
        window->setExportPrompts(&prompts);
        window->show();
    }
    void TearDown() override { window.reset(); }

    // Returns the dialog even when it is missing or hidden. The EXPECT only records the failure,
    // so callers ASSERT on the pointer.
    HistoryDialog *openList()
    {
        control<QPushButton>(*window, "historyButton")->click();
        HistoryDialog *dialog = window->historyDialog();
        EXPECT_TRUE(dialog && dialog->isVisible());
        return dialog;
    }

    QStringList gridRows() const
    {
        QStringList rows;
        // Grid row 0 is skipped, so a gridRowCount of 4 yields three strings.
        for (int r = 1; r < window->table().gridRowCount(); ++r)
            rows.append(window->table().rowTexts(r).join(QLatin1Char('|')));
        return rows;
    }

    QTemporaryDir m_root;
    // This member is built from m_root's path, so it must stay declared after m_root.
    ScopedEnv m_appData { "APPDATA", m_root.path().toUtf8() };
    qint64 m_older = 0;
    qint64 m_newer = 0;
    // The fakes record each question asked and export prompt shown. Their answer and fileName
    // fields set the next reply.
    FakeUserQuestions questions;
    FakeExportPrompts prompts;
    std::unique_ptr<MainWindow> window;
};

TEST_F(HistoryWindow, ListOpensARunIntoTheTableAndExportsAndDeletesOthers)
{
    HistoryDialog *dialog = openList();
    ASSERT_TRUE(dialog);
    const QTableWidget *list = dialog->findChild<QTableWidget *>(QStringLiteral("historyList"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->rowCount(), 2);
    QStringList titles;
    for (int c = 0; c < list->columnCount(); ++c)
        titles.append(list->horizontalHeaderItem(c)->text());
    EXPECT_EQ(titles, RunHistory::columnTitles());
    QStringList first;
    for (int c = 0; c < list->columnCount(); ++c)
        first.append(list->item(0, c)->text());
    // The newer run's seven columns: start time, map, region, keyword, one row, an empty search
    // total and its stopped state.
    EXPECT_EQ(first,
        (QStringList { QStringLiteral("2026-03-05 09:07"), QStringLiteral("搜狗地图"),
            QStringLiteral("辽宁 朝阳"), QStringLiteral("酒店"), QStringLiteral("1"), QString(),
            QStringLiteral("已停止") }));
    // Both runs share a start time, yet the newer one is listed first and selected.
    EXPECT_EQ(dialog->selectedId(), m_newer) << "the newest is chosen to begin with";

    // Into the empty table: nothing to ask, and the list closes on the rows.
    dialog->select(m_older);
    control<QPushButton>(*dialog, "historyOpenButton")->click();
    ASSERT_TRUE(waitFor([this] { return window->table().gridRowCount() == 4; }, 10000));
    EXPECT_TRUE(questions.asked.isEmpty());
    // The third data row matches the older run's third stored row.
    EXPECT_EQ(gridRows().value(2), QStringLiteral("3|店3|13904210003|朝阳大街3号|辽宁 朝阳|餐饮 "));
    EXPECT_TRUE(waitFor([this] { return window->historyDialog() == nullptr; }, 5000));

    // Into the full table: "否" keeps it and the list stays.
    dialog = openList();
    ASSERT_TRUE(dialog);
    list = dialog->findChild<QTableWidget *>(QStringLiteral("historyList"));
    ASSERT_TRUE(list);
    dialog->select(m_newer);
    questions.answer = false;
    control<QPushButton>(*dialog, "historyOpenButton")->click();
    pumpEvents(300);
    // The question quotes the three rows now in the table. Answering no leaves them there and
    // keeps the dialog open.
    EXPECT_EQ(questions.asked, QStringList { QStringLiteral("表格中有 3 行数据，确定清空吗？") });
    EXPECT_EQ(gridRows().size(), 3);
    ASSERT_EQ(window->historyDialog(), dialog);

    // Exported straight from the list, named after the run's own boxes.
    prompts.fileName = QDir(m_root.path()).filePath(QStringLiteral("newer.csv"));
    control<QPushButton>(*dialog, "historyCsvButton")->click();
    ASSERT_TRUE(waitFor(
        [this] { return QFileInfo::exists(prompts.fileName) && !window->exports().isBusy(); }, 10000));
    ASSERT_FALSE(prompts.questions.isEmpty());
    EXPECT_TRUE(
        QFileInfo(prompts.questions.last().proposedPath).fileName().startsWith(QStringLiteral("酒店_")))
        << prompts.questions.last().proposedPath.toStdString();
    QFile csv(prompts.fileName);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // Two line ends mean the header plus the newer run's single row.
    EXPECT_EQ(QString::fromUtf8(csv.readAll()).count(QStringLiteral("\r\n")), 2)
        << "the header and its one row";

    // Deleted after a "是".
    questions.answer = true;
    control<QPushButton>(*dialog, "historyDeleteButton")->click();
    EXPECT_EQ(questions.asked.last(), QStringLiteral("删除这次采集的记录吗？"));
    // Deleting removes the row at once, moves the selection to the remaining run and drops the run
    // from the collector's history.
    EXPECT_EQ(list->rowCount(), 1);
    EXPECT_EQ(dialog->selectedId(), m_older);
    EXPECT_FALSE(window->collector().history().run(m_newer).has_value());
    control<QPushButton>(*dialog, "historyCloseButton")->click();
    EXPECT_TRUE(waitFor([this] { return window->historyDialog() == nullptr; }, 5000));
}

// "清空已采集记录" asks first; "否" keeps the shops, "是" forgets them all and
// keeps the runs.
TEST_F(HistoryWindow, ForgettingTheShopsSeenAsksFirstAndKeepsTheRuns)
{
    // Waits until the count is no longer negative before checking it, then expects the three shops
    // added in SetUp.
    ASSERT_TRUE(waitFor([this] { return window->collector().seenShopCount() >= 0; }, 10000));
    EXPECT_EQ(window->collector().seenShopCount(), 3);
    HistoryDialog *dialog = openList();
    ASSERT_TRUE(dialog);
    questions.answer = false;
    control<QPushButton>(*dialog, "historyForgetShopsButton")->click();
    EXPECT_EQ(questions.asked, QStringList { HistoryDialog::forgetShopsQuestion() });
    EXPECT_EQ(window->collector().seenShopCount(), 3);

    questions.answer = true;
    control<QPushButton>(*dialog, "historyForgetShopsButton")->click();
    EXPECT_EQ(window->collector().seenShopCount(), 0);
    // Forgetting shops leaves both runs in the list.
    EXPECT_EQ(dialog->findChild<QTableWidget *>(QStringLiteral("historyList"))->rowCount(), 2);
    // The window is destroyed before a new store opens the same folder, so the check reads what
    // was written to the file.
    window.reset();

    // Gone from the file too.
    SqliteSessionStore store;
    ASSERT_TRUE(store.open(QDir(m_root.path()).filePath(QStringLiteral("VintorDitu"))));
    std::optional<int> kept;
    store.readSeenShops(nullptr, [&kept](std::shared_ptr<SeenShops> shops, bool) { kept = shops->size(); });
    ASSERT_TRUE(waitFor([&kept] { return kept.has_value(); }, 10000));
    EXPECT_EQ(*kept, 0);
    // Both runs remain in the file after the shops are forgotten.
    EXPECT_EQ(store.runs().size(), 2);
}

} // namespace
