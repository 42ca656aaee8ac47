/*
 * Carries out the main window's three export buttons through one shared flow. Each button passes
 * its caption, file extension, dialog filter and writer to that flow. The flow proposes a file
 * name in the documents folder, asks for the file, turns the grid into an export table, writes it
 * and reports the outcome. The questions go through the caller's ExportPrompts when one is given,
 * and otherwise through real dialogs, so the same flow can run without anyone at the screen.
 */
#include "app/ExportCommands.h"

#include "data/ResultTable.h"
#include "export/vCard.h"

#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <functional>

namespace {
// The prompts used when the caller passes none: a native save dialog and a blocking information
// box captioned "提示".
class DialogPrompts final : public ExportPrompts
{
public:
    QString saveFileName(
        QWidget *parent, const QString &caption, const QString &proposedPath, const QString &filter) override
    {
        return QFileDialog::getSaveFileName(parent, caption, proposedPath, filter);
    }
    void notify(QWidget *parent, const QString &text) override
    {
        QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), text, QMessageBox::Ok, parent);
        box.exec();
    }
};

using Saver = std::function<ExportOutcome(const QString &fileName, const ExportTable &table)>;

void runExport(QWidget *parent, const ResultTable &grid, const QString &keyword, const QString &region,
    ExportPrompts *prompts, const QString &caption, const QString &extension, const QString &filter,
    const Saver &save)
{
    DialogPrompts dialogs;
    // The fallback dialogs live on this call's stack, so the reference stays valid for the rest of
    // runExport.
    ExportPrompts &ask = prompts ? *prompts : dialogs;

    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString proposed = QDir(folder).filePath(
        TableExport::proposedFileName(keyword, region, QDate::currentDate(), extension));
    QString fileName = ask.saveFileName(parent, caption, proposed, filter);
    // A cancelled dialog gives an empty name, and the flow ends with nothing written and nothing
    // shown.
    if (fileName.isEmpty())
        return;
    // Only a name with no suffix gets the button's extension: "shops" becomes "shops.csv" for the
    // CSV button, while "shops.txt" is kept as typed.
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QLatin1Char('.') + extension;

    // The grid is read only after the file is chosen, so the rows written are those in the table
    // when the dialog closed.
    const ExportOutcome outcome = save(fileName, ExportCommands::tableOf(grid));
    const QString shown = QDir::toNativeSeparators(fileName);
    if (outcome.ok)
        ask.notify(parent, QStringLiteral("已导出 %1 条数据到：\n%2").arg(outcome.rows).arg(shown));
    else
        ask.notify(parent, QStringLiteral("导出失败：%1\n%2").arg(outcome.error, shown));
}
} // namespace

// Column 0 and row 0 are left out. Widths come from columns 1 to ColumnCount-1, and rows from row
// 1 on, so a grid whose gridRowCount is 5 gives four rows.
ExportTable ExportCommands::tableOf(const ResultTable &table)
{
    ExportTable t;
    t.header = table.headerTexts();
    for (int column = 1; column < ResultTable::ColumnCount; ++column)
        t.widths.append(table.columnWidth(column));
    for (int row = 1; row < table.gridRowCount(); ++row)
        t.rows.append(table.rowTexts(row));
    return t;
}

void ExportCommands::Button1Click(QWidget *parent, const ResultTable &table, const QString &keyword,
    const QString &region, ExportPrompts *prompts)
{
    runExport(parent, table, keyword, region, prompts, QStringLiteral("导出到CSV"), QStringLiteral("csv"),
        QStringLiteral("CSV 文件 (*.csv)"), &TableExport::saveCsv);
}

void ExportCommands::Button3Click(QWidget *parent, const ResultTable &table, const QString &keyword,
    const QString &region, ExportPrompts *prompts)
{
    runExport(parent, table, keyword, region, prompts, QStringLiteral("导出到Excel"), QStringLiteral("xlsx"),
        QStringLiteral("Excel 工作簿 (*.xlsx)"), &TableExport::saveXlsx);
}

void ExportCommands::Button6Click(QWidget *parent, TvCard &vCard1, const ResultTable &table,
    const QString &keyword, const QString &region, ExportPrompts *prompts)
{
    // The writer holds vCard1 by reference; it is called only inside runExport, while the caller's
    // card still exists.
    runExport(parent, table, keyword, region, prompts, QStringLiteral("导出到vcf"), QStringLiteral("vcf"),
        QStringLiteral("vCard 文件 (*.vcf)"), [&vCard1](const QString &fileName, const ExportTable &t) {
            return TableExport::saveVcf(fileName, vCard1, t);
        });
}
