#include "data/PackedShopKeys.h"

#include "support/QtPrinters.h"
#include "support/RowName.h"
#include "support/ShopKeys.h"

#include <gtest/gtest.h>

namespace {

// Every text the matcher compares; title and place are not kept.
void expectSameKey(const ShopKey &read, const ShopKey &written)
{
    EXPECT_EQ(read.name, written.name);
    EXPECT_EQ(read.base, written.base);
    EXPECT_EQ(read.branch, written.branch);
    EXPECT_EQ(read.address, written.address);
    EXPECT_EQ(read.district, written.district);
    EXPECT_EQ(read.road, written.road);
    EXPECT_EQ(read.houseNumber, written.houseNumber);
    EXPECT_EQ(read.unit, written.unit);
    EXPECT_EQ(read.numbers, written.numbers);
}

struct KeyRow
{
    const char *name;
    ShopKey key;
};

class PackedShopKeysRoundTrip : public ::testing::TestWithParam<KeyRow>
{
};

TEST_P(PackedShopKeysRoundTrip, ComesBackAsItWentIn)
{
    PackedShopKeys keys;
    keys.add(shopKeyOf(QStringLiteral("前一家"), QStringLiteral("春熙路1号"), QStringLiteral("13812345678")));
    const quint32 at = keys.add(GetParam().key);
    keys.add(shopKeyOf(QStringLiteral("后一家"), QStringLiteral("建设路2号")));
    expectSameKey(keys.at(at), GetParam().key);
}

// Keys made by hand where a part is not where a made key has it.
ShopKey unusual()
{
    ShopKey key;
    key.name = QStringLiteral("甲乙");
    key.base = QStringLiteral("丙"); // not the name's beginning
    key.address = QStringLiteral("春熙路12号");
    key.road = QStringLiteral("建设路"); // not the address's beginning
    key.houseNumber = QStringLiteral("7");
    key.numbers
        = { QStringLiteral("+8613812345678"), QStringLiteral("+862885551234,801"), QStringLiteral("95555") };
    return key;
}

ShopKey houseElsewhere()
{
    ShopKey key = shopKeyOf(QStringLiteral("店"), QStringLiteral("春熙路12号"));
    key.houseNumber = QStringLiteral("99"); // not what follows the road
    return key;
}

ShopKey longTexts()
{
    ShopKey key;
    key.name = QString(70000, QChar(0x5E97)); // longer than one length unit holds, and than a block
    key.base = key.name.left(40000);
    key.address = QString(33000, QLatin1Char('a'));
    key.numbers = { QStringLiteral("+8613812345678") };
    return key;
}

INSTANTIATE_TEST_SUITE_P(Keys, PackedShopKeysRoundTrip,
    ::testing::Values(KeyRow { "Empty", ShopKey() },
        KeyRow { "NameOnly", shopKeyOf(QStringLiteral("老码头火锅"), QString()) },
        KeyRow { "BranchInBrackets",
            shopKeyOf(QStringLiteral("海底捞火锅（春熙路店）"), QStringLiteral("成都市锦江区春熙路1号2楼"),
                QStringLiteral("028-85551234 13812345678")) },
        KeyRow { "UnitInAMall",
            shopKeyOf(QStringLiteral("沙县小吃"), QStringLiteral("建设路55号华联商厦L4-122"),
                QStringLiteral("400-800-1234")) },
        KeyRow { "PartsElsewhere", unusual() }, KeyRow { "HouseNumberElsewhere", houseElsewhere() },
        KeyRow { "LongTexts", longTexts() }),
    rowName<KeyRow>);

// The texts read back point into the store: they stay as they were while
// many more keys are added.
TEST(PackedShopKeysTest, KeysReadBackStayValidWhileMoreAreAdded)
{
    PackedShopKeys keys;
    const ShopKey first
        = shopKeyOf(QStringLiteral("陈记面馆"), QStringLiteral("春熙路8号"), QStringLiteral("13812345678"));
    keys.add(first);
    const ShopKey read = keys.at(0);
    for (int i = 0; i < 20000; ++i)
        keys.add(shopKeyOf(QStringLiteral("店%1").arg(i), QStringLiteral("人民路%1号").arg(i)));
    EXPECT_EQ(keys.size(), 20001);
    expectSameKey(read, first);
    expectSameKey(keys.at(12345), shopKeyOf(QStringLiteral("店12344"), QStringLiteral("人民路12344号")));

    keys.clear();
    EXPECT_EQ(keys.size(), 0);
    EXPECT_EQ(keys.add(first), 0u);
}

} // namespace
