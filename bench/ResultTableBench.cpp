#include "BenchSupport.h"
#include "data/ResultTable.h"
#include "support/FakeTableRules.h"

#include <QString>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

// How the cost of one listing grows with the table: a city-wide run collects
// tens of thousands of rows, and every listing goes through the duplicate test.

namespace {

using namespace bench;

constexpr int BatchSize = 1000;

struct Table
{
    TableCounters counters;
    FakeTableRules rules;
    ResultTable table { counters, rules };
    int next = 0;

    // In batches, so that the listings waiting to be added do not inflate the
    // memory figure of the table itself.
    void fill(int rows)
    {
        for (int done = 0; done < rows; done += BatchSize) {
            const int count = std::min(BatchSize, rows - done);
            const std::vector<Listing> listings = makeListings(next, count);
            for (const Listing &l : listings)
                table.addListing(l.title, l.phone, l.address, Zone, Industry);
            next += count;
        }
    }

    // CPU nanoseconds per listing for one batch of distinct listings. CPU time
    // rather than wall time: the build machines are shared and often busy.
    double timeBatch()
    {
        const std::vector<Listing> listings = makeListings(next, BatchSize);
        next += BatchSize;
        const double start = cpuNs(CLOCK_THREAD_CPUTIME_ID);
        for (const Listing &l : listings)
            table.addListing(l.title, l.phone, l.address, Zone, Industry);
        return (cpuNs(CLOCK_THREAD_CPUTIME_ID) - start) / BatchSize;
    }
};

// One run that reports the growth ratio and the memory of a 100,000-row table.
// Registered first, so that it starts from the heap of a fresh process.
void BM_GrowthRatioAndMemory(benchmark::State &state)
{
    constexpr int Repeats = 15;
    double small = 0;
    double large = 0;
    double tableMiB = 0;
    for (auto _ : state) {
        // A fresh table for every repeat, so that at both sizes the new rows go
        // into memory the process has just been given, as in a real run. (Reusing
        // a cleared table would time the small case on memory already touched
        // and hide the page faults the large case pays.)
        std::vector<double> smallTimes;
        for (int i = 0; i < Repeats; ++i) {
            Table t;
            t.fill(1000);
            smallTimes.push_back(t.timeBatch());
        }
        small = median(smallTimes);

        const double rssBefore = procStatusMiB("VmRSS");
        Table t;
        t.fill(100000);
        tableMiB = procStatusMiB("VmRSS") - rssBefore;
        std::vector<double> largeTimes;
        for (int i = 0; i < Repeats; ++i)
            largeTimes.push_back(t.timeBatch());
        large = median(largeTimes);
    }
    state.counters["ns_per_add_at_1k"] = small;
    state.counters["ns_per_add_at_100k"] = large;
    state.counters["ratio_100k_vs_1k"] = large / small;
    state.counters["table_100k_MiB"] = tableMiB;
    state.counters["peak_rss_MiB"] = procStatusMiB("VmHWM");
}
BENCHMARK(BM_GrowthRatioAndMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// Cost of a batch of 1,000 adds on a table already holding `prefill` rows.
void BM_AddBatch(benchmark::State &state)
{
    const int prefill = int(state.range(0));
    Table t;
    t.fill(prefill);
    for (auto _ : state) {
        if (t.counters.rowCount >= prefill + 10 * BatchSize) {
            // Keep the table near its nominal size.
            state.PauseTiming();
            t.rules.running = false;
            t.table.clear();
            t.fill(prefill);
            state.ResumeTiming();
        }
        const std::vector<Listing> listings = makeListings(t.next, BatchSize);
        t.next += BatchSize;
        for (const Listing &l : listings)
            t.table.addListing(l.title, l.phone, l.address, Zone, Industry);
    }
    state.SetItemsProcessed(state.iterations() * BatchSize);
}
BENCHMARK(BM_AddBatch)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
