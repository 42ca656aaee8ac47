#pragma once

#include <QString>
#include <functional>

// What the export commands ask of the user and show them.
class IExportPrompts
{
public:
    virtual ~IExportPrompts() = default;

    // The file to write, or empty when the user cancelled. The dialog adds
    // defaultSuffix to a name typed without one before it asks whether to
    // replace an existing file, so the question is about the file that will
    // really be written.
    virtual QString saveFileName(const QString &caption, const QString &proposedPath, const QString &filter,
        const QString &defaultSuffix)
        = 0;
    // Whether an existing file may be replaced.
    virtual bool confirmOverwrite(const QString &fileName) = 0;
    // A message box captioned "提示" with an information icon.
    virtual void notify(const QString &text) = 0;

    // A progress display for a long export that leaves the window usable;
    // onCancel is called when the user asks to stop it.
    virtual void showProgress(const QString &caption, int total, const std::function<void()> &onCancel) = 0;
    virtual void setProgress(int done) = 0;
    virtual void hideProgress() = 0;
};
