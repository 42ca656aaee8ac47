#include "export/VCardWriter.h"

#include "data/AtomicFile.h"
#include "data/MyFunction.h"

#include <QBuffer>
#include <QFileDevice>
#include <QStringBuilder>
#include <QStringEncoder>
#include <cmath>
#include <utility>

namespace {
const QLatin1String kLf("\n");
const QLatin1String kCrLf("\r\n");
const int kPhotoPiece = 74;

QString phoneTypeText(VCardPhoneTypes types)
{
    static const char *const words[] = { "TEXT", "VOICE", "FAX", "CELL", "VIDEO", "PAGER", "TEXTPHONE" };
    QString text;
    for (int type = int(VCardPhoneType::Text); type <= int(VCardPhoneType::TextPhone); ++type) {
        if (!types.contains(VCardPhoneType(type)))
            continue;
        if (!text.isEmpty())
            text += QLatin1Char(',');
        text += QLatin1String(words[type]);
    }
    return text;
}

QString imageTypeWord(VCardImageType type)
{
    switch (type) {
    case VCardImageType::Gif:
        return QStringLiteral("GIF");
    case VCardImageType::Png:
        return QStringLiteral("PNG");
    case VCardImageType::Jpeg:
        break;
    }
    return QStringLiteral("JPEG");
}

// Each line followed by `end`.
QString joinLines(const QStringList &lines, QLatin1String end)
{
    qsizetype size = 0;
    for (const QString &line : lines)
        size += line.size() + end.size();
    QString text;
    text.reserve(size);
    for (const QString &line : lines) {
        text += line;
        text += end;
    }
    return text;
}

QString photoBlock(const VCardContact &contact)
{
    const VCardVersion v = contact.version;
    const QString word = imageTypeWord(contact.photoType);
    if (contact.photoEncoding == VCardPhotoEncoding::ExternalUrl) {
        if (contact.photoUrl.isEmpty())
            return QString();
        QString header;
        if (v == VCardVersion::V21)
            header = QStringLiteral("PHOTO;") + word + QLatin1Char(':');
        else if (v == VCardVersion::V40)
            header = QStringLiteral("PHOTO;MEDIATYPE=image/") + word.toLower() + QLatin1Char(':');
        else
            header = QStringLiteral("PHOTO;TYPE=") + word + QLatin1Char(':');
        return header + contact.photoUrl + kLf;
    }

    const QString data = contact.photoText();
    if (data.isEmpty())
        return QString();
    QString block = (v == VCardVersion::V21 ? QStringLiteral("PHOTO;ENCODING=b;TYPE=")
                                            : QStringLiteral("PHOTO;ENCODING=BASE64;TYPE="))
        + word + QLatin1Char(':') + kCrLf;
    for (int at = 0; at < data.size(); at += kPhotoPiece)
        block += QLatin1Char(' ') + data.mid(at, kPhotoPiece) + kCrLf;
    return block;
}
} // namespace

VCardWriter::VCardWriter()
    : contacts(this)
{ }

VCardWriter::VCardWriter(const VCardWriter &other)
    : contacts(this)
    , prodId(other.prodId)
{
    contacts.assign(other.contacts);
}

VCardWriter &VCardWriter::operator=(const VCardWriter &other)
{
    if (this != &other) {
        contacts.assign(other.contacts);
        prodId = other.prodId;
    }
    return *this;
}

QString VCardWriter::escapeCommas(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char(','), QStringLiteral("\\,"));
    return out;
}

QString VCardWriter::encodeQuotedPrintable(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('='), QLatin1String("=3D"));
    out.replace(QLatin1Char('\r'), QLatin1String("=0D"));
    out.replace(QLatin1Char('\n'), QLatin1String("=0A"));
    return out;
}

QLatin1String VCardWriter::prefParam(bool preferred, VCardVersion version)
{
    if (!preferred)
        return QLatin1String();
    return QLatin1String(version == VCardVersion::V21 ? ";PREF" : ";TYPE=PREF");
}

QLatin1String VCardWriter::typeParam(VCardFieldType type, VCardVersion version)
{
    // A card without a version takes the 3.0 introducer, like its other lines.
    const bool v21 = version == VCardVersion::V21;
    switch (type) {
    case VCardFieldType::Work:
        return QLatin1String(v21 ? ";WORK" : ";TYPE=WORK");
    case VCardFieldType::Home:
        return QLatin1String(v21 ? ";HOME" : ";TYPE=HOME");
    case VCardFieldType::Other:
        break;
    }
    return QLatin1String(v21 ? ";" : ";TYPE=");
}

QString VCardWriter::revTimestamp(const QDateTime &time)
{
    // The "Z" says UTC, so the value is converted rather than written as held.
    const QDateTime utc = time.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    const std::pair<char, int> twoDigitFields[] = { { '-', d.month() }, { '-', d.day() }, { 'T', t.hour() },
        { ':', t.minute() }, { ':', t.second() } };
    QChar rest[16];
    int at = 0;
    for (const auto &[separator, value] : twoDigitFields) {
        rest[at++] = QLatin1Char(separator);
        rest[at++] = QLatin1Char(char('0' + value / 10));
        rest[at++] = QLatin1Char(char('0' + value % 10));
    }
    rest[at++] = QLatin1Char('Z');
    QString text;
    text.reserve(24);
    text += QString::number(d.year());
    text.append(rest, at);
    return text;
}

QString VCardWriter::commaText(const QStringList &lines)
{
    if (lines.size() == 1 && lines.first().isEmpty())
        return QStringLiteral("\"\"");
    QStringList parts;
    for (const QString &line : lines) {
        bool quote = false;
        for (const QChar c : line) {
            const ushort u = c.unicode();
            if ((u >= 1 && u <= 32) || u == '"' || u == ',') {
                quote = true;
                break;
            }
        }
        if (quote) {
            QString inner = line;
            inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
            parts.append(QLatin1Char('"') + inner + QLatin1Char('"'));
        } else {
            parts.append(line);
        }
    }
    return parts.join(QLatin1Char(','));
}

QString VCardWriter::geoNumber(double value)
{
    const double magnitude = std::fabs(value);
    if (value == 0)
        return QStringLiteral("0");
    if (!std::isfinite(value) || magnitude < 1e-5 || magnitude >= 1e15)
        return QString::number(value, 'g', 15);
    // Fixed notation with at most 15 significant digits, trailing zeros cut.
    const int integerDigits = int(std::floor(std::log10(magnitude))) + 1;
    QString text = QString::number(value, 'f', qMax(0, 15 - integerDigits));
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

QString VCardWriter::contactToString(VCardContact &contact) const
{
    const VCardContact &c = contact;
    const VCardVersion v = c.version;
    const bool v21 = v == VCardVersion::V21;
    const bool v40 = v == VCardVersion::V40;
    QString s;
    s.reserve(512);
    // One line of the parts (texts and characters) in their order, copied in
    // one go: QStringBuilder sizes the line before copying it.
    const auto line = [&s](const auto &...parts) { s += (parts % ... % kLf); };

    line(QLatin1String("BEGIN:VCARD"));
    if (v21)
        line(QLatin1String("VERSION:2.1"));
    else if (v == VCardVersion::V30)
        line(QLatin1String("VERSION:3.0"));
    else if (v40)
        line(QLatin1String("VERSION:4.0"));

    const QLatin1Char semicolon(';');
    line(QLatin1String(v40 && !c.sortString.isEmpty() ? "N;SORT-STRING=" : "N"),
        v40 ? c.sortString : QString(), QLatin1Char(':'), c.firstName, semicolon, c.lastName, semicolon,
        c.middleName, semicolon, c.namePrefix, semicolon, c.nameSuffix);

    const QString name
        = trimText(c.fullName).isEmpty() ? c.firstName + QLatin1Char(' ') + c.lastName : c.fullName;
    line(QLatin1String("FN:"), escapeCommas(name));

    if (!c.id.isEmpty())
        line(QLatin1String("UID:"), c.id);
    if (!c.nickName.isEmpty())
        line(QLatin1String("NICKNAME:"), c.nickName);
    if (!c.company.isEmpty())
        line(QLatin1String("ORG:"), escapeCommas(c.company));
    if (!c.jobTitle.isEmpty())
        line(QLatin1String("TITLE:"), escapeCommas(c.jobTitle));
    if (!c.profession.isEmpty())
        line(QLatin1String("ROLE:"), escapeCommas(c.profession));
    if (!c.websiteUrl.isEmpty())
        line(QLatin1String("URL;WORK:"), c.websiteUrl);
    if (!c.source.isEmpty())
        line(QLatin1String("SOURCE:"), escapeCommas(c.source));
    if (!c.timeZone.isEmpty())
        line(QLatin1String("TZ:"), c.timeZone);
    if (c.birthday.isValid())
        line(QLatin1String("BDAY:"), c.birthday.date().toString(QStringLiteral("yyyyMMdd")));
    line(QLatin1String("REV:"),
        revTimestamp(c.updated.isValid() ? c.updated : QDateTime::currentDateTimeUtc()));
    if (!prodId.isEmpty())
        line(QLatin1String("PRODID:"), prodId);
    if (!c.categories.isEmpty())
        line(QLatin1String("CATEGORIES:"), commaText(c.categories));
    if (!c.note.isEmpty()) {
        if (v21)
            line(QLatin1String("NOTE;ENCODING=QUOTED-PRINTABLE:"),
                encodeQuotedPrintable(joinLines(c.note, kCrLf)));
        else
            line(QLatin1String("NOTE:"), joinLines(c.note, QLatin1String("\\n")));
    }
    if (c.geoLocation.latitude != 0 && c.geoLocation.longitude != 0) {
        line(QLatin1String(v40 ? "GEO:geo:" : "GEO:"), geoNumber(c.geoLocation.latitude),
            QLatin1Char(v40 ? ',' : ';'), geoNumber(c.geoLocation.longitude));
    }
    const QString &sortText = c.sortString.isEmpty() ? c.fullName : c.sortString;
    if (!v40 && !sortText.isEmpty())
        line(QLatin1String("SORT-STRING:"), escapeCommas(sortText)); // a text value, like FN

    for (int i = 0; i < c.addresses.count(); ++i) {
        const VCardAddress &a = *c.addresses.item(i);
        const QString label = v40 && !a.mailingLabel.isEmpty()
            ? QLatin1String(";LABEL=\"") + joinLines(a.mailingLabel, QLatin1String("\\n")) + QLatin1Char('"')
            : QString();
        line(QLatin1String("ADR"), prefParam(a.preferred, v), typeParam(a.type, v), label, QLatin1Char(':'),
            a.poBox, semicolon, a.number, semicolon, a.street, semicolon, a.city, semicolon, a.region,
            semicolon, a.postCode, semicolon, a.country);
        if (!v40 && !a.mailingLabel.isEmpty()) {
            line(QLatin1String("LABEL;ENCODING=QUOTED-PRINTABLE:"),
                encodeQuotedPrintable(joinLines(a.mailingLabel, kCrLf)));
        }
    }

    for (int i = 0; i < c.phoneNumbers.count(); ++i) {
        const VCardPhone &p = *c.phoneNumbers.item(i);
        // A work number says so, as address books file it under work; home,
        // the default of every new telephone, stays unwritten.
        const QString types = phoneTypeText(p.types);
        const bool work = p.fieldType == VCardFieldType::Work;
        const char *introducer = !work && types.isEmpty() ? "" : v21 ? ";" : ";TYPE=";
        const char *workWord = !work ? "" : types.isEmpty() ? "WORK" : "WORK,";
        line(QLatin1String("TEL"), QLatin1String(introducer), QLatin1String(workWord), types,
            prefParam(p.preferred, v), QLatin1Char(':'), p.number);
    }

    for (int i = 0; i < c.emails.count(); ++i) {
        const VCardEmail &e = *c.emails.item(i);
        line(QLatin1String(v21 ? "EMAIL;INTERNET" : "EMAIL;TYPE=INTERNET"), prefParam(e.preferred, v),
            typeParam(e.type, v), QLatin1Char(':'), e.address);
    }

    for (int i = 0; i < c.socialProfile.count(); ++i) {
        const VCardSocialItem &item = *c.socialProfile.item(i);
        line(QLatin1String("X-SOCIALPROFILE;type="), item.service, QLatin1String(";x-user="), item.user,
            QLatin1Char(':'), item.uri);
    }

    contact.encodePhoto();
    s += photoBlock(contact);
    s += QLatin1String("END:VCARD");
    return s;
}

void VCardWriter::appendContact(QByteArray &bytes, VCardContact &contact) const
{
    // Stateless: each card is whole, so a lone half at its end is not kept
    // back for the next one.
    QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    QString card = contactToString(contact);
    card += kCrLf;
    const qsizetype start = bytes.size();
    bytes.resize(start + utf8.requiredSpace(card.size()));
    char *const end = utf8.appendToBuffer(bytes.data() + start, card);
    bytes.truncate(end - bytes.constData());
}

QString VCardWriter::saveToString()
{
    QString text;
    for (int i = 0; i < contacts.count(); ++i)
        text += contactToString(*contacts.item(i)) + kLf;
    return text;
}

bool VCardWriter::saveToStream(QIODevice &stream, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!stream.isWritable())
        return fail(stream.errorString().isEmpty() ? QStringLiteral("device not open for writing")
                                                   : stream.errorString());
    if (auto *file = qobject_cast<QFileDevice *>(&stream)) {
        if (!file->resize(0) || !file->seek(0))
            return fail(file->errorString());
    } else if (auto *buffer = qobject_cast<QBuffer *>(&stream)) {
        buffer->buffer().clear();
        buffer->seek(0);
    }

    QByteArray bytes;
    for (int i = 0; i < contacts.count(); ++i)
        appendContact(bytes, *contacts.item(i));
    if (stream.write(bytes) != bytes.size())
        return fail(stream.errorString());
    return true;
}

bool VCardWriter::saveToFile(const QString &fileName, QString *error)
{
    return AtomicFile::write(
        fileName, [this](QIODevice &file, QString *why) { return saveToStream(file, why); }, error);
}

bool VCardWriter::saveToFile(const QString &fileName, VCardContact &vContact, QString *error)
{
    return AtomicFile::writeBytes(fileName, unicodeToGbk(contactToString(vContact) + kCrLf), error);
}
