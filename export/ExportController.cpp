/*
 * Runs an export from a command to its report. exportTable checks that prompts exist, that no
 * export is running and that the table holds a non-blank row, then asks for a file name. It then
 * starts a low-priority QThread that calls TableExport::save on its own copy of the snapshot.
 * Progress and the outcome come back to this object's thread as queued calls, and done joins and
 * deletes the thread, hides the progress and notifies. A shared cancel flag is set by the progress
 * dialog or the destructor, and the progress callback returns its negation so the writer stops.
 */
#include "export/ExportController.h"

#include "export/IExportPrompts.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

namespace {
struct FormatTexts
{
    QString caption;
    QString extension;
    QString filter;
};

// Csv breaks out of the switch, so it takes the last return along with any value not matched.
FormatTexts textsOf(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Xlsx:
        return { QStringLiteral("导出到Excel"), QStringLiteral("xlsx"),
            QStringLiteral("Excel 工作簿 (*.xlsx)") };
    case ExportFormat::Vcf:
        return { QStringLiteral("导出到vcf"), QStringLiteral("vcf"), QStringLiteral("vCard 文件 (*.vcf)") };
    case ExportFormat::Csv:
        break;
    }
    return { QStringLiteral("导出到CSV"), QStringLiteral("csv"), QStringLiteral("CSV 文件 (*.csv)") };
}

// True at the first row holding a character above a blank. An empty table, or one whose rows are
// all blank, gives false, and the export stops with a notice.
bool hasListings(const TableSnapshot &table)
{
    for (int row = 0; row < table.rowCount(); ++row) {
        if (!ExportRows::isBlankRow(table, row))
            return true;
    }
    return false;
}
} // namespace

ExportController::ExportController(
    IExportPrompts *prompts, const VCardWriter &vCardWriter, QObject *parent, ContactCache::Reader reader)
    : QObject(parent)
    , m_prompts(prompts)
    , m_vCardWriter(vCardWriter)
    , m_contacts(std::move(reader))
{ }

ExportController::~ExportController()
{
    if (m_thread) {
        // Closing the window stops the export; its temporary file is dropped.
        m_cancel->store(true);
        m_thread->wait();
        delete m_thread;
    }
}

void ExportController::exportTable(
    ExportFormat format, const TableSnapshot &table, const QString &keyword, const QString &region)
{
    if (!m_prompts)
        return;
    if (isBusy()) {
        m_prompts->notify(QStringLiteral("正在导出，请等这次导出完成后再试。"));
        return;
    }
    if (!hasListings(table)) {
        m_prompts->notify(QStringLiteral("表格中没有可导出的数据。"));
        return;
    }

    const FormatTexts texts = textsOf(format);
    const QString folder
        = m_folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : m_folder;
    const QString proposed = QDir(folder).filePath(
        TableExport::proposedFileName(keyword, region, QDate::currentDate(), texts.extension));
    QString fileName = m_prompts->saveFileName(texts.caption, proposed, texts.filter, texts.extension);
    if (fileName.isEmpty())
        return;
    if (QFileInfo(fileName).suffix().isEmpty()) {
        // A dialog that did not add the suffix itself asked about the name
        // without it, so the file about to be replaced was never shown.
        fileName += QLatin1Char('.') + texts.extension;
        if (QFileInfo::exists(fileName) && !m_prompts->confirmOverwrite(fileName))
            return;
    }

    // A fresh flag for each export, shared by the dialog's cancel callback, the progress lambda
    // and m_cancel. This lets the destructor stop this export after exportTable has returned.
    auto cancel = std::make_shared<std::atomic_bool>(false);
    m_cancel = cancel;
    // Only a table past ProgressThreshold shows the dialog: 10001 rows do, 10000 do not.
    m_progressShown = table.rowCount() > ProgressThreshold;
    if (m_progressShown)
        m_prompts->showProgress(texts.caption, table.rowCount(), [cancel] { cancel->store(true); });

    const bool showing = m_progressShown;
    // Runs on the worker thread, so it posts the count instead of touching the prompts there. The
    // queued call checks m_progressShown, so an update that arrives after done() hid the dialog is
    // dropped.
    const ExportProgress progress = [this, cancel, showing](int done) {
        if (showing) {
            QMetaObject::invokeMethod(
                this,
                [this, done] {
                    if (m_prompts && m_progressShown)
                        m_prompts->setProgress(done);
                },
                Qt::QueuedConnection);
        }
        return !cancel->load();
    };
    TableExport::Options options;
    options.progress = progress;
    options.rowsPerSheet = m_rowsPerSheet;
    options.contacts = &m_contacts;
    // The worker gets its own writer: the settings, not the window's list.
    VCardWriter writer = m_vCardWriter;
    writer.contacts.clear();
    // The lambda captures table, fileName, options and writer by value, so the worker holds its
    // own copies. withWriter points at the lambda's copy of writer, which lives as long as the
    // thread runs.
    m_thread = QThread::create([this, format, table, fileName, options, writer] {
        TableExport::Options withWriter = options;
        withWriter.writer = &writer;
        const ExportOutcome outcome = TableExport::save(format, fileName, table, withWriter);
        QMetaObject::invokeMethod(
            this, [this, fileName, outcome] { done(fileName, outcome); }, Qt::QueuedConnection);
    });
    // The window's thread comes first: the export may take a while longer.
    m_thread->start(QThread::LowPriority);
}

void ExportController::done(const QString &fileName, const ExportOutcome &outcome)
{
    if (m_thread) {
        m_thread->wait(); // it has posted this as its last act
        delete m_thread;
        m_thread = nullptr;
    }
    if (m_progressShown) {
        m_progressShown = false;
        if (m_prompts)
            m_prompts->hideProgress();
    }
    // A cancelled export shows no message, but finished is emitted in every case.
    if (m_prompts && !outcome.cancelled) {
        const QString shown = QDir::toNativeSeparators(fileName);
        if (outcome.ok)
            m_prompts->notify(QStringLiteral("已导出 %1 条数据到：\n%2").arg(outcome.rows).arg(shown));
        else
            m_prompts->notify(QStringLiteral("导出失败：%1\n%2").arg(outcome.error, shown));
    }
    emit finished(outcome);
}
