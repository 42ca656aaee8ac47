/*
 * Writes a table snapshot to a CSV, vCard or XLSX file through AtomicFile, and proposes a name for
 * that file. The save shortcuts fill an Options and call save, which picks the format's writer.
 * CSV and vCard write to a device that AtomicFile opens, while XLSX writes to a path it hands
 * over. saveAtomically turns either kind into one outcome.
 */
#include "export/TableExport.h"

#include "data/AtomicFile.h"
#include "data/TextHelpers.h"
#include "export/CsvExport.h"
#include "export/VCardWriter.h"
#include "export/VcfExport.h"

#include <QDate>
#include <QIODevice>
#include <QRegularExpression>

QString TableExport::proposedFileName(
    const QString &keyword, const QString &region, const QDate &date, const QString &extension)
{
    // Slashes, the colon, * ? " < > | and control characters each become an underscore.
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]"));
    QStringList parts;
    // Example: keyword " a/b ", an empty region and extension csv give a_b_ followed by the eight
    // date digits and .csv. A part that is empty after trimming adds no underscore.
    for (const QString &part : { keyword, region }) {
        QString clean = trimText(part);
        clean.replace(unsafe, QStringLiteral("_"));
        if (!clean.isEmpty())
            parts.append(clean);
    }
    parts.append(date.toString(QStringLiteral("yyyyMMdd")));
    return parts.join(QLatin1Char('_')) + QLatin1Char('.') + extension;
}

namespace {
// Runs an export as the body of one of AtomicFile's writers: the export's own
// outcome, or the file's failure when the file could not be put in place.
template <typename Save, typename Write> ExportOutcome saveAtomically(Save save, Write write)
{
    ExportOutcome outcome;
    QString error;
    const bool saved = save(
        [&](auto &target, QString *why) {
            outcome = write(target);
            *why = outcome.error;
            return outcome.ok;
        },
        &error);
    // A stopped export keeps its cancelled outcome even though nothing was saved. Otherwise a
    // failure of the file, even one after a good write, replaces the export's result.
    if (!saved && !outcome.cancelled) {
        outcome.ok = false;
        outcome.error = error;
    }
    return outcome;
}

template <typename Write> ExportOutcome saveThroughDevice(const QString &fileName, Write write)
{
    return saveAtomically(
        [&](const auto &body, QString *error) {
            return AtomicFile::write(
                fileName, [&](QIODevice &device, QString *why) { return body(device, why); }, error);
        },
        write);
}
} // namespace

ExportOutcome TableExport::saveCsv(
    const QString &fileName, const TableSnapshot &table, const ExportProgress &progress)
{
    Options options;
    options.progress = progress;
    return save(ExportFormat::Csv, fileName, table, options);
}

ExportOutcome TableExport::saveVcf(const QString &fileName, const TableSnapshot &table,
    const VCardWriter &writer, const ExportProgress &progress)
{
    Options options;
    options.progress = progress;
    options.writer = &writer;
    return save(ExportFormat::Vcf, fileName, table, options);
}

ExportOutcome TableExport::saveXlsx(
    const QString &fileName, const TableSnapshot &table, const ExportProgress &progress, int rowsPerSheet)
{
    Options options;
    options.progress = progress;
    options.rowsPerSheet = rowsPerSheet;
    return save(ExportFormat::Xlsx, fileName, table, options);
}

ExportOutcome TableExport::save(
    ExportFormat format, const QString &fileName, const TableSnapshot &table, const Options &options)
{
    switch (format) {
    case ExportFormat::Csv:
        return saveThroughDevice(fileName, [&](QIODevice &device) {
            return CsvExport::write(device, table, options.progress, options.contacts);
        });
    case ExportFormat::Vcf: {
        const VCardWriter plain;
        // With no writer from the caller, a default writer local to this call is used; it lives
        // until the export has returned.
        const VCardWriter &writer = options.writer ? *options.writer : plain;
        return saveThroughDevice(fileName, [&](QIODevice &device) {
            return VcfExport::write(device, table, writer, options.progress, options.contacts);
        });
    }
    case ExportFormat::Xlsx:
        break;
    }
    // The XLSX writer takes a file path rather than a device, so it writes to the temporary path
    // that writeThroughPath supplies.
    return saveAtomically(
        [&](const auto &body, QString *error) {
            return AtomicFile::writeThroughPath(
                fileName, [&](const QString &path, QString *why) { return body(path, why); }, error);
        },
        [&](const QString &temporaryPath) {
            return XlsxExport::write(
                temporaryPath, table, options.progress, options.rowsPerSheet, options.contacts);
        });
}
