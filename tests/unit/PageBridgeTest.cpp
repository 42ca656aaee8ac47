#include "engine/sites/BaiduDriver.h"
#include "engine/sites/GaodeDriver.h"
#include "engine/sites/So360Driver.h"
#include "engine/sites/SogouDriver.h"
#include "engine/SiteRules.h"
#include "support/EngineFixture.h"
#include "support/ScopedEnv.h"

#include <QFile>
#include <gtest/gtest.h>
#include <string>

namespace {

class PageBridgeTest : public EngineFixture
{
protected:
    bool send(const QString &name, const QStringList &args) { return pageCall(name, args); }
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

    bool start(Site site)
    {
        const std::optional<RunSettings> settings = RunSettings::fromBoxes(
            site, QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), QString(), false, false);
        return parts.collector.startRun(*settings);
    }

    EngineParts parts;
};

TEST_F(PageBridgeTest, StepReportWithoutARunChangesNothing)
{
    EXPECT_TRUE(send(QStringLiteral("updateStep"), { QStringLiteral("3") }));
    EXPECT_EQ(static_cast<const PageBridge &>(bridge()).droppedReports(), 1);
    EXPECT_EQ(collector.state(), CollectorState::Idle);
    EXPECT_EQ(collector.sogou().step(), SogouDriver::Step::TypeSearch);
    EXPECT_FALSE(timer1.enabled);
    EXPECT_TRUE(browser.loads.isEmpty());
}

TEST_F(PageBridgeTest, UnknownMessagesAreNotHandled)
{
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"));
    EXPECT_FALSE(send(QStringLiteral("UpdateStep"), { QStringLiteral("3") }));
    EXPECT_FALSE(send(QStringLiteral("other"), {}));
    EXPECT_EQ(collector.sogou().stepNumber(), -2);
    EXPECT_TRUE(collector.isOpening());
}

// ---- Step reports: only those of the running site's own scripts ----------

struct ReportCase
{
    const char *name;
    Site site;
    QString report;
    bool taken;
};

void PrintTo(const ReportCase &c, std::ostream *os)
{
    *os << c.name;
}

class StepReportTest : public EngineFixture, public ::testing::WithParamInterface<ReportCase>
{
};

// A report the site's scripts send becomes its step and ends the opening of
// the start page. Anything else is refused and logged, and changes neither
// the step nor the opening, nor the step once the opening is over.
TEST_P(StepReportTest, TakesOnlyTheReportsOfTheSitesOwnScripts)
{
    const ReportCase &c = GetParam();
    ASSERT_TRUE(start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), c.site));
    SiteDriver &driver = collector.driver(c.site);
    const QString updateStep = QStringLiteral("updateStep");
    const QStringList refusal { QStringLiteral("step report refused: ") + c.report };

    seen.log.clear();
    EXPECT_TRUE(pageCall(updateStep, { c.report }));
    if (c.taken) {
        EXPECT_EQ(driver.stepNumber(), c.report.trimmed().toInt());
        EXPECT_FALSE(collector.isOpening());
        EXPECT_EQ(collector.state(), CollectorState::Searching);
        EXPECT_TRUE(seen.log.isEmpty()) << seen.log.join('\n').toStdString();
        return;
    }
    EXPECT_EQ(driver.stepNumber(), -2);
    EXPECT_TRUE(collector.isOpening());
    EXPECT_EQ(collector.state(), CollectorState::OpeningStartPage);
    EXPECT_EQ(seen.log, refusal);

    // Once the search is typed, the same report leaves its step as it is.
    driver.startSearch();
    collector.endOpening();
    seen.log.clear();
    EXPECT_TRUE(pageCall(updateStep, { c.report }));
    EXPECT_EQ(driver.stepNumber(), 1);
    EXPECT_FALSE(collector.isOpening());
    EXPECT_EQ(seen.log, refusal);
}

INSTANTIATE_TEST_SUITE_P(Sites, StepReportTest,
    ::testing::Values(ReportCase { "SogouReadList", Site::Sogou, QStringLiteral("3"), true },
        ReportCase { "SogouTurnPage", Site::Sogou, QStringLiteral("4"), true },
        ReportCase { "SogouBlanksAround", Site::Sogou, QStringLiteral(" 4 "), true },
        ReportCase { "SogouEnd", Site::Sogou, QStringLiteral("999"), false },
        ReportCase { "SogouTwo", Site::Sogou, QStringLiteral("2"), false },
        ReportCase { "SogouFive", Site::Sogou, QStringLiteral("5"), false },
        ReportCase { "SogouTypeSearchIsNotReported", Site::Sogou, QStringLiteral("1"), false },
        ReportCase { "SogouLetters", Site::Sogou, QStringLiteral("abc"), false },
        ReportCase { "SogouFraction", Site::Sogou, QStringLiteral("3.5"), false },
        ReportCase { "SogouEmpty", Site::Sogou, QString(), false },
        ReportCase { "So360ReadList", Site::So360, QStringLiteral("3"), true },
        ReportCase { "So360TurnPage", Site::So360, QStringLiteral("4"), true },
        ReportCase { "So360TengxunsCode", Site::So360, QStringLiteral("20"), false },
        ReportCase { "So360BaidusClick", Site::So360, QStringLiteral("15"), false },
        ReportCase { "TengxunReadList", Site::Tengxun, QStringLiteral("3"), true },
        ReportCase { "TengxunTurnPage", Site::Tengxun, QStringLiteral("4"), true },
        ReportCase { "TengxunCodeAsked", Site::Tengxun, QStringLiteral("20"), true },
        ReportCase { "TengxunFive", Site::Tengxun, QStringLiteral("5"), false },
        ReportCase { "TengxunGaodesSlider", Site::Tengxun, QStringLiteral("100"), false },
        ReportCase { "BaiduReadList", Site::Baidu, QStringLiteral("5"), true },
        ReportCase { "BaiduNextListPage", Site::Baidu, QStringLiteral("6"), true },
        ReportCase { "BaiduClickNextPage", Site::Baidu, QStringLiteral("15"), true },
        ReportCase { "BaiduProbeListIsNotReported", Site::Baidu, QStringLiteral("3"), false },
        ReportCase { "BaiduAwaitAnswersIsNotReported", Site::Baidu, QStringLiteral("16"), false },
        ReportCase { "BaiduFour", Site::Baidu, QStringLiteral("4"), false },
        ReportCase { "GaodeReadList", Site::Gaode, QStringLiteral("3"), true },
        ReportCase { "GaodeListEnd", Site::Gaode, QStringLiteral("10"), true },
        ReportCase { "GaodeSliderShown", Site::Gaode, QStringLiteral("100"), true },
        ReportCase { "GaodeFetchDetailsIsNotReported", Site::Gaode, QStringLiteral("5"), false },
        ReportCase { "GaodeGoingBackIsNotReported", Site::Gaode, QStringLiteral("99"), false },
        ReportCase { "GaodeFour", Site::Gaode, QStringLiteral("4"), false }),
    [](const ::testing::TestParamInfo<ReportCase> &info) { return std::string(info.param.name); });

// ---- The other page calls ---------------------------------------------------

TEST_F(PageBridgeTest, SetListIdFillsPendingIdsOrCountsAnEmptyList)
{
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), Site::Gaode);
    GaodeDriver &gaode = collector.gaode();
    gaode.setStep(GaodeDriver::Step::ReadList);
    gaode.setPageEndCount(1);
    send(QStringLiteral("setListId"), { QStringLiteral("@@@甲店$$$B0001$$$一路") });
    EXPECT_EQ(gaode.pendingIds(), (QStringList { QString(), QStringLiteral("甲店$$$B0001$$$一路") }));
    EXPECT_EQ(gaode.step(), GaodeDriver::Step::FetchDetails);
    EXPECT_EQ(gaode.pageEndCount(), 0);

    gaode.setStep(GaodeDriver::Step::ReadList);
    gaode.setPageEndCount(1);
    send(QStringLiteral("setListId"), { QString() });
    EXPECT_EQ(gaode.pageEndCount(), 2);
    EXPECT_EQ(gaode.pendingIds(), (QStringList { QString(), QStringLiteral("甲店$$$B0001$$$一路") }));
    EXPECT_EQ(gaode.step(), GaodeDriver::Step::ReadList);
}

// Rows are labelled with the region and keyword of the search in progress,
// the run's own from its start: the next region's rows carry that region.
TEST_F(PageBridgeTest, SetDataRowLabelsRowsWithTheSearchInProgress)
{
    RunSettings settings;
    settings.site = Site::Sogou;
    settings.regions = QStringList { QStringLiteral("辽宁 朝阳"), QStringLiteral("辽宁 锦州") };
    settings.keywords = QStringList { QStringLiteral("餐饮") };
    ASSERT_TRUE(collector.startRun(settings));
    collector.sogou().setStep(SogouDriver::Step::ReadList);
    send(QStringLiteral("setDataRow"),
        { QStringLiteral("甲店"), QStringLiteral("13800000000"), QStringLiteral("一路") });
    tick(); // queues the other searches
    while (run.search.region == QStringLiteral("辽宁 朝阳") && collector.isRunning())
        collector.completedQuery();
    ASSERT_EQ(run.search.region, QStringLiteral("辽宁 锦州"));
    collector.sogou().setStep(SogouDriver::Step::ReadList);
    send(QStringLiteral("setDataRow"),
        { QStringLiteral("乙店"), QStringLiteral("13800000001"), QStringLiteral("二路") });
    EXPECT_EQ(table.rowTexts(1),
        (QStringList { "1", "甲店", "13800000000", "一路", "辽宁 朝阳", QStringLiteral("餐饮 ") }));
    EXPECT_EQ(table.cell(5, 2), QStringLiteral("辽宁 锦州"));
}

struct PageEndCase
{
    const char *name;
    QString counter;
    bool ends;
};

class PageEndTest : public EngineFixture, public ::testing::WithParamInterface<PageEndCase>
{
};

TEST_P(PageEndTest, LastPageMovesToTheNextSearch)
{
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), Site::Gaode);
    run.queueBuilt = true;
    run.searchQueue = QList<SearchEntry> { chaoyang(QStringLiteral("双塔区")) };
    collector.gaode().setStep(GaodeDriver::Step::ListEnd);
    pageCall(QStringLiteral("checkPageEnd"), { GetParam().counter });
    EXPECT_EQ(collector.gaode().step() == GaodeDriver::Step::TypeSearch, GetParam().ends);
    EXPECT_EQ(run.search.district == QStringLiteral("双塔区"), GetParam().ends);
}

INSTANTIATE_TEST_SUITE_P(Counters, PageEndTest,
    ::testing::Values(PageEndCase { "LastPage", QStringLiteral("3/3页"), true },
        PageEndCase { "Padded", QStringLiteral("  12/12页 "), true },
        PageEndCase { "InsideText", QStringLiteral("第7/7页共"), true },
        PageEndCase { "NotLast", QStringLiteral("2/3页"), false },
        PageEndCase { "FourDigits", QStringLiteral("1000/1000页"), false },
        PageEndCase { "NoMarker", QStringLiteral("3/3"), false }, PageEndCase { "Empty", QString(), false }),
    [](const ::testing::TestParamInfo<PageEndCase> &info) { return std::string(info.param.name); });

// ---- Load ends and jQuery ---------------------------------------------------

struct LoadEndCase
{
    const char *name;
    Site site; // None: no run has opened a site
};

void PrintTo(const LoadEndCase &c, std::ostream *os)
{
    *os << c.name;
}

class LoadEndTest : public EngineFixture, public ::testing::WithParamInterface<LoadEndCase>
{
};

// Every frame of the running site gets the shipped jQuery in the program's
// own world, after what the site's rules put before it; the third load end
// makes the search's typing a step of its own.
TEST_P(LoadEndTest, LoadEndsOpenTheStartPageAndInsertJQueryPerSite)
{
    const LoadEndCase &c = GetParam();
    if (c.site != Site::None)
        ASSERT_TRUE(start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), c.site));
    const QString script = c.site == Site::None
        ? QString()
        : SiteRules::builtIn(c.site).script(QStringLiteral("jqueryBefore")) + PageBridge::jqueryScript();
    bridge().loadEnd(QString(), 200);
    bridge().loadEnd(QStringLiteral("f1"), 200);
    bridge().loadEnd(QStringLiteral("f2"), 200);
    bridge().loadEnd(QStringLiteral("f2"), 200);
    EXPECT_FALSE(collector.isOpening());
    if (c.site != Site::None) {
        EXPECT_EQ(collector.driver(c.site).stepNumber(), 1);
        EXPECT_EQ(collector.state(), CollectorState::Searching);
    } else {
        EXPECT_EQ(collector.state(), CollectorState::Idle);
    }
    if (script.isEmpty()) {
        EXPECT_TRUE(browser.scripts.isEmpty());
        EXPECT_TRUE(browser.frameScripts.isEmpty());
    } else {
        EXPECT_EQ(browser.scripts, QStringList { script });
        EXPECT_EQ(browser.frameScripts, (QStringList { "f1|" + script, "f2|" + script, "f2|" + script }));
    }
}

INSTANTIATE_TEST_SUITE_P(Sites, LoadEndTest,
    ::testing::Values(LoadEndCase { "Gaode", Site::Gaode }, LoadEndCase { "Baidu", Site::Baidu },
        LoadEndCase { "Sogou", Site::Sogou }, LoadEndCase { "Tengxun", Site::Tengxun },
        LoadEndCase { "So360", Site::So360 }, LoadEndCase { "NoSite", Site::None }),
    [](const ::testing::TestParamInfo<LoadEndCase> &info) { return std::string(info.param.name); });

TEST_F(PageBridgeTest, OnlyTheMainFrameMarksTheStartPageLoaded)
{
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), Site::So360);
    bridge().loadEnd(QStringLiteral("f1"), 200);
    bridge().loadEnd(QStringLiteral("f2"), 200);
    EXPECT_FALSE(run.mainFrameLoaded);
    bridge().loadEnd(QString(), 200);
    EXPECT_TRUE(run.mainFrameLoaded);
    EXPECT_EQ(collector.so360().stepNumber(), 1);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(PageBridgeTest, ShippedJQueryIsTheRelease321Unchanged)
{
    const QByteArray shipped = readFile(QStringLiteral(ORVANE_SOURCE_DIR "/resources/jquery-3.2.1.min.js"));
    ASSERT_FALSE(shipped.isEmpty());
    EXPECT_EQ(shipped, readFile(QStringLiteral(ORVANE_TEST_NODE_MODULES "/jquery/dist/jquery.min.js")));
    EXPECT_TRUE(shipped.startsWith("/*! jQuery v3.2.1 | (c) JS Foundation and other contributors | "
                                   "jquery.org/license */"));
}

// The shipped copy goes in as text, inside a function that hides any module
// system of the page, so that jQuery always sets the globals. The sites whose
// scripts hand jQuery to $j first keep what $ was, as their alias script
// wants; in the program's world there is no $ of the page's.
TEST_F(PageBridgeTest, ShippedCopyGoesInAsTextAfterTheRulesPrefix)
{
    const QString shipped
        = QString::fromUtf8(readFile(QStringLiteral(ORVANE_SOURCE_DIR "/resources/jquery-3.2.1.min.js")));
    const QString jquery = PageBridge::jqueryScript();
    EXPECT_EQ(jquery,
        QStringLiteral("(function (module, exports, define) {\n") + shipped
            + QStringLiteral("\n}).call(window);\n")
            + QStringLiteral("jQuery.event.special.click._default = function () { return false; };"));
    for (const Site site : { Site::Baidu, Site::Sogou, Site::Tengxun })
        EXPECT_EQ(SiteRules::builtIn(site).script(QStringLiteral("jqueryBefore")), QStringLiteral("var aaa=window.$; "));
    for (const Site site : { Site::Gaode, Site::So360 })
        EXPECT_TRUE(SiteRules::builtIn(site).script(QStringLiteral("jqueryBefore")).isEmpty());

    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), Site::Tengxun);
    bridge().loadEnd(QString(), 200);
    EXPECT_EQ(browser.scripts, QStringList { QStringLiteral("var aaa=window.$; ") + jquery });
}

// ---- Who may report: the running site's frames, during a run, in step ------

struct OutOfPlaceCase
{
    const char *name;
    QString origin; // empty: the running site's own
    QString call;
    QStringList args;
    bool running;
    bool atReadList;
};

void PrintTo(const OutOfPlaceCase &c, std::ostream *os)
{
    *os << c.name;
}

class OutOfPlaceReportTest : public EngineFixture, public ::testing::WithParamInterface<OutOfPlaceCase>
{
};

// A report out of place adds no row and moves no step; it is counted and
// logged. The same report in place is taken.
TEST_P(OutOfPlaceReportTest, IsDroppedAndCounted)
{
    const OutOfPlaceCase &c = GetParam();
    ASSERT_TRUE(start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), Site::Sogou));
    SogouDriver &sogou = collector.sogou();
    if (c.atReadList)
        sogou.setStep(SogouDriver::Step::ReadList);
    if (!c.running)
        collector.stopRun();
    const SogouDriver::Step before = sogou.step();
    const bool opening = collector.isOpening();
    seen.log.clear();

    const QString origin = c.origin.isEmpty() ? siteOrigin() : c.origin;
    EXPECT_TRUE(bridge().processMessage(origin, c.call, c.args));
    EXPECT_EQ(run.rowCount, 0);
    EXPECT_EQ(sogou.step(), before);
    EXPECT_EQ(collector.isOpening(), opening);
    EXPECT_EQ(static_cast<const PageBridge &>(bridge()).droppedReports(), 1);
    ASSERT_EQ(seen.log.size(), 1);
    EXPECT_TRUE(seen.log.first().startsWith(QStringLiteral("page report dropped (1 so far): ") + c.call))
        << seen.log.first().toStdString();
}

const QStringList aRow { QStringLiteral("甲店"), QStringLiteral("13800000000"), QStringLiteral("一路") };

INSTANTIATE_TEST_SUITE_P(Reports, OutOfPlaceReportTest,
    ::testing::Values(OutOfPlaceCase { "RowFromAThirdPartyFrame", QStringLiteral("https://ads.example.com"),
                          QStringLiteral("setDataRow"), aRow, true, true },
        OutOfPlaceCase { "StepFromAThirdPartyFrame", QStringLiteral("https://ads.example.com"),
            QStringLiteral("updateStep"), { QStringLiteral("3") }, true, false },
        OutOfPlaceCase { "RowFromAnotherPortOfTheHost", QStringLiteral("https://map.sogou.com:8443"),
            QStringLiteral("setDataRow"), aRow, true, true },
        OutOfPlaceCase { "RowFromASandboxedFrame", QStringLiteral("null"), QStringLiteral("setDataRow"), aRow,
            true, true },
        OutOfPlaceCase { "RowWithoutARun", QString(), QStringLiteral("setDataRow"), aRow, false, true },
        OutOfPlaceCase {
            "StepWithoutARun", QString(), QStringLiteral("updateStep"), { QStringLiteral("3") }, false, false },
        OutOfPlaceCase { "RowBeforeTheListIsRead", QString(), QStringLiteral("setDataRow"), aRow, true, false },
        OutOfPlaceCase { "GaodesPlacesOnSogou", QString(), QStringLiteral("setListId"),
            { QStringLiteral("@@@甲店$$$B0001$$$一路") }, true, true },
        OutOfPlaceCase { "ProbeOfAKindThereIsNot", QString(), QStringLiteral("reportPage"),
            { QStringLiteral("everything") }, true, true }),
    [](const ::testing::TestParamInfo<OutOfPlaceCase> &info) { return std::string(info.param.name); });

TEST_F(PageBridgeTest, RowsInPlaceAreTakenFromTheSitesFramesWhateverTheScheme)
{
    ASSERT_TRUE(start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), Site::Sogou));
    collector.sogou().setStep(SogouDriver::Step::ReadList);
    bridge().processMessage(QStringLiteral("http://map.sogou.com"), QStringLiteral("setDataRow"), aRow);
    EXPECT_EQ(run.rowCount, 1);
    EXPECT_TRUE(pageCall(QStringLiteral("reportPage"), { QStringLiteral("lastPage") }));
    EXPECT_EQ(collector.sogou().pageShows(), SiteDriver::PageShows::LastPage);
    EXPECT_EQ(static_cast<const PageBridge &>(bridge()).droppedReports(), 0);
}

// A page that floods the bridge is cut after a few thousand reports a
// minute; the next minute it is heard again.
TEST_F(PageBridgeTest, AFloodOfReportsIsCutAtTheMinutesAllowance)
{
    ASSERT_TRUE(start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), Site::Sogou));
    collector.sogou().setStep(SogouDriver::Step::ReadList);
    for (int i = 0; i < PageBridge::reportsPerMinute + 50; ++i) {
        pageCall(QStringLiteral("setDataRow"),
            { QStringLiteral("店%1").arg(i), QStringLiteral("13800000000"), QStringLiteral("路%1").arg(i) });
    }
    EXPECT_EQ(run.rowCount, PageBridge::reportsPerMinute);
    EXPECT_EQ(static_cast<const PageBridge &>(bridge()).droppedReports(), 50);
    clock.advanceMinutes(1);
    pageCall(QStringLiteral("setDataRow"), aRow);
    EXPECT_EQ(run.rowCount, PageBridge::reportsPerMinute + 1);
    EXPECT_TRUE(seen.log.contains(
        QStringLiteral("page reports cut: %1 in a minute").arg(PageBridge::reportsPerMinute + 50)));
}

// ---- Resources: Baidu's search answers -----------------------------------

TEST_F(PageBridgeTest, BaiduCaptureTakesOnlySearchAnswersOnceTheSearchIsTyped)
{
    const QString base = SiteTable::defaults().baidu + SiteRules::builtIn(Site::Baidu).address(QStringLiteral("requests"));
    CapturedRequests &captured = collector.baidu().capturedRequests();
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), Site::Baidu);
    bridge().resourceResponse(base + QStringLiteral("&qt=con&wd=a")); // the start page's
    collector.baidu().setStep(BaiduDriver::Step::TypeSearch);
    bridge().resourceResponse(base + QStringLiteral("&qt=con&wd=a")); // before the search
    EXPECT_EQ(captured.count(), 0);

    collector.baidu().setStep(BaiduDriver::Step::ProbeList);
    bridge().resourceResponse(base + QStringLiteral("&qt=con&wd=a"));
    bridge().resourceResponse(base + QStringLiteral("&qt=s&wd=b"));
    bridge().resourceResponse(base + QStringLiteral("&qt=s&from=searchBox"));
    bridge().resourceResponse(base + QStringLiteral("&qt=ext"));
    bridge().resourceResponse(
        QStringLiteral("http://other.example.com") + SiteRules::builtIn(Site::Baidu).address(QStringLiteral("requests")) + "&qt=con");
    EXPECT_EQ(captured.snapshot(),
        (QStringList { base + QStringLiteral("&qt=con&wd=a"), base + QStringLiteral("&qt=s&wd=b") }));

    collector.stopRun();
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), Site::Sogou);
    collector.sogou().setStep(SogouDriver::Step::ReadList);
    bridge().resourceResponse(base + QStringLiteral("&qt=con&wd=c"));
    EXPECT_EQ(captured.count(), 0);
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
    ASSERT_TRUE(aimed.start(Site::Baidu));
    Collector &collector = aimed.parts.collector;
    collector.baidu().setStep(BaiduDriver::Step::ClickNextPage);
    const QString address
        = GetParam().request + SiteRules::builtIn(Site::Baidu).address(QStringLiteral("requests")) + QStringLiteral("pc4.1&qt=con&wd=a");
    collector.browserEvents().resourceResponse(address);
    collector.browserEvents().resourceResponse(QStringLiteral("https://example.org/?to=") + address);
    EXPECT_EQ(collector.baidu().capturedRequests().snapshot(), QStringList { address });
}

INSTANTIATE_TEST_SUITE_P(Schemes, BaiduCaptureSchemeTest,
    ::testing::Values(SchemeCase { "HttpsOfHttps", "https://map.baidu.com", "https://map.baidu.com" },
        SchemeCase { "HttpsOfHttp", "http://map.baidu.com", "https://map.baidu.com" },
        SchemeCase { "HttpOfHttps", "https://map.baidu.com", "http://map.baidu.com" },
        SchemeCase { "MockWithPort", "http://127.0.0.1:8123/", "http://127.0.0.1:8123" }),
    [](const ::testing::TestParamInfo<SchemeCase> &info) { return std::string(info.param.name); });

TEST_F(PageBridgeTest, OnlyABaiduRunAsksThePageForResources)
{
    ScopedEnv baidu("ORVANE_SITE_BAIDU", "http://127.0.0.1:8123");
    AimedParts aimed(dataFolder());
    Collector &collector = aimed.parts.collector;
    const QStringList baiduResources { QStringLiteral("127.0.0.1:8123") + SiteRules::builtIn(Site::Baidu).address(QStringLiteral("requests")) };
    EXPECT_EQ(collector.driver(Site::Baidu).relayedResources(), baiduResources);
    for (Site site : { Site::Gaode, Site::So360, Site::Sogou, Site::Tengxun })
        EXPECT_TRUE(collector.driver(site).relayedResources().isEmpty())
            << Sites::commandName(site).toStdString();
    EXPECT_EQ(collector.activeDriver(), nullptr);

    ASSERT_TRUE(aimed.start(Site::Baidu));
    EXPECT_EQ(aimed.parts.browser.resourceFilter, baiduResources);
    collector.stopRun();
    ASSERT_TRUE(aimed.start(Site::Sogou));
    EXPECT_TRUE(aimed.parts.browser.resourceFilter.isEmpty());
}

} // namespace
