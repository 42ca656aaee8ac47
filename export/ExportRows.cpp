/*
 * Builds the three ExportOutcome shapes, plus the header and the blank-row test that every format
 * shares.
 */
#include "export/ExportRows.h"

ExportOutcome ExportOutcome::written(int rows)
{
    ExportOutcome outcome;
    outcome.ok = true;
    outcome.rows = rows;
    return outcome;
}

ExportOutcome ExportOutcome::failed(const QString &error)
{
    ExportOutcome outcome;
    outcome.error = error;
    return outcome;
}

ExportOutcome ExportOutcome::stopped()
{
    // Built on failed, so ok stays false and error reads "cancelled".
    ExportOutcome outcome = failed(QStringLiteral("cancelled"));
    outcome.cancelled = true;
    return outcome;
}

QStringList ExportRows::header(const TableSnapshot &table)
{
    QStringList titles;
    for (int c = 0; c < TableSnapshot::ColumnCount; ++c)
        titles.append(table.header.value(c));
    titles << QStringLiteral("手机") << QStringLiteral("固话") << QStringLiteral("来源");
    return titles;
}

bool ExportRows::isBlankRow(const TableSnapshot &table, int row)
{
    for (int c = 0; c < TableSnapshot::ColumnCount; ++c) {
        const QString &text = table.columns[size_t(c)].at(row);
        for (const QChar ch : text) {
            // Any code above 32 counts as content, so a cell of spaces, tabs or line breaks is
            // blank.
            if (ch.unicode() > 32)
                return false;
        }
    }
    return true;
}
