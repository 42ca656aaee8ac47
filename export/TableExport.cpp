#include "export/TableExport.h"

#include "data/AtomicFile.h"
#include "data/TextHelpers.h"
#include "export/ContactCache.h"
#include "export/ContactFields.h"
#include "export/VCardWriter.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cctype>
#include <deque>
#include <future>
#include <memory>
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

// Text as UTF-8. A lone surrogate half, which UTF-8 has no form for, is
// written as U+FFFD (QString::toUtf8 would make it a '?'). Stateless: each
// piece of text handed over is whole.
QByteArray utf8Of(const QString &text)
{
    QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    return utf8.encode(text);
}

bool writeAll(QIODevice &device, const QByteArray &bytes, QString *error)
{
    if (device.write(bytes) == bytes.size())
        return true;
    *error = device.errorString().isEmpty() ? QStringLiteral("write failed") : device.errorString();
    return false;
}

// Some rows of a text format as UTF-8, and how many of them were written
// (a blank row is not).
struct EncodedBlock
{
    QByteArray bytes;
    int rows = 0;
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

// A cell starting like a formula runs as one in a spreadsheet, and one
// starting with "+" or "-" becomes a number ("+86-28-85550001" is shown as
// -85549943): either way a leading apostrophe keeps it the text it is.
bool needsApostrophe(QStringView text)
{
    if (text.isEmpty())
        return false;
    const char16_t first = text.front().unicode();
    return first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r';
}

// The characters a CSV field is quoted for: '"', ',', CR and LF, all below
// 64, so one compare and one bit test per character (the cells are mostly
// Chinese text and digits).
constexpr quint64 kQuotedBelow64
    = (quint64(1) << '"') | (quint64(1) << ',') | (quint64(1) << '\r') | (quint64(1) << '\n');

bool needsQuotes(QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 64 && (kQuotedBelow64 >> u) & 1)
            return true;
    }
    return false;
}

// One CSV field onto a record: quoted when it holds a quote, a comma or a
// line break, after an apostrophe when a spreadsheet would run it.
void appendCsvField(QString &record, QStringView text)
{
    const bool apostrophe = needsApostrophe(text);
    if (!needsQuotes(text)) {
        if (apostrophe)
            record += u'\'';
        record += text;
        return;
    }
    record += u'"';
    if (apostrophe)
        record += u'\'';
    // Quotes inside are doubled; most quoted cells are lists of numbers
    // with no quote in them, which go on whole.
    for (qsizetype from = 0;;) {
        const qsizetype quote = text.indexOf(u'"', from);
        if (quote < 0) {
            record += text.mid(from);
            break;
        }
        record += text.mid(from, quote + 1 - from);
        record += u'"';
        from = quote + 1;
    }
    record += u'"';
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

// A field from a web page as a card's text value: one line (vcardLine)
// without the blanks around it, the backslash and the semicolon escaped, and
// with `commas` the comma too. The writer escapes the comma itself in the
// name's lines (FN, ORG, SORT-STRING) and nothing in the others.
QString cardValue(const QString &field, bool commas)
{
    QString text = trimText(TableExport::vcardLine(field));
    const auto escaped = [commas](QChar c) {
        return c == QLatin1Char('\\') || c == QLatin1Char(';') || (commas && c == QLatin1Char(','));
    };
    if (std::none_of(text.cbegin(), text.cend(), escaped))
        return text;
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char(';'), QStringLiteral("\\;"));
    if (commas)
        text.replace(QLatin1Char(','), QStringLiteral("\\,"));
    return text;
}

// The contact a listing makes: its name as full name and company, its
// address as a work address, each number of the contact cell a TEL, and a
// note of what the contact cell holds besides numbers, the region and the
// keyword, and the maps it came from, so that the card loses nothing of the
// listing. Every field it
// sets is set anew, so one contact serves row after row.
void fillContact(VCardContact &contact, const TableSnapshot &table, int row, const ContactFields &fields)
{
    contact.version = VCardVersion::V30;
    contact.fullName = cardValue(table.columns[ColName].at(row), false);
    contact.company = contact.fullName;
    contact.addresses.clear();
    contact.phoneNumbers.clear();
    contact.note.clear();
    const QString street = cardValue(table.columns[ColAddress].at(row), true);
    if (!street.isEmpty()) {
        VCardAddress *address = contact.addresses.add();
        address->street = street;
        address->type = VCardFieldType::Work;
    }
    for (const ContactFields::Tel &tel : fields.tels()) {
        VCardPhone *phone = contact.phoneNumbers.add();
        phone->number = tel.value;
        if (tel.mobile) {
            phone->types = { VCardPhoneType::Cell };
        } else {
            phone->types = { VCardPhoneType::Voice };
            phone->fieldType = VCardFieldType::Work;
        }
    }
    for (const QString &text :
        { fields.rest(), table.columns[ColRegion].at(row), table.columns[ColKeyword].at(row) }) {
        const QString line = cardValue(text, true);
        if (!line.isEmpty())
            contact.note.append(line);
    }
    // The maps that showed the listing, named as the "来源" column names them.
    const QString sources = cardValue(table.source(row), true);
    if (!sources.isEmpty())
        contact.note.append(QStringLiteral("来源：") + sources);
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

QStringList TableExport::header(const TableSnapshot &table)
{
    QStringList titles;
    for (int c = 0; c < kColumns; ++c)
        titles.append(table.header.value(c));
    titles << QStringLiteral("手机") << QStringLiteral("固话") << QStringLiteral("来源");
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
    QString field;
    appendCsvField(field, text);
    return field;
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

namespace {
ExportOutcome success(int rows)
{
    ExportOutcome outcome;
    outcome.ok = true;
    outcome.rows = rows;
    return outcome;
}
} // namespace

namespace {
// Every row of the table that is not blank, handed to writeRow with the
// numbers of its contact cell. The progress is asked before each row; an
// error text from writeRow ends the export as a failure. Returns the rows
// written, or the cancel or the failure that ended the loop.
template <typename WriteRow>
ExportOutcome forEachRow(const TableSnapshot &table, const ExportProgress &progress,
    const ContactCache *contacts, WriteRow writeRow)
{
    ProgressGate gate(progress);
    ContactCache::Lookup numbers(contacts);
    int written = 0;
    for (int row = 0; row < table.rowCount(); ++row) {
        if (!gate.proceed(written))
            return cancelled();
        if (TableExport::isBlankRow(table, row))
            continue;
        const QString &error = writeRow(row, numbers.fields(row, table.columns[ColContact].at(row)));
        ++written;
        if (!error.isEmpty())
            return failure(error);
    }
    return success(written);
}

// The same for the text formats, whose rows do not depend on each other:
// blocks of rows are made into text on a few threads of their own while this
// one writes the finished blocks in their order. Reading a big table's cells
// from all over memory is most of an export's time, and that is what the
// threads share. Only a few blocks are under way at once, so the file's text
// is never held whole. The progress is asked before each block; a cancel or a
// failed write ends the export once the blocks under way are done.
// writeRow(text, row, fields) appends a row; each block has its own copy of
// it, so what it keeps between rows is its own.
template <typename WriteRow>
ExportOutcome writeRowsInBlocks(QIODevice &device, const QString &head, const TableSnapshot &table,
    const ExportProgress &progress, const ContactCache *contacts, const WriteRow &writeRow)
{
    QString error;
    if (!head.isEmpty() && !writeAll(device, utf8Of(head), &error))
        return failure(error);

    const auto formatBlock = [&table, contacts, &writeRow](int begin, int end) {
        WriteRow write = writeRow;
        ContactCache::Lookup numbers(contacts);
        QString text;
        EncodedBlock block;
        for (int row = begin; row < end; ++row) {
            if (TableExport::isBlankRow(table, row))
                continue;
            write(text, row, numbers.fields(row, table.columns[ColContact].at(row)));
            ++block.rows;
        }
        block.bytes = utf8Of(text);
        return block;
    };
    // Declared after formatBlock: it waits for its tasks before that goes.
    QThreadPool pool;
    pool.setMaxThreadCount(qMax(1, QThread::idealThreadCount()));
    // The window's export thread runs below the window's; so do its helpers.
    if (QThread::currentThread()->priority() != QThread::InheritPriority)
        pool.setThreadPriority(QThread::currentThread()->priority());
    const size_t underWay = size_t(2 * pool.maxThreadCount());

    std::deque<std::future<EncodedBlock>> pending;
    const int rowCount = table.rowCount();
    int next = 0;
    int written = 0;
    while (next < rowCount || !pending.empty()) {
        while (next < rowCount && pending.size() < underWay) {
            const int end = std::min(rowCount, next + TableExport::ProgressStep);
            auto task = std::make_shared<std::packaged_task<EncodedBlock()>>(
                [&formatBlock, next, end] { return formatBlock(next, end); });
            pending.push_back(task->get_future());
            pool.start([task] { (*task)(); });
            next = end;
        }
        if (progress && !progress(written))
            return cancelled();
        const EncodedBlock block = pending.front().get();
        pending.pop_front();
        if (!writeAll(device, block.bytes, &error))
            return failure(error);
        written += block.rows;
    }
    return success(written);
}
} // namespace

ExportOutcome TableExport::writeCsv(QIODevice &device, const TableSnapshot &table,
    const ExportProgress &progress, const ContactCache *contacts)
{
    if (!device.isWritable())
        return failure(QStringLiteral("device not open for writing"));
    QString head(QChar(0xFEFF)); // the byte-order mark, which Excel needs to read UTF-8
    const QStringList titles = header(table);
    for (int c = 0; c < titles.size(); ++c) {
        if (c > 0)
            head += u',';
        appendCsvField(head, titles[c]);
    }
    head += u"\r\n";

    return writeRowsInBlocks(device, head, table, progress, contacts,
        [&table](QString &text, int row, const ContactFields &fields) {
            for (int c = 0; c < kColumns; ++c) {
                appendCsvField(text, table.columns[size_t(c)].at(row));
                text += u',';
            }
            // A number abroad is written "+" and its digits.
            appendCsvField(text, fields.mobileColumn());
            text += u',';
            appendCsvField(text, fields.fixedColumn());
            text += u',';
            appendCsvField(text, table.source(row));
            text += u"\r\n";
        });
}

ExportOutcome TableExport::writeVcf(QIODevice &device, const TableSnapshot &table, const VCardWriter &writer,
    const ExportProgress &progress, const ContactCache *contacts)
{
    if (!device.isWritable())
        return failure(QStringLiteral("device not open for writing"));
    // One moment for every card of the file: the export's.
    const QDateTime revision = QDateTime::currentDateTimeUtc();
    return writeRowsInBlocks(device, QString(), table, progress, contacts,
        [&table, &writer, &revision, contact = VCardContact()](
            QString &text, int row, const ContactFields &fields) mutable {
            fillContact(contact, table, row, fields);
            contact.updated = revision;
            writer.appendCard(text, contact);
        });
}

ExportOutcome TableExport::writeXlsx(const QString &path, const TableSnapshot &table,
    const ExportProgress &progress, int rowsPerSheet, const ContactCache *contacts)
{
    rowsPerSheet = qBound(1, rowsPerSheet, ExcelRowsPerSheet);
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
        return failure(QStringLiteral("cannot create the workbook"));
    lxw_format *bold = workbook_add_format(workbook);
    format_set_bold(bold);

    const QStringList titles = header(table);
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
                sheet, r, lxw_col_t(column), xlsxCellText(text).toUtf8().constData(), format);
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
            worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), excelColumnWidth(widths[c]), nullptr);
        for (int c = 0; c < titles.size(); ++c)
            writeCell(0, c, titles[c], bold);
        sheetRow = 1;
    };

    const auto errorText = [&]() { return QString::fromUtf8(lxw_strerror(error)); };
    newSheet();
    if (error != LXW_NO_ERROR) {
        lxw_workbook_free(workbook);
        return failure(errorText());
    }
    QString rowError;
    const ExportOutcome rows
        = forEachRow(table, progress, contacts, [&](int row, const ContactFields &fields) -> const QString & {
              if (sheetRow > lxw_row_t(rowsPerSheet))
                  newSheet();
              for (int c = 0; c < kColumns; ++c)
                  writeCell(sheetRow, c, table.columns[size_t(c)].at(row), nullptr);
              writeCell(sheetRow, kColumns, fields.mobileColumn(), nullptr);
              writeCell(sheetRow, kColumns + 1, fields.fixedColumn(), nullptr);
              writeCell(sheetRow, kColumns + 2, table.source(row), nullptr);
              ++sheetRow;
              ++sheetRows.back();
              if (error != LXW_NO_ERROR)
                  rowError = errorText();
              return rowError;
          });
    if (!rows.ok) {
        lxw_workbook_free(workbook);
        return rows;
    }
    if (!rowFilesWritten(sheets)) {
        lxw_workbook_free(workbook);
        return failure(
            QStringLiteral("the rows could not be written to a temporary file (is the disk full?)"));
    }
    // Closing builds the file: a full disk or a missing folder shows here.
    error = workbook_close(workbook);
    if (error != LXW_NO_ERROR)
        return failure(errorText());
    if (!workbookComplete(file, sheetRows))
        return failure(QStringLiteral("the workbook came out incomplete (is the disk full?)"));
    return rows;
}

namespace {
// Runs an export as the body of one of AtomicFile's writers: the export's own
// outcome, or the file's failure when the file could not be put in place.
template <typename Save, typename Write> ExportOutcome saveAtomically(Save save, Write write)
{
    ExportOutcome outcome;
    QString error;
    const bool saved = save(
        [&](auto &target, QString *why) {
            outcome = write(target);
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

template <typename Write> ExportOutcome saveThroughDevice(const QString &fileName, Write write)
{
    return saveAtomically(
        [&](const auto &body, QString *error) {
            return AtomicFile::write(
                fileName, [&](QIODevice &device, QString *why) { return body(device, why); }, error);
        },
        write);
}
} // namespace

ExportOutcome TableExport::saveCsv(
    const QString &fileName, const TableSnapshot &table, const ExportProgress &progress)
{
    Options options;
    options.progress = progress;
    return save(ExportFormat::Csv, fileName, table, options);
}

ExportOutcome TableExport::saveVcf(const QString &fileName, const TableSnapshot &table,
    const VCardWriter &writer, const ExportProgress &progress)
{
    Options options;
    options.progress = progress;
    options.writer = &writer;
    return save(ExportFormat::Vcf, fileName, table, options);
}

ExportOutcome TableExport::saveXlsx(
    const QString &fileName, const TableSnapshot &table, const ExportProgress &progress, int rowsPerSheet)
{
    Options options;
    options.progress = progress;
    options.rowsPerSheet = rowsPerSheet;
    return save(ExportFormat::Xlsx, fileName, table, options);
}

ExportOutcome TableExport::save(
    ExportFormat format, const QString &fileName, const TableSnapshot &table, const Options &options)
{
    switch (format) {
    case ExportFormat::Csv:
        return saveThroughDevice(fileName,
            [&](QIODevice &device) { return writeCsv(device, table, options.progress, options.contacts); });
    case ExportFormat::Vcf: {
        const VCardWriter plain;
        const VCardWriter &writer = options.writer ? *options.writer : plain;
        return saveThroughDevice(fileName, [&](QIODevice &device) {
            return writeVcf(device, table, writer, options.progress, options.contacts);
        });
    }
    case ExportFormat::Xlsx:
        break;
    }
    return saveAtomically(
        [&](const auto &body, QString *error) {
            return AtomicFile::writeThroughPath(
                fileName, [&](const QString &path, QString *why) { return body(path, why); }, error);
        },
        [&](const QString &temporaryPath) {
            return writeXlsx(temporaryPath, table, options.progress, options.rowsPerSheet, options.contacts);
        });
}
