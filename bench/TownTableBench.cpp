#include "BenchSupport.h"
#include "data/RegionTable.h"
#include "data/TownTable.h"
#include "support/MockCityShops.h"

#include <QFile>
#include <QHash>
#include <QStringList>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The town table is read when a sweep first splits an area into its towns.
// BM_TownTableFirstLoad measures that first load, each time in a child forked
// from a process that has not read it: the wall time from the first question
// to its answer (limit 100 ms), the peak resident memory above the child's
// start (VmHWM after clear_refs 5) and the heap the loaded table holds (limit
// 10 MiB for both). The baseline, in the same run, is the plain form: the
// same file read into a QHash of area code -> QStringList of towns.
//
// BM_TownSplitBaseline states the mock city's figures a whole-city sweep is
// judged by: the least number of searches, and the recall of the sweeps
// without towns, each search capped at 3 pages of 10.

namespace {

using bench::median;
using bench::procStatusMiB;

constexpr int Children = 7;

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double heapMiB()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

struct Load
{
    double ms = 0;
    double peakMiB = 0;
    double heldMiB = 0;
    int towns = 0;
};

// The plain form, loaded the way that comes first to mind.
class HashOfLists
{
public:
    QStringList townsOf(const QString &code)
    {
        if (m_towns.isEmpty()) {
            QFile file(TownTable::shippedPath());
            if (!file.open(QIODevice::ReadOnly))
                return {};
            const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
            for (const QString &line : lines) {
                QStringList fields = line.split(QLatin1Char('\t'));
                if (fields.size() < 2 || line.startsWith(QLatin1Char('#')))
                    continue;
                const QString area = fields.takeFirst();
                m_towns.insert(area, fields);
            }
        }
        return m_towns.value(code);
    }

private:
    QHash<QString, QStringList> m_towns;
};

// One first load in a child of this process; its figures, or none.
bool loadInChild(bool baseline, Load *load)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        Load measured;
        resetPeak();
        const double rss = procStatusMiB("VmRSS");
        const double heap = heapMiB();
        const auto start = std::chrono::steady_clock::now();
        // Both stay alive until the figures are read: what they hold is the cost.
        TownTable table(TownTable::shippedPath());
        HashOfLists hash;
        measured.towns = int(baseline ? hash.townsOf(QStringLiteral("131022")).size()
                                      : table.townsOf(QStringLiteral("131022")).size());
        measured.ms
            = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        measured.peakMiB = procStatusMiB("VmHWM") - rss;
        measured.heldMiB = heapMiB() - heap;
        const ssize_t sent = write(pipeFds[1], &measured, sizeof measured);
        _exit(sent == ssize_t(sizeof measured) ? 0 : 1);
    }
    close(pipeFds[1]);
    const bool received = child > 0 && read(pipeFds[0], load, sizeof *load) == ssize_t(sizeof *load);
    close(pipeFds[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return received;
}

void BM_TownTableFirstLoad(benchmark::State &state)
{
    std::vector<double> ms[2];
    std::vector<double> peak[2];
    std::vector<double> held[2];
    // Registers the program's resources, which the baseline reads directly,
    // before any child starts; it reads the region table, not the towns.
    RegionTable::shippedLines();
    for (auto _ : state) {
        for (int i = 0; i < Children; ++i) {
            for (const bool baseline : { false, true }) {
                Load load;
                if (!loadInChild(baseline, &load) || load.towns != 10) {
                    state.SkipWithError("a load in a child failed or found the wrong towns");
                    return;
                }
                ms[baseline].push_back(load.ms);
                peak[baseline].push_back(load.peakMiB);
                held[baseline].push_back(load.heldMiB);
            }
        }
    }
    // The program's table itself, for its own count of what it holds.
    const TownTable table(TownTable::shippedPath());
    state.counters["areas"] = table.areaCount();
    state.counters["towns"] = table.townCount();
    state.counters["load_ms"] = median(ms[0]);
    state.counters["load_ms_max"] = *std::max_element(ms[0].begin(), ms[0].end());
    state.counters["peak_MiB"] = median(peak[0]);
    state.counters["held_MiB"] = median(held[0]);
    state.counters["table_MiB"] = double(table.memoryBytes()) / (1024.0 * 1024.0);
    state.counters["baseline_load_ms"] = median(ms[1]);
    state.counters["baseline_peak_MiB"] = median(peak[1]);
    state.counters["baseline_held_MiB"] = median(held[1]);
    state.counters["time_ratio"] = median(ms[0]) / median(ms[1]);
    state.counters["held_ratio"] = median(held[0]) / median(held[1]);
}
BENCHMARK(BM_TownTableFirstLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TownSplitBaseline(benchmark::State &state)
{
    constexpr int Cap = 30; // 3 pages of 10
    const MockCityShops city;
    const auto search = [](const QString &area) {
        return QStringList { MockCityShops::regionText(), area, MockCityShops::trade() }.join(
            QLatin1Char(' '));
    };
    QStringList districtsOnly { search(QString()) }; // the sweep before: the city, its "…区" areas
    QStringList allAreas { search(QString()) }; // the city and all its areas, no towns
    for (const MockCityShops::Area &area : city.areas()) {
        if (area.area.name.endsWith(QStringLiteral("区")))
            districtsOnly.append(search(area.area.name));
        allAreas.append(search(area.area.name));
    }
    double before = 0;
    double areasOnly = 0;
    for (auto _ : state) {
        before = city.recallOf(districtsOnly, Cap);
        areasOnly = city.recallOf(allAreas, Cap);
    }
    state.counters["shops"] = double(city.shops().size());
    state.counters["least_searches"] = city.leastSearches(Cap);
    state.counters["recall_districts_only"] = before;
    state.counters["searches_districts_only"] = districtsOnly.size();
    state.counters["recall_all_areas"] = areasOnly;
    state.counters["searches_all_areas"] = allAreas.size();
}
BENCHMARK(BM_TownSplitBaseline)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
