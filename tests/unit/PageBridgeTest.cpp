#include "support/EngineFixture.h"
#include "support/ScopedEnv.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

class PageBridgeTest : public EngineFixture
{
protected:
    bool send(const QString &name, const QStringList &args) { return bridge.processMessage(name, args); }
};

TEST_F(PageBridgeTest, UpdateStepTakesWholeNumbersOnly)
{
    EXPECT_TRUE(send(QStringLiteral("updateStep"), { QStringLiteral("3") }));
    EXPECT_EQ(run.currentStep, 3);
    for (const QString &bad : { QStringLiteral("abc"), QStringLiteral("3.5"), QString() }) {
        EXPECT_TRUE(send(QStringLiteral("updateStep"), { bad }));
        EXPECT_EQ(run.currentStep, 3) << bad.toStdString();
    }
    EXPECT_FALSE(timer1.enabled);
}

TEST_F(PageBridgeTest, UnknownMessagesAreNotHandled)
{
    EXPECT_FALSE(send(QStringLiteral("UpdateStep"), { QStringLiteral("3") }));
    EXPECT_FALSE(send(QStringLiteral("other"), {}));
    EXPECT_EQ(run.currentStep, -2);
}

TEST_F(PageBridgeTest, SetListIdFillsPendingIdsOrCountsAnEmptyList)
{
    run.currentStep = 3;
    run.pageEndCount = 1;
    run.pendingIds = QStringList { QStringLiteral("old") };
    send(QStringLiteral("setListId"), { QString() });
    EXPECT_EQ(run.pageEndCount, 2);
    EXPECT_EQ(run.pendingIds, QStringList { QStringLiteral("old") });
    EXPECT_EQ(run.currentStep, 3);

    send(QStringLiteral("setListId"), { QStringLiteral("@@@甲店$$$B0001$$$一路") });
    EXPECT_EQ(run.pendingIds, (QStringList { QString(), QStringLiteral("甲店$$$B0001$$$一路") }));
    EXPECT_EQ(run.currentStep, 5);
    EXPECT_EQ(run.pageEndCount, 0);
}

TEST_F(PageBridgeTest, SetDataRowReadsRegionAndKeywordBoxesWhenHandled)
{
    inputs.city = QStringLiteral("辽宁 朝阳");
    inputs.keyword = QStringLiteral("餐饮");
    send(QStringLiteral("setDataRow"),
        { QStringLiteral("甲店"), QStringLiteral("13800000000"), QStringLiteral("一路") });
    inputs.city = QStringLiteral("辽宁 锦州");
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
    run.SearchQueue = QList<SearchEntry> { chaoyang(QStringLiteral("双塔区")) };
    run.currentStep = 10;
    bridge.processMessage(QStringLiteral("checkPageEnd"), { GetParam().counter });
    EXPECT_EQ(run.currentStep == 1, GetParam().ends);
    EXPECT_EQ(run.currentDistrict == QStringLiteral("双塔区"), GetParam().ends);
}

INSTANTIATE_TEST_SUITE_P(Counters, PageEndTest,
    ::testing::Values(PageEndCase { "LastPage", QStringLiteral("3/3页"), true },
        PageEndCase { "Padded", QStringLiteral("  12/12页 "), true },
        PageEndCase { "InsideText", QStringLiteral("第7/7页共"), true },
        PageEndCase { "NotLast", QStringLiteral("2/3页"), false },
        PageEndCase { "FourDigits", QStringLiteral("1000/1000页"), false },
        PageEndCase { "NoMarker", QStringLiteral("3/3"), false }, PageEndCase { "Empty", QString(), false }),
    [](const ::testing::TestParamInfo<PageEndCase> &info) { return std::string(info.param.name); });

TEST_F(PageBridgeTest, LoadEndsRaiseTheStepAndInsertJQueryPerSite)
{
    struct Expect
    {
        int provider;
        QString script;
    };
    const QString jq = SiteTable::current().jquery;
    for (const Expect &e : { Expect { ProviderGaode, PageBridge::scriptA(jq) },
             Expect { ProviderBaidu, PageBridge::scriptB(jq) },
             Expect { ProviderSogou, PageBridge::scriptB(jq) },
             Expect { ProviderTengxun, PageBridge::scriptB(jq) }, Expect { Provider360, QString() },
             Expect { ProviderNone, QString() } }) {
        run.ProviderCode = e.provider;
        run.currentStep = -2;
        browser.scripts.clear();
        browser.frameScripts.clear();
        bridge.loadEnd(QString(), 200);
        bridge.loadEnd(QStringLiteral("f1"), 200);
        bridge.loadEnd(QStringLiteral("f2"), 200);
        bridge.loadEnd(QStringLiteral("f2"), 200);
        EXPECT_EQ(run.currentStep, 1) << e.provider;
        if (e.script.isEmpty()) {
            EXPECT_TRUE(browser.scripts.isEmpty());
            EXPECT_TRUE(browser.frameScripts.isEmpty());
        } else {
            EXPECT_EQ(browser.scripts, QStringList { e.script });
            EXPECT_EQ(
                browser.frameScripts, (QStringList { "f1|" + e.script, "f2|" + e.script, "f2|" + e.script }));
        }
    }
}

TEST_F(PageBridgeTest, OnlyTheMainFrameMarksTheStartPageLoaded)
{
    run.ProviderCode = Provider360;
    bridge.loadEnd(QStringLiteral("f1"), 200);
    bridge.loadEnd(QStringLiteral("f2"), 200);
    EXPECT_FALSE(run.mainFrameLoaded);
    bridge.loadEnd(QString(), 200);
    EXPECT_TRUE(run.mainFrameLoaded);
    EXPECT_EQ(run.currentStep, 1);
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
    EXPECT_EQ(PageBridge::scriptA(QString()), jquery + QStringLiteral("\r\n"));
    EXPECT_EQ(
        PageBridge::scriptB(QString()), QStringLiteral("aaa=$; ") + jquery + QStringLiteral("     \r\n"));

    run.ProviderCode = ProviderTengxun;
    bridge.loadEnd(QString(), 200);
    EXPECT_EQ(browser.scripts, QStringList { PageBridge::scriptB(QString()) });
}

TEST_F(PageBridgeTest, ConfiguredJQueryAddressIsLoadedByAScriptElement)
{
    ScopedEnv jquery("ORVANE_JQUERY_URL", "http://127.0.0.1:8123/jq.js");
    run.ProviderCode = ProviderGaode;
    bridge.loadEnd(QString(), 200);
    EXPECT_EQ(
        browser.scripts, QStringList { PageBridge::scriptA(QStringLiteral("http://127.0.0.1:8123/jq.js")) });
    EXPECT_TRUE(
        browser.scripts.value(0).contains(QStringLiteral("oScript.src = \"http://127.0.0.1:8123/jq.js\";")));
}

TEST_F(PageBridgeTest, InsertionScriptsAreTheSevenLines)
{
    const QString a = PageBridge::scriptA(QStringLiteral("https://cdn.example.com/jquery.min.js"));
    EXPECT_EQ(a,
        QStringLiteral("var oHead = document.getElementsByTagName('HEAD').item(0);\r\n"
                       "var oScript = document.createElement( \"script\" );\r\n"
                       "oScript.language = \"javascript\";\r\n"
                       "oScript.type = \"text/javascript\";\r\n"
                       "oScript.id = \"sid\";\r\n"
                       "oScript.src = \"https://cdn.example.com/jquery.min.js\";\r\n"
                       "oHead.appendChild( oScript );\r\n"));
    const QString b = PageBridge::scriptB(QStringLiteral("https://cdn.example.com/jquery.min.js"));
    EXPECT_TRUE(b.startsWith(QStringLiteral("aaa=$; var oHead")));
    EXPECT_TRUE(b.endsWith(QStringLiteral("oHead.appendChild( oScript );     \r\n")));
    EXPECT_EQ(b.size(), a.size() + 7 + 5);
}

TEST_F(PageBridgeTest, BaiduCaptureTakesOnlySearchAnswersFromStepThree)
{
    const QString base = SiteTable::current().baidu + PageBridge::baiduFilter;
    run.ProviderCode = ProviderBaidu;
    run.currentStep = 2;
    bridge.resourceResponse(base + QStringLiteral("&qt=con&wd=a"));
    EXPECT_EQ(run.capturedRequests.count(), 0);

    run.currentStep = 3;
    bridge.resourceResponse(base + QStringLiteral("&qt=con&wd=a"));
    bridge.resourceResponse(base + QStringLiteral("&qt=s&wd=b"));
    bridge.resourceResponse(base + QStringLiteral("&qt=s&from=searchBox"));
    bridge.resourceResponse(base + QStringLiteral("&qt=ext"));
    bridge.resourceResponse(QStringLiteral("http://other.example.com") + PageBridge::baiduFilter + "&qt=con");
    EXPECT_EQ(run.capturedRequests.snapshot(),
        (QStringList { base + QStringLiteral("&qt=con&wd=a"), base + QStringLiteral("&qt=s&wd=b") }));

    run.ProviderCode = ProviderSogou;
    bridge.resourceResponse(base + QStringLiteral("&qt=con&wd=c"));
    EXPECT_EQ(run.capturedRequests.count(), 2);
}

struct SchemeCase
{
    const char *name;
    QByteArray origin;
    QString request;
};

class BaiduCaptureSchemeTest : public EngineFixture, public ::testing::WithParamInterface<SchemeCase>
{
};

// The site sends http:// on to https://; a request is the site's whichever
// scheme it came over.
TEST_P(BaiduCaptureSchemeTest, RequestOfTheSiteIsTakenWhateverTheScheme)
{
    ScopedEnv baidu("ORVANE_SITE_BAIDU", GetParam().origin);
    run.ProviderCode = ProviderBaidu;
    run.currentStep = 15;
    const QString address
        = GetParam().request + PageBridge::baiduFilter + QStringLiteral("pc4.1&qt=con&wd=a");
    bridge.resourceResponse(address);
    bridge.resourceResponse(QStringLiteral("https://example.org/?to=") + address);
    EXPECT_EQ(run.capturedRequests.snapshot(), QStringList { address });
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
    EXPECT_EQ(PageBridge::relayedResources(ProviderBaidu),
        QStringList { QStringLiteral("127.0.0.1:8123") + PageBridge::baiduFilter });
    for (int provider : { ProviderNone, ProviderGaode, Provider360, ProviderSogou, ProviderTengxun })
        EXPECT_TRUE(PageBridge::relayedResources(provider).isEmpty()) << provider;

    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), ProviderBaidu);
    EXPECT_EQ(browser.resourceFilter, PageBridge::relayedResources(ProviderBaidu));
    controller.stopBtnClick();
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), ProviderSogou);
    EXPECT_TRUE(browser.resourceFilter.isEmpty());
}

} // namespace
