#include "BrowserTestSupport.h"
#include "app/WebEngineBrowser.h"
#include "engine/IBrowserEvents.h"
#include "engine/JsString.h"
#include "engine/PageBridge.h"
#include "engine/SiteRules.h"
#include "engine/SiteTable.h"
#include "engine/sites/SiteDriver.h"
#include "support/MockHttpServer.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Everything the browser reports, in arrival order, so tests can check the
// order of app calls, load ends and resources against each other.
class RecordingEvents final : public IBrowserEvents
{
public:
    struct Entry
    {
        QString kind; // "load", "resource" or "message"
        QString name; // frame id, address or message name
        QStringList args;
        int status = 0;
        QString origin; // of the frame a message came from
    };

    QList<Entry> log;
    bool offUiThread = false;

    void loadEnd(const QString &frameId, int httpStatusCode) override
    {
        record({ QStringLiteral("load"), frameId, {}, httpStatusCode });
    }
    void resourceResponse(const QString &url) override { record({ QStringLiteral("resource"), url, {}, 0 }); }
    bool processMessage(const QString &origin, const QString &name, const QStringList &args) override
    {
        record({ QStringLiteral("message"), name, args, 0, origin });
        return true;
    }
    void pageProcessEnded(const QString &why) override { record({ QStringLiteral("ended"), why, {}, 0 }); }

    QList<Entry> ofKind(const QString &kind) const
    {
        QList<Entry> out;
        for (const Entry &e : log)
            if (e.kind == kind)
                out.append(e);
        return out;
    }
    QList<Entry> messages() const { return ofKind(QStringLiteral("message")); }
    QList<Entry> loads() const { return ofKind(QStringLiteral("load")); }
    // "name:arg0|arg1|arg2" for compact comparisons of texts without separators.
    QStringList messageTexts() const
    {
        QStringList out;
        for (const Entry &e : messages())
            out.append(e.name + QLatin1Char(':') + e.args.join(QLatin1Char('|')));
        return out;
    }
    bool hasMessage(const QString &text) const { return messageTexts().contains(text); }
    int indexOf(const QString &kind, const QString &name, const QStringList &args = {}) const
    {
        for (int i = 0; i < log.size(); ++i)
            if (log[i].kind == kind && log[i].name == name && (args.isEmpty() || log[i].args == args))
                return i;
        return -1;
    }
    QStringList subFrameIds() const
    {
        QStringList ids;
        for (const Entry &e : loads())
            if (!e.name.isEmpty())
                ids.append(e.name);
        return ids;
    }
    void clear() { log.clear(); }

private:
    void record(const Entry &entry)
    {
        offUiThread = offUiThread || QThread::currentThread() != QCoreApplication::instance()->thread();
        log.append(entry);
    }
};

QByteArray page(const QByteArray &head, const QByteArray &body = QByteArray())
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>t</title>" + head + "</head><body>"
        + body + "</body></html>";
}

QByteArray script(const QString &source)
{
    return "<script>" + source.toUtf8() + "</script>";
}

// Page scripts and the program's scripts share the document, not their
// globals: a page marks itself where both can see it.
QString markedAs(const QString &marker)
{
    return QStringLiteral("document.documentElement.setAttribute('data-marker', '%1');").arg(marker);
}
const QString marker = QStringLiteral("document.documentElement.getAttribute('data-marker')");

// Quote, apostrophe, backslash, newline and Chinese: what a listing title may hold.
const QString awkwardTitle = QString::fromUtf8("Wang's \"Roast\" Duck \\ 北京烤鸭\nsecond line");

} // namespace

class BrowserLayerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_storage = new QTemporaryDir(); }
    static void TearDownTestSuite()
    {
        // A profile writes its last files a moment after it is deleted.
        pumpEvents(500);
        delete s_storage;
        s_storage = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_storage->isValid());
        m_server = std::make_unique<MockHttpServer>();
        startBrowser(storageFor(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }

    void TearDown() override
    {
        EXPECT_FALSE(m_events.offUiThread) << "events must arrive on the UI thread";
        m_browser.reset();
        m_server.reset();
    }

    static QString storageFor(const QString &name)
    {
        QString safe = name;
        safe.replace(QLatin1Char('/'), QLatin1Char('_'));
        return s_storage->filePath(safe);
    }

    void startBrowser(const QString &storagePath)
    {
        m_browser = std::make_unique<WebEngineBrowser>(storagePath);
        m_browser->setEvents(&m_events);
        ASSERT_TRUE(m_browser->exists());
        // The default page's own load end, so that later waits see only theirs.
        ASSERT_TRUE(waitFor([&] { return !m_events.loads().isEmpty(); }));
        EXPECT_EQ(m_browser->url(), QStringLiteral("about:blank"));
        m_events.clear();
    }

    QString localOrigin() const { return m_server->origin(); }
    QString otherOrigin() const { return QStringLiteral("http://localhost:%1").arg(m_server->port()); }

    void serve(const QByteArray &path, const QByteArray &html)
    {
        m_server->route(path, [html](const MockRequest &) { return MockResponse::html(html); });
    }

    bool loadAndWait(const QString &url, int loadEnds = 1)
    {
        m_events.clear();
        m_browser->loadUrl(url);
        return waitFor([&] { return m_events.loads().size() >= loadEnds; });
    }

    bool waitForMessage(const QString &text)
    {
        return waitFor([&] { return m_events.hasMessage(text); });
    }

    // Runs a script in a frame and waits for the one message it sends back.
    QStringList askFrame(const QString &frameId, const QString &expression)
    {
        const int before = m_events.messages().size();
        m_browser->executeJavaScriptInFrame(
            frameId, QStringLiteral("app.checkPageEnd(String(%1));").arg(expression));
        if (!waitFor([&] { return m_events.messages().size() > before; }))
            return { QStringLiteral("<no answer>") };
        return m_events.messages().at(before).args;
    }

    static QTemporaryDir *s_storage;
    std::unique_ptr<MockHttpServer> m_server;
    RecordingEvents m_events;
    std::unique_ptr<WebEngineBrowser> m_browser;
};

QTemporaryDir *BrowserLayerTest::s_storage = nullptr;

// The page object lives in the program's own world: the page's own scripts
// share the document but see neither the object nor the channel, and their
// calls reach nothing.
TEST_F(BrowserLayerTest, PageScriptsCannotReachTheAppObject)
{
    serve("/main",
        page(script(QStringLiteral("document.documentElement.setAttribute('data-seen', typeof app + ' ' + typeof qt);"
                                   "try { app.updateStep(11); } catch (e) {}"
                                   "try { qt.webChannelTransport.send('{}'); } catch (e) {}"))));
    ASSERT_TRUE(loadAndWait(localOrigin() + QStringLiteral("/main")));
    EXPECT_EQ(askFrame(QString(), QStringLiteral("document.documentElement.getAttribute('data-seen')")),
        QStringList { QStringLiteral("undefined undefined") });
    EXPECT_EQ(m_events.messages().size(), 1) << "only the answer asked for";
}

TEST_F(BrowserLayerTest, MainFrameCallsArriveInOrderWithTheirTexts)
{
    serve("/main", page(QByteArray(), "main"));
    ASSERT_TRUE(loadAndWait(localOrigin() + QStringLiteral("/main")));
    EXPECT_EQ(m_events.loads().first().name, QString());
    EXPECT_EQ(m_events.loads().first().status, 200);

    m_events.clear();
    m_browser->executeJavaScript(
        QStringLiteral("var r = app.updateStep(3);"
                       "app.setDataRow(%1, '010-1234 5678', %2);"
                       "app.setListId('@@@A$$$B0001$$$C');"
                       "app.checkPageEnd(r + ' ' + typeof r);"
                       "app.setDataRow(undefined, null, 42);"
                       "app.updateStep(4);")
            .arg(jsStringLiteral(awkwardTitle), jsStringLiteral(QString::fromUtf8("朝阳区 1号"))));
    ASSERT_TRUE(waitForMessage(QStringLiteral("updateStep:4")));
    const QList<RecordingEvents::Entry> got = m_events.messages();
    ASSERT_EQ(got.size(), 6);
    EXPECT_EQ(got[0].name, "updateStep");
    EXPECT_EQ(got[0].args, QStringList({ "3" }));
    EXPECT_EQ(got[1].name, "setDataRow");
    EXPECT_EQ(got[1].args, QStringList({ awkwardTitle, "010-1234 5678", QString::fromUtf8("朝阳区 1号") }));
    EXPECT_EQ(got[2].name, "setListId");
    EXPECT_EQ(got[2].args, QStringList({ "@@@A$$$B0001$$$C" }));
    EXPECT_EQ(got[3].name, "checkPageEnd");
    EXPECT_EQ(got[3].args, QStringList({ "success string" })) << "app calls return \"success\" at once";
    EXPECT_EQ(got[4].name, "setDataRow");
    EXPECT_EQ(got[4].args, QStringList({ "", "", "42" }));
    EXPECT_EQ(got[5].args, QStringList({ "4" }));
    for (const RecordingEvents::Entry &call : got)
        EXPECT_EQ(call.origin, localOrigin()) << "each call names the frame it came from";
}

struct LoadStatusCase
{
    const char *name;
    int expectedStatus;
};

class BrowserLoadStatusTest : public BrowserLayerTest, public ::testing::WithParamInterface<LoadStatusCase>
{
};

// An HTTP error page and a network error page both end a document; the code is
// the HTTP status where there is one and 0 where no answer came.
TEST_P(BrowserLoadStatusTest, MainFrameLoadEndCarriesTheStatus)
{
    serve("/ok", page(QByteArray(), "ok"));
    m_server->route("/missing", [](const MockRequest &) { return MockResponse::notFound(); });
    QString url;
    std::unique_ptr<MockHttpServer> closed;
    if (GetParam().expectedStatus == 200) {
        url = localOrigin() + QStringLiteral("/ok");
    } else if (GetParam().expectedStatus == 404) {
        url = localOrigin() + QStringLiteral("/missing");
    } else {
        closed = std::make_unique<MockHttpServer>();
        url = closed->origin() + QStringLiteral("/gone");
        closed.reset();
    }
    ASSERT_TRUE(loadAndWait(url));
    pumpEvents(300);
    ASSERT_EQ(m_events.loads().size(), 1);
    EXPECT_EQ(m_events.loads().first().name, QString());
    EXPECT_EQ(m_events.loads().first().status, GetParam().expectedStatus);
}

INSTANTIATE_TEST_SUITE_P(Statuses, BrowserLoadStatusTest,
    ::testing::Values(
        LoadStatusCase { "Ok", 200 }, LoadStatusCase { "NotFound", 404 }, LoadStatusCase { "Refused", 0 }),
    [](const ::testing::TestParamInfo<LoadStatusCase> &info) { return info.param.name; });

TEST_F(BrowserLayerTest, NavigationCutShortByAnotherEndsNoDocument)
{
    m_server->route("/slow", [](const MockRequest &) {
        MockResponse r = MockResponse::html(page(QByteArray(), "slow"));
        r.delayMs = 1500;
        return r;
    });
    serve("/main", page(QByteArray(), "main"));
    m_browser->loadUrl(localOrigin() + QStringLiteral("/slow"));
    ASSERT_TRUE(waitFor([&] { return !m_server->requests().isEmpty(); }));
    ASSERT_TRUE(loadAndWait(localOrigin() + QStringLiteral("/main")));
    pumpEvents(2000);
    EXPECT_EQ(m_events.loads().size(), 1);
    EXPECT_EQ(m_browser->url(), localOrigin() + QStringLiteral("/main"));
}

struct FrameOriginCase
{
    const char *name;
    bool crossOrigin;
};

class BrowserFrameTest : public BrowserLayerTest, public ::testing::WithParamInterface<FrameOriginCase>
{
};

TEST_P(BrowserFrameTest, SubFrameCallsLoadEndAndResourcesReachTheNativeSide)
{
    const QString frameOrigin = GetParam().crossOrigin ? otherOrigin() : localOrigin();
    serve("/main", page(QByteArray(), "<iframe src=\"" + frameOrigin.toUtf8() + "/frame\"></iframe>"));
    serve("/frame", page(script(markedAs(QStringLiteral("inner")))));
    m_server->route("/frame-data", [](const MockRequest &) {
        MockResponse r = MockResponse::json("{}");
        r.delayMs = 100;
        return r;
    });

    m_browser->setResourceFilter({ SiteTable::placeOf(frameOrigin) + QStringLiteral("/frame-data") });
    ASSERT_TRUE(loadAndWait(localOrigin() + QStringLiteral("/main"), 2));
    ASSERT_EQ(m_events.subFrameIds().size(), 1);
    const QString frameId = m_events.subFrameIds().first();
    EXPECT_EQ(m_events.loads().size(), 2);
    for (const RecordingEvents::Entry &load : m_events.loads())
        EXPECT_EQ(load.status, 200);
    m_browser->executeJavaScriptInFrame(frameId,
        QStringLiteral("app.updateStep(21);"
                       "app.setDataRow(%1, 'p', location.host);"
                       "var x = new XMLHttpRequest();"
                       "x.open('GET', '/frame-data?n=1'); x.send();")
            .arg(jsStringLiteral(awkwardTitle)));

    const QString resource = frameOrigin + QStringLiteral("/frame-data?n=1");
    ASSERT_TRUE(waitFor([&] { return m_events.indexOf(QStringLiteral("resource"), resource) >= 0; }));
    const QList<RecordingEvents::Entry> got = m_events.messages();
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].name, "updateStep");
    EXPECT_EQ(got[0].args, QStringList({ "21" }));
    EXPECT_EQ(got[1].name, "setDataRow");
    EXPECT_EQ(got[1].args, QStringList({ awkwardTitle, "p", QUrl(frameOrigin).authority() }));
    // The origin is the browser's word for where the relayed call came from.
    EXPECT_EQ(got[0].origin, frameOrigin);
    EXPECT_EQ(got[1].origin, frameOrigin);
    EXPECT_LT(m_events.indexOf(QStringLiteral("message"), QStringLiteral("updateStep")),
        m_events.indexOf(QStringLiteral("resource"), resource));

    // A script handed to the frame runs in that frame's own document.
    EXPECT_EQ(askFrame(frameId, marker + QStringLiteral(" + ' ' + location.href")),
        QStringList({ QStringLiteral("inner ") + frameOrigin + QStringLiteral("/frame") }));
}

INSTANTIATE_TEST_SUITE_P(Origins, BrowserFrameTest,
    ::testing::Values(FrameOriginCase { "SameOrigin", false }, FrameOriginCase { "CrossOrigin", true }),
    [](const ::testing::TestParamInfo<FrameOriginCase> &info) { return info.param.name; });

TEST_F(BrowserLayerTest, TwoSubFramesGiveThreeLoadEndsAndScriptsReachTheirOwnFrame)
{
    serve("/main",
        page(script(markedAs(QStringLiteral("main"))),
            "<iframe src=\"/frame-a\"></iframe><iframe src=\"" + otherOrigin().toUtf8()
                + "/frame-b\"></iframe>"));
    serve("/frame-a", page(script(markedAs(QStringLiteral("a")))));
    serve("/frame-b", page(script(markedAs(QStringLiteral("b")))));

    ASSERT_TRUE(loadAndWait(localOrigin() + QStringLiteral("/main"), 3));
    pumpEvents(300);
    const QList<RecordingEvents::Entry> loads = m_events.loads();
    ASSERT_EQ(loads.size(), 3);
    const QStringList ids = m_events.subFrameIds();
    ASSERT_EQ(ids.size(), 2);
    EXPECT_NE(ids[0], ids[1]);

    QStringList markers = { askFrame(ids[0], marker).value(0), askFrame(ids[1], marker).value(0) };
    markers.sort();
    EXPECT_EQ(markers, QStringList({ "a", "b" }));
    EXPECT_EQ(askFrame(QString(), marker), QStringList({ "main" }));

    // An id no frame has runs nothing.
    m_events.clear();
    m_browser->executeJavaScriptInFrame(
        QStringLiteral("f0000000000000000"), QStringLiteral("app.updateStep(99);"));
    EXPECT_EQ(askFrame(ids[0], QStringLiteral("'after'")), QStringList({ "after" }));
    pumpEvents(200);
    EXPECT_FALSE(m_events.hasMessage(QStringLiteral("updateStep:99")));
}

TEST_F(BrowserLayerTest, GoBackAndReloadActWithoutAShownView)
{
    serve("/first", page(QByteArray(), "first"));
    serve("/second", page(QByteArray(), "second"));
    const QString first = localOrigin() + QStringLiteral("/first");
    ASSERT_TRUE(loadAndWait(first));
    ASSERT_TRUE(loadAndWait(localOrigin() + QStringLiteral("/second")));
    EXPECT_EQ(m_browser->url(), localOrigin() + QStringLiteral("/second"));

    m_events.clear();
    m_browser->goBack();
    ASSERT_TRUE(waitFor([&] { return !m_events.loads().isEmpty(); }));
    EXPECT_EQ(m_browser->url(), first);

    auto requestsForFirst = [&] {
        int n = 0;
        for (const MockRequest &r : m_server->requests())
            n += r.path == "/first" ? 1 : 0;
        return n;
    };
    const int before = requestsForFirst();
    m_events.clear();
    m_browser->reload();
    ASSERT_TRUE(waitFor([&] { return !m_events.loads().isEmpty(); }));
    EXPECT_EQ(m_browser->url(), first);
    EXPECT_GT(requestsForFirst(), before) << "a reload asks the server again";
}

TEST_F(BrowserLayerTest, ResourceFetchedAfterAnAppCallIsReportedAfterIt)
{
    serve("/main", page(QByteArray(), "main"));
    const QByteArray target = "/?newmap=1&reqflag=pcmap&biz=1&qt=con&wd=abc";
    m_server->route("/", [](const MockRequest &req) {
        return req.target.startsWith("/?newmap=1") ? MockResponse::json("{\"content\":[]}")
                                                   : MockResponse::notFound();
    });
    m_browser->setResourceFilter({ SiteTable::placeOf(localOrigin()) + QStringLiteral("/?newmap=1") });
    ASSERT_TRUE(loadAndWait(localOrigin() + QStringLiteral("/main")));

    m_events.clear();
    m_browser->executeJavaScript(QStringLiteral("app.updateStep(3);"
                                                "var x = new XMLHttpRequest();"
                                                "x.open('GET', '%1'); x.send();")
                                     .arg(QString::fromLatin1(target)));
    const QString resource = localOrigin() + QString::fromLatin1(target);
    ASSERT_TRUE(waitFor([&] { return m_events.indexOf(QStringLiteral("resource"), resource) >= 0; }));
    const int step = m_events.indexOf(QStringLiteral("message"), QStringLiteral("updateStep"), { "3" });
    ASSERT_GE(step, 0);
    EXPECT_LT(step, m_events.indexOf(QStringLiteral("resource"), resource));
}

TEST_F(BrowserLayerTest, ForgedRelayMessagesAreIgnored)
{
    serve("/main", page(QByteArray(), "<iframe src=\"" + otherOrigin().toUtf8() + "/frame\"></iframe>"));
    // The frame page imitates the relay without knowing the secret, then makes
    // one real call; messages from one window arrive in order, so once the
    // real one is in, the forged ones have been seen and must have been dropped.
    serve("/frame",
        page(script(QStringLiteral(
            "top.postMessage({m: 'orvane-bridge', t: '0123', k: 'call', f: 'fx', n: 'updateStep', a: "
            "['666']}, '*');"
            "top.postMessage({m: 'orvane-bridge', k: 'call', f: 'fx', n: 'updateStep', a: ['667']}, '*');"
            "top.postMessage({m: 'orvane-bridge', t: '0123', k: 'load', f: 'fx'}, '*');"
            "top.postMessage({m: 'orvane-bridge', t: '0123', k: 'resource', f: 'fx', u: 'http://x/'}, '*');"))));
    ASSERT_TRUE(loadAndWait(localOrigin() + QStringLiteral("/main"), 2));
    const QString frameId = m_events.subFrameIds().value(0);
    ASSERT_FALSE(frameId.isEmpty());
    m_browser->executeJavaScriptInFrame(frameId, QStringLiteral("app.updateStep(1);"));
    ASSERT_TRUE(waitForMessage(QStringLiteral("updateStep:1")));

    // Scripts pushed into the frame without the secret, from the top page.
    m_browser->executeJavaScript(QStringLiteral(
        "frames[0].postMessage({m: 'orvane-bridge', t: '0123', k: 'run', f: %1, s: 'app.updateStep(668)'}, "
        "'*');"
        "frames[0].postMessage({m: 'orvane-bridge', k: 'run', f: %1, s: 'app.updateStep(669)'}, '*');"
        "__orvaneRunInFrame('0123', %1, 'app.updateStep(670)');")
                                     .arg(jsStringLiteral(frameId)));
    EXPECT_EQ(askFrame(frameId, QStringLiteral("'alive'")), QStringList({ "alive" }));
    pumpEvents(300);

    for (const char *forged :
        { "updateStep:666", "updateStep:667", "updateStep:668", "updateStep:669", "updateStep:670" })
        EXPECT_FALSE(m_events.hasMessage(QString::fromLatin1(forged))) << forged;
    EXPECT_EQ(m_events.indexOf(QStringLiteral("load"), QStringLiteral("fx")), -1);
    EXPECT_EQ(m_events.indexOf(QStringLiteral("resource"), QStringLiteral("http://x/")), -1);
}

TEST_F(BrowserLayerTest, RelayMessagesNeverReachPageListeners)
{
    // The top page listens to every message and tries to disarm and replace
    // what the relay relies on; none of it may expose the secret.
    serve("/main",
        page(script(QStringLiteral(
                 "var seen = [];"
                 "function note(what) { seen.push(what); document.documentElement.setAttribute('data-seen', seen.length + ':' + seen.join(' ')); }"
                 "note('');"
                 "addEventListener('message', function (e) { note(JSON.stringify(e.data)); });"
                 "addEventListener('message', function (e) { note('capture'); }, true);"
                 "Event.prototype.stopImmediatePropagation = function () {};"
                 "try { window.__orvaneRunInFrame = function () { note('replaced'); }; } catch (e) {}")),
            "<iframe src=\"" + otherOrigin().toUtf8() + "/frame\"></iframe>"));
    serve("/frame",
        page(script(QStringLiteral("var seenHere = 0;"
                                   "document.documentElement.setAttribute('data-seen', '0');"
                                   "addEventListener('message', function (e) {"
                                   "  document.documentElement.setAttribute('data-seen', String(++seenHere)); });"))));
    ASSERT_TRUE(loadAndWait(localOrigin() + QStringLiteral("/main"), 2));
    const QString frameId = m_events.subFrameIds().value(0);
    ASSERT_FALSE(frameId.isEmpty());
    m_browser->executeJavaScriptInFrame(frameId, QStringLiteral("app.updateStep(5);"));
    ASSERT_TRUE(waitForMessage(QStringLiteral("updateStep:5")));

    const QString seen = QStringLiteral("document.documentElement.getAttribute('data-seen')");
    EXPECT_EQ(askFrame(frameId, QStringLiteral("'first'")), QStringList({ "first" }));
    EXPECT_EQ(askFrame(frameId, seen), QStringList({ "0" }));
    // The page's listener saw only its own first note, "1:" with nothing after it.
    EXPECT_EQ(askFrame(QString(), seen), QStringList({ "1:" }));
}

TEST_F(BrowserLayerTest, CookiesPersistInTheStorageFolderAcrossRestarts)
{
    m_server->route("/set", [](const MockRequest &) {
        MockResponse r = MockResponse::html(page(QByteArray(), "set"));
        r.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("visit=yes; Max-Age=3600; Path=/")));
        return r;
    });
    serve("/check", page(QByteArray(), "check"));
    const QString storage = m_browser->storagePath();
    EXPECT_EQ(storage, storageFor(QStringLiteral("CookiesPersistInTheStorageFolderAcrossRestarts")));
    ASSERT_TRUE(loadAndWait(localOrigin() + QStringLiteral("/set")));

    m_browser.reset();
    pumpEvents(500);
    EXPECT_TRUE(QFileInfo(QDir(storage).filePath(QStringLiteral("Cookies"))).isFile());

    startBrowser(storage);
    m_server->clearRequests();
    ASSERT_TRUE(loadAndWait(localOrigin() + QStringLiteral("/check")));
    ASSERT_FALSE(m_server->requests().isEmpty());
    EXPECT_TRUE(m_server->requests().first().headers.value("cookie").contains("visit=yes"));
}

TEST_F(BrowserLayerTest, DefaultStorageIsTheCacheFolderUnderTheWorkingDirectory)
{
    const QString previous = QDir::currentPath();
    const QString work = storageFor(QStringLiteral("workdir"));
    ASSERT_TRUE(QDir().mkpath(work));
    ASSERT_TRUE(QDir::setCurrent(work));
    m_browser.reset();
    startBrowser(QString());
    QDir::setCurrent(previous);
    EXPECT_EQ(m_browser->storagePath(), QDir(work).absoluteFilePath(QStringLiteral("cache")));
    EXPECT_TRUE(QFileInfo(m_browser->storagePath()).isDir());
}

TEST_F(BrowserLayerTest, InlineFrameDocumentsHaveTheAppObjectToo)
{
    serve("/main",
        page(script(markedAs(QStringLiteral("main"))),
            "<iframe srcdoc=\"&lt;script&gt;document.documentElement.setAttribute('data-marker', 'srcdoc');"
            "&lt;/script&gt;\"></iframe>"));
    ASSERT_TRUE(loadAndWait(localOrigin() + QStringLiteral("/main"), 2));
    const QStringList ids = m_events.subFrameIds();
    ASSERT_EQ(ids.size(), 1);
    m_browser->executeJavaScriptInFrame(ids.first(), QStringLiteral("app.updateStep(31);"));
    ASSERT_TRUE(waitForMessage(QStringLiteral("updateStep:31")));
    EXPECT_EQ(askFrame(ids.first(), marker), QStringList({ "srcdoc" }));
}

TEST_F(BrowserLayerTest, FrameThatNavigatesGetsANewIdAndTheOldOneRunsNothing)
{
    serve("/main", page(QByteArray(), "<iframe src=\"" + otherOrigin().toUtf8() + "/one\"></iframe>"));
    serve("/one", page(script(markedAs(QStringLiteral("one")))));
    serve("/two", page(script(markedAs(QStringLiteral("two")))));
    ASSERT_TRUE(loadAndWait(localOrigin() + QStringLiteral("/main"), 2));
    const QString oldId = m_events.subFrameIds().value(0);
    ASSERT_FALSE(oldId.isEmpty());

    m_events.clear();
    m_browser->executeJavaScriptInFrame(oldId, QStringLiteral("location.href = '/two';"));
    ASSERT_TRUE(waitFor([&] { return !m_events.subFrameIds().isEmpty(); }));
    const QString newId = m_events.subFrameIds().first();
    EXPECT_NE(newId, oldId);
    EXPECT_EQ(askFrame(newId, marker), QStringList({ "two" }));

    m_events.clear();
    m_browser->executeJavaScriptInFrame(oldId, QStringLiteral("app.updateStep(98);"));
    EXPECT_EQ(askFrame(newId, QStringLiteral("'after'")), QStringList({ "after" }));
    pumpEvents(200);
    EXPECT_FALSE(m_events.hasMessage(QStringLiteral("updateStep:98")));
}

// A map page receives tiles by the thousand; only what the filter names
// crosses over to the native side, from the top page and from its frames.
TEST_F(BrowserLayerTest, OnlyResourcesTheFilterNamesAreReported)
{
    const QString fetches
        = QStringLiteral("function get(u) { var x = new XMLHttpRequest(); x.open('GET', u); x.send(); }"
                         "get('/tile/1.png'); get('/?newmap=1&qt=con&wd=%1'); get('/?other=1');");
    serve("/main",
        page(script(fetches.arg(QStringLiteral("top"))),
            "<iframe src=\"" + otherOrigin().toUtf8() + "/frame\"></iframe>"));
    serve("/frame", page(script(fetches.arg(QStringLiteral("frame")))));
    m_server->route("/", [](const MockRequest &) { return MockResponse::json("{}"); });
    m_server->route("/tile/", [](const MockRequest &) { return MockResponse::text("png", "image/png"); });

    const QString top = localOrigin() + QStringLiteral("/?newmap=1&qt=con&wd=top");
    const QString frame = otherOrigin() + QStringLiteral("/?newmap=1&qt=con&wd=frame");
    m_browser->setResourceFilter({ SiteTable::placeOf(localOrigin()) + QStringLiteral("/?newmap=1"),
        SiteTable::placeOf(otherOrigin()) + QStringLiteral("/?newmap=1") });
    ASSERT_TRUE(loadAndWait(localOrigin() + QStringLiteral("/main"), 2));
    ASSERT_TRUE(waitFor([&] {
        return m_events.indexOf(QStringLiteral("resource"), top) >= 0
            && m_events.indexOf(QStringLiteral("resource"), frame) >= 0;
    }));
    pumpEvents(500);
    QStringList reported;
    for (const RecordingEvents::Entry &e : m_events.ofKind(QStringLiteral("resource")))
        reported.append(e.name);
    reported.sort();
    EXPECT_EQ(reported, (QStringList { top, frame }));

    // Without a filter nothing is reported.
    m_browser->setResourceFilter({});
    ASSERT_TRUE(loadAndWait(localOrigin() + QStringLiteral("/main"), 2));
    ASSERT_TRUE(waitFor([&] {
        int n = 0;
        for (const MockRequest &r : m_server->requests())
            n += r.target.startsWith("/?newmap=1") ? 1 : 0;
        return n >= 4;
    }));
    pumpEvents(500);
    EXPECT_TRUE(m_events.ofKind(QStringLiteral("resource")).isEmpty());
}

// The shipped jQuery goes in as text, in the program's own world, so the
// driver's next script finds it at once, in the top page and in frames alike.
// The page's own $ and its module system never see it: the page world keeps
// its own, which a page handler reports into the document on asking.
TEST_F(BrowserLayerTest, ShippedJQueryIsThereAtOnceInTheProgramsWorldAndThePagesOwnStaysItsOwn)
{
    const QString pageWorldReport = QStringLiteral(
        "document.addEventListener('report-globals', function () {"
        "  document.documentElement.setAttribute('data-globals', [typeof $ === 'function' ? $() : typeof $,"
        "    typeof jQuery, typeof module === 'object' ? Object.keys(module.exports).length : '-',"
        "    typeof defined === 'number' ? defined : '-'].join(' ')); });");
    const QString ownDollar = QStringLiteral("var $ = function () { return 'own'; };");
    serve("/main",
        page(script(ownDollar + pageWorldReport),
            "<a id=\"go\" href=\"javascript:void(0)\" "
            "onclick=\"document.documentElement.setAttribute('data-clicked', 'yes')\">next</a>"
            "<iframe src=\"/umd\"></iframe><iframe src=\"" + otherOrigin().toUtf8() + "/bare\"></iframe>"));
    serve("/umd",
        page(script(ownDollar + pageWorldReport
            + QStringLiteral("var module = { exports: {} }; var exports = module.exports; var defined = 0;"
                             "function define() { ++defined; } define.amd = {};"))));
    serve("/bare", page(script(markedAs(QStringLiteral("bare")) + pageWorldReport)));
    ASSERT_TRUE(loadAndWait(localOrigin() + QStringLiteral("/main"), 3));
    const QStringList frames = m_events.subFrameIds();
    ASSERT_EQ(frames.size(), 2);

    // As the sites whose scripts hand jQuery to $j go: the rules' text
    // before the shipped copy, then the alias script.
    const SiteRules &sogou = SiteRules::builtIn(Site::Sogou);
    const QString savingDollar = sogou.script(QStringLiteral("jqueryBefore")) + PageBridge::jqueryScript();
    const QString afterAlias = QStringLiteral("[$j.fn.jquery, typeof $, typeof jQuery].join(' ')");
    const QString pageGlobals = QStringLiteral("(document.dispatchEvent(new Event('report-globals')),"
                                               "document.documentElement.getAttribute('data-globals'))");
    m_browser->executeJavaScript(savingDollar);
    m_browser->executeJavaScript(sogou.script(QStringLiteral("alias")));
    EXPECT_EQ(askFrame(QString(), afterAlias), QStringList { QStringLiteral("3.2.1 undefined function") });
    EXPECT_EQ(askFrame(QString(), pageGlobals), QStringList { QStringLiteral("own undefined - -") });
    // A link's inline handler belongs to the page's world; jQuery's click
    // still reaches it, as a person's click would.
    m_browser->executeJavaScript(QStringLiteral("$j('#go').click();"));
    EXPECT_EQ(askFrame(QString(), QStringLiteral("document.documentElement.getAttribute('data-clicked')")),
        QStringList { QStringLiteral("yes") });

    QString umd;
    QString bare;
    for (const QString &id : frames) {
        m_browser->executeJavaScriptInFrame(id, savingDollar);
        m_browser->executeJavaScriptInFrame(id, sogou.script(QStringLiteral("alias")));
        (askFrame(id, marker).value(0) == QLatin1String("bare") ? bare : umd) = id;
    }
    ASSERT_FALSE(umd.isEmpty());
    ASSERT_FALSE(bare.isEmpty());
    EXPECT_EQ(askFrame(umd, afterAlias), QStringList { QStringLiteral("3.2.1 undefined function") });
    EXPECT_EQ(askFrame(umd, pageGlobals), QStringList { QStringLiteral("own undefined 0 0") });

    // The plain insertion (Gaode, 360) leaves jQuery as $.
    const QString plain = SiteRules::builtIn(Site::Gaode).script(QStringLiteral("jqueryBefore"))
        + PageBridge::jqueryScript();
    m_browser->executeJavaScriptInFrame(bare, plain);
    EXPECT_EQ(askFrame(bare, QStringLiteral("$.fn.jquery + ' ' + (jQuery === $)")),
        QStringList { QStringLiteral("3.2.1 true") });
    EXPECT_EQ(askFrame(bare, pageGlobals), QStringList { QStringLiteral("undefined undefined - -") });
}

// Resources compiled into a static library are only linked in when named.
static void initGuiResources()
{
    Q_INIT_RESOURCE(gui);
}

namespace {

// The page script on its own, with a clock the test turns and a channel that
// only appears when the test says: however late that is, the calls the page
// made meanwhile arrive, and the waiting grows calmer without ever stopping.
TEST(BridgeScriptTest, ChannelThatComesLateStillCarriesEveryCall)
{
    initGuiResources();
    QFile file(QStringLiteral(":/gui/bridge.js"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString bridge = QString::fromUtf8(file.readAll());
    bridge.replace(
        QStringLiteral("/*@QWEBCHANNEL_JS@*/"), QStringLiteral("var QWebChannel = window.FakeChannel;"));
    bridge.replace(QStringLiteral("@ORVANE_TOKEN@"), QStringLiteral("t0"));
    bridge.replace(QStringLiteral("@ORVANE_BRIDGE@"), QStringLiteral("orvaneBridge"));
    bridge.replace(QStringLiteral("@ORVANE_RUN_IN_FRAME@"), QStringLiteral("__run"));
    const QString harness = QStringLiteral(R"(
        var log = [], pauses = [], queue = [], now = 0;
        window.setTimeout = function (fn, ms) {
            queue.push({ at: now + ms, fn: fn, args: Array.prototype.slice.call(arguments, 2) });
            pauses.push(ms);
        };
        window.FakeChannel = function (transport, ready) {
            ready({ objects: { orvaneBridge: {
                post: function (name, args) { log.push(name + ':' + args.join('|')); },
                frameLoaded: function () {}, resource: function () {}, resourcePrefixes: [] } } });
        };
        function advance(to) {
            while (queue.length) {
                queue.sort(function (a, b) { return a.at - b.at; });
                if (queue[0].at > to)
                    break;
                var t = queue.shift();
                now = t.at;
                t.fn.apply(null, t.args);
            }
            now = to;
        })");

    QWebEnginePage page;
    bool loaded = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
    page.setHtml(QStringLiteral("<!DOCTYPE html><html><body><script>") + harness
        + QStringLiteral("</script><script>") + bridge + QStringLiteral("</script></body></html>"));
    ASSERT_TRUE(waitFor([&] { return loaded; }));

    QVariantMap seen;
    bool done = false;
    page.runJavaScript(QStringLiteral(R"(
        app.updateStep('7');
        app.setDataRow('a', 'b', 'c');
        advance(3600 * 1000);
        var attemptsInAnHour = pauses.length;
        var beforeChannel = log.length;
        window.qt = { webChannelTransport: {} };
        advance(now + 1000);
        var growing = true;
        for (var i = 1; i < pauses.length; ++i)
            growing = growing && pauses[i] >= pauses[i - 1];
        ({ log: log.join(' '), beforeChannel: beforeChannel, attempts: attemptsInAnHour,
           first: pauses[0], longest: Math.max.apply(null, pauses), growing: growing }))"),
        [&](const QVariant &value) {
            seen = value.toMap();
            done = true;
        });
    ASSERT_TRUE(waitFor([&] { return done; }));

    EXPECT_EQ(seen.value(QStringLiteral("beforeChannel")).toInt(), 0);
    EXPECT_EQ(seen.value(QStringLiteral("log")).toString(), QStringLiteral("updateStep:7 setDataRow:a|b|c"));
    // Still trying after an hour, about once a second by then: long past the
    // 500 quick attempts that used to be all, and never a busy loop.
    EXPECT_GT(seen.value(QStringLiteral("attempts")).toInt(), 3000);
    EXPECT_LT(seen.value(QStringLiteral("attempts")).toInt(), 4000);
    EXPECT_LE(seen.value(QStringLiteral("first")).toInt(), 10);
    EXPECT_EQ(seen.value(QStringLiteral("longest")).toInt(), 1000);
    EXPECT_TRUE(seen.value(QStringLiteral("growing")).toBool());
}

} // namespace
