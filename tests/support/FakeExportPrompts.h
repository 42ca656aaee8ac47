#pragma once

#include "export/IExportPrompts.h"

#include <QList>
#include <QString>
#include <QStringList>

// Answers the export commands' questions from fields and records everything
// they ask and show.
class FakeExportPrompts final : public IExportPrompts
{
public:
    struct Question
    {
        QString caption;
        QString proposedPath;
        QString filter;
        QString defaultSuffix;
    };

    QString fileName; // the answer to the save question; empty: cancel
    bool overwrite = false; // the answer to the overwrite question
    bool cancelWhenShown = false; // presses cancel as soon as progress shows

    QList<Question> questions;
    QStringList overwriteQuestions;
    QStringList notices;
    QList<int> progressTotals; // one per progress display shown
    QList<int> progressValues;
    int progressHidden = 0;

    QString saveFileName(const QString &caption, const QString &proposedPath, const QString &filter,
        const QString &defaultSuffix) override
    {
        questions.append({ caption, proposedPath, filter, defaultSuffix });
        return fileName;
    }
    bool confirmOverwrite(const QString &name) override
    {
        overwriteQuestions.append(name);
        return overwrite;
    }
    void notify(const QString &text) override { notices.append(text); }
    void showProgress(const QString &, int total, const std::function<void()> &onCancel) override
    {
        progressTotals.append(total);
        if (cancelWhenShown)
            onCancel();
    }
    void setProgress(int done) override { progressValues.append(done); }
    void hideProgress() override { ++progressHidden; }
};
