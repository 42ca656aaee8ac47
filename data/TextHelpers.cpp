#include "data/TextHelpers.h"

#include <cctype>

QString trimText(const QString &text)
{
    int begin = 0;
    int end = text.size();
    // Both ends move inward and stop where they meet, so an all-blank text gives an empty result.
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

QStringList splitByDelimiter(const QString &text, const QString &delimiter)
{
    QStringList list;
    if (delimiter.isEmpty()) {
        list.append(text);
        return list;
    }
    int from = 0;
    for (;;) {
        // Searching resumes after the whole delimiter; "a,,b" split on "," yields "a", "", "b".
        const int p = text.indexOf(delimiter, from);
        if (p < 0)
            break;
        list.append(text.mid(from, p - from));
        from = p + delimiter.size();
    }
    list.append(text.mid(from));
    return list;
}

QString trimTrailingDelimiter(const QString &text, QChar delimiter)
{
    QString t = trimText(text);
    if (!t.isEmpty() && t.back() == delimiter)
        t.chop(1);
    return t;
}

bool containsCjk(const QString &text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // A NUL stops the scan, so Chinese text after it is not seen.
        if (u == 0)
            return false;
        if (u >= 0x4E00 && u <= 0x9FA5)
            return true;
    }
    return false;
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
        const QString digits = text.mid(p + 2, 4);
        bool ok = false;
        const uint value = digits.toUInt(&ok, 16);
        // toUInt accepts a sign and blanks; an escape is hex digits only.
        bool allHex = !digits.isEmpty();
        for (const QChar c : digits)
            allHex = allHex && isxdigit(c.unicode() < 128 ? c.toLatin1() : 'g');
        if (!ok || !allHex)
            throw ConversionError("'" + digits.toStdString() + "' is not a valid hexadecimal value");
        result += QChar(ushort(value));
        // Advances by the digits actually taken, so a short tail ends the loop.
        from = p + 2 + digits.size();
    }
    result += text.mid(from);
    return result;
}
