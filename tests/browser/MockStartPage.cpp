#include "MockStartPage.h"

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
    html.replace("/*{{PAINT}}*/", paint);
    return html;
}
