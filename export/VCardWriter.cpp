#include "export/VCardWriter.h"

#include "data/AtomicFile.h"
#include "data/MyFunction.h"
#include "export/Base64.h"

#include <QBuffer>
#include <QFileDevice>
#include <cmath>

namespace {
const QLatin1String kLf("\n");
const QLatin1String kCrLf("\r\n");
const int kPhotoPiece = 74;

QString phoneTypeText(TvPhoneTypes types)
{
    static const char *const words[] = { "TEXT", "VOICE", "FAX", "CELL", "VIDEO", "PAGER", "TEXTPHONE" };
    QStringList present;
    for (int kind = ptText; kind <= ptTextPhone; ++kind) {
        if (types.contains(TvPhoneType(kind)))
            present.append(QLatin1String(words[kind]));
    }
    return present.join(QLatin1Char(','));
}

QString imageTypeWord(TvImageType type)
{
    switch (type) {
    case itGIF:
        return QStringLiteral("GIF");
    case itPNG:
        return QStringLiteral("PNG");
    case itJPEG:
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

QString photoBlock(const TvContact &contact)
{
    const TvCardVersion v = contact.vCardVersion;
    const QString word = imageTypeWord(contact.PhotoType);
    if (contact.PhotoEncoding == feExternalURL) {
        if (contact.PhotoURL.isEmpty())
            return QString();
        QString header;
        if (v == vv21)
            header = QStringLiteral("PHOTO;") + word + QLatin1Char(':');
        else if (v == vv40)
            header = QStringLiteral("PHOTO;MEDIATYPE=image/") + word.toLower() + QLatin1Char(':');
        else
            header = QStringLiteral("PHOTO;TYPE=") + word + QLatin1Char(':');
        return header + contact.PhotoURL + kLf;
    }

    const QString data = contact.photoText();
    if (data.isEmpty())
        return QString();
    QString block = (v == vv21 ? QStringLiteral("PHOTO;ENCODING=b;TYPE=")
                               : QStringLiteral("PHOTO;ENCODING=BASE64;TYPE="))
        + word + QLatin1Char(':') + kCrLf;
    for (int at = 0; at < data.size(); at += kPhotoPiece)
        block += QLatin1Char(' ') + data.mid(at, kPhotoPiece) + kCrLf;
    return block;
}
} // namespace

void TvContact::setPhoto(const TvPicture &picture)
{
    m_photo = picture;
    const QByteArray format = picture.format();
    if (picture.isEmpty())
        return;
    if (format == "jpeg" || format == "jpg")
        PhotoType = itJPEG;
    else if (format == "gif")
        PhotoType = itGIF;
    else if (format == "png")
        PhotoType = itPNG;
}

void TvContact::Assign(const TvContact &source)
{
    if (this == &source)
        return;
    FirstName = source.FirstName;
    LastName = source.LastName;
    MiddleName = source.MiddleName;
    NamePrefix = source.NamePrefix;
    NameSuffix = source.NameSuffix;
    FullName = source.FullName;
    NickName = source.NickName;
    Company = source.Company;
    JobTitle = source.JobTitle;
    BirthDay = source.BirthDay;
    Profession = source.Profession;
    WebsiteURL = source.WebsiteURL;
    Emails.Assign(source.Emails);
    PhoneNumbers.Assign(source.PhoneNumbers);
    Addresses.Assign(source.Addresses);
    vCardVersion = source.vCardVersion;
    Categories = source.Categories;
    GeoLocation.Assign(source.GeoLocation);
    Note = source.Note;
    Updated = source.Updated;
    Source = source.Source;
    m_photo = source.m_photo;
    PhotoURL = source.PhotoURL;
    PhotoEncoding = source.PhotoEncoding;
    PhotoType = source.PhotoType;
    ProdID = source.ProdID;
    SortString = source.SortString;
    TimeZone = source.TimeZone;
    ID = source.ID;
}

void TvContact::EncodePhoto()
{
    if (m_photo.isEmpty())
        return;
    FPhotoStr = base64Encode(m_photo.saveToBytes());
}

TvCard::TvCard()
    : vContacts(this)
{ }

TvCard::TvCard(const TvCard &other)
    : vContacts(this)
    , ProdID(other.ProdID)
{
    vContacts.Assign(other.vContacts);
}

TvCard &TvCard::operator=(const TvCard &other)
{
    if (this != &other) {
        vContacts.Assign(other.vContacts);
        ProdID = other.ProdID;
    }
    return *this;
}

QString TvCard::EscapeCommas(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char(','), QLatin1String("\\,"));
    return out;
}

QString TvCard::EncodeQuotedPrintable(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('='), QLatin1String("=3D"));
    out.replace(QLatin1Char('\r'), QLatin1String("=0D"));
    out.replace(QLatin1Char('\n'), QLatin1String("=0A"));
    return out;
}

QString TvCard::PrefParam(bool preferred, TvCardVersion version)
{
    if (!preferred)
        return QString();
    return version == vv21 ? QStringLiteral(";PREF") : QStringLiteral(";TYPE=PREF");
}

QString TvCard::TypeParam(TvFieldType type, TvCardVersion version)
{
    QString word;
    if (type == ftWork)
        word = QStringLiteral("WORK");
    else if (type == ftHome)
        word = QStringLiteral("HOME");
    // A card without a version takes the 3.0 introducer, like its other lines.
    return (version == vv21 ? QStringLiteral(";") : QStringLiteral(";TYPE=")) + word;
}

QString TvCard::RevTimestamp(const QDateTime &time)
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

QString TvCard::CommaText(const QStringList &lines)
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

QString TvCard::GeoNumber(double value)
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

QString TvCard::ContactToString(TvContact &contact) const
{
    const TvContact &c = contact;
    const TvCardVersion v = c.vCardVersion;
    QString s;
    const auto line = [&s](const QString &text) {
        s += text;
        s += kLf;
    };

    line(QStringLiteral("BEGIN:VCARD"));
    if (v == vv21)
        line(QStringLiteral("VERSION:2.1"));
    else if (v == vv30)
        line(QStringLiteral("VERSION:3.0"));
    else if (v == vv40)
        line(QStringLiteral("VERSION:4.0"));

    QString n = QStringLiteral("N");
    if (v == vv40 && !c.SortString.isEmpty())
        n += QStringLiteral(";SORT-STRING=") + c.SortString;
    n += QLatin1Char(':')
        + QStringList { c.FirstName, c.LastName, c.MiddleName, c.NamePrefix, c.NameSuffix }.join(
            QLatin1Char(';'));
    line(n);

    const QString name
        = trimText(c.FullName).isEmpty() ? c.FirstName + QLatin1Char(' ') + c.LastName : c.FullName;
    line(QStringLiteral("FN:") + EscapeCommas(name));

    if (!c.ID.isEmpty())
        line(QStringLiteral("UID:") + c.ID);
    if (!c.NickName.isEmpty())
        line(QStringLiteral("NICKNAME:") + c.NickName);
    if (!c.Company.isEmpty())
        line(QStringLiteral("ORG:") + EscapeCommas(c.Company));
    if (!c.JobTitle.isEmpty())
        line(QStringLiteral("TITLE:") + EscapeCommas(c.JobTitle));
    if (!c.Profession.isEmpty())
        line(QStringLiteral("ROLE:") + EscapeCommas(c.Profession));
    if (!c.WebsiteURL.isEmpty())
        line(QStringLiteral("URL;WORK:") + c.WebsiteURL);
    if (!c.Source.isEmpty())
        line(QStringLiteral("SOURCE:") + EscapeCommas(c.Source));
    if (!c.TimeZone.isEmpty())
        line(QStringLiteral("TZ:") + c.TimeZone);
    if (c.BirthDay.isValid())
        line(QStringLiteral("BDAY:") + c.BirthDay.date().toString(QStringLiteral("yyyyMMdd")));
    line(QStringLiteral("REV:")
        + RevTimestamp(c.Updated.isValid() ? c.Updated : QDateTime::currentDateTimeUtc()));
    if (!ProdID.isEmpty())
        line(QStringLiteral("PRODID:") + ProdID);
    if (!c.Categories.isEmpty())
        line(QStringLiteral("CATEGORIES:") + CommaText(c.Categories));
    if (!c.Note.isEmpty()) {
        if (v == vv21)
            line(QStringLiteral("NOTE;ENCODING=QUOTED-PRINTABLE:")
                + EncodeQuotedPrintable(joinLines(c.Note, kCrLf)));
        else
            line(QStringLiteral("NOTE:") + joinLines(c.Note, QStringLiteral("\\n")));
    }
    if (c.GeoLocation.Latitude != 0 && c.GeoLocation.Longitude != 0) {
        line(QStringLiteral("GEO:") + (v == vv40 ? QStringLiteral("geo:") : QString())
            + GeoNumber(c.GeoLocation.Latitude) + (v == vv40 ? QLatin1Char(',') : QLatin1Char(';'))
            + GeoNumber(c.GeoLocation.Longitude));
    }
    const QString sortText = c.SortString.isEmpty() ? c.FullName : c.SortString;
    if (v != vv40 && !sortText.isEmpty())
        line(QStringLiteral("SORT-STRING:") + EscapeCommas(sortText)); // a text value, like FN

    for (int i = 0; i < c.Addresses.Count(); ++i) {
        const TvAddress &a = *c.Addresses.Items(i);
        QString adr = QStringLiteral("ADR") + PrefParam(a.Preferred, v) + TypeParam(a.AddressType, v);
        if (v == vv40 && !a.MailingLabel.isEmpty())
            adr += QStringLiteral(";LABEL=\"") + joinLines(a.MailingLabel, QStringLiteral("\\n"))
                + QLatin1Char('"');
        adr += QLatin1Char(':')
            + QStringList { a.POBox, a.Number, a.Street, a.City, a.Region, a.PostCode, a.Country }.join(
                QLatin1Char(';'));
        line(adr);
        if (v != vv40 && !a.MailingLabel.isEmpty()) {
            line(QStringLiteral("LABEL;ENCODING=QUOTED-PRINTABLE:")
                + EncodeQuotedPrintable(joinLines(a.MailingLabel, kCrLf)));
        }
    }

    for (int i = 0; i < c.PhoneNumbers.Count(); ++i) {
        const TvPhone &p = *c.PhoneNumbers.Items(i);
        // A work number says so, as address books file it under work; home,
        // the default of every new telephone, stays unwritten.
        QString types = phoneTypeText(p.PhoneType);
        if (p.FieldType == ftWork)
            types = types.isEmpty() ? QStringLiteral("WORK") : QStringLiteral("WORK,") + types;
        if (!types.isEmpty())
            types.prepend(v == vv21 ? QStringLiteral(";") : QStringLiteral(";TYPE="));
        line(QStringLiteral("TEL") + types + PrefParam(p.Preferred, v) + QLatin1Char(':') + p.PhoneNumber);
    }

    for (int i = 0; i < c.Emails.Count(); ++i) {
        const TvEmail &e = *c.Emails.Items(i);
        line((v == vv21 ? QStringLiteral("EMAIL;INTERNET") : QStringLiteral("EMAIL;TYPE=INTERNET"))
            + PrefParam(e.Preferred, v) + TypeParam(e.EmailType, v) + QLatin1Char(':') + e.EmailAddress);
    }

    for (int i = 0; i < c.SocialProfile.Count(); ++i) {
        const TvSocialItem &item = *c.SocialProfile.Items(i);
        line(QStringLiteral("X-SOCIALPROFILE;type=") + item.Service + QStringLiteral(";x-user=") + item.User
            + QLatin1Char(':') + item.URI);
    }

    contact.EncodePhoto();
    s += photoBlock(contact);
    s += QStringLiteral("END:VCARD");
    return s;
}

QString TvCard::SaveToString()
{
    QString text;
    for (int i = 0; i < vContacts.Count(); ++i)
        text += ContactToString(*vContacts.Items(i)) + kLf;
    return text;
}

bool TvCard::SaveToStream(QIODevice &stream, QString *error)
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

    TFileStringList list;
    for (int i = 0; i < vContacts.Count(); ++i)
        list.WriteLn(ContactToString(*vContacts.Items(i)));
    const QByteArray bytes = list.Text().toUtf8();
    if (stream.write(bytes) != bytes.size())
        return fail(stream.errorString());
    return true;
}

bool TvCard::SaveToFile(const QString &fileName, QString *error)
{
    return AtomicFile::write(
        fileName, [this](QIODevice &file, QString *why) { return SaveToStream(file, why); }, error);
}

bool TvCard::SaveToFile(const QString &fileName, TvContact &vContact, QString *error)
{
    return AtomicFile::writeBytes(fileName, unicodeToGbk(ContactToString(vContact) + kCrLf), error);
}
