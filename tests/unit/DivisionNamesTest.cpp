/*
 * Tests DivisionNames, which recognises administrative division names at the start of an address.
 * prefixOf returns a Prefix: length is how many characters the leading names take up, and district
 * is the name of the last district-level unit, or empty. The parameterised cases run against
 * shipped(), the table the program carries. The single test builds its own table from "code name"
 * lines, to show which lines count and which names are never a prefix.
 */
#include "data/DivisionNames.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

struct PrefixCase
{
    // Used as the gtest name suffix and printed by PrintTo.
    const char *name;
    QString address;
    QString rest; // what follows the prefix
    QString district;
};

// Only the case name is printed, so failure messages show a readable label instead of the
// parameter's raw bytes.
void PrintTo(const PrefixCase &c, std::ostream *os)
{
    *os << c.name;
}

class DivisionPrefixTest : public ::testing::TestWithParam<PrefixCase>
{
};

// On the table the program ships.
TEST_P(DivisionPrefixTest, TakesProvinceCityAndDistrictOffTheFront)
{
    const PrefixCase &c = GetParam();
    const DivisionNames::Prefix prefix = DivisionNames::shipped().prefixOf(c.address);
    // Taking mid(length) must leave exactly the rest; a zero length leaves the whole address.
    EXPECT_EQ(c.address.mid(prefix.length), c.rest);
    EXPECT_EQ(prefix.district, c.district);
}

// The cases show that shortened names without their suffix are taken off only when another
// division follows them (ShortCityBeforeDistrict against ShortCityIsARoadOtherwise). A city with
// no district gives an empty district.
INSTANTIATE_TEST_SUITE_P(Addresses, DivisionPrefixTest,
    ::testing::Values(PrefixCase { "Full", "四川省成都市锦江区春熙路1号", "春熙路1号", "锦江区" },
        PrefixCase { "CityAndDistrict", "成都市武侯区科华北路12号", "科华北路12号", "武侯区" },
        PrefixCase { "DistrictOnly", "龙泉驿区驿都大道8号", "驿都大道8号", "龙泉驿区" },
        PrefixCase { "CityOnly", "成都市春熙路1号", "春熙路1号", "" },
        PrefixCase { "None", "春熙路1号", "春熙路1号", "" },
        PrefixCase { "ShortProvinceAndCity", "四川成都锦江区春熙路1号", "春熙路1号", "锦江区" },
        PrefixCase { "ShortCityBeforeDistrict", "成都锦江区春熙路1号", "春熙路1号", "锦江区" },
        PrefixCase { "ShortCityIsARoadOtherwise", "成都路15号", "成都路15号", "" },
        PrefixCase { "ShortProvinceIsARoadOtherwise", "四川北路1号", "四川北路1号", "" },
        PrefixCase { "Municipality", "北京市朝阳区建国路1号", "建国路1号", "朝阳区" },
        PrefixCase { "Autonomous", "广西壮族自治区南宁市青秀区民族大道1号", "民族大道1号", "青秀区" },
        PrefixCase { "CountyLevelCity", "四川省成都市都江堰市幸福路1号", "幸福路1号", "都江堰市" },
        PrefixCase { "Empty", "", "", "" }),
    [](const ::testing::TestParamInfo<PrefixCase> &info) { return info.param.name; });

TEST(DivisionNamesTest, ReadsTheNamesFromTheTableLines)
{
    // "not a line" lacks the code-and-name form and adds nothing.
    const DivisionNames names({ QStringLiteral("510000 四川省"), QStringLiteral("510100 成都市"),
        QStringLiteral("510101 市辖区"), QStringLiteral("510104 锦江区"), QStringLiteral("not a line") });
    // 9 = 3 + 3 + 3, the characters of the province, city and district names.
    EXPECT_EQ(names.prefixOf(QStringLiteral("四川省成都市锦江区春熙路")).length, 9);
    // "市辖区" is in the lines yet is no prefix on its own.
    EXPECT_EQ(names.prefixOf(QStringLiteral("市辖区春熙路")).length, 0);
    // Names that are not in the lines are no prefix.
    EXPECT_EQ(names.prefixOf(QStringLiteral("武侯区科华北路")).length, 0);
    // shipped() hands back the same object on every call.
    EXPECT_EQ(&DivisionNames::shipped(), &DivisionNames::shipped());
}

} // namespace
