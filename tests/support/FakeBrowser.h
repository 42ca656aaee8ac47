#pragma once

#include "engine/IBrowser.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>

// Records what a lane asks of its page.
class FakeBrowser final : public IBrowser
{
public:
    bool browserExists = true;
    QString currentUrl = QStringLiteral("about:blank");
    QList<QJsonObject> commands; // for the page script, in order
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
    void sendPageCommand(const QJsonObject &command) override { commands.append(command); }
    QString url() const override { return currentUrl; }
    void reload() override { ++reloads; }
    void goBack() override { ++backs; }
    void setResourceFilter(const QStringList &prefixes) override { resourceFilter = prefixes; }

    // What the commands asked for ("search", "read", "turn", ...), in order.
    QStringList commandNames() const
    {
        QStringList names;
        for (const QJsonObject &command : commands)
            names.append(command.value(QStringLiteral("do")).toString());
        return names;
    }
};
