#pragma once

#include "data/ResultTable.h"
#include "data/TextHelpers.h"
#include "support/MockCityListings.h"

#include <QHash>
#include <QObject>
#include <utility>
#include <vector>

// Adds labelled listings to a result table, noting the grid row each ended
// in: a new row, the row it was merged into, or the row it duplicates.
// With `maps` false every listing goes in without its map, which leaves the
// single-map rule alone to decide across the maps.
inline std::vector<int> mergeRun(
    ResultTable &table, const std::vector<MockCityListings::Listing> &listings, bool maps = true)
{
    int landed = -1;
    const QMetaObject::Connection added = QObject::connect(
        &table, &ResultTable::rowAdded, &table, [&landed](int number) { landed = number; });
    const QMetaObject::Connection merged = QObject::connect(
        &table, &ResultTable::rowMerged, &table, [&landed](int number) { landed = number; });
    // The rows that listings of each name and address went to.
    QHash<std::pair<QString, QString>, int> rowOfKey;
    std::vector<int> rows;
    rows.reserve(listings.size());
    for (const MockCityListings::Listing &listing : listings) {
        landed = -1;
        table.addListing(listing.title, listing.phone, listing.address, QStringLiteral("四川 成都"),
            QStringLiteral("餐饮"), maps ? listing.map : QString());
        const std::pair<QString, QString> key(trimText(listing.title), trimText(listing.address));
        if (landed < 0)
            landed = rowOfKey.value(key, -1);
        for (int r = 1; landed < 0 && r < table.gridRowCount(); ++r) {
            if (table.cell(2, r) == key.first && table.cell(4, r) == key.second)
                landed = r;
        }
        rowOfKey.insert(key, landed);
        rows.push_back(landed);
    }
    QObject::disconnect(added);
    QObject::disconnect(merged);
    return rows;
}
