#pragma once

#include "engine/IBrowserEvents.h"

#include <QString>
#include <QtGlobal>

class Lane;

// Joins a lane's page to the lane: the page script's reports, the load ends
// that move the opening of a start page on, the resources the page receives,
// and the end of the page's process.
//
// Only the program's own scripts reach the page object (it lives in a script
// world of the program's own), and the bridge trusts none the less only what
// fits: a report is taken only from a frame of the lane's site, only while
// the lane runs, and only when it names an event of the page script with
// data it can read; the report becomes a PageReport here, in one place. A
// report out of place is dropped and counted in the log, and more than
// reportsPerMinute a minute are cut.
class PageBridge final : public IBrowserEvents
{
public:
    static constexpr int reportsPerMinute = 3000;

    explicit PageBridge(Lane &lane)
        : m_lane(lane)
    { }

    void loadEnd(const QString &frameId, int httpStatusCode) override;
    void resourceResponse(const QString &url) override;
    bool processMessage(const QString &origin, const QString &name, const QStringList &args) override;
    void pageProcessEnded(const QString &why) override;

    // Reports dropped since the lane began.
    int droppedReports() const { return m_dropped; }

private:
    // Counts a report against the minute's allowance; false once it is spent.
    bool withinAllowance();
    void drop(const QString &what, const QString &origin);

    Lane &m_lane;
    qint64 m_minuteStartMs = -1;
    int m_reportsThisMinute = 0;
    int m_dropped = 0;
};
