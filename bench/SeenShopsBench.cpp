#include "BenchSupport.h"
#include "data/SeenShops.h"
#include "data/SessionConnection.h"
#include "data/SessionSchema.h"
#include "data/SessionStatements.h"
#include "data/SqliteSessionStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <memory>
#include <vector>

// The lasting list of shops seen at a million shops:
//   check   what checking a listing against the list costs at 1,000,000
//           shops over what it costs at 1,000 (ratio), half of the listings
//           shops of the list and half new ones;
//   store   how long a store holding 1,000,000 shops takes to open, and then
//           to read the list, and the memory the list holds (heap in use
//           with it over without it), beside what the same keys take as
//           ShopKey values of QStrings.

namespace {

using namespace bench;

constexpr int Probes = 2000;
constexpr int Repeats = 7;

// A shop of a big city: a name that three shops share, a branch for every
// third, a road and a house number in one of twelve districts, its own
// mobile number and for every fourth a fixed line.
SessionRow shopRow(int i)
{
    static const QStringList firsts
        = QStringLiteral("老 小 大 新 金 红 蜀 川 巴 锦 玉 春 福 德 顺 兴 隆 鑫 盛 发")
              .split(QLatin1Char(' '));
    static const QStringList seconds = QStringLiteral(
        "码头 龙坎 王府 记 家 味 香 满楼 食府 厨房 小馆 面馆 串串 烤鱼 冒菜 茶楼 酒家 饭店 粥铺 包子")
                                           .split(QLatin1Char(' '));
    static const QStringList trades
        = QStringLiteral("火锅 川菜 烧烤 咖啡 奶茶 面馆 餐厅 酒店 超市 药房 便利店 水果")
              .split(QLatin1Char(' '));
    static const QStringList districts = QStringLiteral(
        "锦江区 青羊区 金牛区 武侯区 成华区 龙泉驿区 青白江区 新都区 温江区 双流区 郫都区 新津区")
                                             .split(QLatin1Char(' '));
    const int name = i / 3;
    QString title = firsts[name % 20] + seconds[(name / 20) % 20] + trades[(name / 400) % 12]
        + QString::number(name / 4800 + 1) + QStringLiteral("号");
    if (i % 3 == 0)
        title += QStringLiteral("(%1路店)").arg(seconds[(i / 7) % 20]);
    const QString place = QStringLiteral("成都市") + districts[i % 12]
        + QStringLiteral("%1路%2号").arg(firsts[(i / 12) % 20] + seconds[(i / 240) % 20]).arg(i / 4800 + 1);
    QString contact = QStringLiteral("1%1").arg(3000000000LL + i, 10, 10, QLatin1Char('0'));
    if (i % 4 == 0)
        contact += QStringLiteral(" 028-%1").arg(80000000 + i % 20000000);
    return SessionRow { i + 1, title, contact, place, Zone, Industry, 1700000000000 + i, 4, QString() };
}

// As the table reads a row's numbers (the contact cell's mobile and fixed
// line in E.164), without reading them: a million are made in seconds.
ShopKey keyOf(const SessionRow &row)
{
    QList<INumberReader::Number> numbers;
    for (const QString &number : row.contact.split(QLatin1Char(' '))) {
        QString key = QStringLiteral("+86") + number;
        key.remove(QLatin1Char('-'));
        if (number.startsWith(QLatin1Char('0')))
            key.remove(3, 1);
        numbers.append({ key, number });
    }
    return ShopKey::of(row.title, row.address, numbers);
}

SeenShops listOf(int shops)
{
    SeenShops seen;
    for (int i = 0; i < shops; ++i)
        seen.add(i + 1, keyOf(shopRow(i)), 1);
    seen.setCurrentRun(2);
    return seen;
}

// Half of them shops of a list of `shops`, as another map writes them; half
// new.
std::vector<ShopKey> probes(int shops)
{
    std::vector<ShopKey> keys;
    for (int p = 0; p < Probes; ++p) {
        SessionRow row = shopRow(p % 2 == 0 ? int((qint64(p) * 7919) % shops) : shops + p);
        row.title.replace(QLatin1Char('('), QStringLiteral("（"))
            .replace(QLatin1Char(')'), QStringLiteral("）"));
        keys.push_back(keyOf(row));
    }
    return keys;
}

double checkNs(const SeenShops &seen, const std::vector<ShopKey> &keys, int *found)
{
    *found = 0;
    const double start = cpuNs(CLOCK_THREAD_CPUTIME_ID);
    for (const ShopKey &key : keys)
        *found += seen.findEarlier(key) != 0 ? 1 : 0;
    return (cpuNs(CLOCK_THREAD_CPUTIME_ID) - start) / double(keys.size());
}

void BM_SeenShopsCheck(benchmark::State &state)
{
    for (auto _ : state) {
        const SeenShops small = listOf(1000);
        const SeenShops large = listOf(1000000);
        const std::vector<ShopKey> smallProbes = probes(1000);
        const std::vector<ShopKey> largeProbes = probes(1000000);
        std::vector<double> smallNs, largeNs;
        int smallFound = 0;
        int largeFound = 0;
        for (int r = 0; r < Repeats; ++r) {
            smallNs.push_back(checkNs(small, smallProbes, &smallFound));
            largeNs.push_back(checkNs(large, largeProbes, &largeFound));
        }
        const double ratio = median(largeNs) / median(smallNs);
        std::printf("seen-shops check ratio=%.2f (1,000 shops %.0f ns, 1,000,000 shops %.0f ns a listing; "
                    "found %d and %d of %d)\n",
            ratio, median(smallNs), median(largeNs), smallFound, largeFound, Probes);
        state.counters["ns_per_check_1k"] = median(smallNs);
        state.counters["ns_per_check_1m"] = median(largeNs);
        state.counters["ratio"] = ratio;
    }
}
BENCHMARK(BM_SeenShopsCheck)->Iterations(1)->Unit(benchmark::kMillisecond);

double heapMiB()
{
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

// A store file holding a million shops seen, written through the store's
// own statements in one transaction.
void writeStoreOf(const QString &folder, int shops)
{
    SessionConnection connection(QDir(folder).filePath(SqliteSessionStore::fileName()), 5000, false);
    if (!connection.open() || !SessionSchema::bringUpToDate(connection, 0))
        throw std::runtime_error("the store file could not be made");
    connection.setReady(SessionSchema::Version);
    connection.exec(QStringLiteral("BEGIN"));
    for (int i = 0; i < shops; ++i) {
        const SessionRow row = shopRow(i);
        SessionStatements::insertSeenShop(connection, 1, row, SeenShopRecord { i + 1, true, keyOf(row) });
    }
    if (!connection.exec(QStringLiteral("COMMIT")))
        throw std::runtime_error("the shops could not be written");
}

void BM_SeenShopsStore(benchmark::State &state)
{
    constexpr int Shops = 1000000;
    for (auto _ : state) {
        ensureApplication();
        QTemporaryDir folder(QDir(qEnvironmentVariable("ORVANE_BENCH_DIR", QDir::tempPath()))
                                 .filePath(QStringLiteral("orvane-seen-XXXXXX")));
        writeStoreOf(folder.path(), Shops);

        const double heapBefore = heapMiB();
        QElapsedTimer clock;
        clock.start();
        auto store = std::make_unique<SqliteSessionStore>();
        if (!store->open(folder.path()))
            throw std::runtime_error("the store did not open");
        const double openMs = double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        std::shared_ptr<SeenShops> list;
        QEventLoop loop;
        store->readSeenShops(nullptr, [&](std::shared_ptr<SeenShops> shops, bool) {
            list = std::move(shops);
            loop.quit();
        });
        loop.exec();
        const double readMs = double(clock.nsecsElapsed()) / 1e6;
        store.reset();
        malloc_trim(0);
        const double listHeap = heapMiB() - heapBefore;
        const double listBytes = double(list->memoryBytes());

        // The same keys as ShopKey values, at a tenth of the shops.
        const double keysBefore = heapMiB();
        std::vector<ShopKey> keys;
        keys.reserve(Shops / 10);
        for (int i = 0; i < Shops / 10; ++i)
            keys.push_back(keyOf(shopRow(i)));
        const double asShopKeys = (heapMiB() - keysBefore) * 10;

        std::printf(
            "seen-shops store of %d shops: open %.0f ms, list read in %.0f ms; the list holds %.1f MiB "
            "(%.0f bytes a shop; heap %.1f MiB), the same keys as ShopKey values %.0f MiB\n",
            list->size(), openMs, readMs, listBytes / (1024 * 1024), listBytes / Shops, listHeap, asShopKeys);
        state.counters["open_ms"] = openMs;
        state.counters["read_ms"] = readMs;
        state.counters["list_mib"] = listBytes / (1024 * 1024);
        state.counters["shopkey_mib"] = asShopKeys;
    }
}
BENCHMARK(BM_SeenShopsStore)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
