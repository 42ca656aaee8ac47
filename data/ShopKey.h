#pragma once

#include "data/INumberReader.h"

#include <QList>
#include <QString>
#include <QStringList>

// One listing as the shop matcher compares it: its name, address and numbers
// with what the maps write differently taken out. Every text is after
// Unicode NFKC (full-width letters, digits and brackets become half-width)
// and case folding.
struct ShopKey
{
    // As the table shows them: the trimmed name and address.
    QString title;
    QString place;

    // The whole name in letters and digits only, "分店" and "门店" at its end
    // written "店": "老码头火锅（春熙路分店）" and "老码头火锅 春熙路店" are both
    // "老码头火锅春熙路店".
    QString name;
    // The name without its branch, and the branch without "店": the branch
    // is what a name ends with in brackets ("（春熙路店）"), or after a blank
    // or a dash when that is a place and "店". A branch written straight
    // after the name ("老码头火锅春熙路店") is left in: only another name can
    // tell where it starts, and the matcher compares them.
    QString base;
    QString branch;

    // The address without its province, city and district, its notes in
    // brackets ("(太古里旁)"), blanks and a closing "附近".
    QString address;
    // The district (or county) the address begins with; empty for none.
    QString district;
    // The first house number ("12" or "12-3" of "12号") and what comes
    // before it ("春熙路"); both empty when the address has none.
    QString road;
    QString houseNumber;
    // The numbers written after the house number, a floor or a shop in a
    // mall ("4-122" of "55号华联商厦L4-122"); empty for none.
    QString unit;

    // The numbers' keys (INumberReader::Number::key).
    QStringList numbers;

    static ShopKey of(
        const QString &title, const QString &place, const QList<INumberReader::Number> &numbers);

    // Of two addresses of one shop, the one that says more: the longer part
    // after the division prefix, then the longer whole; `current` on a tie.
    static const QString &fullerAddress(const QString &current, const QString &other);
    // A 400 or 800 number: a company's line, the same for all its shops.
    static bool isHotline(QStringView numberKey);
    // Whether a branch read from a name that does not mark it with brackets
    // names a place, as branches do ("春熙路", "太古里", "万达广场", "IFS",
    // "人民路二"), and is not a trade that ends in "店" ("便利", "水果").
    static bool looksLikePlace(const QString &branch);
};
