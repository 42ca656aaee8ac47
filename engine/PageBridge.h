#pragma once

#include "engine/IBrowserEvents.h"

#include <QString>

class Collector;

// Joins the map page to the collector: the page's app.* calls, the load ends
// that move the opening of a start page on and insert jQuery, and the
// resources the page receives. A page's step report becomes a step of the
// running site's driver here, and only a step that site's scripts report is
// taken.
class PageBridge final : public IBrowserEvents
{
public:
    explicit PageBridge(Collector &collector)
        : m_collector(collector)
    { }

    void loadEnd(const QString &frameId, int httpStatusCode) override;
    void resourceResponse(const QString &url) override;
    bool processMessage(const QString &name, const QStringList &args) override;

    // Puts jQuery into the page: with an address, as the script element "sid"
    // that loads it from there; without one, the shipped copy as text, so
    // that it is there the moment the script has run.
    static QString insertJQueryScript(const QString &jqueryUrl);
    // The same after saving the page's own $ in aaa.
    static QString insertJQuerySavingDollarScript(const QString &jqueryUrl);
    // The shipped jQuery 3.2.1 as a script that always makes itself the
    // page's $ and jQuery.
    static QString jqueryScript();

private:
    Collector &m_collector;
};
