/*
 * Tests base64Encode on bytes and on text, where each character gives only its low byte, and tests
 * base64Decode. The decoder stops at the first character outside the standard alphabet and drops
 * bits that make no whole byte. Encoding is checked against RFC 4648's vectors and against Qt's
 * own encoder on random bytes, and decoding against rows of truncated and odd input.
 */
#include "export/Base64.h"

#include "support/QtPrinters.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

QString latin1Text(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

struct EncodeRow
{
    const char *name;
    QByteArray bytes;
    QString expected;
};

class Base64EncodeTest : public ::testing::TestWithParam<EncodeRow>
{
};

TEST_P(Base64EncodeTest, EncodesAndDecodesBack)
{
    const EncodeRow &row = GetParam();
    EXPECT_EQ(base64Encode(row.bytes), row.expected);
    // The text form: each character carries one byte.
    EXPECT_EQ(base64Encode(latin1Text(row.bytes)), row.expected);
    // Each expected text must also decode back to the very same bytes.
    EXPECT_EQ(base64Decode(row.expected), row.bytes);
}

// The test vectors of RFC 4648, section 10, and bytes with the high bit set.
INSTANTIATE_TEST_SUITE_P(Rows, Base64EncodeTest,
    ::testing::Values(EncodeRow { "Empty", "", "" }, EncodeRow { "OneByte", "f", "Zg==" },
        EncodeRow { "TwoBytes", "fo", "Zm8=" }, EncodeRow { "ThreeBytes", "foo", "Zm9v" },
        EncodeRow { "FourBytes", "foob", "Zm9vYg==" }, EncodeRow { "FiveBytes", "fooba", "Zm9vYmE=" },
        EncodeRow { "SixBytes", "foobar", "Zm9vYmFy" }, EncodeRow { "HighBytes", "\xff\xfe\xfd", "//79" },
        EncodeRow { "NulBytes", QByteArray("\0\0", 2), "AAA=" },
        EncodeRow { "PlusAndSlash", "\xfb\xff", "+/8=" }),
    [](const ::testing::TestParamInfo<EncodeRow> &info) { return info.param.name; });

TEST(Base64TextTest, OnlyTheLowByteOfEachCharacterCounts)
{
    // U+0141 and U+4E41 both carry the byte 0x41.
    EXPECT_EQ(base64Encode(QString(QChar(0x0141))), "QQ==");
    // Each of the three characters has the low byte 0x41, so the result equals the encoding of the
    // three bytes 0x41 0x41 0x41.
    EXPECT_EQ(base64Encode(QStringLiteral("\u4e41\u4e41\u4e41")), "QUFB");
}

TEST(Base64TextTest, OutputHasFourCharactersPerGroupAndNoLineBreaks)
{
    const QByteArray bytes(1000, '\x5a');
    const QString encoded = base64Encode(bytes);
    // Worked: 1000 bytes make (1000 + 2) / 3 = 334 groups, the last one padded, so 334 * 4 = 1336
    // characters.
    EXPECT_EQ(encoded.size(), (1000 + 2) / 3 * 4);
    EXPECT_FALSE(encoded.contains('\n'));
    EXPECT_FALSE(encoded.contains('\r'));
}

TEST(Base64TextTest, AgreesWithQtOnRandomBytes)
{
    // A fixed seed makes a failure repeat with the same bytes; lengths 0 to 199 cover every
    // remainder modulo 3, so every kind of padding is exercised.
    QRandomGenerator random(20240613);
    for (int length = 0; length < 200; ++length) {
        QByteArray bytes(length, Qt::Uninitialized);
        for (char &b : bytes)
            b = char(random.bounded(256));
        const QString ours = base64Encode(bytes);
        // ASSERT ends the test at the first length that disagrees instead of reporting up to 200
        // failures.
        ASSERT_EQ(ours, QString::fromLatin1(bytes.toBase64())) << "length " << length;
        ASSERT_EQ(base64Decode(ours), bytes) << "length " << length;
    }
}

struct DecodeRow
{
    const char *name;
    QString text;
    QByteArray expected;
};

class Base64DecodeTest : public ::testing::TestWithParam<DecodeRow>
{
};

TEST_P(Base64DecodeTest, StopsAtTheFirstCharacterOutsideTheAlphabet)
{
    // Worked from the rows: "Zm" gives 12 bits and so one byte, "f"; a lone "Z" gives 6 bits and
    // no byte; padding, blanks, line breaks, '-', '_' and full-width letters all end decoding, and
    // whatever follows is ignored.
    EXPECT_EQ(base64Decode(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, Base64DecodeTest,
    ::testing::Values(DecodeRow { "OnlyFirstLineCrLf", "Zm9v\r\nYmFy", "foo" },
        DecodeRow { "OnlyFirstLineLf", "Zm9v\nYmFy", "foo" }, DecodeRow { "BlankEnds", "Zm9v YmFy", "foo" },
        DecodeRow { "PaddingEnds", "Zg==Zm9v", "f" }, DecodeRow { "LeadingJunkGivesNothing", "*Zm9v", "" },
        DecodeRow { "SixBitsAreDropped", "Z", "" }, DecodeRow { "TwelveBitsGiveOneByte", "Zm", "f" },
        DecodeRow { "UnpaddedTail", "Zm9vYg", "foob" },
        DecodeRow { "UrlSafeLettersAreNotInTheAlphabet", "Zm9v-_", "foo" },
        DecodeRow { "FullWidthLetterEnds", QStringLiteral("Zm9vＺ"), "foo" }, DecodeRow { "Empty", "", "" }),
    [](const ::testing::TestParamInfo<DecodeRow> &info) { return info.param.name; });

} // namespace
