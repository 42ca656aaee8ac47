#include "export/Base64.h"

#include <algorithm>

namespace {
bool inAlphabet(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/';
}
} // namespace

QString base64Encode(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QString base64Encode(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text)
        bytes.append(char(c.unicode() & 0xFF));
    return base64Encode(bytes);
}

QByteArray base64Decode(const QString &text)
{
    // Qt would skip a character outside the alphabet and read on; here it
    // ends the data. Without its padding, Qt drops the bits short of a byte.
    const qsizetype end = std::find_if_not(text.cbegin(), text.cend(), inAlphabet) - text.cbegin();
    return QByteArray::fromBase64(text.left(end).toLatin1());
}
