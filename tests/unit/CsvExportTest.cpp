/*
 * Tests the CSV export three ways: whole files written by TableExport::saveCsv and read back by an
 * outside tool, exact bytes written by CsvExport::write into a buffer, and single cells escaped by
 * CsvExport::field. ExportFixture supplies the table (m_table), file paths and the helpers that
 * turn read-back rows into string lists. An exported row carries the table's own cells followed by
 * three derived columns (mobile, landline, source), so a six-cell input row comes back as nine
 * fields.
 */
#include "export/CsvExport.h"

#include "export/TableExport.h"
#include "support/ExportFixture.h"
#include "support/QtPrinters.h"
#include "support/ToolReaders.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {

// The CSV file as Python's csv module and a spreadsheet read it.
class CsvExportTest : public ExportFixture
{
};

TEST_F(CsvExportTest, CsvReadsBackWithPythonsCsvModule)
{
    const ExportOutcome outcome = TableExport::saveCsv(path(QStringLiteral("t.csv")), m_table);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    // The tool reads one row more than outcome.rows, because outcome.rows leaves out the header
    // line.
    EXPECT_EQ(outcome.rows, 4);

    // The python3 script gets the file path and answers with JSON: "bom" says whether the file
    // starts with a byte order mark, and "rows" holds each record as an array of cell texts.
    const QJsonObject read
        = ToolReaders::run(QStringLiteral("python3"), { kTools + "read_csv.py", path("t.csv") }).object();
    EXPECT_TRUE(read.value("bom").toBool());
    const QJsonArray rows = read.value("rows").toArray();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(texts(rows[0].toArray()), exportedHeader());
    // The line breaks stay inside the quotes.
    EXPECT_EQ(texts(rows[1].toArray()),
        m_table.row(0) + QStringList({ "13812345678", "010-65253310-8001", "搜狗地图、高德地图" }));
    // After reading back, the formula and the "+" number keep their guarding apostrophe, while ";"
    // and "\" come through untouched; the landline column takes the number found in the contact
    // cell.
    EXPECT_EQ(texts(rows[2].toArray()),
        (QStringList { "2", "'=HYPERLINK(\"http://x\")", "'+86 10 1234 5678", "a;b\\c", "r", "k", "",
            "010-12345678", "百度地图" }));
    EXPECT_EQ(texts(rows[3].toArray()), m_table.row(3) + QStringList({ "", "", "" }));
    // UTF-8 has no form for a lone surrogate half; everything else stays.
    QString name = hostileName();
    // Both halves are replaced so that the expected name matches what the reader decodes from the
    // replacement characters written for them.
    name.replace(QChar(0xD800), kFffd).replace(QChar(0xDC00), kFffd);
    QStringList expected = m_table.row(4);
    expected[1] = name;
    EXPECT_EQ(texts(rows[4].toArray()), expected + QStringList({ "", "010-65253310", "360地图" }));
}

// The contact cell and a number abroad in the number columns start with
// "+" or "-": each is written as text, not left for a spreadsheet to count.
TEST_F(CsvExportTest, CsvGuardsCellsThatASpreadsheetWouldTurnIntoNumbers)
{
    // Row 1's landline comes out as "028-85550001" and needs no guard; row 2's derived
    // "+85221234567" is guarded too; row 3's mobile "13812345678" is plain digits and stays bare.
    m_table = tableOf({ { "1", "a", "+86-28-85550001", "b", "c", "d" },
        { "2", "e", "+852 2123 4567", "f", "g", "h" }, { "3", "i", "- 13812345678", "j", "k", "l" } });
    ASSERT_TRUE(TableExport::saveCsv(path(QStringLiteral("g.csv")), m_table).ok);
    const QJsonArray rows = ToolReaders::csv(path(QStringLiteral("g.csv"))).object().value("rows").toArray();
    ASSERT_EQ(rows.size(), 4);
    // mid(2) skips the number and title, so each list runs from the contact cell through the three
    // derived columns.
    EXPECT_EQ(texts(rows[1].toArray()).mid(2),
        (QStringList { "'+86-28-85550001", "b", "c", "d", "", "028-85550001", "" }));
    EXPECT_EQ(texts(rows[2].toArray()).mid(2),
        (QStringList { "'+852 2123 4567", "f", "g", "h", "", "'+85221234567", "" }));
    EXPECT_EQ(texts(rows[3].toArray()).mid(2),
        (QStringList { "'- 13812345678", "j", "k", "l", "13812345678", "", "" }));
}

TEST_F(CsvExportTest, CsvRecordsEndWithCrLf)
{
    // Writing into memory lets the exact bytes be compared, including the byte order mark and the
    // line endings.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // The first row's seventh cell fills the source column, and "0123" yields no mobile or
    // landline. The second row has only six cells and still comes out with nine fields.
    m_table = tableOf({ { "1", "a", "0123", "b", "c", "d", "高德地图" }, { "2", "e", "", "", "", "" } });
    ASSERT_TRUE(CsvExport::write(buffer, m_table).ok);
    // Every record ends in CRLF, the last one included, and the UTF-8 byte order mark comes first.
    EXPECT_EQ(buffer.data(),
        QByteArray("\xEF\xBB\xBF")
            + QStringLiteral("编号,标题名称,联系方式,地址,区域,关键字,手机,固话,来源\r\n").toUtf8()
            + QStringLiteral("1,a,0123,b,c,d,,,高德地图\r\n").toUtf8() + "2,e,,,,,,,\r\n");
}

// name becomes the test's name suffix, text is the input, and field is what CsvExport::field must
// return.
struct CsvFieldCase
{
    const char *name;
    QString text;
    QString field;
};

class CsvFieldTest : public ::testing::TestWithParam<CsvFieldCase>
{
};

TEST_P(CsvFieldTest, QuotesAndNeutralises)
{
    // The cases show the order of steps: the apostrophe is added first, and the result is then
    // quoted when it holds a comma, quote, LF or CR, with inner quotes doubled, as in
    // FormulaWithComma.
    EXPECT_EQ(CsvExport::field(GetParam().text), GetParam().field);
}

// The name lambda turns each case's name into the gtest suffix, so names must be unique and valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, CsvFieldTest,
    ::testing::Values(CsvFieldCase { "Plain", "张三", "张三" }, CsvFieldCase { "Empty", "", "" },
        CsvFieldCase { "Comma", "a,b", "\"a,b\"" }, CsvFieldCase { "Quote", "a\"b", "\"a\"\"b\"" },
        CsvFieldCase { "QuotesAtBothEndsAndTwoTogether", "\"a\"\"b\"", "\"\"\"a\"\"\"\"b\"\"\"" },
        // 64 above each quoted character, and 256 above the comma.
        CsvFieldCase { "LookalikesOfTheQuotedCharacters", "lbMJ\u012C", "lbMJ\u012C" },
        CsvFieldCase { "LineFeed", "a\nb", "\"a\nb\"" },
        CsvFieldCase { "CarriageReturn", "a\rb", "\"a\rb\"" }, CsvFieldCase { "LeadingZero", "0755", "0755" },
        CsvFieldCase { "Formula", "=1+2", "'=1+2" },
        CsvFieldCase { "FormulaWithComma", "=SUM(A1,B1)", "\"'=SUM(A1,B1)\"" },
        CsvFieldCase { "AtSign", "@cmd", "'@cmd" }, CsvFieldCase { "MinusWord", "-x", "'-x" },
        // A spreadsheet would make numbers of these: -85549943 of the last.
        CsvFieldCase { "PhoneWithPlus", "+86 (10) 1234-5678", "'+86 (10) 1234-5678" },
        CsvFieldCase { "PhoneWithMinus", "-1234", "'-1234" },
        CsvFieldCase { "PhoneWithPlusAndDashes", "+86-28-85550001", "'+86-28-85550001" }),
    [](const ::testing::TestParamInfo<CsvFieldCase> &info) { return std::string(info.param.name); });

} // namespace
