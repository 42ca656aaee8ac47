#pragma once

#include "export/ExportRows.h"

#include <QString>

class ContactCache;

// The Excel export: an .xlsx workbook through libxlsxwriter's
// constant-memory mode, which writes to a path only, with its temporary
// files in the folder of that path: a bold header row, the grid's column
// widths and every cell a string, so numbers keep their leading zeros. Past
// rowsPerSheet rows the rows go on in a further sheet under the same header.
class XlsxExport final
{
public:
    // Excel's sheet holds 1,048,576 rows; one of them is the header.
    static constexpr int RowsPerSheet = 1048575;
    // Excel's limit for the text of one cell.
    static constexpr int MaxCellLength = 32767;

    // The numbers as CsvExport::write finds them.
    static ExportOutcome write(const QString &path, const TableSnapshot &table,
        const ExportProgress &progress = {}, int rowsPerSheet = RowsPerSheet,
        const ContactCache *contacts = nullptr);
    // A cell's text as the workbook stores it: every character XML 1.0
    // forbids (controls other than tab and line ends, U+FFFE, U+FFFF, lone
    // surrogates) replaced by U+FFFD, text that a reader would take for an
    // "_xHHHH_" escape escaped itself, and the whole cut so that it stays
    // within Excel's limit counted as stored, escapes included.
    static QString cellText(const QString &text);
    // Excel's column width in characters for a width in pixels, for the
    // default font (Calibri 11, 7 pixels a digit, 5 pixels of padding).
    static double columnWidth(int pixels);
};
