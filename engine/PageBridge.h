#pragma once

#include "engine/IBrowserEvents.h"

#include <QString>
#include <QtGlobal>

class Collector;

// Joins the map page to the collector: the page's app.* calls, the load ends
// that move the opening of a start page on and insert jQuery, and the
// resources the page receives.
//
// Only the program's own scripts reach the page object (it lives in a script
// world of the program's own), and the bridge trusts none the less only what
// fits: a report is taken only from a frame of the running site, only while a
// run is on, and only of a kind the running site's driver expects at its
// step; a step report becomes one of that driver's named steps here. A report
// out of place is dropped and counted in the log, and more than
// reportsPerMinute a minute are cut.
class PageBridge final : public IBrowserEvents
{
public:
    static constexpr int reportsPerMinute = 3000;

    explicit PageBridge(Collector &collector)
        : m_collector(collector)
    { }

    void loadEnd(const QString &frameId, int httpStatusCode) override;
    void resourceResponse(const QString &url) override;
    bool processMessage(const QString &origin, const QString &name, const QStringList &args) override;
    void pageProcessEnded(const QString &why) override;

    // Reports dropped since the collector started.
    int droppedReports() const { return m_dropped; }

    // The shipped jQuery 3.2.1 as a script that always makes itself the
    // $ and jQuery of the world it runs in, its clicks going through the
    // elements' own click().
    static QString jqueryScript();
    static const QString clickThroughTheElement;

private:
    // Whether a report from that frame may reach the run at all.
    bool fromTheRunningSite(const QString &origin) const;
    // Counts a report against the minute's allowance; false once it is spent.
    bool withinAllowance();
    void drop(const QString &what, const QString &origin);

    Collector &m_collector;
    qint64 m_minuteStartMs = -1;
    int m_reportsThisMinute = 0;
    int m_dropped = 0;
};
