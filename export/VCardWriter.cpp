#include "export/VCardWriter.h"

#include "data/AtomicFile.h"
#include "data/MyFunction.h"

#include <QBuffer>
#include <QFileDevice>
#include <QStringEncoder>
#include <cmath>

namespace {
const QLatin1String kLf("\n");
const QLatin1String kCrLf("\r\n");
const int kPhotoPiece = 74;

QString phoneTypeText(VCardPhoneTypes types)
{
    static const char *const words[] = { "TEXT", "VOICE", "FAX", "CELL", "VIDEO", "PAGER", "TEXTPHONE" };
    QStringList present;
    for (int type = int(VCardPhoneType::Text); type <= int(VCardPhoneType::TextPhone); ++type) {
        if (types.contains(VCardPhoneType(type)))
            present.append(QLatin1String(words[type]));
    }
    return present.join(QLatin1Char(','));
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
QString joinLines(const QStringList &lines, const QString &end)
{
    QString text;
    for (const QString &line : lines)
        text += line + end;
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
    out.replace(QLatin1Char(','), QLatin1String("\\,"));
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

QString VCardWriter::prefParam(bool preferred, VCardVersion version)
{
    if (!preferred)
        return QString();
    return version == VCardVersion::V21 ? QStringLiteral(";PREF") : QStringLiteral(";TYPE=PREF");
}

QString VCardWriter::typeParam(VCardFieldType type, VCardVersion version)
{
    QString word;
    if (type == VCardFieldType::Work)
        word = QStringLiteral("WORK");
    else if (type == VCardFieldType::Home)
        word = QStringLiteral("HOME");
    // A card without a version takes the 3.0 introducer, like its other lines.
    return (version == VCardVersion::V21 ? QStringLiteral(";") : QStringLiteral(";TYPE=")) + word;
}

QString VCardWriter::revTimestamp(const QDateTime &time)
{
    // The "Z" says UTC, so the value is converted rather than written as held.
    const QDateTime utc = time.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    const auto two = [](int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    return QString::number(d.year()) + QLatin1Char('-') + two(d.month()) + QLatin1Char('-') + two(d.day())
        + QLatin1Char('T') + two(t.hour()) + QLatin1Char(':') + two(t.minute()) + QLatin1Char(':')
        + two(t.second()) + QLatin1Char('Z');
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
    QString s;
    const auto line = [&s](const QString &text) {
        s += text;
        s += kLf;
    };

    line(QStringLiteral("BEGIN:VCARD"));
    if (v == VCardVersion::V21)
        line(QStringLiteral("VERSION:2.1"));
    else if (v == VCardVersion::V30)
        line(QStringLiteral("VERSION:3.0"));
    else if (v == VCardVersion::V40)
        line(QStringLiteral("VERSION:4.0"));

    QString n = QStringLiteral("N");
    if (v == VCardVersion::V40 && !c.sortString.isEmpty())
        n += QStringLiteral(";SORT-STRING=") + c.sortString;
    n += QLatin1Char(':')
        + QStringList { c.firstName, c.lastName, c.middleName, c.namePrefix, c.nameSuffix }.join(
            QLatin1Char(';'));
    line(n);

    const QString name
        = trimText(c.fullName).isEmpty() ? c.firstName + QLatin1Char(' ') + c.lastName : c.fullName;
    line(QStringLiteral("FN:") + escapeCommas(name));

    if (!c.id.isEmpty())
        line(QStringLiteral("UID:") + c.id);
    if (!c.nickName.isEmpty())
        line(QStringLiteral("NICKNAME:") + c.nickName);
    if (!c.company.isEmpty())
        line(QStringLiteral("ORG:") + escapeCommas(c.company));
    if (!c.jobTitle.isEmpty())
        line(QStringLiteral("TITLE:") + escapeCommas(c.jobTitle));
    if (!c.profession.isEmpty())
        line(QStringLiteral("ROLE:") + escapeCommas(c.profession));
    if (!c.websiteUrl.isEmpty())
        line(QStringLiteral("URL;WORK:") + c.websiteUrl);
    if (!c.source.isEmpty())
        line(QStringLiteral("SOURCE:") + escapeCommas(c.source));
    if (!c.timeZone.isEmpty())
        line(QStringLiteral("TZ:") + c.timeZone);
    if (c.birthday.isValid())
        line(QStringLiteral("BDAY:") + c.birthday.date().toString(QStringLiteral("yyyyMMdd")));
    line(QStringLiteral("REV:")
        + revTimestamp(c.updated.isValid() ? c.updated : QDateTime::currentDateTimeUtc()));
    if (!prodId.isEmpty())
        line(QStringLiteral("PRODID:") + prodId);
    if (!c.categories.isEmpty())
        line(QStringLiteral("CATEGORIES:") + commaText(c.categories));
    if (!c.note.isEmpty()) {
        if (v == VCardVersion::V21)
            line(QStringLiteral("NOTE;ENCODING=QUOTED-PRINTABLE:")
                + encodeQuotedPrintable(joinLines(c.note, kCrLf)));
        else
            line(QStringLiteral("NOTE:") + joinLines(c.note, QStringLiteral("\\n")));
    }
    if (c.geoLocation.latitude != 0 && c.geoLocation.longitude != 0) {
        line(QStringLiteral("GEO:") + (v == VCardVersion::V40 ? QStringLiteral("geo:") : QString())
            + geoNumber(c.geoLocation.latitude)
            + (v == VCardVersion::V40 ? QLatin1Char(',') : QLatin1Char(';'))
            + geoNumber(c.geoLocation.longitude));
    }
    const QString sortText = c.sortString.isEmpty() ? c.fullName : c.sortString;
    if (v != VCardVersion::V40 && !sortText.isEmpty())
        line(QStringLiteral("SORT-STRING:") + escapeCommas(sortText)); // a text value, like FN

    for (int i = 0; i < c.addresses.count(); ++i) {
        const VCardAddress &a = *c.addresses.item(i);
        QString adr = QStringLiteral("ADR") + prefParam(a.preferred, v) + typeParam(a.type, v);
        if (v == VCardVersion::V40 && !a.mailingLabel.isEmpty())
            adr += QStringLiteral(";LABEL=\"") + joinLines(a.mailingLabel, QStringLiteral("\\n"))
                + QLatin1Char('"');
        adr += QLatin1Char(':')
            + QStringList { a.poBox, a.number, a.street, a.city, a.region, a.postCode, a.country }.join(
                QLatin1Char(';'));
        line(adr);
        if (v != VCardVersion::V40 && !a.mailingLabel.isEmpty()) {
            line(QStringLiteral("LABEL;ENCODING=QUOTED-PRINTABLE:")
                + encodeQuotedPrintable(joinLines(a.mailingLabel, kCrLf)));
        }
    }

    for (int i = 0; i < c.phoneNumbers.count(); ++i) {
        const VCardPhone &p = *c.phoneNumbers.item(i);
        // A work number says so, as address books file it under work; home,
        // the default of every new telephone, stays unwritten.
        QString types = phoneTypeText(p.types);
        if (p.fieldType == VCardFieldType::Work)
            types = types.isEmpty() ? QStringLiteral("WORK") : QStringLiteral("WORK,") + types;
        if (!types.isEmpty())
            types.prepend(v == VCardVersion::V21 ? QStringLiteral(";") : QStringLiteral(";TYPE="));
        line(QStringLiteral("TEL") + types + prefParam(p.preferred, v) + QLatin1Char(':') + p.number);
    }

    for (int i = 0; i < c.emails.count(); ++i) {
        const VCardEmail &e = *c.emails.item(i);
        line((v == VCardVersion::V21 ? QStringLiteral("EMAIL;INTERNET")
                                     : QStringLiteral("EMAIL;TYPE=INTERNET"))
            + prefParam(e.preferred, v) + typeParam(e.type, v) + QLatin1Char(':') + e.address);
    }

    for (int i = 0; i < c.socialProfile.count(); ++i) {
        const VCardSocialItem &item = *c.socialProfile.item(i);
        line(QStringLiteral("X-SOCIALPROFILE;type=") + item.service + QStringLiteral(";x-user=") + item.user
            + QLatin1Char(':') + item.uri);
    }

    contact.encodePhoto();
    s += photoBlock(contact);
    s += QStringLiteral("END:VCARD");
    return s;
}

void VCardWriter::appendContact(QByteArray &bytes, VCardContact &contact) const
{
    // Stateless: each card is whole, so a lone half at its end is not kept
    // back for the next one.
    QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    bytes += utf8.encode(contactToString(contact) + kCrLf);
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
