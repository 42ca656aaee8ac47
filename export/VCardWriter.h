#pragma once

#include "export/VCardItems.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class QIODevice;
class TvCard;

// One contact. Texts, lists and the location are plain members and copy on
// assignment; the photo goes through setPhoto because the picture decides the
// photo's type word.
class TvContact
{
public:
    QString FirstName;
    QString LastName;
    QString MiddleName;
    QString NamePrefix;
    QString NameSuffix;
    QString FullName;
    QString NickName;
    QString Company;
    QString JobTitle;
    QDateTime BirthDay; // invalid: not set
    QString Profession;
    QString WebsiteURL;
    TvEmailCollection Emails;
    TvPhoneCollection PhoneNumbers;
    TvAddressCollection Addresses;
    TvCardVersion vCardVersion = vv30;
    QStringList Categories;
    TvGeoLocation GeoLocation;
    QStringList Note;
    QDateTime Updated; // invalid: not set, REV then carries the time of writing
    QString Source;
    QString PhotoURL;
    TvFileEncoding PhotoEncoding = feInternalBase64;
    TvImageType PhotoType = itJPEG;
    QString ProdID; // kept for the reader; the card's ProdID is what gets written
    TvSocialProfile SocialProfile;
    QString SortString;
    QString TimeZone;
    QString ID;

    const TvPicture &Photo() const { return m_photo; }
    // Copies the picture and takes PhotoType from it (JPEG, GIF, PNG); any
    // other format, or an empty picture, leaves PhotoType as it was.
    void setPhoto(const TvPicture &picture);

    // Copies ID and every property but SocialProfile; the photo text stays.
    void Assign(const TvContact &source);

    // The Base64 text of the photo as of the last EncodePhoto, or as a reader
    // set it; an empty picture leaves it to be written as it is.
    QString photoText() const { return FPhotoStr; }
    void setPhotoText(const QString &text) { FPhotoStr = text; }
    // Refreshes the photo text from the picture; an empty picture leaves it.
    void EncodePhoto();

private:
    TvPicture m_photo;
    QString FPhotoStr;
};

class TvContactsCollection : public TvCollection<TvContact>
{
public:
    explicit TvContactsCollection(TvCard *owner = nullptr)
        : m_owner(owner)
    { }
    TvContactsCollection(const TvContactsCollection &) = default;
    TvContactsCollection &operator=(const TvContactsCollection &other)
    {
        // The items are copied; the owner stays.
        TvCollection<TvContact>::operator=(other);
        return *this;
    }
    TvCard *Owner() const { return m_owner; }

private:
    TvCard *m_owner = nullptr;
};

// Writes contacts as vCard text, each in its own version (2.1, 3.0 or 4.0).
//
// Forms this writer settles on its own:
// - A contact of version vvNone is written in the 3.0 forms without a
//   VERSION line; that includes the type parameter (";TYPE=HOME") and the
//   photo header, so no value runs into the text before it.
// - A photo with PhotoEncoding feExternalURL is written as the address in
//   PhotoURL, and only when PhotoURL is set: a picture's Base64 is no address,
//   and it has its own form.
// - REV ends in "Z", so it carries the time in UTC.
class TvCard
{
public:
    TvCard();
    TvCard(const TvCard &other);
    TvCard &operator=(const TvCard &other);

    TvContactsCollection vContacts;
    QString ProdID;

    void setvContacts(const TvContactsCollection &contacts) { vContacts.Assign(contacts); }

    // The card text of one contact; lines end in LF, the photo block in CR LF,
    // and the text ends with "END:VCARD" and no line end.
    QString ContactToString(TvContact &contact) const;

    // Every card followed by LF.
    QString SaveToString();
    // Empties the device (when it can be resized) and writes every card
    // followed by CR LF, as UTF-8 without a byte-order mark, in one write.
    // False with the device's error text in *error when the write fails.
    bool SaveToStream(QIODevice &stream, QString *error = nullptr);
    // Replaces the file with SaveToStream's output. The text is written to a
    // temporary file beside it and renamed into place, so a failure leaves
    // any earlier file as it was and never a half-written one.
    bool SaveToFile(const QString &fileName, QString *error = nullptr);
    // One contact, which need not be in the list, as GBK text (the code page
    // of the Chinese Windows this format is made for) followed by CR LF.
    // A file that cannot be created is a silent no-op returning false.
    bool SaveToFile(const QString &fileName, TvContact &vContact, QString *error = nullptr);

    // Small text rules, public for the tests.
    static QString EscapeCommas(const QString &text);
    static QString EncodeQuotedPrintable(const QString &text);
    static QString PrefParam(bool preferred, TvCardVersion version);
    static QString TypeParam(TvFieldType type, TvCardVersion version);
    static QString RevTimestamp(const QDateTime &time);
    static QString CommaText(const QStringList &lines);
    static QString GeoNumber(double value);
};
