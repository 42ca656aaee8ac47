#include "engine/sites/CapturedRequests.h"

#include "engine/Lane.h"
#include "engine/SiteRules.h"
#include "engine/SiteTable.h"
#include "engine/sites/BaiduDriver.h"
#include "support/EngineFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

constexpr int kProducers = 4;
constexpr int kPerProducer = 3000;

// Checks what a consumer received from kProducers threads that each sent
// "<producer>-<sequence>" (anywhere after the last '='): every item once, and
// each producer's items in the order it sent them.
void expectCompleteAndOrdered(const QStringList &received)
{
    QSet<QString> seen;
    QHash<int, int> next;
    for (const QString &item : received) {
        EXPECT_FALSE(seen.contains(item)) << "doubled: " << item.toStdString();
        seen.insert(item);
        const QStringList parts = item.mid(item.lastIndexOf(QLatin1Char('=')) + 1).split(QLatin1Char('-'));
        ASSERT_EQ(parts.size(), 2) << item.toStdString();
        const int producer = parts[0].toInt();
        const int sequence = parts[1].toInt();
        EXPECT_EQ(sequence, next.value(producer)) << "out of order: " << item.toStdString();
        next[producer] = sequence + 1;
    }
    EXPECT_EQ(received.size(), kProducers * kPerProducer);
    for (int p = 0; p < kProducers; ++p)
        EXPECT_EQ(next.value(p), kPerProducer) << "producer " << p;
}

// Starts the producers together so that their appends overlap the consumer.
class Producers
{
public:
    explicit Producers(const std::function<void(int producer, int sequence)> &send)
    {
        for (int p = 0; p < kProducers; ++p) {
            m_threads.emplace_back([this, p, send] {
                while (!m_go.load())
                    std::this_thread::yield();
                for (int i = 0; i < kPerProducer; ++i)
                    send(p, i);
                m_done.fetch_add(1);
            });
        }
        m_go = true;
    }
    ~Producers() { join(); }
    bool finished() const { return m_done.load() == kProducers; }
    void join()
    {
        for (std::thread &t : m_threads) {
            if (t.joinable())
                t.join();
        }
    }

private:
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_go { false };
    std::atomic<int> m_done { 0 };
};

TEST(CapturedRequestsTest, TakeFirstWhileOthersAppendLosesAndDoublesNothing)
{
    CapturedRequests list;
    QStringList received;
    Producers producers([&list](int p, int i) { list.append(QStringLiteral("u=%1-%2").arg(p).arg(i)); });

    QElapsedTimer clock;
    clock.start();
    while (received.size() < kProducers * kPerProducer && clock.elapsed() < 30000) {
        QString url;
        if (list.count() > 0 && list.takeFirst(&url))
            received.append(url);
        else
            std::this_thread::yield();
    }
    producers.join();
    QString extra;
    EXPECT_FALSE(list.takeFirst(&extra)) << extra.toStdString();
    EXPECT_EQ(list.count(), 0);
    expectCompleteAndOrdered(received);
}

TEST(CapturedRequestsTest, EmptyListGivesNothing)
{
    CapturedRequests list;
    QString url = QStringLiteral("unchanged");
    EXPECT_FALSE(list.takeFirst(&url));
    EXPECT_EQ(url, QStringLiteral("unchanged"));
    EXPECT_TRUE(list.isEmpty());
    list.append(QStringLiteral("a"));
    list.append(QStringLiteral("b"));
    EXPECT_EQ(list.count(), 2);
    ASSERT_TRUE(list.takeFirst(&url));
    EXPECT_EQ(url, QStringLiteral("a"));
    EXPECT_EQ(list.snapshot(), QStringList { QStringLiteral("b") });
}

// The real hand-over: the page's resource reports reach the lane's bridge on
// this thread, queued there from wherever they came from (here other
// threads), in between the lane's ticks, which fetch one address each.
class CapturedHandOverTest : public EngineFixture
{
};

TEST_F(CapturedHandOverTest, DriverFetchesEveryAddressTheBridgeRecordsOnce)
{
    ASSERT_TRUE(start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), Site::Baidu));
    loadStartPage();
    ASSERT_EQ(tick(), QStringList { QStringLiteral("search") });
    // Captured only once the search is typed.
    ASSERT_TRUE(answerLast("searchTyped"));
    Lane &lane = *collector.lane(Site::Baidu);
    CapturedRequests &captured = static_cast<BaiduDriver &>(lane.driver()).capturedRequests();
    IBrowserEvents &bridge = events();
    const QString prefix = SiteTable::defaults().baidu + SiteRules::builtIn(Site::Baidu).addresses().requests
        + QStringLiteral("pc&qt=con&id=");

    std::atomic<int> posted { 0 };
    int delivered = 0;
    const auto report = [this, &bridge, &posted, &delivered](const QString &url) {
        posted.fetch_add(1);
        QMetaObject::invokeMethod(
            &collector,
            [&bridge, &delivered, url] {
                bridge.resourceResponse(url);
                ++delivered;
            },
            Qt::QueuedConnection);
    };
    Producers producers([&report, &prefix](int p, int i) {
        report(prefix + QStringLiteral("%1-%2").arg(p).arg(i));
        // Requests the rules refuse arrive in between.
        if (i % 3 == 0)
            report(prefix + QStringLiteral("x&searchBox=1"));
    });

    QElapsedTimer clock;
    clock.start();
    while ((!producers.finished() || delivered < posted.load() || !captured.isEmpty())
        && clock.elapsed() < 60000) {
        QCoreApplication::processEvents();
        // The lane's clock stands still: the command it awaits from the page
        // is still within its patience, so no tick counts as a stall.
        for (FakeTimer *timer : runningTimers())
            timer->fire();
        http.answerAll();
    }
    producers.join();
    EXPECT_EQ(delivered, posted.load());
    EXPECT_TRUE(captured.isEmpty());
    EXPECT_TRUE(lane.isActive());
    EXPECT_EQ(lane.search().district, QString());
    EXPECT_TRUE(seen.reports.isEmpty()) << "the search went on throughout";
    // The fake knows none of the addresses, so each one is tried twice in a row.
    ASSERT_EQ(http.requested.size(), 2 * kProducers * kPerProducer);
    QStringList fetched;
    for (int i = 0; i < http.requested.size(); i += 2) {
        EXPECT_EQ(http.requested[i], http.requested[i + 1]);
        fetched.append(http.requested[i]);
    }
    EXPECT_EQ(fetched.filter(prefix).size(), fetched.size());
    expectCompleteAndOrdered(fetched.replaceInStrings(prefix, QStringLiteral("id=")));
}

} // namespace
