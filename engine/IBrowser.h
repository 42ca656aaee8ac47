#pragma once

#include <QString>
#include <QStringList>

// The embedded browser as the run logic sees it. Everything acts on the main
// frame unless a frame id is given; frame ids come from IBrowserEvents::loadEnd.
class IBrowser
{
public:
    virtual ~IBrowser() = default;

    // False until the engine has created the browser object.
    virtual bool exists() const = 0;
    virtual void loadUrl(const QString &url) = 0;
    // Fire and forget: a script only takes effect through the app calls it makes.
    virtual void executeJavaScript(const QString &script) = 0;
    // Runs the script in one frame; an empty id is the main frame.
    virtual void executeJavaScriptInFrame(const QString &frameId, const QString &script) = 0;
    virtual QString url() const = 0;
    virtual void reload() = 0;
    virtual void goBack() = 0;
    // Only the resources whose address, without its scheme, begins with one of
    // these texts are reported to IBrowserEvents::resourceResponse; none are
    // until this is called.
    virtual void setResourceFilter(const QStringList &prefixes) = 0;
};
