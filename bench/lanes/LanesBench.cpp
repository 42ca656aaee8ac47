#include "bench/maps/MockMaps.h"
#include "engine/Site.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <functional>
#include <string>

// An all-maps batch of the program itself over the five mock maps' large
// city, the way a user runs one: how long the whole batch takes against its
// longest lane, from that lane's first page request to its last as the
// mock map saw them, with the maps side by side and one after another, and
// the memory of the program and its render processes meanwhile.
//
// ORVANE_BENCH_PROGRAM names another build of the program to run the same
// batch with, the maps one after another as it runs them (a build without
// --parallel); ORVANE_BENCH_KEEP a folder that keeps each batch's table and
// standard error.

namespace {

const QString Region = QStringLiteral("辽宁 朝阳");
constexpr int TickMs = 300;
constexpr int SampleMs = 200;
constexpr int BatchTimeoutMs = 20 * 60 * 1000;

// A figure of a process's /proc status in KiB; 0 when it is gone.
qint64 statusKiB(qint64 pid, const QByteArray &key)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Proportional set size in KiB: each shared page counted once over all
// the processes sharing it.
qint64 pssKiB(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The process and every process below it (the browser's zygote, render,
// GPU and utility processes).
QList<qint64> processTree(qint64 root)
{
    QMap<qint64, QList<qint64>> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        const qint64 parent = statusKiB(pid, "PPid");
        if (parent > 0)
            children[parent].append(pid);
    }
    QList<qint64> tree { root };
    for (int i = 0; i < tree.size(); ++i)
        tree.append(children.value(tree.at(i)));
    return tree;
}

struct BatchFigures
{
    bool ended = false;
    int exitCode = -1;
    double wallS = 0;
    QMap<Site, qint64> laneMs;
    double peakRssMiB = 0;
    double peakPssMiB = 0;
    int rows = -1;
    QString error;
};

BatchFigures runBatch(const QString &program, const QStringList &more, const QString &name)
{
    BatchFigures figures;
    QTemporaryDir work;
    makeDataFolder(work.path());
    MockMaps maps;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : maps.siteVariables())
        env.insert(name, value);
    env.insert(QStringLiteral("APPDATA"), work.path());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), work.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    if (!env.contains(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")))
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
            QStringLiteral("--disable-gpu --no-sandbox --disable-background-networking"));
    env.insert(QStringLiteral("ORVANE_TEST_TICK_MS"), QString::number(TickMs));
    // No look for rule updates beyond this machine.
    env.insert(QStringLiteral("ORVANE_RULES_URL"), QStringLiteral("http://127.0.0.1:9/rules"));

    const QString csv = work.filePath(QStringLiteral("batch.csv"));
    const QString errors = work.filePath(QStringLiteral("batch.err"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(work.path());
    process.setStandardErrorFile(errors);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program,
        QStringList { "--site", "all", "--region", Region, "--keyword", QStringLiteral("餐饮"), "--csv", csv,
            "--headless" }
            + more);
    QElapsedTimer wall;
    wall.start();
    if (!process.waitForStarted(30000)) {
        figures.error = QStringLiteral("could not start ") + program;
        return figures;
    }
    qint64 peakRss = 0;
    qint64 peakPss = 0;
    while (!process.waitForFinished(SampleMs)) {
        if (wall.elapsed() > BatchTimeoutMs) {
            process.kill();
            process.waitForFinished(10000);
            figures.error = QStringLiteral("the batch did not end");
            return figures;
        }
        qint64 rss = 0;
        qint64 pss = 0;
        for (const qint64 pid : processTree(process.processId())) {
            rss += statusKiB(pid, "VmRSS");
            pss += pssKiB(pid);
        }
        peakRss = qMax(peakRss, rss);
        peakPss = qMax(peakPss, pss);
    }
    figures.wallS = double(wall.elapsed()) / 1000.0;
    figures.ended = process.exitStatus() == QProcess::NormalExit;
    figures.exitCode = process.exitCode();
    figures.laneMs = maps.laneSpans();
    figures.peakRssMiB = double(peakRss) / 1024.0;
    figures.peakPssMiB = double(peakPss) / 1024.0;

    QFile log(errors);
    const QString output = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    static const QRegularExpression done(
        QStringLiteral("^Done: .*?(\\d+) rows,"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = done.match(output);
    if (match.hasMatch())
        figures.rows = match.captured(1).toInt();
    // A batch that ran to its end is measured also when some search could
    // not read its pages (5): its status stands beside the figures.
    if (!figures.ended || figures.rows < 0 || (figures.exitCode != 0 && figures.exitCode != 5))
        figures.error
            = QStringLiteral("the batch ended with %1: %2").arg(figures.exitCode).arg(output.right(600));

    const QString keep = qEnvironmentVariable("ORVANE_BENCH_KEEP");
    if (!keep.isEmpty() && QDir().mkpath(keep)) {
        QFile::remove(QDir(keep).filePath(name + QStringLiteral(".csv")));
        QFile::remove(QDir(keep).filePath(name + QStringLiteral(".err")));
        QFile::copy(csv, QDir(keep).filePath(name + QStringLiteral(".csv")));
        QFile::copy(errors, QDir(keep).filePath(name + QStringLiteral(".err")));
    }
    return figures;
}

void report(benchmark::State &state, const BatchFigures &figures)
{
    if (!figures.error.isEmpty()) {
        state.SkipWithError(figures.error.toStdString().c_str());
        return;
    }
    qint64 longest = 0;
    for (auto lane = figures.laneMs.cbegin(); lane != figures.laneMs.cend(); ++lane) {
        state.counters[Sites::commandName(lane.key()).toStdString() + "_lane_s"]
            = double(lane.value()) / 1000.0;
        longest = qMax(longest, lane.value());
    }
    state.counters["wall_s"] = figures.wallS;
    state.counters["longest_lane_s"] = double(longest) / 1000.0;
    state.counters["ratio_to_longest_lane"] = longest > 0 ? figures.wallS * 1000.0 / double(longest) : 0.0;
    state.counters["peak_rss_mib"] = figures.peakRssMiB;
    state.counters["peak_pss_mib"] = figures.peakPssMiB;
    state.counters["rows"] = figures.rows;
    state.counters["exit_status"] = figures.exitCode;
}

// This build of the program: the lanes side by side (the default of five),
// and --parallel 1, the maps one after another.
void BM_AllMapsBatch(benchmark::State &state)
{
    const int parallel = int(state.range(0));
    BatchFigures figures;
    for (auto _ : state) {
        figures = runBatch(QStringLiteral(ORVANE_EXECUTABLE),
            parallel == 5 ? QStringList() : QStringList { "--parallel", QString::number(parallel) },
            QStringLiteral("parallel-%1").arg(parallel));
        state.SetIterationTime(figures.wallS);
    }
    report(state, figures);
}
BENCHMARK(BM_AllMapsBatch)
    ->ArgName("parallel")
    ->Arg(5)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// Another build of the program, which runs the maps one after another.
void BM_OtherProgramAllMapsBatch(benchmark::State &state, const QString &program)
{
    BatchFigures figures;
    for (auto _ : state) {
        figures = runBatch(program, {}, QStringLiteral("other-program"));
        state.SetIterationTime(figures.wallS);
    }
    report(state, figures);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString other = qEnvironmentVariable("ORVANE_BENCH_PROGRAM");
    if (!other.isEmpty()) {
        benchmark::RegisterBenchmark("BM_OtherProgramAllMapsBatch", BM_OtherProgramAllMapsBatch, other)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
