/*
 * Drives the page script through a real WebEngineBrowser against pages served by a MockHttpServer.
 * PageRecorder is the browser's event sink: it keeps every "report" message as an Answer and every
 * load end with the top document's address. The PageScriptTest fixture opens a page, waits until a
 * "ready" report proves the bridge carries reports, and posts each command under a fresh id. It
 * then picks the answer out of the recorded reports by that id. The parameterised suites cover one
 * command per small page, texts typed into a box, and each site's built-in rules against its mock.
 * Single tests cover ids, unknown commands, navigating turns, single answers and the code form.
 */
#include "BaiduMockSite.h"
#include "BrowserTestSupport.h"
#include "GaodeMockSite.h"
#include "So360MockSite.h"
#include "SogouMockSite.h"
#include "TengxunMockSite.h"
#include "app/WebEngineBrowser.h"
#include "engine/IBrowserEvents.h"
#include "engine/PageEvent.h"
#include "engine/SiteRules.h"
#include "support/MockHttpServer.h"
#include "support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <QWebEnginePage>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>

// The one page script (resources/page.js) against small pages, through the
// real browser: commands go in with IBrowser::sendPageCommand, as the
// drivers send them, and the answers come back as reports over the bridge.

namespace {

// One answer of the page script.
struct Answer
{
    // The origin the browser gave with the message; tests expect the mock server's origin.
    QString origin;
    // The report's first argument, such as "listRead" or "nothing".
    QString event;
    // The report's second argument parsed as JSON; it is an empty object when that argument is
    // missing or is not a JSON object.
    QJsonObject data;
};

// Writes the object with no whitespace, with its keys in sorted order. Two objects therefore
// compare equal as text whatever order their keys were inserted in, which is also why the expected
// literals list keys alphabetically.
QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A parse failure adds a non-fatal failure and returns the empty object, so the test goes on and
// fails again at its comparison.
QJsonObject objectOf(const char *json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    if (!document.isObject())
        ADD_FAILURE() << "not a JSON object (" << error.errorString().toStdString() << "): " << json;
    return document.object();
}

// The reports and load ends of the page under test.
class PageRecorder final : public IBrowserEvents
{
public:
    struct Load
    {
        // Empty for the top frame, which is the only kind mainFrameLoaded accepts.
        QString frameId;
        QString url; // the top document's address when the load ended
    };

    // Set by the fixture before setEvents so that loadEnd can record the address; while it is
    // null, loads are recorded with an empty address.
    const WebEngineBrowser *browser = nullptr;
    QList<Answer> reports;
    QList<Load> loads;

    void loadEnd(const QString &frameId, int) override
    {
        loads.append({ frameId, browser ? browser->url() : QString() });
    }
    void resourceResponse(const QString &) override { }
    // Only "report" messages are recorded. The method returns true for every message name, so each
    // one counts as handled.
    bool processMessage(const QString &origin, const QString &name, const QStringList &args) override
    {
        if (name == QLatin1String("report"))
            reports.append(
                { origin, args.value(0), QJsonDocument::fromJson(args.value(1).toUtf8()).object() });
        return true;
    }
    void pageProcessEnded(const QString &) override { }

    // Keeps every answer whose data carries this id. Reports with no id are skipped rather than
    // read as id 0.
    QList<Answer> answersTo(int id) const
    {
        QList<Answer> found;
        for (const Answer &a : reports)
            if (a.data.contains(QLatin1String("id")) && a.data.value(QLatin1String("id")).toInt() == id)
                found.append(a);
        return found;
    }
    // True once a load of the top frame has ended while the browser showed exactly this address. A
    // later load of another address does not undo an earlier match.
    bool mainFrameLoaded(const QString &url) const
    {
        for (const Load &load : loads)
            if (load.frameId.isEmpty() && load.url == url)
                return true;
        return false;
    }
};

// The page's own scripts note what they see in the document, which the
// page's world and the program's share; the test reads it from there.
const QByteArray noteScript = "function note(what) { var d = document.documentElement;"
                              " var log = d.getAttribute('data-log');"
                              " d.setAttribute('data-log', log === null ? what : log + '|' + what); }";
// Yields an empty string when nothing was noted, so a case expecting "" matches a page whose
// scripts never ran note().
const QString logExpression = QStringLiteral("document.documentElement.getAttribute('data-log') || ''");

// note() is defined in the head, ahead of the body, so the body's own scripts can call it while
// they run.
QByteArray pageHtml(const QByteArray &body)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>t</title><script>" + noteScript
        + "</script></head><body>\n" + body + "\n</body></html>";
}

// A page's selectors as the rules file of a site gives them, read the way
// the program reads a rules file and handed on as the drivers hand them.
QJsonObject pageRules(const char *page)
{
    // The page fragment is wrapped in a rules file with fixed site, timing and pattern entries.
    // Every case is thus parsed by the same parser the program uses, and a fragment the parser
    // refuses fails the test.
    const QByteArray file
        = QByteArray(R"~({"site": "sogou", "format": 2, "version": 1, "addresses": {"start": "/"},
        "patterns": {}, "features": {}, "timings": {"tickMs": 3000, "stallTicks": 7, "frameGraceTicks": 2,
        "loadEndsBeforeSearch": 1, "turnPatienceMs": 2500}, "page": )~")
        + page + "}";
    SiteRules::Refusal refusal;
    // Parsed as Sogou's rules with the name "row"; only the "page" part is used afterwards.
    const std::optional<SiteRules> rules
        = SiteRules::parse(file, Site::Sogou, QStringLiteral("row"), &refusal);
    // A refusal is reported with its JSON pointer and reason, and the command then goes out with
    // an empty page.
    if (!rules) {
        ADD_FAILURE() << "rules refused at " << refusal.pointer.toStdString() << ": "
                      << refusal.reason.toStdString();
        return QJsonObject();
    }
    return rules->page().toJson();
}

} // namespace

class PageScriptTest : public ::testing::Test
{
protected:
    // The recorder gets the browser pointer before it is made the event sink, so no load end is
    // recorded without an address. The wait for the browser's first page keeps that page's load
    // from being mistaken for the test's own.
    void SetUp() override
    {
        ASSERT_TRUE(m_storage.isValid());
        m_server = std::make_unique<MockHttpServer>();
        m_browser = std::make_unique<WebEngineBrowser>(m_storage.path());
        m_recorder.browser = m_browser.get();
        m_browser->setEvents(&m_recorder);
        ASSERT_TRUE(waitFor([&] { return m_browser->hasLoadedFirstPage(); }));
    }

    // The browser is released before the server it loads from. Because the recorder is declared
    // before the browser, it also outlives the browser that holds it as its events.
    void TearDown() override
    {
        m_browser.reset();
        m_server.reset();
    }

    void serve(const QByteArray &path, const QByteArray &html, int delayMs = 0)
    {
        // The html and delay are captured by value, so the route keeps serving after serve
        // returns. A non-zero delayMs holds the response back, as /page2 does with 300 ms.
        m_server->route(path, [html, delayMs](const MockRequest &) {
            MockResponse response = MockResponse::html(html);
            response.delayMs = delayMs;
            return response;
        });
    }

    // Loads the address and waits for its document to end loading and for
    // its bridge to carry reports, so that a command sent now is heard.
    bool open(const QString &url)
    {
        m_browser->loadUrl(url);
        // Both waits must succeed: the document ended loading, and its bridge answered a "ready"
        // report.
        return waitFor([&] { return m_recorder.mainFrameLoaded(url); }) && waitForBridge();
    }

    // Every call serves its body at the same "/page" path of the one server.
    bool openPage(const QByteArray &body)
    {
        serve("/page", pageHtml(body));
        return open(m_server->origin() + QStringLiteral("/page"));
    }

    bool waitForBridge()
    {
        // Only reports recorded after this point count, so a "ready" left over from an earlier
        // document cannot satisfy the wait.
        const int before = m_recorder.reports.size();
        // The report is sent from the program's world, the world that carries the page script's
        // bridge.
        m_browser->page()->runJavaScript(
            QStringLiteral("app.report('ready', '{}');"), WebEngineBrowser::programWorld());
        return waitFor([&] {
            for (int i = before; i < m_recorder.reports.size(); ++i)
                if (m_recorder.reports.at(i).event == QLatin1String("ready"))
                    return true;
            return false;
        });
    }

    // Sends the command under a new id, which it returns.
    int post(QJsonObject command)
    {
        // Ids run 41, 42, … for the fixture's life, so m_lastId - 1 and m_lastId - 2 name the two
        // commands sent before the latest.
        const int id = ++m_lastId;
        command.insert(QStringLiteral("id"), id);
        // A command that sets its own patienceMs keeps it; the short-patience cases pass 300 so
        // their "lastPage" or "moreOpened" answer comes quickly.
        if (!command.contains(QLatin1String("patienceMs")))
            command.insert(QStringLiteral("patienceMs"), 2500);
        m_browser->sendPageCommand(command);
        return id;
    }

    // Returns the first answer carrying the id, or nullopt when none comes within the timeout; a
    // second answer is visible only through answersTo.
    std::optional<Answer> answerTo(int id, int timeoutMs = 10000)
    {
        if (!waitFor([&] { return !m_recorder.answersTo(id).isEmpty(); }, timeoutMs))
            return std::nullopt;
        return m_recorder.answersTo(id).first();
    }

    // Sends the command and waits for the answer to it.
    std::optional<Answer> send(const QJsonObject &command, int timeoutMs = 10000)
    {
        return answerTo(post(command), timeoutMs);
    }

    // "event id" of every answer so far, in order (the bridge's own
    // readiness reports left out).
    QStringList answers() const
    {
        // Ready reports are skipped; an answer without an id is listed with 0.
        QStringList out;
        for (const Answer &a : m_recorder.reports) {
            if (a.event != QLatin1String("ready"))
                out.append(
                    a.event + QLatin1Char(' ') + QString::number(a.data.value(QLatin1String("id")).toInt()));
        }
        return out;
    }

    // The value of an expression in the top document, read from the
    // program's world.
    QString value(const QString &expression)
    {
        // The result lives behind a shared pointer, so a callback that arrives after the wait has
        // given up writes into live storage rather than a dead local.
        auto result = std::make_shared<std::optional<QString>>();
        // String() turns any value, including null or undefined, into text the callback can read.
        m_browser->page()->runJavaScript(QStringLiteral("String(%1)").arg(expression),
            WebEngineBrowser::programWorld(), [result](const QVariant &v) { *result = v.toString(); });
        // The marker text cannot be mistaken for a real value in the tests' comparisons.
        if (!waitFor([&] { return result->has_value(); }))
            return QStringLiteral("<no answer>");
        return **result;
    }

    QTemporaryDir m_storage;
    std::unique_ptr<MockHttpServer> m_server;
    PageRecorder m_recorder;
    std::unique_ptr<WebEngineBrowser> m_browser;
    // Ids start well away from 0, which an answer without one would read as.
    int m_lastId = 40;
};

// One command on one small page, and what must come of it: the event, its
// data (the command's id aside, which every answer carries), and what the
// page saw happen (what its own scripts noted, or the value of `probe`).
struct PageCase
{
    const char *name;
    // HTML placed inside the body by pageHtml, after the head that defines note().
    const char *body;
    const char *rules; // the rules file's "page"
    const char *command; // without id and page; "input" and "button" are picks
    // The answer's expected event name.
    const char *event;
    // The expected answer data as JSON, without the id, which the test takes out first.
    const char *data;
    // The expected value of the probe; "" means the page's scripts noted nothing.
    const char *seen;
    const char *probe = nullptr; // none: what the page noted
};

// Lets gtest print a parameter by its name rather than its bytes.
void PrintTo(const PageCase &c, std::ostream *os)
{
    *os << c.name;
}

class PageScriptCommandTest : public PageScriptTest, public ::testing::WithParamInterface<PageCase>
{
};

TEST_P(PageScriptCommandTest, AnswersWithTheEventAndDataThePageCallsFor)
{
    const PageCase &c = GetParam();
    ASSERT_TRUE(openPage(c.body));
    QJsonObject command = objectOf(c.command);
    command.insert(QStringLiteral("page"), pageRules(c.rules));
    // The table writes "input" and "button" as short picks. They are rewritten through PagePick's
    // JSON form so the page script gets them as the drivers send them.
    for (const char *part : { "input", "button" }) {
        if (command.contains(QLatin1String(part)))
            command.insert(
                QLatin1String(part), PagePick::fromJson(command.value(QLatin1String(part))).toJson());
    }

    const std::optional<Answer> answer = send(command);
    ASSERT_TRUE(answer) << "no answer";
    EXPECT_EQ(answer->event, QString::fromLatin1(c.event));
    QJsonObject data = answer->data;
    // take() removes the id so the rest can be compared whole with the case's data.
    EXPECT_EQ(data.take(QStringLiteral("id")).toInt(), m_lastId) << "an answer carries its command's id";
    EXPECT_EQ(compact(data), compact(objectOf(c.data)));
    EXPECT_EQ(answer->origin, m_server->origin());

    const QString probe = c.probe ? QString::fromUtf8(c.probe) : logExpression;
    const QString seen = QString::fromUtf8(c.seen);
    // The result is ignored here: the wait only gives late scripts up to 3 s, and the EXPECT below
    // reports any mismatch with the actual value.
    waitFor([&] { return value(probe) == seen; }, 3000);
    EXPECT_EQ(value(probe), seen);
    // The 100 ms pause lets a second, unwanted answer to the same command arrive before the count.
    pumpEvents(100);
    EXPECT_EQ(m_recorder.answersTo(m_lastId).size(), 1) << "one answer to a command";
}

// Rules of every row name the search box and the items, as every rules file must.
const PageCase pageCases[] = {
    // Typing the search.
    { "SearchIsTypedWithTheBoxsOwnEventsThenSubmitted",
        R"~(<input id="q" value="旧的"><button id="go" type="button">搜索</button>
        <script>
        var q = document.getElementById('q');
        q.addEventListener('input', function (e) { note('input:' + q.value + ':' + e.bubbles); });
        q.addEventListener('change', function () { note('change:' + q.value); });
        document.getElementById('go').addEventListener('click', function () { note('click:' + q.value); });
        </script>)~",
        R"~({"searchBox": "#q", "submit": "#go", "item": ".item"})~",
        R"~({"do": "search", "text": "辽宁 朝阳 餐饮"})~", "searchTyped", "{}",
        "input:辽宁 朝阳 餐饮:true|change:辽宁 朝阳 餐饮|click:辽宁 朝阳 餐饮" },
    { "SearchWithoutASubmitPartSubmitsTheBoxsForm",
        R"~(<form id="f" action="/never"><input id="q"></form>
        <script>
        document.getElementById('f').addEventListener('submit', function (e) {
            e.preventDefault(); note('submit:' + document.getElementById('q').value); });
        </script>)~",
        R"~({"searchBox": "#q", "item": ".item"})~", R"~({"do": "search", "text": "餐饮"})~", "searchTyped",
        "{}", "submit:餐饮" },
    { "SearchWithoutAFormPressesEnterInTheBox",
        R"~(<input id="q">
        <script>
        var q = document.getElementById('q');
        ['keydown', 'keyup'].forEach(function (type) {
            q.addEventListener(type, function (e) { note(type + ':' + e.key + ':' + e.keyCode + ':' + q.value); }); });
        </script>)~",
        R"~({"searchBox": "#q", "item": ".item"})~", R"~({"do": "search", "text": "餐饮"})~", "searchTyped",
        "{}", "keydown:Enter:13:餐饮|keyup:Enter:13:餐饮" },
    // As React keeps a box: the value last set through the box's own setter
    // is tracked, and an input event that finds the box still holding it is
    // no change at all.
    { "SearchReachesABoxThatTracksItsValue",
        R"~(<input id="q"><button id="go" type="button">搜索</button>
        <script>
        var q = document.getElementById('q');
        var own = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');
        var tracked = '', state = '';
        Object.defineProperty(q, 'value', { configurable: true,
            get: function () { return own.get.call(this); },
            set: function (v) { tracked = String(v); own.set.call(this, v); } });
        q.addEventListener('input', function () {
            var now = own.get.call(q);
            if (now !== tracked) { tracked = now; state = now; note('state:' + state); } });
        document.getElementById('go').addEventListener('click', function () { note('search:' + state); });
        </script>)~",
        R"~({"searchBox": "#q", "submit": "#go", "item": ".item"})~", R"~({"do": "search", "text": "餐饮"})~",
        "searchTyped", "{}", "state:餐饮|search:餐饮" },
    { "SearchWithoutTheBoxIsNothing",
        R"~(<input id="other"><button id="go" type="button" onclick="note('click')">搜索</button>)~",
        R"~({"searchBox": "#q", "submit": "#go", "item": ".item"})~", R"~({"do": "search", "text": "餐饮"})~",
        "nothing", R"~({"missing": "searchBox"})~", "" },
    { "SearchWithoutTheSubmitButtonIsNothing",
        R"~(<input id="q"><button id="other" type="button" onclick="note('click')">搜索</button>)~",
        R"~({"searchBox": "#q", "submit": "#go", "item": ".item"})~", R"~({"do": "search", "text": "餐饮"})~",
        "nothing", R"~({"missing": "submit"})~", "" },

    // Reading the list.
    { "ReadTakesEveryFieldAsItsPickSays",
        R"~(<ul id="list">
        <li class="item" data-id="P1"><div class="title">张记包子<span>详情</span></div>
            <div class="tel">0421-2500001</div><a class="addr" title="一街1号">地址</a></li>
        <li class="item" data-id="P2"><div class="title">李记馄饨<span>详情</span></div>
            <a class="addr" title="一街2号">地址</a></li>
        </ul>
        <div class="item" data-id="X"><div class="title">列表外</div></div>
        <p><span id="pages">第 1/3 页</span> <span id="total">共 25 条</span></p>
        <a class="pager">上一页</a> <a class="pager">2</a> <a class="pager" style="white-space: pre"> 下一页 </a>)~",
        R"~({"searchBox": "#q", "list": "#list", "item": ".item",
            "title": {"css": ".title", "take": "firstChildText"}, "phone": ".tel",
            "address": {"css": ".addr", "take": "attribute", "attribute": "title"},
            "id": {"take": "attribute", "attribute": "data-id"},
            "nextPage": {"css": "a.pager", "text": "下一页"}, "counter": "#pages", "total": "#total"})~",
        R"~({"do": "read"})~", "listRead",
        R"~({"items": [{"title": "张记包子", "phone": "0421-2500001", "address": "一街1号", "id": "P1"},
                      {"title": "李记馄饨", "phone": "", "address": "一街2号", "id": "P2"}],
            "hasNext": true, "counter": "第 1/3 页", "total": "共 25 条"})~",
        "" },
    { "ReadKeepsOnlyTheItemsThatContainTheText",
        R"~(<div class="item"><b>甲店</b> 电话 0421-1</div>
        <div class="item"><b>推广</b> 广告</div>
        <div class="item"><b>乙店</b> 电话 0421-2</div>)~",
        R"~({"searchBox": "#q", "item": {"css": ".item", "contains": "电话"}, "title": "b"})~",
        R"~({"do": "read"})~", "listRead",
        R"~({"items": [{"title": "甲店"}, {"title": "乙店"}], "hasNext": false, "counter": "", "total": ""})~",
        "" },
    { "ReadCountsChildrenFromTheEndAndWantsTheNextLinksWholeText",
        R"~(<div class="PoiItem"><span class="PoiName">双塔饭庄</span><div class="poiRichInfo">
            <div>中餐馆</div><div>0421-2811111</div><div>双塔区朝阳大街21号</div></div></div>
        <div class="PoiItem"><span class="PoiName">塔下面馆</span><div class="poiRichInfo">
            <div>13904212121</div><div>双塔区北塔路22号</div></div></div>
        <div class="PoiItem"><span class="PoiName">双塔烧烤</span><div class="poiRichInfo">
            <div>双塔区龙山街23号</div></div></div>
        <a class="InlineBlock">上一页</a> <a class="InlineBlock">下一页 »</a>)~",
        R"~({"searchBox": "#q", "item": "div.PoiItem", "title": "span.PoiName",
            "phone": "div.poiRichInfo > :nth-last-child(2)", "address": "div.poiRichInfo > :last-child",
            "nextPage": {"css": "a.InlineBlock", "text": "下一页"}})~",
        R"~({"do": "read"})~", "listRead",
        R"~({"items": [{"title": "双塔饭庄", "phone": "0421-2811111", "address": "双塔区朝阳大街21号"},
                      {"title": "塔下面馆", "phone": "13904212121", "address": "双塔区北塔路22号"},
                      {"title": "双塔烧烤", "phone": "", "address": "双塔区龙山街23号"}],
            "hasNext": false, "counter": "", "total": ""})~",
        "" },
    { "ReadOfThePageThatFoundNothing", R"~(<div class="noresult">没有找到相关结果</div>)~",
        R"~({"searchBox": "#q", "item": ".item", "noResults": ".noresult"})~", R"~({"do": "read"})~",
        "noResults", "{}", "" },
    { "ReadOfAnEmptyPageIsNothing", R"~(<p>加载中</p>)~",
        R"~({"searchBox": "#q", "item": ".item", "noResults": ".noresult"})~", R"~({"do": "read"})~",
        "nothing", R"~({"missing": "item"})~", "" },
    { "ReadWithASelectorTheBrowserCannotReadIsNothing", R"~(<div class="item">甲店</div>)~",
        R"~({"searchBox": "#q", "item": "div[[class"})~", R"~({"do": "read"})~", "nothing",
        R"~({"missing": "item"})~", "" },
    { "ReadOfAVerificationPageSaysSoBeforeTheList",
        R"~(<div id="slider"><span class="form-txt">请拖动验证后继续使用高德地图服务</span></div>
        <div class="item">甲店</div>)~",
        R"~({"searchBox": "#q", "item": ".item",
            "verification": [{"css": "span.form-txt", "contains": "请拖动验证"}]})~",
        R"~({"do": "read"})~", "verificationShown", "{}", "" },
    { "AVerificationMarkerWithoutItsTextIsNoVerification",
        R"~(<span class="form-txt">欢迎使用</span><div class="item">甲店</div>)~",
        R"~({"searchBox": "#q", "item": ".item", "title": {"take": "text"},
            "verification": [{"css": "span.form-txt", "contains": "请拖动验证"}]})~",
        R"~({"do": "read"})~", "listRead",
        R"~({"items": [{"title": "甲店"}], "hasNext": false, "counter": "", "total": ""})~", "" },
    { "ReadUnfoldsAFoldedPageAndReadsItInOneCommand",
        R"~(<div id="list"><div class="item"><b>甲店</b></div></div><div id="more">查看更多</div>
        <script>
        document.getElementById('more').addEventListener('click', function () {
            note('more');
            setTimeout(function () {
                document.getElementById('list').insertAdjacentHTML('beforeend',
                    '<div class="item"><b>乙店</b></div><div class="item"><b>丙店</b></div>');
            }, 200);
        });
        </script>)~",
        R"~({"searchBox": "#q", "item": ".item", "title": "b", "more": "#more"})~", R"~({"do": "read"})~",
        "listRead",
        R"~({"items": [{"title": "甲店"}, {"title": "乙店"}, {"title": "丙店"}], "hasNext": false, "counter": "",
            "total": ""})~",
        "more" },
    { "AFoldedPageThatDoesNotUnfoldInTimeIsOpened",
        R"~(<div class="item"><b>甲店</b></div><div id="more" onclick="note('more')">查看更多</div>)~",
        R"~({"searchBox": "#q", "item": ".item", "title": "b", "more": "#more"})~",
        R"~({"do": "read", "patienceMs": 300})~", "moreOpened", "{}", "more" },
    { "AMoreButtonWithoutTextHasNothingToUnfold",
        R"~(<div class="item"><b>甲店</b></div><span id="more" onclick="note('more')"></span>)~",
        R"~({"searchBox": "#q", "item": ".item", "title": "b", "more": "#more"})~", R"~({"do": "read"})~",
        "listRead", R"~({"items": [{"title": "甲店"}], "hasNext": false, "counter": "", "total": ""})~", "" },
    { "AHiddenMoreButtonHasNothingToUnfold",
        R"~(<div class="item"><b>甲店</b></div><div id="more" style="display: none" onclick="note('more')">更多</div>)~",
        R"~({"searchBox": "#q", "item": ".item", "title": "b", "more": "#more"})~", R"~({"do": "read"})~",
        "listRead", R"~({"items": [{"title": "甲店"}], "hasNext": false, "counter": "", "total": ""})~", "" },

    // Turning the page.
    { "TurnThatChangesTheListIsAPageTurned",
        R"~(<ul id="list"><li class="item">一页甲</li><li class="item">一页乙</li></ul><a id="next" href="#">下一页</a>
        <script>
        document.getElementById('next').addEventListener('click', function (e) {
            e.preventDefault(); note('next');
            document.getElementById('list').innerHTML = '<li class="item">二页甲</li>'; });
        </script>)~",
        R"~({"searchBox": "#q", "item": ".item", "title": {"take": "text"}, "nextPage": "#next"})~",
        R"~({"do": "turn"})~", "pageTurned", "{}", "next" },
    { "TurnWhoseListIsPaintedLateIsAPageTurned",
        R"~(<ul id="list"><li class="item">一页甲</li></ul><a id="next" href="#">下一页</a>
        <script>
        document.getElementById('next').addEventListener('click', function (e) {
            e.preventDefault(); note('next');
            document.getElementById('list').innerHTML = '';
            setTimeout(function () { document.getElementById('list').innerHTML = '<li class="item">二页甲</li>'; }, 300);
        });
        </script>)~",
        R"~({"searchBox": "#q", "item": ".item", "title": {"take": "text"}, "nextPage": "#next"})~",
        R"~({"do": "turn"})~", "pageTurned", "{}", "next" },
    { "TurnWithoutANextLinkIsTheLastPage", R"~(<ul id="list"><li class="item">一页甲</li></ul>)~",
        R"~({"searchBox": "#q", "item": ".item", "title": {"take": "text"}, "nextPage": "#next"})~",
        R"~({"do": "turn"})~", "lastPage", R"~({"offered": false})~", "" },
    { "TurnWhoseListStaysIsTheLastPageThoughOffered",
        R"~(<ul id="list"><li class="item">一页甲</li></ul><a id="next" href="#" onclick="note('next'); return false;">下一页</a>)~",
        R"~({"searchBox": "#q", "item": ".item", "title": {"take": "text"}, "nextPage": "#next"})~",
        R"~({"do": "turn", "patienceMs": 300})~", "lastPage", R"~({"offered": true})~", "next" },
    { "TurnWhoseListEmptiesAndStaysEmptyIsTheLastPage",
        R"~(<ul id="list"><li class="item">一页甲</li></ul>
        <a id="next" href="#" onclick="note('next'); document.getElementById('list').innerHTML = ''; return false;">下一页</a>)~",
        R"~({"searchBox": "#q", "item": ".item", "title": {"take": "text"}, "nextPage": "#next"})~",
        R"~({"do": "turn", "patienceMs": 300})~", "lastPage", R"~({"offered": true})~", "next" },
    { "TurnClicksTheLinkOfTheNextPagesTextAmongSeveral",
        R"~(<ul id="list"><li class="item">一页甲</li></ul>
        <div class="pager"><a href="#">上一页</a><a href="#">1</a><a href="#">2</a><a href="#">下一页</a></div>
        <script>
        document.querySelectorAll('.pager a').forEach(function (link) {
            link.addEventListener('click', function (e) {
                e.preventDefault(); note(link.textContent);
                if (link.textContent === '下一页')
                    document.getElementById('list').innerHTML = '<li class="item">二页甲</li>'; }); });
        </script>)~",
        R"~({"searchBox": "#q", "item": ".item", "title": {"take": "text"}, "nextPage": {"css": ".pager a", "text": "下一页"}})~",
        R"~({"do": "turn"})~", "pageTurned", "{}", "下一页" },
    // Sites draw their arrows as SVG, which has no click() of its own.
    { "TurnClicksANextButtonThatIsAnSvgIcon",
        R"~(<ul id="list"><li class="item">一页甲</li></ul>
        <svg id="next" width="20" height="20"><circle cx="10" cy="10" r="8"></circle></svg>
        <script>
        document.getElementById('next').addEventListener('click', function () {
            note('next'); document.getElementById('list').innerHTML = '<li class="item">二页甲</li>'; });
        </script>)~",
        R"~({"searchBox": "#q", "item": ".item", "title": {"take": "text"}, "nextPage": "#next"})~",
        R"~({"do": "turn"})~", "pageTurned", "{}", "next" },
    { "TurnOnAVerificationPageSaysSoAndClicksNothing",
        R"~(<ul id="list"><li class="item">一页甲</li></ul>
        <a id="next" href="#" onclick="note('next'); return false;">下一页</a><button id="v_code_button">确定</button>)~",
        R"~({"searchBox": "#q", "item": ".item", "title": {"take": "text"}, "nextPage": "#next", "verification": ["#v_code_button"]})~",
        R"~({"do": "turn"})~", "verificationShown", "{}", "" },

    // The site's code form, for the window's own entry.
    { "HideCodeEntryHidesTheInputAndTheButton",
        R"~(<div id="box"><input id="code"><button id="ok" type="button">确定</button><img id="pic" alt="验证码"></div>)~",
        R"~({"searchBox": "#q", "item": ".item"})~",
        R"~({"do": "hideCodeEntry", "input": "#code", "button": "#ok"})~", "codeEntryHidden", "{}",
        "none none shown",
        "['code', 'ok', 'pic'].map(function (id) { return document.getElementById(id).style.display || "
        "'shown'; })"
        ".join(' ')" },
    { "SubmitCodeTypesTheCodeAndClicks",
        R"~(<input id="code"><button id="ok" type="button">确定</button>
        <script>
        var code = document.getElementById('code');
        code.addEventListener('input', function () { note('input:' + code.value); });
        document.getElementById('ok').addEventListener('click', function () { note('click:' + code.value); });
        </script>)~",
        R"~({"searchBox": "#q", "item": ".item"})~",
        R"~({"do": "submitCode", "text": "k7Qp", "input": "#code", "button": "#ok"})~", "codeSubmitted", "{}",
        "input:k7Qp|click:k7Qp" },
    { "SubmitCodeWithoutTheInputIsNothing",
        R"~(<button id="ok" type="button" onclick="note('click')">确定</button>)~",
        R"~({"searchBox": "#q", "item": ".item"})~",
        R"~({"do": "submitCode", "text": "k7Qp", "input": "#code", "button": "#ok"})~", "nothing",
        R"~({"missing": "input"})~", "" },
    { "SubmitCodeWithoutTheButtonIsNothing", R"~(<input id="code" oninput="note('input')">)~",
        R"~({"searchBox": "#q", "item": ".item"})~",
        R"~({"do": "submitCode", "text": "k7Qp", "input": "#code", "button": "#ok"})~", "nothing",
        R"~({"missing": "button"})~", "" },
};

// Each instance is named after the case's name field.
INSTANTIATE_TEST_SUITE_P(PageScript, PageScriptCommandTest, ::testing::ValuesIn(pageCases),
    [](const ::testing::TestParamInfo<PageCase> &info) { return std::string(info.param.name); });

namespace {

// A text as a script literal inside a page's <script>, made by the JSON
// writer; "</" is split so that the text cannot end the script element.
QByteArray scriptLiteral(const QString &text)
{
    // The text becomes the single element of a JSON array. The brackets are then cut off, which
    // leaves a quoted and escaped string literal. For example, a"b becomes ["a\"b"] and then
    // "a\"b".
    QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    // "<\/" reads as "</" inside a script string, yet the HTML parser no longer sees an end tag
    // there.
    return array.mid(1, array.size() - 2).replace("</", "<\\/");
}

// What the command's rules read: items ".item", their titles in <b>.
QJsonObject itemsWithTitles()
{
    // These rules name no search box that exists on the pages, which is enough for reads and
    // turns.
    return pageRules(R"~({"searchBox": "#q", "item": ".item", "title": "b"})~");
}

} // namespace

struct TypedTextCase
{
    const char *name;
    // The element's tag name, used for both the opening and the closing tag.
    const char *box; // the search box's element
    const char *text; // UTF-8
};

void PrintTo(const TypedTextCase &c, std::ostream *os)
{
    *os << c.name;
}

class PageScriptTypedTextTest : public PageScriptTest, public ::testing::WithParamInterface<TypedTextCase>
{
};

// The search text is data from end to end: whatever it holds, the box gets
// it exactly, and the page's own search sends the server exactly its bytes.
TEST_P(PageScriptTypedTextTest, SearchTextReachesTheBoxExactly)
{
    const QByteArray box = GetParam().box;
    const QString text = QString::fromUtf8(GetParam().text);
    // The page's search posts the box's value here, so the test can compare the exact bytes the
    // server received.
    m_server->route("/typed", [](const MockRequest &) { return MockResponse::text("ok"); });
    // The click handler sends the box's value with a synchronous POST and only then notes "sent",
    // so the note means the request has been made.
    ASSERT_TRUE(openPage("<" + box + " id=\"q\"></" + box
        + "><button id=\"go\" type=\"button\">搜索</button>"
          "<script>document.getElementById('go').addEventListener('click', function () {"
          "  var x = new XMLHttpRequest(); x.open('POST', '/typed', false);"
          "  x.setRequestHeader('Content-Type', 'text/plain; charset=utf-8');"
          "  x.send(document.getElementById('q').value); note('sent'); });</script>"));

    const std::optional<Answer> answer = send(
        QJsonObject { { QStringLiteral("do"), QStringLiteral("search") }, { QStringLiteral("text"), text },
            { QStringLiteral("page"),
                pageRules(R"~({"searchBox": "#q", "submit": "#go", "item": ".item"})~") } });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->event, QStringLiteral("searchTyped"));
    ASSERT_TRUE(waitFor([&] { return value(logExpression) == QLatin1String("sent"); }));
    QList<QByteArray> bodies;
    for (const MockRequest &r : m_server->requests())
        if (r.path == "/typed")
            bodies.append(r.body);
    // Exactly one request carries exactly the text's UTF-8 bytes; a text that broke out of its
    // literal would change or add requests.
    EXPECT_EQ(bodies, QList<QByteArray> { text.toUtf8() });
    EXPECT_EQ(value(QStringLiteral("document.getElementById('q').value")), text);
    // The 200 ms pause gives a stray report that the text might trigger time to arrive before the
    // list of answers is checked.
    pumpEvents(200);
    EXPECT_EQ(answers(), QStringList { QStringLiteral("searchTyped %1").arg(m_lastId) })
        << "the text did nothing else";
}

// Each text mixes quotes, backslashes, script tags, report calls, command-like JSON, emoji or line
// breaks. A raw string keeps the backslashes as typed.
const TypedTextCase typedTexts[] = {
    { "QuotesApostropheAndBackslashes", "input", R"~(他说"好" it's \ 店 \n \u0041 \\)~" },
    { "ScriptEndTag", "input", "</script><script>app.report('listRead','{}')</script>" },
    { "LooksLikeScript", "input", R"~("); app.report('listRead', '{"id":1}'); //)~" },
    { "LooksLikeACommand", "input", R"~({"do":"read","id":1,"page":{}})~" },
    { "Emoji", "input", "火锅🍲店 👍🏽" },
    { "LineBreaksInAMultiLineBox", "textarea", "第一行\n第二行\u2028第三行" },
};

// Instances are named after each case's name field.
INSTANTIATE_TEST_SUITE_P(PageScript, PageScriptTypedTextTest, ::testing::ValuesIn(typedTexts),
    [](const ::testing::TestParamInfo<TypedTextCase> &info) { return std::string(info.param.name); });

// A listing's title and a selector that look like script are read and used
// as what they are: a title, a selector.
TEST_F(PageScriptTest, ScriptLikeTextsInAListingOrASelectorAreOnlyTexts)
{
    // The title mixes a string break-out, a report call, an end tag, an img with onerror and a
    // template expression. It reaches the page only as textContent, so the page itself never
    // parses it as markup.
    const QString title = QString::fromUtf8(
        R"~("); app.report('pageTurned', '{"id":41}'); //</script><img src=x onerror="note('ran')">${note('ran')})~");
    const QByteArray attribute = R"~('); app.report('lastPage', '{}'); //)~";
    // The attribute value sits in double quotes, so its single quotes and parenthesis reach the
    // element unchanged.
    ASSERT_TRUE(openPage("<div class=\"item\" data-x=\"" + attribute
        + "\"><b id=\"t\"></b></div>"
          "<script>document.getElementById('t').textContent = "
        + scriptLiteral(title) + ";</script>"));

    const std::optional<Answer> read = send(QJsonObject {
        { QStringLiteral("do"), QStringLiteral("read") }, { QStringLiteral("page"), itemsWithTitles() } });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->event, QStringLiteral("listRead"));
    EXPECT_EQ(read->data.value(QLatin1String("items"))
                  .toArray()
                  .at(0)
                  .toObject()
                  .value(QLatin1String("title"))
                  .toString(),
        title);

    // A selector that finds the element whose attribute holds the text, and
    // one that is no selector at all.
    QJsonObject page = itemsWithTitles();
    // An attribute selector that matches the value exactly; in double quotes, the value's single
    // quotes are plain characters of the selector.
    page.insert(QStringLiteral("item"),
        QJsonObject {
            { QStringLiteral("css"), QStringLiteral("div[data-x=\"%1\"]").arg(QString::fromUtf8(attribute)) },
            { QStringLiteral("take"), QStringLiteral("text") } });
    const std::optional<Answer> selected = send(
        QJsonObject { { QStringLiteral("do"), QStringLiteral("read") }, { QStringLiteral("page"), page } });
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->event, QStringLiteral("listRead"));
    // This selector is invalid CSS, and the read must answer "nothing" rather than run any of it.
    page.insert(QStringLiteral("item"),
        QJsonObject { { QStringLiteral("css"), QStringLiteral(".item'); app.report('lastPage', '{}'); //") },
            { QStringLiteral("take"), QStringLiteral("text") } });
    const std::optional<Answer> refused = send(
        QJsonObject { { QStringLiteral("do"), QStringLiteral("read") }, { QStringLiteral("page"), page } });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->event, QStringLiteral("nothing"));

    pumpEvents(200);
    // The three answers are the two reads and the refusal, in order and under their own ids; no
    // report named in the texts was sent.
    EXPECT_EQ(answers(),
        QStringList({ QStringLiteral("listRead %1").arg(m_lastId - 2),
            QStringLiteral("listRead %1").arg(m_lastId - 1), QStringLiteral("nothing %1").arg(m_lastId) }));
    // An empty log shows that neither the title's onerror nor its template expression ran note().
    EXPECT_EQ(value(logExpression), QString());
}

// An answer names its command, so a command answered late (a turn waiting
// for its list) is not taken for the one sent after it.
TEST_F(PageScriptTest, EachAnswerCarriesTheIdOfItsCommandWhateverTheOrder)
{
    // The click changes the list only after 500 ms, so the read sent right after the turn is
    // answered first, from the first page.
    ASSERT_TRUE(
        openPage(R"~(<ul id="list"><li class="item"><b>一页甲</b></li></ul><a id="next" href="#">下一页</a>
        <script>
        document.getElementById('next').addEventListener('click', function (e) {
            e.preventDefault();
            setTimeout(function () {
                document.getElementById('list').innerHTML = '<li class="item"><b>二页甲</b></li>'; }, 500); });
        </script>)~"));
    QJsonObject page = itemsWithTitles();
    page.insert(
        QStringLiteral("nextPage"), QJsonObject { { QStringLiteral("css"), QStringLiteral("#next") } });

    const int turn = post(
        QJsonObject { { QStringLiteral("do"), QStringLiteral("turn") }, { QStringLiteral("page"), page } });
    const int read = post(
        QJsonObject { { QStringLiteral("do"), QStringLiteral("read") }, { QStringLiteral("page"), page } });
    ASSERT_TRUE(answerTo(turn));
    ASSERT_TRUE(answerTo(read));
    // The read's answer comes before the turn's, and each carries its own command's id.
    EXPECT_EQ(answers(),
        QStringList({ QStringLiteral("listRead %1").arg(read), QStringLiteral("pageTurned %1").arg(turn) }));
    // The read saw the first page, whose next link still offers more, and the sorted keys include
    // its id.
    EXPECT_EQ(compact(answerTo(read)->data),
        QStringLiteral(R"~({"counter":"","hasNext":true,"id":%1,"items":[{"title":"一页甲"}],"total":""})~")
            .arg(read));
}

// What the page script does not know it leaves alone: a command of no
// known kind (the names of what every object has among them), or one
// without the page's selectors.
TEST_F(PageScriptTest, CommandsThePageScriptDoesNotKnowGetNoAnswer)
{
    ASSERT_TRUE(openPage(R"~(<div class="item"><b>甲店</b></div>)~"));
    // Prototype names and the empty string must not resolve to anything the page script would run.
    // The text that looks like a report call must not run either.
    for (const char *kind :
        { "toString", "constructor", "hasOwnProperty", "__proto__", "valueOf", "eval", "" })
        post(QJsonObject { { QStringLiteral("do"), QLatin1String(kind) },
            { QStringLiteral("page"), itemsWithTitles() },
            { QStringLiteral("text"), QStringLiteral("app.report('listRead', '{}')") } });
    // A read without the page's selectors also goes unanswered.
    post(QJsonObject { { QStringLiteral("do"), QStringLiteral("read") } });
    const int read = post(QJsonObject {
        { QStringLiteral("do"), QStringLiteral("read") }, { QStringLiteral("page"), itemsWithTitles() } });
    ASSERT_TRUE(answerTo(read));
    pumpEvents(200);
    // Only the final, complete read is answered, which shows the earlier commands were dropped
    // rather than answered late.
    EXPECT_EQ(answers(), QStringList { QStringLiteral("listRead %1").arg(read) });
}

// A site that loads a new document for each result page: the click starts
// the navigation, and the turn is reported as the old document goes.
TEST_F(PageScriptTest, TurnThatLeavesForAnotherDocumentIsAPageTurned)
{
    // The 300 ms delay keeps the old document up while the navigation is under way.
    serve("/page2", pageHtml(R"~(<ul id="list"><li class="item"><b>二页甲</b></li></ul>)~"), 300);
    ASSERT_TRUE(openPage(R"~(<ul id="list"><li class="item"><b>一页甲</b></li></ul>
        <a id="next" href="/page2">下一页</a>)~"));
    QJsonObject page = itemsWithTitles();
    page.insert(
        QStringLiteral("nextPage"), QJsonObject { { QStringLiteral("css"), QStringLiteral("#next") } });

    const int turn = post(
        QJsonObject { { QStringLiteral("do"), QStringLiteral("turn") }, { QStringLiteral("page"), page } });
    const QString next = m_server->origin() + QStringLiteral("/page2");
    // The new document must have loaded; its answer may come only once the old one has gone.
    ASSERT_TRUE(waitFor([&] { return m_recorder.mainFrameLoaded(next); }));
    const std::optional<Answer> answer = answerTo(turn, 3000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->event, QStringLiteral("pageTurned"));
    // The answer carries "leaving": true rather than a list.
    EXPECT_EQ(compact(answer->data), QStringLiteral(R"~({"id":%1,"leaving":true})~").arg(turn));
    // The answer comes from the origin of the document that was left.
    EXPECT_EQ(answer->origin, m_server->origin());
}

struct SiteCase
{
    const char *name;
    Site site;
};

void PrintTo(const SiteCase &c, std::ostream *os)
{
    *os << c.name;
}

class PageScriptSiteTest : public PageScriptTest, public ::testing::WithParamInterface<SiteCase>
{
};

namespace {
// Joins the four fields with '|'; a missing field leaves an empty place, so "a|||" means only a
// title.
QString listingText(const PageListing &l)
{
    return l.title + QLatin1Char('|') + l.phone + QLatin1Char('|') + l.address + QLatin1Char('|') + l.id;
}
} // namespace

// The shipped rules of each site against that site's mock page: the search
// goes into its box and reaches its server, and the first result page reads
// as the mock lists it. A mock page and the rules that stop fitting each
// other fail here, not in a run.
TEST_P(PageScriptSiteTest, TheSitesOwnRulesTypeTheSearchAndReadItsMockPage)
{
    const Site site = GetParam().site;
    const SiteRules &rules = SiteRules::builtIn(site);
    const QString query = QStringLiteral("辽宁 朝阳 双塔区 餐饮");
    MockStartPage style;
    // Every mock's start page is set up with this same style.
    style.frames = 0;

    // Only the mock of the site under test is made; the other pointers stay null.
    std::unique_ptr<SogouMockSite> sogou;
    std::unique_ptr<GaodeMockSite> gaode;
    std::unique_ptr<BaiduMockSite> baidu;
    std::unique_ptr<TengxunMockSite> tengxun;
    std::unique_ptr<So360MockSite> so360;
    QStringList expected;
    QString counter;
    switch (site) {
    case Site::Sogou:
        sogou = std::make_unique<SogouMockSite>(*m_server);
        sogou->setStartPage(style);
        for (const SogouMockSite::Listing &l :
            SogouMockSite::listingsFor(query).mid(0, SogouMockSite::PageSize))
            expected.append(listingText({ l.title, l.phone, l.addr, {} }));
        break;
    case Site::Gaode: {
        gaode = std::make_unique<GaodeMockSite>(*m_server);
        gaode->setStartPage(style);
        const QList<GaodePlace> places = GaodeMockSite::listingsFor(query).mid(0, GaodeMockSite::pageSize);
        // Gaode's titles are numbered from 1 as "1.name", and its rules read an id.
        for (int i = 0; i < places.size(); ++i)
            expected.append(listingText({ QStringLiteral("%1.%2").arg(i + 1).arg(places[i].name), {},
                places[i].listAddress, places[i].id }));
        counter = QStringLiteral("1/2页");
        break;
    }
    case Site::Baidu:
        baidu = std::make_unique<BaiduMockSite>(*m_server);
        baidu->setStartPage(style);
        for (const BaiduMockSite::Place &p : BaiduMockSite::pagesFor(query).value(0))
            expected.append(listingText({ p.name, p.tel, p.addr, {} }));
        // Baidu's counter gives the first page out of as many pages as the mock has for the query.
        counter = QStringLiteral("1/%1").arg(BaiduMockSite::pagesFor(query).size());
        break;
    case Site::Tengxun:
        tengxun = std::make_unique<TengxunMockSite>(*m_server);
        tengxun->setStartPage(style);
        for (const TengxunMockSite::Listing &l :
            TengxunMockSite::listingsFor(query).mid(0, TengxunMockSite::PageSize))
            expected.append(listingText({ l.name, l.phone(), l.addr(), {} }));
        break;
    case Site::So360:
        so360 = std::make_unique<So360MockSite>(*m_server);
        so360->setStartPage(style);
        for (const So360MockSite::Listing &l :
            So360MockSite::listingsFor(query).mid(0, So360MockSite::PageSize))
            expected.append(listingText({ l.title, l.phone, l.addr, {} }));
        break;
    // No mock exists for Site::None, so reaching it fails the test.
    case Site::None:
        FAIL();
    }
    // The comparison below is only meaningful when the mock's first page holds three listings.
    ASSERT_EQ(expected.size(), 3) << "the mock's first page is a full one";
    ASSERT_TRUE(open(m_server->origin() + QStringLiteral("/")));

    const QJsonObject page = rules.page().toJson();
    // Each command gets the site's own turn patience rather than the fixture's default.
    const int patience = rules.timings().turnPatienceMs;
    const std::optional<Answer> typed = send(
        QJsonObject { { QStringLiteral("do"), QStringLiteral("search") }, { QStringLiteral("text"), query },
            { QStringLiteral("page"), page }, { QStringLiteral("patienceMs"), patience } });
    ASSERT_TRUE(typed);
    ASSERT_EQ(typed->event, QStringLiteral("searchTyped")) << compact(typed->data).toStdString();
    // Gaode loads a new document, so the test waits for a load of a /search? address and for that
    // document's bridge before reading.
    if (site == Site::Gaode) {
        // Its search button loads the result page.
        ASSERT_TRUE(waitFor([&] {
            return !m_recorder.loads.isEmpty()
                && m_recorder.loads.last().url.contains(QLatin1String("/search?"));
        }));
        ASSERT_TRUE(waitForBridge());
    }

    // Sites paint their lists when their answer comes: reading before then
    // finds nothing yet, as a run's next tick would.
    std::optional<Answer> read;
    // Up to 20 reads, 250 ms apart after the first, until one returns "listRead". Any other
    // answer, such as "nothing" before the list is painted, leads to another try.
    for (int attempt = 0; attempt < 20 && !(read && read->event == QLatin1String("listRead")); ++attempt) {
        if (attempt > 0)
            pumpEvents(250);
        read = send(QJsonObject { { QStringLiteral("do"), QStringLiteral("read") },
            { QStringLiteral("page"), page }, { QStringLiteral("patienceMs"), patience } });
        ASSERT_TRUE(read);
    }
    ASSERT_EQ(read->event, QStringLiteral("listRead")) << compact(read->data).toStdString();
    // The answer's data goes through PageReport, so the list is read the way the program reads it.
    PageReport report;
    report.data = read->data;
    const PageList list = report.list();
    QStringList got;
    for (const PageListing &l : list.items)
        got.append(listingText(l));
    EXPECT_EQ(got, expected);
    // Each mock has more results than its first page holds, so the next link must be offered.
    EXPECT_TRUE(list.hasNext);
    EXPECT_EQ(list.counter, counter);

    QStringList searched;
    switch (site) {
    case Site::Sogou:
        searched = sogou->queries();
        break;
    case Site::Gaode:
        searched = gaode->searches();
        break;
    case Site::Baidu:
        // Baidu's searches are taken from the decoded wd parameter of its page requests; several
        // requests can carry the same wd, hence the removal of duplicates.
        for (const QString &address : baidu->pageRequests())
            searched.append(
                QUrlQuery(QUrl(address)).queryItemValue(QStringLiteral("wd"), QUrl::FullyDecoded));
        searched.removeDuplicates();
        break;
    case Site::Tengxun:
        searched = tengxun->searches();
        break;
    case Site::So360:
        searched = so360->searches();
        break;
    case Site::None:
        break;
    }
    // Each mock must have recorded the one search exactly; Tengxun's record carries the "#1"
    // suffix.
    EXPECT_EQ(searched, QStringList { site == Site::Tengxun ? query + QStringLiteral("#1") : query });
}

// Instances are named after each site case's name field.
INSTANTIATE_TEST_SUITE_P(PageScript, PageScriptSiteTest,
    ::testing::Values(SiteCase { "Sogou", Site::Sogou }, SiteCase { "Gaode", Site::Gaode },
        SiteCase { "Baidu", Site::Baidu }, SiteCase { "Tengxun", Site::Tengxun },
        SiteCase { "So360", Site::So360 }),
    [](const ::testing::TestParamInfo<SiteCase> &info) { return std::string(info.param.name); });

// Every command has one answer: a turn or an unfolding that ended on the
// page is not answered again when the page's document later goes.
TEST_F(PageScriptTest, ACommandIsAnsweredOnceThoughItsDocumentGoesLater)
{
    serve("/other", pageHtml("other"));
    // The turn swaps the list in place, and the "more" click empties its own text while adding an
    // item. Neither leaves the document, so each is answered before the later navigation.
    ASSERT_TRUE(openPage(R"~(<ul id="list"><li class="item"><b>一页甲</b></li></ul>
        <a id="next" href="#">下一页</a><div id="more">查看更多</div>
        <script>
        var list = document.getElementById('list');
        document.getElementById('next').addEventListener('click', function (e) {
            e.preventDefault(); list.innerHTML = '<li class="item"><b>二页甲</b></li>'; });
        document.getElementById('more').addEventListener('click', function () {
            this.textContent = ''; list.insertAdjacentHTML('beforeend', '<li class="item"><b>二页乙</b></li>'); });
        </script>)~"));
    QJsonObject page = itemsWithTitles();
    page.insert(
        QStringLiteral("nextPage"), QJsonObject { { QStringLiteral("css"), QStringLiteral("#next") } });
    page.insert(QStringLiteral("more"), QJsonObject { { QStringLiteral("css"), QStringLiteral("#more") } });

    const std::optional<Answer> turned = send(
        QJsonObject { { QStringLiteral("do"), QStringLiteral("turn") }, { QStringLiteral("page"), page } });
    ASSERT_TRUE(turned);
    const std::optional<Answer> read = send(
        QJsonObject { { QStringLiteral("do"), QStringLiteral("read") }, { QStringLiteral("page"), page } });
    ASSERT_TRUE(read);
    // Loading another address makes the old document go; a command still pending there would
    // answer now.
    ASSERT_TRUE(open(m_server->origin() + QStringLiteral("/other")));
    pumpEvents(300);
    // After 300 ms, still only the turn's and the read's answers exist, one each.
    EXPECT_EQ(answers(),
        QStringList({ QStringLiteral("pageTurned %1").arg(m_lastId - 1),
            QStringLiteral("listRead %1").arg(m_lastId) }));
}

// Tengxun asks for a typed code: its rules' verification marker and code
// form, against its mock page, from the form's showing to the search made
// again once the code is in.
TEST_F(PageScriptTest, TengxunsRulesFindItsCodeFormHideItAndSubmitTheCode)
{
    TengxunMockSite site(*m_server);
    MockStartPage style;
    style.frames = 0;
    site.setStartPage(style);
    // The mock is set so that, as the steps below expect, the read after the search finds the
    // verification rather than the list.
    site.setCodeAfterRequests(1);
    const SiteRules &rules = SiteRules::builtIn(Site::Tengxun);
    // The rest of the test needs Tengxun's rules to carry a code form.
    ASSERT_TRUE(rules.codeEntry());
    // Every command carries the page rules and the form's input and button picks, whatever its
    // kind.
    QJsonObject base { { QStringLiteral("page"), rules.page().toJson() },
        { QStringLiteral("input"), rules.codeEntry()->input.toJson() },
        { QStringLiteral("button"), rules.codeEntry()->button.toJson() } };
    // Text is added only when one is passed, so read, turn and hideCodeEntry go without it. A
    // missing answer yields a marker rather than an empty event.
    auto command = [&](const char *kind, const QString &text = QString()) {
        QJsonObject c = base;
        c.insert(QStringLiteral("do"), QLatin1String(kind));
        if (!text.isNull())
            c.insert(QStringLiteral("text"), text);
        const std::optional<Answer> answer = send(c);
        return answer ? answer->event : QStringLiteral("<no answer>");
    };
    ASSERT_TRUE(open(m_server->origin() + QStringLiteral("/")));

    const QString query = QStringLiteral("辽宁 朝阳 双塔区 餐饮");
    EXPECT_EQ(command("search", query), QStringLiteral("searchTyped"));
    EXPECT_EQ(command("read"), QStringLiteral("verificationShown"));
    // A turn on the verification page reports the verification instead of clicking the next link.
    EXPECT_EQ(command("turn"), QStringLiteral("verificationShown"));
    EXPECT_EQ(command("hideCodeEntry"), QStringLiteral("codeEntryHidden"));
    // The input and button are hidden while the picture stays shown for the window's own entry.
    EXPECT_EQ(
        value(QStringLiteral("['v_code_input', 'v_code_button', 'v_code_img'].map(function (id) {"
                             " return document.getElementById(id).style.display || 'shown'; }).join(' ')")),
        QStringLiteral("none none shown"));
    EXPECT_EQ(command("submitCode", TengxunMockSite::acceptedCode()), QStringLiteral("codeSubmitted"));
    EXPECT_EQ(site.submittedCodes(), QStringList { TengxunMockSite::acceptedCode() });
    EXPECT_TRUE(site.codeAccepted());
    EXPECT_EQ(command("read"), QStringLiteral("listRead"));
    // The search is made twice, once before the code form and once again after the accepted code.
    EXPECT_EQ(site.searches(), QStringList({ query + QStringLiteral("#1"), query + QStringLiteral("#1") }));
}
