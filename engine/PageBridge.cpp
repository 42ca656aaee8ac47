#include "engine/PageBridge.h"

#include "data/ResultTable.h"
#include "engine/Collector.h"
#include "engine/IBrowser.h"
#include "engine/JsString.h"
#include "engine/sites/SiteDriver.h"

#include <QFile>

// Resources compiled into a static library are only linked in when named.
static void initEngineResources()
{
    Q_INIT_RESOURCE(engine);
}

QString PageBridge::jqueryScript()
{
    static const QString script = [] {
        initEngineResources();
        QFile file(QStringLiteral(":/jquery/jquery.min.js"));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("The shipped jQuery is missing");
        // Inside this function module, exports and define are undefined, so
        // jQuery sets the globals $ and jQuery, which the drivers' scripts use,
        // also in a page that has a module system of its own; there it would
        // otherwise hand itself to that system and leave the globals alone.
        return QStringLiteral("(function (module, exports, define) {\n") + QString::fromUtf8(file.readAll())
            + QStringLiteral("\n}).call(window);");
    }();
    return script;
}

QString PageBridge::insertJQueryScript(const QString &jqueryUrl)
{
    const QString crlf = QStringLiteral("\r\n");
    if (jqueryUrl.isEmpty())
        return jqueryScript() + crlf;
    return QStringLiteral("var oHead = document.getElementsByTagName('HEAD').item(0);") + crlf
        + QStringLiteral("var oScript = document.createElement( \"script\" );") + crlf
        + QStringLiteral("oScript.language = \"javascript\";") + crlf
        + QStringLiteral("oScript.type = \"text/javascript\";") + crlf
        + QStringLiteral("oScript.id = \"sid\";") + crlf + QStringLiteral("oScript.src = ")
        + jsStringLiteral(jqueryUrl) + QStringLiteral(";") + crlf
        + QStringLiteral("oHead.appendChild( oScript );") + crlf;
}

QString PageBridge::insertJQuerySavingDollarScript(const QString &jqueryUrl)
{
    QString script = QStringLiteral("aaa=$; ") + insertJQueryScript(jqueryUrl);
    // Five blanks stand between the last statement and its line end.
    script.insert(script.size() - 2, QStringLiteral("     "));
    return script;
}

bool PageBridge::processMessage(const QString &name, const QStringList &args)
{
    SiteDriver *driver = m_collector.activeDriver();
    const QString arg0 = args.value(0);
    if (name == QLatin1String("updateStep")) {
        if (driver && !driver->takeStepReport(arg0))
            m_collector.log(QStringLiteral("step report refused: ") + arg0);
        return true;
    }
    if (name == QLatin1String("setListId")) {
        if (driver)
            driver->listReported(arg0);
        return true;
    }
    if (name == QLatin1String("setDataRow")) {
        if (driver)
            driver->rowSent(args);
        m_collector.table().addListing(
            arg0, args.value(1), args.value(2), m_collector.rowRegion(), m_collector.rowKeyword());
        return true;
    }
    if (name == QLatin1String("checkPageEnd")) {
        if (driver)
            driver->pageCounterReported(arg0);
        return true;
    }
    return false;
}

void PageBridge::loadEnd(const QString &frameId, int)
{
    m_collector.log(QStringLiteral("Chromium1LoadEnd1"));
    m_collector.log(QStringLiteral("Chromium1LoadEnd2"));
    m_collector.startPageLoadEnd(frameId.isEmpty());
    QString script;
    switch (m_collector.activeSite()) {
    case Site::Gaode:
        script = insertJQueryScript(m_collector.settings().sites.jquery);
        break;
    case Site::Baidu:
    case Site::Sogou:
    case Site::Tengxun:
        script = insertJQuerySavingDollarScript(m_collector.settings().sites.jquery);
        break;
    case Site::So360:
    case Site::None:
        break;
    }
    if (script.isEmpty())
        return;
    if (frameId.isEmpty())
        m_collector.browser().executeJavaScript(script);
    else
        m_collector.browser().executeJavaScriptInFrame(frameId, script);
}

void PageBridge::resourceResponse(const QString &url)
{
    if (SiteDriver *driver = m_collector.activeDriver())
        driver->resourceReceived(url);
}
