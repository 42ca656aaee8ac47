#pragma once

#include "data/INumberReader.h"

// The result table's number reader over the exports' own reading of a
// contact cell, so that two listings share a number exactly when the exports
// would write it the same: the key is the vCard's TEL value, the text the
// local form of the "手机" and "固话" columns.
class ContactNumberReader final : public INumberReader
{
public:
    QList<Number> numbersIn(const QString &cell) const override;
};
