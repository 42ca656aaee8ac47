#pragma once

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

// What the benchmarks of the table share: the listings they add, and the
// clocks and memory figures they read.
namespace bench {

struct Listing
{
    QString title;
    QString phone;
    QString address;
};

inline const QString Zone = QStringLiteral("四川 成都");
inline const QString Industry = QStringLiteral("火锅 ");

// Distinct listings that pass every filter, built before the clock runs.
inline std::vector<Listing> makeListings(int first, int count)
{
    std::vector<Listing> listings;
    listings.reserve(size_t(count));
    for (int i = first; i < first + count; ++i) {
        listings.push_back({ QStringLiteral("老码头火锅%1号店").arg(i),
            QStringLiteral("028-8555%1;138%2")
                .arg(i % 10000, 4, 10, QLatin1Char('0'))
                .arg(i, 8, 10, QLatin1Char('0')),
            QStringLiteral("成都市武侯区人民南路%1号").arg(i) });
    }
    return listings;
}

// CPU time rather than wall time: the build machines are shared and often busy.
inline double cpuNs(clockid_t clock)
{
    timespec ts {};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A figure of /proc/self/status in MiB: VmHWM (the peak resident memory) or
// VmRSS (the present one).
inline double procStatusMiB(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stod(line.substr(prefix.size())) / 1024.0; // kB
    }
    return 0.0;
}

// The store answers as an event, so there has to be an event loop.
inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "orvane_bench";
    static char *argv[] = { name, nullptr };
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

} // namespace bench
