#pragma once

#include <QString>
#include <QStringList>

struct RegionNames
{
    QString province;
    QString city;
    QString district;
};

// The administrative-division table "cityarea.txt" and the lookups on it.
namespace RegionTable {
QString filePath(const QString &dataFolder);
// Reads the whole file as GBK lines without their line ends. False, with a
// message for the user in *error, when the file cannot be opened or read.
bool loadLines(const QString &dataFolder, QStringList *lines, QString *error);
// How many times loadLines has opened the file in this process.
int loadCount();

// From the region text as typed to the city name districtsOfCity looks for.
QString normalizeCityText(const QString &text);
// District names ("...区") of the city, in table order.
QStringList districtsOfCity(const QString &city, const QStringList &lines);
// Whether districtsOfCity finds the city at all: a municipality, or a
// prefecture-level line naming it. A city without districts there is known.
bool knowsCity(const QString &city, const QStringList &lines);
// The table the program ships, for when the data folder has none yet.
QStringList shippedLines();
RegionNames regionNamesForCodes(
    const QString &cityCode, const QString &districtCode, const QStringList &lines);
} // namespace RegionTable
