#pragma once

#include "engine/IBrowserEvents.h"

class RunController;

// Joins the map page to the run: the page's app.* calls, the load ends that
// move a starting run on and insert jQuery, and the capture of the Baidu
// site's own search requests.
class PageBridge final : public IBrowserEvents
{
public:
    explicit PageBridge(RunController &ctl) : m_ctl(ctl) { }

    bool Chromium1ProcessMessageReceived(const QString &name, const QStringList &args);
    void Chromium1LoadEnd(const QString &frameId, int httpStatusCode);
    void Chromium1ResourceResponse(const QString &url);

    void loadEnd(const QString &frameId, int httpStatusCode) override { Chromium1LoadEnd(frameId, httpStatusCode); }
    void resourceResponse(const QString &url) override { Chromium1ResourceResponse(url); }
    bool processMessage(const QString &name, const QStringList &args) override
    {
        return Chromium1ProcessMessageReceived(name, args);
    }

    // Puts jQuery into the page: with an address, as the script element "sid"
    // that loads it from there; without one, the shipped copy as text, so
    // that it is there the moment the script has run.
    static QString scriptA(const QString &jqueryUrl);
    // The same after saving the page's own $ in aaa.
    static QString scriptB(const QString &jqueryUrl);
    // The shipped jQuery 3.2.1 as a script that always makes itself the
    // page's $ and jQuery.
    static QString jqueryScript();
    // Path and query that mark the Baidu site's search requests.
    static const QString baiduFilter;
    // What the page needs to report of the resources it receives during a run
    // on this site: the beginnings of the addresses (without scheme) that the
    // capture can take. Nothing for the sites that capture nothing.
    static QStringList relayedResources(int providerCode);

private:
    RunController &m_ctl;
};
