#include "EndToEnd.h"
#include "So360MockSite.h"
#include "SogouMockSite.h"
#include "app/MainWindow.h"
#include "data/ResultTable.h"
#include "data/SqliteSessionStore.h"
#include "engine/AppSettings.h"
#include "engine/CollectionRun.h"
#include "engine/Collector.h"
#include "engine/Site.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <optional>

namespace {

constexpr int TickMs = 300;
const QString Region = QStringLiteral("辽宁 朝阳");
const QString Keyword = QStringLiteral("餐饮");

// What the resume question showed, and the window behind it, while it was up.
struct SeenQuestion
{
    QString title;
    QString text;
    bool yesIsDefault = false;
    QStringList rows;
    QString city;
    QString keyword;
    bool sogouChecked = false;
};

class SessionRestoreTest : public EndToEndTest
{
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        m_site = std::make_unique<SogouMockSite>(server());
        setEnv("ORVANE_SITE_SOGOU", server().origin());
        setEnv("ORVANE_TEST_TICK_MS", QString::number(TickMs));
    }

    QString dbFile() const { return QDir(dataFolder()).filePath(SqliteSessionStore::fileName()); }

    // Reads the rows of the newest run as another program would while the
    // window writes: a connection of its own, opened read-only.
    // The first column of each row a query of the session file gives, the
    // file opened read-only beside the program that writes it.
    QStringList queried(const QString &sql) const
    {
        QStringList values;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("watch"));
            db.setDatabaseName(dbFile());
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open()) {
                QSqlQuery q(db);
                q.exec(sql);
                while (q.next())
                    values.append(q.value(0).toString());
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("watch"));
        return values;
    }

    QStringList storedRows() const
    {
        return queried(QStringLiteral("SELECT number || '|' || title FROM rows WHERE run_id = "
                                      "(SELECT max(id) FROM runs) ORDER BY number"));
    }

    // The shops the lasting list of shops seen holds, by their names.
    QStringList seenShopTitles() const
    {
        return queried(QStringLiteral("SELECT title FROM seen_shops ORDER BY id"));
    }

    QString newestRunEnding() const
    {
        return queried(QStringLiteral("SELECT ending FROM runs ORDER BY id DESC LIMIT 1")).value(0);
    }

    // Starts the program as a process of its own, told to go on with the
    // run it finds unfinished; what it prints is gathered in `output`.
    void startProgramGoingOn(QProcess &program, const QTemporaryDir &workDir, QByteArray &output)
    {
        // A working folder of its own; its profile is in the test's XDG_CACHE_HOME.
        program.setProgram(QStringLiteral(ORVANE_EXECUTABLE));
        program.setWorkingDirectory(workDir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVANE_TEST_RESUME_ANSWER"), QStringLiteral("yes"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&program, &QProcess::readyRead, [&] { output += program.readAll(); });
        program.start();
    }

    // A run over the maps as the program leaves it right after its start:
    // each map to sweep the whole city, then the two districts. The shops of
    // earlier runs are forgotten, so that the list holds this run's alone.
    void keepRunJustStarted(const QList<Site> &maps)
    {
        SqliteSessionStore store;
        ASSERT_TRUE(store.open(dataFolder()));
        store.forgetSeenShops();
        SessionRun run;
        run.site = Sites::code(maps.first());
        run.region = Region;
        run.keyword = Keyword;
        run.startedAtMs = QDateTime::currentMSecsSinceEpoch();
        for (const Site map : maps) {
            run.sites.append(Sites::code(map));
            int number = 0;
            for (const QString &district :
                { QString(), QStringLiteral("双塔区"), QStringLiteral("龙城区") }) {
                const SessionSearch search { district, Keyword, Region, Sites::code(map), ++number };
                if (map == maps.first() && district.isEmpty())
                    run.current = search;
                else
                    run.queue.append(search);
            }
        }
        run.searchTotal = int(maps.size()) * 3;
        store.beginRun(run, {});
        store.sync();
    }

    // How many rows of the newest run each map brought first, by map code.
    QMap<int, int> storedRowsByMap() const
    {
        QMap<int, int> counts;
        for (const QString &site : queried(QStringLiteral("SELECT site FROM rows WHERE run_id = "
                                                          "(SELECT max(id) FROM runs)")))
            ++counts[site.toInt()];
        return counts;
    }

    // What a row of the window's table is whatever order its listings came
    // in: its telephone numbers (or, without any, its name) and the maps
    // that listed it. Which listing's
    // name a merged row keeps depends on which lane came first.
    QStringList gridShapes() const
    {
        QStringList shapes;
        const ResultTable &table = const_cast<SessionRestoreTest *>(this)->window().table();
        for (int r = 1; r < table.gridRowCount(); ++r) {
            QStringList numbers = numbersIn(table.cell(3, r)).values();
            if (numbers.isEmpty() && table.cell(2, r).isEmpty())
                continue;
            numbers.sort();
            // A shop without a number is matched by its name alone.
            const QString shop = numbers.isEmpty() ? table.cell(2, r) : numbers.join(QLatin1Char(' '));
            shapes.append(shop + QLatin1Char('|') + table.cell(ResultTable::SourceColumn, r));
        }
        shapes.sort();
        return shapes;
    }

    // Creates the window and answers its resume question, noting what it showed.
    std::optional<SeenQuestion> createWindowAnswering(QMessageBox::StandardButton answer)
    {
        std::optional<SeenQuestion> seen;
        QTimer answerer;
        answerer.setInterval(50);
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || seen)
                return;
            seen = SeenQuestion { box->windowTitle(), box->text(),
                box->defaultButton() == box->button(QMessageBox::Yes), gridRows(),
                control<QLineEdit>(window(), "regionEdit")->text(),
                control<QLineEdit>(window(), "keywordEdit")->text(),
                control<QRadioButton>(window(), "sogouRadio")->isChecked() };
            box->button(answer)->click();
        });
        answerer.start();
        createWindow();
        waitFor([&] { return seen.has_value(); }, 30000);
        answerer.stop();
        return seen;
    }

    std::unique_ptr<SogouMockSite> m_site;
};

// The program, started as a process of its own, is killed with SIGKILL once
// the first district has rows; started again and told to go on, it ends with
// exactly the rows of a run nobody interrupted.
TEST_F(SessionRestoreTest, KilledInTheMiddleOfASweepAndStartedAgainEndsWithTheRowsOfAnUninterruptedRun)
{
    // The run nobody interrupts.
    createWindow();
    startRun(control<QRadioButton>(window(), "sogouRadio"), Region, Keyword, TickMs);
    ASSERT_TRUE(waitForRunEnd());
    const QStringList uninterrupted = gridRows();
    ASSERT_EQ(uninterrupted.size(), 10);
    closeWindow();
    EXPECT_EQ(newestRunEnding(), QStringLiteral("finished"));

    // The same sweep as the program leaves it right after its start button:
    // the whole city first, the two districts to come. The shops the first
    // run brought are forgotten, so that the list holds this run's alone.
    {
        SqliteSessionStore store;
        ASSERT_TRUE(store.open(dataFolder()));
        store.forgetSeenShops();
        SessionRun run;
        run.site = Sites::code(Site::Sogou);
        run.region = Region;
        run.keyword = Keyword;
        run.startedAtMs = QDateTime::currentMSecsSinceEpoch();
        run.queue = { { QStringLiteral("双塔区"), QString() }, { QStringLiteral("龙城区"), QString() } };
        store.beginRun(run, {});
        store.sync();
    }

    QTemporaryDir workDir;
    QProcess program;
    QByteArray output;
    startProgramGoingOn(program, workDir, output);
    ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();

    // The whole city has five listings; the sixth row is the first district's.
    const bool districtHasRows
        = waitFor([&] { return storedRows().size() >= 6 || program.state() == QProcess::NotRunning; }, 90000);
    ASSERT_TRUE(districtHasRows && program.state() == QProcess::Running)
        << "the program ended or collected nothing:\n"
        << output.right(3000).toStdString();
    program.kill(); // SIGKILL: nothing of the program runs after it
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
    const QStringList stored = storedRows();
    ASSERT_GE(stored.size(), 6);
    ASSERT_LT(stored.size(), uninterrupted.size()) << "killed before the sweep was over";
    for (int i = 0; i < stored.size(); ++i)
        EXPECT_TRUE(uninterrupted.at(i).startsWith(stored.at(i) + QLatin1Char('|')))
            << stored.at(i).toStdString();
    // Each row kept went into the list of shops seen in the same write.
    QStringList storedTitles;
    for (const QString &row : stored)
        storedTitles.append(row.section(QLatin1Char('|'), 1));
    EXPECT_EQ(seenShopTitles(), storedTitles);

    // Started again: the rows and settings are back before the question.
    const std::optional<SeenQuestion> seen = createWindowAnswering(QMessageBox::Yes);
    ASSERT_TRUE(seen.has_value()) << "no question was asked";
    EXPECT_EQ(seen->title, QStringLiteral("提示"));
    EXPECT_EQ(seen->text, QStringLiteral("上次采集未完成（已采集 %1 条），是否继续？").arg(stored.size()));
    EXPECT_TRUE(seen->yesIsDefault);
    EXPECT_EQ(seen->rows, uninterrupted.mid(0, int(stored.size())));
    EXPECT_EQ(seen->city, Region);
    EXPECT_EQ(seen->keyword, Keyword);
    EXPECT_TRUE(seen->sogouChecked);

    // The run goes on once the browser's first blank page has loaded, which
    // a loaded machine can take seconds to do.
    ASSERT_TRUE(waitFor([this] { return control<QPushButton>(window(), "stopButton")->isEnabled(); }, 30000))
        << "the run did not go on";
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(gridRows(), uninterrupted);
    EXPECT_EQ(control<QLineEdit>(window(), "rowCountEdit")->text(), QString::number(uninterrupted.size()));
    EXPECT_TRUE(finishedByItself());
    // The search in progress went on; the whole city was searched once per
    // program start that began with it, not again after the restart.
    EXPECT_EQ(m_site->queries().count(QStringLiteral("辽宁 朝阳  餐饮 ")), 2)
        << m_site->queries().join('\n').toStdString();
    closeWindow();
    EXPECT_EQ(storedRows().size(), uninterrupted.size());
    EXPECT_EQ(newestRunEnding(), QStringLiteral("finished"));
    // The resumed run kept the list whole: a shop for every row, none twice.
    QStringList allTitles;
    for (const QString &row : storedRows())
        allTitles.append(row.section(QLatin1Char('|'), 1));
    EXPECT_EQ(seenShopTitles(), allTitles);
}

// Two maps side by side, the program killed with SIGKILL once both lanes
// have rows of their own, each at its own search; started again and told to
// go on, each lane goes on at its own place and the run ends with the rows of
// a run nobody interrupted.
TEST_F(SessionRestoreTest, TwoMapsKilledEachAtItsOwnSearchAndStartedAgainEndWithEveryRow)
{
    MockHttpServer so360Server;
    So360MockSite so360(so360Server);
    setEnv("ORVANE_SITE_360", so360Server.origin());
    const QList<Site> maps { Site::Sogou, Site::So360 };

    // The run nobody interrupts: the same run, gone on with in this window.
    keepRunJustStarted(maps);
    ASSERT_TRUE(createWindowAnswering(QMessageBox::Yes).has_value()) << "no question was asked";
    ASSERT_TRUE(waitFor([this] { return control<QPushButton>(window(), "stopButton")->isEnabled(); }, 30000))
        << "the run did not go on";
    ASSERT_TRUE(waitForRunEnd(180000));
    EXPECT_TRUE(finishedByItself());
    const QStringList uninterrupted = gridShapes();
    const int uninterruptedRows = int(storedRows().size());
    ASSERT_EQ(uninterrupted.size(), uninterruptedRows);
    for (const QString &map : { QStringLiteral("搜狗地图"), QStringLiteral("360地图") })
        EXPECT_FALSE(uninterrupted.filter(map).isEmpty()) << map.toStdString() << " brought no row";
    closeWindow();

    keepRunJustStarted(maps);
    QTemporaryDir workDir;
    QProcess program;
    QByteArray output;
    startProgramGoingOn(program, workDir, output);
    ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();
    const int sogou = Sites::code(Site::Sogou);
    const int so360Code = Sites::code(Site::So360);
    const bool bothHaveRows = waitFor(
        [&] {
            const QMap<int, int> byMap = storedRowsByMap();
            return (byMap.value(sogou) >= 2 && byMap.value(so360Code) >= 2)
                || program.state() == QProcess::NotRunning;
        },
        120000);
    ASSERT_TRUE(bothHaveRows && program.state() == QProcess::Running)
        << "the program ended or a lane collected nothing:\n"
        << output.right(3000).toStdString();
    program.kill();
    ASSERT_TRUE(program.waitForFinished(10000));
    const int storedBeforeResume = int(storedRows().size());
    ASSERT_LT(storedBeforeResume, uninterruptedRows) << "killed before the sweep was over";
    EXPECT_EQ(seenShopTitles().size(), storedBeforeResume);

    const std::optional<SeenQuestion> seen = createWindowAnswering(QMessageBox::Yes);
    ASSERT_TRUE(seen.has_value()) << "no question was asked";
    EXPECT_EQ(seen->rows.size(), storedBeforeResume);
    ASSERT_TRUE(waitFor([this] { return control<QPushButton>(window(), "stopButton")->isEnabled(); }, 30000))
        << "the run did not go on";
    EXPECT_EQ(collector().lanes().size(), 2u) << "both maps go on";
    ASSERT_TRUE(waitForRunEnd(180000));
    EXPECT_TRUE(finishedByItself());
    EXPECT_EQ(gridShapes(), uninterrupted);
    closeWindow();
    EXPECT_EQ(storedRows().size(), uninterruptedRows);
    EXPECT_EQ(newestRunEnding(), QStringLiteral("finished"));
    EXPECT_EQ(seenShopTitles().size(), uninterruptedRows);
}

TEST_F(SessionRestoreTest, WindowClosedMidRunComesBackAndNoKeepsTheRowsWithoutARun)
{
    createWindow();
    startRun(control<QRadioButton>(window(), "sogouRadio"), Region, Keyword, TickMs);
    ASSERT_TRUE(waitFor([this] { return collector().run().rowCount >= 3; }, 60000));
    closeWindow();
    const QStringList stored = storedRows();
    ASSERT_GE(stored.size(), 3);

    const std::optional<SeenQuestion> seen = createWindowAnswering(QMessageBox::No);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->rows.size(), stored.size());
    pumpEvents(1000);
    EXPECT_EQ(gridRows(), seen->rows) << "the rows stay";
    EXPECT_FALSE(control<QPushButton>(window(), "stopButton")->isEnabled());
    EXPECT_TRUE(control<QPushButton>(window(), "startButton")->isEnabled());
    EXPECT_EQ(newestRunEnding(), QStringLiteral("stopped"));

    // Nothing is asked again next time.
    closeWindow();
    createWindow();
    ASSERT_TRUE(waitForWindowReady());
    pumpEvents(200);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(gridRows().isEmpty());
}

TEST_F(SessionRestoreTest, SecondWindowOnTheSameDataFolderWorksInMemoryAndSaysSoOnce)
{
    createWindow();
    bool secondReady = false;
    MainWindow second(AppSettings::fromEnvironment());
    second.setReadyHandler([&] { secondReady = true; });
    second.show();
    ASSERT_TRUE(waitFor([&] { return secondReady; }, 30000));
    pumpEvents(100);
    const QList<QMessageBox *> notices = second.findChildren<QMessageBox *>(QStringLiteral("sessionNotice"));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first()->windowTitle(), QStringLiteral("提示"));
    EXPECT_TRUE(notices.first()->text().contains(dbFile())) << notices.first()->text().toStdString();
    EXPECT_TRUE(notices.first()->isVisible());
    EXPECT_FALSE(notices.first()->isModal()) << "the window stays usable";
    EXPECT_TRUE(window().findChildren<QMessageBox *>(QStringLiteral("sessionNotice")).isEmpty());

    // It collects as before, and says nothing more.
    control<QRadioButton>(second, "sogouRadio")->setChecked(true);
    control<QLineEdit>(second, "regionEdit")->setText(Region);
    control<QLineEdit>(second, "keywordEdit")->setText(Keyword);
    control<QPushButton>(second, "startButton")->click();
    ASSERT_TRUE(waitFor([&] { return second.collector().run().rowCount >= 3; }, 60000));
    control<QPushButton>(second, "stopButton")->click();
    EXPECT_EQ(second.findChildren<QMessageBox *>(QStringLiteral("sessionNotice")).size(), 1);
    EXPECT_TRUE(storedRows().isEmpty()) << "the first window's file is not written by the second";
}

} // namespace
