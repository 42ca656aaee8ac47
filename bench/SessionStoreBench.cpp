#include "BenchSupport.h"
#include "data/SqliteSessionStore.h"
#include "engine/SessionRecorder.h"
#include "support/EngineParts.h"

#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <memory>
#include <vector>

// What keeping every row in the session store costs a listing: addListing
// with the store attached against the same table without it, in the same
// process, at 1,000 and at 100,000 rows. The store commits at every tick, and
// a tick here reads one page of listings, as the sites show them.

namespace {

using namespace bench;

constexpr int BatchSize = 1000;
constexpr int RowsPerTick = 10;
constexpr int Repeats = 15;

// The collector's table with the real session store, or with one that
// never opens, so that nothing is kept (as when the file cannot be opened).
struct Setup
{
    explicit Setup(bool withStore)
        : folder(std::make_unique<QTemporaryDir>())
        , parts(std::make_unique<EngineParts>(
              folder->path(), withStore ? std::make_unique<SqliteSessionStore>() : nullptr))
        , table(parts->table)
    {
        parts->store.opens = false;
        parts->collector.openSession(false);
        if (withStore && !parts->collector.store().isOpen())
            throw std::runtime_error("the session store did not open");
        if (withStore)
            store = &parts->collector.store();
        RunSettings settings;
        settings.site = Site::Sogou;
        settings.regions = QStringList { Zone };
        settings.keywords = QStringList { QStringLiteral("火锅") };
        parts->collector.startRun(settings);
    }

    // What the run timer does before the driver reads the next page.
    void tick() { parts->collector.session().tick(); }

    void fill(int rows)
    {
        for (int done = 0; done < rows; done += BatchSize) {
            const int count = std::min(BatchSize, rows - done);
            const std::vector<Listing> listings = makeListings(next, count);
            for (int i = 0; i < count; ++i) {
                const Listing &l = listings[size_t(i)];
                table.addListing(l.title, l.phone, l.address, Zone, Industry);
                if (i % RowsPerTick == RowsPerTick - 1)
                    tick();
            }
            next += count;
        }
        if (store)
            store->sync();
    }

    struct Cost
    {
        double threadNs; // on the window's thread, per listing
        double processNs; // on every thread, the store's writer included
    };

    // One batch of distinct listings with a tick per page, and then the wait
    // until the store has them on disk, so that its writer's work is counted.
    Cost timeBatch()
    {
        const std::vector<Listing> listings = makeListings(next, BatchSize);
        next += BatchSize;
        const double thread0 = cpuNs(CLOCK_THREAD_CPUTIME_ID);
        const double process0 = cpuNs(CLOCK_PROCESS_CPUTIME_ID);
        for (int i = 0; i < BatchSize; ++i) {
            const Listing &l = listings[size_t(i)];
            table.addListing(l.title, l.phone, l.address, Zone, Industry);
            if (i % RowsPerTick == RowsPerTick - 1)
                tick();
        }
        const double thread1 = cpuNs(CLOCK_THREAD_CPUTIME_ID);
        if (store)
            store->sync();
        const double process1 = cpuNs(CLOCK_PROCESS_CPUTIME_ID);
        return { (thread1 - thread0) / BatchSize, (process1 - process0) / BatchSize };
    }

    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<EngineParts> parts;
    ResultTable &table;
    ISessionStore *store = nullptr;
    int next = 0;
};

// Medians over repeated batches, the two set-ups taking turns so that a busy
// moment of the machine does not fall on one of them only.
void measure(int rows, benchmark::State &state, const char *label)
{
    Setup plain(false);
    Setup stored(true);
    plain.fill(rows);
    stored.fill(rows);
    std::vector<double> plainThread, storedThread, plainProcess, storedProcess;
    for (int i = 0; i < Repeats; ++i) {
        const Setup::Cost a = plain.timeBatch();
        const Setup::Cost b = stored.timeBatch();
        plainThread.push_back(a.threadNs);
        plainProcess.push_back(a.processNs);
        storedThread.push_back(b.threadNs);
        storedProcess.push_back(b.processNs);
    }
    const std::string at(label);
    state.counters["ns_per_add_" + at + "_plain"] = median(plainThread);
    state.counters["ns_per_add_" + at + "_store"] = median(storedThread);
    state.counters["ratio_" + at] = median(storedThread) / median(plainThread);
    state.counters["ratio_all_threads_" + at] = median(storedProcess) / median(plainProcess);
}

void BM_SessionStoreCostPerListing(benchmark::State &state)
{
    for (auto _ : state) {
        measure(1000, state, "1k");
        measure(100000, state, "100k");
    }
}
BENCHMARK(BM_SessionStoreCostPerListing)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
