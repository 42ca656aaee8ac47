/*
 * Tests for the helpers of data/MyFunction: trimming and splitting text, the check for Chinese
 * ideographs, decoding Unicode escapes, creating one directory, writing a built-in resource to
 * disk, GBK conversion, and the Base64-stored text constants. Most suites are table-driven: each
 * row struct carries a name, rowName turns it into the test's name, and the TEST_P body runs the
 * function on the row's input. Resource tests compare the written file with a known SHA-256 and
 * with the source copy of the region table, and one test uses FileSizeLimit to make the copy run
 * out of room. The constant tests check that decodeStoredText undoes Base64 over GBK bytes.
 */
#include "data/MyFunction.h"

#include "support/FileSizeLimit.h"
#include "support/QtPrinters.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

// Readable failure messages for texts and lists.
namespace {

// gtest uses the returned string as the instance's name, so each row name must be unique in its
// suite and made only of letters, digits and underscores.
template <typename Row> std::string rowName(const ::testing::TestParamInfo<Row> &info)
{
    return info.param.name;
}

// --- trimText -------------------------------------------------------------

struct TrimRow
{
    const char *name;
    QString text;
    QString expected;
};

class TrimTextTest : public ::testing::TestWithParam<TrimRow>
{
};

TEST_P(TrimTextTest, RemovesCodes32AndBelowAtBothEnds)
{
    // From the rows: only code points 0 to 32 are removed, and only at the ends, so NUL counts,
    // while inner blanks, ideographic space, no-break space and DEL (127) stay.
    EXPECT_EQ(trimText(GetParam().text), GetParam().expected);
}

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

TEST_P(SplitByDelimiterTest, KeepsEveryPiece)
{
    // Every piece is kept, empty ones included, so n delimiters give n + 1 pieces: "a@@@@@@b"
    // gives "a", "", "b".
    EXPECT_EQ(splitByDelimiter(GetParam().text, GetParam().delimiter), GetParam().expected);
}

// 300 copies of one character, so a first piece far longer than the delimiter must come back
// whole.
const QString longName = QString(300, QChar(0x533a));

// Matching is case-sensitive and runs left to right without overlap: "@@@@" splits at its first
// three characters, giving "" and "@". An empty delimiter never matches, so the text comes back as
// one piece, and splitting CRLF text at "\r" leaves each "\n" at the start of the next piece.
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

TEST_P(TrimTrailingDelimiterTest, TrimsThenDropsOneDelimiter)
{
    // Trims the text once, then removes one trailing delimiter if one is left: "a ; " trims to "a
    // ;" and becomes "a ", whose blank is not trimmed again; "a;;" loses only one.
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

TEST_P(ContainsCjkTest, LooksForUnifiedIdeographsOnly)
{
    // From the rows: true only for a code point from U+4E00 to U+9FA5; extension A, compatibility
    // ideographs, full-width punctuation and digits, and characters beyond the BMP give false, and
    // a NUL ends the scan, so later characters are not seen.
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

// --- ensureDirectory ------------------------------------------------------

struct DirectoryRow
{
    const char *name;
    // Runs before the call to put a folder, file or link at the target name; null when nothing is
    // needed.
    std::function<void(const QString &root)> prepare;
    QString path; // below the temporary root
    // expected is what ensureDirectory returns, and isDirAfter is whether a folder is at the path
    // afterwards.
    bool expected;
    bool isDirAfter;
};

class EnsureDirectoryTest : public ::testing::TestWithParam<DirectoryRow>
{
protected:
    // A fresh temporary root for each row, removed when the test ends.
    QTemporaryDir root;
};

TEST_P(EnsureDirectoryTest, CreatesOneLevelOnly)
{
    ASSERT_TRUE(root.isValid());
    const DirectoryRow &row = GetParam();
    if (row.prepare)
        row.prepare(root.path());
    const QString path = root.filePath(row.path);
    // From the rows: true only when this call creates the folder; an existing folder or a link to
    // one gives false but leaves a folder, and a missing parent or a file in the way gives false
    // and no folder.
    EXPECT_EQ(ensureDirectory(path), row.expected);
    EXPECT_EQ(QFileInfo(path).isDir(), row.isDirAfter);
}

INSTANTIATE_TEST_SUITE_P(Rows, EnsureDirectoryTest,
    ::testing::Values(DirectoryRow { "New", nullptr, "VintorDitu", true, true },
        DirectoryRow { "ChineseName", nullptr, QStringLiteral("数据"), true, true },
        DirectoryRow { "Existing", [](const QString &r) { QDir(r).mkdir("d"); }, "d", false, true },
        DirectoryRow { "MissingParent", nullptr, "missing/child", false, false },
        DirectoryRow { "FileInTheWay",
            [](const QString &r) {
                QFile f(r + "/f");
                // An ASSERT inside the lambda ends only the lambda, so a failed setup is recorded
                // but the row still runs.
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            },
            "f", false, false },
        DirectoryRow { "LinkToFolderCountsAsExisting",
            [](const QString &r) {
                QDir(r).mkdir("target");
                ASSERT_TRUE(QFile::link(r + "/target", r + "/link"));
            },
            "link", false, true }),
    rowName<DirectoryRow>);

TEST(EnsureDirectoryParentTest, MissingParentIsNotCreated)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Besides returning false, it must not create the missing parent "a".
    EXPECT_FALSE(ensureDirectory(root.filePath("a/b")));
    EXPECT_FALSE(QFileInfo::exists(root.filePath("a")));
}

// --- saveResourceToFile ---------------------------------------------------

QByteArray sha256Hex(const QByteArray &bytes)
{
    // Lower-case hex of the SHA-256, the same form that cityAreaSha256 is written in.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // Gives an empty array when the file cannot be opened, so a missing file shows up as a hash or
    // content mismatch.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Hash of the region table that the saved file must match exactly.
constexpr const char *cityAreaSha256 = "deecfb6305dbf99e97f6c002debd7531b6ca8fef2303b3562f8dd83e619b02c1";

struct ResourceRow
{
    const char *name;
    QString resourceName;
    QString resourceType;
};

class SaveResourceToFileTest : public ::testing::TestWithParam<ResourceRow>
{
protected:
    QTemporaryDir dir;
};

// From the rows: the resource name and type are matched without regard to case.
TEST_P(SaveResourceToFileTest, WritesTheRegionTableByteForByte)
{
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("cityarea.txt");
    ASSERT_TRUE(saveResourceToFile(GetParam().resourceName, GetParam().resourceType, path));
    const QByteArray written = readAll(path);
    EXPECT_EQ(sha256Hex(written), cityAreaSha256);
    // ORVANE_SOURCE_DIR must expand to a string literal, since it is joined to the path at compile
    // time.
    EXPECT_EQ(written, readAll(QStringLiteral(ORVANE_SOURCE_DIR "/resources/cityarea.txt")));
}

INSTANTIATE_TEST_SUITE_P(Rows, SaveResourceToFileTest,
    ::testing::Values(ResourceRow { "AsStored", "cityarea", "prd" },
        ResourceRow { "UpperCase", "CITYAREA", "PRD" }, ResourceRow { "MixedCase", "CityArea", "Prd" }),
    rowName<ResourceRow>);

class SaveResourceFailureTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
};

TEST_F(SaveResourceFailureTest, OverwritesALongerExistingFile)
{
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("cityarea.txt");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A file longer than the table, so the hash matches only if the save cuts the old content
        // off.
        f.write(QByteArray(200000, 'z'));
    }
    ASSERT_TRUE(saveResourceToFile("cityarea", "prd", path));
    EXPECT_EQ(sha256Hex(readAll(path)), cityAreaSha256);
}

TEST_F(SaveResourceFailureTest, UnknownResourceIsFalseAndWritesNothing)
{
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("out.txt");
    // An unknown name, an unknown type, or both empty give false, and none of these creates the
    // file.
    EXPECT_FALSE(saveResourceToFile("nosuchthing", "prd", path));
    EXPECT_FALSE(saveResourceToFile("cityarea", "nosuchtype", path));
    EXPECT_FALSE(saveResourceToFile("", "", path));
    EXPECT_FALSE(QFileInfo::exists(path));
}

// A disk that fills up during the copy: the region file is not left half
// written, since a later start would keep it for good.
TEST_F(SaveResourceFailureTest, FullDiskLeavesNoHalfFile)
{
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("cityarea.txt");
    bool saved = true;
    {
        // full lives only inside this block, so the size limit is over before the checks below
        // run; active() must hold or the test stops.
        FileSizeLimit full(4096);
        ASSERT_TRUE(full.active());
        saved = saveResourceToFile("cityarea", "prd", path);
    }
    EXPECT_FALSE(saved);
    EXPECT_FALSE(QFileInfo::exists(path));
    // Hidden files are listed too, so a leftover temporary file in the folder also fails the test.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(SaveResourceFailureTest, UnwritablePathIsFalse)
{
    ASSERT_TRUE(dir.isValid());
    // A missing parent folder, a path that is a folder, and an empty path all give false.
    EXPECT_FALSE(saveResourceToFile("cityarea", "prd", dir.filePath("missing/cityarea.txt")));
    EXPECT_FALSE(saveResourceToFile("cityarea", "prd", dir.path())); // a folder
    EXPECT_FALSE(saveResourceToFile("cityarea", "prd", QString()));
}

// --- GBK and the stored constants -----------------------------------------

struct GbkRow
{
    const char *name;
    QString text;
    // The expected GBK bytes of text.
    QByteArray gbk;
};

class GbkTest : public ::testing::TestWithParam<GbkRow>
{
};

TEST_P(GbkTest, ConvertsBothWays)
{
    // Checks both directions, and that decodeStoredText reads the Base64 of the GBK bytes back to
    // the text.
    EXPECT_EQ(unicodeToGbk(GetParam().text), GetParam().gbk);
    EXPECT_EQ(gbkToUnicode(GetParam().gbk), GetParam().text);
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
    // From the rows: an invalid byte, or a lead byte cut off at the end, is dropped alone, and
    // decoding resumes at the next byte.
    EXPECT_EQ(gbkToUnicode(GetParam().gbk), GetParam().expected);
}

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
    // A character with no GBK form is dropped, and the text on both sides of it is kept.
    EXPECT_EQ(unicodeToGbk(QString::fromUcs4(U"a\U0001F600b")), "ab");
}

struct StoredRow
{
    const char *name;
    // Returns the stored Base64 form of one constant.
    QString (*getter)();
    bool isAddress;
};

class StoredTextTest : public ::testing::TestWithParam<StoredRow>
{
};

TEST_P(StoredTextTest, DecodesToCleanText)
{
    const QString stored = GetParam().getter();
    const QString text = decodeStoredText(stored);
    // The decoded text must be non-empty, need no trimming, and hold neither a control character
    // below 32 nor a replacement character.
    ASSERT_FALSE(text.isEmpty());
    EXPECT_EQ(text, trimText(text));
    for (const QChar c : text) {
        EXPECT_GE(c.unicode(), 32) << "control character in " << text.toStdString();
        EXPECT_NE(c, QChar::ReplacementCharacter) << text.toStdString();
    }
    // Stored as the Base64 of exactly the GBK bytes of the text.
    EXPECT_EQ(QString::fromLatin1(unicodeToGbk(text).toBase64()), stored);
    if (GetParam().isAddress) {
        EXPECT_TRUE(text.startsWith("http://") || text.startsWith("https://")) << text.toStdString();
        EXPECT_FALSE(text.contains(' '));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, StoredTextTest,
    ::testing::Values(StoredRow { "VersionTextAddress", &VersionTextAddress, true },
        StoredRow { "RulesUpdateAddress", &RulesUpdateAddress, true },
        StoredRow { "MakerSiteAddress", &MakerSiteAddress, true },
        StoredRow { "MakerNameText", &MakerNameText, false },
        StoredRow { "ContactLineText", &ContactLineText, false },
        StoredRow { "ProductNameText", &ProductNameText, false },
        StoredRow { "DownloadAddress", &DownloadAddress, true },
        StoredRow { "GuideAddress", &GuideAddress, true }),
    rowName<StoredRow>);

TEST(StoredTextCjkTest, ChineseConstantsSurviveTheGbkRoundTrip)
{
    // At least the product name carries Chinese, so a wrong code page shows here.
    EXPECT_TRUE(containsCjk(decodeStoredText(ProductNameText())));
}

} // namespace
