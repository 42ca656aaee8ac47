#include "engine/Collector.h"
#include "engine/RunSettings.h"
#include "support/EngineParts.h"
#include "support/MockCityCatalogue.h"
#include "support/MockCityShops.h"
#include "support/SimulatedSite.h"

#include <QSet>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <string>

// A sweep of the whole mock city (河北 廊坊, ten county-level areas and their
// towns) on a map that shows at most 3 pages of 10 for any search, with the
// towns split automatically, always and never: the share of the city's
// shops it finds, its searches against the fewest that find them all, and its
// ticks, each three seconds of the user's time at the site's pace.

namespace {

constexpr int Pages = 3;
constexpr int PerPage = 10;

struct Sweep
{
    double recall = 0;
    int searches = 0;
    int ticks = 0;
    bool finished = false;
};

Sweep sweep(const MockCityShops &city, const SimulatedSite::Catalogue &catalogue, TownSplit towns)
{
    QTemporaryDir folder;
    if (!folder.isValid())
        return {};
    EngineParts parts(folder.path());
    SimulatedSite site(parts, Site::Sogou, catalogue);
    std::optional<RunSettings> settings = RunSettings::fromBoxes(
        Site::Sogou, MockCityShops::regionText(), MockCityShops::trade(), QString(), false, false);
    if (!settings)
        return {};
    settings->towns = towns;
    if (!parts.collector.startRun(*settings))
        return {};
    Sweep result;
    result.ticks = site.tickUntilRunEnds(100000);
    result.finished = parts.collector.lastEnding() == RunEnding::Finished;
    result.searches = int(site.searches.size());
    QSet<QString> names;
    for (int r = 1; r <= parts.run.rowCount; ++r)
        names.insert(parts.table.cell(2, r));
    int found = 0;
    for (const MockCityShops::Shop &shop : city.shops())
        found += names.contains(shop.name) ? 1 : 0;
    result.recall = double(found) / double(city.shops().size());
    return result;
}

void BM_WholeCitySweep(benchmark::State &state, TownSplit towns)
{
    const MockCityShops city;
    const SimulatedSite::Catalogue catalogue = mockCityCatalogue(city, Pages, PerPage);
    Sweep result;
    for (auto _ : state)
        result = sweep(city, catalogue, towns);
    if (!result.finished) {
        state.SkipWithError("the sweep did not finish");
        return;
    }
    const int least = city.leastSearches(Pages * PerPage);
    state.counters["shops"] = double(city.shops().size());
    state.counters["recall"] = result.recall;
    state.counters["searches"] = result.searches;
    state.counters["least_searches"] = least;
    state.counters["searches_ratio"] = double(result.searches) / least;
    state.counters["ticks"] = result.ticks;
    state.counters["hours_at_site_pace"] = result.ticks * 3.0 / 3600.0;
}

const bool registered = [] {
    for (const TownSplit towns : TownSplits::all()) {
        const std::string name = "WholeCity/" + TownSplits::commandName(towns).toStdString();
        benchmark::RegisterBenchmark(name.c_str(), BM_WholeCitySweep, towns)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
