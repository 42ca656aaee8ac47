#pragma once

#include "export/TableExport.h"

#include <QString>

class QWidget;
class ResultTable;
class TvCard;

// What the export commands ask of the user, behind a seam so that the flow
// can run without anyone at the screen.
class ExportPrompts
{
public:
    virtual ~ExportPrompts() = default;
    // The chosen file, or empty when the user cancelled.
    virtual QString saveFileName(
        QWidget *parent, const QString &caption, const QString &proposedPath, const QString &filter)
        = 0;
    // A message box captioned "提示" with an information icon.
    virtual void notify(QWidget *parent, const QString &text) = 0;
};

// The three export buttons of the main window. Each proposes
// keyword_region_yyyyMMdd in the user's documents folder, writes the whole
// file or nothing, and says what happened in a message box.
class ExportCommands
{
public:
    // 导出到CSV
    static void Button1Click(QWidget *parent, const ResultTable &table, const QString &keyword,
        const QString &region, ExportPrompts *prompts = nullptr);
    // 导出到Excel
    static void Button3Click(QWidget *parent, const ResultTable &table, const QString &keyword,
        const QString &region, ExportPrompts *prompts = nullptr);
    // 导出到vcf, through the window's vCard1 (its list is refilled each time).
    static void Button6Click(QWidget *parent, TvCard &vCard1, const ResultTable &table,
        const QString &keyword, const QString &region, ExportPrompts *prompts = nullptr);

    // The grid's header, visible column widths and data rows.
    static ExportTable tableOf(const ResultTable &table);
};
