#include "data/SeenShops.h"

#include "data/ResultTable.h"
#include "export/ContactNumberReader.h"
#include "support/FakeTableRules.h"
#include "support/MergeRun.h"
#include "support/MockCityListings.h"
#include "support/QtPrinters.h"
#include "support/ShopKeys.h"

#include <QHash>
#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(SeenShopsTest, ARowIsANewShopOrOneSeenAgain)
{
    SeenShops seen;
    seen.add(7,
        shopKeyOf(QStringLiteral("老码头火锅"), QStringLiteral("春熙路1号"), QStringLiteral("028-85551234")),
        1);
    seen.setCurrentRun(2);

    // Another map's listing of the shop already in the list.
    const SeenShopRecord again = seen.offer(shopKeyOf(
        QStringLiteral("老码头"), QStringLiteral("锦江区春熙路1号"), QStringLiteral("+86 28 8555 1234")));
    EXPECT_EQ(again.id, 7);
    EXPECT_FALSE(again.isNew);

    const ShopKey other
        = shopKeyOf(QStringLiteral("陈记面馆"), QStringLiteral("建设路8号"), QStringLiteral("13812345678"));
    const SeenShopRecord added = seen.offer(other);
    EXPECT_EQ(added.id, 8) << "after the highest id the list holds";
    EXPECT_TRUE(added.isNew);
    EXPECT_EQ(added.key.name, other.name);
    EXPECT_EQ(added.key.numbers, other.numbers);
    EXPECT_EQ(seen.offer(other).id, 8);
    EXPECT_FALSE(seen.offer(other).isNew);
    EXPECT_EQ(seen.size(), 2);

    seen.clear();
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_EQ(seen.find(other), 0);
    EXPECT_EQ(seen.offer(other).id, 9) << "an id is never given twice";
}

// A shop first seen in the run collecting now is the result table's
// business: only the shops of earlier runs are earlier.
TEST(SeenShopsTest, OnlyShopsOfEarlierRunsAreEarlier)
{
    SeenShops seen;
    const ShopKey before = shopKeyOf(QStringLiteral("老码头火锅"), QStringLiteral("春熙路1号"));
    const ShopKey now = shopKeyOf(QStringLiteral("陈记面馆"), QStringLiteral("建设路8号"));
    seen.add(1, before, 4);
    seen.setCurrentRun(5);
    const qint64 id = seen.offer(now).id;
    EXPECT_EQ(seen.findEarlier(before), 1);
    EXPECT_EQ(seen.findEarlier(now), 0);
    EXPECT_EQ(seen.find(now), id);
    seen.setCurrentRun(6);
    EXPECT_EQ(seen.findEarlier(now), id);
    EXPECT_EQ(seen.findEarlier(shopKeyOf(QStringLiteral("星巴克"), QStringLiteral("红星路1号"))), 0);
}

// The labelled city: the shops of half of it are collected in a first run,
// through the result table as the program collects, which merges the maps'
// listings of one shop into one row and offers each row to the list. A
// second run over the whole city then finds, for each listing, the shop of
// the row the merge put it in, and never another; the other half's shops
// are new.
class SeenShopsCityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const MockCityListings::Listing &listing : MockCityListings::generate(11, 600))
            (listing.shop % 2 == 0 ? m_first : m_others).push_back(listing);

        ResultTable first(m_counters, m_rules);
        first.setNumberReader(&m_reader);
        first.setSeenShops(&m_seen);
        m_seen.setCurrentRun(1);
        QHash<int, qint64> shopOfRow;
        QObject::connect(&first, &ResultTable::rowAdded, &first,
            [&shopOfRow](int number, const QString &, const QString &, const QString &, const QString &,
                const QString &, const SeenShopRecord &seen) { shopOfRow.insert(number, seen.id); });
        const std::vector<int> rows = mergeRun(first, m_first);
        for (size_t i = 0; i < rows.size(); ++i)
            m_shopOf.push_back(shopOfRow.value(rows[i]));
        m_firstRows = first.gridRowCount() - 1;
    }

    // The shop each listing is left out as in a second run with only new
    // shops wanted; 0 for one that is not left out.
    std::vector<qint64> secondRun(const std::vector<MockCityListings::Listing> &listings)
    {
        TableCounters counters;
        ResultTable second(counters, m_rules);
        second.setNumberReader(&m_reader);
        second.setSeenShops(&m_seen);
        second.setOnlyNew(true);
        m_seen.setCurrentRun(2);
        qint64 leftOutAs = 0;
        QObject::connect(&second, &ResultTable::seenBeforeCounted, &second,
            [&leftOutAs](int, qint64 shop) { leftOutAs = shop; });
        std::vector<qint64> shops;
        for (const MockCityListings::Listing &listing : listings) {
            leftOutAs = 0;
            second.addListing(listing.title, listing.phone, listing.address, QStringLiteral("四川 成都"),
                QStringLiteral("餐饮"), listing.map);
            shops.push_back(leftOutAs);
        }
        return shops;
    }

    const ContactNumberReader m_reader;
    FakeTableRules m_rules;
    TableCounters m_counters;
    SeenShops m_seen;
    std::vector<MockCityListings::Listing> m_first;
    std::vector<MockCityListings::Listing> m_others;
    std::vector<qint64> m_shopOf; // the shop of the row each listing of the first run went to
    int m_firstRows = 0;
};

TEST_F(SeenShopsCityTest, SecondRunFindsEachListingsShopAndNoOther)
{
    EXPECT_EQ(m_seen.size(), m_firstRows) << "every row is a shop of its own";
    const std::vector<qint64> found = secondRun(m_first);
    int foundAll = 0;
    for (size_t i = 0; i < found.size(); ++i) {
        if (found[i] == 0)
            continue;
        EXPECT_EQ(found[i], m_shopOf[i])
            << m_first[i].title.toStdString() << " | " << m_first[i].address.toStdString();
        ++foundAll;
    }
    // The list keeps the listing that made each row; a listing merged into
    // it from another map is found by the merge's rules against that one.
    EXPECT_GE(foundAll, int(found.size()) * 98 / 100) << foundAll << " of " << found.size();
}

TEST_F(SeenShopsCityTest, ShopsNeverCollectedAreNew)
{
    const std::vector<qint64> found = secondRun(m_others);
    int wrong = 0;
    for (const qint64 shop : found)
        wrong += shop != 0 ? 1 : 0;
    // As rare as the merge's own wrong merges.
    EXPECT_LE(wrong, int(found.size()) / 200) << wrong << " of " << found.size();
}

} // namespace
