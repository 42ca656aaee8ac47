// Takes the README's pictures: the window after a few short runs on the mock
// Sogou site, its table filled, at the size it opens at and at the sizes of a
// laptop and of a large monitor, and the history list of those runs. Run by
// scripts/screenshot.sh under Xvfb, so that the page and the fonts are drawn
// as on a desktop; never by the test suites.

#include "BrowserTestSupport.h"
#include "SogouMockSite.h"
#include "app/HistoryDialog.h"
#include "app/MainWindow.h"
#include "app/QtTranslations.h"
#include "engine/AppSettings.h"
#include "engine/Collector.h"
#include "support/MockHttpServer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSize>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

namespace {

int fail(const char *why)
{
    std::fprintf(stderr, "orvane_screenshot: %s\n", why);
    return 1;
}

// Types the texts and presses start, as a user does; `stopAfterRows`: press
// stop once the table has that many rows, 0 to let the run finish.
bool collect(MainWindow &window, const QString &keyword, int stopAfterRows = 0)
{
    control<QRadioButton>(window, "sogouRadio")->setChecked(true);
    control<QLineEdit>(window, "regionEdit")->setText(QStringLiteral("辽宁 朝阳"));
    control<QLineEdit>(window, "keywordEdit")->setText(keyword);
    control<QPushButton>(window, "startButton")->click();
    if (!window.collector().isRunning())
        return false;
    if (stopAfterRows > 0) {
        waitFor([&] { return window.collector().run().rowCount >= stopAfterRows; }, 120000);
        control<QPushButton>(window, "stopButton")->click();
    }
    return waitFor([&] { return !window.collector().isRunning(); }, 300000);
}

// The window's own pixels, as many as the screen has for it.
bool save(QWidget &widget, const QString &file)
{
    return widget.grab().save(file);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2)
        return fail("usage: orvane_screenshot OUTPUT_FOLDER");
    const QString out = QString::fromLocal8Bit(argv[1]);

    QTemporaryDir home;
    if (!home.isValid())
        return fail("no temporary folder");
    // A data folder and browser profile of its own, never the user's.
    const QString data = home.filePath(QStringLiteral("VintorDitu"));
    QDir().mkpath(data);
    QFile::copy(
        QStringLiteral(ORVANE_SOURCE_DIR "/resources/cityarea.txt"), data + QStringLiteral("/cityarea.txt"));
    qputenv("APPDATA", home.path().toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    // Every lane ticks quickly, so that the pictures take seconds, not minutes.
    qputenv("ORVANE_TEST_TICK_MS", "300");

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QtTranslations::install(app);

    MockHttpServer server;
    SogouMockSite site(server);
    qputenv("ORVANE_SITE_SOGOU", server.origin().toUtf8());

    MainWindow window(AppSettings::fromEnvironment());
    bool ready = false;
    window.setReadyHandler([&ready] { ready = true; });
    window.show();
    if (!waitFor([&ready] { return ready; }, 60000))
        return fail("the window's browser did not come up");

    // A few runs for the history: one stopped, two finished; the last one's
    // rows stay in the table.
    if (!collect(window, QStringLiteral("酒店")) || !collect(window, QStringLiteral("咖啡"), 4)
        || !collect(window, QStringLiteral("餐饮")))
        return fail("a run did not end");
    pumpEvents(1000);
    if (!save(window, QDir(out).filePath(QStringLiteral("window.png"))))
        return fail("window.png could not be written");
    // A 1366 x 768 laptop less its task bar, and a large monitor.
    for (const QSize size : { QSize(1280, 680), QSize(1600, 1000) }) {
        window.resize(size);
        pumpEvents(1000);
        const QString name = QStringLiteral("window-%1x%2.png").arg(size.width()).arg(size.height());
        if (!save(window, QDir(out).filePath(name)))
            return fail("a sized picture of the window could not be written");
    }

    control<QPushButton>(window, "historyButton")->click();
    HistoryDialog *history = window.historyDialog();
    if (!history)
        return fail("the history list did not open");
    pumpEvents(1000);
    if (!history->grab().save(QDir(out).filePath(QStringLiteral("history.png"))))
        return fail("history.png could not be written");
    history->close();
    pumpEvents(200);
    return 0;
}
