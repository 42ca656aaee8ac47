/*
 * Checks TextSimilarity::editDistance for exact counts in both argument orders, and similarity as
 * one minus the distance over the longer text's length.
 */
#include "data/TextSimilarity.h"

#include <QString>
#include <gtest/gtest.h>

namespace {

struct DistanceCase
{
    const char *name;
    QString a;
    QString b;
    int distance;
};

void PrintTo(const DistanceCase &c, std::ostream *os)
{
    *os << c.name;
}

class EditDistanceTest : public ::testing::TestWithParam<DistanceCase>
{
};

// Both orders are checked, so the result must not depend on which text comes first.
TEST_P(EditDistanceTest, CountsTheFewestEditsEitherWay)
{
    const DistanceCase &c = GetParam();
    EXPECT_EQ(TextSimilarity::editDistance(c.a, c.b), c.distance);
    EXPECT_EQ(TextSimilarity::editDistance(c.b, c.a), c.distance);
}

// "ab" against "ba" is 2, so a swap counts as two edits, not one transposition. The Long row is
// 100 characters against 90 plus 10 different ones, giving 10 substitutions.
INSTANTIATE_TEST_SUITE_P(Texts, EditDistanceTest,
    ::testing::Values(DistanceCase { "BothEmpty", "", "", 0 }, DistanceCase { "OneEmpty", "", "火锅", 2 },
        DistanceCase { "Equal", "老码头火锅", "老码头火锅", 0 },
        DistanceCase { "OneInserted", "小龙坎火锅", "小龙坎老火锅", 1 },
        DistanceCase { "OneReplaced", "赵家茶馆", "赵家茶楼", 1 }, DistanceCase { "Swapped", "ab", "ba", 2 },
        DistanceCase { "Kitten", "kitten", "sitting", 3 }, DistanceCase { "NothingShared", "川菜", "KFC", 3 },
        // Longer than the stack row: the distance stays exact.
        DistanceCase {
            "Long", QString(100, QLatin1Char('a')), QString(90, QLatin1Char('a')) + "bbbbbbbbbb", 10 }),
    [](const ::testing::TestParamInfo<DistanceCase> &info) { return info.param.name; });

// Traced: the distance 1 over the longer length 6 gives 1 - 1/6. One edit in four characters gives
// 0.75. Three edits over three gives 0. Two empty texts give 1, and one empty text against "甲"
// gives 0.
TEST(TextSimilarityTest, SimilarityIsOneLessTheShareOfEdits)
{
    EXPECT_DOUBLE_EQ(TextSimilarity::similarity(QString(), QString()), 1.0);
    EXPECT_DOUBLE_EQ(TextSimilarity::similarity(QStringLiteral("甲"), QString()), 0.0);
    EXPECT_DOUBLE_EQ(TextSimilarity::similarity(QStringLiteral("小龙坎老火锅"), QStringLiteral("小龙坎火锅")),
        1.0 - 1.0 / 6);
    EXPECT_DOUBLE_EQ(
        TextSimilarity::similarity(QStringLiteral("赵家茶馆"), QStringLiteral("赵家茶楼")), 0.75);
    EXPECT_DOUBLE_EQ(TextSimilarity::similarity(QStringLiteral("川菜"), QStringLiteral("KFC")), 0.0);
}

} // namespace
