#include "engine/PageBridge.h"

#include "engine/Lane.h"
#include "engine/SiteRules.h"
#include "engine/sites/BaiduDriver.h"
#include "support/EngineFixture.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>
#include <string>

namespace {

const QList<QStringList> aRow { { QStringLiteral("甲店"), QStringLiteral("13800000000"),
    QStringLiteral("一路") } };

QString jsonText(const QJsonObject &data)
{
    return QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
}

class PageBridgeTest : public EngineFixture
{
protected:
    Lane &lane(Site site = Site::Sogou) { return *collector.lane(site); }
    const PageBridge &bridge(Site site = Site::Sogou)
    {
        return static_cast<PageBridge &>(lane(site).events());
    }

    // The run on the map has typed its search and sent its page the command
    // to read the list.
    void readingList(Site site = Site::Sogou)
    {
        ASSERT_TRUE(start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), site));
        loadStartPage();
        ASSERT_EQ(tick(), QStringList { QStringLiteral("search") });
        ASSERT_TRUE(answerLast("searchTyped"));
        ASSERT_EQ(tick(), QStringList { QStringLiteral("read") });
    }

    // The id of the last command the map's page was sent.
    int lastCommandId(Site site = Site::Sogou)
    {
        return pages.pageOf(site)->commands.last().value(QStringLiteral("id")).toInt();
    }

    QStringList droppedLines() const { return seen.log.filter(QStringLiteral("page report dropped")); }
};

// A collector whose sites are those the environment names, as the program
// reads them at start-up.
struct AimedParts
{
    explicit AimedParts(const QString &dataFolder)
        : parts(settingsFrom(dataFolder))
    { }

    static AppSettings settingsFrom(const QString &dataFolder)
    {
        AppSettings settings = EngineParts::settingsFor(dataFolder);
        settings.sites = SiteTable::fromEnvironment();
        return settings;
    }

    bool start(const QList<Site> &sites)
    {
        const std::optional<RunSettings> settings = RunSettings::fromBoxes(
            sites, QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), QString(), false, false);
        return parts.collector.startRun(*settings);
    }

    // The Baidu lane's start page loads and its page types the search.
    bool typeTheSearch()
    {
        IBrowserEvents &events = *parts.pages.eventsOf(Site::Baidu);
        events.loadEnd(QString(), 200);
        events.loadEnd(QStringLiteral("f1"), 200);
        parts.fireTimers();
        const QList<QJsonObject> &commands = parts.pages.pageOf(Site::Baidu)->commands;
        if (commands.isEmpty())
            return false;
        const QJsonObject answer { { QStringLiteral("id"), commands.last().value(QStringLiteral("id")) } };
        return events.processMessage(parts.collector.settings().sites.baidu, QStringLiteral("report"),
            { QStringLiteral("searchTyped"), jsonText(answer) });
    }

    EngineParts parts;
};

TEST_F(PageBridgeTest, OtherPageCallsThanReportsAreNotHandled)
{
    ASSERT_TRUE(start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮")));
    IBrowserEvents &sink = events();
    const QString data = jsonText(QJsonObject { { QStringLiteral("id"), 1 } });
    EXPECT_FALSE(sink.processMessage(siteOrigin(), QStringLiteral("Report"), { "searchTyped", data }));
    EXPECT_FALSE(sink.processMessage(siteOrigin(), QStringLiteral("updateStep"), { QStringLiteral("3") }));
    EXPECT_FALSE(sink.processMessage(siteOrigin(), QStringLiteral("other"), {}));
    EXPECT_EQ(lane().state(), Lane::State::Opening);
    EXPECT_EQ(bridge().droppedReports(), 0);
}

// ---- Events: only those the page script sends, with data it can read ------

struct EventCase
{
    const char *name;
    QString event;
    QString data; // "answer": a JSON object answering the command awaited
    bool taken;
    QString nextCommand; // what the next tick asks of the page
    int searchNumber; // the lane's search after it
};

void PrintTo(const EventCase &c, std::ostream *os)
{
    *os << c.name;
}

class PageEventTest : public PageBridgeTest, public ::testing::WithParamInterface<EventCase>
{
};

// A report that names an event of the page script, with a JSON object for
// its data, reaches the driver. Anything else is dropped and logged, and the
// command it would have answered is still awaited: once the page's patience
// is over it is asked again.
TEST_P(PageEventTest, TakesOnlyTheEventsOfThePageScriptWithDataItCanRead)
{
    const EventCase &c = GetParam();
    ASSERT_TRUE(start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮")));
    loadStartPage();
    ASSERT_EQ(tick(), QStringList { QStringLiteral("search") });
    const QString data = c.data == QLatin1String("answer")
        ? jsonText(QJsonObject { { QStringLiteral("id"), lastCommandId() } })
        : c.data;
    seen.log.clear();

    EXPECT_TRUE(events().processMessage(siteOrigin(), QStringLiteral("report"), { c.event, data }));
    EXPECT_EQ(bridge().droppedReports(), c.taken ? 0 : 1);
    if (c.taken) {
        EXPECT_TRUE(droppedLines().isEmpty()) << seen.log.join('\n').toStdString();
    } else {
        EXPECT_EQ(droppedLines(),
            QStringList { QStringLiteral("sogou: page report dropped (1 so far): %1 from %2")
                              .arg(c.event, siteOrigin()) });
    }
    EXPECT_EQ(tick(), QStringList { c.nextCommand });
    EXPECT_EQ(lane().searchNumber(), c.searchNumber);
}

INSTANTIATE_TEST_SUITE_P(Reports, PageEventTest,
    ::testing::Values(EventCase { "SearchTyped", QStringLiteral("searchTyped"), QStringLiteral("answer"),
                          true, QStringLiteral("read"), 1 },
        // An event the page script never gives for the command is no
        // answer to it: the search is typed again.
        EventCase { "NoResultsAnsweringASearch", QStringLiteral("noResults"), QStringLiteral("answer"), true,
            QStringLiteral("search"), 1 },
        EventCase { "NothingYet", QStringLiteral("nothing"),
            QStringLiteral("{\"id\":1,\"missing\":\"searchBox\"}"), true, QStringLiteral("search"), 1 },
        EventCase { "NameInAnotherCase", QStringLiteral("SearchTyped"), QStringLiteral("answer"), false,
            QStringLiteral("search"), 1 },
        EventCase { "AnOldPageCall", QStringLiteral("updateStep"), QStringLiteral("3"), false,
            QStringLiteral("search"), 1 },
        EventCase { "NoName", QString(), QStringLiteral("answer"), false, QStringLiteral("search"), 1 },
        EventCase { "DataNoJson", QStringLiteral("searchTyped"), QStringLiteral("typed"), false,
            QStringLiteral("search"), 1 },
        EventCase { "DataAnArray", QStringLiteral("searchTyped"), QStringLiteral("[{\"id\":1}]"), false,
            QStringLiteral("search"), 1 },
        EventCase { "NoData", QStringLiteral("searchTyped"), QString(), false, QStringLiteral("search"), 1 }),
    [](const ::testing::TestParamInfo<EventCase> &info) { return std::string(info.param.name); });

// Listings are labelled with the region and keyword of the lane's search in
// progress, the run's own from its start: the next region's rows carry that
// region.
TEST_F(PageBridgeTest, ListingsAreLabelledWithTheSearchInProgress)
{
    RunSettings settings;
    settings.sites = { Site::Sogou };
    settings.regions = QStringList { QStringLiteral("辽宁 朝阳"), QStringLiteral("辽宁 锦州") };
    settings.keywords = QStringList { QStringLiteral("餐饮") };
    ASSERT_TRUE(collector.startRun(settings));
    loadStartPage();
    tick();
    answerLast("searchTyped");
    tick();
    answerLast("listRead", listOf(aRow, false));
    while (lane().search().region == QStringLiteral("辽宁 朝阳") && lane().isActive()) {
        tick();
        answerLast("searchTyped");
        tick();
        answerLast("noResults");
    }
    ASSERT_EQ(lane().search().region, QStringLiteral("辽宁 锦州"));
    tick();
    answerLast("searchTyped");
    tick();
    answerLast("listRead",
        listOf({ { QStringLiteral("乙店"), QStringLiteral("13800000001"), QStringLiteral("二路") } }, false));
    EXPECT_EQ(table.rowTexts(1),
        (QStringList { "1", "甲店", "13800000000", "一路", "辽宁 朝阳", QStringLiteral("餐饮 ") }));
    EXPECT_EQ(table.rowTexts(2).mid(4), (QStringList { "辽宁 锦州", QStringLiteral("餐饮 ") }));
    EXPECT_EQ(table.cell(ResultTable::SourceColumn, 2), QStringLiteral("搜狗地图"));
}

struct PageEndCase
{
    const char *name;
    QString counter;
    bool ends;
};

class PageEndTest : public PageBridgeTest, public ::testing::WithParamInterface<PageEndCase>
{
};

// A list whose page counter shows its last page ends the search, though the
// page still offers a next one.
TEST_P(PageEndTest, CounterAtItsLastPageEndsTheSearch)
{
    readingList(Site::Gaode);
    answerLast("listRead",
        listOf({ { QStringLiteral("1.甲店"), QString(), QStringLiteral("一路"), QString() } }, true,
            GetParam().counter));
    EXPECT_EQ(lane(Site::Gaode).searchNumber(), GetParam().ends ? 2 : 1);
    EXPECT_EQ(tick(), QStringList { GetParam().ends ? QStringLiteral("search") : QStringLiteral("turn") });
}

INSTANTIATE_TEST_SUITE_P(Counters, PageEndTest,
    ::testing::Values(PageEndCase { "LastPage", QStringLiteral("3/3页"), true },
        PageEndCase { "Padded", QStringLiteral("  12/12页 "), true },
        PageEndCase { "InsideText", QStringLiteral("第7/7页共"), true },
        PageEndCase { "NotLast", QStringLiteral("2/3页"), false },
        PageEndCase { "FourDigits", QStringLiteral("1000/1000页"), false },
        PageEndCase { "NoMarker", QStringLiteral("3/3"), false }, PageEndCase { "Empty", QString(), false }),
    [](const ::testing::TestParamInfo<PageEndCase> &info) { return std::string(info.param.name); });

// ---- Load ends --------------------------------------------------------------

// Sub-frames alone never mark the start page loaded: the grace for frames
// that do not come begins with the main frame's load end.
TEST_F(PageBridgeTest, OnlyTheMainFrameStartsTheGraceForMissingFrames)
{
    ASSERT_TRUE(start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), Site::So360));
    ASSERT_EQ(collector.rules(Site::So360).timings().loadEndsBeforeSearch, 2);
    events().loadEnd(QStringLiteral("f1"), 200);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(tick().isEmpty()) << "tick " << i;
    EXPECT_EQ(lane(Site::So360).state(), Lane::State::Opening);
    events().loadEnd(QString(), 200);
    EXPECT_EQ(tick(), QStringList { QStringLiteral("search") });
    EXPECT_EQ(lane(Site::So360).state(), Lane::State::Searching);
}

// ---- Who may report: the lane's own site's frames, while it runs, in turn --

struct OutOfPlaceCase
{
    const char *name;
    QString origin; // empty: the lane's own site's
    QString event;
    int idOffset; // from the command awaited
    bool running;
    bool dropped; // dropped by the bridge; else the driver leaves it
};

void PrintTo(const OutOfPlaceCase &c, std::ostream *os)
{
    *os << c.name;
}

class OutOfPlaceReportTest : public PageBridgeTest, public ::testing::WithParamInterface<OutOfPlaceCase>
{
};

// A report out of place adds no row and answers nothing: the answer to the
// command awaited is still taken after it. What the bridge drops it counts
// and logs; an answer to a command not awaited the driver leaves.
TEST_P(OutOfPlaceReportTest, AddsNoRowAndAnswersNothing)
{
    const OutOfPlaceCase &c = GetParam();
    readingList();
    const int awaited = lastCommandId();
    IBrowserEvents &sink = events();
    if (!c.running)
        collector.stopRun();
    seen.log.clear();

    const QString origin = c.origin.isEmpty() ? siteOrigin() : c.origin;
    QJsonObject data = listOf(aRow, false);
    data.insert(QStringLiteral("id"), awaited + c.idOffset);
    EXPECT_TRUE(sink.processMessage(origin, QStringLiteral("report"), { c.event, jsonText(data) }));
    EXPECT_EQ(run.rowCount, 0);
    EXPECT_EQ(bridge().droppedReports(), c.dropped ? 1 : 0);
    if (c.dropped) {
        EXPECT_EQ(droppedLines(),
            QStringList {
                QStringLiteral("sogou: page report dropped (1 so far): %1 from %2").arg(c.event, origin) });
    } else {
        EXPECT_TRUE(droppedLines().isEmpty());
    }
    if (!c.running)
        return;
    EXPECT_TRUE(answerLast("listRead",
        listOf(
            { { QStringLiteral("乙店"), QStringLiteral("13800000001"), QStringLiteral("二路") } }, false)));
    EXPECT_EQ(run.rowCount, 1);
    EXPECT_EQ(table.cell(2, 1), QStringLiteral("乙店"));
}

INSTANTIATE_TEST_SUITE_P(Reports, OutOfPlaceReportTest,
    ::testing::Values(OutOfPlaceCase { "FromAThirdPartyFrame", QStringLiteral("https://ads.example.com"),
                          QStringLiteral("listRead"), 0, true, true },
        OutOfPlaceCase { "FromAnotherPortOfTheHost", QStringLiteral("https://map.sogou.com:8443"),
            QStringLiteral("listRead"), 0, true, true },
        OutOfPlaceCase {
            "FromASandboxedFrame", QStringLiteral("null"), QStringLiteral("listRead"), 0, true, true },
        OutOfPlaceCase { "FromAnotherMapsSite", QStringLiteral("https://www.amap.com"),
            QStringLiteral("listRead"), 0, true, true },
        OutOfPlaceCase { "FromGaodesWaitPageOnSogou", QStringLiteral("https://wait.amap.com"),
            QStringLiteral("listRead"), 0, true, true },
        OutOfPlaceCase { "WithoutARun", QString(), QStringLiteral("listRead"), 0, false, true },
        OutOfPlaceCase {
            "AnEventThePageScriptNeverSends", QString(), QStringLiteral("setDataRow"), 0, true, true },
        OutOfPlaceCase {
            "AnsweringACommandNoLongerAwaited", QString(), QStringLiteral("listRead"), -1, true, false },
        OutOfPlaceCase {
            "AnsweringACommandNotSentYet", QString(), QStringLiteral("listRead"), 1, true, false }),
    [](const ::testing::TestParamInfo<OutOfPlaceCase> &info) { return std::string(info.param.name); });

struct InPlaceCase
{
    const char *name;
    Site site;
    QString origin;
};

void PrintTo(const InPlaceCase &c, std::ostream *os)
{
    *os << c.name;
}

class InPlaceReportTest : public PageBridgeTest, public ::testing::WithParamInterface<InPlaceCase>
{
};

TEST_P(InPlaceReportTest, IsTakenFromTheSitesFramesWhateverTheScheme)
{
    const InPlaceCase &c = GetParam();
    readingList(c.site);
    QJsonObject data = listOf(aRow, false);
    data.insert(QStringLiteral("id"), lastCommandId(c.site));
    // Gaode's listings become rows through the site's place records: the
    // search ending on the page read shows the report was taken.
    EXPECT_TRUE(events().processMessage(c.origin, QStringLiteral("report"), { "listRead", jsonText(data) }));
    EXPECT_EQ(lane(c.site).searchNumber(), 2);
    EXPECT_EQ(bridge(c.site).droppedReports(), 0);
}

INSTANTIATE_TEST_SUITE_P(Origins, InPlaceReportTest,
    ::testing::Values(InPlaceCase { "SogouOverHttps", Site::Sogou, QStringLiteral("https://map.sogou.com") },
        InPlaceCase { "SogouOverHttp", Site::Sogou, QStringLiteral("http://map.sogou.com") },
        InPlaceCase { "GaodesWaitPage", Site::Gaode, QStringLiteral("https://wait.amap.com") }),
    [](const ::testing::TestParamInfo<InPlaceCase> &info) { return std::string(info.param.name); });

// A page that floods the bridge is cut after a few thousand reports a
// minute, the answer it awaits among them; the next minute it is heard again.
TEST_F(PageBridgeTest, AFloodOfReportsIsCutAtTheMinutesAllowance)
{
    ASSERT_TRUE(start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮")));
    loadStartPage();
    ASSERT_EQ(tick(), QStringList { QStringLiteral("search") });
    const int awaited = lastCommandId();
    const QString stale = jsonText(QJsonObject { { QStringLiteral("id"), awaited - 1 } });
    for (int i = 0; i < PageBridge::reportsPerMinute; ++i)
        events().processMessage(siteOrigin(), QStringLiteral("report"), { QStringLiteral("nothing"), stale });
    EXPECT_EQ(bridge().droppedReports(), 0);
    for (int i = 0; i < 50; ++i)
        answerLast("searchTyped");
    EXPECT_EQ(bridge().droppedReports(), 50);
    EXPECT_EQ(tick(), QStringList { QStringLiteral("search") }) << "the answer was cut with the flood";

    clock.advanceMinutes(1);
    EXPECT_TRUE(answerLast("searchTyped"));
    EXPECT_EQ(bridge().droppedReports(), 50);
    EXPECT_EQ(tick(), QStringList { QStringLiteral("read") });
    EXPECT_TRUE(seen.log.contains(
        QStringLiteral("sogou: page reports cut: %1 in a minute").arg(PageBridge::reportsPerMinute + 50)));
}

// ---- Resources: Baidu's search answers -----------------------------------

TEST_F(PageBridgeTest, BaiduCaptureTakesOnlySearchAnswersOnceTheSearchIsTyped)
{
    const QString base = SiteTable::defaults().baidu + SiteRules::builtIn(Site::Baidu).addresses().requests;
    ASSERT_TRUE(start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), Site::Baidu));
    IBrowserEvents &sink = events();
    CapturedRequests &captured = static_cast<BaiduDriver &>(lane(Site::Baidu).driver()).capturedRequests();
    sink.resourceResponse(base + QStringLiteral("&qt=con&wd=a")); // the start page's
    loadStartPage();
    ASSERT_EQ(tick(), QStringList { QStringLiteral("search") });
    sink.resourceResponse(base + QStringLiteral("&qt=con&wd=a")); // before the search is typed
    EXPECT_EQ(captured.count(), 0);

    answerLast("searchTyped");
    sink.resourceResponse(base + QStringLiteral("&qt=con&wd=a"));
    sink.resourceResponse(base + QStringLiteral("&qt=s&wd=b"));
    sink.resourceResponse(base + QStringLiteral("&qt=s&from=searchBox"));
    sink.resourceResponse(base + QStringLiteral("&qt=ext"));
    sink.resourceResponse(QStringLiteral("http://other.example.com")
        + SiteRules::builtIn(Site::Baidu).addresses().requests + QStringLiteral("&qt=con"));
    EXPECT_EQ(captured.snapshot(),
        (QStringList { base + QStringLiteral("&qt=con&wd=a"), base + QStringLiteral("&qt=s&wd=b") }));

    // After the run the lane takes nothing more, and what it had is never fetched.
    collector.stopRun();
    sink.resourceResponse(base + QStringLiteral("&qt=con&wd=c"));
    EXPECT_EQ(captured.count(), 2);
    fireTimers();
    http.answerAll();
    EXPECT_TRUE(http.requested.isEmpty());
}

struct SchemeCase
{
    const char *name;
    QByteArray origin;
    QString request;
};

void PrintTo(const SchemeCase &c, std::ostream *os)
{
    *os << c.name;
}

class BaiduCaptureSchemeTest : public ::testing::TestWithParam<SchemeCase>, protected TestDataFolder
{
};

// The site sends http:// on to https://; a request is the site's whichever
// scheme it came over.
TEST_P(BaiduCaptureSchemeTest, RequestOfTheSiteIsTakenWhateverTheScheme)
{
    ASSERT_TRUE(isReady());
    ScopedEnv baidu("ORVANE_SITE_BAIDU", GetParam().origin);
    AimedParts aimed(dataFolder());
    ASSERT_TRUE(aimed.start({ Site::Baidu }));
    ASSERT_TRUE(aimed.typeTheSearch());
    const QString address = GetParam().request + SiteRules::builtIn(Site::Baidu).addresses().requests
        + QStringLiteral("pc4.1&qt=con&wd=a");
    IBrowserEvents &events = *aimed.parts.pages.eventsOf(Site::Baidu);
    events.resourceResponse(address);
    events.resourceResponse(QStringLiteral("https://example.org/?to=") + address);
    Lane &lane = *aimed.parts.collector.lane(Site::Baidu);
    EXPECT_EQ(
        static_cast<BaiduDriver &>(lane.driver()).capturedRequests().snapshot(), QStringList { address });
}

INSTANTIATE_TEST_SUITE_P(Schemes, BaiduCaptureSchemeTest,
    ::testing::Values(SchemeCase { "HttpsOfHttps", "https://map.baidu.com", "https://map.baidu.com" },
        SchemeCase { "HttpsOfHttp", "http://map.baidu.com", "https://map.baidu.com" },
        SchemeCase { "HttpOfHttps", "https://map.baidu.com", "http://map.baidu.com" },
        SchemeCase { "MockWithPort", "http://127.0.0.1:8123/", "http://127.0.0.1:8123" }),
    [](const ::testing::TestParamInfo<SchemeCase> &info) { return std::string(info.param.name); });

// Each lane's page is asked for the resources its driver reads: only
// Baidu's, which reads the site's own search requests.
TEST_F(PageBridgeTest, OnlyTheBaiduLaneAsksItsPageForResources)
{
    ScopedEnv baidu("ORVANE_SITE_BAIDU", "http://127.0.0.1:8123");
    AimedParts aimed(dataFolder());
    ASSERT_TRUE(aimed.start(Sites::all()));
    for (const Site site : Sites::all()) {
        const FakeBrowser *page = aimed.parts.pages.pageOf(site);
        ASSERT_NE(page, nullptr) << Sites::commandName(site).toStdString();
        const QStringList wanted = site == Site::Baidu ? QStringList { QStringLiteral("127.0.0.1:8123")
            + SiteRules::builtIn(Site::Baidu).addresses().requests }
                                                       : QStringList();
        EXPECT_EQ(page->resourceFilter, wanted) << Sites::commandName(site).toStdString();
    }
}

} // namespace
