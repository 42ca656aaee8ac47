/*
 * Checks the GBK conversion helpers in both directions on a table of rows. Each row's text must
 * encode to its bytes, the bytes must decode back to the text, and the Base64 form of the bytes
 * must decode to the same text through decodeStoredText. Further rows check that bad bytes are
 * dropped one at a time while the valid bytes around them are kept, and that a character GBK
 * cannot hold is dropped when encoding.
 */
#include "data/GbkText.h"

#include "support/QtPrinters.h"
#include "support/RowName.h"

#include <gtest/gtest.h>

namespace {

// One round-trip case. rowName turns name into the generated test's label.
struct GbkRow
{
    const char *name;
    QString text;
    QByteArray gbk;
};

class GbkTest : public ::testing::TestWithParam<GbkRow>
{
};

TEST_P(GbkTest, ConvertsBothWays)
{
    EXPECT_EQ(unicodeToGbk(GetParam().text), GetParam().gbk);
    EXPECT_EQ(gbkToUnicode(GetParam().gbk), GetParam().text);
    // decodeStoredText gets Base64 text, so it must undo Base64 before decoding the GBK; the Empty
    // row checks that nothing in gives nothing out.
    EXPECT_EQ(decodeStoredText(QString::fromLatin1(GetParam().gbk.toBase64())), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Rows, GbkTest,
    ::testing::Values(GbkRow { "Ascii", "http://a.b/c?d=1", "http://a.b/c?d=1" },
        GbkRow { "Beijing", QStringLiteral("北京"), "\xb1\xb1\xbe\xa9" },
        GbkRow { "FullWidthColon", QStringLiteral("："), "\xa3\xba" },
        GbkRow { "Mixed", QStringLiteral("a区b"),
            "a\xc7\xf8"
            "b" },
        GbkRow { "Empty", "", "" }),
    rowName<GbkRow>);

// expected holds only the characters that decoded; nothing replaces the bad bytes.
struct BadGbkRow
{
    const char *name;
    QByteArray gbk;
    QString expected;
};

class BadGbkTest : public ::testing::TestWithParam<BadGbkRow>
{
};

TEST_P(BadGbkTest, InvalidBytesCostOnlyThemselves)
{
    EXPECT_EQ(gbkToUnicode(GetParam().gbk), GetParam().expected);
}

// In the last row the bad byte is dropped alone, so the lead byte after it still pairs up and
// yields one character.
INSTANTIATE_TEST_SUITE_P(Rows, BadGbkTest,
    ::testing::Values(BadGbkRow { "InvalidByteInside",
                          "a\xff"
                          "b",
                          "ab" },
        BadGbkRow { "CutOffLeadByte", "ok\xb1", "ok" },
        BadGbkRow { "ValidAfterInvalid", "\xff\xb1\xb1", QStringLiteral("北") }),
    rowName<BadGbkRow>);

TEST(GbkUnmappableTest, CharacterOutsideGbkIsDroppedAndTheRestKept)
{
    // fromUcs4 makes the emoji a surrogate pair, and the whole pair is dropped, leaving exactly
    // "ab".
    EXPECT_EQ(unicodeToGbk(QString::fromUcs4(U"a\U0001F600b")), "ab");
}

} // namespace
