#include "export/TableExport.h"

#include "data/MyFunction.h"
#include "export/vCard.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <xlsxwriter.h>

namespace {
const int kColumns = 6;
// Excel's limit for the text of one cell.
const int kMaxCellLength = 32767;

enum Column { ColNumber, ColName, ColContact, ColAddress, ColRegion, ColKeyword };

QString cellOf(const QStringList &row, int column)
{
    return row.value(column);
}

// A cell starting like a formula runs as one in a spreadsheet; only phone-like
// texts (digits, blanks, "+", "-", parentheses, dots) are harmless there.
QString neutraliseFormula(const QString &text)
{
    if (text.isEmpty())
        return text;
    static const QString triggers = QStringLiteral("=+-@\t\r");
    if (!triggers.contains(text.front()))
        return text;
    static const QRegularExpression phoneLike(QStringLiteral("^[0-9 +\\-().]*$"));
    return phoneLike.match(text).hasMatch() ? text : QLatin1Char('\'') + text;
}

// A field from a web page as one vCard line: CR and LF become spaces.
QString oneLine(const QString &text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    out.replace(QLatin1Char('\r'), QLatin1Char(' '));
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out;
}

// vCard text escapes for what the writer passes through as it is. The writer
// adds the backslash before commas in FN and ORG itself.
QString escapeText(const QString &text, bool commas)
{
    QString out = text;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char(';'), QLatin1String("\\;"));
    if (commas)
        out.replace(QLatin1Char(','), QLatin1String("\\,"));
    return out;
}

// Spreadsheet readers turn "_xHHHH_" in a cell into the character HHHH, and
// libxlsxwriter passes such text through; escaping its underscore keeps the
// text as it was.
QString escapeXlsxText(const QString &text)
{
    static const QRegularExpression escapeLike(QStringLiteral("_(?=x[0-9A-Fa-f]{4}_)"));
    QString out = text;
    out.replace(escapeLike, QStringLiteral("_x005F_"));
    return out;
}

bool isMobileNumber(const QString &number)
{
    static const QRegularExpression mobile(QStringLiteral("^(\\+?86)?1\\d{10}$"));
    return mobile.match(number).hasMatch();
}

QVector<QStringList> nonBlankRows(const ExportTable &table)
{
    QVector<QStringList> rows;
    for (const QStringList &row : table.rows) {
        if (!TableExport::isBlankRow(row))
            rows.append(row);
    }
    return rows;
}

ExportOutcome failure(const QString &error)
{
    ExportOutcome outcome;
    outcome.error = error;
    return outcome;
}

ExportOutcome writeAll(QIODevice &device, const QByteArray &bytes, int rows)
{
    if (!device.isWritable())
        return failure(QStringLiteral("device not open for writing"));
    if (device.write(bytes) != bytes.size())
        return failure(device.errorString());
    ExportOutcome outcome;
    outcome.ok = true;
    outcome.rows = rows;
    return outcome;
}

template <typename Writer> ExportOutcome saveThroughTemporary(const QString &fileName, Writer write)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return failure(file.errorString());
    ExportOutcome outcome = write(file);
    if (!outcome.ok) {
        file.cancelWriting();
        return outcome;
    }
    if (!file.commit())
        return failure(file.errorString());
    return outcome;
}
} // namespace

bool TableExport::isBlankRow(const QStringList &row)
{
    for (int c = 0; c < kColumns; ++c) {
        if (!trimText(cellOf(row, c)).isEmpty())
            return false;
    }
    return true;
}

QString TableExport::proposedFileName(
    const QString &keyword, const QString &region, const QDate &date, const QString &extension)
{
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]"));
    QStringList parts;
    for (const QString &part : { keyword, region }) {
        QString clean = trimText(part);
        clean.replace(unsafe, QStringLiteral("_"));
        if (!clean.isEmpty())
            parts.append(clean);
    }
    parts.append(date.toString(QStringLiteral("yyyyMMdd")));
    return parts.join(QLatin1Char('_')) + QLatin1Char('.') + extension;
}

double TableExport::excelColumnWidth(int pixels)
{
    if (pixels <= 0)
        return 0;
    if (pixels <= 12)
        return pixels / 12.0;
    return (pixels - 5) / 7.0;
}

QString TableExport::csvField(const QString &text)
{
    const QString value = neutraliseFormula(text);
    static const QRegularExpression special(QStringLiteral("[\",\r\n]"));
    if (!value.contains(special))
        return value;
    QString quoted = value;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

ExportOutcome TableExport::writeCsv(QIODevice &device, const ExportTable &table)
{
    const QVector<QStringList> rows = nonBlankRows(table);
    QString text;
    const auto record = [&text](const QStringList &cells) {
        QStringList fields;
        for (int c = 0; c < kColumns; ++c)
            fields.append(csvField(cellOf(cells, c)));
        text += fields.join(QLatin1Char(','));
        text += QLatin1String("\r\n");
    };
    record(table.header);
    for (const QStringList &row : rows)
        record(row);
    return writeAll(device, QByteArray("\xEF\xBB\xBF") + text.toUtf8(), rows.size());
}

ExportOutcome TableExport::writeXlsx(QIODevice &device, const ExportTable &table)
{
    // libxlsxwriter writes to a path only: build the workbook in a private
    // folder, then hand its bytes to the device.
    QTemporaryDir folder;
    if (!folder.isValid())
        return failure(folder.errorString());
    const QByteArray path = QFile::encodeName(folder.filePath(QStringLiteral("export.xlsx")));
    QByteArray tmpdir = QFile::encodeName(folder.path());
    lxw_workbook_options options {};
    options.tmpdir = tmpdir.data();
    lxw_workbook *workbook = workbook_new_opt(path.constData(), &options);
    if (!workbook)
        return failure(QStringLiteral("cannot create the workbook"));
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format *bold = workbook_add_format(workbook);
    format_set_bold(bold);

    lxw_error error = LXW_NO_ERROR;
    const auto writeCell = [&](int row, int column, const QString &text, lxw_format *format) {
        if (error != LXW_NO_ERROR)
            return;
        const QByteArray utf8 = escapeXlsxText(text.left(kMaxCellLength)).toUtf8();
        error = worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(column), utf8.constData(), format);
    };

    for (int c = 0; c < kColumns; ++c) {
        worksheet_set_column(
            sheet, lxw_col_t(c), lxw_col_t(c), excelColumnWidth(table.widths.value(c, 64)), nullptr);
        writeCell(0, c, cellOf(table.header, c), bold);
    }
    const QVector<QStringList> rows = nonBlankRows(table);
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < kColumns; ++c)
            writeCell(r + 1, c, cellOf(rows[r], c), nullptr);
    }

    const lxw_error closed = workbook_close(workbook);
    if (error == LXW_NO_ERROR)
        error = closed;
    if (error != LXW_NO_ERROR)
        return failure(QString::fromUtf8(lxw_strerror(error)));

    QFile built(QFile::decodeName(path));
    if (!built.open(QIODevice::ReadOnly))
        return failure(built.errorString());
    return writeAll(device, built.readAll(), rows.size());
}

int TableExport::fillContacts(TvCard &vCard1, const ExportTable &table)
{
    vCard1.vContacts.Clear();
    static const QRegularExpression blanks(QStringLiteral("[\\x00-\\x20]+"));
    for (const QStringList &row : nonBlankRows(table)) {
        TvContact *contact = vCard1.vContacts.Add();
        contact->vCardVersion = vv30;
        const QString name = escapeText(trimText(oneLine(cellOf(row, ColName))), false);
        contact->FullName = name;
        contact->Company = name;

        const QStringList numbers = cellOf(row, ColContact).split(blanks, Qt::SkipEmptyParts);
        for (const QString &number : numbers) {
            TvPhone *phone = contact->PhoneNumbers.Add();
            phone->PhoneNumber = escapeText(number, true);
            phone->PhoneType = TvPhoneTypes { isMobileNumber(number) ? ptCell : ptVoice };
        }

        const QString address = trimText(oneLine(cellOf(row, ColAddress)));
        if (!address.isEmpty()) {
            TvAddress *adr = contact->Addresses.Add();
            adr->Street = escapeText(address, true);
            adr->AddressType = ftWork;
        }

        for (const int column : { ColRegion, ColKeyword }) {
            const QString text = trimText(oneLine(cellOf(row, column)));
            if (!text.isEmpty())
                contact->Note.append(escapeText(text, true));
        }
    }
    return vCard1.vContacts.Count();
}

ExportOutcome TableExport::writeVcf(QIODevice &device, TvCard &vCard1, const ExportTable &table)
{
    ExportOutcome outcome;
    outcome.rows = fillContacts(vCard1, table);
    outcome.ok = vCard1.SaveToStream(device, &outcome.error);
    return outcome;
}

ExportOutcome TableExport::saveCsv(const QString &fileName, const ExportTable &table)
{
    return saveThroughTemporary(fileName, [&](QIODevice &file) { return writeCsv(file, table); });
}

ExportOutcome TableExport::saveXlsx(const QString &fileName, const ExportTable &table)
{
    return saveThroughTemporary(fileName, [&](QIODevice &file) { return writeXlsx(file, table); });
}

ExportOutcome TableExport::saveVcf(const QString &fileName, TvCard &vCard1, const ExportTable &table)
{
    ExportOutcome outcome;
    outcome.rows = fillContacts(vCard1, table);
    outcome.ok = vCard1.SaveToFile(fileName, &outcome.error);
    return outcome;
}
