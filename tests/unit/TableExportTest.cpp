/*
 * Checks the three file exports, CSV, XLSX and vCard, on real files in the fixture's temporary
 * folder. The parameterised save suite runs one body per format through SaveCase, which fits each
 * TableExport save function to one signature. Its checks: a failed, full-disk or cancelled save
 * leaves the earlier file byte for byte and no extra file; progress comes every thousand rows and
 * can stop the save; new files get the umask's permissions. Further suites check the proposed file
 * name and that contact numbers read ahead into a ContactCache leave the exported content
 * unchanged.
 */
#include "export/TableExport.h"

#include "export/ContactCache.h"
#include "export/CsvExport.h"
#include "export/VCardWriter.h"
#include "support/ExportFixture.h"
#include "support/FileSizeLimit.h"
#include "support/QtPrinters.h"

#include <QBuffer>
#include <QDate>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unzip.h>

namespace {

// The exports as files: whole or not at all, told and stopped, named.
class TableExportTest : public ExportFixture
{
};

TEST_F(TableExportTest, EmptyTableGivesAnEmptyVcfAndAHeaderOnlyCsv)
{
    // A single row of six empty cells yields no data rows. The vcf is created but has zero bytes,
    // and the csv holds one CRLF-ended line.
    m_table = tableOf({ { "", "", "", "", "", "" } });
    const ExportOutcome outcome = TableExport::saveVcf(path(QStringLiteral("e.vcf")), m_table, VCardWriter());
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.rows, 0);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("e.vcf"))));
    EXPECT_EQ(QFileInfo(path(QStringLiteral("e.vcf"))).size(), 0);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(CsvExport::write(buffer, m_table).ok);
    EXPECT_EQ(buffer.data().count("\r\n"), 1); // the header only
}

// SaveCase binds a format's save function to one signature. saveCsv fits as it is, while the xlsx
// and vcf saves go through lambdas, the vcf one to supply a VCardWriter.
struct SaveCase
{
    const char *name;
    std::function<ExportOutcome(const QString &, const TableSnapshot &, const ExportProgress &)> save;
};

class ExportSaveTest : public TableExportTest, public ::testing::WithParamInterface<SaveCase>
{
protected:
    ExportOutcome save(const QString &fileName, const ExportProgress &progress = {})
    {
        // Saves whatever m_table holds at the moment, so a test must set m_table before calling
        // it.
        return GetParam().save(fileName, m_table, progress);
    }
    // A file as an earlier export left it.
    QByteArray plantOldFile(const QString &fileName)
    {
        // The 100000 'x' bytes let a replaced file be told apart by the missing run of x, and a
        // kept one by comparing every byte.
        const QByteArray old(100000, 'x');
        QFile file(fileName);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old);
        return old;
    }
    // Hidden files are listed too, so a leftover temporary fails the folder checks even if its
    // name hides it.
    QStringList filesInFolder() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden); }
};

TEST_P(ExportSaveTest, FailureLeavesNoFileAndSuccessReplacesTheOldOne)
{
    // This path lies under folders that do not exist, so the save must fail with a message and
    // create nothing.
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
    // A single entry named out means the new content took the old name and no side file stayed
    // behind.
    EXPECT_EQ(filesInFolder(), QStringList { QStringLiteral("out") }); // no temporary left
}

// A disk that fills up half-way: the export says so and the earlier file
// stays whole.
TEST_P(ExportSaveTest, FullDiskIsAFailureAndKeepsTheOldFile)
{
    // 5000 rows of long text push the output past the 64 KiB limit set below, so the write fails
    // part way through.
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
        // The size cap lasts only for this scope. If it cannot be set, active() is false and the
        // test stops rather than passing without a full disk.
        FileSizeLimit full(64 * 1024);
        ASSERT_TRUE(full.active());
        outcome = save(target);
    }
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_FALSE(outcome.error.isEmpty());
    EXPECT_EQ(readAll(target), old);
    EXPECT_EQ(filesInFolder(), QStringList { QStringLiteral("out") });
}

TEST_P(ExportSaveTest, ProgressIsToldAndCanStopTheExport)
{
    QVector<QStringList> rows;
    // With 2500 rows and a report every 1000, progress arrives at 0, 1000 and 2000, and not at
    // 2500.
    for (int i = 0; i < 2500; ++i)
        rows.append({ QString::number(i), QStringLiteral("店%1").arg(i), "", "", "", "" });
    m_table = tableOf(rows);

    QList<int> told;
    const ExportOutcome whole = save(path(QStringLiteral("whole")), [&told](int done) {
        told.append(done);
        return true;
    });
    ASSERT_TRUE(whole.ok) << whole.error.toStdString();
    EXPECT_EQ(told, (QList<int> { 0, 1000, 2000 }));

    const QString target = path(QStringLiteral("out"));
    const QByteArray old = plantOldFile(target);
    // The report at 0 continues and the one at 1000 stops the save. That makes the outcome
    // cancelled, not failed, and the old file stays as it was.
    const ExportOutcome stopped = save(target, [](int done) { return done < 1000; });
    EXPECT_FALSE(stopped.ok);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(readAll(target), old);
    EXPECT_EQ(filesInFolder(), (QStringList { QStringLiteral("out"), QStringLiteral("whole") }));
}

// Whatever the format, a new file is as open as the user's umask lets it be,
// and no more.
TEST_P(ExportSaveTest, NewFileGetsThePermissionsTheUmaskLeaves)
{
    // The expected mode is 0666 & ~mask: 077 gives 0600, 027 gives 0640 and 002 gives 0664.
    for (const mode_t mask : { 077, 027, 002 }) {
        // Three octal digits put the mask in the name, for example new-077.
        const QString target = path(QStringLiteral("new-%1").arg(mask, 3, 8, QLatin1Char('0')));
        const mode_t saved = ::umask(mask);
        const ExportOutcome outcome = save(target);
        ::umask(saved);
        ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
        struct stat info
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << "umask " << std::oct << mask;
    }
}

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
    // The fixed date is written as yyyyMMdd, here 20240307.
    EXPECT_EQ(TableExport::proposedFileName(
                  GetParam().keyword, GetParam().region, QDate(2024, 3, 7), QStringLiteral("csv")),
        GetParam().fileName);
}

// Parts are joined by underscores and a blank part is dropped. Slash, backslash, colon, asterisk
// and question mark each become an underscore, so "../a/b" and "c:\d*?" give ".._a_b" and
// "c__d__".
INSTANTIATE_TEST_SUITE_P(Cases, ExportFileNameTest,
    ::testing::Values(FileNameCase { "Both", "餐饮", "广东 深圳", "餐饮_广东 深圳_20240307.csv" },
        FileNameCase { "NoKeyword", "", "深圳", "深圳_20240307.csv" },
        FileNameCase { "Neither", " ", "", "20240307.csv" },
        FileNameCase { "PathCharacters", "../a/b", "c:\\d*?", ".._a_b_c__d___20240307.csv" }),
    [](const ::testing::TestParamInfo<FileNameCase> &info) { return std::string(info.param.name); });

struct AheadCase
{
    const char *name;
    ExportFormat format;
};
void PrintTo(const AheadCase &c, std::ostream *os)
{
    *os << c.name;
}

class ExportAheadFormatTest : public ExportAheadFixture, public ::testing::WithParamInterface<AheadCase>
{
protected:
    // What a reader takes from the file: the bytes, less REV in a vcf; the
    // sheet of a workbook, whose other parts carry the moment of writing.
    QByteArray content(const QString &fileName) const
    {
        // For xlsx only the first worksheet's XML is compared. A zip that will not open or lacks
        // the sheet yields an empty array, which the cold export's non-empty check catches.
        if (GetParam().format == ExportFormat::Xlsx) {
            QByteArray sheet;
            unzFile zip = unzOpen64(QFile::encodeName(fileName).constData());
            // The final 1 asks minizip for a case-sensitive match of the entry name.
            if (zip && unzLocateFile(zip, "xl/worksheets/sheet1.xml", 1) == UNZ_OK
                && unzOpenCurrentFile(zip) == UNZ_OK) {
                char buffer[65536];
                int read = 0;
                // Reading goes in 64 KiB chunks until unzReadCurrentFile returns 0 at the end or a
                // negative value on error.
                while ((read = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
                    sheet.append(buffer, read);
                unzCloseCurrentFile(zip);
            }
            if (zip)
                unzClose(zip);
            return sheet;
        }
        QList<QByteArray> lines = readAll(fileName).split('\n');
        // REV lines carry the time of writing, so they are dropped before two vcf files are
        // compared.
        lines.removeIf([](const QByteArray &line) { return line.startsWith("REV:"); });
        return lines.join('\n');
    }
    QByteArray exportWith(const ContactCache *contacts, const QString &name) const
    {
        TableExport::Options options;
        options.contacts = contacts;
        // Only the contact cache is set in the options; a null cache means nothing was read ahead.
        const ExportOutcome outcome = TableExport::save(GetParam().format, path(name), m_table, options);
        EXPECT_TRUE(outcome.ok) << outcome.error.toStdString();
        // The reported row count is one less than rowCount, as in the empty-table test, where one
        // row gave 0.
        EXPECT_EQ(outcome.rows, m_table.rowCount() - 1);
        return content(path(name));
    }
};

// Numbers read ahead, kept for rows whose text has changed since, or not read
// at all: the file is the same.
TEST_P(ExportAheadFormatTest, FileIsTheSameWhateverWasReadAhead)
{
    const QByteArray cold = exportWith(nullptr, QStringLiteral("cold"));
    ASSERT_FALSE(cold.isEmpty());
    EXPECT_TRUE(cold.contains("85550001")) << "the numbers are in the file";

    ContactCache warm;
    // The warm cache is filled from the table's own contact column, and waitUntilIdle gives it up
    // to 30 s to finish.
    warm.replaceAll(m_table.columns[TableSnapshot::ContactColumn]);
    ASSERT_TRUE(warm.waitUntilIdle(30000));
    EXPECT_EQ(exportWith(&warm, QStringLiteral("warm")), cold);

    // Every row kept with another text: the table changed after the reading.
    ContactCache stale;
    QList<QString> others;
    for (int row = 0; row < m_table.rowCount(); ++row)
        others.append(QStringLiteral("1391234%1").arg(row, 4, 10, QLatin1Char('0')));
    stale.replaceAll(others);
    ASSERT_TRUE(stale.waitUntilIdle(30000));
    ASSERT_EQ(stale.size(), m_table.rowCount());
    EXPECT_EQ(exportWith(&stale, QStringLiteral("stale")), cold);
}

INSTANTIATE_TEST_SUITE_P(Formats, ExportAheadFormatTest,
    ::testing::Values(AheadCase { "Csv", ExportFormat::Csv }, AheadCase { "Xlsx", ExportFormat::Xlsx },
        AheadCase { "Vcf", ExportFormat::Vcf }),
    [](const ::testing::TestParamInfo<AheadCase> &info) { return std::string(info.param.name); });

} // namespace
