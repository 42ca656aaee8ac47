#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The embedded browser as the run logic sees it: one page, which a lane of a
// run drives. The program puts no script of its own making into a page: the
// page script it ships (resources/page.js) is there from each document's
// start, and takes commands as data.
class IBrowser
{
public:
    virtual ~IBrowser() = default;

    // False until the engine has created the browser object.
    virtual bool exists() const = 0;
    virtual void loadUrl(const QString &url) = 0;
    // Hands a command to the page script of the top document (see page.js).
    // Fire and forget: it takes effect through the events the script reports.
    virtual void sendPageCommand(const QJsonObject &command) = 0;
    virtual QString url() const = 0;
    virtual void reload() = 0;
    virtual void goBack() = 0;
    // Only the resources whose address, without its scheme, begins with one of
    // these texts are reported to IBrowserEvents::resourceResponse; none are
    // until this is called.
    virtual void setResourceFilter(const QStringList &prefixes) = 0;
};
