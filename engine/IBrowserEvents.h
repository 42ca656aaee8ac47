#pragma once

#include <QString>
#include <QStringList>

// What the browser reports back, on the UI thread.
class IBrowserEvents
{
public:
    virtual ~IBrowserEvents() = default;

    // Once per frame whose load ends, sub-frames included; frameId is empty for
    // the main frame and otherwise names the frame.
    virtual void loadEnd(const QString &frameId, int httpStatusCode) = 0;
    // The full address of a resource the page has received.
    virtual void resourceResponse(const QString &url) = 0;
    // One app.* call from a page, in the order the page made them, with the
    // origin of the frame it came from ("https://host:port"). Returns
    // whether the message was handled.
    virtual bool processMessage(const QString &origin, const QString &name, const QStringList &args) = 0;
    // The process that ran the page ended (it crashed, or was killed); the
    // page is gone until something is loaded again. `why` is for the log.
    virtual void pageProcessEnded(const QString &why) = 0;
};
