#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class MockHttpServer;

// How a mock site builds its pages. Today's sites differ in how many frames
// their start page carries (and a sandboxed frame's load end never reaches
// the program), and they paint their result lists late, from a timer and
// then an animation frame, which Chromium runs slowly or not at all in a page
// it takes for a background page.
struct MockStartPage
{
    int frames = 2;
    bool sandboxLastFrame = false;
    bool paintLate = false;
    // How long a site that fetches each page takes to bring the next one.
    int turnDelayMs = 0;
    // A page that tries the program's page object from its own scripts: the
    // top page, and a frame of another origin (an advertiser's, say) that
    // also forges the program's relay messages.
    bool hostileScripts = false;
    QByteArray thirdPartyOrigin; // the frame's origin; none: no such frame

    // The page with {{FRAMES}} replaced by the frames (addresses under
    // /frame/) and /*{{PAINT}}*/ by the functions paint(draw), which draws at
    // once or late, and paintTurn(draw), which draws a turned page
    // turnDelayMs later.
    QByteArray render(QByteArray html) const;
};

// The bytes of a file of a mock site (tests/mock/<site>/<name>), empty when
// there is none.
QByteArray readMockFile(const QString &site, const QString &name);

// Serves a mock site's start page "/" (its index.html, rendered in the style
// style() gives at the moment of the request) and the frames it carries
// ("/frame/", its frame.html).
void routeStartPage(MockHttpServer &server, const QString &site, std::function<MockStartPage()> style);
// Serves a third party's page "/ad.html" that calls the program's page object
// and forges its relay messages, as a hostile frame would.
void routeHostileFrame(MockHttpServer &server);
// What a hostile page tries: rows and steps through `app`, as the program's
// own scripts would report them.
QByteArray hostileScript();

// The county-level areas of 辽宁 朝阳 beyond 双塔区 and 龙城区, where the mock
// sites hold no places: a search that names one of them finds nothing, as a
// real site finds nothing where nothing is.
bool mockHasNoPlacesIn(const QString &query);
