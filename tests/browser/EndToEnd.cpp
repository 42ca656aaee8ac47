/*
 * Fixture helpers that run the real main window against a mock HTTP server. SetUp builds a
 * temporary application-data folder holding the region file, starts the server and points APPDATA
 * and XDG_CACHE_HOME into that folder. A test then sets its own variables and calls createWindow,
 * which reads the environment. The window's searchReported signal is gathered into m_reports, and
 * the query helpers read the window's named child controls, the collector and its lanes. TearDown
 * destroys the window before the server and drops the environment overrides last.
 */
#include "EndToEnd.h"

#include "app/MainWindow.h"
#include "app/WebEngineBrowser.h"
#include "data/ResultTable.h"
#include "engine/AppSettings.h"
#include "engine/CollectionRun.h"
#include "engine/Collector.h"
#include "engine/ITimer.h"
#include "engine/Lane.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

// The names double as gtest parameter names through siteStyleName, so each must stay unique and
// made only of letters, digits and underscores.
const SiteStyle siteStyles[3] = {
    { "MockDefault", std::nullopt },
    { "NoSubFrameListsPaintedLate", MockStartPage { 0, false, true } },
    { "SandboxedSubFrameListsPaintedLate", MockStartPage { 2, true, true } },
};

// Lets gtest print a parameter by its name instead of as a byte dump of the struct.
void PrintTo(const SiteStyle &style, std::ostream *os)
{
    *os << style.name;
}

std::string siteStyleName(const ::testing::TestParamInfo<SiteStyle> &info)
{
    return info.param.name;
}

QStringList tableRows(const ResultTable &table)
{
    QStringList rows;
    // Row 0 is skipped, so the grid's first row is treated as a header; a row with cells
    // {"1","A",...} becomes "1|A|...".
    for (int r = 1; r < table.gridRowCount(); ++r) {
        const QStringList cells = table.rowTexts(r);
        // Joining with an empty separator gives an empty text only when every cell is empty, so
        // blank padding rows are dropped.
        if (cells.join(QString()).isEmpty())
            continue;
        rows.append(cells.join(QLatin1Char('|')));
    }
    return rows;
}

QSet<QString> numbersIn(QString text)
{
    // Removing parentheses and hyphens first turns "(0421)2600004" into "04212600004". Any run of
    // seven or more digits then counts as one number, so house numbers such as "3号" are ignored. A
    // number that appears twice is kept once in the set.
    text.remove(QRegularExpression(QStringLiteral("[-()]")));
    QSet<QString> numbers;
    auto found = QRegularExpression(QStringLiteral("\\d{7,}")).globalMatch(text);
    while (found.hasNext())
        numbers.insert(found.next().captured());
    return numbers;
}

void EndToEndTest::SetUp()
{
    m_appData = std::make_unique<QTemporaryDir>();
    // A failed ASSERT returns from SetUp and gtest skips the test body. TearDown still runs, and
    // its resets do nothing on empty pointers.
    ASSERT_TRUE(m_appData->isValid());
    const QString folder = m_appData->filePath(QStringLiteral("VintorDitu"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVANE_SOURCE_DIR "/resources/cityarea.txt"),
        folder + QStringLiteral("/cityarea.txt")));
    m_server = std::make_unique<MockHttpServer>();
    // Set before any window exists, since createWindow builds its settings from the environment as
    // it stands then.
    setEnv("APPDATA", m_appData->path());
    // The browser profile of the windows and programs the test starts: a
    // fresh one per test, never the user's.
    setEnv("XDG_CACHE_HOME", m_appData->filePath(QStringLiteral("xdg-cache")));
}

void EndToEndTest::TearDown()
{
    m_window.reset();
    // Let the engine finish tearing the page down before the server goes.
    pumpEvents(100);
    // The server goes only after the window and the pause.
    m_server.reset();
    // The overrides are dropped last, after everything that read them is gone.
    m_env.clear();
}

void EndToEndTest::setEnv(const char *name, const QString &value)
{
    // Each override is kept in the vector until TearDown clears it.
    m_env.push_back(std::make_unique<ScopedEnv>(name, value.toUtf8()));
}

MainWindow &EndToEndTest::createWindow()
{
    // Replaces any earlier window, so every setEnv call the window should see must come before
    // this.
    m_window = std::make_unique<MainWindow>(AppSettings::fromEnvironment());
    // Cleared before the handler is set, so an earlier window's readiness never counts for this
    // one.
    m_windowReady = false;
    m_window->setReadyHandler([this] { m_windowReady = true; });
    m_reports.clear();
    // The collector is the connection's context, so Qt drops the connection when the collector
    // goes with the window.
    QObject::connect(&m_window->collector(), &Collector::searchReported, &m_window->collector(),
        [this](const SearchReport &report) { m_reports.append(report); });
    m_window->show();
    return *m_window;
}

Collector &EndToEndTest::collector()
{
    return m_window->collector();
}

IBrowser &EndToEndTest::browser()
{
    return m_window->webEngine();
}

void EndToEndTest::closeWindow()
{
    m_window.reset();
    pumpEvents(100);
}

QString EndToEndTest::dataFolder() const
{
    return m_appData->filePath(QStringLiteral("VintorDitu"));
}

QString EndToEndTest::profileFolder() const
{
    return m_appData->filePath(QStringLiteral("xdg-cache/orvane"));
}

void EndToEndTest::startRun(QRadioButton *site, const QString &city, const QString &keyword, int tickMs)
{
    site->setChecked(true);
    control<QLineEdit>(*m_window, "regionEdit")->setText(city);
    control<QLineEdit>(*m_window, "keywordEdit")->setText(keyword);
    // A run's lanes start once the list of shops seen is read, as the window
    // starts; only then have they timers to quicken.
    waitFor([this] { return m_window->collector().seenShopCount() >= 0; }, 10000);
    control<QPushButton>(*m_window, "startButton")->click();
    // After the start, which sets each site's own pace.
    for (const std::unique_ptr<Lane> &lane : m_window->collector().lanes()) {
        // Lanes without a timer are passed over.
        if (ITimer *timer = lane->timer())
            timer->setInterval(tickMs);
    }
}

void EndToEndTest::runInPage(const QString &script)
{
    auto *view = qobject_cast<QWebEngineView *>(m_window->webEngine().widget());
    ASSERT_NE(view, nullptr);
    // MainWorld is the page's own script world, so the script sees the page's functions, such as
    // solveSlider.
    view->page()->runJavaScript(script, QWebEngineScript::MainWorld);
}

bool EndToEndTest::waitForWindowReady(int timeoutMs)
{
    return waitFor([this] { return m_windowReady; }, timeoutMs);
}

bool EndToEndTest::waitForRunEnd(int timeoutMs)
{
    // A disabled stop button marks the end, whether the run finished or was stopped.
    return waitFor([this] { return !control<QPushButton>(*m_window, "stopButton")->isEnabled(); }, timeoutMs);
}

::testing::AssertionResult EndToEndTest::finishedByItself()
{
    const Collector &run = m_window->collector();
    // The checks run in order and only the first failure is reported: collector idle, last ending
    // Finished, the finished status text, then start enabled and stop disabled.
    if (run.state() != CollectorState::Idle)
        return ::testing::AssertionFailure() << "the collector is not idle";
    if (run.lastEnding() != RunEnding::Finished)
        return ::testing::AssertionFailure() << "the run did not end by finishing its last search";
    if (control<QLabel>(*m_window, "statusLabel")->text() != QStringLiteral("已完成"))
        return ::testing::AssertionFailure()
            << "the status says " << control<QLabel>(*m_window, "statusLabel")->text().toStdString();
    if (!control<QPushButton>(*m_window, "startButton")->isEnabled()
        || control<QPushButton>(*m_window, "stopButton")->isEnabled())
        return ::testing::AssertionFailure() << "the buttons still show a run";
    return ::testing::AssertionSuccess();
}

QList<SearchOutcome> EndToEndTest::outcomes() const
{
    QList<SearchOutcome> list;
    for (const SearchReport &report : m_reports)
        list.append(report.outcome);
    return list;
}

::testing::AssertionResult EndToEndTest::lanesEnded()
{
    for (const std::unique_ptr<Lane> &lane : m_window->collector().lanes()) {
        // Fails at the first lane that is not Ended or whose timer is still enabled, naming its
        // site. A lane with no timer passes the second check.
        if (lane->state() != Lane::State::Ended)
            return ::testing::AssertionFailure()
                << Sites::commandName(lane->site()).toStdString() << " runs on";
        if (lane->timer() && lane->timer()->isEnabled())
            return ::testing::AssertionFailure()
                << Sites::commandName(lane->site()).toStdString() << " still ticks";
    }
    return ::testing::AssertionSuccess();
}

bool EndToEndTest::verificationPanelShown()
{
    // isHidden rather than isVisible, so the panel counts as shown even when the window itself is
    // not on screen.
    return !control<QFrame>(*m_window, "verificationPanel")->isHidden();
}

QStringList EndToEndTest::gridRows() const
{
    return tableRows(m_window->table());
}
