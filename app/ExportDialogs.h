/*
 * Declares the window's version of the export prompts: a file choice, an overwrite question,
 * notices and a cancellable progress dialog, all parented to the widget given at construction. The
 * progress dialog is held through a guarded pointer.
 */
#pragma once

#include "export/IExportPrompts.h"

#include <QPointer>

class QProgressDialog;
class QWidget;

// The export commands' questions and notices as the window's dialogs.
class ExportDialogs final : public IExportPrompts
{
public:
    explicit ExportDialogs(QWidget *parent);
    ~ExportDialogs() override;

    QString saveFileName(const QString &caption, const QString &proposedPath, const QString &filter,
        const QString &defaultSuffix) override;
    bool confirmOverwrite(const QString &fileName) override;
    void notify(const QString &text) override;
    void showProgress(const QString &caption, int total, const std::function<void()> &onCancel) override;
    void setProgress(int done) override;
    void hideProgress() override;

private:
    QWidget *m_parent;
    QPointer<QProgressDialog> m_progress;
};
