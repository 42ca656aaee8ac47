#include "data/MyFunction.h"

#include "AppVersion.h"
#include "data/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <iconv.h>

QString trimText(const QString &text)
{
    int begin = 0;
    int end = text.size();
    // For example, "\t ab \n" becomes "ab". U+3000 has code 0x3000, which is above 32, so it is
    // kept.
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

bool ensureDirectory(const QString &path)
{
    // An existing folder gives false without being touched. QDir::mkdir creates only the last
    // level, so a missing parent makes it fail.
    if (QFileInfo(path).isDir())
        return false;
    return QDir().mkdir(path);
}

QStringList splitByDelimiter(const QString &text, const QString &delimiter)
{
    QStringList list;
    // Besides the documented result, this guard is needed because indexOf of an empty delimiter
    // would match at `from` on every pass and the loop would never end.
    if (delimiter.isEmpty()) {
        list.append(text);
        return list;
    }
    int from = 0;
    for (;;) {
        const int p = text.indexOf(delimiter, from);
        if (p < 0)
            break;
        // For example, "a,,b" with "," gives "a" (p=1, from becomes 2), then "" (p=2, from becomes
        // 3), then the remainder "b": three items for two delimiters.
        list.append(text.mid(from, p - from));
        from = p + delimiter.size();
    }
    list.append(text.mid(from));
    return list;
}

QString trimTrailingDelimiter(const QString &text, QChar delimiter)
{
    QString t = trimText(text);
    // Only one delimiter is removed: "a;b; " trims to "a;b;" and becomes "a;b", while "a;;"
    // becomes "a;".
    if (!t.isEmpty() && t.back() == delimiter)
        t.chop(1);
    return t;
}

// The resources live in a static library: nothing else would pull them into
// the program. Must stay outside any namespace for the macro to link.
static void initDataResources()
{
    Q_INIT_RESOURCE(data);
}

namespace {
// The entry of folder whose name equals name without regard to case; empty if none.
QString findWithoutCase(const QString &folder, const QString &name)
{
    if (name.isEmpty())
        return QString();
    // The entries are checked in the order entryList gives them, and the first one that matches
    // without case wins.
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return folder + QLatin1Char('/') + entry;
    }
    return QString();
}
} // namespace

bool saveResourceToFile(const QString &name, const QString &type, const QString &path)
{
    // The static's initialiser runs initDataResources exactly once, on the first call, and
    // thread-safely, before any resource path is looked up.
    static const bool registered = (initDataResources(), true);
    Q_UNUSED(registered);
    // ":" is the root of Qt's resource system. The type picks the folder and the name picks the
    // entry in it, so a type of "DATA" still finds ":/data".
    const QString folder = findWithoutCase(QStringLiteral(":"), type);
    const QString resourcePath = folder.isEmpty() ? QString() : findWithoutCase(folder, name);
    if (resourcePath.isEmpty())
        return false;
    QFile resource(resourcePath);
    if (!resource.open(QIODevice::ReadOnly))
        return false;
    // Whole or not at all: a half copy would be kept as the region table for good.
    return AtomicFile::writeBytes(path, resource.readAll());
}

bool containsCjk(const QString &text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // A NUL stops the scan, so CJK characters after it do not count.
        if (u == 0)
            return false;
        if (u >= 0x4E00 && u <= 0x9FA5)
            return true;
    }
    return false;
}

IHttpClient::RequestId httpGetWithRetry(
    IHttpClient &client, const QString &address, int attempts, IHttpClient::Reply reply)
{
    // Forwards the call unchanged. How retries, the Referer and the reply work is up to the
    // client.
    return client.get(address, attempts, std::move(reply));
}

QString unescapeUnicode(const QString &text)
{
    static const QString marker = QStringLiteral("\\u");
    QString result;
    int from = 0;
    for (;;) {
        const int p = text.indexOf(marker, from);
        if (p < 0)
            break;
        result += text.mid(from, p - from);
        // Up to four characters are taken. Near the end of the text there may be fewer, and none
        // at all leaves allHex false and throws.
        const QString digits = text.mid(p + 2, 4);
        bool ok = false;
        const uint value = digits.toUInt(&ok, 16);
        // toUInt accepts a sign and blanks; an escape is hex digits only.
        bool allHex = !digits.isEmpty();
        // A non-ASCII character is mapped to 'g', which isxdigit rejects. So "4e2d" passes, while
        // "+4e2" or "4e 2" throw even though toUInt might accept them.
        for (const QChar c : digits)
            allHex = allHex && isxdigit(c.unicode() < 128 ? c.toLatin1() : 'g');
        if (!ok || !allHex)
            throw ConversionError("'" + digits.toStdString() + "' is not a valid hexadecimal value");
        result += QChar(ushort(value));
        from = p + 2 + digits.size();
    }
    result += text.mid(from);
    return result;
}

namespace {
QByteArray convert(const char *to, const char *from, const QByteArray &in)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QByteArray();
    QByteArray out;
    // Up to four output bytes per input byte, plus slack, is enough for most text. E2BIG below
    // grows the buffer when it is not.
    out.resize(in.size() * 4 + 16);
    char *src = const_cast<char *>(in.constData());
    size_t srcLeft = size_t(in.size());
    char *dst = out.data();
    size_t dstLeft = size_t(out.size());
    while (srcLeft > 0) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1))
            break;
        if (errno == E2BIG) {
            // The written length is saved because resize may move the buffer, which would leave
            // dst pointing into freed memory.
            const auto used = dst - out.data();
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = size_t(out.size() - used);
        } else {
            // An invalid or cut-off sequence: skip one byte and keep going, so one
            // bad byte costs one character rather than the rest of the text.
            ++src;
            --srcLeft;
        }
    }
    iconv_close(cd);
    // Cuts the buffer down to the bytes actually written. A failed iconv_open gives an empty
    // array.
    out.resize(int(dst - out.data()));
    return out;
}
} // namespace

QString gbkToUnicode(const QByteArray &bytes)
{
    // Bad GBK bytes are skipped one at a time inside convert, so they leave gaps in the text
    // rather than ending it.
    const QByteArray utf8 = convert("UTF-8", "GBK", bytes);
    return QString::fromUtf8(utf8);
}

QByteArray unicodeToGbk(const QString &text)
{
    return convert("GBK", "UTF-8", text.toUtf8());
}

QString decodeStoredText(const QString &stored)
{
    return gbkToUnicode(QByteArray::fromBase64(stored.toLatin1()));
}

QString appVersion()
{
    // The version comes from a macro in AppVersion.h, so it is fixed when the program is built.
    return QStringLiteral(ORVANE_VERSION);
}

// Addresses under example.com stand in until the product has its own site.
QString VersionTextAddress()
{
    return QStringLiteral("aHR0cDovL3d3dy5leGFtcGxlLmNvbS9vcnZhbmUvdmVyc2lvbi50eHQ=");
}
QString RulesUpdateAddress()
{
    return QStringLiteral("aHR0cHM6Ly93d3cuZXhhbXBsZS5jb20vb3J2YW5lL3NpdGVz");
}
QString MakerSiteAddress()
{
    return QStringLiteral("aHR0cDovL3d3dy5leGFtcGxlLmNvbS8=");
}
QString MakerNameText()
{
    return QStringLiteral("T3J2YW5lIMjtvP65pNf3ytI=");
}
QString ContactLineText()
{
    return QStringLiteral("warPtdPKz+SjunNhbGVzQGV4YW1wbGUuY29t");
}
QString ProductNameText()
{
    return QStringLiteral("T3J2YW5ltdjNvMnMvNKyybyv");
}
QString DownloadAddress()
{
    return QStringLiteral("aHR0cDovL3d3dy5leGFtcGxlLmNvbS9vcnZhbmUvZG93bmxvYWQuaHRtbA==");
}
QString GuideAddress()
{
    return QStringLiteral("aHR0cDovL3d3dy5leGFtcGxlLmNvbS9vcnZhbmUvZ3VpZGUuaHRtbA==");
}
