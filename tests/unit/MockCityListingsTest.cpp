/*
 * Tests for the labelled mock city listings that a merge is measured on: how a grouping into rows
 * is scored against the true shop labels, and what the generated listings look like. score takes
 * the listings and one row number per listing, in the same order. It reports rows, pure rows,
 * shops and whole shops, and precision and recall are read from these. generate takes a seed and a
 * shop count, and the tests check its map order, how many maps each shop is on, that the seed
 * alone fixes the result, and that the hard cases are present.
 */
#include "support/MockCityListings.h"

#include "support/QtPrinters.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <gtest/gtest.h>

// The labelled city is what the merge's precision and recall are measured
// on: its labels and its scoring must be right for the figures to mean
// anything.

namespace {

using Listing = MockCityListings::Listing;

// From the expected figures: a row is pure when all its listings share one shop, and a shop is
// whole when all its listings sit in one row, even if that row also holds other shops.
TEST(MockCityListingsTest, ScoreCountsPureRowsAndWholeShops)
{
    const std::vector<Listing> listings = {
        { 0, "搜狗地图", "甲", "", "" }, { 0, "高德地图", "甲", "", "" }, // shop 0 in row 1
        { 1, "搜狗地图", "乙", "", "" }, { 2, "高德地图", "丙", "", "" }, // shops 1 and 2 in row 2
        { 3, "搜狗地图", "丁", "", "" }, { 3, "高德地图", "丁", "", "" }, // shop 3 in rows 3 and 4
    };
    // Row numbers are given by position: listings 0 and 1 go to row 1, listings 2 and 3 to row 2,
    // listing 4 to row 3 and listing 5 to row 4, which splits shop 3.
    const MockCityListings::Score score = MockCityListings::score(listings, { 1, 1, 2, 2, 3, 4 });
    EXPECT_EQ(score.rows, 4);
    EXPECT_EQ(score.pureRows, 3); // rows 1, 3 and 4
    EXPECT_EQ(score.shops, 4);
    EXPECT_EQ(score.wholeShops, 3); // shops 0, 1 and 2: shop 2 is whole, though not alone
    // Precision is pure rows over rows, 3 / 4, and recall is whole shops over shops, 3 / 4; a
    // default Score with no rows gives 0.0.
    EXPECT_DOUBLE_EQ(score.precision(), 0.75);
    EXPECT_DOUBLE_EQ(score.recall(), 0.75);
    EXPECT_DOUBLE_EQ(MockCityListings::Score().precision(), 0.0);
}

TEST(MockCityListingsTest, EveryShopIsOnOneToFiveMapsInTheOrderOfARun)
{
    constexpr int Shops = 300;
    const std::vector<Listing> listings = MockCityListings::generate(7, Shops);
    const QStringList maps = MockCityListings::maps();
    ASSERT_EQ(maps, (QStringList { "搜狗地图", "高德地图", "百度地图", "腾讯地图", "360地图" }));

    QHash<int, QSet<QString>> mapsOfShop;
    // Map indexes must never fall as the listings go on, so each map's listings form one block, in
    // the order maps() lists the maps.
    int lastMap = 0;
    for (const Listing &l : listings) {
        const int map = int(maps.indexOf(l.map));
        ASSERT_GE(map, lastMap) << "a map's listings come together, in the run's order";
        lastMap = map;
        ASSERT_GE(l.shop, 0);
        ASSERT_LT(l.shop, Shops);
        mapsOfShop[l.shop].insert(l.map);
    }
    // Every one of the 300 shops has at least one listing, and across them each count of maps from
    // one to five occurs, with no other count.
    EXPECT_EQ(mapsOfShop.size(), Shops);
    QSet<int> counts;
    for (const QSet<QString> &shopMaps : std::as_const(mapsOfShop))
        counts.insert(int(shopMaps.size()));
    EXPECT_EQ(counts, (QSet<int> { 1, 2, 3, 4, 5 }));
}

TEST(MockCityListingsTest, TheSameSeedGivesTheSameCity)
{
    const std::vector<Listing> a = MockCityListings::generate(3, 100);
    const std::vector<Listing> b = MockCityListings::generate(3, 100);
    const std::vector<Listing> c = MockCityListings::generate(4, 100);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].shop, b[i].shop);
        EXPECT_EQ(a[i].title, b[i].title);
        EXPECT_EQ(a[i].phone, b[i].phone);
        EXPECT_EQ(a[i].address, b[i].address);
    }
    // Seed 4 must change at least one title or address; a different length alone also counts as a
    // difference.
    bool differs = a.size() != c.size();
    for (size_t i = 0; !differs && i < a.size(); ++i)
        differs = a[i].title != c[i].title || a[i].address != c[i].address;
    EXPECT_TRUE(differs);
}

// The hard cases are in the city: one shop written differently by the maps,
// and different shops that share a name or a number.
TEST(MockCityListingsTest, HoldsTheHardCases)
{
    const std::vector<Listing> listings = MockCityListings::generate(7, 600);
    QHash<int, QSet<QString>> titlesOfShop;
    QHash<QString, QSet<int>> shopsOfTitle;
    bool fullWidth = false;
    bool prefixed = false;
    bool hotline = false;
    // Matches a 400 or 800 number of three then four digits, which may be split by a dash or a
    // space, and which does not follow another digit.
    static const QRegularExpression hotlinePattern(QStringLiteral("(^|\\D)[48]00[- ]?\\d{3}[- ]?\\d{4}"));
    for (const Listing &l : listings) {
        titlesOfShop[l.shop].insert(l.title);
        shopsOfTitle[l.title].insert(l.shop);
        fullWidth = fullWidth || l.title.contains(QStringLiteral("（"));
        // Sets each flag once any listing has a full-width opening parenthesis in its title, an
        // address starting with the full province and city, or a hotline phone.
        prefixed = prefixed || l.address.startsWith(QStringLiteral("四川省成都市"));
        hotline = hotline || l.phone.contains(hotlinePattern);
    }
    // True when some set in the hash holds more than one element: a shop with two titles, or a
    // title shared by two shops.
    const auto any = [](const auto &hash) {
        return std::any_of(hash.cbegin(), hash.cend(), [](const auto &set) { return set.size() > 1; });
    };
    EXPECT_TRUE(any(titlesOfShop)) << "a shop written in two ways";
    EXPECT_TRUE(any(shopsOfTitle)) << "one name for two shops";
    EXPECT_TRUE(fullWidth);
    EXPECT_TRUE(prefixed);
    EXPECT_TRUE(hotline);
}

} // namespace
