#pragma once

#include "data/TableCounters.h"
#include "engine/RunSettings.h"

#include <QList>
#include <QString>
#include <QStringList>

// One search of a sweep: a region as typed, one keyword, an area of the
// region's city (empty for the whole region) and a town or subdistrict of
// that area (empty for the whole area), on one map.
struct SearchEntry
{
    QString region;
    QString keyword;
    QString district;
    // The map searched; each map of a run has a lane of its own.
    Site site = Site::None;
    QString town;
    // The six-digit code whose towns split this search when the site cuts
    // it short: the area's, or the city's own for a city whose towns stand
    // directly under it; empty for a search that is not split.
    QString splitCode;

    // The same words searched; the map is compared on its own where it matters.
    bool operator==(const SearchEntry &other) const
    {
        return region == other.region && keyword == other.keyword && district == other.district
            && town == other.town;
    }
    bool operator!=(const SearchEntry &other) const { return !(*this == other); }

    // The text typed into the site's search box. The sites have always been
    // sent the region, the area, the keyword and a last blank, with every
    // blank kept also around an empty part; a town goes after its area.
    QString typedText() const
    {
        const QChar blank(QLatin1Char(' '));
        const QString place = town.isEmpty() ? district : district + blank + town;
        return region + blank + place + blank + keyword + blank;
    }
};

// What the whole run shares, whichever lanes it has: its settings, fixed when
// it starts, and the result table's counters, which the table moves on.
struct CollectionRun : TableCounters
{
    RunSettings settings;
    QStringList excludeWords;
};
