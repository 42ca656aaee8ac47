/*
 * Tests the table export to CSV, XLSX and vCard files. Each test writes a fixture table of awkward
 * web text and reads the file back, mostly with outside readers: Python scripts for CSV and
 * workbooks, and a Node script for vCards. The ExportTest fixture builds a TableSnapshot, taking a
 * seventh cell per row as its source, inside a temporary folder the test writes into. Derived
 * fixtures add rows and sources, or a parameter that picks the save function or the format.
 * Parameterised cases pin the small helpers case by case. Shared tests cover skipped blank rows,
 * replacing an older file only on success, failing under a file size limit, progress with
 * cancelling, umask permissions, and output that does not change with numbers a ContactCache read
 * ahead.
 */
#include "export/ContactCache.h"
#include "export/ContactNumbers.h"
#include "export/TableExport.h"
#include "export/VCardWriter.h"
#include "support/FileSizeLimit.h"
#include "support/QtPrinters.h"
#include "support/ToolReaders.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unzip.h>

namespace {

// Folder of the reader scripts the tests run, built from a compile-time macro that holds the
// source tree's path.
const QString kTools = QStringLiteral(ORVANE_SOURCE_DIR "/tests/tools/");
// U+FFFD, the character that takes the place of what a format cannot carry.
const QChar kFffd(0xFFFD);

// Collects the text of each cell a reader script returns: an object's "text" field, otherwise the
// value as a string, so a null cell comes out empty.
QStringList texts(const QJsonArray &array)
{
    QStringList list;
    for (const QJsonValue &v : array)
        list.append(v.isObject() ? v.toObject().value(QStringLiteral("text")).toString() : v.toString());
    return list;
}

// Builds a string from raw UTF-16 code units, which is how the tests get lone surrogate halves,
// noncharacters and control characters into a string.
QString chars(std::initializer_list<ushort> units)
{
    QString s;
    for (const ushort u : units)
        s += QChar(u);
    return s;
}

// The header each format writes: the six table columns, then the mobile, landline and source
// columns the export adds.
QStringList exportedHeader()
{
    return { "编号", "标题名称", "联系方式", "地址", "区域", "关键字", "手机", "固话", "来源" };
}

// A table with what web pages hand over: Chinese text, commas, quotes, line
// breaks, numbers written in every way, a formula-like name, characters no
// XML may hold, and a blank row. A seventh cell is the row's "来源".
class ExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Five rows, the second one blank, so each export of this table reports four rows; rows 0,
        // 2 and 4 carry a seventh cell as their source, and row 3 has none.
        m_table = tableOf({
            { "1", "张记,\"老\"店\r\n二楼", "010-65253310-8001 13812345678", "深圳市,南山区\n科技园",
                "广东 深圳", "餐饮 火锅", "搜狗地图、高德地图" },
            { "", " ", "", "\t", "", "" },
            { "2", "=HYPERLINK(\"http://x\")", "+86 10 1234 5678", "a;b\\c", "r", "k", "百度地图" },
            { "3", "O'Brien", "", "_x0041_", "", "" },
            { "4", hostileName(), "010 6525 3310 0755-8888", QStringLiteral("地址") + QChar(0x1F), "", "",
                "360地图" },
        });
    }

    // Builds a table with the export's six headers and their widths in pixels; each row goes in as
    // given, and its seventh cell goes to the parallel sources list.
    static TableSnapshot tableOf(const QVector<QStringList> &rows)
    {
        TableSnapshot table;
        table.header = QStringList { "编号", "标题名称", "联系方式", "地址", "区域", "关键字" };
        table.widths = { 40, 250, 250, 370, 90, 100 };
        table.sourceHeader = QStringLiteral("来源");
        for (const QStringList &row : rows) {
            table.appendRow(row);
            // QStringList::value returns an empty string past the end, so a six-cell row still
            // adds one entry and sources stays in step with the rows.
            table.sources.append(row.value(TableSnapshot::ColumnCount));
        }
        return table;
    }

    // Noncharacters, lone surrogate halves, control characters and every
    // kind of line break.
    static QString hostileName()
    {
        return QStringLiteral("坏")
            + chars({ 0xFFFE, 0xFFFF, 0xD800, 'x', 0xDC00, 0x01, 0x08, 0x0B, 0x0C, 0x85, 0x2028, 0x2029 })
            + QStringLiteral("尾");
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    // A file that cannot be opened reads as empty bytes, and the comparisons that follow then
    // fail.
    static QByteArray readAll(const QString &fileName)
    {
        QFile f(fileName);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Each test gets a fresh temporary folder, removed with its contents when the fixture ends.
    QTemporaryDir m_dir;
    TableSnapshot m_table;
};

// ---------------------------------------------------------------- CSV

TEST_F(ExportTest, CsvReadsBackWithPythonsCsvModule)
{
    const ExportOutcome outcome = TableExport::saveCsv(path(QStringLiteral("t.csv")), m_table);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    // Five rows less the blank one.
    EXPECT_EQ(outcome.rows, 4);

    // The Python script prints JSON: whether the file starts with a byte order mark, and the rows
    // its csv module parses.
    const QJsonObject read
        = ToolReaders::run(QStringLiteral("python3"), { kTools + "read_csv.py", path("t.csv") }).object();
    EXPECT_TRUE(read.value("bom").toBool());
    const QJsonArray rows = read.value("rows").toArray();
    // The header plus the four non-blank rows.
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(texts(rows[0].toArray()), exportedHeader());
    // The line breaks stay inside the quotes.
    EXPECT_EQ(texts(rows[1].toArray()),
        m_table.row(0) + QStringList({ "13812345678", "010-65253310-8001", "搜狗地图、高德地图" }));
    // The name starting with "=" and the contact starting with "+" gain a leading apostrophe; "+86
    // 10 1234 5678" loses its country code and becomes the landline 010-12345678, with no mobile.
    EXPECT_EQ(texts(rows[2].toArray()),
        (QStringList { "2", "'=HYPERLINK(\"http://x\")", "'+86 10 1234 5678", "a;b\\c", "r", "k", "",
            "010-12345678", "百度地图" }));
    // No contact and no source, so the three added columns stay empty.
    EXPECT_EQ(texts(rows[3].toArray()), m_table.row(3) + QStringList({ "", "", "" }));
    // UTF-8 has no form for a lone surrogate half; everything else stays.
    QString name = hostileName();
    name.replace(QChar(0xD800), kFffd).replace(QChar(0xDC00), kFffd);
    QStringList expected = m_table.row(4);
    expected[1] = name;
    // Of "010 6525 3310 0755-8888", only 010-65253310 becomes a landline; "0755-8888" stays in the
    // contact cell alone.
    EXPECT_EQ(texts(rows[4].toArray()), expected + QStringList({ "", "010-65253310", "360地图" }));
}

// The contact cell and a number abroad in the number columns start with
// "+" or "-": each is written as text, not left for a spreadsheet to count.
TEST_F(ExportTest, CsvGuardsCellsThatASpreadsheetWouldTurnIntoNumbers)
{
    // Three contacts, each starting with "+" or "-"; every row has six cells, so the source column
    // is empty.
    m_table = tableOf({ { "1", "a", "+86-28-85550001", "b", "c", "d" },
        { "2", "e", "+852 2123 4567", "f", "g", "h" }, { "3", "i", "- 13812345678", "j", "k", "l" } });
    ASSERT_TRUE(TableExport::saveCsv(path(QStringLiteral("g.csv")), m_table).ok);
    const QJsonArray rows = ToolReaders::csv(path(QStringLiteral("g.csv"))).object().value("rows").toArray();
    ASSERT_EQ(rows.size(), 4);
    // The +86 number comes out as 028-85550001, which no longer starts with "+", so only the
    // contact cell gets the apostrophe.
    EXPECT_EQ(texts(rows[1].toArray()).mid(2),
        (QStringList { "'+86-28-85550001", "b", "c", "d", "", "028-85550001", "" }));
    // A number with another country code keeps its "+" once its spaces are gone, so the landline
    // column is guarded as well.
    EXPECT_EQ(texts(rows[2].toArray()).mid(2),
        (QStringList { "'+852 2123 4567", "f", "g", "h", "", "'+85221234567", "" }));
    // "- 13812345678" gives the bare mobile; only the contact cell, which starts with "-", is
    // guarded.
    EXPECT_EQ(texts(rows[3].toArray()).mid(2),
        (QStringList { "'- 13812345678", "j", "k", "l", "13812345678", "", "" }));
}

TEST_F(ExportTest, CsvRecordsEndWithCrLf)
{
    // A QBuffer lets the test compare the exact bytes without a file.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // "0123" gives neither a mobile nor a landline and stays in the contact cell as written.
    m_table = tableOf({ { "1", "a", "0123", "b", "c", "d", "高德地图" }, { "2", "e", "", "", "", "" } });
    ASSERT_TRUE(TableExport::writeCsv(buffer, m_table).ok);
    // A UTF-8 byte order mark comes first, and CR LF ends every record, the last one included; the
    // six-cell second row ends in three empty added columns.
    EXPECT_EQ(buffer.data(),
        QByteArray("\xEF\xBB\xBF")
            + QStringLiteral("编号,标题名称,联系方式,地址,区域,关键字,手机,固话,来源\r\n").toUtf8()
            + QStringLiteral("1,a,0123,b,c,d,,,高德地图\r\n").toUtf8() + "2,e,,,,,,,\r\n");
}

// One csvField case: a name for the generated test, the cell text, and the field expected in the
// file.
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
    EXPECT_EQ(TableExport::csvField(GetParam().text), GetParam().field);
}

// Commas, quotes, CR and LF make the field quoted, with each quote doubled. A leading =, @, + or -
// gets an apostrophe first, so "=SUM(A1,B1)" is neutralised and then quoted whole. A leading digit
// such as in 0755 is left alone. Each case's name becomes its test's name, so names must stay
// unique identifiers.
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

// ---------------------------------------------------------------- Excel

TEST_F(ExportTest, XlsxReadsBackWithZipAndXml)
{
    const ExportOutcome outcome = TableExport::saveXlsx(path(QStringLiteral("t.xlsx")), m_table);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    // Five rows less the blank one.
    EXPECT_EQ(outcome.rows, 4);

    // The reader's XML parser refuses a sheet with a character XML forbids.
    const QJsonObject read
        = ToolReaders::run(QStringLiteral("python3"), { kTools + "read_xlsx.py", path("t.xlsx") }).object();
    // The whole table fits in one sheet.
    ASSERT_EQ(read.value("sheets").toArray().size(), 1);
    const QJsonArray rows = read.value("rows").toArray();
    ASSERT_EQ(rows.size(), 5);

    // Row 4 as the workbook holds it: only the name and the address change.
    QStringList hostile = m_table.row(4);
    // Line ends and the characters from U+0080 up are XML's; the rest is not.
    hostile[1] = QStringLiteral("坏")
        + chars({ 0xFFFD, 0xFFFD, 0xFFFD, 'x', 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0x85, 0x2028, 0x2029 })
        + QStringLiteral("尾");
    // The 0x1F control at the end of the address is not allowed in XML either.
    hostile[3] = QStringLiteral("地址") + kFffd;
    // The rows the reader should see: the header, then each non-blank row with its mobile,
    // landline and source.
    const QVector<QStringList> expected { exportedHeader(),
        m_table.row(0) + QStringList { "13812345678", "010-65253310-8001", "搜狗地图、高德地图" },
        m_table.row(2) + QStringList { "", "010-12345678", "百度地图" },
        m_table.row(3) + QStringList { "", "", "" },
        hostile + QStringList { "", "010-65253310", "360地图" } };
    for (int r = 0; r < rows.size(); ++r) {
        QStringList got = texts(rows[r].toArray());
        while (got.size() < 9)
            got.append(QString()); // empty cells are not stored
        EXPECT_EQ(got, expected[r]) << "row " << r;
        // Each stored cell must be text, shared or inline, never a number, so cells such as "0755"
        // keep their form; only the header row is bold.
        for (const QJsonValue &cell : rows[r].toArray()) {
            if (cell.isNull())
                continue;
            const QString type = cell.toObject().value("type").toString();
            EXPECT_TRUE(type == "s" || type == "inlineStr") << "row " << r << " type " << type.toStdString();
            EXPECT_EQ(cell.toObject().value("bold").toBool(), r == 0) << "row " << r;
        }
    }
    // The reader keys widths by the column index written as a string.
    const QJsonObject widths = read.value("widths").toObject();
    // Only the six table columns have widths of their own in the table.
    for (int c = 0; c < 6; ++c) {
        // Excel shows about seven pixels a character unit.
        const double width = widths.value(QString::number(c)).toDouble();
        EXPECT_NEAR(width * 7, m_table.widths[c], 2.0) << "column " << c;
    }
    // Column 7, the landline, is not checked here.
    EXPECT_GT(widths.value(QStringLiteral("6")).toDouble(), 20) << "room for two mobile numbers";
    EXPECT_GT(widths.value(QStringLiteral("8")).toDouble(), 20) << "room for several maps";
}

TEST_F(ExportTest, XlsxGoesOnInAFurtherSheetPastTheSheetSize)
{
    // Five rows with a sheet size of 2 give sheets of two, two and one rows.
    QVector<QStringList> rows;
    for (int i = 1; i <= 5; ++i)
        rows.append({ QString::number(i), QStringLiteral("店%1").arg(i), "", "", "", "" });
    m_table = tableOf(rows);
    // The empty braces pass no progress callback; 2 is the number of data rows each sheet holds.
    const ExportOutcome outcome = TableExport::saveXlsx(path(QStringLiteral("s.xlsx")), m_table, {}, 2);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(outcome.rows, 5);

    const QJsonArray sheets
        = ToolReaders::run(QStringLiteral("python3"), { kTools + "read_xlsx.py", path("s.xlsx") })
              .object()
              .value("sheets")
              .toArray();
    ASSERT_EQ(sheets.size(), 3);
    QStringList names;
    // Each sheet repeats the bold header, and the names across the sheets come back in table
    // order, none lost or repeated.
    for (const QJsonValue &sheet : sheets) {
        const QJsonArray sheetRows = sheet.toObject().value("rows").toArray();
        ASSERT_FALSE(sheetRows.isEmpty());
        EXPECT_EQ(texts(sheetRows[0].toArray()), exportedHeader());
        EXPECT_TRUE(sheetRows[0].toArray()[0].toObject().value("bold").toBool());
        for (int r = 1; r < sheetRows.size(); ++r)
            names.append(texts(sheetRows[r].toArray()).value(1));
    }
    EXPECT_EQ(names, (QStringList { "店1", "店2", "店3", "店4", "店5" }));
}

// Excel refuses a cell longer than 32,767 characters as stored; an escape
// such as "_x005F_" counts with all of its seven.
TEST_F(ExportTest, XlsxCutsLongCellsAsStoredInsteadOfFailing)
{
    const QString escapes = QStringLiteral("_x0041_").repeated(5000); // 35,000 characters
    // 40,000 characters with no escape, which the export cuts plainly at the limit.
    const QString plain = QStringLiteral("长").repeated(40000);
    m_table = tableOf({ { "1", escapes, "", plain, "", "" } });
    const ExportOutcome outcome = TableExport::saveXlsx(path(QStringLiteral("l.xlsx")), m_table);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();

    const QJsonArray cells
        = ToolReaders::run(QStringLiteral("python3"), { kTools + "read_xlsx.py", path("l.xlsx") })
              .object()
              .value("rows")
              .toArray()[1]
              .toArray();
    // Each "_x0041_" is stored as the thirteen characters "_x005F_x0041_", so 2,520 copies take
    // 32,760. The stored length must end within seven characters of the limit, and the text read
    // back runs past 17,000 characters.
    const QJsonObject name = cells[1].toObject();
    EXPECT_LE(name.value("stored_length").toInt(), TableExport::ExcelMaxCellLength);
    EXPECT_GT(name.value("stored_length").toInt(), TableExport::ExcelMaxCellLength - 7);
    // A half escape would read back as text the cell never had.
    EXPECT_TRUE(escapes.startsWith(name.value("text").toString()));
    EXPECT_GT(name.value("text").toString().size(), 17000);
    EXPECT_EQ(cells[3].toObject().value("text").toString(), plain.left(TableExport::ExcelMaxCellLength));
}

// libxlsxwriter copies each sheet's rows through a temporary file when it
// closes and does not check those writes. A disk that fills up during that
// copy (here: a file size limit between the size of the rows and that of the
// whole sheet) cuts the sheet short inside a well-formed file; the export
// must see it.
// The files open in this process, by the paths they were opened under.
QStringList openFiles()
{
    // Reads the symbolic links in /proc/self/fd, one for each file the process holds open; a file
    // unlinked while still open shows with " (deleted)" added to its path.
    QStringList files;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System))
        files.append(QFile::symLinkTarget(fds.filePath(fd)));
    return files;
}

// libxlsxwriter keeps the rows in temporary files until the workbook is
// closed: they go in the workbook's folder, not in /tmp, which may be a small
// disk in memory.
TEST_F(ExportTest, XlsxKeepsItsRowFilesInTheWorkbooksFolder)
{
    // Outside /tmp, so that a file there cannot be taken for one in it.
    QTemporaryDir target(QCoreApplication::applicationDirPath() + QStringLiteral("/xlsx-target-XXXXXX"));
    ASSERT_TRUE(target.isValid());
    QVector<QStringList> rows;
    // 1,500 rows, so the progress callback is also called with a count above zero while rows are
    // being written.
    for (int i = 0; i < 1500; ++i)
        rows.append({ QString::number(i), "店", "13812345678", "地址", "r", "k" });
    m_table = tableOf(rows);
    // Those other tests left open are not this export's.
    const QStringList before = openFiles();
    QStringList seen;
    // Runs at each progress report; after the first, it records each newly opened file that is
    // unlinked or lies inside the target folder.
    const auto progress = [&](int written) {
        if (written > 0) {
            for (const QString &file : openFiles()) {
                if (before.contains(file))
                    continue;
                // Files made only to be written and read back are unlinked at once.
                if (file.endsWith(QStringLiteral(" (deleted)")) || file.startsWith(target.path()))
                    seen.append(file);
            }
        }
        // Returning true lets the export go on.
        return true;
    };
    ASSERT_TRUE(TableExport::saveXlsx(target.filePath(QStringLiteral("w.xlsx")), m_table, progress).ok);
    ASSERT_FALSE(seen.isEmpty()) << "no row file open while the rows were written";
    // Each row file must lie inside the target folder, whether unlinked or not.
    for (const QString &file : seen)
        EXPECT_TRUE(file.startsWith(target.path() + QLatin1Char('/'))) << file.toStdString();
    // Hidden files are listed too; only the workbook may remain after the save.
    EXPECT_EQ(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "w.xlsx" });
}

TEST_F(ExportTest, XlsxSheetCutShortWhileClosingIsAFailure)
{
    QVector<QStringList> rows;
    // Names built from i * 7919 vary in length, so the sheet grows past 100,000 bytes of XML.
    for (int i = 0; i < 3000; ++i)
        rows.append({ QString::number(i), QStringLiteral("店%1").arg(i * 7919), "", "", "", "" });
    m_table = tableOf(rows);
    // A first save without a limit measures how large the sheet's XML comes out.
    ASSERT_TRUE(TableExport::saveXlsx(path(QStringLiteral("whole.xlsx")), m_table).ok);
    const int sheetSize
        = ToolReaders::run(QStringLiteral("python3"), { kTools + "read_xlsx.py", path("whole.xlsx") })
              .object()
              .value("sheets")
              .toArray()[0]
              .toObject()
              .value("xml_size")
              .toInt();
    ASSERT_GT(sheetSize, 100000);

    const QString target = path(QStringLiteral("cut.xlsx"));
    // Declared outside the block so the outcome outlives the limit, which holds only inside the
    // block.
    ExportOutcome outcome;
    {
        // The header and footer around the rows take a few hundred bytes.
        FileSizeLimit full(rlim_t(sheetSize - 40));
        // A limit of sheetSize - 40 leaves room for the rows' temporary file but not for the whole
        // sheet, so only the closing copy runs out of room.
        ASSERT_TRUE(full.active());
        outcome = TableExport::saveXlsx(target, m_table);
    }
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.error.isEmpty());
    // No file may appear at the target.
    EXPECT_FALSE(QFile::exists(target));
}

// One xlsxCellText case: a name for the generated test, the input, and the text expected in the
// cell.
struct XlsxTextCase
{
    const char *name;
    QString text;
    QString stored;
};

class XlsxCellTextTest : public ::testing::TestWithParam<XlsxTextCase>
{
};

TEST_P(XlsxCellTextTest, KeepsWhatXmlCarriesAndReplacesTheRest)
{
    EXPECT_EQ(TableExport::xlsxCellText(GetParam().text), GetParam().stored);
}

// Tab, CR, LF, U+0085 and the line and paragraph separators stay. NUL, the other C0 controls,
// U+FFFE, U+FFFF and any unpaired surrogate, in either order, become U+FFFD. Only an underscore
// opening "_x", four hex digits and "_" is escaped. The cut at 32,767 drops a pair that would
// straddle the limit: 32,766 plus a pair keeps 32,766.
INSTANTIATE_TEST_SUITE_P(Cases, XlsxCellTextTest,
    ::testing::Values(XlsxTextCase { "Plain", "张三 0755", "张三 0755" },
        XlsxTextCase { "TabAndLineEnds", "a\tb\r\nc", "a\tb\r\nc" },
        XlsxTextCase { "Nul", chars({ 'a', 0, 'b' }), chars({ 'a', 0xFFFD, 'b' }) },
        XlsxTextCase {
            "Controls", chars({ 0x01, 0x0B, 0x0C, 0x1F }), chars({ 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD }) },
        XlsxTextCase {
            "Noncharacters", chars({ 0xFFFE, 0xFFFF, 0xFFFD }), chars({ 0xFFFD, 0xFFFD, 0xFFFD }) },
        XlsxTextCase { "LoneHigh", chars({ 'a', 0xD83D }), chars({ 'a', 0xFFFD }) },
        XlsxTextCase { "LoneLow", chars({ 0xDE00, 'a' }), chars({ 0xFFFD, 'a' }) },
        XlsxTextCase { "Pair", chars({ 0xD83D, 0xDE00 }), chars({ 0xD83D, 0xDE00 }) },
        XlsxTextCase { "ReversedPair", chars({ 0xDE00, 0xD83D }), chars({ 0xFFFD, 0xFFFD }) },
        XlsxTextCase {
            "NextLineAndSeparators", chars({ 0x85, 0x2028, 0x2029 }), chars({ 0x85, 0x2028, 0x2029 }) },
        XlsxTextCase { "EscapeLike", "_x0041_ _x41_ _xZZZZ_", "_x005F_x0041_ _x41_ _xZZZZ_" },
        XlsxTextCase {
            "LongCutAtTheLimit", QString(40000, QLatin1Char('a')), QString(32767, QLatin1Char('a')) },
        XlsxTextCase { "PairNotCutInHalf", QString(32766, QLatin1Char('a')) + chars({ 0xD83D, 0xDE00 }),
            QString(32766, QLatin1Char('a')) }),
    [](const ::testing::TestParamInfo<XlsxTextCase> &info) { return std::string(info.param.name); });

TEST(ExportWidthTest, PixelsBecomeCharacterUnits)
{
    // 250 and 40 pixels lose five and are divided by seven: 245 / 7 = 35, and 35 / 7 = 5. Twelve
    // pixels give 1, six give 0.5, and a negative width gives 0.
    EXPECT_DOUBLE_EQ(TableExport::excelColumnWidth(250), 245 / 7.0);
    EXPECT_DOUBLE_EQ(TableExport::excelColumnWidth(40), 5.0);
    EXPECT_DOUBLE_EQ(TableExport::excelColumnWidth(12), 1.0);
    EXPECT_DOUBLE_EQ(TableExport::excelColumnWidth(6), 0.5);
    EXPECT_DOUBLE_EQ(TableExport::excelColumnWidth(-1), 0.0);
}

// ---------------------------------------------------------------- vcf

TEST_F(ExportTest, VcfReadsBackWithIcalJs)
{
    VCardWriter vCardWriter;
    vCardWriter.prodId = QStringLiteral("-//Orvane//test");
    const ExportOutcome outcome = TableExport::saveVcf(path(QStringLiteral("t.vcf")), m_table, vCardWriter);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(outcome.rows, 4);
    // The writer passed in stays as it was, with its contacts list still empty after the export.
    EXPECT_EQ(vCardWriter.contacts.count(), 0) << "no list of contacts is built";

    const QByteArray bytes = readAll(path(QStringLiteral("t.vcf")));
    EXPECT_TRUE(bytes.startsWith("BEGIN:VCARD\r\nVERSION:3.0\r\n"));
    // Four cards for the four non-blank rows, each with its own PRODID.
    EXPECT_EQ(bytes.count("END:VCARD\r\n"), 4);
    EXPECT_EQ(bytes.count("PRODID:-//Orvane//test\r\n"), 4);
    // Comparing the LF and CR counts with the CR LF count catches any bare line end.
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n")) << "every line ends in CR LF";
    EXPECT_EQ(bytes.count('\r'), bytes.count("\r\n"));
    // The quotes stay unescaped; only the comma gains a backslash.
    EXPECT_TRUE(QString::fromUtf8(bytes).contains(QStringLiteral("\r\nSORT-STRING:张记\\,\"老\"店 二楼\r\n")))
        << "SORT-STRING escapes its comma as FN does";

    // The Node script loads its parser from the node_modules folder given, and prints each card as
    // a list of properties, each one a name, its parameters and its value.
    const QJsonArray cards = ToolReaders::run(QStringLiteral("node"),
        { kTools + "read_vcf.js", path("t.vcf"), QStringLiteral(ORVANE_TEST_NODE_MODULES) })
                                 .array();
    ASSERT_EQ(cards.size(), 4);

    // All properties of one name in a card.
    const auto values = [](const QJsonValue &card, const QString &name) {
        QJsonArray found;
        for (const QJsonValue &p : card.toArray()) {
            if (p.toArray()[0].toString() == name)
                found.append(p);
        }
        return found;
    };
    const auto text = [&](const QJsonValue &card, const QString &name) {
        const QJsonArray found = values(card, name);
        return found.isEmpty() ? QStringLiteral("<none>") : found[0].toArray()[2].toString();
    };
    // Each TEL as value and type words, "+86...|CELL".
    const auto tels = [&](const QJsonValue &card) {
        QStringList list;
        for (const QJsonValue &tel : values(card, "tel")) {
            // The type parameter comes as one string or, when there are several words, as an
            // array.
            const QJsonValue type = tel.toArray()[1].toObject().value("type");
            const QString words
                = type.isArray() ? texts(type.toArray()).join(QLatin1Char(',')) : type.toString();
            list.append(tel.toArray()[2].toString() + QLatin1Char('|') + words);
        }
        return list;
    };

    // The line break inside the name becomes a space: a vCard line holds none.
    const QString name = QStringLiteral("张记,\"老\"店 二楼");
    EXPECT_EQ(text(cards[0], "fn"), name);
    EXPECT_EQ(text(cards[0], "org"), name);
    EXPECT_EQ(text(cards[0], "sort-string"), name);
    // The landline 010-65253310-8001 becomes +861065253310, with the extension after a comma,
    // typed WORK,VOICE; the mobile gains +86 and CELL. The numbers keep the cell's order.
    EXPECT_EQ(tels(cards[0]), (QStringList { "+861065253310,8001|WORK,VOICE", "+8613812345678|CELL" }));
    const QJsonArray adr = values(cards[0], "adr");
    ASSERT_EQ(adr.size(), 1);
    // The address has seven parts, and the street is the third.
    const QJsonArray adrParts = adr[0].toArray()[2].toArray();
    ASSERT_EQ(adrParts.size(), 7);
    EXPECT_EQ(adrParts[2].toString(), QStringLiteral("深圳市,南山区 科技园"));
    EXPECT_EQ(adr[0].toArray()[1].toObject().value("type").toString(), QStringLiteral("WORK"));
    // The note holds the region, the keyword and the source after "来源：", each on its own line.
    EXPECT_EQ(text(cards[0], "note"), QStringLiteral("广东 深圳\n餐饮 火锅\n来源：搜狗地图、高德地图\n"));

    // Card 1 is row 2, since the blank row gives no card; a vCard keeps the leading "=" without
    // the apostrophe CSV adds.
    EXPECT_EQ(text(cards[1], "fn"), QStringLiteral("=HYPERLINK(\"http://x\")"));
    const QJsonArray adr2 = values(cards[1], "adr")[0].toArray()[2].toArray();
    EXPECT_EQ(adr2.size(), 7); // the semicolon stays inside the street
    // The semicolon and backslash are escaped on writing, so the parser gives them back as
    // written.
    EXPECT_EQ(adr2[2].toString(), QStringLiteral("a;b\\c"));
    EXPECT_EQ(tels(cards[1]), QStringList { "+861012345678|WORK,VOICE" }) << "one number, not four pieces";

    // Row 3 has no contact, region, keyword or source, so it gets no TEL and no NOTE, and
    // "_x0041_" is not escaped as it is in a workbook.
    EXPECT_EQ(text(cards[2], "fn"), QStringLiteral("O'Brien"));
    EXPECT_TRUE(values(cards[2], "tel").isEmpty());
    EXPECT_EQ(values(cards[2], "adr")[0].toArray()[2].toArray()[2].toString(), QStringLiteral("_x0041_"));
    EXPECT_TRUE(values(cards[2], "note").isEmpty());

    // Every line break is a blank; other controls and lone halves U+FFFD.
    EXPECT_EQ(text(cards[3], "fn"),
        QStringLiteral("坏") + chars({ 0xFFFE, 0xFFFF, 0xFFFD, 'x', 0xFFFD, 0xFFFD, 0xFFFD })
            + QStringLiteral("     尾"));
    EXPECT_EQ(tels(cards[3]), QStringList { "+861065253310|WORK,VOICE" });
    EXPECT_EQ(text(cards[3], "note"), QStringLiteral("0755-8888\n来源：360地图\n"))
        << "the piece that is no number is kept";
    // The 0x1F control in the address becomes U+FFFD.
    EXPECT_EQ(
        values(cards[3], "adr")[0].toArray()[2].toArray()[2].toString(), QStringLiteral("地址") + kFffd);
}

// Long names, addresses and notes are folded; the parser unfolds them into
// what the table held, whatever the characters at the folds.
TEST_F(ExportTest, VcfFoldsLongLinesThatReadBackWhole)
{
    // Forty characters cycling through characters of one, three and four UTF-8 bytes, so a fold
    // may fall at any byte of a character.
    QString name;
    for (int i = 0; i < 40; ++i)
        name += i % 3 == 0 ? QStringLiteral("a") : i % 3 == 1 ? QStringLiteral("店") : QStringLiteral("😀");
    const QString street = QString(70, QChar(0x8857)); // 街
    // The contact's text after the mobile, and the region, make long NOTE lines as well.
    m_table = tableOf({ { "1", name, "13812345678 营业时间很长很长很长很长很长很长很长很长很长", street,
        QStringLiteral("广东省 深圳市 南山区 粤海街道 科技园"), "k" } });
    ASSERT_TRUE(TableExport::saveVcf(path(QStringLiteral("long.vcf")), m_table, VCardWriter()).ok);

    const QByteArray bytes = readAll(path(QStringLiteral("long.vcf")));
    // Splitting on LF leaves an empty piece after the final CR LF, which the loop skips.
    const QList<QByteArray> lines = bytes.split('\n');
    int folds = 0;
    for (const QByteArray &line : lines.mid(0, lines.size() - 1)) {
        ASSERT_TRUE(line.endsWith('\r')) << line.toStdString();
        // At most 75 octets, not counting the CR.
        EXPECT_LE(line.size() - 1, 75) << line.toStdString();
        // A fresh decoder for each line reports any sequence cut at either end of the line.
        QStringDecoder utf8(QStringDecoder::Utf8);
        (void)utf8.decode(line);
        EXPECT_FALSE(utf8.hasError()) << "a character cut at the fold: " << line.toStdString();
        // A continuation line starts with a space.
        folds += line.startsWith(' ');
    }
    EXPECT_GE(folds, 5);

    const QJsonArray cards = ToolReaders::vcf(path(QStringLiteral("long.vcf"))).array();
    ASSERT_EQ(cards.size(), 1);
    QJsonObject read;
    // Maps each property name to its value; a repeated name keeps the last one.
    for (const QJsonValue &p : cards[0].toArray())
        read.insert(p.toArray()[0].toString(), p.toArray()[2]);
    EXPECT_EQ(read.value("fn").toString(), name);
    EXPECT_EQ(read.value("adr").toArray()[2].toString(), street);
    // The note lines are the contact's text that is no number, then the region, then the keyword.
    EXPECT_EQ(read.value("note").toString(),
        QStringLiteral(
            "营业时间很长很长很长很长很长很长很长很长很长\n广东省 深圳市 南山区 粤海街道 科技园\nk\n"));
}

// One vcardLine case: a name for the generated test, the input, and the single line expected.
struct VcardLineCase
{
    const char *name;
    QString text;
    QString line;
};

class VcardLineTest : public ::testing::TestWithParam<VcardLineCase>
{
};

TEST_P(VcardLineTest, MakesOneLine)
{
    EXPECT_EQ(TableExport::vcardLine(GetParam().text), GetParam().line);
}

// CR LF counts as one break; CR, LF, VT, FF, U+0085, U+2028 and U+2029 each become one space; a
// tab stays; other controls such as NUL and ESC become U+FFFD.
INSTANTIATE_TEST_SUITE_P(Cases, VcardLineTest,
    ::testing::Values(VcardLineCase { "Plain", "张三", "张三" },
        VcardLineCase { "CrLfIsOneBreak", "a\r\nb", "a b" },
        VcardLineCase { "LoneCrAndLf", "a\rb\nc", "a b c" },
        VcardLineCase { "VerticalTabAndFormFeed", chars({ 'a', 0x0B, 'b', 0x0C, 'c' }), "a b c" },
        VcardLineCase { "UnicodeBreaks", chars({ 'a', 0x85, 'b', 0x2028, 'c', 0x2029, 'd' }), "a b c d" },
        VcardLineCase { "TabStays", "a\tb", "a\tb" },
        VcardLineCase { "OtherControls", chars({ 'a', 0, 0x1B, 'b' }), chars({ 'a', 0xFFFD, 0xFFFD, 'b' }) }),
    [](const ::testing::TestParamInfo<VcardLineCase> &info) { return std::string(info.param.name); });

TEST_F(ExportTest, EmptyTableGivesAnEmptyVcfAndAHeaderOnlyCsv)
{
    // The only row is blank, so nothing is exported.
    m_table = tableOf({ { "", "", "", "", "", "" } });
    const ExportOutcome outcome = TableExport::saveVcf(path(QStringLiteral("e.vcf")), m_table, VCardWriter());
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.rows, 0);
    // An empty file is still written.
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("e.vcf"))));
    EXPECT_EQ(QFileInfo(path(QStringLiteral("e.vcf"))).size(), 0);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(TableExport::writeCsv(buffer, m_table).ok);
    EXPECT_EQ(buffer.data().count("\r\n"), 1); // the header only
}

// A table of several thousand rows is made into text a block at a time on
// more than one thread: the rows still come out whole, in their order, each
// with its own numbers, and blank rows (here at a block's end and start) are
// left out.
TEST_F(ExportTest, BigTableComesOutInItsOrderWithEachRowsOwnNumbers)
{
    // Blank rows at 999, 1000 and 2999.
    const QSet<int> blank { 999, 1000, 2999 };
    QVector<QStringList> rows;
    QStringList expected;
    // 3,500 rows less the three blank ones give 3,497 expected entries, each the row's number and
    // its mobile.
    for (int i = 0; i < 3500; ++i) {
        if (blank.contains(i)) {
            rows.append({ "", " ", "", "", "", "" });
            continue;
        }
        // 138 followed by the row index padded to eight digits: 13800000042 for row 42.
        const QString mobile = QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0'));
        rows.append({ QString::number(i), QStringLiteral("店%1").arg(i), mobile, "", "", "" });
        expected.append(QString::number(i) + QLatin1Char(' ') + mobile);
    }
    m_table = tableOf(rows);

    QBuffer csv;
    csv.open(QIODevice::WriteOnly);
    ExportOutcome outcome = TableExport::writeCsv(csv, m_table);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(outcome.rows, expected.size());
    QStringList csvRows;
    const QList<QByteArray> records = csv.data().split('\n');
    for (qsizetype r = 1; r < records.size(); ++r) { // after the header
        // trimmed drops the CR; splitting on commas works here because no cell holds a comma or a
        // quote.
        const QList<QByteArray> fields = records[r].trimmed().split(',');
        // The empty piece after the last CR LF has one field and is skipped.
        if (fields.size() > 6)
            csvRows.append(QString::fromUtf8(fields[0] + ' ' + fields[6])); // 编号, 手机
    }
    EXPECT_EQ(csvRows, expected);

    QBuffer vcf;
    vcf.open(QIODevice::WriteOnly);
    outcome = TableExport::writeVcf(vcf, m_table, VCardWriter());
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(outcome.rows, expected.size());
    QStringList cards;
    QString name;
    for (const QByteArray &line : vcf.data().split('\n')) {
        // FN gives the row's number; a TEL value is +86 and the mobile, so its last eleven
        // characters are the mobile as the table holds it.
        const QString text = QString::fromUtf8(line.trimmed());
        // mid(4) drops "FN:" and the "店", leaving the row's number, the same as its first cell.
        if (text.startsWith(QStringLiteral("FN:")))
            name = text.mid(4); // "店" and the row's number
        else if (text.startsWith(QStringLiteral("TEL")))
            cards.append(name + QLatin1Char(' ') + text.section(QLatin1Char(':'), -1).right(11));
    }
    EXPECT_EQ(cards, expected);
}

// ---------------------------------------------------------------- files

struct SaveCase
{
    const char *name;
    std::function<ExportOutcome(const QString &, const TableSnapshot &, const ExportProgress &)> save;
};

class ExportSaveTest : public ExportTest, public ::testing::WithParamInterface<SaveCase>
{
protected:
    // Calls the parameter's save function with the fixture's current table.
    ExportOutcome save(const QString &fileName, const ExportProgress &progress = {})
    {
        return GetParam().save(fileName, m_table, progress);
    }
    // A file as an earlier export left it.
    QByteArray plantOldFile(const QString &fileName)
    {
        // A run of 'x' that no export writes, so any of it left after a save means old content
        // survived.
        const QByteArray old(100000, 'x');
        QFile file(fileName);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old);
        return old;
    }
    // Hidden files are listed too, so a leftover temporary file whose name starts with a dot would
    // show.
    QStringList filesInFolder() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden); }
};

TEST_P(ExportSaveTest, FailureLeavesNoFileAndSuccessReplacesTheOldOne)
{
    // The folders do not exist, so no file can be made there.
    const QString missing = path(QStringLiteral("no/such/dir/out"));
    const ExportOutcome failed = save(missing);
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.error.isEmpty());
    EXPECT_FALSE(QFile::exists(missing));

    const QString target = path(QStringLiteral("out"));
    plantOldFile(target);
    const ExportOutcome saved = save(target);
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    EXPECT_FALSE(readAll(target).contains("xxxxxxxx"));
    EXPECT_EQ(filesInFolder(), QStringList { QStringLiteral("out") }); // no temporary left
}

// A disk that fills up half-way: the export says so and the earlier file
// stays whole.
TEST_P(ExportSaveTest, FullDiskIsAFailureAndKeepsTheOldFile)
{
    // 5,000 rows of long text, so each format's output passes the 64 KiB limit set below.
    QVector<QStringList> rows;
    for (int i = 0; i < 5000; ++i) {
        rows.append({ QString::number(i), QStringLiteral("老码头火锅%1号店").arg(i),
            QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0')),
            QStringLiteral("成都市武侯区人民南路%1号").arg(i * 7919), QStringLiteral("四川 成都"),
            QStringLiteral("火锅") });
    }
    m_table = tableOf(rows);
    const QString target = path(QStringLiteral("out"));
    const QByteArray old = plantOldFile(target);

    ExportOutcome outcome;
    {
        // The limit holds only inside this block.
        FileSizeLimit full(64 * 1024);
        ASSERT_TRUE(full.active());
        outcome = save(target);
    }
    EXPECT_FALSE(outcome.ok);
    // A full disk is an error, not a cancellation.
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_FALSE(outcome.error.isEmpty());
    EXPECT_EQ(readAll(target), old);
    EXPECT_EQ(filesInFolder(), QStringList { QStringLiteral("out") });
}

TEST_P(ExportSaveTest, ProgressIsToldAndCanStopTheExport)
{
    QVector<QStringList> rows;
    // 2,500 rows, enough for three progress reports.
    for (int i = 0; i < 2500; ++i)
        rows.append({ QString::number(i), QStringLiteral("店%1").arg(i), "", "", "", "" });
    m_table = tableOf(rows);

    QList<int> told;
    // The callback receives the number of rows done so far; returning true lets the export go on.
    const ExportOutcome whole = save(path(QStringLiteral("whole")), [&told](int done) {
        told.append(done);
        return true;
    });
    ASSERT_TRUE(whole.ok) << whole.error.toStdString();
    // Progress is reported before the first row and after each thousand rows, not at the end, so
    // 2,500 rows give 0, 1000 and 2000.
    EXPECT_EQ(told, (QList<int> { 0, 1000, 2000 }));

    const QString target = path(QStringLiteral("out"));
    const QByteArray old = plantOldFile(target);
    // The callback refuses at 1000, so the export stops after the first thousand rows.
    const ExportOutcome stopped = save(target, [](int done) { return done < 1000; });
    EXPECT_FALSE(stopped.ok);
    // A stop by the callback counts as cancelled, and the old file stays byte for byte.
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(readAll(target), old);
    // The file from the first run stays, and no temporary is left.
    EXPECT_EQ(filesInFolder(), (QStringList { QStringLiteral("out"), QStringLiteral("whole") }));
}

// Whatever the format, a new file is as open as the user's umask lets it be,
// and no more.
TEST_P(ExportSaveTest, NewFileGetsThePermissionsTheUmaskLeaves)
{
    // New files take 0666 less the mask: 077 gives 0600, 027 gives 0640, and 002 gives 0664.
    for (const mode_t mask : { 077, 027, 002 }) {
        // The mask in three octal digits names the file, such as "new-027".
        const QString target = path(QStringLiteral("new-%1").arg(mask, 3, 8, QLatin1Char('0')));
        // The old mask is restored before any assertion can end the test early.
        const mode_t saved = ::umask(mask);
        const ExportOutcome outcome = save(target);
        ::umask(saved);
        ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
        struct stat info
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &info), 0);
        // Only the permission bits are compared.
        EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << "umask " << std::oct << mask;
    }
}

// Xlsx keeps its default sheet size, and Vcf gets a fresh VCardWriter, so all three fit one
// signature.
INSTANTIATE_TEST_SUITE_P(Formats, ExportSaveTest,
    ::testing::Values(SaveCase { "Csv", &TableExport::saveCsv },
        SaveCase { "Xlsx",
            [](const QString &f, const TableSnapshot &t, const ExportProgress &p) {
                return TableExport::saveXlsx(f, t, p);
            } },
        SaveCase { "Vcf",
            [](const QString &f, const TableSnapshot &t, const ExportProgress &p) {
                return TableExport::saveVcf(f, t, VCardWriter(), p);
            } }),
    [](const ::testing::TestParamInfo<SaveCase> &info) { return std::string(info.param.name); });

// One proposedFileName case: a name for the generated test, the keyword, the region and the file
// name expected.
struct FileNameCase
{
    const char *name;
    QString keyword;
    QString region;
    QString fileName;
};

class ExportFileNameTest : public ::testing::TestWithParam<FileNameCase>
{
};

TEST_P(ExportFileNameTest, ProposesKeywordRegionAndDate)
{
    // The date is fixed so the expected names do not change.
    EXPECT_EQ(TableExport::proposedFileName(
                  GetParam().keyword, GetParam().region, QDate(2024, 3, 7), QStringLiteral("csv")),
        GetParam().fileName);
}

// Keyword, region and the date as yyyyMMdd are joined with "_", and blank parts are left out. "/",
// "\", ":", "*" and "?" each become "_", so "../a/b" gives ".._a_b" and "c:\d*?" gives "c__d__".
INSTANTIATE_TEST_SUITE_P(Cases, ExportFileNameTest,
    ::testing::Values(FileNameCase { "Both", "餐饮", "广东 深圳", "餐饮_广东 深圳_20240307.csv" },
        FileNameCase { "NoKeyword", "", "深圳", "深圳_20240307.csv" },
        FileNameCase { "Neither", " ", "", "20240307.csv" },
        FileNameCase { "PathCharacters", "../a/b", "c:\\d*?", ".._a_b_c__d___20240307.csv" }),
    [](const ::testing::TestParamInfo<FileNameCase> &info) { return std::string(info.param.name); });

// Blank means empty, space, tab, CR or LF, or no cells; a lone U+3000 counts as content.
TEST(ExportBlankRowTest, OnlyAllBlankCellsMakeABlankRow)
{
    TableSnapshot table;
    table.appendRow({ "", " ", "\t", "\r\n", "", "" });
    table.appendRow({});
    table.appendRow({ "", "", "", "", "", "k" });
    table.appendRow({ QString(QChar(0x3000)), "", "", "", "", "" });
    EXPECT_TRUE(TableExport::isBlankRow(table, 0));
    EXPECT_TRUE(TableExport::isBlankRow(table, 1));
    EXPECT_FALSE(TableExport::isBlankRow(table, 2));
    EXPECT_FALSE(TableExport::isBlankRow(table, 3));
}

// ---------------------------------------------------------------- numbers read ahead

// The export's own rows beside the fixture's: names that trim to nothing,
// escapes, a region and keyword that repeat, change and come back, and a
// contact cell with text that is no number.
class ExportAheadTest : public ExportTest
{
protected:
    void SetUp() override
    {
        // The fixture's five rows come first, so these become rows 5 to 10.
        ExportTest::SetUp();
        const QString shenzhen = QStringLiteral("广东 深圳");
        const QStringList more[] = {
            { "5", "", "13812345678", "", "r", "k" },
            { "6", " \r\n ", "0755-8888 13800138000 夜间", "路;1,号\\", shenzhen, "餐饮 火锅" },
            { "7", "店;名,\\", "+86 28 8555 0001", "addr", QString(shenzhen),
                QStringLiteral("餐饮 ") + "火锅" },
            { "8", "x", "", "", shenzhen, "餐饮 火锅" },
            { "9", "y", "(028)85550001-123 400-800-1234", "z", "四川 成都", "" },
            { "10", "w", "138 1234 5678", "v", shenzhen, "餐饮 火锅" },
        };
        // The table now has eleven rows, one of them blank.
        for (const QStringList &row : more)
            m_table.appendRow(row);
        // Maps that repeat, change and come back; the last row is past the
        // "来源" cells kept and has none.
        m_table.sources.append({ "高德地图", "高德地图", "", "高德地图、百度地图", "高德地图" });
    }
};

// The cards are what the vCard writer itself writes for the contact a
// listing makes, byte for byte (REV, the moment of writing, aside).
TEST_F(ExportAheadTest, VcfCardsAreWhatTheVCardWriterWrites)
{
    // Escapes backslashes and semicolons, and commas when asked: names are passed without comma
    // escaping, streets and notes with it.
    const auto escaped = [](const QString &text, bool commas) {
        QString out = text;
        out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        out.replace(QLatin1Char(';'), QLatin1String("\\;"));
        if (commas)
            out.replace(QLatin1Char(','), QLatin1String("\\,"));
        return out;
    };
    // Makes the text one vCard line, then trims code units up to U+0020 from both ends, so U+3000
    // stays.
    const auto field = [](const QString &text) {
        QString line = TableExport::vcardLine(text);
        while (!line.isEmpty() && line.front().unicode() <= 32)
            line.remove(0, 1);
        while (!line.isEmpty() && line.back().unicode() <= 32)
            line.chop(1);
        return line;
    };
    // REV carries the moment of writing, so both sides drop it before comparing.
    const auto withoutRev = [](const QByteArray &bytes) {
        QList<QByteArray> lines = bytes.split('\n');
        lines.removeIf([](const QByteArray &line) { return line.startsWith("REV:"); });
        return lines.join('\n');
    };

    // Once with no PRODID and once with one that holds a comma.
    for (const QString &prodId : { QString(), QStringLiteral("-//Orvane//test,1") }) {
        VCardWriter writer;
        writer.prodId = prodId;
        QByteArray expected;
        for (int row = 0; row < m_table.rowCount(); ++row) {
            if (TableExport::isBlankRow(m_table, row))
                continue;
            const ContactNumbers numbers = ContactNumbers::parse(m_table.cell(row, 2));
            VCardContact contact;
            contact.version = VCardVersion::V30;
            // The name and the company share the escaped name.
            contact.fullName = escaped(field(m_table.cell(row, 1)), false);
            contact.company = contact.fullName;
            // Each number keeps its order in the cell: a mobile is CELL, any other is VOICE with
            // type WORK.
            for (const ContactNumbers::Number &number : numbers.numbers()) {
                VCardPhone *phone = contact.phoneNumbers.add();
                phone->number = ContactNumbers::telValue(number);
                phone->types
                    = VCardPhoneTypes { number.mobile ? VCardPhoneType::Cell : VCardPhoneType::Voice };
                if (!number.mobile)
                    phone->fieldType = VCardFieldType::Work;
            }
            // An address is added only when the street is not blank.
            if (!field(m_table.cell(row, 3)).isEmpty()) {
                VCardAddress *address = contact.addresses.add();
                address->street = escaped(field(m_table.cell(row, 3)), true);
                address->type = VCardFieldType::Work;
            }
            // Notes in order: the contact cell's text that is no number, the region and the
            // keyword, each left out when blank; the source follows with its prefix.
            for (const QString &note : { numbers.rest(), m_table.cell(row, 4), m_table.cell(row, 5) }) {
                if (!field(note).isEmpty())
                    contact.note.append(escaped(field(note), true));
            }
            if (!m_table.source(row).isEmpty())
                contact.note.append(QStringLiteral("来源：") + escaped(field(m_table.source(row)), true));
            // As a stream writes it: QString::toUtf8 would make a lone
            // surrogate "?", a stream U+FFFD.
            expected += QStringEncoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless)
                            .encode(writer.contactToString(contact) + QStringLiteral("\r\n"));
        }

        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        const ExportOutcome outcome = TableExport::writeVcf(buffer, m_table, writer);
        ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
        // Eleven rows less the blank one.
        EXPECT_EQ(outcome.rows, m_table.rowCount() - 1);
        EXPECT_EQ(withoutRev(buffer.data()).toStdString(), withoutRev(expected).toStdString())
            << "PRODID " << prodId.toStdString();
    }
}

struct AheadCase
{
    const char *name;
    ExportFormat format;
};
// Lets googletest print a case by its name.
void PrintTo(const AheadCase &c, std::ostream *os)
{
    *os << c.name;
}

class ExportAheadFormatTest : public ExportAheadTest, public ::testing::WithParamInterface<AheadCase>
{
protected:
    // What a reader takes from the file: the bytes, less REV in a vcf; the
    // sheet of a workbook, whose other parts carry the moment of writing.
    QByteArray content(const QString &fileName) const
    {
        // Only the first sheet's XML is compared; a file that cannot be opened yields empty bytes.
        if (GetParam().format == ExportFormat::Xlsx) {
            QByteArray sheet;
            unzFile zip = unzOpen64(QFile::encodeName(fileName).constData());
            if (zip && unzLocateFile(zip, "xl/worksheets/sheet1.xml", 1) == UNZ_OK
                && unzOpenCurrentFile(zip) == UNZ_OK) {
                char buffer[65536];
                int read = 0;
                // Reads in 64 KiB pieces until the call returns zero at the end, or a negative
                // value on error.
                while ((read = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
                    sheet.append(buffer, read);
                unzCloseCurrentFile(zip);
            }
            if (zip)
                unzClose(zip);
            return sheet;
        }
        // A CSV has no REV lines, so its bytes are compared whole.
        QList<QByteArray> lines = readAll(fileName).split('\n');
        lines.removeIf([](const QByteArray &line) { return line.startsWith("REV:"); });
        return lines.join('\n');
    }
    // Saves in the parameter's format with the given cache, which may be null, and returns what a
    // reader takes from the file.
    QByteArray exportWith(const ContactCache *contacts, const QString &name) const
    {
        TableExport::Options options;
        options.contacts = contacts;
        const ExportOutcome outcome = TableExport::save(GetParam().format, path(name), m_table, options);
        EXPECT_TRUE(outcome.ok) << outcome.error.toStdString();
        EXPECT_EQ(outcome.rows, m_table.rowCount() - 1);
        return content(path(name));
    }
};

// Numbers read ahead, kept for rows whose text has changed since, or not read
// at all: the file is the same.
TEST_P(ExportAheadFormatTest, FileIsTheSameWhateverWasReadAhead)
{
    // Without a cache, the export reads every number itself.
    const QByteArray cold = exportWith(nullptr, QStringLiteral("cold"));
    ASSERT_FALSE(cold.isEmpty());
    // Guards against an empty or number-less file passing the comparisons below.
    EXPECT_TRUE(cold.contains("85550001")) << "the numbers are in the file";

    // A cache filled from the contact column and given time to finish before the export.
    ContactCache warm;
    warm.replaceAll(m_table.columns[TableSnapshot::ContactColumn]);
    ASSERT_TRUE(warm.waitUntilIdle(30000));
    EXPECT_EQ(exportWith(&warm, QStringLiteral("warm")), cold);

    // Every row kept with another text: the table changed after the reading.
    ContactCache stale;
    QList<QString> others;
    // Each row gets a different text, such as "13912340007" for row 7, so no entry matches its
    // row's cell.
    for (int row = 0; row < m_table.rowCount(); ++row)
        others.append(QStringLiteral("1391234%1").arg(row, 4, 10, QLatin1Char('0')));
    stale.replaceAll(others);
    ASSERT_TRUE(stale.waitUntilIdle(30000));
    // One entry for every row, so each row finds a cached entry that does not match it.
    ASSERT_EQ(stale.size(), m_table.rowCount());
    EXPECT_EQ(exportWith(&stale, QStringLiteral("stale")), cold);
}

INSTANTIATE_TEST_SUITE_P(Formats, ExportAheadFormatTest,
    ::testing::Values(AheadCase { "Csv", ExportFormat::Csv }, AheadCase { "Xlsx", ExportFormat::Xlsx },
        AheadCase { "Vcf", ExportFormat::Vcf }),
    [](const ::testing::TestParamInfo<AheadCase> &info) { return std::string(info.param.name); });

} // namespace
