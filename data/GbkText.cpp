/*
 * Converts between GBK bytes and Unicode by running iconv to or from UTF-8; convert() does the
 * work and the three public functions only pick the direction, with decodeStoredText first undoing
 * Base64.
 */
#include "data/GbkText.h"

#include <cerrno>
#include <iconv.h>

namespace {
QByteArray convert(const char *to, const char *from, const QByteArray &in)
{
    // An encoding iconv cannot open gives an empty result, the same as empty input.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QByteArray();
    QByteArray out;
    // Four bytes per input byte plus 16: 10 GBK bytes get 56 bytes of room, enough for their UTF-8
    // in one pass.
    out.resize(in.size() * 4 + 16);
    char *src = const_cast<char *>(in.constData());
    size_t srcLeft = size_t(in.size());
    char *dst = out.data();
    size_t dstLeft = size_t(out.size());
    while (srcLeft > 0) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1))
            break;
        if (errno == E2BIG) {
            // The offset is kept because resize() may move the buffer.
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
    // Cuts the buffer to what iconv wrote.
    out.resize(int(dst - out.data()));
    return out;
}
} // namespace

QString gbkToUnicode(const QByteArray &bytes)
{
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
