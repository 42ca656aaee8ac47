#pragma once

#include "export/ExportRows.h"
#include "export/XlsxExport.h"

#include <QString>

class ContactCache;
class QDate;
class VCardWriter;

enum class ExportFormat { Csv, Xlsx, Vcf };

// The three exports of a snapshot of the result table to a file
// (CsvExport, XlsxExport, VcfExport). Each writes the whole file or nothing:
// the export goes to a temporary file renamed over the file at the end, so
// the earlier file stays as it was when it fails or is stopped.
class TableExport final
{
public:
    // How save() runs an export, beyond the table and the file.
    struct Options
    {
        ExportProgress progress;
        // Numbers read ahead of the export; none: all found on the spot.
        const ContactCache *contacts = nullptr;
        // The vcf export's writer; none: a writer as it starts.
        const VCardWriter *writer = nullptr;
        int rowsPerSheet = XlsxExport::RowsPerSheet;
    };
    static ExportOutcome save(
        ExportFormat format, const QString &fileName, const TableSnapshot &table, const Options &options);

    // The same with the options a caller mostly needs.
    static ExportOutcome saveCsv(
        const QString &fileName, const TableSnapshot &table, const ExportProgress &progress = {});
    static ExportOutcome saveXlsx(const QString &fileName, const TableSnapshot &table,
        const ExportProgress &progress = {}, int rowsPerSheet = XlsxExport::RowsPerSheet);
    static ExportOutcome saveVcf(const QString &fileName, const TableSnapshot &table,
        const VCardWriter &writer, const ExportProgress &progress = {});

    // keyword_region_yyyyMMdd.extension, leaving out an empty part and
    // replacing what a file name cannot hold.
    static QString proposedFileName(
        const QString &keyword, const QString &region, const QDate &date, const QString &extension);
};
