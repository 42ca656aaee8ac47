#include "export/XlsxExport.h"

#include "export/ContactFields.h"

#include <QFile>
#include <QFileInfo>
#include <QVector>
#include <cctype>
#include <string>
#include <unzip.h>
#include <vector>
#include <xlsxwriter.h>

namespace {
const int kColumns = TableSnapshot::ColumnCount;
// Widths in pixels of the two number columns, which the grid does not have.
const int kMobileWidth = 200;
const int kFixedWidth = 220;
const int kSourceWidth = 180;
// libxlsxwriter stores a carriage return, the one control character that is
// kept, as the seven characters "_x000D_".
const int kStoredEscapeLength = 7;

const QChar kReplacement(0xFFFD);

bool isXmlForbidden(ushort u)
{
    return (u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF;
}

// "_x" followed by four hex digits and "_": what readers decode as a character.
bool startsEscapeLike(QStringView text, qsizetype at)
{
    if (at + 7 > text.size() || text[at] != QLatin1Char('_') || text[at + 1] != QLatin1Char('x')
        || text[at + 6] != QLatin1Char('_'))
        return false;
    for (qsizetype i = at + 2; i < at + 6; ++i) {
        const QChar c = text[i];
        if (!(c.isDigit() && c.unicode() < 128) && !(c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            && !(c >= QLatin1Char('A') && c <= QLatin1Char('F')))
            return false;
    }
    return true;
}

// libxlsxwriter keeps each sheet's rows in a temporary file and copies them
// into the workbook when it closes, checking none of those writes: a disk
// that fills up on the way leaves a sheet cut short inside a well-formed
// file. The row files are checked before the copy; after it, every sheet is
// read through once (a stream, no more than a buffer held) to see that it
// has all of its rows and ends as a sheet ends.
bool rowFilesWritten(const std::vector<lxw_worksheet *> &sheets)
{
    for (lxw_worksheet *sheet : sheets) {
        FILE *rows = sheet->optimize_tmpfile;
        if (rows && (std::fflush(rows) != 0 || std::ferror(rows)))
            return false;
    }
    return true;
}

bool sheetComplete(unzFile zip, int index, int expectedRows)
{
    const QByteArray name = "xl/worksheets/sheet" + QByteArray::number(index) + ".xml";
    if (unzLocateFile(zip, name.constData(), 1) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    static const std::string rowTag = "<row ";
    static const std::string endTag = "</worksheet>";
    std::vector<char> buffer(256 * 1024);
    std::string piece;
    std::string tail; // the last bytes read
    int rows = 0;
    int read = 0;
    while ((read = unzReadCurrentFile(zip, buffer.data(), unsigned(buffer.size()))) > 0) {
        // Starts with the end of the previous piece, too short to hold a
        // whole tag, so a tag split across two reads is counted once.
        piece.append(buffer.data(), size_t(read));
        for (size_t at = piece.find(rowTag); at != std::string::npos;
             at = piece.find(rowTag, at + rowTag.size()))
            ++rows;
        piece.erase(0, piece.size() - std::min(piece.size(), rowTag.size() - 1));
        tail.append(buffer.data() + std::max(0, read - 64), size_t(std::min(read, 64)));
        tail.erase(0, tail.size() - std::min(tail.size(), size_t(64)));
    }
    // Closing checks the CRC of all that was read.
    const bool intact = unzCloseCurrentFile(zip) == UNZ_OK && read == 0;
    while (!tail.empty() && std::isspace(static_cast<unsigned char>(tail.back())))
        tail.pop_back();
    const bool ends = tail.size() >= endTag.size()
        && tail.compare(tail.size() - endTag.size(), endTag.size(), endTag) == 0;
    return intact && ends && rows == expectedRows;
}

bool workbookComplete(const QByteArray &path, const std::vector<int> &rowsPerSheet)
{
    unzFile zip = unzOpen64(path.constData());
    if (!zip)
        return false;
    bool complete = true;
    for (size_t i = 0; i < rowsPerSheet.size() && complete; ++i)
        complete = sheetComplete(zip, int(i) + 1, rowsPerSheet[i]);
    unzClose(zip);
    return complete;
}

} // namespace

double XlsxExport::columnWidth(int pixels)
{
    if (pixels <= 0)
        return 0;
    if (pixels <= 12)
        return pixels / 12.0;
    return (pixels - 5) / 7.0;
}

QString XlsxExport::cellText(const QString &text)
{
    // Most cells need nothing: find out without building a new string.
    bool clean = text.size() <= MaxCellLength;
    for (qsizetype i = 0; clean && i < text.size(); ++i) {
        const QChar c = text[i];
        const ushort u = c.unicode();
        if (isXmlForbidden(u) || u == '\r' || c.isSurrogate() || (u == '_' && startsEscapeLike(text, i)))
            clean = false;
    }
    if (clean)
        return text;

    QString out;
    out.reserve(qMin(text.size(), qsizetype(MaxCellLength)));
    qsizetype stored = 0; // the length as the file holds it
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const ushort u = c.unicode();
        QString piece;
        qsizetype weight = 1;
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            piece = text.mid(i, 2);
            weight = 2;
        } else if (c.isSurrogate() || isXmlForbidden(u)) {
            piece = kReplacement;
        } else if (u == '_' && startsEscapeLike(text, i)) {
            piece = QStringLiteral("_x005F_");
            weight = kStoredEscapeLength;
        } else {
            piece = c;
            if (u == '\r')
                weight = kStoredEscapeLength;
        }
        if (stored + weight > MaxCellLength)
            break;
        out += piece;
        stored += weight;
        if (piece.size() == 2 && weight == 2)
            ++i;
    }
    return out;
}

ExportOutcome XlsxExport::write(const QString &path, const TableSnapshot &table,
    const ExportProgress &progress, int rowsPerSheet, const ContactCache *contacts)
{
    rowsPerSheet = qBound(1, rowsPerSheet, RowsPerSheet);
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook_options options {};
    // Each row goes to the sheet's temporary file as soon as the next one
    // starts, rather than the whole workbook staying in memory until closed.
    options.constant_memory = LXW_TRUE;
    // Those files go beside the workbook, on the disk that will hold it,
    // rather than in /tmp, which may be a small disk in memory.
    QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    options.tmpdir = folder.data();
    lxw_workbook *workbook = workbook_new_opt(file.constData(), &options);
    if (!workbook)
        return ExportOutcome::failed(QStringLiteral("cannot create the workbook"));
    lxw_format *bold = workbook_add_format(workbook);
    format_set_bold(bold);

    const QStringList titles = ExportRows::header(table);
    QVector<int> widths = table.widths;
    widths.resize(kColumns);
    widths << kMobileWidth << kFixedWidth << kSourceWidth;

    lxw_error error = LXW_NO_ERROR;
    lxw_worksheet *sheet = nullptr;
    std::vector<lxw_worksheet *> sheets;
    std::vector<int> sheetRows; // rows of each sheet, its header included
    lxw_row_t sheetRow = 0;
    const auto writeCell = [&](lxw_row_t r, int column, const QString &text, lxw_format *format) {
        // The stored text has no lone surrogate half left for toUtf8 to
        // turn into a '?'.
        if (error == LXW_NO_ERROR && !text.isEmpty()) {
            error = worksheet_write_string(
                sheet, r, lxw_col_t(column), cellText(text).toUtf8().constData(), format);
        }
    };
    const auto newSheet = [&]() {
        sheet = workbook_add_worksheet(workbook, nullptr);
        if (!sheet) {
            error = LXW_ERROR_MEMORY_MALLOC_FAILED;
            return;
        }
        sheets.push_back(sheet);
        sheetRows.push_back(1);
        for (int c = 0; c < titles.size(); ++c)
            worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), columnWidth(widths[c]), nullptr);
        for (int c = 0; c < titles.size(); ++c)
            writeCell(0, c, titles[c], bold);
        sheetRow = 1;
    };

    const auto errorText = [&]() { return QString::fromUtf8(lxw_strerror(error)); };
    newSheet();
    if (error != LXW_NO_ERROR) {
        lxw_workbook_free(workbook);
        return ExportOutcome::failed(errorText());
    }
    const ExportOutcome rows
        = ExportRows::forEach(table, progress, contacts, [&](int row, const ContactFields &fields) {
              if (sheetRow > lxw_row_t(rowsPerSheet))
                  newSheet();
              for (int c = 0; c < kColumns; ++c)
                  writeCell(sheetRow, c, table.columns[size_t(c)].at(row), nullptr);
              writeCell(sheetRow, kColumns, fields.mobileColumn(), nullptr);
              writeCell(sheetRow, kColumns + 1, fields.fixedColumn(), nullptr);
              writeCell(sheetRow, kColumns + 2, table.source(row), nullptr);
              ++sheetRow;
              ++sheetRows.back();
              return error != LXW_NO_ERROR ? errorText() : QString();
          });
    if (!rows.ok) {
        lxw_workbook_free(workbook);
        return rows;
    }
    if (!rowFilesWritten(sheets)) {
        lxw_workbook_free(workbook);
        return ExportOutcome::failed(
            QStringLiteral("the rows could not be written to a temporary file (is the disk full?)"));
    }
    // Closing builds the file: a full disk or a missing folder shows here.
    error = workbook_close(workbook);
    if (error != LXW_NO_ERROR)
        return ExportOutcome::failed(errorText());
    if (!workbookComplete(file, sheetRows))
        return ExportOutcome::failed(QStringLiteral("the workbook came out incomplete (is the disk full?)"));
    return rows;
}
