#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

class QDate;
class QIODevice;
class TvCard;

// The result table as the exports see it: its six visible columns ("编号",
// "标题名称", "联系方式", "地址", "区域", "关键字"), taken from the grid so
// that the writers need no window.
struct ExportTable
{
    QStringList header; // the six column titles
    QVector<int> widths; // the grid's widths of those columns, in pixels
    QVector<QStringList> rows; // the grid's data rows in order, six cells each
};

struct ExportOutcome
{
    bool ok = false;
    int rows = 0; // listings written
    QString error; // why it failed, for the user
};

// The three exports of the result table. Rows whose six cells are all blank
// (the empty grid's one row, for instance) are left out of every format.
class TableExport
{
public:
    // CSV: RFC 4180 quoting, the header row first, UTF-8 with a byte-order
    // mark and CR LF record ends, which is what Excel needs to read Chinese
    // text. A cell that a spreadsheet would run as a formula is written with
    // a leading apostrophe; phone-like texts such as "+86 10" stay as they are.
    static ExportOutcome writeCsv(QIODevice &device, const ExportTable &table);
    // An .xlsx workbook with one sheet: a bold header row, the grid's column
    // widths, and every cell a string so that numbers keep leading zeros.
    static ExportOutcome writeXlsx(QIODevice &device, const ExportTable &table);
    // vCard 3.0 through vCard1, one contact per listing (see fillContacts).
    static ExportOutcome writeVcf(QIODevice &device, TvCard &vCard1, const ExportTable &table);

    // The same, each writing a temporary file beside fileName and renaming it
    // into place, so a failure never leaves a half-written file.
    static ExportOutcome saveCsv(const QString &fileName, const ExportTable &table);
    static ExportOutcome saveXlsx(const QString &fileName, const ExportTable &table);
    static ExportOutcome saveVcf(const QString &fileName, TvCard &vCard1, const ExportTable &table);

    // Clears vCard1's list and adds one contact per listing: the name as
    // FullName and Company, every number of the contact cell as its own TEL
    // (CELL for a mobile number, VOICE otherwise), the address as a work ADR
    // and the region and keyword as the note. Texts come from web pages, so a
    // line break becomes a space (a vCard line cannot hold one) and the
    // characters vCard gives a meaning are escaped. Returns the count.
    static int fillContacts(TvCard &vCard1, const ExportTable &table);

    static bool isBlankRow(const QStringList &row);
    // keyword_region_yyyyMMdd.extension, leaving out an empty part and
    // replacing what a file name cannot hold.
    static QString proposedFileName(
        const QString &keyword, const QString &region, const QDate &date, const QString &extension);
    // Excel's column width in characters for a width in pixels, for the
    // default font (Calibri 11, 7 pixels a digit, 5 pixels of padding).
    static double excelColumnWidth(int pixels);
    // One CSV field, quoted when it needs to be.
    static QString csvField(const QString &text);
};
