#pragma once

#include "data/ITownTable.h"

#include <QString>
#include <memory>
#include <mutex>

// The towns file the program ships (resources/towns.txt, made by
// scripts/make-towns.py): a header line starting with "#", then a line per
// area, its six-digit code and its towns, separated by tabs. The file is read
// at the first question, once, whichever thread asks; most runs never split a
// search and never pay for it. It is held as one block of text with the span
// of each area's line, so a load is one decoding and one pass.
class TownTable final : public ITownTable
{
public:
    // The shipped file's table, shared by the whole process.
    static const TownTable &shipped();
    static QString shippedPath();

    // Reads nothing yet. A file that cannot be read gives a table without towns.
    explicit TownTable(const QString &path);
    ~TownTable() override;

    QStringList townsOf(const QString &areaCode) const override;

    // These read the file too when it has not been read yet.
    int areaCount() const;
    int townCount() const;
    // What the loaded table holds in memory, in bytes.
    qsizetype memoryBytes() const;

private:
    struct Index;
    const Index &index() const;

    QString m_path;
    mutable std::once_flag m_once;
    mutable std::unique_ptr<const Index> m_index;
};
