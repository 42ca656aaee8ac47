#pragma once

#include "engine/IVersionWindow.h"

#include <QStringList>

// The new-version label as fields, and the addresses opened and log lines
// written.
class FakeVersionWindow final : public IVersionWindow
{
public:
    QString label13 = QStringLiteral("有新版本");
    bool label13Visible = false;
    QStringList openedUrls;
    QStringList logLines;

    QString newVersionCaption() const override { return label13; }
    void showNewVersion(const QString &caption) override
    {
        label13 = caption;
        label13Visible = true;
    }
    void openUrl(const QString &url) override { openedUrls.append(url); }
    void log(const QString &line) override { logLines.append(line); }
};
