#pragma once

#include "export/ExportRows.h"

#include <QString>

class ContactCache;
class QIODevice;
class VCardWriter;

// The vCard export: vCard 3.0, one card per listing, each written by
// `writer` (the window's, whose PRODID they carry) and sent on at once: no
// list of contacts is built. The name is the full name and the company,
// every number of the contact cell its own TEL in E.164 (CELL for a mobile
// number, WORK,VOICE for a fixed line), the address a work ADR; the text of
// the contact cell that is no number, the region, the keyword and "来源："
// with the row's maps make the lines of the note.
class VcfExport final
{
public:
    // Streams the cards to `device`; the numbers as CsvExport::write finds them.
    static ExportOutcome write(QIODevice &device, const TableSnapshot &table, const VCardWriter &writer,
        const ExportProgress &progress = {}, const ContactCache *contacts = nullptr);
    // A field from a web page as one vCard line: every kind of line break
    // (CR, LF, VT, FF, U+0085, U+2028, U+2029; CR LF as one) becomes a
    // blank, other control characters U+FFFD.
    static QString line(const QString &text);
};
