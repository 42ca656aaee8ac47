#include "engine/sites/GaodeDriver.h"

#include "data/RegionTable.h"
#include "data/ResultTable.h"
#include "engine/CollectionRun.h"
#include "engine/Lane.h"
#include "engine/SiteRules.h"
#include "engine/SiteTable.h"
#include "support/EngineFixture.h"
#include "support/ScopedEnv.h"

#include <QFile>
#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

using Step = PagedListDriver::Step;

enum class Page { List, Place, Verify, Wait };

QString pageUrl(Page page)
{
    const SiteTable sites = SiteTable::defaults();
    switch (page) {
    case Page::List:
        return sites.gaode + QStringLiteral("/search?query=x&page=1");
    case Page::Place:
        return sites.gaode + QStringLiteral("/place/B0FFG");
    case Page::Verify:
        return sites.gaode + QStringLiteral("/verify?from=search");
    case Page::Wait:
        return sites.gaodeWait + QStringLiteral("/wait.html?t=1");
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

// The run a Gaode test starts with.
RunSettings chaoyangRun()
{
    return *RunSettings::fromBoxes(
        Site::Gaode, QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), QString(), false, false);
}

// A Gaode list entry as the page script reads it: "name|id|address".
QJsonObject gaodeList(const QStringList &entries, bool hasNext = true, const QString &counter = QString())
{
    QJsonArray items;
    for (const QString &entry : entries) {
        const QStringList parts = entry.split(QLatin1Char('|'));
        items.append(QJsonObject { { QStringLiteral("title"), parts.value(0) },
            { QStringLiteral("id"), parts.value(1) }, { QStringLiteral("address"), parts.value(2) } });
    }
    return QJsonObject { { QStringLiteral("items"), items }, { QStringLiteral("hasNext"), hasNext },
        { QStringLiteral("counter"), counter } };
}

class GaodeDriverTest : public EngineFixture
{
protected:
    // A Gaode run on "辽宁 朝阳" whose first search is typed and whose page
    // shows the result list, with nothing requested or logged yet as far as
    // the tests see.
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(collector.startRun(chaoyangRun()));
        loadStartPage(Site::Gaode);
        ASSERT_EQ(tick(), QStringList { QStringLiteral("search") });
        ASSERT_TRUE(answerLast("searchTyped"));
        browser.currentUrl = pageUrl(Page::List);
        browser.loads.clear();
        seen.log.clear();
    }

    GaodeDriver &driver() { return static_cast<GaodeDriver &>(collector.lane(Site::Gaode)->driver()); }

    QString regionFile() const { return dataFolder() + QStringLiteral("/cityarea.txt"); }

    // The next tick reads the list, and the page answers with these entries;
    // their detail requests stay in flight.
    void readList(const QStringList &entries, bool hasNext = true)
    {
        ASSERT_EQ(tickHoldingAnswers(), QStringList { QStringLiteral("read") });
        ASSERT_TRUE(answerLast("listRead", gaodeList(entries, hasNext)));
    }

    void answer(const QString &id, QList<FakeHttpClient::Reply> replies)
    {
        http.replies.insert(driver().detailAddress(id), replies);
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

// ---- Places into rows -----------------------------------------------------

TEST_F(GaodeDriverTest, PlacesBecomeRowsWithRegionAddressAndCleanedNames)
{
    answer(QStringLiteral("B01"), { { true, detailJson("0421-2812345;13912345678", "211300", "211302") } });
    answer(QStringLiteral("B02"), { { true, detailJson("", "211300", "211303") } });
    answer(QStringLiteral("B03"), { { true, detailJson("0421-1", "990100", "990101") } });
    readList({ QStringLiteral("1.老王\u00A0面馆|B01|友谊大街1号"), QStringLiteral("12.龙城 饭店|B02|"),
        QStringLiteral("3.无省份|B03|某路") });
    http.answerAll();

    EXPECT_EQ(namesAndAddresses(),
        (QStringList { QStringLiteral("老王面馆|辽宁省朝阳市双塔区友谊大街1号"),
            QStringLiteral("龙城 饭店|辽宁省朝阳市龙城区") }));
    EXPECT_EQ(table.rowTexts(1),
        (QStringList { "1", QStringLiteral("老王面馆"), "0421-2812345 13912345678",
            QStringLiteral("辽宁省朝阳市双塔区友谊大街1号"), QStringLiteral("辽宁 朝阳"),
            QStringLiteral("餐饮 ") }));
    EXPECT_EQ(http.requested.size(), 3);
    // The page taken, the next tick turns it.
    EXPECT_EQ(tick(), QStringList { QStringLiteral("turn") });
}

struct AddressCase
{
    const char *name;
    QString cityCode;
    QString districtCode;
    QString listAddress;
    QString address; // empty: no row
};

class GaodeAddressTest : public GaodeDriverTest, public ::testing::WithParamInterface<AddressCase>
{
};

TEST_P(GaodeAddressTest, JoinsProvinceCityDistrictAndListAddress)
{
    const AddressCase &c = GetParam();
    answer(QStringLiteral("B01"), { { true, detailJson("13912345678", c.cityCode, c.districtCode) } });
    readList({ QStringLiteral("名称|B01|") + c.listAddress });
    http.answerAll();
    if (c.address.isEmpty()) {
        EXPECT_EQ(run.rowCount, 0);
    } else {
        ASSERT_EQ(run.rowCount, 1);
        EXPECT_EQ(table.cell(4, 1), c.address);
    }
}

INSTANTIATE_TEST_SUITE_P(Regions, GaodeAddressTest,
    ::testing::Values(AddressCase { "Full", "211300", "211302", "友谊大街1号",
                          QStringLiteral("辽宁省朝阳市双塔区友谊大街1号") },
        AddressCase { "NoListAddressField", "211300", "211302", "", QStringLiteral("辽宁省朝阳市双塔区") },
        AddressCase { "DistrictNotInTable", "211300", "211399", "友谊大街1号",
            QStringLiteral("辽宁省朝阳市友谊大街1号") },
        AddressCase { "CityNotInTable", "219900", "211302", "路", QStringLiteral("辽宁省双塔区路") },
        AddressCase { "Municipality", "110100", "110105", "路", QStringLiteral("北京市市辖区朝阳区路") },
        AddressCase { "ProvinceNotInTable", "990100", "990101", "路", QString() },
        AddressCase { "NoCodes", "", "", "路", QString() }),
    [](const ::testing::TestParamInfo<AddressCase> &info) { return std::string(info.param.name); });

TEST_F(GaodeDriverTest, DetailWithoutMembersAddsNoRow)
{
    answer(QStringLiteral("B01"), { { true, "{\"status\":\"1\",\"data\":{}}" } });
    readList({ QStringLiteral("名称|B01|路") });
    http.answerAll();
    EXPECT_EQ(run.rowCount, 0);
    EXPECT_EQ(tick(), QStringList { QStringLiteral("turn") });
}

TEST_F(GaodeDriverTest, LineBreaksInsideTheRecordAreRemovedBeforeMatching)
{
    const QByteArray body
        = "{\"data\":{\"base\":{\"city_adcode\":\"211300\",\r\n\"telephone\":\"0421-\r\n2812345\","
          "\n\"x\":1},\"code\":\"2113\n02\",\"y\":2}}";
    answer(QStringLiteral("B01"), { { true, body } });
    readList({ QStringLiteral("名称|B01|路") });
    http.answerAll();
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
    EXPECT_EQ(GaodeDriver::cleanName(GetParam().in), GetParam().out);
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
    const int before = RegionTable::loadCount();
    readList({ "a1|A1|x", "a2|A2|x", "b1|B1|x" });
    http.answerAll();
    EXPECT_EQ(RegionTable::loadCount() - before, 2);
    EXPECT_EQ(run.rowCount, 3);

    // The cache outlives the page: the same district on the next page reads
    // nothing, another one reads the file again.
    ASSERT_EQ(tick(), QStringList { QStringLiteral("turn") });
    ASSERT_TRUE(answerLast("pageTurned"));
    readList({ "b1|B1|x" });
    http.answerAll();
    EXPECT_EQ(RegionTable::loadCount() - before, 2);
    ASSERT_EQ(tick(), QStringList { QStringLiteral("turn") });
    ASSERT_TRUE(answerLast("pageTurned"));
    readList({ "a3|A3|x" });
    http.answerAll();
    EXPECT_EQ(RegionTable::loadCount() - before, 3);
}

TEST_F(GaodeDriverTest, UnreadableRegionFileDropsThePlaceAndGoesOn)
{
    answer(QStringLiteral("A1"), { { true, detailJson("1", "211300", "211302") } });
    answer(QStringLiteral("B1"), { { true, detailJson("2", "211300", "211303") } });
    answer(QStringLiteral("A2"), { { true, detailJson("3", "211300", "211302") } });
    readList({ "a1|A1|x" });
    http.answerAll();
    ASSERT_EQ(run.rowCount, 1);

    ASSERT_TRUE(QFile::remove(regionFile()));
    ASSERT_EQ(tick(), QStringList { QStringLiteral("turn") });
    ASSERT_TRUE(answerLast("pageTurned"));
    readList({ "b1|B1|x", "a2|A2|x" });
    http.answerAll();
    // b1 needs the file and is dropped; a2's district is still in the cache.
    EXPECT_EQ(namesAndAddresses(), (QStringList { "a1|辽宁省朝阳市双塔区x", "a2|辽宁省朝阳市双塔区x" }));
    EXPECT_TRUE(seen.log.join('\n').contains(QStringLiteral("无法打开地区文件")));
    EXPECT_EQ(tick(), QStringList { QStringLiteral("turn") });
}

TEST_F(GaodeDriverTest, DetailIsTriedTwiceThenThePlaceIsDropped)
{
    answer(QStringLiteral("R1"), { { false, {} }, { true, detailJson("1", "211300", "211302") } });
    answer(QStringLiteral("R2"), { { false, {} } });
    answer(QStringLiteral("R3"), { { true, detailJson("3", "211300", "211303") } });
    readList({ "r1|R1|x", "r2|R2|x", "r3|R3|x" });
    http.answerAll();
    EXPECT_EQ(namesAndAddresses(), (QStringList { "r1|辽宁省朝阳市双塔区x", "r3|辽宁省朝阳市龙城区x" }));
    EXPECT_EQ(http.requested.count(driver().detailAddress("R1")), 2);
    EXPECT_EQ(http.requested.count(driver().detailAddress("R2")), 2);
    EXPECT_EQ(http.requested.count(driver().detailAddress("R3")), 1);
}

// ---- Answers come later: one request at a time ----------------------------

TEST_F(GaodeDriverTest, DetailsAreAskedForOneAtATimeAndTheTicksMeanwhileDoNothing)
{
    answer("P1", { { true, detailJson("1", "211300", "211302") } });
    answer("P2", { { false, {} } });
    answer("P3", { { true, detailJson("3", "211300", "211303") } });
    readList({ "p1|P1|x", "no id||x", "p2|P2|x", "p3|P3|x" });
    EXPECT_EQ(http.inFlightAddresses(), QStringList { driver().detailAddress("P1") });

    // Far more ticks than the stall check allows: while an answer is awaited
    // a tick does nothing at all, and the wait is no stall.
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(tickHoldingAnswers().isEmpty());
    EXPECT_TRUE(seen.reports.isEmpty());
    EXPECT_EQ(http.inFlight.size(), 1);

    EXPECT_TRUE(http.answerNext());
    EXPECT_EQ(namesAndAddresses(), QStringList { "p1|辽宁省朝阳市双塔区x" });
    EXPECT_EQ(http.inFlightAddresses(), QStringList { driver().detailAddress("P2") });
    EXPECT_TRUE(http.answerNext()); // failed twice: no row, and on to the next
    EXPECT_EQ(run.rowCount, 1);
    EXPECT_TRUE(http.answerNext());
    EXPECT_EQ(namesAndAddresses(), (QStringList { "p1|辽宁省朝阳市双塔区x", "p3|辽宁省朝阳市龙城区x" }));
    EXPECT_TRUE(http.inFlight.isEmpty());
    EXPECT_EQ(http.requested,
        (QStringList { driver().detailAddress("P1"), driver().detailAddress("P2"),
            driver().detailAddress("P2"), driver().detailAddress("P3") }));
    EXPECT_EQ(tick(), QStringList { QStringLiteral("turn") });
}

// The page counter at its last page ends the search, also where the page
// still shows a "next" button.
TEST_F(GaodeDriverTest, CounterAtItsLastPageEndsTheSearch)
{
    answer("P1", { { true, detailJson("1", "211300", "211302") } });
    ASSERT_EQ(tickHoldingAnswers(), QStringList { QStringLiteral("read") });
    ASSERT_TRUE(answerLast("listRead", gaodeList({ "p1|P1|x" }, true, QStringLiteral(" 3/3页 "))));
    EXPECT_TRUE(seen.reports.isEmpty()) << "the page's places come first";
    http.answerAll();
    ASSERT_EQ(seen.reports.size(), 1);
    EXPECT_EQ(seen.reports.first().outcome, SearchOutcome::Done);
    EXPECT_EQ(seen.reports.first().rows, 1);
}

TEST_F(GaodeDriverTest, TurnThatEndedOnTheWaitPageIsAskedForAgain)
{
    answer("P1", { { true, detailJson("1", "211300", "211302") } });
    readList({ "p1|P1|x" });
    http.answerAll();
    ASSERT_EQ(tick(), QStringList { QStringLiteral("turn") });
    browser.currentUrl = pageUrl(Page::Wait);
    events(Site::Gaode).loadEnd(QString(), 200);

    EXPECT_TRUE(tick().isEmpty());
    EXPECT_EQ(browser.backs, 1);
    browser.currentUrl = pageUrl(Page::List);
    EXPECT_EQ(tick(), QStringList { QStringLiteral("turn") });
    EXPECT_EQ(http.requested.size(), 1);
}

// The slider's page of its own: the user solves it there; nothing is sent to
// it, and the wait is no stall.
TEST_F(GaodeDriverTest, VerifyPageIsWaitedOnWithoutCommands)
{
    browser.currentUrl = pageUrl(Page::Verify);
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE(tick().isEmpty());
    EXPECT_EQ(collector.verification(), Verification::InPage);
    EXPECT_TRUE(seen.reports.isEmpty());
    browser.currentUrl = pageUrl(Page::List);
    ASSERT_EQ(tick(), QStringList { QStringLiteral("read") });
    ASSERT_TRUE(answerLast("listRead", gaodeList({ "p1|P1|x" }, false)));
    EXPECT_EQ(collector.verification(), Verification::None);
}

struct AbandonCase
{
    const char *name;
    void (*act)(Collector &);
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
    readList({ "p1|P1|x", "p2|P2|x" });
    ASSERT_EQ(http.inFlight.size(), 1);
    const IHttpClient::RequestId request = http.inFlight.first().id;

    GetParam().act(collector);

    EXPECT_EQ(http.abandoned, QList<IHttpClient::RequestId> { request });
    EXPECT_TRUE(http.inFlight.isEmpty());
    EXPECT_EQ(run.rowCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Abandon, GaodeAbandonTest,
    ::testing::Values(AbandonCase { "Stop", [](Collector &c) { c.stopRun(); } },
        // No run starts while one is on: a new run comes after a stop.
        AbandonCase { "StopAndNewRun",
            [](Collector &c) {
                c.stopRun();
                ASSERT_TRUE(c.startRun(chaoyangRun()));
            } }),
    [](const ::testing::TestParamInfo<AbandonCase> &info) { return std::string(info.param.name); });

TEST_F(GaodeDriverTest, PlaceIdCannotChangeTheRequestedAddress)
{
    const QString origin = SiteTable::defaults().gaode;
    const QString id = QStringLiteral("B0/../x?y=1&z#f 号");
    EXPECT_EQ(
        driver().detailAddress(id), origin + "/detail/get/detail?id=B0%2F..%2Fx%3Fy%3D1%26z%23f%20%E5%8F%B7");
    EXPECT_EQ(driver().placeAddress(id), origin + "/place/B0%2F..%2Fx%3Fy%3D1%26z%23f%20%E5%8F%B7");

    answer(id, { { true, tooFastJson } });
    readList({ QStringLiteral("n|") + id + QStringLiteral("|x") });
    http.answerAll();
    EXPECT_EQ(http.requested.value(0), driver().detailAddress(id));
    EXPECT_EQ(browser.loads.value(0), driver().placeAddress(id));
}

// ---- Addresses: the site's pages whatever the scheme ----------------------

struct SchemeCase
{
    const char *name;
    QByteArray origin; // the configured Gaode origin
    QByteArray waitOrigin; // the configured wait-page origin
    QString pageScheme; // the scheme the browser shows
};

// Each case has a collector of its own, whose sites are read from the
// environment as the program reads them at start-up.
class GaodeSchemeTest : public ::testing::TestWithParam<SchemeCase>, protected TestDataFolder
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
    ASSERT_TRUE(isReady());
    ScopedEnv gaode("ORVANE_SITE_GAODE", c.origin);
    ScopedEnv wait("ORVANE_SITE_GAODE_WAIT", c.waitOrigin);
    AppSettings settings = EngineParts::settingsFor(dataFolder());
    settings.sites = SiteTable::fromEnvironment();
    EngineParts parts(settings);
    ASSERT_TRUE(parts.collector.startRun(chaoyangRun()));
    GaodeDriver &driver = static_cast<GaodeDriver &>(parts.collector.lane(Site::Gaode)->driver());

    const QString site = QStringLiteral("www.amap.com");
    EXPECT_TRUE(driver.isResultList(page(site, "/search?query=a&page=2")));
    EXPECT_TRUE(driver.isPlacePage(page(site, "/place/B01")));
    EXPECT_TRUE(driver.isVerifyPage(page(site, "/verify?back=x")));
    EXPECT_TRUE(driver.isWaitPage(page(QStringLiteral("wait.amap.com"), "/wait.html?t=1")));
    EXPECT_FALSE(driver.isResultList(page(site, "/place/B01")));
    EXPECT_FALSE(driver.isPlacePage(page(QStringLiteral("wait.amap.com"), "/place/B01")));
    EXPECT_FALSE(driver.isWaitPage(page(site, "/wait.html")));

    EXPECT_EQ(driver.detailAddress("B01"), QString::fromLatin1(c.origin) + "/detail/get/detail?id=B01");
    EXPECT_EQ(driver.placeAddress("B01"), QString::fromLatin1(c.origin) + "/place/B01");

    // The detour back to the list ends on the list whatever its scheme.
    parts.pages.eventsOf(Site::Gaode)->loadEnd(QString(), 200);
    parts.pages.eventsOf(Site::Gaode)->loadEnd(QStringLiteral("f1"), 200);
    parts.browser.currentUrl = page(site, "/place/B01");
    parts.fireTimers();
    EXPECT_EQ(parts.browser.backs, 1);
    EXPECT_EQ(parts.browser.reloads, 1);
    parts.fireTimers();
    EXPECT_EQ(parts.browser.backs, 2) << "still not on the list";
    parts.browser.currentUrl = page(site, "/search?query=a");
    parts.browser.commands.clear();
    parts.fireTimers();
    EXPECT_EQ(parts.browser.commandNames(), QStringList { QStringLiteral("read") });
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
    const QStringList page { "p1|P1|x", "p2|P2|x", "p3|P3|x", "p4|P4|x" };
    readList(page);
    http.answerAll();

    EXPECT_EQ(run.rowCount, 2);
    EXPECT_EQ(browser.loads, QStringList { driver().placeAddress("P3") });
    EXPECT_EQ(collector.verification(), Verification::InPage);
    EXPECT_EQ(http.requested.size(), 3);

    // Next tick, on the place page: back and reload.
    browser.currentUrl = pageUrl(Page::Place);
    EXPECT_TRUE(tick().isEmpty());
    EXPECT_EQ(collector.verification(), Verification::None);
    EXPECT_EQ(browser.backs, 1);
    EXPECT_EQ(browser.reloads, 1);

    // Back on the list: it is read, and every place of the page asked for again.
    browser.currentUrl = pageUrl(Page::List);
    readList(page);
    http.answerAll();
    EXPECT_EQ(namesAndAddresses(),
        (QStringList { "p1|辽宁省朝阳市双塔区x", "p2|辽宁省朝阳市双塔区x", "p3|辽宁省朝阳市龙城区x",
            "p4|辽宁省朝阳市龙城区x" }));
    EXPECT_EQ(run.duplicateCount, 2);
    EXPECT_EQ(http.requested.size(), 7);
    EXPECT_EQ(tick(), QStringList { QStringLiteral("turn") });
}

TEST_F(GaodeDriverTest, LastPageOfTheLastSearchEndsTheRunAndBlanksThePage)
{
    answer("P1", { { true, detailJson("1", "211300", "211302") } });
    // Through the city's searches, each with one page and no next.
    for (int i = 0; i < 100 && collector.isRunning(); ++i) {
        const QStringList sent = tickHoldingAnswers();
        if (sent == QStringList { QStringLiteral("search") })
            ASSERT_TRUE(answerLast("searchTyped"));
        else if (sent == QStringList { QStringLiteral("read") })
            ASSERT_TRUE(answerLast("listRead", gaodeList({ "p1|P1|x" }, false)));
        http.answerAll();
    }
    EXPECT_EQ(collector.state(), CollectorState::Idle);
    EXPECT_EQ(seen.endings, QList<RunEnding> { RunEnding::Finished });
    EXPECT_TRUE(runningTimers().empty());
    EXPECT_EQ(browser.loads.last(), QStringLiteral("about:blank"));
}

} // namespace
