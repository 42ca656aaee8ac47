#pragma once

#include "data/TableSnapshot.h"
#include "export/ContactCache.h"
#include "export/TableExport.h"
#include "export/VCardWriter.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

class IExportPrompts;
class QThread;

// The three export commands: ask for a file, write it on a worker thread
// from a snapshot of the table, report. The window stays usable meanwhile,
// and rows collected during the export are not in the file.
class ExportController final : public QObject
{
    Q_OBJECT

public:
    // Past this many rows the export shows its progress.
    static constexpr int ProgressThreshold = 10000;

    // vCardWriter: the window's vCard component; its settings as they are at each
    // export go into every card, its contact list is neither read nor filled.
    // reader: how contacts() reads a cell; tests count its calls.
    ExportController(IExportPrompts *prompts, const VCardWriter &vCardWriter, QObject *parent = nullptr,
        ContactCache::Reader reader = &ContactFields::of);
    ~ExportController() override;

    void setPrompts(IExportPrompts *prompts) { m_prompts = prompts; }
    // Where the file dialog opens; the user's documents folder by default.
    void setFolder(const QString &folder) { m_folder = folder; }
    // Excel's sheet size; tests make it small to reach the second sheet.
    void setRowsPerSheet(int rows) { m_rowsPerSheet = rows; }
    // The numbers of the contact cells, read in the background ahead of the
    // exports; the window has it follow the result table. An export finds
    // the numbers of a cell not read yet itself.
    ContactCache &contacts() { return m_contacts; }

    // 导出到CSV, 导出到Excel, 导出到vcf. Proposes keyword_region_yyyyMMdd in
    // the folder and returns once the file is chosen; the work goes on in
    // the background and finished() tells its end.
    void exportTable(
        ExportFormat format, const TableSnapshot &table, const QString &keyword, const QString &region);
    bool isBusy() const { return m_thread != nullptr; }

signals:
    void finished(const ExportOutcome &outcome);

private:
    void done(const QString &fileName, const ExportOutcome &outcome);

    IExportPrompts *m_prompts;
    const VCardWriter &m_vCardWriter;
    QString m_folder;
    int m_rowsPerSheet = XlsxExport::RowsPerSheet;
    // Outlives the export thread, which the destructor waits for.
    ContactCache m_contacts;
    QThread *m_thread = nullptr;
    std::shared_ptr<std::atomic_bool> m_cancel;
    bool m_progressShown = false;
};
