#include "BenchSupport.h"
#include "data/ResultTable.h"
#include "export/ContactNumberReader.h"
#include "support/FakeTableRules.h"
#include "support/MergeRun.h"
#include "support/MockCityListings.h"

#include <QString>
#include <benchmark/benchmark.h>
#include <ctime>
#include <vector>

// Listings of several maps in one table: how well the rows come out as the
// city's true shops, and what one listing costs once the table is large.

namespace {

using namespace bench;

const QString FirstMap = QStringLiteral("搜狗地图");
const QString SecondMap = QStringLiteral("高德地图");

struct Table
{
    TableCounters counters;
    FakeTableRules rules;
    ContactNumberReader reader;
    ResultTable table { counters, rules };

    Table() { table.setNumberReader(&reader); }
};

// Merge precision and recall on the labelled city, for the merge across maps
// and, as the baseline, for the single-map rule applied to every listing.
// Several seeds, so that one lucky city does not make the figures.
void BM_MergeQuality(benchmark::State &state)
{
    constexpr int Shops = 600;
    constexpr unsigned Seeds[] = { 1, 2, 3, 4, 5 };
    MockCityListings::Score merged;
    MockCityListings::Score baseline;
    int listings = 0;
    for (auto _ : state) {
        merged = {};
        baseline = {};
        listings = 0;
        for (const unsigned seed : Seeds) {
            const std::vector<MockCityListings::Listing> city = MockCityListings::generate(seed, Shops);
            listings += int(city.size());
            for (const bool maps : { true, false }) {
                Table t;
                const MockCityListings::Score score
                    = MockCityListings::score(city, mergeRun(t.table, city, maps));
                MockCityListings::Score &sum = maps ? merged : baseline;
                sum.rows += score.rows;
                sum.pureRows += score.pureRows;
                sum.shops += score.shops;
                sum.wholeShops += score.wholeShops;
            }
        }
    }
    state.counters["shops"] = merged.shops;
    state.counters["listings"] = listings;
    state.counters["merge_precision"] = merged.precision();
    state.counters["merge_recall"] = merged.recall();
    state.counters["baseline_precision"] = baseline.precision();
    state.counters["baseline_recall"] = baseline.recall();
}
BENCHMARK(BM_MergeQuality)->Iterations(1)->Unit(benchmark::kMillisecond);

// The table filled with `rows` listings of the first map; then batches of
// listings of the second map, half of them shops already in the table
// (written as another map writes them: another number form, the address
// without its city and district) and half new shops.
struct MergingTable : Table
{
    int rows = 0;
    int next = 0;
    int batch = 0;

    void fill(int count)
    {
        constexpr int Step = 1000;
        for (int done = 0; done < count; done += Step) {
            for (const Listing &l : makeListings(next, std::min(Step, count - done)))
                table.addListing(l.title, l.phone, l.address, Zone, Industry, FirstMap);
            next += std::min(Step, count - done);
        }
        rows = next;
    }

    // CPU nanoseconds per listing for one batch, every listing built before
    // the clock runs.
    double timeBatch(int size)
    {
        std::vector<Listing> listings = makeListings(next, size);
        next += size;
        for (int i = 0; i < size; i += 2) {
            // Spread over the table, a different shop each batch.
            const int shop = int((quint64(i) * 7919 + quint64(batch) * 104729) % quint64(rows));
            Listing known = makeListings(shop, 1).front();
            known.phone = QStringLiteral("+86 ") + known.phone.section(QLatin1Char(';'), 1);
            known.address = known.address.section(QStringLiteral("区"), 1);
            listings[size_t(i)] = known;
        }
        ++batch;
        const double start = cpuNs(CLOCK_THREAD_CPUTIME_ID);
        for (const Listing &l : listings)
            table.addListing(l.title, l.phone, l.address, Zone, Industry, SecondMap);
        return (cpuNs(CLOCK_THREAD_CPUTIME_ID) - start) / size;
    }
};

// The cost of one listing of another map at 1,000 and at 100,000 rows, and
// their ratio: with the matcher's indexes it stays near 1, where a scan of
// the rows would make it near 100.
void BM_MergeAddGrowthRatio(benchmark::State &state)
{
    constexpr int Repeats = 9;
    constexpr int Batch = 500;
    double small = 0;
    double large = 0;
    int mergedAtLarge = 0;
    for (auto _ : state) {
        // A fresh table for every small repeat, as in the single-map
        // benchmark: the rows then go into memory the process was just given
        // at both sizes.
        std::vector<double> smallTimes;
        for (int i = 0; i < Repeats; ++i) {
            MergingTable t;
            t.fill(1000);
            smallTimes.push_back(t.timeBatch(Batch));
        }
        small = median(smallTimes);

        MergingTable t;
        t.fill(100000);
        const int duplicatesBefore = t.counters.duplicateCount;
        std::vector<double> largeTimes;
        for (int i = 0; i < Repeats; ++i)
            largeTimes.push_back(t.timeBatch(Batch));
        large = median(largeTimes);
        mergedAtLarge = t.counters.duplicateCount - duplicatesBefore;
    }
    state.counters["ns_per_add_at_1k"] = small;
    state.counters["ns_per_add_at_100k"] = large;
    state.counters["ratio_100k_vs_1k"] = large / small;
    // Half of each batch is meant to merge: shows the timed adds did merge.
    state.counters["merged_share_at_100k"] = double(mergedAtLarge) / (Repeats * Batch);
}
BENCHMARK(BM_MergeAddGrowthRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
