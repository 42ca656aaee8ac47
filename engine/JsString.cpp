#include "engine/JsString.h"

QString jsStringLiteral(const QString &text)
{
    QString out;
    // Room for the two quotes; escapes only make it grow past this.
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        const ushort u = c.unicode();
        switch (u) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        // "</script>" must not end an inline script element, and U+2028/U+2029
        // end lines in older engines.
        case '<':
        case '>':
        case 0x2028:
        case 0x2029:
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
            break;
        default:
            if (u < 0x20 || u == 0x7f)
                out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}
