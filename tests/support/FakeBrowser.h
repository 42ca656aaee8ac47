#pragma once

#include <QStringList>

#include "engine/IBrowser.h"

// Records what the run logic asks of the browser.
class FakeBrowser final : public IBrowser
{
public:
    bool browserExists = true;
    QString currentUrl = QStringLiteral("about:blank");
    QStringList scripts;     // main-frame scripts, in order
    QStringList frameScripts; // "frameId|script" for executeJavaScriptInFrame
    QStringList loads;
    int reloads = 0;
    int backs = 0;
    QStringList resourceFilter;

    bool exists() const override { return browserExists; }
    void loadUrl(const QString &url) override
    {
        loads.append(url);
        currentUrl = url;
    }
    void executeJavaScript(const QString &script) override { scripts.append(script); }
    void executeJavaScriptInFrame(const QString &frameId, const QString &script) override
    {
        frameScripts.append(frameId + QLatin1Char('|') + script);
    }
    QString url() const override { return currentUrl; }
    void reload() override { ++reloads; }
    void goBack() override { ++backs; }
    void setResourceFilter(const QStringList &prefixes) override { resourceFilter = prefixes; }
};
