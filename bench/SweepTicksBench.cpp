#include "engine/Collector.h"
#include "engine/RunSettings.h"
#include "support/EngineParts.h"
#include "support/SimulatedSite.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <string>

// How many ticks of the run timer a sweep takes on each site, against the
// fewest it could take: for each search the tick that types it, then one tick
// to read and one to turn each page. A tick is three seconds of the user's
// time, whatever the machine. "lastPageShown" runs on pages that say which
// page is the last; "nextStays" on pages whose last page still offers a
// "next" link that turns nowhere (as Sogou's does), so that only the list
// that stays after the turn tells the search is over.

namespace {

constexpr int PagesPerSearch = 4;
constexpr int PlacesPerPage = 10;

// The whole city and its seven county-level areas, four full pages each.
SimulatedSite::Catalogue chaoyang()
{
    const struct
    {
        const char *search;
        const char *districtCode;
    } searches[] = {
        { "辽宁 朝阳 餐饮", "211302" },
        { "辽宁 朝阳 双塔区 餐饮", "211302" },
        { "辽宁 朝阳 龙城区 餐饮", "211303" },
        { "辽宁 朝阳 朝阳县 餐饮", "211321" },
        { "辽宁 朝阳 建平县 餐饮", "211322" },
        { "辽宁 朝阳 喀喇沁左翼蒙古族自治县 餐饮", "211324" },
        { "辽宁 朝阳 北票市 餐饮", "211381" },
        { "辽宁 朝阳 凌源市 餐饮", "211382" },
    };
    SimulatedSite::Catalogue catalogue;
    int n = 0;
    for (const auto &search : searches) {
        SimulatedSite::Pages pages;
        for (int p = 0; p < PagesPerSearch; ++p) {
            QList<SimulatedListing> page;
            for (int i = 0; i < PlacesPerPage; ++i, ++n) {
                page.append({ QStringLiteral("朝阳饭店%1号店").arg(n),
                    QStringLiteral("1390421%1").arg(n, 4, 10, QLatin1Char('0')),
                    QStringLiteral("朝阳大街%1号").arg(n), QString::fromLatin1(search.districtCode) });
            }
            pages.append(page);
        }
        catalogue.insert(QString::fromUtf8(search.search), pages);
    }
    return catalogue;
}

int leastTicks(const SimulatedSite::Catalogue &catalogue)
{
    int least = 0;
    for (const SimulatedSite::Pages &pages : catalogue)
        least += 1 + 2 * int(pages.size());
    return least;
}

int listings(const SimulatedSite::Catalogue &catalogue)
{
    int count = 0;
    for (const SimulatedSite::Pages &pages : catalogue) {
        for (const QList<SimulatedListing> &page : pages)
            count += int(page.size());
    }
    return count;
}

struct Sweep
{
    int ticks = 0;
    int rows = 0;
    bool finished = false;
};

// One sweep of 餐饮 in 辽宁 朝阳 from the start of the run to its end, on a
// collector and a data folder of its own.
Sweep sweep(Site site, bool nextStays, const SimulatedSite::Catalogue &catalogue)
{
    QTemporaryDir folder;
    if (!folder.isValid())
        return {};
    EngineParts parts(folder.path());
    SimulatedSite page(parts, site, catalogue);
    page.nextStaysOnLastPage = nextStays;
    std::optional<RunSettings> settings = RunSettings::fromBoxes(
        site, QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), QString(), false, false);
    // Every search here ends on a full page, which would split its area into
    // towns; what is measured is the turning of pages, so the sweep stays at
    // the city and its areas.
    if (settings)
        settings->towns = TownSplit::Never;
    if (!settings || !parts.collector.startRun(*settings))
        return {};
    Sweep result;
    result.ticks = page.tickUntilRunEnds(1000);
    result.rows = parts.run.rowCount;
    result.finished = parts.collector.lastEnding() == RunEnding::Finished;
    return result;
}

void BM_SweepTicks(benchmark::State &state, Site site, bool nextStays)
{
    const SimulatedSite::Catalogue catalogue = chaoyang();
    Sweep result;
    for (auto _ : state)
        result = sweep(site, nextStays, catalogue);
    if (!result.finished || result.rows != listings(catalogue)) {
        state.SkipWithError("the sweep did not finish with every listing");
        return;
    }
    const int least = leastTicks(catalogue);
    state.counters["ticks"] = result.ticks;
    state.counters["least"] = least;
    state.counters["ratio"] = double(result.ticks) / least;
}

const bool registered = [] {
    const struct
    {
        const char *name;
        Site site;
    } sites[] = {
        { "Sogou", Site::Sogou },
        { "Gaode", Site::Gaode },
        { "Baidu", Site::Baidu },
        { "Tengxun", Site::Tengxun },
        { "So360", Site::So360 },
    };
    for (const auto &site : sites) {
        for (const bool nextStays : { false, true }) {
            const std::string name
                = std::string("SweepTicks/") + site.name + (nextStays ? "/nextStays" : "/lastPageShown");
            benchmark::RegisterBenchmark(name.c_str(), BM_SweepTicks, site.site, nextStays)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

} // namespace
