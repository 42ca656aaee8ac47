#include "export/XlsxExport.h"

#include "export/TableExport.h"
#include "support/ExportFixture.h"
#include "support/FileSizeLimit.h"
#include "support/QtPrinters.h"
#include "support/ToolReaders.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unzip.h>

namespace {

// The workbook as a zip and XML reader sees it.
class XlsxExportTest : public ExportFixture
{
};

TEST_F(XlsxExportTest, XlsxReadsBackWithZipAndXml)
{
    const ExportOutcome outcome = TableExport::saveXlsx(path(QStringLiteral("t.xlsx")), m_table);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(outcome.rows, 4);

    // The reader's XML parser refuses a sheet with a character XML forbids.
    const QJsonObject read
        = ToolReaders::run(QStringLiteral("python3"), { kTools + "read_xlsx.py", path("t.xlsx") }).object();
    ASSERT_EQ(read.value("sheets").toArray().size(), 1);
    const QJsonArray rows = read.value("rows").toArray();
    ASSERT_EQ(rows.size(), 5);

    QStringList hostile = m_table.row(4);
    // Line ends and the characters from U+0080 up are XML's; the rest is not.
    hostile[1] = QStringLiteral("坏")
        + chars({ 0xFFFD, 0xFFFD, 0xFFFD, 'x', 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0x85, 0x2028, 0x2029 })
        + QStringLiteral("尾");
    hostile[3] = QStringLiteral("地址") + kFffd;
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
        for (const QJsonValue &cell : rows[r].toArray()) {
            if (cell.isNull())
                continue;
            const QString type = cell.toObject().value("type").toString();
            EXPECT_TRUE(type == "s" || type == "inlineStr") << "row " << r << " type " << type.toStdString();
            EXPECT_EQ(cell.toObject().value("bold").toBool(), r == 0) << "row " << r;
        }
    }
    const QJsonObject widths = read.value("widths").toObject();
    for (int c = 0; c < 6; ++c) {
        // Excel shows about seven pixels a character unit.
        const double width = widths.value(QString::number(c)).toDouble();
        EXPECT_NEAR(width * 7, m_table.widths[c], 2.0) << "column " << c;
    }
    EXPECT_GT(widths.value(QStringLiteral("6")).toDouble(), 20) << "room for two mobile numbers";
    EXPECT_GT(widths.value(QStringLiteral("8")).toDouble(), 20) << "room for several maps";
}

TEST_F(XlsxExportTest, XlsxGoesOnInAFurtherSheetPastTheSheetSize)
{
    QVector<QStringList> rows;
    for (int i = 1; i <= 5; ++i)
        rows.append({ QString::number(i), QStringLiteral("店%1").arg(i), "", "", "", "" });
    m_table = tableOf(rows);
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
TEST_F(XlsxExportTest, XlsxCutsLongCellsAsStoredInsteadOfFailing)
{
    const QString escapes = QStringLiteral("_x0041_").repeated(5000); // 35,000 characters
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
    const QJsonObject name = cells[1].toObject();
    EXPECT_LE(name.value("stored_length").toInt(), XlsxExport::MaxCellLength);
    EXPECT_GT(name.value("stored_length").toInt(), XlsxExport::MaxCellLength - 7);
    // A half escape would read back as text the cell never had.
    EXPECT_TRUE(escapes.startsWith(name.value("text").toString()));
    EXPECT_GT(name.value("text").toString().size(), 17000);
    EXPECT_EQ(cells[3].toObject().value("text").toString(), plain.left(XlsxExport::MaxCellLength));
}

// libxlsxwriter copies each sheet's rows through a temporary file when it
// closes and does not check those writes. A disk that fills up during that
// copy (here: a file size limit between the size of the rows and that of the
// whole sheet) cuts the sheet short inside a well-formed file; the export
// must see it.
// The files open in this process, by the paths they were opened under.
QStringList openFiles()
{
    QStringList files;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System))
        files.append(QFile::symLinkTarget(fds.filePath(fd)));
    return files;
}

// libxlsxwriter keeps the rows in temporary files until the workbook is
// closed: they go in the workbook's folder, not in /tmp, which may be a small
// disk in memory.
TEST_F(XlsxExportTest, XlsxKeepsItsRowFilesInTheWorkbooksFolder)
{
    // Outside /tmp, so that a file there cannot be taken for one in it.
    QTemporaryDir target(QCoreApplication::applicationDirPath() + QStringLiteral("/xlsx-target-XXXXXX"));
    ASSERT_TRUE(target.isValid());
    QVector<QStringList> rows;
    for (int i = 0; i < 1500; ++i)
        rows.append({ QString::number(i), "店", "13812345678", "地址", "r", "k" });
    m_table = tableOf(rows);
    // Those other tests left open are not this export's.
    const QStringList before = openFiles();
    QStringList seen;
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
        return true;
    };
    ASSERT_TRUE(TableExport::saveXlsx(target.filePath(QStringLiteral("w.xlsx")), m_table, progress).ok);
    ASSERT_FALSE(seen.isEmpty()) << "no row file open while the rows were written";
    for (const QString &file : seen)
        EXPECT_TRUE(file.startsWith(target.path() + QLatin1Char('/'))) << file.toStdString();
    EXPECT_EQ(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "w.xlsx" });
}

TEST_F(XlsxExportTest, XlsxSheetCutShortWhileClosingIsAFailure)
{
    QVector<QStringList> rows;
    for (int i = 0; i < 3000; ++i)
        rows.append({ QString::number(i), QStringLiteral("店%1").arg(i * 7919), "", "", "", "" });
    m_table = tableOf(rows);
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
    ExportOutcome outcome;
    {
        // The header and footer around the rows take a few hundred bytes.
        FileSizeLimit full(rlim_t(sheetSize - 40));
        ASSERT_TRUE(full.active());
        outcome = TableExport::saveXlsx(target, m_table);
    }
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.error.isEmpty());
    EXPECT_FALSE(QFile::exists(target));
}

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
    EXPECT_EQ(XlsxExport::cellText(GetParam().text), GetParam().stored);
}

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
    EXPECT_DOUBLE_EQ(XlsxExport::columnWidth(250), 245 / 7.0);
    EXPECT_DOUBLE_EQ(XlsxExport::columnWidth(40), 5.0);
    EXPECT_DOUBLE_EQ(XlsxExport::columnWidth(12), 1.0);
    EXPECT_DOUBLE_EQ(XlsxExport::columnWidth(6), 0.5);
    EXPECT_DOUBLE_EQ(XlsxExport::columnWidth(-1), 0.0);
}

} // namespace
