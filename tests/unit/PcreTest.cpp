/*
 * Table-driven checks of Pcre::firstMatch and Pcre::allMatches. Each row gives a pattern and a
 * text, and the test compares the result with the expected groups or the expected list of matches.
 * The rows fix several rules: \d and \s stay ASCII, so full-width digits, Arabic-Indic digits and
 * the ideographic space do not count. Matching is case-sensitive, and an invalid pattern gives no
 * match rather than an error. Positions stay correct after a surrogate pair or a lone surrogate.
 * Each row's name becomes its gtest case name through the lambda given to the instantiation.
 */
#include "data/Pcre.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// One firstMatch case; name must stay a valid gtest identifier because it becomes the test name.
struct FirstRow
{
    const char *name;
    QString pattern;
    QString text;
    bool matched;
    QStringList groups; // group 0 first; checked only when matched
};

class FirstMatchTest : public ::testing::TestWithParam<FirstRow>
{
};

TEST_P(FirstMatchTest, FindsTheFirstMatchWithItsGroups)
{
    const FirstRow &row = GetParam();
    const PcreMatch m = Pcre::firstMatch(row.pattern, row.text);
    EXPECT_EQ(m.matched, row.matched);
    if (!row.matched) {
        // A failed match must still answer group(0), and with an empty string rather than leftover
        // text.
        EXPECT_TRUE(m.group(0).isEmpty());
        return;
    }
    for (int i = 0; i < row.groups.size(); ++i)
        EXPECT_EQ(m.group(i), row.groups[i]) << "group " << i;
    // An index well past the last group must give an empty string instead of failing.
    EXPECT_TRUE(m.group(row.groups.size() + 5).isEmpty());
}

// In PageCounterLongNumber, \d{1,3} cannot take all of 1234 before the slash, so the leftmost
// start that succeeds is one digit in, giving 234/5页. In UnsetGroupIsEmpty, (a)? takes nothing in
// "b", so group 1 reads as an empty string.
INSTANTIATE_TEST_SUITE_P(Rows, FirstMatchTest,
    ::testing::Values(FirstRow { "MobileNumber", "1\\d{10}", QStringLiteral("电话13812345678转8"), true,
                          { "13812345678" } },
        FirstRow { "MobileFirstOfTwo", "1\\d{10}", "13900000000;13812345678", true, { "13900000000" } },
        FirstRow { "MobileTooShort", "1\\d{10}", "1381234567", false, {} },
        FirstRow {
            "FullWidthDigitsAreNotDigits", "1\\d{10}", QStringLiteral("１３８１２３４５６７８"), false, {} },
        FirstRow { "ArabicIndicDigitsAreNotDigits", "\\d", QStringLiteral("\u0661\u0662"), false, {} },
        FirstRow { "District", "\\s{1}\\S+区", QStringLiteral("北京市 朝阳区"), true,
            { QStringLiteral(" 朝阳区") } },
        FirstRow { "DistrictGreedyToLastQu", "\\s{1}\\S+区", QStringLiteral("市 新区东区x"), true,
            { QStringLiteral(" 新区东区") } },
        FirstRow { "IdeographicSpaceIsNotWhiteSpace", "\\s{1}\\S+区", QStringLiteral("北京市\u3000朝阳区"),
            false, {} },
        FirstRow { "CjkIsNonSpace", "^\\S+$", QStringLiteral("北京市朝阳区"), true,
            { QStringLiteral("北京市朝阳区") } },
        FirstRow { "RegionCode", "\\d{6}", QStringLiteral("110105 朝阳区"), true, { "110105" } },
        FirstRow { "RegionCodeTooShort", "\\d{6}", QStringLiteral("11010 朝阳区"), false, {} },
        FirstRow { "PageCounter", "(\\d{1,3})/(\\d{1,3})页", QStringLiteral("第 2/15页"), true,
            { QStringLiteral("2/15页"), "2", "15" } },
        FirstRow { "PageCounterLongNumber", "(\\d{1,3})/(\\d{1,3})页", QStringLiteral("1234/5页"), true,
            { QStringLiteral("234/5页"), "234", "5" } },
        FirstRow { "PageCounterWithoutPageSign", "(\\d{1,3})/(\\d{1,3})页", "2/15", false, {} },
        FirstRow { "UnsetGroupIsEmpty", "(a)?(b)", "b", true, { "b", "", "b" } },
        FirstRow { "CaseSensitive", "abc", "ABC", false, {} },
        FirstRow {
            "AfterSupplementaryCharacter", "\\d+", QString::fromUcs4(U"\U0001F600x42"), true, { "42" } },
        FirstRow { "LoneSurrogateInText", "\\d+", QString(QChar(0xd800)) + "x42", true, { "42" } },
        FirstRow { "InvalidPatternNeverMatches", "(\\d", "(1", false, {} },
        FirstRow { "InvalidRepeatNeverMatches", "a{2,1}", "aa", false, {} },
        FirstRow { "EmptyText", "\\d", "", false, {} }),
    [](const ::testing::TestParamInfo<FirstRow> &info) { return info.param.name; });

struct AllRow
{
    const char *name;
    QString pattern;
    QString text;
    QStringList expected;
};

class AllMatchesTest : public ::testing::TestWithParam<AllRow>
{
};

TEST_P(AllMatchesTest, ListsMatchesLeftToRightWithoutOverlap)
{
    // Scanning resumes at each match's end, so \d{6} over 13 digits gives 123456 and 789012 and
    // drops the final 3. After an empty match it steps one whole character: a* on baa gives an
    // empty match, then aa, then an empty match at the end. x* over one emoji gives two empty
    // matches because the surrogate pair is stepped over as one.
    EXPECT_EQ(Pcre::allMatches(GetParam().pattern, GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, AllMatchesTest,
    ::testing::Values(AllRow { "TwoMobiles", "1\\d{10}", QStringLiteral("13800000000，13911111111;12"),
                          { "13800000000", "13911111111" } },
        AllRow { "NoOverlap", "\\d{6}", "1234567890123", { "123456", "789012" } },
        AllRow { "RegionLines", "\\d{6}", QStringLiteral("110000 北京市\r\n110105 朝阳区\r\n"),
            { "110000", "110105" } },
        AllRow { "CjkWords", "\\S+", QStringLiteral("北京 上海\t广州"),
            { QStringLiteral("北京"), QStringLiteral("上海"), QStringLiteral("广州") } },
        AllRow { "None", "\\d", "abc", {} }, AllRow { "InvalidPattern", "[", "[[[", {} },
        AllRow { "EmptyMatchesMoveOn", "a*", "baa", { "", "aa", "" } },
        AllRow { "EmptyMatchesStepOverWholeCharacters", "x*", QString::fromUcs4(U"\U0001F600"), { "", "" } },
        AllRow { "FullWidthDigitsSkipped", "\\d+", QStringLiteral("１２3４5"), { "3", "5" } }),
    [](const ::testing::TestParamInfo<AllRow> &info) { return info.param.name; });

} // namespace
