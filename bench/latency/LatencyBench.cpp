#include "app/MainWindow.h"
#include "app/WebEngineBrowser.h"
#include "bench/maps/MockMaps.h"
#include "data/HttpClient.h"
#include "engine/AppSettings.h"
#include "engine/CollectionRun.h"
#include "engine/Collector.h"
#include "engine/IBrowser.h"
#include "engine/ITimer.h"
#include "engine/VersionCheck.h"
#include "support/FakeVersionWindow.h"
#include "support/LatencyProbe.h"
#include "support/MockHttpServer.h"
#include "tests/browser/BrowserTestSupport.h"
#include "tests/browser/GaodeMockSite.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <functional>

// How long the window's event loop is kept from running while the sites and
// the maker's server answer slowly. A 20 ms timer on the user-interface
// thread notes its largest lateness; the idle loop of the same process is
// the baseline.

namespace {

bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void BM_IdleLoop(benchmark::State &state)
{
    LatencyProbe probe;
    for (auto _ : state) {
        probe.start();
        spinUntil([] { return false; }, 5000);
        probe.stop();
    }
    state.counters["max_lateness_ms"] = double(probe.maxLatenessMs());
}
BENCHMARK(BM_IdleLoop)->Iterations(1)->Unit(benchmark::kMillisecond);

// Starts a run of "辽宁 朝阳" 餐饮 on the map of that radio button in a new
// window, and notes how late the window's timer came until the run ended.
void runInWindow(benchmark::State &state, const char *radio, int timeoutMs)
{
    LatencyProbe probe;
    int rows = 0;
    for (auto _ : state) {
        MainWindow window(AppSettings::fromEnvironment());
        window.show();
        spinUntil([&] { return window.webEngine().exists(); }, 20000);
        probe.start();
        control<QRadioButton>(window, radio)->setChecked(true);
        control<QLineEdit>(window, "regionEdit")->setText(QStringLiteral("辽宁 朝阳"));
        control<QLineEdit>(window, "keywordEdit")->setText(QStringLiteral("餐饮"));
        control<QPushButton>(window, "startButton")->click();
        if (!spinUntil([&] { return !control<QPushButton>(window, "stopButton")->isEnabled(); }, timeoutMs))
            state.SkipWithError("the run did not end");
        probe.stop();
        rows = window.collector().run().rowCount;
    }
    state.counters["max_lateness_ms"] = double(probe.maxLatenessMs());
    state.counters["rows"] = rows;
}

// A whole Gaode run over a city and its two districts, every place detail
// answered two seconds late.
void BM_GaodeRunWithSlowDetails(benchmark::State &state)
{
    QTemporaryDir appData;
    makeDataFolder(appData.path());
    MockHttpServer server;
    GaodeMockSite site(server);
    site.setDetailDelayMs(int(state.range(0)));
    qputenv("APPDATA", appData.path().toUtf8());
    qputenv("ORVANE_TEST_TICK_MS", "300");
    qputenv("ORVANE_SITE_GAODE", site.origin().toUtf8());
    qputenv("ORVANE_SITE_GAODE_WAIT", site.waitOrigin().toUtf8());
    runInWindow(state, "gaodeRadio", 300000);
}
BENCHMARK(BM_GaodeRunWithSlowDetails)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

// "全部地图" over the five mock maps' large city: five lanes side by side,
// each with a page and a render process of its own, their rows merged into
// the window's one table as they come.
void BM_FiveLanesRun(benchmark::State &state)
{
    QTemporaryDir appData;
    makeDataFolder(appData.path());
    MockMaps maps;
    qputenv("APPDATA", appData.path().toUtf8());
    qputenv("XDG_CACHE_HOME", appData.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("ORVANE_TEST_TICK_MS", "300");
    for (const auto &[name, value] : maps.siteVariables())
        qputenv(name.toUtf8().constData(), value.toUtf8());
    runInWindow(state, "allMapsRadio", 600000);
}
BENCHMARK(BM_FiveLanesRun)->Iterations(1)->Unit(benchmark::kMillisecond);

// The version check against a server that sends its reply one byte a second.
void BM_VersionCheckTrickling(benchmark::State &state)
{
    MockHttpServer server;
    server.route("/version.txt", [](const MockRequest &) {
        MockResponse r = MockResponse::text("2=4.1.0\r\n");
        r.trickleMs = 1000;
        return r;
    });
    LatencyProbe probe;
    for (auto _ : state) {
        FakeVersionWindow window;
        HttpClient client;
        VersionCheck check(window, client, server.origin() + QStringLiteral("/version.txt"));
        probe.start();
        check.tick();
        if (!spinUntil([&] { return window.label13Visible; }, 60000))
            state.SkipWithError("the version was not announced");
        probe.stop();
    }
    state.counters["max_lateness_ms"] = double(probe.maxLatenessMs());
}
BENCHMARK(BM_VersionCheckTrickling)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox --disable-background-networking");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
