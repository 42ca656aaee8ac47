#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct RegionNames
{
    QString province;
    QString city;
    QString district;
};

// A county-level area of the table: a district, county, county-level city,
// banner, forestry area and the like, with its six-digit code.
struct CountyArea
{
    QString code;
    QString name;

    bool operator==(const CountyArea &other) const { return code == other.code && name == other.name; }
};

// The administrative-division table "cityarea.txt" and the lookups on it.
namespace RegionTable {
QString filePath(const QString &dataFolder);
// Reads the whole file as GBK lines without their line ends. False, with a
// message for the user in *error, when the file cannot be opened or read.
bool loadLines(const QString &dataFolder, QStringList *lines, QString *error);
// How many times loadLines has opened the file in this process.
int loadCount();

// From the region text as typed to the city name the lookups below look for.
QString normalizeCityText(const QString &text);
// The six-digit code of the city's own line: the province's code for the four
// municipalities ("110000"), otherwise the code of the first line that is not
// a province's and names the city ("131000 廊坊市"), wherever it is. Empty
// when the table does not know the city.
QString cityCode(const QString &city, const QStringList &lines);
// Every county-level area of the city, in table order: for a municipality
// every line of its province but the grouping lines ("110100 市辖区",
// "500200 县"); otherwise the lines right after the city's own that share its
// first four digits, but "市辖区". Empty for a city whose towns stand directly
// under it (东莞, 中山, 儋州, 嘉峪关), for a line that is itself a county-level
// area, and for a city the table does not know.
QList<CountyArea> countyAreasOfCity(const QString &city, const QStringList &lines);
QStringList areaNames(const QList<CountyArea> &areas);
// Whether the table knows the city at all; a city without county-level areas
// there is known.
bool knowsCity(const QString &city, const QStringList &lines);
// The table the program ships, for when the data folder has none yet.
QStringList shippedLines();
RegionNames regionNamesForCodes(
    const QString &cityCode, const QString &districtCode, const QStringList &lines);
} // namespace RegionTable
