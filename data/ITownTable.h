#pragma once

#include <QString>
#include <QStringList>

// The towns and subdistricts (乡镇/街道) under each county-level area, for
// splitting an area's search when the site cut it short.
class ITownTable
{
public:
    virtual ~ITownTable() = default;

    // The towns of a six-digit area code ("131022"), in the data's order and
    // written as the data writes them; empty for a code without towns. A city
    // whose towns stand directly under it (东莞) has them under its own code.
    virtual QStringList townsOf(const QString &areaCode) const = 0;
};
