#pragma once

#include "export/ExportRows.h"

#include <QString>
#include <functional>

class ContactCache;
class ContactFields;
class QIODevice;

// Writes the rows of the text formats, whose rows do not depend on each
// other: blocks of rows are made into text on a few threads of their own
// while the calling thread writes the finished blocks in their order.
// Reading a big table's cells from all over memory is most of an export's
// time, and that is what the threads share. Only a few blocks are under way
// at once, so the file's text is never held whole.
class RowBlockWriter final
{
public:
    // Appends one row's text.
    using FormatRow = std::function<void(QString &text, int row, const ContactFields &fields)>;

    // `head` first, then every row that is not blank, as UTF-8. The progress
    // is asked before each block; a cancel or a failed write ends the export
    // once the blocks under way are done. Each block has its own copy of
    // formatRow, so what it keeps between rows is its own.
    static ExportOutcome write(QIODevice &device, const QString &head, const TableSnapshot &table,
        const ExportProgress &progress, const ContactCache *contacts, const FormatRow &formatRow);
};
