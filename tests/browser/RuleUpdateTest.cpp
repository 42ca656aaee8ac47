#include "BrowserTestSupport.h"
#include "SogouMockSite.h"
#include "app/MainWindow.h"
#include "app/UnattendedRun.h"
#include "app/WebEngineBrowser.h"
#include "data/ResultTable.h"
#include "engine/AppSettings.h"
#include "engine/BatchRun.h"
#include "engine/Collector.h"
#include "engine/CommandLine.h"
#include "engine/IBrowser.h"
#include "engine/QtTimer.h"
#include "engine/SiteRuleBook.h"
#include "engine/SiteRules.h"
#include "engine/VersionCheck.h"
#include "support/MendedRules.h"
#include "support/MinisignSigner.h"
#include "support/MockHttpServer.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

// How a row says which rules read it: the mock page's title holds the name
// and a link "详情" after it. The built-in rules take the name alone; the
// maker's mended rules take the whole title, so their rows end in "详情"; the
// user's own file takes the link alone.
const QString kMark = QStringLiteral("详情");
bool readByTheUpdate(const QString &title)
{
    return title.endsWith(kMark) && title != kMark;
}

// Sogou's rules with the title taken by `title` instead.
QByteArray markedSogouRules(int version = 3, const QJsonValue &title = QStringLiteral("div[class='title']"))
{
    return mendedRules(Site::Sogou, version, [title](QJsonObject &o) {
        QJsonObject page = o.value(QStringLiteral("page")).toObject();
        page.insert(QStringLiteral("title"), title);
        o.insert(QStringLiteral("page"), page);
    });
}
const QJsonValue ownTitle = QStringLiteral("div[class='title'] span");

// The titles of the table's rows, in order.
QStringList titles(const ResultTable &table)
{
    QStringList out;
    for (int r = 1; r < table.gridRowCount(); ++r) {
        const QString title = table.rowTexts(r).value(1);
        if (!title.isEmpty())
            out.append(title);
    }
    return out;
}

// One server on 127.0.0.1 that is both the Sogou map (the mock site) and
// the maker's server with its rules folder; a key pair of the test's own;
// a data folder and a browser profile of the test's own.
class RuleUpdateTest : public ::testing::Test
{
    // First, so that they outlive the server thread that reads them.
    QTemporaryDir m_root;
    QString m_closedOrigin;
    mutable QMutex m_mutex;
    QHash<QByteArray, MockResponse> m_files;

protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_site = std::make_unique<SogouMockSite>(m_server);
        m_server.route("/rules/", [this](const MockRequest &request) {
            QMutexLocker locker(&m_mutex);
            return m_files.value(request.path, MockResponse::notFound());
        });
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        m_closedOrigin = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    }

    // The browser engine writes its profile for a moment after the window
    // or run is gone; the folder goes once it is done.
    void TearDown() override { pumpEvents(500); }

    // The maker publishes a file and its signature.
    void publish(Site site, const QByteArray &bytes, const QByteArray &signature)
    {
        const QByteArray path = "/rules/" + SiteRules::fileName(site).toLatin1();
        QMutexLocker locker(&m_mutex);
        m_files.insert(path, MockResponse::json(bytes));
        m_files.insert(path + ".minisig", MockResponse::text(signature));
    }
    void publish(Site site, const QByteArray &bytes) { publish(site, bytes, m_maker.sign(bytes)); }

    QString dataFolder() const { return m_root.filePath(QStringLiteral("VintorDitu")); }
    QString storedUpdate() const
    {
        return QDir(SiteRuleBook::updateFolder(dataFolder())).filePath(QStringLiteral("sogou.json"));
    }

    AppSettings settings() const
    {
        AppSettings settings;
        settings.sites = SiteTable::defaults();
        settings.sites.sogou = m_server.origin();
        settings.sites.versionText = m_closedOrigin + QStringLiteral("/version.txt");
        settings.sites.rulesUpdates = m_server.origin() + QStringLiteral("/rules");
        settings.rulesKey = m_maker.publicKeyLine();
        settings.dataFolder = dataFolder();
        settings.profileFolder = m_root.filePath(QStringLiteral("cache/orvane"));
        settings.tickMs = 300;
        return settings;
    }

    BatchOptions options() const
    {
        BatchOptions options;
        options.sites = { Site::Sogou };
        options.regions = { QStringLiteral("辽宁 朝阳") };
        options.keywords = { QStringLiteral("小吃") };
        options.csvFile = m_root.filePath(QStringLiteral("out.csv"));
        options.headless = true;
        return options;
    }

    // Starts an unattended run and waits for its end: its exit status, or
    // none when it did not end in time.
    static std::optional<int> runToItsEnd(UnattendedRun &run)
    {
        std::optional<int> status;
        run.start([&status](int exitStatus) { status = exitStatus; });
        waitFor([&status] { return status.has_value(); }, 180000);
        return status;
    }

    int requestsFor(const QByteArray &path) const
    {
        int count = 0;
        for (const MockRequest &request : m_server.requests())
            count += request.path == path ? 1 : 0;
        return count;
    }

    // The program itself, `orvane --update-site-rules`, on this test's data
    // folder, server and key; its standard output's lines, and its status.
    std::pair<QStringList, int> updateFromTheCommandLine() const
    {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("APPDATA"), m_root.path());
        env.insert(QStringLiteral("ORVANE_RULES_URL"), m_server.origin() + QStringLiteral("/rules"));
        env.insert(QStringLiteral("ORVANE_RULES_PUBKEY"), QString::fromLatin1(m_maker.publicKeyLine()));
        // Nothing of a display is needed.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(ORVANE_EXECUTABLE), { QStringLiteral("--update-site-rules") });
        if (!waitFor([&program] { return program.state() == QProcess::NotRunning; }, 60000)) {
            program.kill();
            program.waitForFinished(5000);
            return { {}, -1 };
        }
        const QStringList lines
            = QString::fromUtf8(program.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return { lines, program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1 };
    }

    MockHttpServer m_server;
    std::unique_ptr<SogouMockSite> m_site;
    MinisignSigner m_maker;
};

// An unattended run looks for updates as it starts: the mended file is
// taken, said, kept, and the sweep that follows reads the site with it.
TEST_F(RuleUpdateTest, UnattendedRunTakesAGoodUpdateAndItsSweepUsesIt)
{
    publish(Site::Sogou, markedSogouRules());
    QStringList printed;
    UnattendedRun run(settings(), options(), [&printed](const QString &line) { printed.append(line); });
    const std::optional<int> status = runToItsEnd(run);
    ASSERT_TRUE(status.has_value()) << printed.join('\n').toStdString();

    EXPECT_EQ(*status, BatchDone) << printed.join('\n').toStdString();
    ASSERT_GE(printed.size(), 2);
    EXPECT_EQ(printed.first(), QStringLiteral("搜狗地图的规则已更新到第 3 版"))
        << printed.join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(storedUpdate()));
    EXPECT_EQ(run.collector().rules(Site::Sogou).version(), 3);

    const QStringList rows = titles(run.collector().table());
    ASSERT_FALSE(rows.isEmpty());
    for (const QString &title : rows)
        EXPECT_TRUE(readByTheUpdate(title)) << title.toStdString();
    EXPECT_EQ(requestsFor("/rules/sogou.json"), 1);
}

// A file of the user's own in sites/ goes before any update: the update is
// still taken and kept, but the run reads the site with the user's file.
TEST_F(RuleUpdateTest, UsersOwnFileWinsOverAnUpdate)
{
    const QString own = QDir(SiteRuleBook::userFolder(dataFolder())).filePath(QStringLiteral("sogou.json"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(own).absolutePath()));
    QFile file(own);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(markedSogouRules(2, ownTitle));
    file.close();
    publish(Site::Sogou, markedSogouRules());

    QStringList printed;
    UnattendedRun run(settings(), options(), [&printed](const QString &line) { printed.append(line); });
    const std::optional<int> status = runToItsEnd(run);
    ASSERT_TRUE(status.has_value()) << printed.join('\n').toStdString();

    EXPECT_EQ(*status, BatchDone) << printed.join('\n').toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("搜狗地图的规则已更新到第 3 版")));
    EXPECT_TRUE(QFileInfo::exists(storedUpdate()));
    EXPECT_EQ(run.collector().rules(Site::Sogou).source(), own);
    const QStringList rows = titles(run.collector().table());
    ASSERT_FALSE(rows.isEmpty());
    for (const QString &title : rows)
        EXPECT_EQ(title, kMark);
}

// A file that does not verify is refused with its reason; the run goes on
// with the rules it had.
TEST_F(RuleUpdateTest, UnattendedRunRefusesATamperedUpdateAndSweepsAsBefore)
{
    publish(Site::Sogou, markedSogouRules(), m_maker.sign(mendedRules(Site::Sogou, 4)));
    QStringList printed;
    UnattendedRun run(settings(), options(), [&printed](const QString &line) { printed.append(line); });
    const std::optional<int> status = runToItsEnd(run);
    ASSERT_TRUE(status.has_value()) << printed.join('\n').toStdString();

    EXPECT_EQ(*status, BatchDone);
    EXPECT_TRUE(printed.first().startsWith(QStringLiteral("搜狗地图的规则未更新：签名无效")))
        << printed.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(storedUpdate()));
    const QStringList rows = titles(run.collector().table());
    ASSERT_FALSE(rows.isEmpty());
    for (const QString &title : rows)
        EXPECT_FALSE(title.endsWith(kMark)) << title.toStdString();
}

// The window looks at the version check's time: its status line says the
// update, and the next run the user starts reads the site with it.
TEST_F(RuleUpdateTest, WindowSaysTheUpdateAndTheNextRunUsesIt)
{
    publish(Site::Sogou, markedSogouRules());
    MainWindow window(settings());
    window.show();
    ASSERT_TRUE(waitFor([&window] { return window.webEngine().exists(); }, 30000));
    EXPECT_TRUE(window.versionTimer().isEnabled());

    // The version timer's first tick, brought forward.
    window.versionTimer().setInterval(50);
    const QString said = QStringLiteral("搜狗地图的规则已更新到第 3 版");
    ASSERT_TRUE(waitFor([&] { return window.collector().statusText() == said; }, 30000))
        << window.collector().statusText().toStdString();
    EXPECT_EQ(control<QLabel>(window, "statusLabel")->text(), said);
    // Its later ticks fall within the same day: no second look.
    pumpEvents(500);
    EXPECT_EQ(requestsFor("/rules/sogou.json"), 1);
    window.versionTimer().setInterval(VersionCheck::timerIntervalMs);

    control<QRadioButton>(window, "sogouRadio")->setChecked(true);
    control<QLineEdit>(window, "regionEdit")->setText(QStringLiteral("辽宁 朝阳"));
    control<QLineEdit>(window, "keywordEdit")->setText(QStringLiteral("小吃"));
    control<QPushButton>(window, "startButton")->click();
    ASSERT_TRUE(window.collector().isRunning());
    ASSERT_TRUE(waitFor([&window] { return !window.collector().isRunning(); }, 180000));
    EXPECT_EQ(window.collector().lastEnding(), RunEnding::Finished);

    const QStringList rows = titles(window.collector().table());
    ASSERT_FALSE(rows.isEmpty());
    for (const QString &title : rows)
        EXPECT_TRUE(readByTheUpdate(title)) << title.toStdString();
    window.close();
}

// A batch in a window is an unattended run: it has nothing to do with the
// version check, and looks at the rules once as it starts.
TEST_F(RuleUpdateTest, UnattendedWindowRunsNoVersionTimer)
{
    MainWindow window(settings(), MainWindow::Mode::Unattended);
    EXPECT_FALSE(window.versionTimer().isEnabled());
}

// The command line checks at once and says per site what it did: exit 0
// while nothing failed, 4 once a site's file could not be had.
TEST_F(RuleUpdateTest, CommandLineSaysPerSiteWhatItDidAndFailsOnlyOnARefusal)
{
    for (const Site site : Sites::all())
        publish(site, mendedRules(site, 3));
    const auto [taken, takenStatus] = updateFromTheCommandLine();
    EXPECT_EQ(takenStatus, 0) << taken.join('\n').toStdString();
    QStringList expected;
    for (const Site site : Sites::all())
        expected << SiteRules::siteKey(site) + QStringLiteral(": taken version 3");
    EXPECT_EQ(taken, expected);

    const auto [again, againStatus] = updateFromTheCommandLine();
    EXPECT_EQ(againStatus, 0) << again.join('\n').toStdString();
    EXPECT_EQ(again.value(0), QStringLiteral("sogou: unchanged (version 3)"));
    EXPECT_EQ(again.size(), Sites::all().size());

    publish(Site::Gaode, mendedRules(Site::Gaode, 5), MinisignSigner().sign(mendedRules(Site::Gaode, 5)));
    const auto [refused, refusedStatus] = updateFromTheCommandLine();
    EXPECT_EQ(refusedStatus, BatchCannotWrite) << refused.join('\n').toStdString();
    EXPECT_TRUE(refused.value(1).startsWith(QStringLiteral("gaode: refused: ")))
        << refused.join('\n').toStdString();
    EXPECT_EQ(refused.value(0), QStringLiteral("sogou: unchanged (version 3)"));
}

} // namespace
