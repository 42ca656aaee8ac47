/*
 * Shows the export flow's questions and notices as modal dialogs on the window, and its progress
 * as one non-modal progress dialog. Only one progress dialog is tracked: showing a new one closes
 * the previous one, and the destructor closes whatever is still open. The tracked dialog is held
 * through a QPointer, which reads as null once the dialog has deleted itself on close.
 */
#include "app/ExportDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>

ExportDialogs::ExportDialogs(QWidget *parent)
    : m_parent(parent)
{ }

ExportDialogs::~ExportDialogs()
{
    hideProgress();
}

QString ExportDialogs::saveFileName(
    const QString &caption, const QString &proposedPath, const QString &filter, const QString &defaultSuffix)
{
    QFileDialog dialog(m_parent, caption, proposedPath, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Added to a bare name before the dialog asks about replacing a file.
    dialog.setDefaultSuffix(defaultSuffix);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    // The first selected file, or an empty text when the user did not accept the dialog.
    return dialog.selectedFiles().value(0);
}

bool ExportDialogs::confirmOverwrite(const QString &fileName)
{
    // No is the default button, so pressing Enter keeps the existing file.
    const QMessageBox::StandardButton answer = QMessageBox::question(m_parent, QStringLiteral("提示"),
        QStringLiteral("%1 已存在。\n要替换它吗？").arg(QDir::toNativeSeparators(fileName)),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

void ExportDialogs::notify(const QString &text)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), text, QMessageBox::Ok, m_parent);
    box.exec();
}

void ExportDialogs::showProgress(const QString &caption, int total, const std::function<void()> &onCancel)
{
    hideProgress();
    auto *dialog = new QProgressDialog(
        QStringLiteral("正在导出 %1 条数据…").arg(total), QStringLiteral("取消"), 0, total, m_parent);
    dialog->setWindowTitle(caption);
    // Not modal: the table stays usable while the file is written.
    dialog->setWindowModality(Qt::NonModal);
    // Shown at once, and not closed or reset on reaching the maximum, so the dialog stays until
    // hideProgress closes it.
    dialog->setMinimumDuration(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Dropping the cancel button prevents a second cancel while the export winds down. The dialog
    // is the connection's context, so the connection goes with it.
    QObject::connect(dialog, &QProgressDialog::canceled, dialog, [dialog, onCancel] {
        dialog->setLabelText(QStringLiteral("正在取消…"));
        dialog->setCancelButton(nullptr);
        onCancel();
    });
    dialog->setValue(0);
    dialog->show();
    m_progress = dialog;
}

void ExportDialogs::setProgress(int done)
{
    if (m_progress)
        m_progress->setValue(qMin(done, m_progress->maximum()));
}

void ExportDialogs::hideProgress()
{
    if (m_progress) {
        // Closing the dialog reports a cancel; the export has ended already.
        QObject::disconnect(m_progress.data(), &QProgressDialog::canceled, nullptr, nullptr);
        m_progress->close();
    }
    // WA_DeleteOnClose deletes the dialog on close, and the pointer is cleared now, so later calls
    // do nothing.
    m_progress.clear();
}
