#include "export/CsvExport.h"

#include "export/ContactFields.h"
#include "export/RowBlockWriter.h"

#include <QIODevice>

namespace {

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

} // namespace

ExportOutcome CsvExport::write(QIODevice &device, const TableSnapshot &table, const ExportProgress &progress,
    const ContactCache *contacts)
{
    if (!device.isWritable())
        return ExportOutcome::failed(QStringLiteral("device not open for writing"));
    QString head(QChar(0xFEFF)); // the byte-order mark, which Excel needs to read UTF-8
    const QStringList titles = ExportRows::header(table);
    for (int c = 0; c < titles.size(); ++c) {
        if (c > 0)
            head += u',';
        appendCsvField(head, titles[c]);
    }
    head += u"\r\n";

    return RowBlockWriter::write(device, head, table, progress, contacts,
        [&table](QString &text, int row, const ContactFields &fields) {
            for (int c = 0; c < TableSnapshot::ColumnCount; ++c) {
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

QString CsvExport::field(const QString &text)
{
    QString field;
    appendCsvField(field, text);
    return field;
}
