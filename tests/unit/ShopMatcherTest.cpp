/*
 * Tests ShopMatcher, which compares shop keys field by field and finds which of its rows a new
 * listing belongs to. compareNames and compareAddresses are each run both ways round, because a
 * result must not depend on argument order. The fixture's find gives the matcher a predicate that
 * admits every row not in excluded. The find tests show that a row can hold several listings, that
 * one conflicting listing keeps a row out, that a number shared by rows or a hotline decides
 * nothing, and that two equally good rows give -1.
 */
#include "data/ShopMatcher.h"

#include "export/ContactNumberReader.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using NameMatch = ShopMatcher::NameMatch;
using AddressMatch = ShopMatcher::AddressMatch;

// Phone text goes through a ContactNumberReader, as the numbers a key carries would. Numbers
// written differently can then meet on one number. The reader is static, so one serves every call.
ShopKey keyOf(const QString &title, const QString &phone = QString(), const QString &place = QString())
{
    static const ContactNumberReader reader;
    return ShopKey::of(title, place, reader.numbersIn(phone));
}

struct NamesCase
{
    const char *name;
    QString a;
    QString b;
    NameMatch match;
};

void PrintTo(const NamesCase &c, std::ostream *os)
{
    *os << c.name;
}

class CompareNamesTest : public ::testing::TestWithParam<NamesCase>
{
};

TEST_P(CompareNamesTest, ComparesEitherWayAlike)
{
    const NamesCase &c = GetParam();
    // Cast to int so gtest can print both values when they differ.
    EXPECT_EQ(int(ShopMatcher::compareNames(keyOf(c.a), keyOf(c.b))), int(c.match));
    EXPECT_EQ(int(ShopMatcher::compareNames(keyOf(c.b), keyOf(c.a))), int(c.match));
}

// Example: "海底捞火锅(春熙路店)" against "海底捞火锅建设路店" is Conflict, one branch marked and the other written
// on. "便利店" against "7-ELEVEn便利店" is Different, and "陈记面馆" against "陈记火锅" only Near.
INSTANTIATE_TEST_SUITE_P(Names, CompareNamesTest,
    ::testing::Values(NamesCase { "Equal", "老码头火锅", "老码头 火锅", NameMatch::Same },
        NamesCase {
            "EqualWithBranch", "海底捞火锅（春熙路店）", "海底捞火锅 春熙路分店", NameMatch::SameBranch },
        NamesCase {
            "EqualEndingWithAPlace", "瑞幸咖啡红星路分店", "瑞幸咖啡红星路店", NameMatch::SameBranch },
        NamesCase { "EqualEndingWithATrade", "老王水果店", "老王 水果店", NameMatch::Same },
        NamesCase {
            "MarkedAndWrittenOn", "海底捞火锅(春熙路店)", "海底捞火锅春熙路店", NameMatch::SameBranch },
        NamesCase {
            "BranchOnTheShortName", "海底捞(蜀汉路店)", "海底捞火锅(蜀汉路店)", NameMatch::SameBranch },
        NamesCase { "WrittenOnAfterOtherBase", "中国移动红星路店", "中国移动营业厅(红星路店)",
            NameMatch::SameBranch },
        NamesCase {
            "BothWrittenOnOneShort", "星巴克咖啡牛市口路店", "星巴克牛市口路店", NameMatch::SameBranch },
        NamesCase { "BranchOnOneSide", "海底捞火锅", "海底捞火锅(春熙路店)", NameMatch::Agree },
        NamesCase { "ShortName", "海底捞", "海底捞火锅", NameMatch::Agree },
        NamesCase { "WordInside", "小龙坎老火锅", "小龙坎火锅", NameMatch::Alike },
        NamesCase { "TradeWrittenOtherwise", "赵家茶馆", "赵家茶楼", NameMatch::Near },
        NamesCase { "OtherBranch", "海底捞火锅(春熙路店)", "海底捞火锅(建设路店)", NameMatch::Conflict },
        NamesCase {
            "OtherBranchWrittenOn", "海底捞火锅(春熙路店)", "海底捞火锅建设路店", NameMatch::Conflict },
        NamesCase {
            "OtherBranchesBothWrittenOn", "老码头火锅春熙路店", "老码头火锅建设路店", NameMatch::Conflict },
        NamesCase { "NumberedBranch", "7-ELEVEn(人民路店)", "7-ELEVEn(人民路二店)", NameMatch::Conflict },
        NamesCase { "TradeIsNoBranch", "7-ELEVEn(府青路分店)", "7-ELEVEn便利店", NameMatch::Agree },
        NamesCase { "TradeEndsTheOtherName", "便利店", "7-ELEVEn便利店", NameMatch::Different },
        NamesCase { "OtherBrand", "钟记豆花饭", "贺记豆花饭", NameMatch::Different },
        NamesCase { "OtherTradeOfOneBrand", "陈记面馆", "陈记火锅", NameMatch::Near },
        NamesCase { "Unrelated", "老码头火锅", "星巴克", NameMatch::Different }),
    [](const ::testing::TestParamInfo<NamesCase> &info) { return info.param.name; });

struct AddressesCase
{
    const char *name;
    QString a;
    QString b;
    AddressMatch match;
};

void PrintTo(const AddressesCase &c, std::ostream *os)
{
    *os << c.name;
}

class CompareAddressesTest : public ::testing::TestWithParam<AddressesCase>
{
};

TEST_P(CompareAddressesTest, ComparesEitherWayAlike)
{
    const AddressesCase &c = GetParam();
    // Both keys share the name "甲" and carry no numbers, so only the address can differ.
    const ShopKey a = keyOf(QStringLiteral("甲"), QString(), c.a);
    const ShopKey b = keyOf(QStringLiteral("甲"), QString(), c.b);
    EXPECT_EQ(int(ShopMatcher::compareAddresses(a, b)), int(c.match));
    EXPECT_EQ(int(ShopMatcher::compareAddresses(b, a)), int(c.match));
}

// Example: "春熙路1号(太古里旁)" and "锦江区春熙路１号附近" are Same. The note, "附近", the district on one side only
// and the full-width digit all drop away. A missing address gives Unknown, and two units in one
// building give Conflict.
INSTANTIATE_TEST_SUITE_P(Addresses, CompareAddressesTest,
    ::testing::Values(
        AddressesCase { "Prefixed", "四川省成都市锦江区春熙路1号", "春熙路1号", AddressMatch::Same },
        AddressesCase { "Note", "春熙路1号(太古里旁)", "锦江区春熙路１号附近", AddressMatch::Same },
        AddressesCase { "Floor", "春熙路1号2楼", "春熙路1号", AddressMatch::Agree },
        AddressesCase { "UnitWrittenShort", "春熙路1号2楼", "春熙路1号L2-201", AddressMatch::Agree },
        AddressesCase { "LandmarkBeforeTheRoad", "中山广场春熙路1号", "春熙路1号", AddressMatch::Agree },
        AddressesCase { "OneWithoutNumber", "春熙路步行街", "春熙路步行街太古里", AddressMatch::Agree },
        AddressesCase { "OneMissing", "春熙路1号", "", AddressMatch::Unknown },
        AddressesCase { "OtherDistrict", "武侯区人民路12号", "锦江区人民路12号", AddressMatch::Conflict },
        AddressesCase { "OtherNumber", "春熙路1号", "春熙路3号", AddressMatch::Conflict },
        AddressesCase { "OtherRoad", "春熙路1号", "建设路1号", AddressMatch::Conflict },
        AddressesCase {
            "OtherShopOfABuilding", "建设路55号L4-122", "建设路55号L2-127", AddressMatch::Conflict },
        AddressesCase { "Unrelated", "春熙路步行街", "建设巷子口", AddressMatch::Different }),
    [](const ::testing::TestParamInfo<AddressesCase> &info) { return info.param.name; });

class ShopMatcherTest : public ::testing::Test
{
protected:
    int find(const ShopKey &key) const
    {
        // Returns the matched row or -1; rows the predicate refuses are never candidates, however
        // well they match.
        return matcher.find(key, [this](int row) { return !excluded.contains(row); });
    }

    ShopMatcher matcher;
    QList<int> excluded;
};

TEST_F(ShopMatcherTest, FindsTheRowByAnyOfItsListings)
{
    // Row 0 gets two listings, one with only a number and one with a branch and an address; either
    // may find it.
    matcher.add(0, keyOf(QStringLiteral("老码头火锅"), QStringLiteral("028-85551234"), QString()));
    matcher.add(0, keyOf(QStringLiteral("老码头火锅(春熙路店)"), QString(), QStringLiteral("春熙路1号")));
    matcher.add(
        1, keyOf(QStringLiteral("陈记面馆"), QStringLiteral("13812345678"), QStringLiteral("春熙路8号")));
    // By the number of one listing, by the address of the other.
    EXPECT_EQ(find(keyOf(QStringLiteral("老码头"), QStringLiteral("+86 28 8555 1234"), QString())), 0);
    // Matches the second listing by address, the district on the query side only.
    EXPECT_EQ(find(keyOf(QStringLiteral("老码头火锅"), QString(), QStringLiteral("锦江区春熙路1号"))), 0);
    EXPECT_EQ(find(keyOf(QStringLiteral("陈记面馆"), QString(), QStringLiteral("成都市春熙路8号"))), 1);
    // Row 1's address, but an unrelated name: no row.
    EXPECT_EQ(find(keyOf(QStringLiteral("星巴克"), QString(), QStringLiteral("春熙路8号"))), -1);
    // Rows the caller does not admit are no candidates.
    excluded = { 1 };
    EXPECT_EQ(find(keyOf(QStringLiteral("陈记面馆"), QString(), QStringLiteral("成都市春熙路8号"))), -1);
}

TEST_F(ShopMatcherTest, AConflictWithAnyListingOfTheRowKeepsTheListingOut)
{
    matcher.add(0, keyOf(QStringLiteral("海底捞火锅"), QStringLiteral("028-85551234"), QString()));
    matcher.add(0, keyOf(QStringLiteral("海底捞火锅(春熙路店)"), QString(), QString()));
    // The number matches the first listing, but the branch conflicts with the second, and that
    // keeps row 0 out.
    EXPECT_EQ(
        find(keyOf(QStringLiteral("海底捞火锅(建设路店)"), QStringLiteral("028-85551234"), QString())), -1);
    EXPECT_EQ(
        find(keyOf(QStringLiteral("海底捞火锅(春熙路店)"), QStringLiteral("028-85551234"), QString())), 0);
}

TEST_F(ShopMatcherTest, ANumberOnSeveralRowsNoLongerDecides)
{
    matcher.add(0, keyOf(QStringLiteral("蜀大侠火锅"), QStringLiteral("028-86661111"), QString()));
    // "02886661111" is read as the same number as "028-86661111", and only row 0 lists it, so it
    // finds the row without an address.
    EXPECT_EQ(find(keyOf(QStringLiteral("蜀大侠火锅"), QStringLiteral("02886661111"), QString())), 0);
    matcher.add(
        1, keyOf(QStringLiteral("蜀大侠火锅"), QStringLiteral("028-86661111"), QStringLiteral("建设路5号")));
    // Now rows 0 and 1 both list the number, and the query has no address to choose between them.
    EXPECT_EQ(find(keyOf(QStringLiteral("蜀大侠火锅"), QStringLiteral("02886661111"), QString())), -1);
    // Hotlines never decide, even on one row.
    matcher.add(2, keyOf(QStringLiteral("星巴克"), QStringLiteral("400-820-3820"), QString()));
    // One row with the same name still gives -1: the hotline counts for nothing, and the name
    // alone does not choose.
    EXPECT_EQ(find(keyOf(QStringLiteral("星巴克"), QStringLiteral("4008203820"), QString())), -1);
}

TEST_F(ShopMatcherTest, TwoRowsAsGoodAsEachOtherGiveNone)
{
    matcher.add(0, keyOf(QStringLiteral("沙县小吃"), QString(), QStringLiteral("建设路55号L4-122")));
    matcher.add(1, keyOf(QStringLiteral("沙县小吃"), QString(), QStringLiteral("建设路55号L2-127")));
    // Without a unit the query agrees with both rows alike, so neither is chosen.
    EXPECT_EQ(find(keyOf(QStringLiteral("沙县小吃"), QString(), QStringLiteral("建设路55号"))), -1);
    // With the unit it matches row 1 and conflicts with row 0's unit.
    EXPECT_EQ(find(keyOf(QStringLiteral("沙县小吃"), QString(), QStringLiteral("建设路55号L2-127"))), 1);
    // The better of two wins.
    matcher.add(
        2, keyOf(QStringLiteral("老码头"), QStringLiteral("028-85551234"), QStringLiteral("春熙路1号")));
    matcher.add(3, keyOf(QStringLiteral("老码头"), QString(), QStringLiteral("春熙路1号")));
    // Rows 2 and 3 agree on name and address, but only row 2 also shares the number, so it wins.
    EXPECT_EQ(
        find(keyOf(QStringLiteral("老码头"), QStringLiteral("028-85551234"), QStringLiteral("春熙路1号"))),
        2);
}

TEST_F(ShopMatcherTest, RemovedAndClearedRowsAreGone)
{
    matcher.add(
        0, keyOf(QStringLiteral("老码头"), QStringLiteral("028-85551234"), QStringLiteral("春熙路1号")));
    matcher.add(1, keyOf(QStringLiteral("老码头"), QStringLiteral("028-85551234"), QString()));
    // Leaves the number on row 0 alone.
    matcher.remove(1);
    // Its number is on one row again, so it decides once more.
    EXPECT_EQ(find(keyOf(QStringLiteral("老码头"), QStringLiteral("028-85551234"), QString())), 0);
    matcher.remove(0);
    // Removing a row never added changes nothing the test can see.
    matcher.remove(7);
    // With both rows gone, even a full match finds nothing.
    EXPECT_EQ(
        find(keyOf(QStringLiteral("老码头"), QStringLiteral("028-85551234"), QStringLiteral("春熙路1号"))),
        -1);
    matcher.add(2, keyOf(QStringLiteral("甲"), QString(), QStringLiteral("一路1号")));
    matcher.clear();
    // clear drops row 2 as well.
    EXPECT_EQ(find(keyOf(QStringLiteral("甲"), QString(), QStringLiteral("一路1号"))), -1);
}

// A generic name on more rows than the index takes for one entry is looked
// up by its address instead; the name alone gives no candidates.
TEST_F(ShopMatcherTest, CrowdedIndexEntriesGiveNoCandidates)
{
    // MaxBucketRows + 1 rows under one name, each with its own address: row r is at number r + 1
    // on the same road.
    for (int row = 0; row <= ShopMatcher::MaxBucketRows; ++row)
        matcher.add(
            row, keyOf(QStringLiteral("兰州拉面"), QString(), QStringLiteral("科华北路%1号").arg(row + 1)));
    // Row 4 is at number 5; a district on the query side only does not stop the match.
    EXPECT_EQ(find(keyOf(QStringLiteral("兰州拉面"), QString(), QStringLiteral("武侯区科华北路5号"))), 4);
    int visited = 0;
    // The predicate counts the candidates offered: by name alone, the crowded entry offers none.
    matcher.find(keyOf(QStringLiteral("兰州拉面"), QString(), QString()), [&visited](int) {
        ++visited;
        return true;
    });
    EXPECT_EQ(visited, 0);
    int visitedByAddress = 0;
    // With an address the address offers exactly one candidate.
    matcher.find(keyOf(QStringLiteral("兰州拉面"), QString(), QStringLiteral("科华北路5号")), [&](int) {
        ++visitedByAddress;
        return true;
    });
    EXPECT_EQ(visitedByAddress, 1);
}

} // namespace
