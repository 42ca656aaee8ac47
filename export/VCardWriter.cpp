/*
 * Turns contacts into vCard text in version 2.1, 3.0 or 4.0 and saves it. appendCardText builds
 * one card line by line into a caller's QString, ending each line and, outside 2.1, folding it.
 * The static helpers escape or format single values for it. contactToString, appendCard and
 * saveToString differ in what follows END:VCARD. Writing a card refreshes the contact's photo
 * text, which is why contacts are passed non-const.
 */
#include "export/VCardWriter.h"

#include "data/AtomicFile.h"
#include "data/GbkText.h"
#include "data/TextHelpers.h"

#include <QBuffer>
#include <QFileDevice>
#include <QStringBuilder>
#include <QStringEncoder>
#include <charconv>
#include <cmath>
#include <utility>

namespace {
const QLatin1String kLf("\n");
const QLatin1String kCrLf("\r\n");
// Base64 characters on each photo line; with its leading blank, a line is 75 octets, the most a
// line may hold.
const int kPhotoPiece = 74;
// The longest line a card may hold, in octets of UTF-8 without its CR LF.
const int kMaxLineOctets = 75;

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
QString joinLines(const QStringList &lines, QStringView end)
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
    // A URL photo is one line, which the caller ends and folds. A Base64 photo is a header line
    // followed by data lines ended here, and is never passed to foldLine.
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
        return header + contact.photoUrl; // one line, which the caller ends
    }

    const QString data = contact.photoText();
    if (data.isEmpty())
        return QString();
    QString block = (v == VCardVersion::V21 ? QStringLiteral("PHOTO;ENCODING=b;TYPE=")
                                            : QStringLiteral("PHOTO;ENCODING=BASE64;TYPE="))
        + word + QLatin1Char(':') + kCrLf;
    // Example: 200 Base64 characters give lines of 74, 74 and 52 characters, each after a blank.
    for (int at = 0; at < data.size(); at += kPhotoPiece)
        block += QLatin1Char(' ') + data.mid(at, kPhotoPiece) + kCrLf;
    return block;
}

// Octets of the character at text[i] in UTF-8, and in *units the UTF-16 units
// it takes; a lone surrogate half is written as U+FFFD, three octets.
int utf8Octets(QStringView text, qsizetype i, qsizetype *units)
{
    const char16_t u = text[i].unicode();
    *units = 1;
    // A high half followed by a low half is one character of four octets and two units. Any other
    // unit counts by its value, so a lone half falls among the three-octet ones, like U+FFFD.
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        *units = 2;
        return 4;
    }
    return u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
}

// Folds the line that starts at s[from] (its CR LF not yet written) into
// pieces of at most 75 octets, each further piece after CR LF and a blank,
// which readers take away again; a character's octets stay in one piece.
void foldLine(QString &s, qsizetype from)
{
    const qsizetype units = s.size() - from;
    // No character takes more than three octets for each UTF-16 unit.
    if (units * 3 <= kMaxLineOctets)
        return;
    qsizetype octets = 0;
    for (qsizetype i = from, n = 0; i < s.size() && octets <= kMaxLineOctets; i += n)
        octets += utf8Octets(s, i, &n);
    if (octets <= kMaxLineOctets)
        return;
    // The line is copied out and rewritten piece by piece; used starts at 1 on each new piece to
    // count its leading blank. Example: 80 ASCII characters become 75, then CR LF, a blank and the
    // last 5.
    const QString line = s.mid(from);
    s.truncate(from);
    int used = 0;
    for (qsizetype i = 0, n = 0; i < line.size(); i += n) {
        const int width = utf8Octets(line, i, &n);
        if (used + width > kMaxLineOctets) {
            s += u"\r\n ";
            used = 1;
        }
        s += QStringView(line).mid(i, n);
        used += width;
    }
}
} // namespace

VCardWriter::VCardWriter()
    : contacts(this)
{ }

VCardWriter::VCardWriter(const VCardWriter &other)
    : contacts(this)
    , prodId(other.prodId)
{
    // The list is built with this writer as owner and then filled, because the list's copy
    // constructor would take the other writer as owner.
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
    // '=' is replaced first; done after CR and LF, it would turn their =0D and =0A into =3D0D and
    // =3D0A.
    out.replace(QLatin1Char('='), QLatin1String("=3D"));
    out.replace(QLatin1Char('\r'), QLatin1String("=0D"));
    out.replace(QLatin1Char('\n'), QLatin1String("=0A"));
    return out;
}

QStringView VCardWriter::prefParam(bool preferred, VCardVersion version)
{
    if (!preferred)
        return u"";
    return version == VCardVersion::V21 ? u";PREF" : u";TYPE=PREF";
}

QStringView VCardWriter::typeParam(VCardFieldType type, VCardVersion version)
{
    // A card without a version takes the 3.0 introducer, like its other lines.
    const bool v21 = version == VCardVersion::V21;
    switch (type) {
    case VCardFieldType::Work:
        return v21 ? u";WORK" : u";TYPE=WORK";
    case VCardFieldType::Home:
        return v21 ? u";HOME" : u";TYPE=HOME";
    case VCardFieldType::Other:
        break;
    }
    return v21 ? u";" : u";TYPE=";
}

QString VCardWriter::revTimestamp(const QDateTime &time)
{
    // The "Z" says UTC, so the value is converted rather than written as held.
    const QDateTime utc = time.toUTC();
    // Example: month 3, day 7 and hour 9 are written 03, 07 and 09 from their tens and units
    // digits. The year comes from std::to_chars unpadded, so a year of 987 takes three characters.
    int year = 0;
    int month = 0;
    int day = 0;
    utc.date().getDate(&year, &month, &day);
    const QTime t = utc.time();
    const std::pair<char, int> twoDigitFields[]
        = { { '-', month }, { '-', day }, { 'T', t.hour() }, { ':', t.minute() }, { ':', t.second() } };
    char text[32];
    char *at = std::to_chars(text, text + 12, year).ptr;
    for (const auto &[separator, value] : twoDigitFields) {
        *at++ = separator;
        *at++ = char('0' + value / 10);
        *at++ = char('0' + value % 10);
    }
    *at++ = 'Z';
    return QString::fromLatin1(text, at - text);
}

QString VCardWriter::commaText(const QStringList &lines)
{
    // A single empty text is written as a pair of quotes so the value is not empty.
    if (lines.size() == 1 && lines.first().isEmpty())
        return QStringLiteral("\"\"");
    QStringList parts;
    for (const QString &line : lines) {
        bool quote = false;
        for (const QChar c : line) {
            const ushort u = c.unicode();
            // A control character, space, quote or comma makes the item quoted, with its quotes
            // doubled. Example: the items "a b" and "c" give "a b",c.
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
    // Non-finite values, and magnitudes below 1e-5 or from 1e15 up, take the general form with 15
    // significant digits.
    if (value == 0)
        return QStringLiteral("0");
    if (!std::isfinite(value) || magnitude < 1e-5 || magnitude >= 1e15)
        return QString::number(value, 'g', 15);
    // Fixed notation with at most 15 significant digits, trailing zeros cut.
    const int integerDigits = int(std::floor(std::log10(magnitude))) + 1;
    QString text = QString::number(value, 'f', qMax(0, 15 - integerDigits));
    // The point test keeps a 15-digit integer, written with no decimals, from losing its zeros. In
    // 1500.00000000000 the loop stops at the point, which is then dropped.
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
    QString text;
    appendCardText(text, contact);
    return text;
}

// Unlike contactToString, this follows the card with CR LF, so cards appended one after another
// stay apart.
void VCardWriter::appendCard(QString &text, VCardContact &contact) const
{
    appendCardText(text, contact);
    text += kCrLf;
}

void VCardWriter::appendCardText(QString &s, VCardContact &contact) const
{
    const VCardContact &c = contact;
    const VCardVersion v = c.version;
    const bool v21 = v == VCardVersion::V21;
    const bool v40 = v == VCardVersion::V40;
    // Every line ends here, in CR LF as vCard has it, folded when it is
    // long. A 2.1 card is left unfolded: 2.1 folds only where a blank
    // already is and keeps the blank when unfolding, so a fold elsewhere
    // would change the text.
    qsizetype lineStart = s.size();
    // lineStart marks where the current line began, so lines built in several appends, such as
    // NOTE and TEL, are folded whole; it moves past each CR LF.
    const auto endLine = [&s, &lineStart, v21]() {
        if (!v21)
            foldLine(s, lineStart);
        s += kCrLf;
        lineStart = s.size();
    };
    // One line of the parts (texts and characters) in their order, copied in
    // one go: QStringBuilder sizes the line before copying it.
    const auto line = [&s, &endLine](const auto &...parts) {
        s += (parts % ...);
        endLine();
    };

    line(u"BEGIN:VCARD");
    if (v21)
        line(u"VERSION:2.1");
    else if (v == VCardVersion::V30)
        line(u"VERSION:3.0");
    else if (v40)
        line(u"VERSION:4.0");

    const bool sorted = v40 && !c.sortString.isEmpty();
    // SORT-STRING goes on N only in 4.0; other versions get a line of its own further down.
    line(sorted ? QStringView(u"N;SORT-STRING=") : QStringView(u"N"), sorted ? c.sortString : QString(), u':',
        c.firstName, u';', c.lastName, u';', c.middleName, u';', c.namePrefix, u';', c.nameSuffix);

    // A full name that is empty after trimming is replaced by the first name, a blank and the last
    // name.
    const QString name = trimText(c.fullName).isEmpty() ? c.firstName + u' ' + c.lastName : c.fullName;
    line(u"FN:", escapeCommas(name));

    if (!c.id.isEmpty())
        line(u"UID:", c.id);
    if (!c.nickName.isEmpty())
        line(u"NICKNAME:", c.nickName);
    if (!c.company.isEmpty())
        line(u"ORG:", escapeCommas(c.company));
    if (!c.jobTitle.isEmpty())
        line(u"TITLE:", escapeCommas(c.jobTitle));
    if (!c.profession.isEmpty())
        line(u"ROLE:", escapeCommas(c.profession));
    if (!c.websiteUrl.isEmpty())
        line(u"URL;WORK:", c.websiteUrl);
    if (!c.source.isEmpty())
        line(u"SOURCE:", escapeCommas(c.source));
    if (!c.timeZone.isEmpty())
        line(u"TZ:", c.timeZone);
    if (c.birthday.isValid())
        line(u"BDAY:", c.birthday.date().toString(QStringLiteral("yyyyMMdd")));
    // REV is always written: the contact's time, or the current UTC time when it has none.
    line(u"REV:", revTimestamp(c.updated.isValid() ? c.updated : QDateTime::currentDateTimeUtc()));
    if (!prodId.isEmpty())
        line(u"PRODID:", prodId);
    if (!c.categories.isEmpty())
        line(u"CATEGORIES:", commaText(c.categories));
    // 2.1 joins the lines with CR LF, which quoted-printable turns into =0D=0A. Other versions
    // follow every line, the last one too, with backslash n.
    if (!c.note.isEmpty()) {
        if (v21)
            line(u"NOTE;ENCODING=QUOTED-PRINTABLE:", encodeQuotedPrintable(joinLines(c.note, u"\r\n")));
        else {
            s += u"NOTE:";
            for (const QString &noteLine : c.note) {
                s += noteLine;
                s += u"\\n";
            }
            endLine();
        }
    }
    // Written only when latitude and longitude are both non-zero. 4.0 writes a geo URI with a
    // comma, the other versions a semicolon.
    if (c.geoLocation.latitude != 0 && c.geoLocation.longitude != 0) {
        line(v40 ? QStringView(u"GEO:geo:") : QStringView(u"GEO:"), geoNumber(c.geoLocation.latitude),
            v40 ? u',' : u';', geoNumber(c.geoLocation.longitude));
    }
    const QString &sortText = c.sortString.isEmpty() ? c.fullName : c.sortString;
    if (!v40 && !sortText.isEmpty())
        line(u"SORT-STRING:", escapeCommas(sortText)); // a text value, like FN

    for (int i = 0; i < c.addresses.count(); ++i) {
        const VCardAddress &a = *c.addresses.item(i);
        // In 4.0 a mailing label is a quoted LABEL parameter of ADR, its lines joined by backslash
        // n. Older versions write it after ADR as a quoted-printable LABEL line.
        const QString label = v40 && !a.mailingLabel.isEmpty()
            ? u";LABEL=\"" % joinLines(a.mailingLabel, u"\\n") % u'"'
            : QString();
        line(u"ADR", prefParam(a.preferred, v), typeParam(a.type, v), label, u':', a.poBox, u';', a.number,
            u';', a.street, u';', a.city, u';', a.region, u';', a.postCode, u';', a.country);
        if (!v40 && !a.mailingLabel.isEmpty())
            line(u"LABEL;ENCODING=QUOTED-PRINTABLE:",
                encodeQuotedPrintable(joinLines(a.mailingLabel, u"\r\n")));
    }

    for (int i = 0; i < c.phoneNumbers.count(); ++i) {
        const VCardPhone &p = *c.phoneNumbers.item(i);
        // A work number says so, as address books file it under work; home,
        // the default of every new telephone, stays unwritten. The type
        // words follow one introducer, separated by commas.
        static const char16_t *const typeWords[]
            = { u"TEXT", u"VOICE", u"FAX", u"CELL", u"VIDEO", u"PAGER", u"TEXTPHONE" };
        bool typed = false;
        const auto typeWord = [&](QStringView word) {
            // The first type word brings the introducer and later ones a comma. Example: a
            // preferred work number typed voice and cell gives, in 3.0,
            // TEL;TYPE=WORK,VOICE,CELL;TYPE=PREF:number, with the types in enum order.
            s += typed ? QStringView(u",") : v21 ? QStringView(u";") : QStringView(u";TYPE=");
            s += word;
            typed = true;
        };
        s += u"TEL";
        if (p.fieldType == VCardFieldType::Work)
            typeWord(u"WORK");
        for (int type = int(VCardPhoneType::Text); type <= int(VCardPhoneType::TextPhone); ++type) {
            if (p.types.contains(VCardPhoneType(type)))
                typeWord(typeWords[type]);
        }
        line(prefParam(p.preferred, v), u':', p.number);
    }

    for (int i = 0; i < c.emails.count(); ++i) {
        const VCardEmail &e = *c.emails.item(i);
        line(v21 ? QStringView(u"EMAIL;INTERNET") : QStringView(u"EMAIL;TYPE=INTERNET"),
            prefParam(e.preferred, v), typeParam(e.type, v), u':', e.address);
    }

    for (int i = 0; i < c.socialProfile.count(); ++i) {
        const VCardSocialItem &item = *c.socialProfile.item(i);
        line(u"X-SOCIALPROFILE;type=", item.service, u";x-user=", item.user, u':', item.uri);
    }

    // The photo text is refreshed from the picture first; a contact with an empty picture keeps
    // the text it had.
    contact.encodePhoto();
    if (contact.photoEncoding == VCardPhotoEncoding::ExternalUrl) {
        const QString photo = photoBlock(contact);
        if (!photo.isEmpty())
            line(photo);
    } else {
        s += photoBlock(contact); // in lines of its own, each ended
    }
    // END:VCARD is left unended; the callers add LF, CR LF or nothing.
    s += u"END:VCARD";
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
    // A file is truncated and a QBuffer emptied so the device holds only these cards; any other
    // device is written from its current position.
    if (auto *file = qobject_cast<QFileDevice *>(&stream)) {
        if (!file->resize(0) || !file->seek(0))
            return fail(file->errorString());
    } else if (auto *buffer = qobject_cast<QBuffer *>(&stream)) {
        buffer->buffer().clear();
        buffer->seek(0);
    }

    QString text;
    for (int i = 0; i < contacts.count(); ++i)
        appendCard(text, *contacts.item(i));
    // QString::toUtf8 would write a lone surrogate half as '?'.
    const QByteArray bytes
        = QStringEncoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless).encode(text);
    // The whole text goes out in one write, and writing fewer bytes than were encoded counts as a
    // failure.
    if (stream.write(bytes) != bytes.size())
        return fail(stream.errorString());
    return true;
}

bool VCardWriter::saveToFile(const QString &fileName, QString *error)
{
    return AtomicFile::write(
        fileName, [this](QIODevice &file, QString *why) { return saveToStream(file, why); }, error);
}

bool VCardWriter::saveToFile(const QString &fileName, VCardContact &contact, QString *error)
{
    // One contact is written alone, as the bytes unicodeToGbk makes of its card plus a final CR
    // LF, through AtomicFile::writeBytes.
    return AtomicFile::writeBytes(fileName, unicodeToGbk(contactToString(contact) + kCrLf), error);
}
