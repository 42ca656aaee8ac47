#pragma once

#include "BrowserTestSupport.h"
#include "MockStartPage.h"
#include "engine/RunProgress.h"
#include "support/MockHttpServer.h"
#include "support/QtPrinters.h"

#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

class Collector;
class IBrowser;
class MainWindow;
class QRadioButton;
class ResultTable;

// A whole run against a mock site as the site is set up by default, and against
// the pages today's sites serve: no sub-frame, or two of which one is
// sandboxed, and result lists painted late.
struct SiteStyle
{
    const char *name;
    std::optional<MockStartPage> page; // none: the mock site's own default
};
void PrintTo(const SiteStyle &style, std::ostream *os);
std::string siteStyleName(const ::testing::TestParamInfo<SiteStyle> &info);
extern const SiteStyle siteStyles[3];

// The real main window, collector, browser and scripts against mock sites on
// 127.0.0.1. SetUp gives every test its own data folder (with the shipped
// region table) and a server; the test adds its site's routes, points the
// site's variable at server().origin() with setEnv, then creates the window,
// which reads the environment as it starts.
class EndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    MockHttpServer &server() { return *m_server; }
    void setEnv(const char *name, const QString &value);
    MainWindow &createWindow();
    MainWindow &window() { return *m_window; }
    Collector &collector();
    IBrowser &browser();
    // Runs a script among the page's own ones, as the user's doing on the
    // page would (the program's scripts live in a world of their own).
    void runInPage(const QString &script);
    // Closes the window and lets the engine finish with its page.
    void closeWindow();
    // The window's data folder: $APPDATA/VintorDitu, with the region table.
    QString dataFolder() const;
    // The browser profile of a window or program the test starts:
    // $XDG_CACHE_HOME/orvane, under the test's own folder.
    QString profileFolder() const;

    // Waits until the window has had its say after showing: notices, the
    // resume question. Its first blank page comes first, which a loaded
    // machine can take seconds to load.
    bool waitForWindowReady(int timeoutMs = 30000);
    // Types the texts, picks the site and presses start with a short tick.
    void startRun(QRadioButton *site, const QString &city, const QString &keyword, int tickMs = 300);
    // Waits for the run to stop by itself (or by the stop button).
    bool waitForRunEnd(int timeoutMs = 120000);
    // The run came to its end by itself, after its last search, and the
    // window shows it as over.
    ::testing::AssertionResult finishedByItself();
    // Whether the window shows its browser panel.
    bool verificationPanelShown();
    // "n|title|contact|address|region|keyword" for every data row.
    QStringList gridRows() const;
    // How each search of the window's runs ended, in order.
    QList<SearchOutcome> outcomes() const;
    const QList<SearchReport> &reports() const { return m_reports; }
    // Every lane of the last run has ended and its tick stopped.
    ::testing::AssertionResult lanesEnded();

private:
    std::unique_ptr<QTemporaryDir> m_appData;
    std::unique_ptr<MockHttpServer> m_server;
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
    std::unique_ptr<MainWindow> m_window;
    bool m_windowReady = false;
    QList<SearchReport> m_reports;
};

// "n|title|contact|address|region|keyword" for every data row of a table.
QStringList tableRows(const ResultTable &table);
// The telephone numbers a text holds, each as its digits alone, so that a
// site's "(0421)2600004" and the table's "0421-2600004" are the same number.
QSet<QString> numbersIn(QString text);
