#include "engine/sites/BaiduDriver.h"
#include "engine/sites/GaodeDriver.h"
#include "engine/sites/So360Driver.h"
#include "engine/sites/SogouDriver.h"
#include "support/EngineFixture.h"
#include "support/ScopedEnv.h"

#include <QFile>
#include <gtest/gtest.h>
#include <string>

namespace {

class PageBridgeTest : public EngineFixture
{
protected:
    bool send(const QString &name, const QStringList &args) { return bridge().processMessage(name, args); }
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
    EXPECT_TRUE(bridge().processMessage(updateStep, { c.report }));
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
    EXPECT_TRUE(bridge().processMessage(updateStep, { c.report }));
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
    send(QStringLiteral("setDataRow"),
        { QStringLiteral("甲店"), QStringLiteral("13800000000"), QStringLiteral("一路") });
    tick(); // queues the other searches
    while (run.search.region == QStringLiteral("辽宁 朝阳") && collector.isRunning())
        collector.completedQuery();
    ASSERT_EQ(run.search.region, QStringLiteral("辽宁 锦州"));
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
    bridge().processMessage(QStringLiteral("checkPageEnd"), { GetParam().counter });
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

enum class Insertion { None, JQuery, JQuerySavingDollar };

struct LoadEndCase
{
    const char *name;
    Site site; // None: no run has opened a site
    Insertion insertion;
};

void PrintTo(const LoadEndCase &c, std::ostream *os)
{
    *os << c.name;
}

class LoadEndTest : public EngineFixture, public ::testing::WithParamInterface<LoadEndCase>
{
};

TEST_P(LoadEndTest, LoadEndsOpenTheStartPageAndInsertJQueryPerSite)
{
    const LoadEndCase &c = GetParam();
    if (c.site != Site::None)
        ASSERT_TRUE(start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), c.site));
    const QString jq = SiteTable::defaults().jquery;
    const QString script = c.insertion == Insertion::JQuery ? PageBridge::insertJQueryScript(jq)
        : c.insertion == Insertion::JQuerySavingDollar      ? PageBridge::insertJQuerySavingDollarScript(jq)
                                                            : QString();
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
    ::testing::Values(LoadEndCase { "Gaode", Site::Gaode, Insertion::JQuery },
        LoadEndCase { "Baidu", Site::Baidu, Insertion::JQuerySavingDollar },
        LoadEndCase { "Sogou", Site::Sogou, Insertion::JQuerySavingDollar },
        LoadEndCase { "Tengxun", Site::Tengxun, Insertion::JQuerySavingDollar },
        LoadEndCase { "So360", Site::So360, Insertion::None },
        LoadEndCase { "NoSite", Site::None, Insertion::None }),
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

TEST_F(PageBridgeTest, WithoutAnAddressTheShippedCopyGoesInAsText)
{
    const QString shipped
        = QString::fromUtf8(readFile(QStringLiteral(ORVANE_SOURCE_DIR "/resources/jquery-3.2.1.min.js")));
    const QString jquery = PageBridge::jqueryScript();
    // Inside a function that hides any module system of the page, so that
    // jQuery always sets the globals.
    EXPECT_EQ(jquery,
        QStringLiteral("(function (module, exports, define) {\n") + shipped
            + QStringLiteral("\n}).call(window);"));
    EXPECT_EQ(PageBridge::insertJQueryScript(QString()), jquery + QStringLiteral("\r\n"));
    EXPECT_EQ(PageBridge::insertJQuerySavingDollarScript(QString()),
        QStringLiteral("aaa=$; ") + jquery + QStringLiteral("     \r\n"));

    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), Site::Tengxun);
    bridge().loadEnd(QString(), 200);
    EXPECT_EQ(browser.scripts, QStringList { PageBridge::insertJQuerySavingDollarScript(QString()) });
}

TEST_F(PageBridgeTest, ConfiguredJQueryAddressIsLoadedByAScriptElement)
{
    ScopedEnv jquery("ORVANE_JQUERY_URL", "http://127.0.0.1:8123/jq.js");
    AimedParts aimed(dataFolder());
    ASSERT_TRUE(aimed.start(Site::Gaode));
    aimed.parts.collector.browserEvents().loadEnd(QString(), 200);
    const QStringList scripts = aimed.parts.browser.scripts;
    EXPECT_EQ(scripts,
        QStringList { PageBridge::insertJQueryScript(QStringLiteral("http://127.0.0.1:8123/jq.js")) });
    EXPECT_TRUE(scripts.value(0).contains(QStringLiteral("oScript.src = \"http://127.0.0.1:8123/jq.js\";")));
}

TEST_F(PageBridgeTest, InsertionScriptsAreTheSevenLines)
{
    const QString a = PageBridge::insertJQueryScript(QStringLiteral("https://cdn.example.com/jquery.min.js"));
    EXPECT_EQ(a,
        QStringLiteral("var oHead = document.getElementsByTagName('HEAD').item(0);\r\n"
                       "var oScript = document.createElement( \"script\" );\r\n"
                       "oScript.language = \"javascript\";\r\n"
                       "oScript.type = \"text/javascript\";\r\n"
                       "oScript.id = \"sid\";\r\n"
                       "oScript.src = \"https://cdn.example.com/jquery.min.js\";\r\n"
                       "oHead.appendChild( oScript );\r\n"));
    const QString b
        = PageBridge::insertJQuerySavingDollarScript(QStringLiteral("https://cdn.example.com/jquery.min.js"));
    EXPECT_TRUE(b.startsWith(QStringLiteral("aaa=$; var oHead")));
    EXPECT_TRUE(b.endsWith(QStringLiteral("oHead.appendChild( oScript );     \r\n")));
    EXPECT_EQ(b.size(), a.size() + 7 + 5);
}

// ---- Resources: Baidu's search answers -----------------------------------

TEST_F(PageBridgeTest, BaiduCaptureTakesOnlySearchAnswersOnceTheSearchIsTyped)
{
    const QString base = SiteTable::defaults().baidu + BaiduDriver::requestFilter;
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
        QStringLiteral("http://other.example.com") + BaiduDriver::requestFilter + "&qt=con");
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
        = GetParam().request + BaiduDriver::requestFilter + QStringLiteral("pc4.1&qt=con&wd=a");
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
    const QStringList baiduResources { QStringLiteral("127.0.0.1:8123") + BaiduDriver::requestFilter };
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
