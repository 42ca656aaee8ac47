#include "data/SeenShops.h"
#include "engine/Lane.h"
#include "support/EngineFixture.h"
#include "support/FakeSessionStore.h"
#include "support/ShopKeys.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// A run with only new shops wanted ("只采新商家") against the lasting list of
// shops seen, through the collector: what the table keeps, what is counted
// as "已有", and what the store is told.

namespace {

const QString Region = QStringLiteral("辽宁 朝阳");
const QString Keyword = QStringLiteral("餐饮");
const QString Phone = QStringLiteral("13904210001");

class OnlyNewShopsTest : public EngineFixture
{
protected:
    // The list as the store reads it: 老店 was first collected in run 3.
    void SetUp() override
    {
        EngineFixture::SetUp();
        store.seenShops->add(41, shopKeyOf(QStringLiteral("老店"), QStringLiteral("朝阳大街1号"), Phone), 3);
    }

    void addListing(const QString &title, const QString &address)
    {
        collector.lane(Site::Sogou)->addListing(title, Phone, address);
    }

    QStringList names() const
    {
        QStringList titles;
        // An empty table still has its one blank row.
        for (int r = 1; r < table.gridRowCount(); ++r) {
            if (!table.cell(2, r).isEmpty())
                titles.append(table.cell(2, r));
        }
        return titles;
    }
};

struct OnlyNewRow
{
    const char *name;
    bool onlyNew;
    QStringList rows; // the table's names after 老店 (again) and 新店
    int known; // "已有"
    QString knownText;
};

void PrintTo(const OnlyNewRow &row, std::ostream *os)
{
    *os << row.name;
}

class OnlyNewShopsChoice : public OnlyNewShopsTest, public testing::WithParamInterface<OnlyNewRow>
{
};

// With the box ticked a shop of an earlier run is left out and counted
// apart; without it nothing changes. Either way every row the run keeps goes
// into the list with its shop.
TEST_P(OnlyNewShopsChoice, LeavesOutTheShopsOfEarlierRunsOnlyWhenAsked)
{
    openSession();
    boxes.onlyNew = GetParam().onlyNew;
    ASSERT_TRUE(start(Region, Keyword));
    addListing(QStringLiteral("老店"), QStringLiteral("朝阳大街1号"));
    addListing(QStringLiteral("新店"), QStringLiteral("朝阳大街2号"));
    // The same new shop again is a duplicate of this run, not "已有".
    addListing(QStringLiteral("新店"), QStringLiteral("朝阳大街2号"));

    EXPECT_EQ(names(), GetParam().rows);
    EXPECT_EQ(collector.knownCount(), GetParam().known);
    EXPECT_EQ(collector.knownCountText(), GetParam().knownText);
    EXPECT_EQ(run.duplicateCount, 1);
    EXPECT_EQ(store.added.size(), GetParam().rows.size());
    ASSERT_FALSE(store.writes().filter(QStringLiteral("新店")).isEmpty());
    EXPECT_TRUE(store.writes().filter(QStringLiteral("新店")).first().endsWith(QStringLiteral(" new")));
    EXPECT_EQ(store.begun.first().onlyNew, GetParam().onlyNew) << "a resumed run goes on as it began";
}

INSTANTIATE_TEST_SUITE_P(Choices, OnlyNewShopsChoice,
    testing::Values(OnlyNewRow { "Ticked", true, { "新店" }, 1, "1" },
        OnlyNewRow { "NotTicked", false, { "老店", "新店" }, 0, "" }),
    [](const testing::TestParamInfo<OnlyNewRow> &info) { return std::string(info.param.name); });

// A start pressed before the list is read: the run's pages wait for it,
// so no listing is ever offered to a list not there yet.
TEST_F(OnlyNewShopsTest, RunStartedWhileTheListIsReadWaitsForIt)
{
    collector.openSession(true);
    EXPECT_EQ(collector.seenShopCount(), -1);
    boxes.onlyNew = true;
    ASSERT_TRUE(start(Region, Keyword));
    EXPECT_TRUE(collector.isRunning());
    EXPECT_TRUE(browser.loads.isEmpty()) << "no page opened before the list is read";
    EXPECT_EQ(collector.state(), CollectorState::OpeningStartPage);

    QCoreApplication::processEvents();
    EXPECT_EQ(collector.seenShopCount(), 1);
    EXPECT_FALSE(browser.loads.isEmpty());
    ASSERT_NE(collector.lane(Site::Sogou), nullptr);
    EXPECT_TRUE(collector.lane(Site::Sogou)->isActive());
}

// "清空已采集记录": the list is empty at once and in the store; not while a run is on.
TEST_F(OnlyNewShopsTest, ForgettingEmptiesTheListButNotDuringARun)
{
    openSession();
    ASSERT_EQ(collector.seenShopCount(), 1);
    ASSERT_TRUE(start(Region, Keyword));
    EXPECT_FALSE(collector.forgetSeenShops());
    EXPECT_EQ(collector.seenShopCount(), 1);
    collector.stopRun();

    EXPECT_TRUE(collector.forgetSeenShops());
    EXPECT_EQ(collector.seenShopCount(), 0);
    EXPECT_TRUE(store.writes().contains(QStringLiteral("forget shops")));

    // The next run with only new shops keeps the shop it had before.
    boxes.onlyNew = true;
    ASSERT_TRUE(start(Region, Keyword));
    addListing(QStringLiteral("老店"), QStringLiteral("朝阳大街1号"));
    EXPECT_EQ(names(), QStringList { "老店" });
    EXPECT_EQ(collector.knownCount(), 0);
}

} // namespace
