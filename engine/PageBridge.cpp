#include "engine/PageBridge.h"

#include "data/MyFunction.h"
#include "data/Pcre.h"
#include "data/ResultTable.h"
#include "engine/CollectionRun.h"
#include "engine/DriverCommon.h"
#include "engine/IBrowser.h"
#include "engine/JsString.h"
#include "engine/RunController.h"
#include "engine/SiteTable.h"
#include "engine/dituGaode.h"

#include <QFile>

// Resources compiled into a static library are only linked in when named.
static void initEngineResources()
{
    Q_INIT_RESOURCE(engine);
}

const QString PageBridge::baiduFilter
    = QStringLiteral("/?newmap=1&reqflag=pcmap&biz=1&from=webmap&da_par=direct&pcevaname=");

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

QString PageBridge::scriptA(const QString &jqueryUrl)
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

QString PageBridge::scriptB(const QString &jqueryUrl)
{
    QString script = QStringLiteral("aaa=$; ") + scriptA(jqueryUrl);
    // Five blanks stand between the last statement and its line end.
    script.insert(script.size() - 2, QStringLiteral("     "));
    return script;
}

bool PageBridge::Chromium1ProcessMessageReceived(const QString &name, const QStringList &args)
{
    CollectionRun &run = m_ctl.run();
    const QString arg0 = args.value(0);
    if (name == QLatin1String("updateStep")) {
        bool ok = false;
        const int step = arg0.trimmed().toInt(&ok);
        // A step that is not a whole number leaves the machine where it is.
        if (ok)
            run.currentStep = step;
        return true;
    }
    if (name == QLatin1String("setListId")) {
        if (arg0.isEmpty())
            run.pageEndCount += 1;
        else
            m_ctl.gaode().listRead(splitByDelimiter(arg0, QStringLiteral("@@@")));
        return true;
    }
    if (name == QLatin1String("setDataRow")) {
        run.pageRows.append(args.join(QChar(0x1F)));
        m_ctl.table().addRowToTable(args.value(0), args.value(1), args.value(2),
            DriverCommon::rowRegion(m_ctl), DriverCommon::rowKeyword(m_ctl));
        return true;
    }
    if (name == QLatin1String("checkPageEnd")) {
        m_ctl.log(arg0);
        if (arg0.isEmpty())
            return true;
        const PcreMatch m = Pcre::firstMatch(QStringLiteral("(\\d{1,3})/(\\d{1,3})页"), trimText(arg0));
        if (m.matched && m.groups.size() >= 3 && m.group(1) == m.group(2)) {
            m_ctl.log(QStringLiteral("reach page end:") + m.group(1));
            m_ctl.gaode().completedQuery();
        }
        return true;
    }
    return false;
}

void PageBridge::Chromium1LoadEnd(const QString &frameId, int)
{
    CollectionRun &run = m_ctl.run();
    m_ctl.log(QStringLiteral("Chromium1LoadEnd1"));
    m_ctl.log(QStringLiteral("Chromium1LoadEnd2"));
    if (run.currentStep < 1)
        run.currentStep += 1;
    if (frameId.isEmpty())
        run.mainFrameLoaded = true;
    const int provider = run.ProviderCode;
    QString script;
    if (provider == ProviderGaode)
        script = scriptA(SiteTable::current().jquery);
    else if (provider == ProviderBaidu || provider == ProviderSogou || provider == ProviderTengxun)
        script = scriptB(SiteTable::current().jquery);
    if (script.isEmpty())
        return;
    if (frameId.isEmpty())
        m_ctl.browser().executeJavaScript(script);
    else
        m_ctl.browser().executeJavaScriptInFrame(frameId, script);
}

void PageBridge::Chromium1ResourceResponse(const QString &url)
{
    CollectionRun &run = m_ctl.run();
    if (run.ProviderCode != ProviderBaidu || run.currentStep < 3)
        return;
    if (!SiteTable::isAt(url, SiteTable::current().baidu, baiduFilter))
        return;
    if (!url.contains(QLatin1String("qt=con")) && !url.contains(QLatin1String("qt=s&")))
        return;
    if (url.contains(QLatin1String("searchBox")))
        return;
    run.capturedRequests.append(url);
}

QStringList PageBridge::relayedResources(int providerCode)
{
    if (providerCode != ProviderBaidu)
        return {};
    return { SiteTable::placeOf(SiteTable::current().baidu) + baiduFilter };
}
