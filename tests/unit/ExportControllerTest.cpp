/*
 * Tests ExportController end to end against FakeExportPrompts, which supplies the chosen file name
 * and overwrite answers and records every question, notice and progress call. exportTable refuses
 * an empty table or a busy controller with a notice. Otherwise it asks for a file, and while the
 * file is written isBusy() is true and the call has already returned. It ends by emitting finished
 * with an ExportOutcome and posting a success or failure notice. The tests check the dialog
 * arguments and the files left in a temporary folder. They also check that an existing file is
 * replaced only by a complete new one, that progress appears only past ProgressThreshold, and
 * cancelling, destruction mid-write and the use of numbers the contact cache read ahead.
 */
#include "export/ExportController.h"

#include "support/FakeExportPrompts.h"
#include "support/FileSizeLimit.h"
#include "support/QtPrinters.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Row i gets number i, and only rows 1 and 2 get a phone number, e.g. "13812345671". rows = 0
// gives a snapshot with a header and widths but no rows.
TableSnapshot tableOfRows(int rows)
{
    TableSnapshot table;
    table.header = QStringList { "编号", "标题名称", "联系方式", "地址", "区域", "关键字" };
    table.widths = { 40, 250, 250, 370, 90, 100 };
    for (int i = 1; i <= rows; ++i) {
        // Most rows without a number, so that a long table is written fast.
        table.appendRow({ QString::number(i), QStringLiteral("店%1").arg(i),
            i <= 2 ? QStringLiteral("1381234567%1").arg(i) : QString(), QStringLiteral("路%1号").arg(i),
            QStringLiteral("四川 成都"), QStringLiteral("餐饮") });
    }
    return table;
}

class ExportControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The controller proposes paths in this folder, so filesInFolder() sees anything an export
        // leaves behind.
        m_controller.setFolder(m_dir.path());
    }

    // Starts an export and, when it got as far as writing, waits for its end.
    void exportAndWait(ExportFormat format, const TableSnapshot &table)
    {
        // The spy exists before exportTable is called, so a finished signal emitted during the
        // call itself is counted too.
        QSignalSpy spy(&m_controller, &ExportController::finished);
        m_controller.exportTable(format, table, QStringLiteral("餐饮"), QStringLiteral("四川 成都"));
        if (m_controller.isBusy())
            ASSERT_TRUE(spy.wait(60000)) << "the export did not end";
        // Adds up finished signals over every export in a test.
        m_finished += spy.count();
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    static QByteArray readAll(const QString &fileName)
    {
        QFile f(fileName);
        // A missing file reads as empty, so content checks also fail when no file was written.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void plant(const QString &fileName, const QByteArray &bytes)
    {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Hidden files are listed as well, so any hidden file left in the folder counts.
    QStringList filesInFolder() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir m_dir;
    FakeExportPrompts m_prompts;
    VCardWriter m_vCardWriter;
    // Declared after m_prompts and m_vCardWriter, so those are built before the controller that
    // holds a pointer and a reference to them, and destroyed after it.
    ExportController m_controller { &m_prompts, m_vCardWriter };
    int m_finished = 0;
};

// One row per format: the dialog caption, filter and suffix it must ask with, and the bytes the
// written file must begin with.
struct FormatRow
{
    const char *name;
    ExportFormat format;
    const char *caption;
    const char *extension;
    const char *filter;
    QByteArray magic; // how the written file begins
};
void PrintTo(const FormatRow &row, std::ostream *os)
{
    *os << row.name;
}

class ExportControllerFormatTest : public ExportControllerTest,
                                   public ::testing::WithParamInterface<FormatRow>
{
};

TEST_P(ExportControllerFormatTest, AsksForTheFileWritesItAndSaysSo)
{
    const FormatRow &row = GetParam();
    m_prompts.fileName = path(QStringLiteral("out.") + QLatin1String(row.extension));
    exportAndWait(row.format, tableOfRows(2));

    ASSERT_EQ(m_prompts.questions.size(), 1);
    const FakeExportPrompts::Question &asked = m_prompts.questions.first();
    EXPECT_EQ(asked.caption, QString::fromUtf8(row.caption));
    EXPECT_EQ(asked.filter, QString::fromUtf8(row.filter));
    EXPECT_EQ(asked.defaultSuffix, QLatin1String(row.extension));
    // The proposed name is keyword and region joined by underscores, then today's date as
    // yyyyMMdd, then the suffix.
    EXPECT_EQ(asked.proposedPath,
        path(QStringLiteral("餐饮_四川 成都_%1.%2")
                 .arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")),
                     QLatin1String(row.extension))));
    EXPECT_TRUE(readAll(m_prompts.fileName).startsWith(row.magic));
    // The notice counts data rows and shows the path with native separators.
    EXPECT_EQ(m_prompts.notices,
        QStringList {
            QStringLiteral("已导出 2 条数据到：\n") + QDir::toNativeSeparators(m_prompts.fileName) });
    EXPECT_TRUE(m_prompts.progressTotals.isEmpty()) << "a short table shows no progress";
    EXPECT_EQ(m_finished, 1);
    // Cards are built from the table, so the writer's own contact list stays untouched.
    EXPECT_EQ(m_vCardWriter.contacts.count(), 0);
}

TEST_P(ExportControllerFormatTest, FailureIsReportedAsFailure)
{
    // The subfolder "missing" does not exist, so the write fails; the notice must name the path
    // and no file may appear.
    m_prompts.fileName = path(QStringLiteral("missing/out.") + QLatin1String(GetParam().extension));
    exportAndWait(GetParam().format, tableOfRows(2));
    ASSERT_EQ(m_prompts.notices.size(), 1);
    EXPECT_TRUE(m_prompts.notices.first().startsWith(QStringLiteral("导出失败：")))
        << m_prompts.notices.first().toStdString();
    EXPECT_TRUE(m_prompts.notices.first().endsWith(QDir::toNativeSeparators(m_prompts.fileName)));
    EXPECT_FALSE(QFile::exists(m_prompts.fileName));
}

INSTANTIATE_TEST_SUITE_P(Formats, ExportControllerFormatTest,
    ::testing::Values(
        FormatRow { "Csv", ExportFormat::Csv, "导出到CSV", "csv", "CSV 文件 (*.csv)", "\xEF\xBB\xBF" },
        FormatRow {
            "Excel", ExportFormat::Xlsx, "导出到Excel", "xlsx", "Excel 工作簿 (*.xlsx)", "PK\x03\x04" },
        FormatRow { "Vcf", ExportFormat::Vcf, "导出到vcf", "vcf", "vCard 文件 (*.vcf)", "BEGIN:VCARD\r\n" }),
    [](const ::testing::TestParamInfo<FormatRow> &info) { return std::string(info.param.name); });

TEST_F(ExportControllerTest, CardsTakeVCard1sSettingsButNotItsList)
{
    // Each card written carries this prodId, so two rows give two PRODID lines. The contact added
    // by hand is neither written nor removed.
    m_vCardWriter.prodId = QStringLiteral("-//Orvane//4.0.0");
    m_vCardWriter.contacts.add()->fullName = QStringLiteral("not from the table");
    m_prompts.fileName = path(QStringLiteral("out.vcf"));
    exportAndWait(ExportFormat::Vcf, tableOfRows(2));
    const QByteArray bytes = readAll(m_prompts.fileName);
    EXPECT_EQ(bytes.count("PRODID:-//Orvane//4.0.0\r\n"), 2);
    EXPECT_EQ(bytes.count("BEGIN:VCARD"), 2);
    EXPECT_FALSE(bytes.contains("not from the table"));
    EXPECT_EQ(m_vCardWriter.contacts.count(), 1);
}

TEST_F(ExportControllerTest, CancelledQuestionWritesNothing)
{
    // An empty file name stands for a dismissed dialog: no notice, no file and no finished signal.
    m_prompts.fileName.clear();
    exportAndWait(ExportFormat::Csv, tableOfRows(2));
    EXPECT_EQ(m_prompts.questions.size(), 1);
    EXPECT_TRUE(m_prompts.notices.isEmpty());
    EXPECT_TRUE(filesInFolder().isEmpty());
    EXPECT_EQ(m_finished, 0);
}

TEST_F(ExportControllerTest, EmptyTableIsToldWithoutAsking)
{
    TableSnapshot empty = tableOfRows(0);
    // A table whose only row is blank counts as holding no data, so no file dialog is shown.
    empty.appendRow({ "", "", "", "", "", "" }); // the empty grid's one row
    m_prompts.fileName = path(QStringLiteral("out.csv"));
    exportAndWait(ExportFormat::Csv, empty);
    EXPECT_TRUE(m_prompts.questions.isEmpty());
    EXPECT_EQ(m_prompts.notices, QStringList { QStringLiteral("表格中没有可导出的数据。") });
    EXPECT_TRUE(filesInFolder().isEmpty());
}

// A dialog that hands back a bare name asked about the wrong file; the name
// with its suffix is asked about again before it is replaced.
TEST_F(ExportControllerTest, BareNameIsAskedAboutWithItsSuffix)
{
    const QString withSuffix = path(QStringLiteral("result.csv"));
    plant(withSuffix, "earlier");
    m_prompts.fileName = path(QStringLiteral("result"));

    // Refusing keeps the planted bytes and gives no notice.
    m_prompts.overwrite = false;
    exportAndWait(ExportFormat::Csv, tableOfRows(2));
    EXPECT_EQ(m_prompts.overwriteQuestions, QStringList { withSuffix });
    EXPECT_EQ(readAll(withSuffix), QByteArray("earlier"));
    EXPECT_TRUE(m_prompts.notices.isEmpty());

    m_prompts.overwrite = true;
    exportAndWait(ExportFormat::Csv, tableOfRows(2));
    EXPECT_EQ(m_prompts.overwriteQuestions.size(), 2);
    EXPECT_TRUE(readAll(withSuffix).startsWith("\xEF\xBB\xBF"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("result"))));

    QFile::remove(withSuffix);
    exportAndWait(ExportFormat::Csv, tableOfRows(2));
    EXPECT_EQ(m_prompts.overwriteQuestions.size(), 2) << "nothing to replace, nothing to ask";
    EXPECT_TRUE(QFile::exists(withSuffix));
}

// The dialog asked about the file already: it is replaced without a second
// question, and only by a complete new one; a write that fails on the way
// (a full disk) leaves it as it was.
TEST_F(ExportControllerTest, ChosenExistingFileIsReplacedOnlyWhole)
{
    const QString target = path(QStringLiteral("out.csv"));
    plant(target, "earlier");
    m_prompts.fileName = target;
    {
        // While full is in scope a file can grow to only 4096 bytes, too small for 200 rows, so
        // the write fails. The planted file must survive unchanged and no partial file may remain.
        FileSizeLimit full(4096);
        ASSERT_TRUE(full.active());
        exportAndWait(ExportFormat::Csv, tableOfRows(200));
    }
    ASSERT_EQ(m_prompts.notices.size(), 1);
    EXPECT_TRUE(m_prompts.notices.first().startsWith(QStringLiteral("导出失败：")))
        << m_prompts.notices.first().toStdString();
    EXPECT_EQ(readAll(target), QByteArray("earlier"));
    EXPECT_EQ(filesInFolder(), QStringList { QStringLiteral("out.csv") });

    exportAndWait(ExportFormat::Csv, tableOfRows(200));
    EXPECT_TRUE(m_prompts.notices.last().startsWith(QStringLiteral("已导出 200 条数据到")));
    // 201 line ends: the header plus 200 records.
    EXPECT_EQ(readAll(target).count("\r\n"), 201);
    EXPECT_TRUE(m_prompts.overwriteQuestions.isEmpty());
}

TEST_F(ExportControllerTest, ProgressShowsOnlyPastTenThousandRows)
{
    m_prompts.fileName = path(QStringLiteral("out.csv"));
    // Exactly ProgressThreshold rows show no progress. One more row shows it once, with that
    // total, and hides it once; the values never go down.
    exportAndWait(ExportFormat::Csv, tableOfRows(ExportController::ProgressThreshold));
    EXPECT_TRUE(m_prompts.progressTotals.isEmpty());
    EXPECT_EQ(m_prompts.progressHidden, 0);

    exportAndWait(ExportFormat::Csv, tableOfRows(ExportController::ProgressThreshold + 1));
    EXPECT_EQ(m_prompts.progressTotals, QList<int> { ExportController::ProgressThreshold + 1 });
    EXPECT_EQ(m_prompts.progressHidden, 1);
    ASSERT_FALSE(m_prompts.progressValues.isEmpty());
    EXPECT_TRUE(std::is_sorted(m_prompts.progressValues.begin(), m_prompts.progressValues.end()));
    EXPECT_EQ(m_prompts.progressValues.last(), 10000);
    // One notice for each of the two exports.
    EXPECT_EQ(m_prompts.notices.size(), 2);
}

TEST_F(ExportControllerTest, CancelInTheProgressKeepsTheEarlierFile)
{
    const QString target = path(QStringLiteral("out.vcf"));
    plant(target, "earlier");
    m_prompts.fileName = target;
    m_prompts.overwrite = true;
    // The fake cancels as soon as progress is shown, so the cancel arrives mid-write.
    m_prompts.cancelWhenShown = true;
    QSignalSpy spy(&m_controller, &ExportController::finished);
    exportAndWait(ExportFormat::Vcf, tableOfRows(ExportController::ProgressThreshold + 1));

    ASSERT_EQ(spy.count(), 1);
    // The outcome passed with finished is marked cancelled.
    EXPECT_TRUE(spy.first().first().value<ExportOutcome>().cancelled);
    EXPECT_EQ(readAll(target), QByteArray("earlier"));
    EXPECT_EQ(filesInFolder(), QStringList { QStringLiteral("out.vcf") });
    EXPECT_TRUE(m_prompts.notices.isEmpty()) << "the user knows; no notice";
    EXPECT_EQ(m_prompts.progressHidden, 1);
}

TEST_F(ExportControllerTest, SecondExportWaitsForTheFirst)
{
    m_prompts.fileName = path(QStringLiteral("out.csv"));
    QSignalSpy spy(&m_controller, &ExportController::finished);
    // 20000 rows keep the first write running while the second call arrives. The second call gets
    // a notice but no file question.
    m_controller.exportTable(ExportFormat::Csv, tableOfRows(20000), QString(), QString());
    ASSERT_TRUE(m_controller.isBusy()) << "the click returns while the file is written";
    m_controller.exportTable(ExportFormat::Xlsx, tableOfRows(2), QString(), QString());
    EXPECT_EQ(m_prompts.questions.size(), 1);
    EXPECT_EQ(m_prompts.notices, QStringList { QStringLiteral("正在导出，请等这次导出完成后再试。") });
    ASSERT_TRUE(spy.wait(60000));
    EXPECT_FALSE(m_controller.isBusy());
    EXPECT_TRUE(m_prompts.notices.last().startsWith(QStringLiteral("已导出 20000 条数据到")));
}

// Closing the window mid-export: the export stops and leaves no file.
TEST(ExportControllerLifetimeTest, DestroyedMidExportLeavesNothing)
{
    QTemporaryDir dir;
    FakeExportPrompts prompts;
    prompts.fileName = dir.filePath(QStringLiteral("out.xlsx"));
    VCardWriter vCardWriter;
    auto controller = std::make_unique<ExportController>(&prompts, vCardWriter);
    // 200000 rows keep the controller busy when reset destroys it. Destruction must stop the write
    // and leave no file and no notice.
    controller->exportTable(ExportFormat::Xlsx, tableOfRows(200000), QString(), QString());
    ASSERT_TRUE(controller->isBusy());
    controller.reset();
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(prompts.notices.isEmpty());
}

// An export takes the numbers its cache read ahead instead of reading the
// cells again. The cache's reader here finds one and the same number in every
// cell, so the file shows where its numbers came from.
TEST(ExportControllerCacheTest, ExportUsesTheNumbersReadAhead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::atomic_int reads { 0 };
    FakeExportPrompts prompts;
    VCardWriter vCardWriter;
    // The last argument is the cache's cell reader; reads counts each call, and every call yields
    // the same number.
    ExportController controller(&prompts, vCardWriter, nullptr, [&reads](const QString &) {
        ++reads;
        return ContactFields::of(QStringLiteral("13900000000"));
    });
    controller.setFolder(dir.path());
    const TableSnapshot table = tableOfRows(3);
    // replaceAll hands the contact column to the cache, and waitUntilIdle blocks until the
    // read-ahead is done or 30 s pass.
    controller.contacts().replaceAll(table.columns[TableSnapshot::ContactColumn]);
    ASSERT_TRUE(controller.contacts().waitUntilIdle(30000));
    const int readAhead = reads;

    prompts.fileName = dir.filePath(QStringLiteral("out.csv"));
    QSignalSpy spy(&controller, &ExportController::finished);
    controller.exportTable(ExportFormat::Csv, table, QStringLiteral("餐饮"), QStringLiteral("四川 成都"));
    ASSERT_TRUE(spy.wait(60000));
    EXPECT_EQ(reads, readAhead) << "no cell read again";
    QFile file(prompts.fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The number appears in all three rows, though the table holds numbers in only two, so the
    // export took them from the cache.
    EXPECT_EQ(file.readAll().count(",13900000000,"), 3);
}

} // namespace
