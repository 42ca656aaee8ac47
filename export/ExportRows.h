#pragma once

#include "data/TableSnapshot.h"
#include "export/ContactCache.h"
#include "export/ContactFields.h"

#include <QString>
#include <QStringList>
#include <functional>

struct ExportOutcome
{
    bool ok = false;
    bool cancelled = false; // stopped on request; nothing was written
    int rows = 0; // listings written
    QString error; // why it failed, for the user

    static ExportOutcome written(int rows);
    static ExportOutcome failed(const QString &error);
    static ExportOutcome stopped();
};

// Told the rows written so far, at the start and every ProgressStep rows;
// returning false stops the export, which then writes nothing.
using ExportProgress = std::function<bool(int rowsWritten)>;

// The rows of a snapshot of the result table as every export format writes
// them. Rows whose six cells are all blank (the empty grid's one row, for
// instance) are left out of every format. CSV and Excel carry three columns
// after the table's six: "手机" (the mobile numbers, 11 digits each), "固话"
// (fixed lines as area code, "-", number and "-" extension), both found in
// the contact cell by ContactNumbers and separated by a blank, and "来源".
class ExportRows final
{
public:
    static constexpr int ProgressStep = 1000;

    // The titles of the exported columns: the table's six, "手机", "固话", "来源".
    static QStringList header(const TableSnapshot &table);
    static bool isBlankRow(const TableSnapshot &table, int row);

    // Every row that is not blank, in order, on this thread, handed to
    // writeRow(row, fields) with the numbers of its contact cell, which come
    // from `contacts` where it has read them already and are found on the
    // spot otherwise; an error text from writeRow ends the export as a
    // failure. The progress is asked before each row. Returns the rows
    // written, or the cancel or the failure that ended the loop.
    template <typename WriteRow>
    static ExportOutcome forEach(const TableSnapshot &table, const ExportProgress &progress,
        const ContactCache *contacts, const WriteRow &writeRow)
    {
        ContactCache::Lookup numbers(contacts);
        int written = 0;
        for (int row = 0; row < table.rowCount(); ++row) {
            if (progress && written % ProgressStep == 0 && !progress(written))
                return ExportOutcome::stopped();
            if (isBlankRow(table, row))
                continue;
            const QString &error
                = writeRow(row, numbers.fields(row, table.columns[TableSnapshot::ContactColumn].at(row)));
            ++written;
            if (!error.isEmpty())
                return ExportOutcome::failed(error);
        }
        return ExportOutcome::written(written);
    }
};
