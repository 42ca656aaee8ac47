#pragma once

#include "export/ExportRows.h"

#include <QString>

class ContactCache;
class QIODevice;

// The CSV export: RFC 4180 quoting, the header row first, UTF-8 with a
// byte-order mark and CR LF record ends, which is what Excel needs to read
// Chinese text. A cell that a spreadsheet would run as a formula or turn
// into a number, one starting with "=", "+", "-", "@", a tab or a CR ("+86
// 10 1234 5678" too), is written with a leading apostrophe.
class CsvExport final
{
public:
    // Streams the rows to `device` as it goes, so memory stays flat however
    // long the table is. The numbers of the contact cells come from
    // `contacts` where it has read them already, and are found on the spot
    // otherwise.
    static ExportOutcome write(QIODevice &device, const TableSnapshot &table,
        const ExportProgress &progress = {}, const ContactCache *contacts = nullptr);
    // One CSV field, quoted when it needs to be.
    static QString field(const QString &text);
};
