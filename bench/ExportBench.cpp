#include "data/ResultTable.h"
#include "engine/CollectionRun.h"
#include "export/ContactNumbers.h"
#include "export/TableExport.h"
#include "export/vCard.h"
#include "tests/support/FakeWindowState.h"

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
// ratio is the export's median wall time over the baseline's (three runs of
// each, interleaved). extra_mib is the export's peak resident memory above
// the filled table: every format runs in a child forked from the process
// that holds the table, which resets its peak (clear_refs 5) and reads
// VmHWM - VmRSS around one export. The files go to a temporary folder
// (ORVANE_BENCH_DIR, or the system's).

namespace {

constexpr int Rows = 100000;
constexpr int Repeats = 3;

double statusMiB(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stod(line.substr(prefix.size())) / 1024.0; // kB
    }
    return 0.0;
}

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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
    CollectionRun run;
    FakeWindowState window;
    ResultTable table { run, window };
};

// Through addRowToTable, so the cells are what a run leaves in the table.
FilledTable *fill()
{
    auto *filled = new FilledTable;
    filled->table.InitDataQQTable();
    for (int i = 0; i < Rows; ++i) {
        QStringList numbers;
        for (int k = 0; k <= i % 3; ++k)
            numbers.append(numberOf(i, k));
        filled->table.addRowToTable(
            Brand[i % Brand.size()] + Kind[i % Kind.size()] + QStringLiteral("(%1店)").arg(i),
            numbers.join(QLatin1Char(',')),
            QStringLiteral("成都市") + District[i % District.size()] + Road[(i / 7) % Road.size()]
                + QStringLiteral("%1号").arg(i % 900 + 1),
            QStringLiteral("四川 成都"), QStringLiteral("餐饮 火锅"));
    }
    return filled;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

using Baseline = std::function<void(const QString &path)>;

Baseline plainWrite(const QString &exported)
{
    auto bytes = std::make_shared<QByteArray>(readAll(exported));
    return [bytes](const QString &path) {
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
    const auto utf8 = [](const QString &text) { return TableExport::xlsxCellText(text).toStdString(); };
    std::vector<std::string> header;
    for (const QString &title : TableExport::header(table))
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
        widths.push_back(TableExport::excelColumnWidth(table.widths.value(c)));
    widths.push_back(TableExport::excelColumnWidth(200));
    widths.push_back(TableExport::excelColumnWidth(220));
    return [cells, widths](const QString &path) {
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
        workbook_close(workbook);
    };
}

struct Figures
{
    double ratio = 0;
    double extraMiB = 0;
    double exportMs = 0;
    double baselineMs = 0;
    int rows = 0;
};

Figures measure(const std::function<ExportOutcome(const QString &)> &exportTo,
    const std::function<Baseline(const QString &exported)> &baselineOf, const QString &folder)
{
    Figures figures;
    const QString out = QDir(folder).filePath(QStringLiteral("export"));
    const QString bare = QDir(folder).filePath(QStringLiteral("bare"));
    resetPeak();
    const double before = statusMiB("VmRSS");
    figures.rows = exportTo(out).rows;
    figures.extraMiB = statusMiB("VmHWM") - before;

    const Baseline baseline = baselineOf(out);
    std::vector<double> exports;
    std::vector<double> baselines;
    for (int i = 0; i < Repeats; ++i) {
        exports.push_back(seconds([&] { exportTo(out); }));
        baselines.push_back(seconds([&] { baseline(bare); }));
    }
    figures.exportMs = median(exports) * 1000;
    figures.baselineMs = median(baselines) * 1000;
    figures.ratio = figures.exportMs / figures.baselineMs;
    return figures;
}

// Runs `body` in a child forked from this process and prints its figures.
Figures inChild(const char *format, const std::function<Figures()> &body)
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
        "export %s rows=%d ratio=%.2f extra_mib=%.1f\n", format, Rows, figures.ratio, figures.extraMiB);
    std::printf("    (%s: export %.0f ms, baseline %.0f ms, %d rows written)\n", format, figures.exportMs,
        figures.baselineMs, figures.rows);
    std::fflush(stdout);
    return figures;
}

void BM_Export100k(benchmark::State &state)
{
    for (auto _ : state) {
        std::unique_ptr<FilledTable> filled(fill());
        malloc_trim(0);
        const QString base = qEnvironmentVariable("ORVANE_BENCH_DIR", QDir::tempPath());
        QTemporaryDir folder(QDir(base).filePath(QStringLiteral("orvane-bench-XXXXXX")));
        const TableSnapshot table = filled->table.snapshot();

        // How much of each export finding the numbers takes.
        const double parseMs = seconds([&] {
            for (int r = 0; r < table.rowCount(); ++r)
                benchmark::DoNotOptimize(ContactNumbers::parse(table.cell(r, 2)));
        }) * 1000;
        std::printf("    (finding the numbers of all rows alone: %.0f ms)\n", parseMs);

        const Figures csv = inChild("csv", [&] {
            return measure([&](const QString &path) { return TableExport::saveCsv(path, table); }, plainWrite,
                folder.path());
        });
        const Figures xlsx = inChild("xlsx", [&] {
            return measure([&](const QString &path) { return TableExport::saveXlsx(path, table); },
                [&](const QString &) { return bareWorkbook(table); }, folder.path());
        });
        const TvCard vCard1;
        const Figures vcf = inChild("vcf", [&] {
            return measure([&](const QString &path) { return TableExport::saveVcf(path, table, vCard1); },
                plainWrite, folder.path());
        });
        state.counters["csv_ratio"] = csv.ratio;
        state.counters["csv_extra_MiB"] = csv.extraMiB;
        state.counters["xlsx_ratio"] = xlsx.ratio;
        state.counters["xlsx_extra_MiB"] = xlsx.extraMiB;
        state.counters["vcf_ratio"] = vcf.ratio;
        state.counters["vcf_extra_MiB"] = vcf.extraMiB;
        state.counters["parse_ms"] = parseMs;
    }
}
BENCHMARK(BM_Export100k)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
