#pragma once

#include "data/ShopKey.h"
#include "export/ContactNumberReader.h"

#include <QString>

// The keys of a listing as the result table makes them, its numbers read as
// the window reads them.
inline ShopKey shopKeyOf(const QString &title, const QString &place, const QString &contact = QString())
{
    static const ContactNumberReader reader;
    return ShopKey::of(title, place, reader.numbersIn(contact));
}
