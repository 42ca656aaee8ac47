#pragma once

#include "data/TableSnapshot.h"

#include <QString>
#include <QStringList>
#include <functional>

class ContactCache;
class QDate;
class QIODevice;
class VCardWriter;

enum class ExportFormat { Csv, Xlsx, Vcf };

struct ExportOutcome
{
    bool ok = false;
    bool cancelled = false; // stopped on request; nothing was written
    int rows = 0; // listings written
    QString error; // why it failed, for the user
};

// Told the rows written so far, at the start and every ProgressStep rows;
// returning false stops the export, which then writes nothing.
using ExportProgress = std::function<bool(int rowsWritten)>;

// The three exports of a snapshot of the result table. Each streams the rows
// to its file as it goes, so memory stays flat however long the table is, and
// writes the whole file or nothing (the earlier file stays as it was). The
// numbers of the contact cells come from `contacts` where it has read them
// already, and are found on the spot otherwise.
//
// Rows whose six cells are all blank (the empty grid's one row, for
// instance) are left out of every format. CSV and Excel carry two columns
// after the table's six: "手机" (the mobile numbers, 11 digits each) and
// "固话" (fixed lines as area code, "-", number and "-" extension), both
// found in the contact cell by ContactNumbers and separated by a blank.
class TableExport
{
public:
    static constexpr int ProgressStep = 1000;
    // Excel's sheet holds 1,048,576 rows; one of them is the header.
    static constexpr int ExcelRowsPerSheet = 1048575;
    // Excel's limit for the text of one cell.
    static constexpr int ExcelMaxCellLength = 32767;

    // The titles of the exported columns: the table's six, "手机", "固话".
    static QStringList header(const TableSnapshot &table);

    // CSV: RFC 4180 quoting, the header row first, UTF-8 with a byte-order
    // mark and CR LF record ends, which is what Excel needs to read Chinese
    // text. A cell that a spreadsheet would run as a formula or turn into a
    // number, one starting with "=", "+", "-", "@", a tab or a CR ("+86 10
    // 1234 5678" too), is written with a leading apostrophe.
    static ExportOutcome writeCsv(QIODevice &device, const TableSnapshot &table,
        const ExportProgress &progress = {}, const ContactCache *contacts = nullptr);
    // vCard 3.0, one card per listing, each written by `writer` (the
    // window's, whose PRODID they carry) and sent on at once: no list of
    // contacts is built. The name is the full name and the company, every
    // number of the contact cell its own TEL in E.164 (CELL for a mobile
    // number, WORK,VOICE for a fixed line), the address a work ADR; the text
    // of the contact cell that is no number, the region, the keyword and
    // "来源：" with the row's maps make the lines of the note.
    static ExportOutcome writeVcf(QIODevice &device, const TableSnapshot &table, const VCardWriter &writer,
        const ExportProgress &progress = {}, const ContactCache *contacts = nullptr);
    // An .xlsx workbook through libxlsxwriter's constant-memory mode, which
    // writes to a path only, with its temporary files in the folder of
    // `path`: a bold header row, the grid's column widths and
    // every cell a string, so numbers keep their leading zeros. Past
    // rowsPerSheet rows the rows go on in a further sheet under the same
    // header.
    static ExportOutcome writeXlsx(const QString &path, const TableSnapshot &table,
        const ExportProgress &progress = {}, int rowsPerSheet = ExcelRowsPerSheet,
        const ContactCache *contacts = nullptr);

    // The same, through a temporary file renamed over fileName at the end.
    static ExportOutcome saveCsv(
        const QString &fileName, const TableSnapshot &table, const ExportProgress &progress = {});
    static ExportOutcome saveXlsx(const QString &fileName, const TableSnapshot &table,
        const ExportProgress &progress = {}, int rowsPerSheet = ExcelRowsPerSheet);
    static ExportOutcome saveVcf(const QString &fileName, const TableSnapshot &table,
        const VCardWriter &writer, const ExportProgress &progress = {});

    // How save() runs an export, beyond the table and the file.
    struct Options
    {
        ExportProgress progress;
        // Numbers read ahead of the export; none: all found on the spot.
        const ContactCache *contacts = nullptr;
        // The vcf export's writer; none: a writer as it starts.
        const VCardWriter *writer = nullptr;
        int rowsPerSheet = ExcelRowsPerSheet;
    };
    // Any of the three, through a temporary file renamed over fileName.
    static ExportOutcome save(
        ExportFormat format, const QString &fileName, const TableSnapshot &table, const Options &options);

    static bool isBlankRow(const TableSnapshot &table, int row);
    // keyword_region_yyyyMMdd.extension, leaving out an empty part and
    // replacing what a file name cannot hold.
    static QString proposedFileName(
        const QString &keyword, const QString &region, const QDate &date, const QString &extension);
    // Excel's column width in characters for a width in pixels, for the
    // default font (Calibri 11, 7 pixels a digit, 5 pixels of padding).
    static double excelColumnWidth(int pixels);
    // One CSV field, quoted when it needs to be.
    static QString csvField(const QString &text);
    // A cell's text as the workbook stores it: every character XML 1.0
    // forbids (controls other than tab and line ends, U+FFFE, U+FFFF, lone
    // surrogates) replaced by U+FFFD, text that a reader would take for an
    // "_xHHHH_" escape escaped itself, and the whole cut so that it stays
    // within Excel's limit counted as stored, escapes included.
    static QString xlsxCellText(const QString &text);
    // A field from a web page as one vCard line: every kind of line break
    // (CR, LF, VT, FF, U+0085, U+2028, U+2029; CR LF as one) becomes a
    // blank, other control characters U+FFFD.
    static QString vcardLine(const QString &text);
};
