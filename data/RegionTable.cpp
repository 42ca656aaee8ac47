#include "data/RegionTable.h"

#include "data/GbkText.h"
#include "data/Pcre.h"
#include "data/TextHelpers.h"

#include <QDir>
#include <QFile>

// Resources compiled into a static library are only linked in when named.
static void initDataResources()
{
    Q_INIT_RESOURCE(data);
}

namespace {
int s_loadCount = 0;

// The empty text is contained in nothing and begins nothing.
bool containsText(const QString &text, const QString &part)
{
    return !part.isEmpty() && text.contains(part);
}

bool beginsWith(const QString &text, const QString &part)
{
    return !part.isEmpty() && text.startsWith(part);
}

// Line breaks as the table's readers have always taken them: CR LF, a lone
// CR or a lone LF; a break at the very end opens no further line.
QStringList splitLines(const QString &text)
{
    QStringList lines;
    int from = 0;
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(from, i - from));
        if (c == QLatin1Char('\r') && i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        from = i + 1;
    }
    if (from < size)
        lines.append(text.mid(from));
    return lines;
}

void takeDistrict(const QString &line, QStringList *result)
{
    const PcreMatch match = Pcre::firstMatch(QStringLiteral("\\s{1}\\S+区"), trimText(line));
    if (!match.matched)
        return;
    const QString district = trimText(match.group(0));
    if (!district.contains(QStringLiteral("市辖区")))
        result->append(district);
}

QString nameAfterCode(const QString &line, const QString &code)
{
    QString rest = line;
    rest.remove(rest.indexOf(code), code.size());
    return trimText(rest);
}
} // namespace

QString RegionTable::filePath(const QString &dataFolder)
{
    return dataFolder + QStringLiteral("/cityarea.txt");
}

bool RegionTable::loadLines(const QString &dataFolder, QStringList *lines, QString *error)
{
    const QString path = filePath(dataFolder);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("无法打开地区文件“%1”：%2")
                         .arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    ++s_loadCount;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("无法读取地区文件“%1”：%2")
                         .arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    if (lines)
        *lines = splitLines(gbkToUnicode(bytes));
    return true;
}

int RegionTable::loadCount()
{
    return s_loadCount;
}

QString RegionTable::normalizeCityText(const QString &text)
{
    const QString t = trimText(text);
    QString result;
    const int space = t.indexOf(QLatin1Char(' '));
    if (space >= 0) {
        result = t.mid(space);
    } else {
        switch (t.size()) {
        case 2:
        case 3:
            result = t;
            break;
        case 4:
            result = t.mid(2, 2);
            break;
        case 5:
            result = t.mid(2, 3);
            break;
        default:
            break;
        }
    }
    return trimText(result);
}

namespace {
QString municipalityPrefix(const QString &city)
{
    static const struct
    {
        const char16_t *shortName;
        const char16_t *fullName;
        const char16_t *prefix;
    } municipalities[] = {
        { u"北京", u"北京市", u"1101" },
        { u"天津", u"天津市", u"1201" },
        { u"重庆", u"重庆市", u"5001" },
        { u"上海", u"上海市", u"3101" },
    };
    for (const auto &m : municipalities) {
        if (city == QStringView(m.shortName) || city == QStringView(m.fullName))
            return QString::fromUtf16(m.prefix);
    }
    return QString();
}

// A prefecture-level line (a code ending in "00" but not "0000") naming the city.
bool isPrefectureLineOf(const QString &line, const QString &city)
{
    return line.contains(QLatin1String("00")) && containsText(line, city)
        && !line.contains(QLatin1String("0000"));
}
} // namespace

bool RegionTable::knowsCity(const QString &city, const QStringList &lines)
{
    if (city.isEmpty())
        return false;
    if (!municipalityPrefix(city).isEmpty())
        return true;
    for (const QString &line : lines) {
        if (isPrefectureLineOf(line, city) && Pcre::firstMatch(QStringLiteral("\\d{6}"), line).matched)
            return true;
    }
    return false;
}

QStringList RegionTable::shippedLines()
{
    initDataResources();
    QFile file(QStringLiteral(":/prd/cityarea"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return splitLines(gbkToUnicode(file.readAll()));
}

QStringList RegionTable::districtsOfCity(const QString &city, const QStringList &lines)
{
    QString prefix = municipalityPrefix(city);
    QStringList result;

    if (!prefix.isEmpty()) {
        for (const QString &line : lines) {
            if (beginsWith(line, prefix))
                takeDistrict(line, &result);
        }
    }

    for (const QString &line : lines) {
        if (prefix.isEmpty()) {
            // The first prefecture-level line naming the city wins, wherever it is.
            if (isPrefectureLineOf(line, city)) {
                const PcreMatch code = Pcre::firstMatch(QStringLiteral("\\d{6}"), line);
                if (code.matched)
                    prefix = code.group(0).left(4);
            }
            continue;
        }
        if (!line.contains(prefix))
            break;
        takeDistrict(line, &result);
    }
    return result;
}

RegionNames RegionTable::regionNamesForCodes(
    const QString &cityCode, const QString &districtCode, const QStringList &lines)
{
    const QString provinceCode = cityCode.left(2) + QStringLiteral("0000");
    RegionNames names;
    for (const QString &line : lines) {
        if (beginsWith(line, cityCode))
            names.city = nameAfterCode(line, cityCode);
        if (beginsWith(line, districtCode))
            names.district = nameAfterCode(line, districtCode);
        if (beginsWith(line, provinceCode))
            names.province = nameAfterCode(line, provinceCode);
    }
    return names;
}
