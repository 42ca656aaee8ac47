#pragma once

#include "export/VCardItems.h"
#include "export/VCardPicture.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class VCardWriter;

// One contact. Texts, lists and the location are plain members and copy on
// assignment; the photo goes through setPhoto because the picture decides the
// photo's type word.
class VCardContact
{
public:
    QString firstName;
    QString lastName;
    QString middleName;
    QString namePrefix;
    QString nameSuffix;
    QString fullName;
    QString nickName;
    QString company;
    QString jobTitle;
    QDateTime birthday; // invalid: not set
    QString profession;
    QString websiteUrl;
    VCardEmailList emails;
    VCardPhoneList phoneNumbers;
    VCardAddressList addresses;
    VCardVersion version = VCardVersion::V30;
    QStringList categories;
    VCardGeoLocation geoLocation;
    QStringList note;
    QDateTime updated; // invalid: not set, REV then carries the time of writing
    QString source;
    QString photoUrl;
    VCardPhotoEncoding photoEncoding = VCardPhotoEncoding::InternalBase64;
    VCardImageType photoType = VCardImageType::Jpeg;
    QString prodId; // kept for the reader; the writer's prodId is what gets written
    VCardSocialProfile socialProfile;
    QString sortString;
    QString timeZone;
    QString id;

    const VCardPicture &photo() const { return m_photo; }
    // Copies the picture and takes photoType from it (JPEG, GIF, PNG); any
    // other format, or an empty picture, leaves photoType as it was.
    void setPhoto(const VCardPicture &picture);

    // Copies id and every property but socialProfile; the photo text stays.
    void assign(const VCardContact &source);

    // The Base64 text of the photo as of the last encodePhoto, or as a reader
    // set it; an empty picture leaves it to be written as it is.
    QString photoText() const { return m_photoText; }
    void setPhotoText(const QString &text) { m_photoText = text; }
    // Refreshes the photo text from the picture; an empty picture leaves it.
    void encodePhoto();

private:
    VCardPicture m_photo;
    QString m_photoText;
};

// The contacts of a writer, which stays their owner when the list is copied
// into.
class VCardContactList : public VCardList<VCardContact>
{
public:
    explicit VCardContactList(VCardWriter *owner = nullptr)
        : m_owner(owner)
    { }
    VCardContactList(const VCardContactList &) = default;
    VCardContactList &operator=(const VCardContactList &other)
    {
        // The items are copied; the owner stays.
        VCardList<VCardContact>::operator=(other);
        return *this;
    }
    VCardWriter *owner() const { return m_owner; }

private:
    VCardWriter *m_owner = nullptr;
};
