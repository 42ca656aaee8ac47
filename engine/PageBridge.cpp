#include "engine/PageBridge.h"

#include "data/ResultTable.h"
#include "engine/Collector.h"
#include "engine/IBrowser.h"
#include "engine/SiteRules.h"
#include "engine/SiteTable.h"
#include "engine/sites/SiteDriver.h"

#include <QFile>

// Resources compiled into a static library are only linked in when named.
static void initEngineResources()
{
    Q_INIT_RESOURCE(engine);
}

const QString PageBridge::clickThroughTheElement
    = QStringLiteral("jQuery.event.special.click._default = function () { return false; };");

QString PageBridge::jqueryScript()
{
    static const QString script = [] {
        initEngineResources();
        QFile file(QStringLiteral(":/jquery/jquery.min.js"));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("The shipped jQuery is missing");
        // Inside this function module, exports and define are undefined, so
        // jQuery sets the globals $ and jQuery, which the drivers' scripts use,
        // whatever module system the page brings.
        // In the program's own world a page's inline handlers ("onclick=...")
        // are no properties jQuery could call, and for a link jQuery calls
        // nothing else: so every click goes through the element's own
        // click(), which the page's handlers hear as they hear a person's.
        return QStringLiteral("(function (module, exports, define) {\n") + QString::fromUtf8(file.readAll())
            + QStringLiteral("\n}).call(window);\n") + clickThroughTheElement;
    }();
    return script;
}

bool PageBridge::fromTheRunningSite(const QString &origin) const
{
    const Site site = m_collector.activeSite();
    const SiteTable &sites = m_collector.settings().sites;
    const QString frame = origin + QLatin1Char('/');
    if (SiteTable::isAt(frame, sites.origin(site), QStringLiteral("/")))
        return true;
    // Gaode sends its visitors through a wait page of a host of its own.
    return site == Site::Gaode && SiteTable::isAt(frame, sites.gaodeWait, QStringLiteral("/"));
}

bool PageBridge::withinAllowance()
{
    const qint64 now = m_collector.clock().nowMs();
    if (m_minuteStartMs < 0 || now - m_minuteStartMs >= 60000) {
        if (m_reportsThisMinute > reportsPerMinute)
            m_collector.log(QStringLiteral("page reports cut: %1 in a minute").arg(m_reportsThisMinute));
        m_minuteStartMs = now;
        m_reportsThisMinute = 0;
    }
    return ++m_reportsThisMinute <= reportsPerMinute;
}

void PageBridge::drop(const QString &what, const QString &origin)
{
    ++m_dropped;
    // The first ones say what they were; a flood only keeps the count going.
    if (m_dropped <= 20 || m_dropped % 1000 == 0)
        m_collector.log(
            QStringLiteral("page report dropped (%1 so far): %2 from %3").arg(m_dropped).arg(what, origin));
}

bool PageBridge::processMessage(const QString &origin, const QString &name, const QStringList &args)
{
    static const QStringList calls { QStringLiteral("updateStep"), QStringLiteral("setListId"),
        QStringLiteral("setDataRow"), QStringLiteral("checkPageEnd"), QStringLiteral("reportPage") };
    if (!calls.contains(name))
        return false;
    SiteDriver *driver = m_collector.activeDriver();
    const QString arg0 = args.value(0);
    if (!driver || !m_collector.isRunning() || !fromTheRunningSite(origin)) {
        drop(name, origin);
        return true;
    }
    if (!withinAllowance()) {
        ++m_dropped;
        return true;
    }
    if (!driver->expects(name)) {
        drop(name, origin);
        return true;
    }
    if (name == QLatin1String("updateStep")) {
        if (!driver->takeStepReport(arg0))
            m_collector.log(QStringLiteral("step report refused: ") + arg0);
    } else if (name == QLatin1String("setListId")) {
        driver->listReported(arg0);
    } else if (name == QLatin1String("setDataRow")) {
        driver->rowSent(args);
        m_collector.table().addListing(
            arg0, args.value(1), args.value(2), m_collector.rowRegion(), m_collector.rowKeyword());
    } else if (name == QLatin1String("checkPageEnd")) {
        driver->pageCounterReported(arg0);
    } else if (!driver->pageReported(arg0)) {
        drop(name + QLatin1Char(' ') + arg0, origin);
    }
    return true;
}

void PageBridge::loadEnd(const QString &frameId, int)
{
    m_collector.log(QStringLiteral("page load end"));
    m_collector.startPageLoadEnd(frameId.isEmpty());
    const Site site = m_collector.activeSite();
    if (site == Site::None)
        return;
    // The drivers' scripts run in the program's own world, which has no $ of
    // the page's: each frame gets the shipped jQuery there, after what the
    // site's rules put before it.
    const QString script = m_collector.rules(site).script(QStringLiteral("jqueryBefore")) + jqueryScript();
    if (frameId.isEmpty())
        m_collector.browser().executeJavaScript(script);
    else
        m_collector.browser().executeJavaScriptInFrame(frameId, script);
}

void PageBridge::pageProcessEnded(const QString &why)
{
    m_collector.pageProcessEnded(why);
}

void PageBridge::resourceResponse(const QString &url)
{
    if (SiteDriver *driver = m_collector.activeDriver())
        driver->resourceReceived(url);
}
