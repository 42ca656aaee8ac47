#include "BrowserTestSupport.h"
#include "app/WebEngineBrowser.h"
#include "engine/IBrowserEvents.h"
#include "engine/SiteTable.h"
#include "support/MockHttpServer.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace {

// Everything the browser reports, in arrival order, so tests can check the
// order of reports, load ends and resources against each other.
class RecordingEvents final : public IBrowserEvents
{
public:
    struct Entry
    {
        QString kind; // "load", "resource", "message" or "ended"
        QString name; // frame id, address or message name
        QStringList args;
        int status = 0;
        QString origin; // of the document a message came from
    };

    QList<Entry> log;
    bool offUiThread = false;

    // The browser whose blank start page is no test's business: it may end
    // its load more than once, and late.
    const WebEngineBrowser *browser = nullptr;

    void loadEnd(const QString &frameId, int httpStatusCode) override
    {
        if (browser && browser->url() == QLatin1String("about:blank"))
            return;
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
    QStringList resources() const
    {
        QStringList out;
        for (const Entry &e : ofKind(QStringLiteral("resource")))
            out.append(e.name);
        return out;
    }
    // The texts of every report ("event|json"), in order.
    QStringList reports() const
    {
        QStringList out;
        for (const Entry &e : messages())
            out.append(e.args.join(QLatin1Char('|')));
        return out;
    }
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

// A text as a script literal, made by the JSON writer rather than by hand.
QString literal(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Quote, apostrophe, backslash, newline, Chinese and an emoji (a surrogate
// pair): what a listing's title may hold.
const QString awkwardText = QString::fromUtf8("Wang's \"Roast\" Duck \\ 北京烤鸭\nsecond line 🦆");

// The page's own scripts note what they see in the document, which both
// worlds share; the test reads it from there.
const QString noteFunction
    = QStringLiteral("function note(what) { var d = document.documentElement;"
                     " var seen = d.getAttribute('data-seen'); d.setAttribute('data-seen', seen ? seen + ' ' "
                     "+ what : what); }");
const QString seenExpression = QStringLiteral("document.documentElement.getAttribute('data-seen')");

// The word a document's bridge signs its relay messages with, as the browser
// put it into the injected script.
QString relaySecret(QWebEnginePage &page)
{
    const QList<QWebEngineScript> scripts = page.scripts().find(QStringLiteral("orvane-app"));
    if (scripts.isEmpty())
        return QString();
    static const QRegularExpression token(QStringLiteral("var token = '([0-9a-f]+)'"));
    return token.match(scripts.first().sourceCode()).captured(1);
}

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
        m_events.browser = m_browser.get();
        ASSERT_TRUE(m_browser->exists());
        ASSERT_TRUE(waitFor([&] { return m_browser->hasLoadedFirstPage(); }));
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

    // Runs a script in the program's world of the top document, beside the
    // page object, as the program's own scripts run.
    void runInProgramWorld(const QString &source)
    {
        m_browser->page()->runJavaScript(source, WebEngineBrowser::programWorld());
    }

    // The value of an expression in the top document, as the page object
    // reports it: the answer has come the whole way over the bridge.
    QString ask(const QString &expression)
    {
        const QString tag = QStringLiteral("answer%1").arg(++m_questions);
        runInProgramWorld(QStringLiteral("app.report(%1, String(%2));").arg(literal(tag), expression));
        if (!waitFor([&] { return answerIndex(tag) >= 0; }))
            return QStringLiteral("<no answer>");
        return m_events.log.at(answerIndex(tag)).args.value(1);
    }

    int answerIndex(const QString &tag) const
    {
        for (int i = 0; i < m_events.log.size(); ++i) {
            const RecordingEvents::Entry &e = m_events.log.at(i);
            if (e.kind == QLatin1String("message") && e.args.value(0) == tag)
                return i;
        }
        return -1;
    }

    static QTemporaryDir *s_storage;
    std::unique_ptr<MockHttpServer> m_server;
    RecordingEvents m_events;
    std::unique_ptr<WebEngineBrowser> m_browser;
    int m_questions = 0;
};

QTemporaryDir *BrowserLayerTest::s_storage = nullptr;

// The page object and the page script live in the program's own world: the
// page's own scripts share the document but see neither them nor the
// channel, their calls reach nothing, and a page object or page script of
// the page's own making is never the one the program talks to.
TEST_F(BrowserLayerTest, PageScriptsCannotReachTheAppObjectTheChannelOrThePageScript)
{
    serve("/main",
        page(script(noteFunction
            + QStringLiteral("note([typeof app, typeof qt, typeof __orvanePage].join('/'));"
                             "try { app.report('listRead', '{\"id\":1,\"items\":[]}'); } catch (e) {}"
                             "try { qt.webChannelTransport.send('{}'); } catch (e) {}"
                             "window.app = { report: function () { note('own-app'); return 'success'; } };"
                             "window.__orvanePage = function () { note('own-page-script'); };"))));
    ASSERT_TRUE(loadAndWait(localOrigin() + QStringLiteral("/main")));
    EXPECT_EQ(ask(seenExpression), QStringLiteral("undefined/undefined/undefined"));

    m_browser->sendPageCommand(
        QJsonObject { { QStringLiteral("do"), QStringLiteral("read") }, { QStringLiteral("id"), 7 },
            { QStringLiteral("page"),
                QJsonObject { { QStringLiteral("item"),
                                  QJsonObject { { QStringLiteral("css"), QStringLiteral(".none") } } },
                    { QStringLiteral("verification"), QJsonArray() } } } });
    ASSERT_TRUE(waitFor([&] { return m_events.messages().size() >= 2; }));
    pumpEvents(200);
    EXPECT_EQ(m_events.reports(),
        QStringList({ QStringLiteral("answer1|undefined/undefined/undefined"),
            QStringLiteral("nothing|{\"missing\":\"item\",\"id\":7}") }));
    EXPECT_EQ(ask(seenExpression), QStringLiteral("undefined/undefined/undefined"))
        << "the page's own app and page script were never called";
}

// A report's texts cross exactly as given, in the order made, with the
// origin of the document; whatever else a caller passes becomes a text.
TEST_F(BrowserLayerTest, ReportsArriveInOrderWithTheirTextsAndOrigin)
{
    serve("/main", page(QByteArray(), "main"));
    ASSERT_TRUE(loadAndWait(localOrigin() + QStringLiteral("/main")));
    ASSERT_EQ(m_events.loads().size(), 1);
    EXPECT_EQ(m_events.loads().first().name, QString());
    EXPECT_EQ(m_events.loads().first().status, 200);

    m_events.clear();
    runInProgramWorld(QStringLiteral("var r = app.report('listRead', %1);"
                                     "app.report('pageTurned', %2);"
                                     "app.report(undefined, null);"
                                     "app.report(42, { toString: function () { throw new Error('no'); } });"
                                     "app.report('last', r + ' ' + typeof r);")
                          .arg(literal(awkwardText), literal(QString::fromUtf8("{\"t\":\"朝阳区 1号\"}"))));
    ASSERT_TRUE(waitFor([&] { return m_events.messages().size() >= 5; }));
    pumpEvents(100);
    const QList<RecordingEvents::Entry> got = m_events.messages();
    ASSERT_EQ(got.size(), 5);
    const QList<QStringList> expected { { QStringLiteral("listRead"), awkwardText },
        { QStringLiteral("pageTurned"), QString::fromUtf8("{\"t\":\"朝阳区 1号\"}") },
        { QString(), QString() }, { QStringLiteral("42"), QString() },
        { QStringLiteral("last"), QStringLiteral("success string") } };
    for (int i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].name, QStringLiteral("report"));
        EXPECT_EQ(got[i].args, expected[i]) << "report " << i;
        EXPECT_EQ(got[i].origin, localOrigin()) << "each report names the document it came from";
    }
}

struct LoadStatusCase
{
    const char *name;
    int expectedStatus;
};

void PrintTo(const LoadStatusCase &c, std::ostream *os)
{
    *os << c.name;
}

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

INSTANTIATE_TEST_SUITE_P(BrowserLoadStatusTest, BrowserLoadStatusTest,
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

struct FrameCase
{
    const char *name;
    enum { SameOrigin, CrossOrigin, Inline } kind;
};

void PrintTo(const FrameCase &c, std::ostream *os)
{
    *os << c.name;
}

class BrowserFrameTest : public BrowserLayerTest, public ::testing::WithParamInterface<FrameCase>
{
};

// A sub-frame's load end and the resources it receives reach the native side
// through the top document, whatever the frame's origin; the frame itself has
// neither the page object nor the page script, which a probe of the test's
// own, in the program's world of every document, finds out.
TEST_P(BrowserFrameTest, SubFrameLoadEndAndResourcesReachTheNativeSideButItHasNoPageObject)
{
    const QString frameOrigin = GetParam().kind == FrameCase::CrossOrigin ? otherOrigin() : localOrigin();
    const QString fetch
        = QStringLiteral("var x = new XMLHttpRequest(); x.open('GET', '/frame-data?n=1'); x.send();");
    QByteArray frame;
    if (GetParam().kind == FrameCase::Inline)
        frame = "<iframe srcdoc=\"&lt;script&gt;" + fetch.toHtmlEscaped().toUtf8()
            + "&lt;/script&gt;\"></iframe>";
    else
        frame = "<iframe src=\"" + frameOrigin.toUtf8() + "/frame\"></iframe>";
    serve("/main",
        page(script(noteFunction
                 + QStringLiteral("addEventListener('message', function (e) {"
                                  "  if (e.data && e.data.probe) note(e.data.probe); });")),
            frame));
    serve("/frame", page(script(fetch)));
    m_server->route("/frame-data", [](const MockRequest &) {
        MockResponse r = MockResponse::json("{}");
        r.delayMs = 100;
        return r;
    });

    QWebEngineScript probe;
    probe.setName(QStringLiteral("probe"));
    probe.setInjectionPoint(QWebEngineScript::DocumentReady);
    probe.setWorldId(WebEngineBrowser::programWorld());
    probe.setRunsOnSubFrames(true);
    probe.setSourceCode(QStringLiteral("top.postMessage({ probe: (top === window ? 'top:' : 'frame:')"
                                       " + typeof app + '/' + typeof __orvanePage }, '*');"));
    m_browser->page()->scripts().insert(probe);

    m_browser->setResourceFilter({ SiteTable::placeOf(frameOrigin) + QStringLiteral("/frame-data") });
    ASSERT_TRUE(loadAndWait(localOrigin() + QStringLiteral("/main"), 2));
    const QString resource = frameOrigin + QStringLiteral("/frame-data?n=1");
    ASSERT_TRUE(waitFor([&] { return m_events.resources().contains(resource); }));
    pumpEvents(300);

    const QList<RecordingEvents::Entry> loads = m_events.loads();
    ASSERT_EQ(loads.size(), 2);
    for (const RecordingEvents::Entry &load : loads)
        EXPECT_EQ(load.status, 200);
    ASSERT_EQ(m_events.subFrameIds().size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^f[0-9a-f]{16}$"))
                    .match(m_events.subFrameIds().first())
                    .hasMatch())
        << m_events.subFrameIds().first().toStdString();
    EXPECT_EQ(m_events.resources(), QStringList { resource });

    QStringList probes = ask(seenExpression).split(QLatin1Char(' '));
    probes.sort();
    EXPECT_EQ(probes, QStringList({ "frame:undefined/undefined", "top:object/function" }));
}

INSTANTIATE_TEST_SUITE_P(BrowserFrameTest, BrowserFrameTest,
    ::testing::Values(FrameCase { "SameOrigin", FrameCase::SameOrigin },
        FrameCase { "CrossOrigin", FrameCase::CrossOrigin }, FrameCase { "Inline", FrameCase::Inline }),
    [](const ::testing::TestParamInfo<FrameCase> &info) { return info.param.name; });

// Each document of a frame ends its load once, under a name of its own: two
// frames give two load ends beside the top's, and a frame that moves on to
// another document gives one more, under a new name.
TEST_F(BrowserLayerTest, EveryFrameDocumentEndsItsLoadOnceUnderANameOfItsOwn)
{
    serve("/main",
        page(QByteArray(),
            "<iframe src=\"/frame-a\"></iframe><iframe src=\"" + otherOrigin().toUtf8()
                + "/frame-b\"></iframe>"));
    serve("/frame-a", page(QByteArray(), "a"));
    serve("/frame-b",
        page(script(
            QStringLiteral("if (!location.search) addEventListener('load', function () {"
                           "  setTimeout(function () { location.href = '/frame-b?again=1'; }, 50); });"))));

    ASSERT_TRUE(loadAndWait(localOrigin() + QStringLiteral("/main"), 4));
    pumpEvents(500);
    const QList<RecordingEvents::Entry> loads = m_events.loads();
    ASSERT_EQ(loads.size(), 4);
    QStringList ids = m_events.subFrameIds();
    ASSERT_EQ(ids.size(), 3);
    ids.removeDuplicates();
    EXPECT_EQ(ids.size(), 3)
        << "the top document ends its load under no frame name, each frame's under its own";
    QList<QByteArray> targets;
    for (const MockRequest &r : m_server->requests())
        targets.append(r.target);
    EXPECT_TRUE(targets.contains("/frame-b?again=1"));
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

// What a page received after a report is reported after it: the Baidu
// reader takes the answers that came once the search was typed.
TEST_F(BrowserLayerTest, ResourceFetchedAfterAReportIsReportedAfterIt)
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
    runInProgramWorld(QStringLiteral("app.report('searchTyped', '{\"id\":3}');"
                                     "var x = new XMLHttpRequest();"
                                     "x.open('GET', %1); x.send();")
                          .arg(literal(QString::fromLatin1(target))));
    const QString resource = localOrigin() + QString::fromLatin1(target);
    ASSERT_TRUE(waitFor([&] { return m_events.indexOf(QStringLiteral("resource"), resource) >= 0; }));
    const int report = m_events.indexOf(QStringLiteral("message"), QStringLiteral("report"),
        { QStringLiteral("searchTyped"), QStringLiteral("{\"id\":3}") });
    ASSERT_GE(report, 0);
    EXPECT_LT(report, m_events.indexOf(QStringLiteral("resource"), resource));
}

// Any page may post to the top document. Relay messages without the secret,
// or with a wrong one, are dropped whatever they claim to be; and a frame
// relays no report even with the secret. The last message of the frame
// carries the secret and does arrive: the others were stopped by what they
// lacked, and, coming from the same window before it, have all been seen.
TEST_F(BrowserLayerTest, ForgedRelayMessagesAreIgnored)
{
    const QString secret = relaySecret(*m_browser->page());
    ASSERT_EQ(secret.size(), 32);
    const QString forgeries
        = QStringLiteral("var to = window.top;"
                         "['call', 'load', 'resource'].forEach(function (kind) {"
                         "  [undefined, '', '0123', %1].forEach(function (t) {"
                         "    var m = { m: 'orvane-bridge', k: kind, f: 'fx', u: 'http://127.0.0.1:1/forged',"
                         "              n: 'report', a: ['listRead', '{\"id\":1}'] };"
                         "    if (t !== undefined) m.t = t;"
                         "    to.postMessage(m, '*');"
                         "  });"
                         "});"
                         "to.postMessage({ m: 'orvane-bridge', t: %2, k: 'call', f: 'fy', n: 'report',"
                         "                 a: ['listRead', '{\"id\":1}'] }, '*');");
    // The secret one letter off.
    QString wrong = secret;
    wrong[0] = wrong[0] == QLatin1Char('a') ? QLatin1Char('b') : QLatin1Char('a');
    serve("/main",
        page(script(forgeries.arg(literal(wrong), literal(secret))),
            "<iframe src=\"" + otherOrigin().toUtf8() + "/frame\"></iframe>"));
    serve("/frame",
        page(script(forgeries.arg(literal(wrong), literal(secret))
            + QStringLiteral("to.postMessage({ m: 'orvane-bridge', t: %1, k: 'load', f: 'fgenuine' }, '*');")
                  .arg(literal(secret)))));
    m_browser->setResourceFilter({ QStringLiteral("127.0.0.1:1/") });
    ASSERT_TRUE(loadAndWait(localOrigin() + QStringLiteral("/main"), 2));
    ASSERT_TRUE(
        waitFor([&] { return m_events.indexOf(QStringLiteral("load"), QStringLiteral("fgenuine")) >= 0; }));
    pumpEvents(300);

    EXPECT_TRUE(m_events.messages().isEmpty()) << m_events.reports().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(m_events.resources().isEmpty());
    EXPECT_EQ(m_events.indexOf(QStringLiteral("load"), QStringLiteral("fx")), -1);
    EXPECT_EQ(m_events.indexOf(QStringLiteral("load"), QStringLiteral("fy")), -1);
}

// The relay's messages carry the secret, so no page listener may see them,
// however early it listens and whatever built-ins the page replaces; the
// page's own messages still reach it.
TEST_F(BrowserLayerTest, RelayMessagesNeverReachPageListeners)
{
    serve("/main",
        page(
            script(noteFunction
                + QStringLiteral(
                    "addEventListener('message', function (e) { note('bubble:' + JSON.stringify(e.data)); });"
                    "addEventListener('message', function (e) { note('capture:' + JSON.stringify(e.data)); "
                    "}, true);"
                    "Event.prototype.stopImmediatePropagation = function () {};"
                    "Event.prototype.stopPropagation = function () {};")),
            "<iframe src=\"" + otherOrigin().toUtf8() + "/frame\"></iframe>"));
    serve("/frame",
        page(script(QStringLiteral("var x = new XMLHttpRequest(); x.open('GET', '/frame-data'); x.send();"
                                   "addEventListener('load', function () { setTimeout(function () { "
                                   "top.postMessage('own', '*'); }, 300); });"))));
    m_server->route("/frame-data", [](const MockRequest &) { return MockResponse::json("{}"); });
    m_browser->setResourceFilter({ SiteTable::placeOf(otherOrigin()) + QStringLiteral("/frame-data") });
    ASSERT_TRUE(loadAndWait(localOrigin() + QStringLiteral("/main"), 2));
    ASSERT_TRUE(waitFor([&] { return !m_events.resources().isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return ask(seenExpression).contains(QStringLiteral("bubble")); }, 5000));

    QStringList seen = ask(seenExpression).split(QLatin1Char(' '));
    seen.sort();
    EXPECT_EQ(seen, QStringList({ "bubble:\"own\"", "capture:\"own\"" }));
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
    ASSERT_TRUE(
        waitFor([&] { return m_events.resources().contains(top) && m_events.resources().contains(frame); }));
    pumpEvents(500);
    QStringList reported = m_events.resources();
    reported.sort();
    EXPECT_EQ(reported, (QStringList { top, frame }));

    // Without a filter nothing is reported.
    m_browser->setResourceFilter({});
    m_server->clearRequests();
    ASSERT_TRUE(loadAndWait(localOrigin() + QStringLiteral("/main"), 2));
    ASSERT_TRUE(waitFor([&] {
        int n = 0;
        for (const MockRequest &r : m_server->requests())
            n += r.target.startsWith("/?newmap=1") ? 1 : 0;
        return n >= 2;
    }));
    pumpEvents(500);
    EXPECT_TRUE(m_events.resources().isEmpty());
}

// Resources compiled into a static library are only linked in when named.
static void initGuiResources()
{
    Q_INIT_RESOURCE(gui);
}

namespace {

// The bridge on its own, with a clock the test turns and a channel that only
// appears when the test says: however late that is, the reports the page
// made meanwhile arrive, in order, the commands that come over it reach the
// page script, and the waiting grows calmer without ever stopping.
TEST(BridgeScriptTest, ChannelThatComesLateStillCarriesEveryReport)
{
    initGuiResources();
    QFile file(QStringLiteral(":/gui/bridge.js"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString bridge = QString::fromUtf8(file.readAll());
    bridge.replace(
        QStringLiteral("/*@QWEBCHANNEL_JS@*/"), QStringLiteral("var QWebChannel = window.FakeChannel;"));
    bridge.replace(QStringLiteral("@ORVANE_TOKEN@"), QStringLiteral("t0"));
    bridge.replace(QStringLiteral("@ORVANE_BRIDGE@"), QStringLiteral("orvaneBridge"));
    const QString harness = QStringLiteral(R"(
        var log = [], pauses = [], queue = [], now = 0, deliver = null;
        window.setTimeout = function (fn, ms) {
            queue.push({ at: now + ms, fn: fn, args: Array.prototype.slice.call(arguments, 2) });
            pauses.push(ms);
        };
        window.FakeChannel = function (transport, ready) {
            ready({ objects: { orvaneBridge: {
                post: function (name, args) { log.push(name + ':' + args.join('|')); },
                frameLoaded: function () {}, resource: function () {}, resourcePrefixes: [],
                command: { connect: function (fn) { deliver = fn; } } } } });
        };
        window.__orvanePage = function (json) { log.push('command:' + json); };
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
        app.report('searchTyped', '{"id":1}');
        app.report('listRead', 'a|b');
        advance(3600 * 1000);
        var attemptsInAnHour = pauses.length;
        var beforeChannel = log.length;
        window.qt = { webChannelTransport: {} };
        advance(now + 1000);
        if (deliver)
            deliver('{"do":"read","id":2}');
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
    EXPECT_EQ(seen.value(QStringLiteral("log")).toString(),
        QStringLiteral(
            "report:searchTyped|{\"id\":1} report:listRead|a|b command:{\"do\":\"read\",\"id\":2}"));
    // Still trying after an hour, about once a second by then: long past the
    // 500 quick attempts that used to be all, and never a busy loop.
    EXPECT_GT(seen.value(QStringLiteral("attempts")).toInt(), 3000);
    EXPECT_LT(seen.value(QStringLiteral("attempts")).toInt(), 4000);
    EXPECT_LE(seen.value(QStringLiteral("first")).toInt(), 10);
    EXPECT_EQ(seen.value(QStringLiteral("longest")).toInt(), 1000);
    EXPECT_TRUE(seen.value(QStringLiteral("growing")).toBool());
}

} // namespace
