#include "export/TableExport.h"

#include "data/AtomicFile.h"
#include "data/MyFunction.h"
#include "export/ContactNumbers.h"
#include "export/vCard.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <QRegularExpression>
#include <QStringEncoder>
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
// libxlsxwriter stores a carriage return, the one control character that is
// kept, as the seven characters "_x000D_".
const int kStoredEscapeLength = 7;

enum Column { ColNumber, ColName, ColContact, ColAddress, ColRegion, ColKeyword };

const QChar kReplacement(0xFFFD);

ExportOutcome failure(const QString &error)
{
    ExportOutcome outcome;
    outcome.error = error;
    return outcome;
}

ExportOutcome cancelled()
{
    ExportOutcome outcome = failure(QStringLiteral("cancelled"));
    outcome.cancelled = true;
    return outcome;
}

// UTF-8 for the device in chunks: one device write per field would cost more
// than the text itself, and the whole file as one string is what the export
// must not hold. Lone surrogates, which have no UTF-8 form, become U+FFFD.
class Utf8Sink
{
public:
    explicit Utf8Sink(QIODevice &device)
        : m_device(device)
        , m_encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless)
        , m_buffer(kChunk)
    { }

    void append(QStringView text)
    {
        const qsizetype need = m_encoder.requiredSpace(text.size());
        if (m_used + need > kChunk) {
            flush();
            if (need > kChunk) {
                QByteArray large(need, Qt::Uninitialized);
                const char *end = m_encoder.appendToBuffer(large.data(), text);
                send(large.constData(), end - large.constData());
                return;
            }
        }
        const char *end = m_encoder.appendToBuffer(m_buffer.data() + m_used, text);
        m_used = end - m_buffer.data();
    }
    void append(const char *ascii, qsizetype length)
    {
        if (m_used + length > kChunk)
            flush();
        std::copy(ascii, ascii + length, m_buffer.data() + m_used);
        m_used += length;
    }
    void append(char c) { append(&c, 1); }

    bool flush()
    {
        send(m_buffer.data(), m_used);
        m_used = 0;
        return m_error.isEmpty();
    }
    const QString &error() const { return m_error; }

private:
    static constexpr qsizetype kChunk = 64 * 1024;

    void send(const char *data, qsizetype size)
    {
        if (size == 0 || !m_error.isEmpty())
            return;
        if (m_device.write(data, size) != size)
            m_error
                = m_device.errorString().isEmpty() ? QStringLiteral("write failed") : m_device.errorString();
    }

    QIODevice &m_device;
    QStringEncoder m_encoder;
    std::vector<char> m_buffer;
    qsizetype m_used = 0;
    QString m_error;
};

// Calls progress at the start and every ProgressStep rows; false: stop.
class ProgressGate
{
public:
    explicit ProgressGate(const ExportProgress &progress)
        : m_progress(progress)
    { }
    bool proceed(int written)
    {
        if (!m_progress || written % TableExport::ProgressStep != 0)
            return true;
        return m_progress(written);
    }

private:
    const ExportProgress &m_progress;
};

// A cell starting like a formula runs as one in a spreadsheet; only phone-like
// texts (digits, blanks, "+", "-", parentheses, dots) are harmless there.
bool needsApostrophe(QStringView text)
{
    if (text.isEmpty())
        return false;
    static const QString triggers = QStringLiteral("=+-@\t\r");
    if (!triggers.contains(text.front()))
        return false;
    static const QString phoneLike = QStringLiteral("0123456789 +-().");
    for (const QChar c : text) {
        if (!phoneLike.contains(c))
            return true;
    }
    return false;
}

bool needsQuotes(QStringView text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '"' || u == ',' || u == '\r' || u == '\n')
            return true;
    }
    return false;
}

// vCard text escapes for what the writer passes through as it is. The writer
// adds the backslash before commas in FN, ORG and SORT-STRING itself.
QString escapeText(const QString &text, bool commas)
{
    QString out = text;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char(';'), QLatin1String("\\;"));
    if (commas)
        out.replace(QLatin1Char(','), QLatin1String("\\,"));
    return out;
}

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

TvContact contactOf(
    const TableSnapshot &table, int row, const ContactNumbers &numbers, const QDateTime &revision)
{
    TvContact contact;
    contact.vCardVersion = vv30;
    contact.Updated = revision;
    const QString name = escapeText(trimText(TableExport::vcardLine(table.cell(row, ColName))), false);
    contact.FullName = name;
    contact.Company = name;

    for (const ContactNumbers::Number &number : numbers.numbers()) {
        TvPhone *phone = contact.PhoneNumbers.Add();
        phone->PhoneNumber = ContactNumbers::telValue(number);
        if (number.mobile) {
            phone->PhoneType = TvPhoneTypes { ptCell };
        } else {
            phone->PhoneType = TvPhoneTypes { ptVoice };
            phone->FieldType = ftWork;
        }
    }

    const QString address = trimText(TableExport::vcardLine(table.cell(row, ColAddress)));
    if (!address.isEmpty()) {
        TvAddress *adr = contact.Addresses.Add();
        adr->Street = escapeText(address, true);
        adr->AddressType = ftWork;
    }

    // What the contact cell holds besides numbers is kept here, so that the
    // card loses nothing of the listing.
    const QString notes[] = { numbers.rest(), table.cell(row, ColRegion), table.cell(row, ColKeyword) };
    for (const QString &note : notes) {
        const QString text = trimText(TableExport::vcardLine(note));
        if (!text.isEmpty())
            contact.Note.append(escapeText(text, true));
    }
    return contact;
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

// The eight exported cells of a row: the table's six and the two number columns.
template <typename Cell>
void forEachCell(const TableSnapshot &table, int row, const ContactNumbers &numbers, Cell cell)
{
    for (int c = 0; c < kColumns; ++c)
        cell(c, table.columns[size_t(c)].at(row));
    cell(kColumns, numbers.mobileColumn());
    cell(kColumns + 1, numbers.fixedColumn());
}
} // namespace

QStringList TableExport::header(const TableSnapshot &table)
{
    QStringList titles;
    for (int c = 0; c < kColumns; ++c)
        titles.append(table.header.value(c));
    titles << QStringLiteral("手机") << QStringLiteral("固话");
    return titles;
}

bool TableExport::isBlankRow(const TableSnapshot &table, int row)
{
    for (int c = 0; c < kColumns; ++c) {
        const QString &text = table.columns[size_t(c)].at(row);
        for (const QChar ch : text) {
            if (ch.unicode() > 32)
                return false;
        }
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
    const QString value = needsApostrophe(text) ? QLatin1Char('\'') + text : text;
    if (!needsQuotes(value))
        return value;
    QString quoted = value;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString TableExport::xlsxCellText(const QString &text)
{
    // Most cells need nothing: find out without building a new string.
    bool clean = text.size() <= ExcelMaxCellLength;
    for (qsizetype i = 0; clean && i < text.size(); ++i) {
        const QChar c = text[i];
        const ushort u = c.unicode();
        if (isXmlForbidden(u) || u == '\r' || c.isSurrogate() || (u == '_' && startsEscapeLike(text, i)))
            clean = false;
    }
    if (clean)
        return text;

    QString out;
    out.reserve(qMin(text.size(), qsizetype(ExcelMaxCellLength)));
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
        if (stored + weight > ExcelMaxCellLength)
            break;
        out += piece;
        stored += weight;
        if (piece.size() == 2 && weight == 2)
            ++i;
    }
    return out;
}

QString TableExport::vcardLine(const QString &text)
{
    QString out;
    bool changed = false;
    for (qsizetype i = 0; i < text.size() && !changed; ++i) {
        const ushort u = text[i].unicode();
        changed = u < 0x20 || u == 0x85 || u == 0x2028 || u == 0x2029;
    }
    if (!changed)
        return text;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const ushort u = text[i].unicode();
        switch (u) {
        case '\r':
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            out += QLatin1Char(' ');
            break;
        case '\n':
        case 0x0B: // vertical tab
        case 0x0C: // form feed
        case 0x85: // next line
        case 0x2028: // line separator
        case 0x2029: // paragraph separator
            out += QLatin1Char(' ');
            break;
        case '\t':
            out += QLatin1Char('\t');
            break;
        default:
            out += u < 0x20 ? kReplacement : text[i];
        }
    }
    return out;
}

ExportOutcome TableExport::writeCsv(
    QIODevice &device, const TableSnapshot &table, const ExportProgress &progress)
{
    if (!device.isWritable())
        return failure(QStringLiteral("device not open for writing"));
    Utf8Sink sink(device);
    ProgressGate gate(progress);
    const auto field = [&sink](QStringView text) {
        if (!needsApostrophe(text) && !needsQuotes(text))
            sink.append(text);
        else
            sink.append(csvField(text.toString()));
    };
    const auto record = [&](const QStringList &cells) {
        for (int c = 0; c < cells.size(); ++c) {
            if (c > 0)
                sink.append(',');
            field(cells[c]);
        }
        sink.append("\r\n", 2);
    };

    sink.append("\xEF\xBB\xBF", 3);
    record(header(table));
    int written = 0;
    for (int row = 0; row < table.rowCount(); ++row) {
        if (!gate.proceed(written))
            return cancelled();
        if (isBlankRow(table, row))
            continue;
        const ContactNumbers numbers = ContactNumbers::parse(table.columns[ColContact].at(row));
        forEachCell(table, row, numbers, [&](int column, const QString &text) {
            if (column > 0)
                sink.append(',');
            field(text);
        });
        sink.append("\r\n", 2);
        ++written;
        if (!sink.error().isEmpty())
            return failure(sink.error());
    }
    if (!sink.flush())
        return failure(sink.error());
    ExportOutcome outcome;
    outcome.ok = true;
    outcome.rows = written;
    return outcome;
}

ExportOutcome TableExport::writeVcf(
    QIODevice &device, const TableSnapshot &table, const TvCard &writer, const ExportProgress &progress)
{
    if (!device.isWritable())
        return failure(QStringLiteral("device not open for writing"));
    Utf8Sink sink(device);
    ProgressGate gate(progress);
    // One moment for every card of the file: the export's.
    const QDateTime revision = QDateTime::currentDateTimeUtc();
    int written = 0;
    for (int row = 0; row < table.rowCount(); ++row) {
        if (!gate.proceed(written))
            return cancelled();
        if (isBlankRow(table, row))
            continue;
        TvContact contact
            = contactOf(table, row, ContactNumbers::parse(table.columns[ColContact].at(row)), revision);
        sink.append(writer.ContactToString(contact));
        sink.append("\r\n", 2);
        ++written;
        if (!sink.error().isEmpty())
            return failure(sink.error());
    }
    if (!sink.flush())
        return failure(sink.error());
    ExportOutcome outcome;
    outcome.ok = true;
    outcome.rows = written;
    return outcome;
}

ExportOutcome TableExport::writeXlsx(
    const QString &path, const TableSnapshot &table, const ExportProgress &progress, int rowsPerSheet)
{
    rowsPerSheet = qBound(1, rowsPerSheet, ExcelRowsPerSheet);
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook_options options {};
    // Each row goes to the sheet's temporary file as soon as the next one
    // starts, rather than the whole workbook staying in memory until closed.
    options.constant_memory = LXW_TRUE;
    lxw_workbook *workbook = workbook_new_opt(file.constData(), &options);
    if (!workbook)
        return failure(QStringLiteral("cannot create the workbook"));
    lxw_format *bold = workbook_add_format(workbook);
    format_set_bold(bold);

    const QStringList titles = header(table);
    QVector<int> widths = table.widths;
    widths.resize(kColumns);
    widths << kMobileWidth << kFixedWidth;

    lxw_error error = LXW_NO_ERROR;
    lxw_worksheet *sheet = nullptr;
    std::vector<lxw_worksheet *> sheets;
    std::vector<int> sheetRows; // rows of each sheet, its header included
    lxw_row_t sheetRow = 0;
    std::string utf8;
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const auto writeCell = [&](lxw_row_t r, int column, const QString &text, lxw_format *format) {
        if (error != LXW_NO_ERROR || text.isEmpty())
            return;
        const QString stored = xlsxCellText(text);
        utf8.resize(size_t(encoder.requiredSpace(stored.size())) + 1);
        char *end = encoder.appendToBuffer(utf8.data(), stored);
        *end = '\0';
        error = worksheet_write_string(sheet, r, lxw_col_t(column), utf8.data(), format);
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
            worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), excelColumnWidth(widths[c]), nullptr);
        for (int c = 0; c < titles.size(); ++c)
            writeCell(0, c, titles[c], bold);
        sheetRow = 1;
    };

    ProgressGate gate(progress);
    newSheet();
    int written = 0;
    for (int row = 0; row < table.rowCount() && error == LXW_NO_ERROR; ++row) {
        if (!gate.proceed(written)) {
            lxw_workbook_free(workbook);
            return cancelled();
        }
        if (isBlankRow(table, row))
            continue;
        if (sheetRow > lxw_row_t(rowsPerSheet))
            newSheet();
        const ContactNumbers numbers = ContactNumbers::parse(table.columns[ColContact].at(row));
        forEachCell(table, row, numbers,
            [&](int column, const QString &text) { writeCell(sheetRow, column, text, nullptr); });
        ++sheetRow;
        ++sheetRows.back();
        ++written;
    }
    if (error != LXW_NO_ERROR) {
        lxw_workbook_free(workbook);
        return failure(QString::fromUtf8(lxw_strerror(error)));
    }
    if (!rowFilesWritten(sheets)) {
        lxw_workbook_free(workbook);
        return failure(
            QStringLiteral("the rows could not be written to a temporary file (is the disk full?)"));
    }
    // Closing builds the file: a full disk or a missing folder shows here.
    error = workbook_close(workbook);
    if (error != LXW_NO_ERROR)
        return failure(QString::fromUtf8(lxw_strerror(error)));
    if (!workbookComplete(file, sheetRows))
        return failure(QStringLiteral("the workbook came out incomplete (is the disk full?)"));
    ExportOutcome outcome;
    outcome.ok = true;
    outcome.rows = written;
    return outcome;
}

namespace {
template <typename Write> ExportOutcome saveThroughDevice(const QString &fileName, Write write)
{
    ExportOutcome outcome;
    QString error;
    const bool saved = AtomicFile::write(
        fileName,
        [&](QIODevice &device, QString *why) {
            outcome = write(device);
            *why = outcome.error;
            return outcome.ok;
        },
        &error);
    if (!saved && !outcome.cancelled) {
        outcome.ok = false;
        outcome.error = error;
    }
    return outcome;
}
} // namespace

ExportOutcome TableExport::saveCsv(
    const QString &fileName, const TableSnapshot &table, const ExportProgress &progress)
{
    return saveThroughDevice(fileName, [&](QIODevice &device) { return writeCsv(device, table, progress); });
}

ExportOutcome TableExport::saveVcf(
    const QString &fileName, const TableSnapshot &table, const TvCard &writer, const ExportProgress &progress)
{
    return saveThroughDevice(
        fileName, [&](QIODevice &device) { return writeVcf(device, table, writer, progress); });
}

ExportOutcome TableExport::saveXlsx(
    const QString &fileName, const TableSnapshot &table, const ExportProgress &progress, int rowsPerSheet)
{
    ExportOutcome outcome;
    QString error;
    const bool saved = AtomicFile::writeThroughPath(
        fileName,
        [&](const QString &temporaryPath, QString *why) {
            outcome = writeXlsx(temporaryPath, table, progress, rowsPerSheet);
            *why = outcome.error;
            return outcome.ok;
        },
        &error);
    if (!saved && !outcome.cancelled) {
        outcome.ok = false;
        outcome.error = error;
    }
    return outcome;
}
