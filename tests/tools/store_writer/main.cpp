// The program a session store test kills: it records a run's rows with
// their shops seen, as the window does, into the store of the folder it is
// given, one after the other, until it is killed. It prints the number of
// each row it has handed to the store, so that the test knows it is writing.

#include "data/SeenShops.h"
#include "data/SqliteSessionStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    SqliteSessionStore store;
    if (!store.open(QString::fromLocal8Bit(argv[1])))
        return 3;

    SessionRun run;
    run.site = 4;
    run.region = QStringLiteral("辽宁 朝阳");
    run.keyword = QStringLiteral("餐饮");
    run.startedAtMs = QDateTime::currentMSecsSinceEpoch();
    const qint64 runId = store.beginRun(run, {});
    SeenShops shops;
    shops.setCurrentRun(runId);
    for (int number = 1;; ++number) {
        const SessionRow row { number, QStringLiteral("店%1").arg(number),
            QStringLiteral("1390421%1").arg(number % 10000, 4, 10, QLatin1Char('0')),
            QStringLiteral("朝阳大街%1号").arg(number), run.region, run.keyword,
            QDateTime::currentMSecsSinceEpoch(), run.site, QStringLiteral("搜狗地图") };
        store.addRow(runId, row, shops.offer(ShopKey::of(row.title, row.address, {})));
        // As the window's ticks do, with a row's worth of waiting between.
        if (number % 20 == 0)
            store.commit();
        std::printf("%d\n", number);
        std::fflush(stdout);
    }
}
