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

// A line of the table as a code and a name: six ASCII digits, white space and
// the rest trimmed. False for a line that does not follow the format.
bool splitLine(const QString &line, CountyArea *area)
{
    const QString t = trimText(line);
    if (t.size() < 8 || t.at(6).unicode() > 32)
        return false;
    for (int i = 0; i < 6; ++i) {
        if (t.at(i) < QLatin1Char('0') || t.at(i) > QLatin1Char('9'))
            return false;
    }
    area->code = t.left(6);
    area->name = trimText(t.mid(7));
    return !area->name.isEmpty();
}

// County-level codes end in anything but "00"; "市辖区" only groups a city's
// districts under a code of their own.
bool isCountyLevel(const CountyArea &area)
{
    return !area.code.endsWith(QLatin1String("00")) && area.name != QStringLiteral("市辖区");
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
// The province code of a municipality, whose counties are areas of the city too.
QString municipalityCode(const QString &city)
{
    static const struct
    {
        const char16_t *shortName;
        const char16_t *fullName;
        const char16_t *code;
    } municipalities[] = {
        { u"北京", u"北京市", u"110000" },
        { u"天津", u"天津市", u"120000" },
        { u"重庆", u"重庆市", u"500000" },
        { u"上海", u"上海市", u"310000" },
    };
    for (const auto &m : municipalities) {
        if (city == QStringView(m.shortName) || city == QStringView(m.fullName))
            return QString::fromUtf16(m.code);
    }
    return QString();
}

// A prefecture-level line (a code ending in "00" but not "0000") naming the
// city; "00" is looked for anywhere in the line, as the table has always been
// read, so a county-level line holding it is found too.
bool isPrefectureLineOf(const QString &line, const QString &city)
{
    return line.contains(QLatin1String("00")) && containsText(line, city)
        && !line.contains(QLatin1String("0000"));
}

// The index of the city's own line and its code; -1 when no line names it.
int cityLine(const QString &city, const QStringList &lines, QString *code)
{
    for (int i = 0; i < lines.size(); ++i) {
        if (!isPrefectureLineOf(lines.at(i), city))
            continue;
        const PcreMatch match = Pcre::firstMatch(QStringLiteral("\\d{6}"), lines.at(i));
        if (match.matched) {
            *code = match.group(0);
            return i;
        }
    }
    return -1;
}
} // namespace

QString RegionTable::cityCode(const QString &city, const QStringList &lines)
{
    if (city.isEmpty())
        return QString();
    QString code = municipalityCode(city);
    if (code.isEmpty())
        cityLine(city, lines, &code);
    return code;
}

bool RegionTable::knowsCity(const QString &city, const QStringList &lines)
{
    return !cityCode(city, lines).isEmpty();
}

QStringList RegionTable::shippedLines()
{
    initDataResources();
    QFile file(QStringLiteral(":/prd/cityarea"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return splitLines(gbkToUnicode(file.readAll()));
}

QList<CountyArea> RegionTable::countyAreasOfCity(const QString &city, const QStringList &lines)
{
    QList<CountyArea> areas;
    CountyArea area;
    const QString municipality = municipalityCode(city);
    if (!municipality.isEmpty()) {
        const QString prefix = municipality.left(2);
        for (const QString &line : lines) {
            if (splitLine(line, &area) && area.code.startsWith(prefix) && isCountyLevel(area))
                areas.append(area);
        }
        return areas;
    }

    QString code;
    const int at = city.isEmpty() ? -1 : cityLine(city, lines, &code);
    // A county-level line that names the city is an area itself, with none under it.
    if (at < 0 || !code.endsWith(QLatin1String("00")))
        return areas;
    const QString prefix = code.left(4);
    for (int i = at + 1; i < lines.size(); ++i) {
        if (!splitLine(lines.at(i), &area) || !area.code.startsWith(prefix))
            break;
        if (isCountyLevel(area))
            areas.append(area);
    }
    return areas;
}

QStringList RegionTable::areaNames(const QList<CountyArea> &areas)
{
    QStringList names;
    names.reserve(areas.size());
    for (const CountyArea &area : areas)
        names.append(area.name);
    return names;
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
