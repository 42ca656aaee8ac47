#include "BenchSupport.h"
#include "data/SqliteSessionStore.h"
#include "engine/RunHistory.h"
#include "engine/SessionRecorder.h"
#include "support/EngineParts.h"
#include "support/FakeUserQuestions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <stdexcept>

// What opening a kept run of a whole city costs the window: the window's
// thread while RunHistory::open reads the rows off it, against the same open
// done by waiting for the rows on the window's thread, in the same process.
// The longest stretch the window's thread is held in one go (the rows going
// into the table) is the freeze a user could notice.

namespace {

using namespace bench;

constexpr int KeptRows = 50000;
constexpr int Repeats = 7;

struct KeptCity
{
    KeptCity()
        : folder(std::make_unique<QTemporaryDir>())
        , parts(std::make_unique<EngineParts>(folder->path(), std::make_unique<SqliteSessionStore>()))
    {
        parts->collector.openSession(false);
        ISessionStore &store = parts->collector.store();
        if (!store.isOpen())
            throw std::runtime_error("the session store did not open");
        SessionRun run;
        run.site = 4;
        run.sites = { 4 };
        run.region = Zone;
        run.regions = { Zone };
        run.keyword = QStringLiteral("火锅");
        QList<SessionRow> rows;
        const std::vector<Listing> listings = makeListings(0, KeptRows);
        for (int i = 0; i < KeptRows; ++i) {
            const Listing &l = listings[size_t(i)];
            rows.append(SessionRow { i + 1, l.title, l.phone, l.address, Zone, Industry, 0, 4 });
        }
        id = store.beginRun(run, rows);
        store.endRun(id, SessionEnding::Finished, 1);
        store.sync();
    }

    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<EngineParts> parts;
    qint64 id = 0;
};

struct Cost
{
    double threadMs; // on the window's thread, in all
    double longestMs; // the longest the window's thread was held in one go
};

// Through the history: the read waits in the event loop, which sleeps.
Cost openAsync(KeptCity &kept)
{
    FakeUserQuestions yes;
    QEventLoop loop;
    // The answer is one event: from the table emptied to the rows in it.
    QElapsedTimer answer;
    double heldMs = 0;
    const QMetaObject::Connection started = QObject::connect(
        &kept.parts->collector.table(), &ResultTable::modelAboutToBeReset, &loop, [&answer] {
            if (!answer.isValid())
                answer.start();
        });
    const double thread0 = cpuNs(CLOCK_THREAD_CPUTIME_ID);
    QElapsedTimer call;
    call.start();
    kept.parts->collector.history().open(kept.id, yes, [&](bool opened, const QString &) {
        if (!opened)
            throw std::runtime_error("the run did not open");
        heldMs = double(answer.nsecsElapsed()) / 1e6;
        loop.quit();
    });
    const double callMs = double(call.nsecsElapsed()) / 1e6;
    loop.exec();
    const double thread1 = cpuNs(CLOCK_THREAD_CPUTIME_ID);
    QObject::disconnect(started);
    return { (thread1 - thread0) / 1e6, std::max(callMs, heldMs) };
}

// The same rows read while the window's thread waits for them.
Cost openWaiting(KeptCity &kept)
{
    const double thread0 = cpuNs(CLOCK_THREAD_CPUTIME_ID);
    QElapsedTimer held;
    held.start();
    const QList<SessionRow> rows = kept.parts->collector.store().rows(kept.id);
    kept.parts->collector.clearTable();
    QList<QStringList> cells;
    for (const SessionRow &row : rows)
        cells.append(
            { QString::number(row.number), row.title, row.contact, row.address, row.zone, row.industry });
    kept.parts->collector.table().restoreRows(cells);
    const double heldMs = double(held.nsecsElapsed()) / 1e6;
    return { (cpuNs(CLOCK_THREAD_CPUTIME_ID) - thread0) / 1e6, heldMs };
}

void BM_OpenKeptRunOfACity(benchmark::State &state)
{
    ensureApplication();
    for (auto _ : state) {
        KeptCity kept;
        std::vector<double> asyncThread, asyncLongest, waitingThread, waitingLongest;
        for (int i = 0; i < Repeats; ++i) {
            const Cost a = openAsync(kept);
            const Cost w = openWaiting(kept);
            asyncThread.push_back(a.threadMs);
            asyncLongest.push_back(a.longestMs);
            waitingThread.push_back(w.threadMs);
            waitingLongest.push_back(w.longestMs);
        }
        state.counters["ms_window_thread_open"] = median(asyncThread);
        state.counters["ms_window_thread_waiting"] = median(waitingThread);
        state.counters["ms_longest_hold_open"] = median(asyncLongest);
        state.counters["ms_longest_hold_waiting"] = median(waitingLongest);
        state.counters["ratio_longest_hold"] = median(asyncLongest) / median(waitingLongest);
    }
}
BENCHMARK(BM_OpenKeptRunOfACity)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
