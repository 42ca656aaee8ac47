#include "export/Base64.h"

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int indexOf(QChar c)
{
    const ushort u = c.unicode();
    if (u >= 'A' && u <= 'Z')
        return u - 'A';
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 26;
    if (u >= '0' && u <= '9')
        return u - '0' + 52;
    if (u == '+')
        return 62;
    if (u == '/')
        return 63;
    return -1;
}
} // namespace

QString base64Encode(const QByteArray &bytes)
{
    QString out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (int i = 0; i < bytes.size(); i += 3) {
        const int n = qMin(3, int(bytes.size()) - i);
        uint group = uchar(bytes[i]) << 16;
        if (n > 1)
            group |= uchar(bytes[i + 1]) << 8;
        if (n > 2)
            group |= uchar(bytes[i + 2]);
        out += QLatin1Char(kAlphabet[(group >> 18) & 63]);
        out += QLatin1Char(kAlphabet[(group >> 12) & 63]);
        out += n > 1 ? QLatin1Char(kAlphabet[(group >> 6) & 63]) : QLatin1Char('=');
        out += n > 2 ? QLatin1Char(kAlphabet[group & 63]) : QLatin1Char('=');
    }
    return out;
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
    QByteArray out;
    uint bits = 0;
    int pending = 0;
    for (const QChar c : text) {
        const int v = indexOf(c);
        if (v < 0)
            break;
        bits = (bits << 6) | uint(v);
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            out.append(char((bits >> pending) & 0xFF));
        }
    }
    return out;
}
