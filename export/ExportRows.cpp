#include "export/ExportRows.h"

#include "export/ContactCache.h"
#include "export/ContactFields.h"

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
    ExportOutcome outcome = failed(QStringLiteral("cancelled"));
    outcome.cancelled = true;
    return outcome;
}

namespace {
// Calls progress at the start and every ProgressStep rows; false: stop.
class ProgressGate
{
public:
    explicit ProgressGate(const ExportProgress &progress)
        : m_progress(progress)
    { }
    bool proceed(int written)
    {
        if (!m_progress || written % ExportRows::ProgressStep != 0)
            return true;
        return m_progress(written);
    }

private:
    const ExportProgress &m_progress;
};

} // namespace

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
            if (ch.unicode() > 32)
                return false;
        }
    }
    return true;
}

ExportOutcome ExportRows::forEach(const TableSnapshot &table, const ExportProgress &progress,
    const ContactCache *contacts, const WriteRow &writeRow)
{
    ProgressGate gate(progress);
    ContactCache::Lookup numbers(contacts);
    int written = 0;
    for (int row = 0; row < table.rowCount(); ++row) {
        if (!gate.proceed(written))
            return ExportOutcome::stopped();
        if (isBlankRow(table, row))
            continue;
        const QString error
            = writeRow(row, numbers.fields(row, table.columns[TableSnapshot::ContactColumn].at(row)));
        ++written;
        if (!error.isEmpty())
            return ExportOutcome::failed(error);
    }
    return ExportOutcome::written(written);
}
