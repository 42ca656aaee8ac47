/*
 * Tests for the mock city of shops that a whole-city sweep is measured on: its areas and towns,
 * its shops, and the search, paging and recall answers it gives. All fixture tests share one
 * default-built city through city(). The helpers turn its answers, which are lists of shop
 * indexes, into sets, or collect the indexes of shops that pass a test. find reads a query of
 * place names and returns matching shops in the city's rank order, pages cuts that answer into
 * pages, and recallOf counts the distinct shops a set of searches reaches under a cap. A separate
 * suite builds cities from explicit seeds.
 */
#include "support/MockCityShops.h"

#include "support/QtPrinters.h"

#include <QSet>
#include <functional>
#include <gtest/gtest.h>

// The mock city is what a whole-city sweep's recall and search count are
// measured on: its shape and its answers must be what the figures assume.

namespace {

// The cap is all one search can show: three pages of 10, the same page size and count that
// PagesStopAtTheCap passes to pages.
constexpr int Cap = 30; // 3 pages of 10

class MockCityShopsTest : public ::testing::Test
{
protected:
    static const MockCityShops &city()
    {
        // Built on first use and shared by every test in the fixture, so tests only read it.
        static const MockCityShops c;
        return c;
    }

    static QSet<int> set(const QList<int> &shops) { return QSet<int>(shops.begin(), shops.end()); }

    // Returns indexes into city().shops(), the same numbering that find answers in, so the two can
    // be compared as sets.
    static QSet<int> shopsWhere(const std::function<bool(const MockCityShops::Shop &)> &test)
    {
        QSet<int> result;
        for (int i = 0; i < int(city().shops().size()); ++i) {
            if (test(city().shops()[size_t(i)]))
                result.insert(i);
        }
        return result;
    }
};

TEST_F(MockCityShopsTest, TenAreasWithTownsSeveralBeyondTheCapButNoTown)
{
    // The first and last areas are named to pin down the order that areas() keeps.
    ASSERT_EQ(city().areas().size(), 10);
    EXPECT_EQ(city().areas().first().area.name, QStringLiteral("安次区"));
    EXPECT_EQ(city().areas().last().area.name, QStringLiteral("三河市"));
    int beyondCap = 0;
    int emptyTowns = 0;
    int shops = 0;
    for (const MockCityShops::Area &area : city().areas()) {
        // Every area has towns and at least one shop, and its shop count is the sum of its towns'
        // counts; no town holds more than the cap.
        ASSERT_FALSE(area.towns.isEmpty()) << area.area.name.toStdString();
        int sum = 0;
        for (const MockCityShops::Town &town : area.towns) {
            EXPECT_LE(town.shops, Cap) << town.name.toStdString();
            sum += town.shops;
            emptyTowns += town.shops == 0 ? 1 : 0;
        }
        EXPECT_EQ(area.shops, sum);
        EXPECT_GT(area.shops, 0);
        beyondCap += area.shops > Cap ? 1 : 0;
        shops += area.shops;
    }
    // Five areas hold more shops than one search can show, so a sweep must go down to their towns,
    // while some towns hold no shops at all.
    EXPECT_EQ(beyondCap, 5);
    EXPECT_GT(emptyTowns, 0);
    EXPECT_EQ(shops, int(city().shops().size()));
    // The city, its ten areas, and the 15 + 10 + 10 + 13 + 18 towns of the five dense ones.
    EXPECT_EQ(city().leastSearches(Cap), 1 + 10 + 66);
}

TEST_F(MockCityShopsTest, ShopsAreDistinctAndWhereTheirAddressesSay)
{
    QSet<QString> names;
    QSet<QString> phones;
    for (const MockCityShops::Shop &shop : city().shops()) {
        names.insert(shop.name);
        phones.insert(shop.phone);
        // Every address begins with the province and city, then the shop's own area and town.
        EXPECT_TRUE(shop.address.startsWith(QStringLiteral("河北省廊坊市") + shop.area + shop.town))
            << shop.address.toStdString();
        // Each phone has exactly 11 characters, and the two sets show that no two shops share a
        // name or a phone.
        EXPECT_EQ(shop.phone.size(), 11);
    }
    EXPECT_EQ(names.size(), int(city().shops().size()));
    EXPECT_EQ(phones.size(), int(city().shops().size()));
}

TEST_F(MockCityShopsTest, SearchesFindTheShopsOfThePlaceTheyName)
{
    const auto inArea = [](const QString &area) {
        return shopsWhere([area](const MockCityShops::Shop &s) { return s.area == area; });
    };
    const auto inTown = [](const QString &area, const QString &town) {
        return shopsWhere(
            [area, town](const MockCityShops::Shop &s) { return s.area == area && s.town == town; });
    };
    // Naming only the province and city finds every shop, and the city's full name alone does too;
    // the set size also shows no shop is repeated.
    EXPECT_EQ(city().find(QStringLiteral("河北 廊坊 餐饮")).size(), int(city().shops().size()));
    EXPECT_EQ(set(city().find(QStringLiteral("廊坊市 餐饮"))).size(), int(city().shops().size()));
    EXPECT_EQ(set(city().find(QStringLiteral("河北 廊坊 固安县 餐饮"))), inArea(QStringLiteral("固安县")));
    // Extra spaces and a tab between words are ignored, and a town named alone finds the same
    // shops as its area and town together.
    EXPECT_EQ(set(city().find(QStringLiteral("  河北  廊坊 三河市\t燕郊镇 餐饮"))),
        inTown(QStringLiteral("三河市"), QStringLiteral("燕郊镇")));
    EXPECT_EQ(set(city().find(QStringLiteral("燕郊镇"))),
        inTown(QStringLiteral("三河市"), QStringLiteral("燕郊镇")));
    EXPECT_FALSE(city().find(QStringLiteral("燕郊镇")).isEmpty());
    // A town of another area than the one named, a zone, another city, a part of a name.
    EXPECT_TRUE(city().find(QStringLiteral("河北 廊坊 固安县 燕郊镇 餐饮")).isEmpty());
    EXPECT_TRUE(city().find(QStringLiteral("河北 廊坊 三河市 燕郊高新技术产业开发区 餐饮")).isEmpty());
    EXPECT_TRUE(city().find(QStringLiteral("辽宁 朝阳 餐饮")).isEmpty());
    EXPECT_TRUE(city().find(QStringLiteral("河北 廊坊固安县 餐饮")).isEmpty());
}

TEST_F(MockCityShopsTest, RankMixesTheAreasAndEveryAnswerFollowsIt)
{
    // The first Cap shops of the whole-city ranking must come from at least four areas, so a
    // capped city search is not filled by one area.
    const QList<int> whole = city().find(QStringLiteral("河北 廊坊 餐饮"));
    QSet<QString> areasOnFirstPages;
    for (int i = 0; i < Cap; ++i)
        areasOnFirstPages.insert(city().shops()[size_t(whole.at(i))].area);
    EXPECT_GE(areasOnFirstPages.size(), 4);

    // An area's answer is the city's answer without the other areas' shops.
    const QList<int> area = city().find(QStringLiteral("河北 廊坊 霸州市 餐饮"));
    QList<int> expected;
    // Filters the whole-city answer in order, so the area's answer must hold the same shops in the
    // same order.
    for (const int shop : whole) {
        if (city().shops()[size_t(shop)].area == QStringLiteral("霸州市"))
            expected.append(shop);
    }
    EXPECT_EQ(area, expected);
}

TEST_F(MockCityShopsTest, PagesStopAtTheCap)
{
    // Asks for at most three pages of ten; this area has more than Cap shops, so all three pages
    // are full and together equal the first Cap shops of find.
    const QList<QList<int>> shown = city().pages(QStringLiteral("河北 廊坊 广阳区 餐饮"), 3, 10);
    ASSERT_EQ(shown.size(), 3);
    const QList<int> found = city().find(QStringLiteral("河北 廊坊 广阳区 餐饮"));
    ASSERT_GT(found.size(), Cap);
    EXPECT_EQ(shown.at(0) + shown.at(1) + shown.at(2), found.mid(0, Cap));

    const QString sparse = QStringLiteral("河北 廊坊 大城县 餐饮");
    const QList<QList<int>> few = city().pages(sparse, 3, 10);
    const int count = int(city().find(sparse).size());
    ASSERT_LE(count, Cap);
    // An area with at most Cap shops gets only the pages it needs: for example 23 shops give (23 +
    // 9) / 10 = 3 pages, with 23 - 20 = 3 on the last; a query that finds nothing gives no pages.
    ASSERT_EQ(few.size(), (count + 9) / 10);
    EXPECT_EQ(few.last().size(), count - 10 * (int(few.size()) - 1));
    EXPECT_TRUE(city().pages(QStringLiteral("辽宁 朝阳 餐饮"), 3, 10).isEmpty());
}

TEST_F(MockCityShopsTest, RecallCountsEachShopOnceOverTheSearches)
{
    const double total = double(city().shops().size());
    const QString whole = QStringLiteral("河北 廊坊 餐饮");
    // Recall is distinct shops shown over all shops: one whole-city search shows Cap shops,
    // repeating it adds none, and a cap above the city's size reaches them all.
    EXPECT_DOUBLE_EQ(city().recallOf({ whole }, Cap), Cap / total);
    EXPECT_DOUBLE_EQ(city().recallOf({ whole, whole }, Cap), Cap / total);
    EXPECT_DOUBLE_EQ(city().recallOf({ whole }, 100000), 1.0);
}

TEST(MockCityShopsSeeds, TheSameSeedGivesTheSameCity)
{
    // Two cities from seed 7 match shop for shop and in their ranking, while seed 8 must rank the
    // shops differently.
    const MockCityShops a(7);
    const MockCityShops b(7);
    const MockCityShops c(8);
    ASSERT_EQ(a.shops().size(), b.shops().size());
    for (size_t i = 0; i < a.shops().size(); ++i) {
        EXPECT_EQ(a.shops()[i].name, b.shops()[i].name);
        EXPECT_EQ(a.shops()[i].address, b.shops()[i].address);
    }
    EXPECT_EQ(a.find(QStringLiteral("廊坊")), b.find(QStringLiteral("廊坊")));
    EXPECT_NE(a.find(QStringLiteral("廊坊")), c.find(QStringLiteral("廊坊")));
}

} // namespace
