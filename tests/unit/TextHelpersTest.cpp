/*
 * Table-driven tests pin the edge cases of five text helpers. trimText strips only codes 32 and
 * below from both ends. splitByDelimiter keeps every piece, empty ones included, and
 * trimTrailingDelimiter trims and then drops one trailing delimiter. containsCjk accepts only
 * 0x4E00 to 0x9FA5 and stops at a NUL, and unescapeUnicode decodes backslash-u escapes or throws
 * ConversionError. Each helper has a row struct, a TestWithParam fixture with one TEST_P, and an
 * INSTANTIATE_TEST_SUITE_P that takes its case names from rowName.
 */
#include "data/TextHelpers.h"

#include "support/QtPrinters.h"
#include "support/RowName.h"

#include <gtest/gtest.h>

namespace {

// --- trimText --------------------------------------------------------------

struct TrimRow
{
    // The row's label. rowName<TrimRow> is the name generator for the suite, and gtest rejects
    // generated names that repeat or hold anything but letters, digits and underscores.
    const char *name;
    QString text;
    QString expected;
};

class TrimTextTest : public ::testing::TestWithParam<TrimRow>
{
};

// The rows show the rule. U+0000 through U+0020 are stripped, so NUL, tab, CR, LF, 0x01 and 0x1F
// all go. U+3000, U+00A0 and U+007F stay, so this is narrower than a Unicode whitespace trim.
// Blanks inside the text are never touched.
TEST_P(TrimTextTest, RemovesCodes32AndBelowAtBothEnds)
{
    EXPECT_EQ(trimText(GetParam().text), GetParam().expected);
}

// NulCounts puts U+0000 at both ends to show that code 0 is stripped like any other code below 33.
INSTANTIATE_TEST_SUITE_P(Rows, TrimTextTest,
    ::testing::Values(TrimRow { "Blanks", "  a b  ", "a b" },
        TrimRow { "ControlCharacters", "\t\r\n\x01x\x1f", "x" },
        TrimRow { "NulCounts", QString(QChar(0)) + "a" + QChar(0), "a" }, TrimRow { "Empty", "", "" },
        TrimRow { "OnlyBlanks", " \t ", "" }, TrimRow { "InnerBlanksStay", " a \t b ", "a \t b" },
        TrimRow {
            "IdeographicSpaceStays", QStringLiteral("\u3000北\u3000"), QStringLiteral("\u3000北\u3000") },
        TrimRow { "NoBreakSpaceStays", QStringLiteral("\u00a0x"), QStringLiteral("\u00a0x") },
        TrimRow { "DeleteStays", QStringLiteral("x\u007f"), QStringLiteral("x\u007f") }),
    rowName<TrimRow>);

// --- splitByDelimiter -----------------------------------------------------

struct SplitRow
{
    const char *name;
    QString text;
    QString delimiter;
    QStringList expected;
};

class SplitByDelimiterTest : public ::testing::TestWithParam<SplitRow>
{
};

// A delimiter at the very end still yields an empty last piece, so "x@@@" splits into two items,
// not one.
TEST_P(SplitByDelimiterTest, KeepsEveryPiece)
{
    EXPECT_EQ(splitByDelimiter(GetParam().text, GetParam().delimiter), GetParam().expected);
}

// A first piece of 300 characters checks that a long piece comes back whole.
const QString longName = QString(300, QChar(0x533a));

// "@@@@" split by "@@@" matches at index 0 and leaves "" and "@". The search resumes after each
// match, so overlapping matches are not found. An empty delimiter matches nowhere, so the whole
// text comes back as one item. Splitting CR LF text on CR alone leaves each LF at the start of the
// next piece.
INSTANTIATE_TEST_SUITE_P(Rows, SplitByDelimiterTest,
    ::testing::Values(SplitRow { "DistrictThenDelimiter", QStringLiteral("朝阳区@@@"), "@@@",
                          { QStringLiteral("朝阳区"), "" } },
        SplitRow { "DelimiterAlone", "@@@", "@@@", { "", "" } },
        SplitRow { "NoDelimiter", "whole text", "@@@", { "whole text" } },
        SplitRow { "LongFirstItem", longName + "@@@y", "@@@", { longName, "y" } },
        SplitRow { "CrOnCrLfKeepsLf", "a\r\nb\r\nc", "\r", { "a", "\nb", "\nc" } },
        SplitRow { "EmptyText", "", "@@@", { "" } },
        SplitRow { "EmptyDelimiterOccursNowhere", "abc", "", { "abc" } },
        SplitRow { "AdjacentDelimiters", "a@@@@@@b", "@@@", { "a", "", "b" } },
        SplitRow { "LeadingAndTrailing", "$$$a$$$", "$$$", { "", "a", "" } },
        SplitRow { "FieldsOfOneItem", "id$$$name$$$addr", "$$$", { "id", "name", "addr" } },
        SplitRow { "FirstOccurrenceWins", "@@@@", "@@@", { "", "@" } },
        SplitRow { "CaseSensitive", "aXbxc", "x", { "aXb", "c" } }),
    rowName<SplitRow>);

// --- trimTrailingDelimiter ------------------------------------------------

struct TrailingRow
{
    const char *name;
    QString text;
    QChar delimiter;
    QString expected;
};

class TrimTrailingDelimiterTest : public ::testing::TestWithParam<TrailingRow>
{
};

// The text is trimmed first. One delimiter is then removed only if it is now the last character,
// and the result is not trimmed again. So "a ; " trims to "a ;" and then becomes "a ", while "a;;"
// loses only one semicolon.
TEST_P(TrimTrailingDelimiterTest, TrimsThenDropsOneDelimiter)
{
    EXPECT_EQ(trimTrailingDelimiter(GetParam().text, GetParam().delimiter), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, TrimTrailingDelimiterTest,
    ::testing::Values(TrailingRow { "DelimiterThenBlanks", "a;b;  ", ';', "a;b" },
        TrailingRow { "OnlyOneOfTwoGoes", "a;;", ';', "a;" },
        TrailingRow { "NoDelimiterOnlyTrimmed", "  a b ", ';', "a b" },
        TrailingRow { "DelimiterAlone", ";", ';', "" }, TrailingRow { "Empty", "", ';', "" },
        TrailingRow { "NotTrimmedAgain", "a ; ", ';', "a " }, TrailingRow { "Comma", " 1,2, ", ',', "1,2" },
        TrailingRow { "OtherDelimiterStays", "a;", ',', "a;" },
        TrailingRow { "LeadingDelimiterStays", ";a", ';', ";a" }),
    rowName<TrailingRow>);

// --- containsCjk ----------------------------------------------------------

struct CjkRow
{
    const char *name;
    QString text;
    bool expected;
};

class ContainsCjkTest : public ::testing::TestWithParam<CjkRow>
{
};

// The range is inclusive at both ends, from 0x4E00 to 0x9FA5. Extension A (0x3400), compatibility
// ideographs (0xF900), supplementary-plane ideographs stored as surrogate pairs and full-width
// punctuation all give false. A NUL ends the scan, so an ideograph after it is never seen.
TEST_P(ContainsCjkTest, LooksForUnifiedIdeographsOnly)
{
    EXPECT_EQ(containsCjk(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, ContainsCjkTest,
    ::testing::Values(CjkRow { "Empty", "", false }, CjkRow { "Latin", "Hello, world 123", false },
        CjkRow { "FullWidthComma", QStringLiteral("，"), false },
        CjkRow { "FullWidthColon", QStringLiteral("："), false },
        CjkRow { "FullWidthDigits", QStringLiteral("１２３"), false },
        CjkRow { "FirstOfRange", QString(QChar(0x4e00)), true },
        CjkRow { "LastOfRange", QString(QChar(0x9fa5)), true },
        CjkRow { "JustAboveRange", QString(QChar(0x9fa6)), false },
        CjkRow { "JustBelowRange", QString(QChar(0x4dff)), false },
        CjkRow { "ExtensionA", QString(QChar(0x3400)), false },
        CjkRow { "CompatibilityIdeograph", QString(QChar(0xf900)), false },
        CjkRow { "ExtensionBSurrogatePair", QString::fromUcs4(U"\U00020000"), false },
        CjkRow { "AfterLatin", QStringLiteral("abc北"), true },
        CjkRow { "NulEndsTheScan", QString("ab") + QChar(0) + QStringLiteral("北"), false }),
    rowName<CjkRow>);

// --- unescapeUnicode ------------------------------------------------------

struct UnescapeRow
{
    const char *name;
    QString text;
    QString expected;
};

class UnescapeUnicodeTest : public ::testing::TestWithParam<UnescapeRow>
{
};

TEST_P(UnescapeUnicodeTest, DecodesEveryEscape)
{
    EXPECT_EQ(unescapeUnicode(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, UnescapeUnicodeTest,
    ::testing::Values(UnescapeRow { "NoEscape", "plain \\n text", "plain \\n text" },
        UnescapeRow { "TwoInARow", "\\u4e2d\\u6587", QStringLiteral("中文") },
        UnescapeRow { "UpperCaseHex", "\\u4E2D", QStringLiteral("中") },
        UnescapeRow { "TextAround", "a\\u0041b", "aAb" },
        UnescapeRow { "AfterABackslash", "\\\\u0041", "\\A" },
        UnescapeRow { "SurrogatePair", "\\ud83d\\ude00", QString::fromUcs4(U"\U0001F600") },
        UnescapeRow { "ShortAtEnd", "x\\u41", "xA" }, UnescapeRow { "OnlyFourDigitsRead", "\\u00410", "A0" },
        UnescapeRow { "NulEscape", "a\\u0000b", QString("a") + QChar(0) + "b" },
        UnescapeRow { "Empty", "", "" }),
    rowName<UnescapeRow>);

struct BadEscapeRow
{
    const char *name;
    QString text;
};

class UnescapeUnicodeErrorTest : public ::testing::TestWithParam<BadEscapeRow>
{
};

// These inputs throw: an escape with no digits at the end, non-hex characters among the four, a
// sign, a blank, a 0x prefix, full-width digits, and a second escape starting inside the first
// one's digits.
TEST_P(UnescapeUnicodeErrorTest, RaisesConversionError)
{
    EXPECT_THROW(unescapeUnicode(GetParam().text), ConversionError);
}

INSTANTIATE_TEST_SUITE_P(Rows, UnescapeUnicodeErrorTest,
    ::testing::Values(BadEscapeRow { "EscapeAtVeryEnd", "abc\\u" }, BadEscapeRow { "NotHex", "\\uzzzz" },
        BadEscapeRow { "HexThenLetter", "\\u12g4" },
        BadEscapeRow { "NextEscapeInsideDigits", "\\u12\\u0041" }, BadEscapeRow { "Sign", "\\u-123" },
        BadEscapeRow { "Blank", "\\u 123" }, BadEscapeRow { "HexPrefix", "\\u0x41" },
        BadEscapeRow { "FullWidthDigits", QStringLiteral("\\u１２３４") }),
    rowName<BadEscapeRow>);

} // namespace
