#include "data/MyFunction.h"
#include "data/RegionTable.h"
#include "data/ResultTable.h"
#include "engine/CollectionRun.h"
#include "engine/PageBridge.h"
#include "engine/RunController.h"
#include "engine/SiteTable.h"
#include "engine/dituGaode.h"
#include "support/EngineFixture.h"
#include "support/ScopedEnv.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

enum class Page { Start, List, Place, Verify, Wait, Elsewhere };

QString pageUrl(Page page)
{
    const SiteTable sites = SiteTable::current();
    switch (page) {
    case Page::Start:
        return sites.gaode + QStringLiteral("/");
    case Page::List:
        return sites.gaode + QStringLiteral("/search?query=x&page=1");
    case Page::Place:
        return sites.gaode + QStringLiteral("/place/B0FFG");
    case Page::Verify:
        return sites.gaode + QStringLiteral("/verify?from=search");
    case Page::Wait:
        return sites.gaodeWait + QStringLiteral("/wait.html?t=1");
    case Page::Elsewhere:
        return QStringLiteral("http://elsewhere.example/");
    }
    return QString();
}

// A detail record shaped like the site's: the members the driver reads are
// each followed by another member, and the city code comes first so that the
// district-code pattern has to skip "city_adcode".
QByteArray detailJson(const QString &telephone, const QString &cityCode, const QString &districtCode)
{
    return QStringLiteral(
        "{\"status\":\"1\",\"data\":{\"base\":{\"name\":\"n\",\"city_adcode\":\"%2\",\"telephone\":"
        "\"%1\",\"address\":\"a\"},\"spec\":{\"code\":\"%3\",\"level\":\"3\"}}}")
        .arg(telephone, cityCode, districtCode)
        .toUtf8();
}

const QByteArray tooFastJson = "{\"status\":\"6\",\"data\":\"too fast\"}";

class GaodeDriverTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        inputs.city = QStringLiteral("辽宁 朝阳");
        inputs.keyword = QStringLiteral("餐饮");
        inputs.provider = ProviderGaode;
        display.stopEnabled = true;
        timer1.enabled = true;
        run.ProviderCode = ProviderGaode;
        run.queueBuilt = true;
        run.SearchQueue
            = QList<SearchEntry> { chaoyang(QStringLiteral("双塔区")), chaoyang(QStringLiteral("龙城区")) };
        browser.currentUrl = pageUrl(Page::List);
    }

    QString regionFile() const { return dataFolder() + QStringLiteral("/cityarea.txt"); }

    // One tick, its detail requests answered at once; returns the scripts
    // it ran, by short name.
    QStringList tick() { return scriptNames(EngineFixture::tick()); }
    QStringList tickHoldingAnswers() { return scriptNames(EngineFixture::tickHoldingAnswers()); }
    QStringList answerNext()
    {
        browser.scripts.clear();
        EXPECT_TRUE(http.answerNext());
        return scriptNames(browser.scripts);
    }

    static QStringList scriptNames(const QStringList &scripts)
    {
        QStringList names;
        for (const QString &script : scripts)
            names.append(scriptName(script));
        return names;
    }

    static QString scriptName(const QString &script)
    {
        if (script == TOBJGaode::sliderProbeScript)
            return QStringLiteral("probe");
        if (script == TOBJGaode::sliderGoneScript)
            return QStringLiteral("gone");
        if (script == TOBJGaode::listScript)
            return QStringLiteral("list");
        if (script == TOBJGaode::pagingScript)
            return QStringLiteral("paging");
        if (script == TOBJGaode::pageCounterScript)
            return QStringLiteral("counter");
        if (script.startsWith(QStringLiteral("$(\"#searchipt\").val(")))
            return QStringLiteral("search");
        return script;
    }

    // What the list script reports for entries "name$$$id$$$address".
    void reportList(const QStringList &entries)
    {
        QString ids;
        for (const QString &entry : entries)
            ids += QStringLiteral("@@@") + entry;
        bridge.Chromium1ProcessMessageReceived(QStringLiteral("setListId"), { ids });
    }

    void answer(const QString &id, QList<FakeHttpClient::Reply> replies)
    {
        http.replies.insert(TOBJGaode::detailAddress(id), replies);
    }

    // Grid columns 2 and 4 (name and address) of every data row.
    QStringList namesAndAddresses() const
    {
        QStringList rows;
        for (int r = 1; r <= run.rowCount; ++r)
            rows.append(table.cell(2, r) + QLatin1Char('|') + table.cell(4, r));
        return rows;
    }
};

// ---- The tick: which script runs where, and what the defences do ----------

struct TickCase
{
    const char *name;
    int step;
    Page page;
    bool panel2;
    int pageEndCount;
    QStringList scripts;
    int stepAfter;
    bool panel2After;
    int backs;
    int reloads;
    int pageEndCountAfter;
    const char *logLine; // a line the tick must write, or empty
};

class GaodeTickTest : public GaodeDriverTest, public ::testing::WithParamInterface<TickCase>
{
};

TEST_P(GaodeTickTest, RunsTheScriptOfItsStepAndPage)
{
    const TickCase &c = GetParam();
    run.currentStep = c.step;
    browser.currentUrl = pageUrl(c.page);
    panels.panel2 = c.panel2;
    run.pageEndCount = c.pageEndCount;

    EXPECT_EQ(tick(), c.scripts);
    EXPECT_EQ(run.currentStep, c.stepAfter);
    EXPECT_EQ(panels.panel2, c.panel2After);
    EXPECT_EQ(browser.backs, c.backs);
    EXPECT_EQ(browser.reloads, c.reloads);
    EXPECT_EQ(run.pageEndCount, c.pageEndCountAfter);
    EXPECT_EQ(messages.log.value(0), QStringLiteral(" step:") + QString::number(c.step));
    EXPECT_EQ(messages.log.value(1), pageUrl(c.page));
    if (*c.logLine)
        EXPECT_TRUE(messages.log.contains(QString::fromUtf8(c.logLine)))
            << messages.log.join('\n').toStdString();
}

const QStringList probe { "probe" };

INSTANTIATE_TEST_SUITE_P(Steps, GaodeTickTest,
    ::testing::Values(
        TickCase { "SearchAtStep0", 0, Page::Start, false, 0, { "probe", "search" }, 0, false, 0, 0, 0, "" },
        TickCase { "SearchAtStep1", 1, Page::List, false, 0, { "probe", "search" }, 1, false, 0, 0, 0, "" },
        TickCase { "ListAtStep3", 3, Page::List, false, 0, { "probe", "list" }, 3, false, 0, 0, 0, "" },
        TickCase {
            "ListAtStep3HidesThePanel", 3, Page::List, true, 0, { "gone", "list" }, 3, false, 0, 0, 0, "" },
        TickCase { "PlacePageAtStep3GoesBack", 3, Page::Place, false, 0, probe, 99, false, 1, 1, 0,
            "checkPlaceBack()" },
        TickCase { "PlacePageAtStep5GoesBack", 5, Page::Place, true, 0, { "gone" }, 99, false, 1, 1, 0,
            "checkPlaceBack()" },
        TickCase { "PagingAtStep5", 5, Page::List, false, 0, { "probe", "paging" }, 5, false, 0, 0, 0, "" },
        TickCase { "Step5OffTheListWaits", 5, Page::Elsewhere, false, 0, probe, 5, false, 0, 0, 0, "" },
        TickCase {
            "Step10CountsAVisit", 10, Page::List, false, 2, { "probe", "counter" }, 5, false, 0, 0, 3, "" },
        TickCase { "Step10FourthVisitEndsTheSearch", 10, Page::List, false, 3, { "probe", "counter" }, 1,
            false, 0, 0, 0, "completed la" },
        TickCase {
            "Step99OffTheListGoesBack", 99, Page::Place, true, 0, {}, 99, false, 1, 0, 0, "step=99 goback" },
        TickCase { "Step99BackOnTheListReadsIt", 99, Page::List, false, 0, { "probe", "list" }, 3, false, 0,
            0, 0, "goback done change to 3" },
        TickCase { "WaitPageIsLeftFirst", 99, Page::Wait, true, 0, {}, 99, true, 1, 0, 0, "" },
        TickCase { "VerifyPageShowsThePanel", 5, Page::Verify, false, 0, { "gone" }, 100, true, 0, 0, 0, "" },
        TickCase { "SliderStepShowsThePanel", 100, Page::List, false, 0, probe, 100, true, 0, 0, 0, "" },
        TickCase {
            "SliderShownProbesForItsEnd", 100, Page::List, true, 0, { "gone" }, 100, true, 0, 0, 0, "" }),
    [](const ::testing::TestParamInfo<TickCase> &info) { return std::string(info.param.name); });

TEST_F(GaodeDriverTest, WaitPageIsLoggedByItsAddress)
{
    browser.currentUrl = pageUrl(Page::Wait);
    tick();
    EXPECT_EQ(messages.log.value(2), SiteTable::current().gaodeWait + QStringLiteral("/wait.html"));
}

TEST_F(GaodeDriverTest, FirstTickBuildsTheQueueOnce)
{
    controller.caijiClick();
    ASSERT_EQ(run.ProviderCode, ProviderGaode);
    ASSERT_EQ(browser.loads, QStringList { SiteTable::current().gaode + QStringLiteral("/") });
    EXPECT_EQ(tick(), probe); // still -2: nothing but the slider probe
    EXPECT_EQ(run.SearchQueue,
        (QList<SearchEntry> { chaoyang(QStringLiteral("双塔区")), chaoyang(QStringLiteral("龙城区")) }));
    run.SearchQueue.removeFirst();
    tick();
    EXPECT_EQ(run.SearchQueue.size(), 1);
}

TEST_F(GaodeDriverTest, SearchScriptCarriesTheSearchTextAsALiteral)
{
    run.currentStep = 1;
    tick();
    EXPECT_EQ(browser.scripts.value(1),
        QStringLiteral("$(\"#searchipt\").val(\"辽宁 朝阳  餐饮 \"); "
                       "$(\"#searchbtn i:first-child\").click(); "
                       "app.updateStep(\"3\");"));

    inputs.keyword = QStringLiteral("餐\"饮\\");
    run.currentDistrict = QStringLiteral("双塔区");
    tick();
    EXPECT_EQ(browser.scripts.value(1),
        QStringLiteral("$(\"#searchipt\").val(\"辽宁 朝阳 双塔区 餐\\\"饮\\\\ \"); "
                       "$(\"#searchbtn i:first-child\").click(); "
                       "app.updateStep(\"3\");"));
}

// ---- Stall check ----------------------------------------------------------

TEST_F(GaodeDriverTest, StallGivesUpAfterElevenStillTicksAndRetypesAtOnce)
{
    run.currentStep = 5;
    browser.currentUrl = pageUrl(Page::Elsewhere); // step 5 off the list does nothing
    for (int i = 0; i < 11; ++i)
        tick();
    EXPECT_EQ(run.currentStep, 5);
    EXPECT_FALSE(messages.log.contains(QStringLiteral("dead step=5")));

    EXPECT_EQ(tick(), (QStringList { "probe", "search" }));
    EXPECT_TRUE(messages.log.contains(QStringLiteral("dead step=5")));
    EXPECT_EQ(run.currentDistrict, QStringLiteral("双塔区"));
    EXPECT_EQ(run.currentStep, 1);
}

TEST_F(GaodeDriverTest, StallNeverGivesUpWhileTheSliderIsShownOrBeforeTheStart)
{
    for (const auto &[step, panel2] :
        { std::pair { 100, true }, std::pair { 5, true }, std::pair { 0, false } }) {
        run.currentStep = step;
        panels.panel2 = panel2;
        browser.currentUrl = pageUrl(Page::Elsewhere);
        run.stallCount = 0;
        for (int i = 0; i < 30; ++i)
            tick();
        EXPECT_EQ(run.stallCount, 0) << step;
        EXPECT_EQ(run.SearchQueue.size(), 2) << step;
        EXPECT_FALSE(messages.log.join('\n').contains(QStringLiteral("dead step="))) << step;
    }
}

TEST_F(GaodeDriverTest, StepOrEitherCountCountsAsProgress)
{
    const std::function<void(int)> changes[] = {
        [this](int i) { run.currentStep = i % 2 ? 5 : 3; },
        [this](int i) { display.resultCount = QString::number(i); },
        [this](int i) { display.dupCount = QString::number(i); },
    };
    for (const auto &change : changes) {
        run.stallCount = 0;
        run.currentStep = 5;
        browser.currentUrl = pageUrl(Page::Elsewhere);
        for (int i = 0; i < 20; ++i) {
            change(i);
            tick();
            // Step 3 would read the list; what matters is that nothing is given up.
        }
        EXPECT_EQ(run.stallCount, 0);
        EXPECT_EQ(run.SearchQueue.size(), 2);
    }
}

// ---- Places into rows -----------------------------------------------------

TEST_F(GaodeDriverTest, PlacesBecomeRowsWithRegionAddressAndCleanedNames)
{
    answer(QStringLiteral("B01"), { { true, detailJson("0421-2812345;13912345678", "211300", "211302") } });
    answer(QStringLiteral("B02"), { { true, detailJson("", "211300", "211303") } });
    answer(QStringLiteral("B03"), { { true, detailJson("0421-1", "990100", "990101") } });
    reportList({ QStringLiteral("1.老王\u00A0面馆$$$B01$$$友谊大街1号"),
        QStringLiteral("12.龙城 饭店$$$B02$$$"), QStringLiteral("3.无省份$$$B03$$$某路") });
    ASSERT_EQ(run.currentStep, 5);

    EXPECT_EQ(tick(), (QStringList { "probe", "paging" }));

    EXPECT_EQ(namesAndAddresses(),
        (QStringList { QStringLiteral("老王面馆|辽宁省朝阳市双塔区友谊大街1号"),
            QStringLiteral("龙城 饭店|辽宁省朝阳市龙城区") }));
    EXPECT_EQ(table.rowTexts(1),
        (QStringList { "1", QStringLiteral("老王面馆"), "0421-2812345 13912345678",
            QStringLiteral("辽宁省朝阳市双塔区友谊大街1号"), QStringLiteral("辽宁 朝阳"),
            QStringLiteral("餐饮 ") }));
    EXPECT_TRUE(run.pendingIds.isEmpty());
    EXPECT_EQ(http.requested.size(), 3);
}

struct AddressCase
{
    const char *name;
    QString cityCode;
    QString districtCode;
    QString item; // after "名称$$$B01"
    QString address; // empty: no row
};

class GaodeAddressTest : public GaodeDriverTest, public ::testing::WithParamInterface<AddressCase>
{
};

TEST_P(GaodeAddressTest, JoinsProvinceCityDistrictAndListAddress)
{
    const AddressCase &c = GetParam();
    answer(QStringLiteral("B01"), { { true, detailJson("13912345678", c.cityCode, c.districtCode) } });
    reportList({ QStringLiteral("名称$$$B01") + c.item });
    tick();
    if (c.address.isEmpty()) {
        EXPECT_EQ(run.rowCount, 0);
    } else {
        ASSERT_EQ(run.rowCount, 1);
        EXPECT_EQ(table.cell(4, 1), c.address);
    }
}

INSTANTIATE_TEST_SUITE_P(Regions, GaodeAddressTest,
    ::testing::Values(AddressCase { "Full", "211300", "211302", "$$$友谊大街1号",
                          QStringLiteral("辽宁省朝阳市双塔区友谊大街1号") },
        AddressCase { "NoListAddressField", "211300", "211302", "", QStringLiteral("辽宁省朝阳市双塔区") },
        AddressCase { "DistrictNotInTable", "211300", "211399", "$$$友谊大街1号",
            QStringLiteral("辽宁省朝阳市友谊大街1号") },
        AddressCase { "CityNotInTable", "219900", "211302", "$$$路", QStringLiteral("辽宁省双塔区路") },
        AddressCase { "Municipality", "110100", "110105", "$$$路", QStringLiteral("北京市市辖区朝阳区路") },
        AddressCase { "ProvinceNotInTable", "990100", "990101", "$$$路", QString() },
        AddressCase { "NoCodes", "", "", "$$$路", QString() }),
    [](const ::testing::TestParamInfo<AddressCase> &info) { return std::string(info.param.name); });

TEST_F(GaodeDriverTest, DetailWithoutMembersAddsNoRow)
{
    answer(QStringLiteral("B01"), { { true, "{\"status\":\"1\",\"data\":{}}" } });
    reportList({ QStringLiteral("名称$$$B01$$$路") });
    EXPECT_EQ(tick(), (QStringList { "probe", "paging" }));
    EXPECT_EQ(run.rowCount, 0);
}

TEST_F(GaodeDriverTest, LineBreaksInsideTheRecordAreRemovedBeforeMatching)
{
    const QByteArray body
        = "{\"data\":{\"base\":{\"city_adcode\":\"211300\",\r\n\"telephone\":\"0421-\r\n2812345\","
          "\n\"x\":1},\"code\":\"2113\n02\",\"y\":2}}";
    answer(QStringLiteral("B01"), { { true, body } });
    reportList({ QStringLiteral("名称$$$B01$$$路") });
    tick();
    ASSERT_EQ(run.rowCount, 1);
    EXPECT_EQ(table.cell(3, 1), QStringLiteral("0421-2812345"));
    EXPECT_EQ(table.cell(4, 1), QStringLiteral("辽宁省朝阳市双塔区路"));
}

struct NameCase
{
    const char *name;
    QString in;
    QString out;
};

class GaodeNameTest : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(GaodeNameTest, Cleans)
{
    EXPECT_EQ(TOBJGaode::cleanName(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Names, GaodeNameTest,
    ::testing::Values(
        NameCase { "ListNumberTwelveGoesWhole", QStringLiteral("12.肯德基"), QStringLiteral("肯德基") },
        NameCase { "ListNumberTwenty", QStringLiteral("20.二十"), QStringLiteral("二十") },
        NameCase { "NumbersInsideLoseFirstOccurrenceEach", QStringLiteral("3.5吨 2.0 货运 3.5"),
            QStringLiteral("5吨 0 货运 3.5") },
        NameCase { "OneNumberOnlyOnce", QStringLiteral("1.1.店"), QStringLiteral("1.店") },
        NameCase { "TwentyOneIsNotTwenty", QStringLiteral("21.店"), QStringLiteral("2店") },
        NameCase { "NoBreakSpacesGoBlanksStay", QStringLiteral("\u00A0老 王\u00A0面\u00A0馆 "),
            QStringLiteral("老 王面馆 ") }),
    [](const ::testing::TestParamInfo<NameCase> &info) { return std::string(info.param.name); });

TEST_F(GaodeDriverTest, RegionFileIsReadOncePerDistrictInARow)
{
    for (const char *id : { "A1", "A2", "B1", "A3" }) {
        const QString district = QString::fromLatin1(id).startsWith('A') ? "211302" : "211303";
        answer(QString::fromLatin1(id), { { true, detailJson("13912345678", "211300", district) } });
    }
    reportList({ "a1$$$A1$$$x", "a2$$$A2$$$x", "b1$$$B1$$$x" });
    const int before = RegionTable::loadCount();
    tick();
    EXPECT_EQ(RegionTable::loadCount() - before, 2);
    EXPECT_EQ(run.rowCount, 3);

    // The cache outlives the page: the same district on the next page reads nothing.
    reportList({ "b1$$$B1$$$x" });
    tick();
    EXPECT_EQ(RegionTable::loadCount() - before, 2);
    reportList({ "a3$$$A3$$$x" });
    tick();
    EXPECT_EQ(RegionTable::loadCount() - before, 3);
    EXPECT_EQ(run.regionCache.codePair, QStringLiteral("211300211302"));
    EXPECT_EQ(run.regionCache.provinceCode, QStringLiteral("210000"));
    EXPECT_EQ(run.regionCache.provinceName, QStringLiteral("辽宁省"));
    EXPECT_EQ(run.regionCache.districtName, QStringLiteral("双塔区"));
}

TEST_F(GaodeDriverTest, UnreadableRegionFileDropsThePlaceAndGoesOn)
{
    answer(QStringLiteral("A1"), { { true, detailJson("1", "211300", "211302") } });
    answer(QStringLiteral("B1"), { { true, detailJson("2", "211300", "211303") } });
    answer(QStringLiteral("A2"), { { true, detailJson("3", "211300", "211302") } });
    reportList({ "a1$$$A1$$$x" });
    tick();
    ASSERT_EQ(run.rowCount, 1);

    ASSERT_TRUE(QFile::remove(regionFile()));
    reportList({ "b1$$$B1$$$x", "a2$$$A2$$$x" });
    EXPECT_EQ(tick(), (QStringList { "probe", "paging" }));
    // b1 needs the file and is dropped; a2's district is still in the cache.
    EXPECT_EQ(namesAndAddresses(), (QStringList { "a1|辽宁省朝阳市双塔区x", "a2|辽宁省朝阳市双塔区x" }));
    EXPECT_TRUE(messages.log.join('\n').contains(QStringLiteral("无法打开地区文件")));
    EXPECT_TRUE(run.pendingIds.isEmpty());
}

TEST_F(GaodeDriverTest, DetailIsTriedTwiceThenThePlaceIsDropped)
{
    answer(QStringLiteral("R1"), { { false, {} }, { true, detailJson("1", "211300", "211302") } });
    answer(QStringLiteral("R2"), { { false, {} } });
    answer(QStringLiteral("R3"), { { true, detailJson("3", "211300", "211303") } });
    reportList({ "r1$$$R1$$$x", "r2$$$R2$$$x", "r3$$$R3$$$x" });
    tick();
    EXPECT_EQ(namesAndAddresses(), (QStringList { "r1|辽宁省朝阳市双塔区x", "r3|辽宁省朝阳市龙城区x" }));
    EXPECT_EQ(http.requested.count(TOBJGaode::detailAddress("R1")), 2);
    EXPECT_EQ(http.requested.count(TOBJGaode::detailAddress("R2")), 2);
    EXPECT_EQ(http.requested.count(TOBJGaode::detailAddress("R3")), 1);
}

// ---- Answers come later: one request at a time ----------------------------

TEST_F(GaodeDriverTest, DetailsAreAskedForOneAtATimeAndTheLastAnswerTurnsThePage)
{
    answer("P1", { { true, detailJson("1", "211300", "211302") } });
    answer("P2", { { false, {} } });
    answer("P3", { { true, detailJson("3", "211300", "211303") } });
    reportList({ "p1$$$P1$$$x", "short", "p2$$$P2$$$x", "p3$$$P3$$$x" });

    EXPECT_EQ(tickHoldingAnswers(), probe);
    EXPECT_EQ(http.inFlightAddresses(), QStringList { TOBJGaode::detailAddress("P1") });

    // Far more ticks than the stall check allows: while an answer is awaited
    // a tick does nothing at all, and the wait is no stall.
    const int stallCount = run.stallCount;
    messages.log.clear();
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(tickHoldingAnswers().isEmpty());
    EXPECT_TRUE(messages.log.isEmpty()) << messages.log.join('\n').toStdString();
    EXPECT_EQ(run.stallCount, stallCount);
    EXPECT_EQ(run.SearchQueue.size(), 2);
    EXPECT_EQ(run.currentStep, 5);
    EXPECT_EQ(http.inFlight.size(), 1);

    EXPECT_TRUE(answerNext().isEmpty());
    EXPECT_EQ(namesAndAddresses(), QStringList { "p1|辽宁省朝阳市双塔区x" });
    EXPECT_EQ(http.inFlightAddresses(), QStringList { TOBJGaode::detailAddress("P2") });
    EXPECT_TRUE(answerNext().isEmpty()); // failed twice: no row, and on to the next
    EXPECT_EQ(run.rowCount, 1);
    EXPECT_EQ(answerNext(), QStringList { "paging" });
    EXPECT_EQ(namesAndAddresses(), (QStringList { "p1|辽宁省朝阳市双塔区x", "p3|辽宁省朝阳市龙城区x" }));
    EXPECT_TRUE(run.pendingIds.isEmpty());
    EXPECT_TRUE(http.inFlight.isEmpty());
    EXPECT_EQ(http.requested,
        (QStringList { TOBJGaode::detailAddress("P1"), TOBJGaode::detailAddress("P2"),
            TOBJGaode::detailAddress("P2"), TOBJGaode::detailAddress("P3") }));
}

// A site slow to bring the next page leaves the one turned away from on
// screen for some ticks. Reading it then is neither a new page (its places
// again, as duplicates) nor, at once, a reason to turn again, which would
// start the slow turn over and keep the run on that page for ever.
TEST_F(GaodeDriverTest, PageStillOnScreenAfterItsTurnIsNeitherReadNorTurnedAgain)
{
    answer("P1", { { true, detailJson("1", "211300", "211302") } });
    answer("P2", { { true, detailJson("2", "211300", "211302") } });
    answer("P3", { { true, detailJson("3", "211300", "211303") } });
    const QStringList first { "p1$$$P1$$$x", "p2$$$P2$$$x" };
    reportList(first);
    EXPECT_EQ(tick(), (QStringList { "probe", "paging" }));
    bridge.Chromium1ProcessMessageReceived(QStringLiteral("updateStep"), { QStringLiteral("3") });

    for (int i = 1; i < TOBJGaode::turnPatience; ++i) {
        EXPECT_EQ(tick(), (QStringList { "probe", "list" }));
        reportList(first);
        EXPECT_EQ(scriptNames(browser.scripts), (QStringList { "probe", "list" })) << "read " << i;
        EXPECT_EQ(run.currentStep, 3);
    }
    // A turn the site lost is asked for again, still without reading the page.
    EXPECT_EQ(tick(), (QStringList { "probe", "list" }));
    reportList(first);
    EXPECT_EQ(scriptNames(browser.scripts), (QStringList { "probe", "list", "paging" }));
    EXPECT_EQ(http.requested.size(), 2);
    EXPECT_EQ(run.duplicateCount, 0);

    // The next page comes.
    EXPECT_EQ(tick(), (QStringList { "probe", "list" }));
    reportList({ "p3$$$P3$$$x" });
    EXPECT_EQ(run.currentStep, 5);
    EXPECT_EQ(tick(), (QStringList { "probe", "paging" }));
    EXPECT_EQ(run.rowCount, 3);

    // The next search may list what the last page of this one did.
    controller.gaode().completedQuery();
    reportList({ "p3$$$P3$$$x" });
    EXPECT_EQ(run.currentStep, 5);
}

TEST_F(GaodeDriverTest, TurnThatEndedOnTheWaitPageIsAskedForAgainAtOnce)
{
    answer("P1", { { true, detailJson("1", "211300", "211302") } });
    const QStringList first { "p1$$$P1$$$x" };
    reportList(first);
    EXPECT_EQ(tick(), (QStringList { "probe", "paging" }));
    bridge.Chromium1ProcessMessageReceived(QStringLiteral("updateStep"), { QStringLiteral("3") });

    browser.currentUrl = pageUrl(Page::Wait);
    EXPECT_TRUE(tick().isEmpty());
    EXPECT_EQ(browser.backs, 1);
    browser.currentUrl = pageUrl(Page::List);
    EXPECT_EQ(tick(), (QStringList { "probe", "list" }));
    reportList(first);
    EXPECT_EQ(scriptNames(browser.scripts), (QStringList { "probe", "list", "paging" }));
    EXPECT_EQ(http.requested.size(), 1);
}

struct AbandonCase
{
    const char *name;
    void (*act)(RunController &);
};

void PrintTo(const AbandonCase &c, std::ostream *os)
{
    *os << c.name;
}

class GaodeAbandonTest : public GaodeDriverTest, public ::testing::WithParamInterface<AbandonCase>
{
};

TEST_P(GaodeAbandonTest, DropsTheRequestInFlightAndTheRestOfThePage)
{
    answer("P1", { { true, detailJson("1", "211300", "211302") } });
    answer("P2", { { true, detailJson("2", "211300", "211302") } });
    reportList({ "p1$$$P1$$$x", "p2$$$P2$$$x" });
    tickHoldingAnswers();
    ASSERT_EQ(http.inFlight.size(), 1);
    const IHttpClient::RequestId request = http.inFlight.first().id;

    browser.scripts.clear();
    GetParam().act(controller);

    EXPECT_EQ(http.abandoned, QList<IHttpClient::RequestId> { request });
    EXPECT_TRUE(http.inFlight.isEmpty());
    EXPECT_FALSE(controller.isFetching());
    EXPECT_EQ(run.rowCount, 0);
    EXPECT_FALSE(browser.scripts.contains(TOBJGaode::pagingScript));
}

INSTANTIATE_TEST_SUITE_P(Abandon, GaodeAbandonTest,
    ::testing::Values(AbandonCase { "Stop", [](RunController &c) { c.stopBtnClick(); } },
        AbandonCase { "NewRun", [](RunController &c) { c.caijiClick(); } }),
    [](const ::testing::TestParamInfo<AbandonCase> &info) { return std::string(info.param.name); });

TEST_F(GaodeDriverTest, EmptyAndShortItemsAreSkipped)
{
    bridge.Chromium1ProcessMessageReceived(
        QStringLiteral("setListId"), { QStringLiteral("@@@@@@nameonly@@@") });
    EXPECT_EQ(tick(), (QStringList { "probe", "paging" }));
    EXPECT_TRUE(http.requested.isEmpty());
}

TEST_F(GaodeDriverTest, PlaceIdCannotChangeTheRequestedAddress)
{
    const QString origin = SiteTable::current().gaode;
    const QString id = QStringLiteral("B0/../x?y=1&z#f 号");
    EXPECT_EQ(TOBJGaode::detailAddress(id),
        origin + "/detail/get/detail?id=B0%2F..%2Fx%3Fy%3D1%26z%23f%20%E5%8F%B7");
    EXPECT_EQ(TOBJGaode::placeAddress(id), origin + "/place/B0%2F..%2Fx%3Fy%3D1%26z%23f%20%E5%8F%B7");

    answer(id, { { true, tooFastJson } });
    reportList({ QStringLiteral("n$$$") + id + QStringLiteral("$$$x") });
    tick();
    EXPECT_EQ(http.requested.value(0), TOBJGaode::detailAddress(id));
    EXPECT_EQ(browser.loads.value(0), TOBJGaode::placeAddress(id));
}

// ---- Addresses: the site's pages whatever the scheme ----------------------

struct SchemeCase
{
    const char *name;
    QByteArray origin; // the configured Gaode origin
    QByteArray waitOrigin; // the configured wait-page origin
    QString pageScheme; // the scheme the browser shows
};

class GaodeSchemeTest : public GaodeDriverTest, public ::testing::WithParamInterface<SchemeCase>
{
protected:
    QString page(const QString &host, const QString &path) const
    {
        return GetParam().pageScheme + QStringLiteral("://") + host + path;
    }
};

TEST_P(GaodeSchemeTest, PagesAreKnownByHostAndPathAndAddressesTakeTheOriginsScheme)
{
    const SchemeCase &c = GetParam();
    ScopedEnv gaode("ORVANE_SITE_GAODE", c.origin);
    ScopedEnv wait("ORVANE_SITE_GAODE_WAIT", c.waitOrigin);
    const QString site = QStringLiteral("www.amap.com");
    EXPECT_TRUE(TOBJGaode::isResultList(page(site, "/search?query=a&page=2")));
    EXPECT_TRUE(TOBJGaode::isPlacePage(page(site, "/place/B01")));
    EXPECT_TRUE(TOBJGaode::isVerifyPage(page(site, "/verify?back=x")));
    EXPECT_TRUE(TOBJGaode::isWaitPage(page(QStringLiteral("wait.amap.com"), "/wait.html?t=1")));
    EXPECT_FALSE(TOBJGaode::isResultList(page(site, "/place/B01")));
    EXPECT_FALSE(TOBJGaode::isPlacePage(page(QStringLiteral("wait.amap.com"), "/place/B01")));
    EXPECT_FALSE(TOBJGaode::isWaitPage(page(site, "/wait.html")));

    EXPECT_EQ(TOBJGaode::detailAddress("B01"), QString::fromLatin1(c.origin) + "/detail/get/detail?id=B01");
    EXPECT_EQ(TOBJGaode::placeAddress("B01"), QString::fromLatin1(c.origin) + "/place/B01");

    // The detour back to the list ends on the list whatever its scheme.
    run.currentStep = 99;
    browser.currentUrl = page(site, "/place/B01");
    tick();
    EXPECT_EQ(browser.backs, 1);
    browser.currentUrl = page(site, "/search?query=a");
    EXPECT_EQ(tick(), (QStringList { "probe", "list" }));
    EXPECT_EQ(run.currentStep, 3);
}

INSTANTIATE_TEST_SUITE_P(Schemes, GaodeSchemeTest,
    ::testing::Values(
        SchemeCase { "HttpsSiteHttpsPages", "https://www.amap.com", "https://wait.amap.com", "https" },
        SchemeCase { "HttpSiteRedirectedToHttps", "http://www.amap.com", "http://wait.amap.com", "https" },
        SchemeCase { "HttpsSiteHttpPages", "https://www.amap.com", "https://wait.amap.com", "http" }),
    [](const ::testing::TestParamInfo<SchemeCase> &info) { return std::string(info.param.name); });

TEST_F(GaodeDriverTest, TooFastOnTheThirdPlaceDetoursAndFetchesThePageAgain)
{
    answer("P1", { { true, detailJson("1", "211300", "211302") } });
    answer("P2", { { true, detailJson("2", "211300", "211302") } });
    answer("P3", { { true, tooFastJson }, { true, detailJson("3", "211300", "211303") } });
    answer("P4", { { true, detailJson("4", "211300", "211303") } });
    const QStringList page { "p1$$$P1$$$x", "p2$$$P2$$$x", "p3$$$P3$$$x", "p4$$$P4$$$x" };
    reportList(page);
    const QStringList pending = run.pendingIds;

    EXPECT_EQ(tick(), probe); // no paging after a throttled answer
    EXPECT_EQ(run.rowCount, 2);
    EXPECT_EQ(browser.loads, QStringList { TOBJGaode::placeAddress("P3") });
    EXPECT_TRUE(panels.panel2);
    EXPECT_EQ(run.pendingIds, pending);
    EXPECT_EQ(http.requested.size(), 3);
    EXPECT_EQ(run.currentStep, 5);

    // Next tick: still step 5 on the place page, so back and reload.
    EXPECT_EQ(tick(), QStringList { "gone" });
    EXPECT_EQ(run.currentStep, 99);
    EXPECT_FALSE(panels.panel2);
    EXPECT_EQ(browser.backs, 1);
    EXPECT_EQ(browser.reloads, 1);

    // Back on the list: step 3 reads it, and every id of the page is asked for again.
    browser.currentUrl = pageUrl(Page::List);
    EXPECT_EQ(tick(), (QStringList { "probe", "list" }));
    reportList(page);
    EXPECT_EQ(tick(), (QStringList { "probe", "paging" }));
    EXPECT_EQ(namesAndAddresses(),
        (QStringList { "p1|辽宁省朝阳市双塔区x", "p2|辽宁省朝阳市双塔区x", "p3|辽宁省朝阳市龙城区x",
            "p4|辽宁省朝阳市龙城区x" }));
    EXPECT_EQ(run.duplicateCount, 2);
    EXPECT_EQ(http.requested.size(), 7);
}

TEST_F(GaodeDriverTest, FourthVisitToStep10EndsTheSearchWithoutACounter)
{
    run.currentStep = 10;
    int visits = 0;
    for (int i = 0; i < 12 && run.currentStep != 1; ++i) {
        if (run.currentStep == 10)
            ++visits;
        tick();
        // The paging script finds no next page and reports 10.
        if (browser.scripts.contains(TOBJGaode::pagingScript))
            bridge.Chromium1ProcessMessageReceived(QStringLiteral("updateStep"), { QStringLiteral("10") });
    }
    EXPECT_EQ(visits, 4);
    EXPECT_EQ(run.currentStep, 1);
    EXPECT_EQ(run.currentDistrict, QStringLiteral("双塔区"));
    EXPECT_EQ(run.pageEndCount, 0);
}

TEST_F(GaodeDriverTest, NewRowsRestartTheCountOfStep10Visits)
{
    answer("P1", { { true, detailJson("1", "211300", "211302") } });
    run.currentStep = 10;
    run.pageEndCount = 2;
    tick(); // third visit
    EXPECT_EQ(run.pageEndCount, 3);
    reportList({ "p1$$$P1$$$x" }); // a late list with a new place
    EXPECT_EQ(run.pageEndCount, 0);
    tick();
    EXPECT_EQ(run.rowCount, 1);
    bridge.Chromium1ProcessMessageReceived(QStringLiteral("updateStep"), { QStringLiteral("10") });
    tick();
    EXPECT_EQ(run.currentStep, 5);
    EXPECT_EQ(run.SearchQueue.size(), 2);
}

TEST_F(GaodeDriverTest, EmptyQueueAtTheEndStopsTheRun)
{
    run.SearchQueue.clear();
    run.currentStep = 10;
    run.pageEndCount = 3;
    tick();
    EXPECT_EQ(run.currentStep, 999);
    EXPECT_FALSE(timer1.enabled);
    EXPECT_EQ(browser.loads, QStringList { QStringLiteral("about:blank") });
}

} // namespace
