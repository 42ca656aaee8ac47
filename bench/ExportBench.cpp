#include "BenchSupport.h"
#include "data/AtomicFile.h"
#include "data/ResultTable.h"
#include "export/ContactCache.h"
#include "export/ContactNumbers.h"
#include "export/ExportRows.h"
#include "export/TableExport.h"
#include "export/VCardWriter.h"
#include "export/XlsxExport.h"
#include "support/FakeTableRules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xlsxwriter.h>

// The three exports of a 100,000-row table, each against a bare writer of the
// same output in the same run:
//   csv, vcf  one buffered write of the bytes the export produced;
//   xlsx      bare libxlsxwriter in constant-memory mode writing the same
//             cells (the same texts, header format and column widths).
// Every file the program writes goes to a temporary name, is synced to the
// disk and renamed into place (AtomicFile); the baselines write through the
// same helper, so that the ratio is the writer's own cost. The time of the
// bare write alone (no sync, no rename) is printed beside it.
//
// Two lines per format:
//   export       as in real use: the table filled through addListing while
//                the window's ContactCache reads each row in the background,
//                then the export, which finds every number read already;
//   export-cold  the same export with nothing read ahead: every contact cell
//                is read by the export itself.
// ratio is the export's median wall time over the baseline's (runs of each,
// interleaved). extra_mib is the export's peak resident memory above the
// filled table (and its cache): every format runs in a child forked from the
// process that holds the table, which resets its peak (clear_refs 5) and
// reads VmHWM - VmRSS around one export. The memory the cache holds is the
// heap in use with and without it. The files go to a temporary folder
// (ORVANE_BENCH_DIR, or the system's).

namespace {

using bench::median;
using bench::procStatusMiB;

constexpr int Rows = 100000;
constexpr int Repeats = 3;

// Makes VmHWM start again from the present resident size.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double seconds(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const QStringList Brand
    = { "老码头", "小龙坎", "大龙燚", "蜀九香", "谭鸭血", "巴蜀大宅门", "刘一手", "德庄" };
const QStringList Kind = { "火锅", "串串香", "川菜馆", "茶楼", "酒店", "小吃店" };
const QStringList Road = { "人民南路", "春熙路", "天府大道", "科华北路", "建设路", "玉林西路" };
const QStringList District = { "武侯区", "锦江区", "青羊区", "成华区", "金牛区", "高新区" };

// Numbers as the sites write them: mostly plain mobile and fixed numbers,
// some with brackets, a country code or blanks between the groups.
QString numberOf(int row, int k)
{
    const int v = (row * 7919 + k * 104729) % 100000000;
    const auto digits
        = [](int value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); };
    switch ((row + k) % 6) {
    case 0:
    case 1:
    case 2:
        return QStringLiteral("13") + QString::number(5 + v % 5) + digits(v, 8);
    case 3:
        return QStringLiteral("028-8") + digits(v % 10000000, 7);
    case 4:
        return QStringLiteral("(028)8") + digits(v % 10000000, 7);
    default:
        return row % 2 ? QStringLiteral("+86 28 8%1 %2").arg(digits(v % 1000, 3), digits(v % 10000, 4))
                       : QStringLiteral("028 8%1 %2").arg(digits(v % 1000, 3), digits(v % 10000, 4));
    }
}

struct FilledTable
{
    TableCounters counters;
    FakeTableRules rules;
    ResultTable table { counters, rules };
    ContactCache contacts;
};

// Through addListing, so the cells are what a run leaves in the table, with
// the cache following the table as the window has it.
FilledTable *fill()
{
    auto *filled = new FilledTable;
    filled->table.setUpHeader();
    filled->contacts.follow(filled->table);
    for (int i = 0; i < Rows; ++i) {
        QStringList numbers;
        for (int k = 0; k <= i % 3; ++k)
            numbers.append(numberOf(i, k));
        filled->table.addListing(
            Brand[i % Brand.size()] + Kind[i % Kind.size()] + QStringLiteral("(%1店)").arg(i),
            numbers.join(QLatin1Char(',')),
            QStringLiteral("成都市") + District[i % District.size()] + Road[(i / 7) % Road.size()]
                + QStringLiteral("%1号").arg(i % 900 + 1),
            QStringLiteral("四川 成都"), QStringLiteral("餐饮 火锅"));
    }
    return filled;
}

double heapMiB()
{
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A baseline writes its file at a path, either through the program's helper
// for files (synced, renamed into place) or bare.
using Baseline = std::function<void(const QString &path, bool atomic)>;

Baseline plainWrite(const QString &exported)
{
    auto bytes = std::make_shared<QByteArray>(readAll(exported));
    return [bytes](const QString &path, bool atomic) {
        if (atomic) {
            AtomicFile::writeBytes(path, *bytes);
            return;
        }
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(*bytes);
        file.close();
    };
}

// The cells the Excel export writes, as UTF-8, made before the clock runs.
Baseline bareWorkbook(const TableSnapshot &table)
{
    auto cells = std::make_shared<std::vector<std::vector<std::string>>>();
    const auto utf8 = [](const QString &text) { return XlsxExport::cellText(text).toStdString(); };
    std::vector<std::string> header;
    for (const QString &title : ExportRows::header(table))
        header.push_back(utf8(title));
    cells->push_back(header);
    for (int r = 0; r < table.rowCount(); ++r) {
        const ContactNumbers numbers = ContactNumbers::parse(table.cell(r, 2));
        std::vector<std::string> row;
        for (int c = 0; c < TableSnapshot::ColumnCount; ++c)
            row.push_back(utf8(table.cell(r, c)));
        row.push_back(utf8(numbers.mobileColumn()));
        row.push_back(utf8(numbers.fixedColumn()));
        cells->push_back(row);
    }
    std::vector<double> widths;
    for (int c = 0; c < TableSnapshot::ColumnCount; ++c)
        widths.push_back(XlsxExport::columnWidth(table.widths.value(c)));
    widths.push_back(XlsxExport::columnWidth(200));
    widths.push_back(XlsxExport::columnWidth(220));
    const auto write = [cells, widths](const QString &path) {
        const QByteArray file = QFile::encodeName(path);
        lxw_workbook_options options {};
        options.constant_memory = LXW_TRUE;
        lxw_workbook *workbook = workbook_new_opt(file.constData(), &options);
        lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);
        lxw_format *bold = workbook_add_format(workbook);
        format_set_bold(bold);
        for (size_t c = 0; c < widths.size(); ++c)
            worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), widths[c], nullptr);
        for (size_t r = 0; r < cells->size(); ++r) {
            for (size_t c = 0; c < (*cells)[r].size(); ++c) {
                const std::string &text = (*cells)[r][c];
                if (!text.empty())
                    worksheet_write_string(
                        sheet, lxw_row_t(r), lxw_col_t(c), text.c_str(), r ? nullptr : bold);
            }
        }
        return workbook_close(workbook) == LXW_NO_ERROR;
    };
    return [write](const QString &path, bool atomic) {
        if (atomic)
            AtomicFile::writeThroughPath(
                path, [&](const QString &temporary, QString *) { return write(temporary); });
        else
            write(path);
    };
}

struct Figures
{
    double ratio = 0;
    double extraMiB = 0;
    double exportMs = 0;
    double baselineMs = 0;
    double bareMs = 0;
    int rows = 0;
};

Figures measure(const std::function<ExportOutcome(const QString &)> &exportTo,
    const std::function<Baseline(const QString &exported)> &baselineOf, const QString &folder, int repeats)
{
    Figures figures;
    const QString out = QDir(folder).filePath(QStringLiteral("export"));
    const QString bare = QDir(folder).filePath(QStringLiteral("bare"));
    resetPeak();
    const double before = procStatusMiB("VmRSS");
    figures.rows = exportTo(out).rows;
    figures.extraMiB = procStatusMiB("VmHWM") - before;

    const Baseline baseline = baselineOf(out);
    std::vector<double> exports;
    std::vector<double> baselines;
    std::vector<double> bareWrites;
    for (int i = 0; i < repeats; ++i) {
        exports.push_back(seconds([&] { exportTo(out); }));
        baselines.push_back(seconds([&] { baseline(bare, true); }));
        bareWrites.push_back(seconds([&] { baseline(bare, false); }));
    }
    figures.exportMs = median(exports) * 1000;
    figures.baselineMs = median(baselines) * 1000;
    figures.bareMs = median(bareWrites) * 1000;
    figures.ratio = figures.exportMs / figures.baselineMs;
    return figures;
}

// Runs `body` in a child forked from this process and prints its figures.
Figures inChild(const char *line, const char *format, const std::function<Figures()> &body)
{
    Figures figures;
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return figures;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        const Figures measured = body();
        const ssize_t sent = write(pipeFds[1], &measured, sizeof measured);
        _exit(sent == ssize_t(sizeof measured) ? 0 : 1);
    }
    close(pipeFds[1]);
    const bool received = read(pipeFds[0], &figures, sizeof figures) == ssize_t(sizeof figures);
    close(pipeFds[0]);
    waitpid(child, nullptr, 0);
    if (!received)
        return Figures();
    std::printf(
        "%s %s rows=%d ratio=%.2f extra_mib=%.1f\n", line, format, Rows, figures.ratio, figures.extraMiB);
    std::printf(
        "    (%s %s: export %.1f ms, baseline %.1f ms, bare write %.1f ms = ratio %.2f, %d rows written)\n",
        line, format, figures.exportMs, figures.baselineMs, figures.bareMs, figures.exportMs / figures.bareMs,
        figures.rows);
    std::fflush(stdout);
    return figures;
}

void BM_Export100k(benchmark::State &state)
{
    for (auto _ : state) {
        std::unique_ptr<FilledTable> filled(fill());
        // The rows arrive over hours in real use; here the reading catches up.
        filled->contacts.waitUntilIdle(600000);
        const TableSnapshot table = filled->table.snapshot();

        // What the cache holds: the heap with it and without it.
        malloc_trim(0);
        const double withCache = heapMiB();
        filled->contacts.replaceAll({});
        filled->contacts.waitUntilIdle(600000);
        malloc_trim(0);
        const double cacheMiB = withCache - heapMiB();
        // Reading every row in the background, as after a stored session is
        // put back.
        const double readMs = seconds([&] {
            filled->contacts.replaceAll(table.columns[TableSnapshot::ContactColumn]);
            filled->contacts.waitUntilIdle(600000);
        }) * 1000;
        std::printf("    (cache: %d cells, %.1f MiB; reading all rows in the background %.0f ms)\n",
            filled->contacts.size(), cacheMiB, readMs);
        malloc_trim(0);

        const QString base = qEnvironmentVariable("ORVANE_BENCH_DIR", QDir::tempPath());
        QTemporaryDir folder(QDir(base).filePath(QStringLiteral("orvane-bench-XXXXXX")));
        const VCardWriter vCardWriter;
        const auto exportOf = [&](ExportFormat format, const ContactCache *contacts) {
            return [&, format, contacts](const QString &path) {
                TableExport::Options options;
                options.contacts = contacts;
                options.writer = &vCardWriter;
                return TableExport::save(format, path, table, options);
            };
        };
        const auto bytesOf = [](const QString &exported) { return plainWrite(exported); };
        const auto workbookOf = [&](const QString &) { return bareWorkbook(table); };

        struct Run
        {
            const char *name;
            ExportFormat format;
            std::function<Baseline(const QString &)> baseline;
        };
        const Run runs[] = { { "csv", ExportFormat::Csv, bytesOf },
            { "xlsx", ExportFormat::Xlsx, workbookOf }, { "vcf", ExportFormat::Vcf, bytesOf } };
        for (const Run &run : runs) {
            const Figures warm = inChild("export", run.name, [&] {
                return measure(exportOf(run.format, &filled->contacts), run.baseline, folder.path(), 11);
            });
            const Figures cold = inChild("export-cold", run.name,
                [&] { return measure(exportOf(run.format, nullptr), run.baseline, folder.path(), 3); });
            state.counters[std::string(run.name) + "_ratio"] = warm.ratio;
            state.counters[std::string(run.name) + "_extra_MiB"] = warm.extraMiB;
            state.counters[std::string(run.name) + "_cold_ratio"] = cold.ratio;
        }
        state.counters["cache_MiB"] = cacheMiB;
    }
}
BENCHMARK(BM_Export100k)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
