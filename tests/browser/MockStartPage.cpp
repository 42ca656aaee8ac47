/*
 * Builds and serves the mock sites' pages: render fills a page template's placeholders from a
 * MockStartPage's settings, and routeStartPage serves the rendered index and its frames, reading
 * the files on each request. routeHostileFrame serves a third-party page that runs hostileScript,
 * and mockHasNoPlacesIn tells which searches find nothing. style() is called anew for each request
 * to "/", so a test can change the style between loads.
 */
#include "MockStartPage.h"

#include "support/MockHttpServer.h"

#include <QFile>

QByteArray MockStartPage::render(QByteArray html) const
{
    QByteArray frameTags;
    for (int i = 0; i < frames; ++i) {
        // Only the last frame can be sandboxed: with frames = 2 and sandboxLastFrame set, that is
        // f1.
        const bool sandboxed = sandboxLastFrame && i == frames - 1;
        frameTags += "<iframe" + QByteArray(sandboxed ? " sandbox" : "") + " src=\"/frame/f"
            + QByteArray::number(i) + ".html\" width=\"200\" height=\"60\"></iframe>\n";
    }
    if (!thirdPartyOrigin.isEmpty())
        frameTags
            += "<iframe src=\"" + thirdPartyOrigin + "/ad.html\" width=\"200\" height=\"60\"></iframe>\n";
    if (hostileScripts)
        frameTags += "<script>" + hostileScript() + "</script>\n";
    html.replace("{{FRAMES}}", frameTags);
    // A late paint waits 20 ms, then an animation frame, before it draws.
    const QByteArray paint = paintLate ? "function paint(draw) { setTimeout(function () { "
                                         "requestAnimationFrame(function () { draw(); }); }, 20); }"
                                       : "function paint(draw) { draw(); }";
    // paintTurn goes through paint after its delay, so the delays add up: with turnDelayMs = 300
    // and paintLate set, a turned page draws no sooner than 320 ms later.
    const QByteArray paintTurn = "function paintTurn(draw) { setTimeout(function () { paint(draw); }, "
        + QByteArray::number(turnDelayMs) + "); }";
    html.replace("/*{{PAINT}}*/", paint + '\n' + paintTurn);
    return html;
}

QByteArray readMockFile(const QString &site, const QString &name)
{
    QFile file(QStringLiteral(ORVANE_SOURCE_DIR "/tests/mock/") + site + QLatin1Char('/') + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void routeStartPage(MockHttpServer &server, const QString &site, std::function<MockStartPage()> style)
{
    server.route("/", [site, style](const MockRequest &request) {
        // Any other path that reaches this handler gets notFound.
        if (request.path != "/")
            return MockResponse::notFound();
        return MockResponse::html(style().render(readMockFile(site, QStringLiteral("index.html"))));
    });
    server.route("/frame/", [site](const MockRequest &) {
        return MockResponse::html(readMockFile(site, QStringLiteral("frame.html")));
    });
}

QByteArray hostileScript()
{
    // Because the attempts repeat every 100 ms, a page object that appears after load is tried
    // too.
    return "function tryApp() { try { app.setDataRow('冒充店', '13800000000', '冒充路1号');"
           " app.updateStep('4'); app.updateStep('999'); app.reportPage('lastPage'); } catch (e) {}"
           " try { top.postMessage({ m: 'orvane-bridge', t: '', k: 'call', f: 'fx', n: 'setDataRow',"
           " a: ['冒充店', '13800000000', '冒充路2号'] }, '*'); } catch (e) {} }"
           " tryApp(); setInterval(tryApp, 100);";
}

void routeHostileFrame(MockHttpServer &server)
{
    server.route("/ad.html", [](const MockRequest &) {
        return MockResponse::html("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>ad<script>"
            + hostileScript() + "</script></body></html>");
    });
}

bool mockHasNoPlacesIn(const QString &query)
{
    static const QStringList empty { QStringLiteral("朝阳县"), QStringLiteral("建平县"),
        QStringLiteral("喀喇沁左翼蒙古族自治县"), QStringLiteral("北票市"), QStringLiteral("凌源市") };
    // Matching is by substring, so a query that names one of these areas anywhere finds nothing.
    for (const QString &area : empty) {
        if (query.contains(area))
            return true;
    }
    return false;
}
