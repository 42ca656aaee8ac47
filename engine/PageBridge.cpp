/*
 * Passes the page's events on to its lane and screens the page script's reports first. A report
 * reaches the lane only when its origin is one the lane accepts, it fits the per-minute allowance,
 * and its name and JSON parse into a PageReport. Every rejected report is counted.
 */
#include "engine/PageBridge.h"

#include "engine/Lane.h"
#include "engine/PageEvent.h"

bool PageBridge::withinAllowance()
{
    const qint64 now = m_lane.nowMs();
    // The window opens at the first report and restarts with the first report after 60000 ms. When
    // it restarts, the minute just past is logged if it went over. For example, with 3005 reports
    // in a minute the last 5 are refused and 3005 is logged.
    if (m_minuteStartMs < 0 || now - m_minuteStartMs >= 60000) {
        if (m_reportsThisMinute > reportsPerMinute)
            m_lane.log(QStringLiteral("page reports cut: %1 in a minute").arg(m_reportsThisMinute));
        m_minuteStartMs = now;
        m_reportsThisMinute = 0;
    }
    return ++m_reportsThisMinute <= reportsPerMinute;
}

void PageBridge::drop(const QString &what, const QString &origin)
{
    // With the drop threshold, reports 1 to 20 are logged one by one, and after that only the
    // 1000th, 2000th and so on.
    ++m_dropped;
    // The first ones say what they were; a flood only keeps the count going.
    if (m_dropped <= 20 || m_dropped % 1000 == 0)
        m_lane.log(
            QStringLiteral("page report dropped (%1 so far): %2 from %3").arg(m_dropped).arg(what, origin));
}

bool PageBridge::processMessage(const QString &origin, const QString &name, const QStringList &args)
{
    // A false answer leaves messages of other names to the caller; every report, whether taken or
    // dropped, answers true.
    if (name != QLatin1String("report"))
        return false;
    if (!m_lane.takesReportsFrom(origin)) {
        drop(args.value(0), origin);
        return true;
    }
    if (!withinAllowance()) {
        // These are counted without a log line each, so a flood writes nothing per report; the
        // allowance logs the total when its minute turns.
        ++m_dropped;
        return true;
    }
    const std::optional<PageReport> report = PageEvents::parse(args.value(0), args.value(1));
    if (!report) {
        drop(args.value(0), origin);
        return true;
    }
    m_lane.reported(*report);
    return true;
}

void PageBridge::loadEnd(const QString &frameId, int)
{
    // An empty frame id is taken as the main frame's load end; the status code is not used.
    m_lane.loadEnd(frameId.isEmpty());
}

void PageBridge::pageProcessEnded(const QString &why)
{
    m_lane.pageProcessEnded(why);
}

void PageBridge::resourceResponse(const QString &url)
{
    m_lane.resourceReceived(url);
}
