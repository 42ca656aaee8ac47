/*
 * Tests ShopKey::of, which turns a shop's title, place text and phone numbers into the fields that
 * matching compares, plus its helpers for hotlines, place-like branch words and picking the fuller
 * of two addresses. The name cases check that brackets, blanks and dashes are removed, full-width
 * forms are folded and Latin letters are lowered, and that the name is split into base and branch.
 * The address cases check that a province and city prefix and trailing notes are dropped, while
 * district, road, house number and unit are kept apart.
 */
#include "data/ShopKey.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

struct NameCase
{
    // Printed by PrintTo and used as the case's suffix, so it has to be a valid test name that
    // differs from every other case's.
    const char *name;
    QString title;
    QString key; // ShopKey::name
    // The part before the branch; when no branch is found, the whole key is here and branch stays
    // empty.
    QString base;
    QString branch;
};

// Without this, gtest prints the struct's raw bytes when a case fails; this prints only the case's
// name.
void PrintTo(const NameCase &c, std::ostream *os)
{
    *os << c.name;
}

class ShopKeyNameTest : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(ShopKeyNameTest, WritesTheNameWithoutWhatMapsWriteDifferently)
{
    const NameCase &c = GetParam();
    // No place and no numbers, so only the name fields are under test.
    const ShopKey key = ShopKey::of(c.title, QString(), {});
    EXPECT_EQ(key.name, c.key);
    EXPECT_EQ(key.base, c.base);
    EXPECT_EQ(key.branch, c.branch);
    EXPECT_EQ(key.title, c.title);
}

// Example: "海底捞火锅（春熙路分店）" gives key "海底捞火锅春熙路店". The full-width brackets go, "分店" becomes "店", and
// the branch is "春熙路" without the shop word. A blank before a place starts a branch, but a blank
// before a trade word ("老王 水果店") does not.
INSTANTIATE_TEST_SUITE_P(Names, ShopKeyNameTest,
    ::testing::Values(NameCase { "Plain", "老码头火锅", "老码头火锅", "老码头火锅", "" },
        NameCase {
            "HalfWidthBrackets", "海底捞火锅(春熙路店)", "海底捞火锅春熙路店", "海底捞火锅", "春熙路" },
        NameCase {
            "FullWidthBrackets", "海底捞火锅（春熙路店）", "海底捞火锅春熙路店", "海底捞火锅", "春熙路" },
        NameCase { "SquareBrackets", "海底捞火锅【春熙路店】", "海底捞火锅春熙路店", "海底捞火锅", "春熙路" },
        NameCase { "BranchStore", "海底捞火锅（春熙路分店）", "海底捞火锅春熙路店", "海底捞火锅", "春熙路" },
        NameCase {
            "BranchWithoutShopWord", "海底捞火锅(春熙路)", "海底捞火锅春熙路", "海底捞火锅", "春熙路" },
        NameCase {
            "BranchAfterBlank", "海底捞火锅 春熙路分店", "海底捞火锅春熙路店", "海底捞火锅", "春熙路" },
        NameCase { "BranchAfterFullWidthBlank", "海底捞火锅\u3000春熙路店", "海底捞火锅春熙路店",
            "海底捞火锅", "春熙路" },
        NameCase {
            "BranchAfterDash", "大龙燚火锅-驿都大道店", "大龙燚火锅驿都大道店", "大龙燚火锅", "驿都大道" },
        // Only the names around it tell where an unmarked branch begins.
        NameCase {
            "BranchWrittenOn", "海底捞火锅春熙路分店", "海底捞火锅春熙路店", "海底捞火锅春熙路店", "" },
        NameCase { "BlankNotBeforeABranch", "老码头 火锅", "老码头火锅", "老码头火锅", "" },
        NameCase { "TradeAfterBlankIsNoBranch", "老王 水果店", "老王水果店", "老王水果店", "" },
        NameCase { "DashInsideALatinName", "7-ELEVEn便利店", "7eleven便利店", "7eleven便利店", "" },
        NameCase { "FullWidthLatinAndCase", "７－ＥＬＥＶＥｎ便利店（人民路二店）", "7eleven便利店人民路二店",
            "7eleven便利店", "人民路二" },
        NameCase { "NoteOnlyInBrackets", "(春熙路店)", "春熙路店", "春熙路店", "" },
        NameCase { "EmptyBrackets", "老码头火锅()", "老码头火锅", "老码头火锅", "" }),
    [](const ::testing::TestParamInfo<NameCase> &info) { return info.param.name; });

struct AddressCase
{
    const char *name;
    QString place;
    QString address;
    QString district;
    QString road;
    QString houseNumber;
    QString unit;
};

void PrintTo(const AddressCase &c, std::ostream *os)
{
    *os << c.name;
}

class ShopKeyAddressTest : public ::testing::TestWithParam<AddressCase>
{
};

TEST_P(ShopKeyAddressTest, WritesTheAddressWithoutPrefixNotesAndBlanks)
{
    const AddressCase &c = GetParam();
    // A fixed name and no numbers, so only the address fields vary.
    const ShopKey key = ShopKey::of(QStringLiteral("甲"), c.place, {});
    EXPECT_EQ(key.address, c.address);
    EXPECT_EQ(key.district, c.district);
    EXPECT_EQ(key.road, c.road);
    EXPECT_EQ(key.houseNumber, c.houseNumber);
    EXPECT_EQ(key.unit, c.unit);
}

// Example: "建设路55号华联商厦Ｌ４－１２２". The full-width letter, digits and dash fold to "l4-122" in the
// address, while the unit keeps "4-122" without the letter. "1号" alone yields no house number,
// because no road comes before it.
INSTANTIATE_TEST_SUITE_P(Addresses, ShopKeyAddressTest,
    ::testing::Values(AddressCase { "Bare", "春熙路1号", "春熙路1号", "", "春熙路", "1", "" },
        AddressCase { "WithPrefix", "四川省成都市锦江区春熙路1号", "春熙路1号", "锦江区", "春熙路", "1", "" },
        AddressCase {
            "FullWidthDigitsAndBlanks", "锦江区 春熙路１号", "春熙路1号", "锦江区", "春熙路", "1", "" },
        AddressCase { "NoteAndNearby", "春熙路1号(太古里旁)附近", "春熙路1号", "", "春熙路", "1", "" },
        AddressCase { "FullWidthNote", "春熙路1号（太古里旁）", "春熙路1号", "", "春熙路", "1", "" },
        AddressCase { "Floor", "春熙路1号2楼", "春熙路1号2楼", "", "春熙路", "1", "2" },
        AddressCase { "ShopInAMall", "建设路55号华联商厦Ｌ４－１２２", "建设路55号华联商厦l4-122", "",
            "建设路", "55", "4-122" },
        AddressCase { "NumberWithDash", "牛市口路277-9号", "牛市口路277-9号", "", "牛市口路", "277-9", "" },
        AddressCase { "RoadWithSection", "人民南路四段3号", "人民南路四段3号", "", "人民南路四段", "3", "" },
        AddressCase { "NoHouseNumber", "成都市锦江区春熙路步行街", "春熙路步行街", "锦江区", "", "", "" },
        AddressCase { "NumberWithoutRoad", "1号", "1号", "", "", "", "" },
        AddressCase { "Empty", "", "", "", "", "", "" }),
    [](const ::testing::TestParamInfo<AddressCase> &info) { return info.param.name; });

TEST(ShopKeyTest, KeepsTheNumbersKeys)
{
    // Each pair holds an international form and a written form; numbers keeps the first of each
    // pair, in the order given.
    const ShopKey key = ShopKey::of(QStringLiteral("甲"), QString(),
        { { QStringLiteral("+862885551234"), QStringLiteral("028-85551234") },
            { QStringLiteral("+864008203820"), QStringLiteral("400-820-3820") } });
    EXPECT_EQ(key.numbers, (QStringList { "+862885551234", "+864008203820" }));
}

TEST(ShopKeyTest, HotlinesAreThe400And800Numbers)
{
    // Only 400 or 800 right after +86 counts; "+8613840012345" has 400 further in and is no
    // hotline.
    EXPECT_TRUE(ShopKey::isHotline(QStringLiteral("+864008203820")));
    EXPECT_TRUE(ShopKey::isHotline(QStringLiteral("+868008203820")));
    EXPECT_FALSE(ShopKey::isHotline(QStringLiteral("+862885551234")));
    EXPECT_FALSE(ShopKey::isHotline(QStringLiteral("+8613840012345")));
    EXPECT_FALSE(ShopKey::isHotline(QString()));
}

TEST(ShopKeyTest, BranchesNamePlaces)
{
    // A place may end in a numeral or digit ("人民路二", "建设路2"), but a numeral alone, a trade word or
    // an empty text is no place.
    for (const char *place : { "春熙路", "太古里", "万达广场", "IFS", "人民路二", "建设路2", "双流机场" })
        EXPECT_TRUE(ShopKey::looksLikePlace(QString::fromUtf8(place))) << place;
    for (const char *trade : { "便利", "水果", "火锅", "二", "", "咖啡牛" })
        EXPECT_FALSE(ShopKey::looksLikePlace(QString::fromUtf8(trade))) << trade;
}

TEST(ShopKeyTest, FullerAddressSaysMoreAfterThePrefix)
{
    const QString bare = QStringLiteral("春熙路1号");
    const QString prefixed = QStringLiteral("四川省成都市锦江区春熙路1号");
    const QString floor = QStringLiteral("春熙路1号2楼201");
    // The prefixed address beats the bare one on either side, but one with floor and room after
    // the house number beats the prefixed one.
    EXPECT_EQ(ShopKey::fullerAddress(bare, prefixed), prefixed);
    EXPECT_EQ(ShopKey::fullerAddress(prefixed, bare), prefixed);
    EXPECT_EQ(ShopKey::fullerAddress(prefixed, floor), floor);
    EXPECT_EQ(ShopKey::fullerAddress(floor, prefixed), floor);
    EXPECT_EQ(ShopKey::fullerAddress(QString(), bare), bare);
    EXPECT_EQ(ShopKey::fullerAddress(bare, QString()), bare);
    // A tie keeps the address the row has.
    const QString other = QStringLiteral("春熙路2号");
    // Compares addresses, not the pointers of texts. With equal detail the first argument is
    // returned by reference, so the row's own string is kept.
    EXPECT_EQ(&ShopKey::fullerAddress(bare, other), &bare);
}

} // namespace
