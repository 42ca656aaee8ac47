#pragma once

#include "data/IHttpClient.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <stdexcept>

// Raised by unescapeUnicode for a "\u" that is not followed by hex digits.
class ConversionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Removes leading and trailing characters of code 32 or less. Other white
// space, such as the full-width space U+3000, stays.
QString trimText(const QString &text);

// Creates one folder level; false when it already existed or creation failed.
bool ensureDirectory(const QString &path);

// Pieces between the delimiters plus the remainder; empty pieces are kept, so
// n delimiters always give n + 1 items. An empty delimiter occurs nowhere.
QStringList splitByDelimiter(const QString &text, const QString &delimiter);

// Trims, then removes one trailing delimiter character.
QString trimTrailingDelimiter(const QString &text, QChar delimiter);

// Writes the embedded resource (type and name compared without case) to path,
// through a temporary file, so that path ends up whole or as it was.
bool saveResourceToFile(const QString &name, const QString &type, const QString &path);

// True at the first code unit in U+4E00..U+9FA5; a NUL ends the scan.
bool containsCjk(const QString &text);

// GET with up to `attempts` tries, no pause between them, off the calling
// thread. Success sets the client's Referer for its site to the address; `reply` gets the
// body decoded as UTF-8 (invalid bytes become U+FFFD), or the empty text after
// total failure, later as an event of the client's thread. The id abandons it.
IHttpClient::RequestId httpGetWithRetry(
    IHttpClient &client, const QString &address, int attempts, IHttpClient::Reply reply);

// Decodes every "\u" followed by up to four hex digits into one UTF-16 unit.
// Throws ConversionError when the characters are not a hex number.
QString unescapeUnicode(const QString &text);

// GBK (code page 936) conversions through iconv.
QString gbkToUnicode(const QByteArray &bytes);
QByteArray unicodeToGbk(const QString &text);

// Standard Base64 of the stored constant, then the bytes read as GBK.
QString decodeStoredText(const QString &stored);

// The program's version, shown in the title and compared by the version check.
QString appVersion();

// The stored constants, each Base64 of its GBK bytes; decode right before use.
QString VersionTextAddress();
QString MakerSiteAddress();
QString MakerNameText();
QString ContactLineText();
QString ProductNameText();
QString DownloadAddress();
QString GuideAddress();
