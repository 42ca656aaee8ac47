#pragma once

#include "export/ContactCache.h"
#include "export/ContactFields.h"
#include "export/ExportRows.h"

#include <QString>
#include <functional>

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
    // `head` first, then every row that is not blank, as UTF-8, each made by
    // formatRow(text, row, fields) appending its text. The progress is asked
    // before each block; a cancel or a failed write ends the export once the
    // blocks under way are done. Each block has its own copy of formatRow,
    // so what it keeps between rows is its own.
    template <typename FormatRow>
    static ExportOutcome write(QIODevice &device, const QString &head, const TableSnapshot &table,
        const ExportProgress &progress, const ContactCache *contacts, const FormatRow &formatRow)
    {
        return writeBlocks(device, head, table.rowCount(), progress,
            [&table, contacts, &formatRow](int begin, int end, QString &text) {
                FormatRow format = formatRow;
                ContactCache::Lookup numbers(contacts);
                int rows = 0;
                for (int row = begin; row < end; ++row) {
                    if (ExportRows::isBlankRow(table, row))
                        continue;
                    format(
                        text, row, numbers.fields(row, table.columns[TableSnapshot::ContactColumn].at(row)));
                    ++rows;
                }
                return rows;
            });
    }

private:
    // Makes rows [begin, end) into text; how many of them were written.
    using FormatBlock = std::function<int(int begin, int end, QString &text)>;
    static ExportOutcome writeBlocks(QIODevice &device, const QString &head, int rowCount,
        const ExportProgress &progress, const FormatBlock &formatBlock);
};
