/*
 * Keeps a contact's photo type in step with its picture, copies one contact into another, and
 * turns the picture into the Base64 photo text that the writer reads.
 */
#include "export/VCardContact.h"

#include "export/Base64.h"

void VCardContact::setPhoto(const VCardPicture &picture)
{
    m_photo = picture;
    const QByteArray format = picture.format();
    // An empty picture still replaces the old one; only photoType waits for a picture that is
    // there, with "jpg" and "jpeg" both giving JPEG.
    if (picture.isEmpty())
        return;
    if (format == "jpeg" || format == "jpg")
        photoType = VCardImageType::Jpeg;
    else if (format == "gif")
        photoType = VCardImageType::Gif;
    else if (format == "png")
        photoType = VCardImageType::Png;
}

void VCardContact::assign(const VCardContact &other)
{
    if (this == &other)
        return;
    firstName = other.firstName;
    lastName = other.lastName;
    middleName = other.middleName;
    namePrefix = other.namePrefix;
    nameSuffix = other.nameSuffix;
    fullName = other.fullName;
    nickName = other.nickName;
    company = other.company;
    jobTitle = other.jobTitle;
    birthday = other.birthday;
    profession = other.profession;
    websiteUrl = other.websiteUrl;
    // Each list copies its items anew, so the two contacts share none of them.
    emails.assign(other.emails);
    phoneNumbers.assign(other.phoneNumbers);
    addresses.assign(other.addresses);
    version = other.version;
    categories = other.categories;
    geoLocation.assign(other.geoLocation);
    note = other.note;
    updated = other.updated;
    source = other.source;
    m_photo = other.m_photo;
    photoUrl = other.photoUrl;
    photoEncoding = other.photoEncoding;
    photoType = other.photoType;
    prodId = other.prodId;
    sortString = other.sortString;
    timeZone = other.timeZone;
    id = other.id;
}

void VCardContact::encodePhoto()
{
    if (m_photo.isEmpty())
        return;
    // saveToBytes gives the loaded bytes when there are any, so the text matches the loaded file.
    m_photoText = base64Encode(m_photo.saveToBytes());
}
