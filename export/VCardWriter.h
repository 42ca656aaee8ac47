#pragma once

#include "export/VCardContact.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class QIODevice;

// Writes contacts as vCard text, each in its own version (2.1, 3.0 or 4.0).
//
// Forms this writer settles on its own:
// - A contact of version None is written in the 3.0 forms without a
//   VERSION line; that includes the type parameter (";TYPE=HOME") and the
//   photo header, so no value runs into the text before it.
// - A photo with photoEncoding ExternalUrl is written as the address in
//   photoUrl, and only when photoUrl is set: a picture's Base64 is no
//   address, and it has its own form.
// - REV ends in "Z", so it carries the time in UTC.
class VCardWriter
{
public:
    VCardWriter();
    VCardWriter(const VCardWriter &other);
    VCardWriter &operator=(const VCardWriter &other);

    VCardContactList contacts;
    QString prodId;

    void setContacts(const VCardContactList &list) { contacts.assign(list); }

    // The card text of one contact: every line ends in CR LF and is folded
    // past 75 octets of UTF-8 (but in 2.1), and the text ends with
    // "END:VCARD" and no line end.
    QString contactToString(VCardContact &contact) const;

    // The card of one contact as files hold it, contactToString's text
    // followed by CR LF, appended to `text`: a file of cards is these texts
    // one after the other, as UTF-8 without a byte-order mark.
    void appendCard(QString &text, VCardContact &contact) const;

    // Every card followed by LF.
    QString saveToString();
    // Empties the device (when it can be resized) and writes every card as
    // appendCard makes it, as UTF-8 in one write. A lone surrogate half,
    // which UTF-8 has no form for, is written as U+FFFD, as in every other
    // file the program writes.
    // False with the device's error text in *error when the write fails.
    bool saveToStream(QIODevice &stream, QString *error = nullptr);
    // Replaces the file with saveToStream's output. The text is written to a
    // temporary file beside it and renamed into place, so a failure leaves
    // any earlier file as it was and never a half-written one.
    bool saveToFile(const QString &fileName, QString *error = nullptr);
    // One contact, which need not be in the list, as GBK text (the code page
    // of the Chinese Windows this format is made for) followed by CR LF.
    // A file that cannot be created is a silent no-op returning false.
    bool saveToFile(const QString &fileName, VCardContact &contact, QString *error = nullptr);

    // Small text rules, public for the tests.
    static QString escapeCommas(const QString &text);
    static QString encodeQuotedPrintable(const QString &text);
    static QStringView prefParam(bool preferred, VCardVersion version);
    static QStringView typeParam(VCardFieldType type, VCardVersion version);
    static QString revTimestamp(const QDateTime &time);
    static QString commaText(const QStringList &lines);
    static QString geoNumber(double value);

private:
    void appendCardText(QString &s, VCardContact &contact) const;
};
