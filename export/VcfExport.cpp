#include "export/VcfExport.h"

#include "data/TextHelpers.h"
#include "export/ContactFields.h"
#include "export/RowBlockWriter.h"
#include "export/VCardWriter.h"

#include <QDateTime>
#include <QIODevice>
#include <algorithm>

namespace {

enum Column { ColNumber, ColName, ColContact, ColAddress, ColRegion, ColKeyword };

const QChar kReplacement(0xFFFD);

// A field from a web page as a card's text value: one line (vcardLine)
// without the blanks around it, the backslash and the semicolon escaped, and
// with `commas` the comma too. The writer escapes the comma itself in the
// name's lines (FN, ORG, SORT-STRING) and nothing in the others.
QString cardValue(const QString &field, bool commas)
{
    QString text = trimText(VcfExport::line(field));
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

} // namespace

ExportOutcome VcfExport::write(QIODevice &device, const TableSnapshot &table, const VCardWriter &writer,
    const ExportProgress &progress, const ContactCache *contacts)
{
    if (!device.isWritable())
        return ExportOutcome::failed(QStringLiteral("device not open for writing"));
    // One moment for every card of the file: the export's.
    const QDateTime revision = QDateTime::currentDateTimeUtc();
    return RowBlockWriter::write(device, QString(), table, progress, contacts,
        [&table, &writer, &revision, contact = VCardContact()](
            QString &text, int row, const ContactFields &fields) mutable {
            fillContact(contact, table, row, fields);
            contact.updated = revision;
            writer.appendCard(text, contact);
        });
}

QString VcfExport::line(const QString &text)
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
