#include "MockStartPage.h"

#include "support/MockHttpServer.h"

#include <QFile>

QByteArray MockStartPage::render(QByteArray html) const
{
    QByteArray frameTags;
    for (int i = 0; i < frames; ++i) {
        const bool sandboxed = sandboxLastFrame && i == frames - 1;
        frameTags += "<iframe" + QByteArray(sandboxed ? " sandbox" : "") + " src=\"/frame/f"
            + QByteArray::number(i) + ".html\" width=\"200\" height=\"60\"></iframe>\n";
    }
    html.replace("{{FRAMES}}", frameTags);
    const QByteArray paint = paintLate ? "function paint(draw) { setTimeout(function () { "
                                         "requestAnimationFrame(function () { draw(); }); }, 20); }"
                                       : "function paint(draw) { draw(); }";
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
        if (request.path != "/")
            return MockResponse::notFound();
        return MockResponse::html(style().render(readMockFile(site, QStringLiteral("index.html"))));
    });
    server.route("/frame/", [site](const MockRequest &) {
        return MockResponse::html(readMockFile(site, QStringLiteral("frame.html")));
    });
}
