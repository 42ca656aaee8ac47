/*
 * Drives the map-site driver one tick at a time through the fake browser, HTTP client and page
 * bridge that EngineFixture supplies. It checks which page scripts each tick runs, how the
 * driver's step moves, and which rows reach the result table. Scripts are compared by short names
 * that scriptName takes from the built-in site rules, with the trailing page probe dropped. Detail
 * requests are answered from canned replies keyed by detail address. tickHoldingAnswers and
 * answerNext let a test hold those replies and release them one by one. Later sections cover stall
 * detection, region lookup, name cleaning, escaping of ids and scheme handling.
 */
#include "engine/sites/GaodeDriver.h"

#include "data/RegionTable.h"
#include "data/ResultTable.h"
#include "engine/CollectionRun.h"
#include "engine/PageBridge.h"
#include "engine/SiteTable.h"
#include "engine/SiteRules.h"
#include "support/EngineFixture.h"
#include "support/ScopedEnv.h"

#include <QFile>
#include <gtest/gtest.h>
#include <optional>

namespace {

using Step = GaodeDriver::Step;

// Kinds of page the fake browser can show. pageUrl turns each one into an address under the
// default origins.
enum class Page { Start, List, Place, Verify, Wait, Elsewhere };

QString pageUrl(Page page)
{
    // Uses the default origins on every call, not any environment override.
    const SiteTable sites = SiteTable::defaults();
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
        // The wait page is served from an origin of its own, not the main site's.
        return sites.gaodeWait + QStringLiteral("/wait.html?t=1");
    case Page::Elsewhere:
        // A host that none of the driver's page checks recognise.
        return QStringLiteral("http://elsewhere.example/");
    }
    // Reached only by a value outside the enum, since the switch has no default.
    return QString();
}

// A detail record shaped like the site's: the members the driver reads are
// each followed by another member, and the city code comes first so that the
// district-code pattern has to skip "city_adcode".
QByteArray detailJson(const QString &telephone, const QString &cityCode, const QString &districtCode)
{
    // %1 is the telephone, %2 the city code and %3 the district code. The multi-argument arg fills
    // all three in one pass, so a value containing '%' is not substituted again.
    return QStringLiteral(
        "{\"status\":\"1\",\"data\":{\"base\":{\"name\":\"n\",\"city_adcode\":\"%2\",\"telephone\":"
        "\"%1\",\"address\":\"a\"},\"spec\":{\"code\":\"%3\",\"level\":\"3\"}}}")
        .arg(telephone, cityCode, districtCode)
        .toUtf8();
}

// A reply that the driver treats as being throttled, as TooFastOnTheThirdPlace shows.
const QByteArray tooFastJson = "{\"status\":\"6\",\"data\":\"too fast\"}";

QString scriptName(const QString &script)
{
    // Each script is matched by exact text against the built-in rules, so an altered copy of a
    // script comes back under its full text.
    if (script == SiteRules::builtIn(Site::Gaode).script(QStringLiteral("sliderProbe")))
        return QStringLiteral("probe");
    if (script == SiteRules::builtIn(Site::Gaode).script(QStringLiteral("sliderGone")))
        return QStringLiteral("gone");
    if (script == SiteRules::builtIn(Site::Gaode).script(QStringLiteral("list")))
        return QStringLiteral("list");
    if (script == SiteRules::builtIn(Site::Gaode).script(QStringLiteral("paging")))
        return QStringLiteral("paging");
    if (script == SiteRules::builtIn(Site::Gaode).script(QStringLiteral("pageCounter")))
        return QStringLiteral("counter");
    // The search script embeds the search text, so it is recognised by its fixed prefix instead.
    if (script.startsWith(QStringLiteral("$(\"#searchipt\").val(")))
        return QStringLiteral("search");
    // Unknown scripts are returned unchanged, so a failed comparison shows the whole script.
    return script;
}

// The scripts by short name; the page probe that ends every tick is left out.
QStringList scriptNames(const QStringList &scripts)
{
    QStringList names;
    for (const QString &script : scripts) {
        if (script != SiteRules::builtIn(Site::Gaode).probe())
            names.append(scriptName(script));
    }
    return names;
}

// The run a Gaode test starts with.
RunSettings chaoyangRun()
{
    // Province and city share the first box, separated by a space. The search tests show that the
    // district is inserted after them.
    return *RunSettings::fromBoxes(
        Site::Gaode, QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), QString(), false, false);
}

class GaodeDriverTest : public EngineFixture
{
protected:
    // A Gaode run on "辽宁 朝阳" whose queue is built, its start page still
    // opening and the browser on the result list, with nothing loaded or
    // logged yet as far as the tests see.
    void SetUp() override
    {
        // startRun loads the start page and writes to the log. The loads and the log are cleared
        // below so that each test sees only what it causes.
        EngineFixture::SetUp();
        ASSERT_TRUE(collector.startRun(chaoyangRun()));
        // The queue is filled by hand and marked as built, so the first tick does not build it
        // again.
        run.queueBuilt = true;
        run.searchQueue
            = QList<SearchEntry> { chaoyang(QStringLiteral("双塔区")), chaoyang(QStringLiteral("龙城区")) };
        // The browser is already on the list while the collector still counts as opening.
        browser.currentUrl = pageUrl(Page::List);
        browser.loads.clear();
        seen.log.clear();
    }

    GaodeDriver &driver() { return collector.gaode(); }

    // Puts the driver at `step`; none leaves the start page opening after
    // two load ends of its sub-frames, when the search is typed.
    void putAt(std::optional<Step> step)
    {
        if (step) {
            driver().setStep(*step);
            return;
        }
        // Frame names are arbitrary. Each load end reports HTTP status 200.
        bridge().loadEnd(QStringLiteral("f1"), 200);
        bridge().loadEnd(QStringLiteral("f2"), 200);
    }

    // One test deletes this file to force region lookups to fail.
    QString regionFile() const { return dataFolder() + QStringLiteral("/cityarea.txt"); }

    // One tick, its detail requests answered at once; returns the scripts
    // it ran, by short name.
    QStringList tick() { return scriptNames(EngineFixture::tick()); }
    // Like tick, except that detail requests stay in flight until answerNext releases them one at
    // a time.
    QStringList tickHoldingAnswers() { return scriptNames(EngineFixture::tickHoldingAnswers()); }
    QStringList answerNext()
    {
        // Cleared first, so the result holds only the scripts this answer caused.
        browser.scripts.clear();
        // EXPECT and not ASSERT, because gtest's ASSERT needs a function that returns void.
        EXPECT_TRUE(http.answerNext());
        return scriptNames(browser.scripts);
    }

    // What the list script, run at the step that reads the list, reports
    // for entries "name$$$id$$$address".
    void reportList(const QStringList &entries)
    {
        // The step is moved only when needed, so a test already reading the list keeps its state.
        // While the collector is still opening, the step is set regardless.
        if (collector.isOpening() || driver().step() != Step::ReadList)
            driver().setStep(Step::ReadList);
        QString ids;
        // Each entry gets a leading @@@. For example, {"a$$$A1$$$x", "b$$$B1"} becomes
        // "@@@a$$$A1$$$x@@@b$$$B1", whose empty first item the driver skips.
        for (const QString &entry : entries)
            ids += QStringLiteral("@@@") + entry;
        // Calls the page-side callback through the bridge, as the list script would.
        pageCall(QStringLiteral("setListId"), { ids });
    }

    void answer(const QString &id, QList<FakeHttpClient::Reply> replies)
    {
        // Replies for one address are used in order. Two entries let the first try fail and the
        // retry succeed.
        http.replies.insert(driver().detailAddress(id), replies);
    }

    // Grid columns 2 and 4 (name and address) of every data row.
    QStringList namesAndAddresses() const
    {
        QStringList rows;
        // Data rows are numbered from 1 to rowCount.
        for (int r = 1; r <= run.rowCount; ++r)
            rows.append(table.cell(2, r) + QLatin1Char('|') + table.cell(4, r));
        return rows;
    }
};

// ---- The tick: which script runs where, and what the defences do ----------

// The step as the log writes it: 0 while the start page is still opening
// after two load ends, when the search is typed.
int numberOf(std::optional<Step> step)
{
    // The log writes the step as its enum value, or 0 while the collector is still opening.
    return step ? static_cast<int>(*step) : 0;
}

struct TickCase
{
    const char *name;
    std::optional<Step> step; // none: still opening
    Page page;
    bool panelShown; // the browser panel is up for the user
    // Visits to the list end already counted before the tick.
    int pageEndCount;
    QStringList scripts;
    // none: the collector must still be opening after the tick.
    std::optional<Step> stepAfter;
    bool panelShownAfter;
    // Back and reload calls made on the fake browser during the tick.
    int backs;
    int reloads;
    int pageEndCountAfter;
    const char *logLine; // a line the tick must write, or empty
};

// Prints only the name, so a failing row is reported by its label and not as raw struct bytes.
void PrintTo(const TickCase &c, std::ostream *os)
{
    *os << c.name;
}

class GaodeTickTest : public GaodeDriverTest, public ::testing::WithParamInterface<TickCase>
{
};

TEST_P(GaodeTickTest, RunsTheScriptOfItsStepAndPage)
{
    const TickCase &c = GetParam();
    putAt(c.step);
    browser.currentUrl = pageUrl(c.page);
    if (c.panelShown)
        collector.showVerification(Verification::InPage);
    driver().setPageEndCount(c.pageEndCount);
    // Cleared after the setup calls, so the first two log lines are the tick's own: the step, then
    // the page.
    seen.log.clear();

    EXPECT_EQ(tick(), c.scripts);
    EXPECT_EQ(driver().stepNumber(), numberOf(c.stepAfter));
    EXPECT_EQ(collector.isOpening(), !c.stepAfter.has_value());
    EXPECT_EQ(collector.verification() != Verification::None, c.panelShownAfter);
    EXPECT_EQ(browser.backs, c.backs);
    EXPECT_EQ(browser.reloads, c.reloads);
    EXPECT_EQ(driver().pageEndCount(), c.pageEndCountAfter);
    // The logged step is the one the tick started at, not the step it ends on.
    EXPECT_EQ(seen.log.value(0), QStringLiteral(" step:") + QString::number(numberOf(c.step)));
    EXPECT_EQ(seen.log.value(1), pageUrl(c.page));
    // Rows with an empty logLine skip this check. On failure the whole log is printed.
    if (*c.logLine)
        EXPECT_TRUE(seen.log.contains(QString::fromUtf8(c.logLine))) << seen.log.join('\n').toStdString();
}

// What a tick that only probes the page runs.
const QStringList probe { "probe" };
// Makes "still opening" readable in the rows below.
constexpr std::nullopt_t opening = std::nullopt;

// With the panel up, the "gone" script replaces the probe. Leaving a place page or the wait page
// runs no script and only goes back. ListEnd at count 2 records a third visit; at count 3 the
// fourth visit resets the count and types the next search.
INSTANTIATE_TEST_SUITE_P(Steps, GaodeTickTest,
    ::testing::Values(TickCase { "SearchWhileOpening", opening, Page::Start, false, 0, { "probe", "search" },
                          opening, false, 0, 0, 0, "" },
        TickCase { "SearchAtTypeSearch", Step::TypeSearch, Page::List, false, 0, { "probe", "search" },
            Step::TypeSearch, false, 0, 0, 0, "" },
        TickCase { "ListAtReadList", Step::ReadList, Page::List, false, 0, { "probe", "list" },
            Step::ReadList, false, 0, 0, 0, "" },
        TickCase { "ListAtReadListHidesThePanel", Step::ReadList, Page::List, true, 0, { "gone", "list" },
            Step::ReadList, false, 0, 0, 0, "" },
        TickCase { "PlacePageAtReadListGoesBack", Step::ReadList, Page::Place, false, 0, probe,
            Step::GoingBack, false, 1, 1, 0, "checkPlaceBack()" },
        TickCase { "PlacePageAtFetchDetailsGoesBack", Step::FetchDetails, Page::Place, true, 0, { "gone" },
            Step::GoingBack, false, 1, 1, 0, "checkPlaceBack()" },
        TickCase { "PagingAtFetchDetails", Step::FetchDetails, Page::List, false, 0, { "probe", "paging" },
            Step::FetchDetails, false, 0, 0, 0, "" },
        TickCase { "FetchDetailsOffTheListWaits", Step::FetchDetails, Page::Elsewhere, false, 0, probe,
            Step::FetchDetails, false, 0, 0, 0, "" },
        TickCase { "ListEndCountsAVisit", Step::ListEnd, Page::List, false, 2, { "probe", "counter" },
            Step::FetchDetails, false, 0, 0, 3, "" },
        TickCase { "ListEndFourthVisitEndsTheSearch", Step::ListEnd, Page::List, false, 3,
            { "probe", "counter" }, Step::TypeSearch, false, 0, 0, 0, "completed la" },
        TickCase { "GoingBackOffTheListGoesBack", Step::GoingBack, Page::Place, true, 0, {}, Step::GoingBack,
            false, 1, 0, 0, "step=99 goback" },
        TickCase { "GoingBackBackOnTheListReadsIt", Step::GoingBack, Page::List, false, 0,
            { "probe", "list" }, Step::ReadList, false, 0, 0, 0, "goback done change to 3" },
        TickCase { "WaitPageIsLeftFirst", Step::GoingBack, Page::Wait, true, 0, {}, Step::GoingBack, true, 1,
            0, 0, "" },
        TickCase { "VerifyPageShowsThePanel", Step::FetchDetails, Page::Verify, false, 0, { "gone" },
            Step::SliderShown, true, 0, 0, 0, "" },
        TickCase { "SliderStepShowsThePanel", Step::SliderShown, Page::List, false, 0, probe,
            Step::SliderShown, true, 0, 0, 0, "" },
        TickCase { "SliderShownProbesForItsEnd", Step::SliderShown, Page::List, true, 0, { "gone" },
            Step::SliderShown, true, 0, 0, 0, "" }),
    [](const ::testing::TestParamInfo<TickCase> &info) { return std::string(info.param.name); });

TEST_F(GaodeDriverTest, WaitPageIsLoggedByItsAddress)
{
    browser.currentUrl = pageUrl(Page::Wait);
    tick();
    // The third log line is the wait page's address without its query.
    EXPECT_EQ(seen.log.value(2), SiteTable::defaults().gaodeWait + QStringLiteral("/wait.html"));
}

TEST_F(GaodeDriverTest, FirstTickBuildsTheQueueOnce)
{
    // Restarts with an unbuilt queue, so that the first tick of the new run builds it.
    collector.stopRun();
    browser.loads.clear();
    ASSERT_TRUE(collector.startRun(chaoyangRun()));
    ASSERT_EQ(collector.activeSite(), Site::Gaode);
    ASSERT_EQ(browser.loads, QStringList { SiteTable::defaults().gaode + QStringLiteral("/") });
    // While the start page is opening, the tick runs only the probe, yet it builds the queue.
    EXPECT_EQ(tick(), probe); // still opening: nothing but the slider probe
    EXPECT_EQ(run.searchQueue,
        (QList<SearchEntry> { chaoyang(QStringLiteral("双塔区")), chaoyang(QStringLiteral("龙城区")) }));
    // Once one entry is removed by hand, a tick that rebuilt the queue would restore the size to
    // 2.
    run.searchQueue.removeFirst();
    tick();
    EXPECT_EQ(run.searchQueue.size(), 1);
}

TEST_F(GaodeDriverTest, SearchScriptCarriesTheSearchTextAsALiteral)
{
    driver().setStep(Step::TypeSearch);
    tick();
    // Index 1 follows the probe. The search text is region, district and category, each followed
    // by a space. With no district, this gives two spaces in the middle.
    EXPECT_EQ(browser.scripts.value(1),
        QStringLiteral("$(\"#searchipt\").val(\"辽宁 朝阳  餐饮 \"); "
                       "$(\"#searchbtn i:first-child\").click(); "
                       "app.updateStep(\"3\");"));

    collector.stopRun();
    // A category holding a quote and a backslash checks that both are escaped with a backslash
    // inside the JavaScript string.
    ASSERT_TRUE(start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐\"饮\\"), Site::Gaode));
    driver().setStep(Step::TypeSearch);
    tick();
    // Moves the run to the first queued district, so the next typed search includes it.
    collector.completedQuery();
    ASSERT_EQ(run.search.district, QStringLiteral("双塔区"));
    tick();
    EXPECT_EQ(browser.scripts.value(1),
        QStringLiteral("$(\"#searchipt\").val(\"辽宁 朝阳 双塔区 餐\\\"饮\\\\ \"); "
                       "$(\"#searchbtn i:first-child\").click(); "
                       "app.updateStep(\"3\");"));
}

// ---- Stall check ----------------------------------------------------------

TEST_F(GaodeDriverTest, StallGivesUpAfterElevenStillTicksAndRetypesAtOnce)
{
    driver().setStep(Step::FetchDetails);
    browser.currentUrl = pageUrl(Page::Elsewhere); // fetching details off the list does nothing
    // Eleven ticks without progress are tolerated.
    for (int i = 0; i < 11; ++i)
        tick();
    EXPECT_EQ(driver().step(), Step::FetchDetails);
    EXPECT_FALSE(seen.log.contains(QStringLiteral("dead step=5")));

    // The twelfth tick gives up: it logs the dead step, moves to the first queued district and
    // types its search on the same tick.
    EXPECT_EQ(tick(), (QStringList { "probe", "search" }));
    EXPECT_TRUE(seen.log.contains(QStringLiteral("dead step=5")));
    EXPECT_EQ(run.search.district, QStringLiteral("双塔区"));
    EXPECT_EQ(driver().step(), Step::TypeSearch);
}

struct NeverGivenUpCase
{
    const char *name;
    std::optional<Step> step; // none: still opening
    bool panelShown; // the browser panel is up for the user
};

void PrintTo(const NeverGivenUpCase &c, std::ostream *os)
{
    *os << c.name;
}

class GaodeNeverGivenUpTest : public GaodeDriverTest, public ::testing::WithParamInterface<NeverGivenUpCase>
{
};

TEST_P(GaodeNeverGivenUpTest, StallNeverGivesUpWhileTheSliderIsShownOrBeforeTheStart)
{
    putAt(GetParam().step);
    if (GetParam().panelShown)
        collector.showVerification(Verification::InPage);
    browser.currentUrl = pageUrl(Page::Elsewhere);
    // Thirty ticks is well past the eleven tolerated, so any stall counting would show.
    for (int i = 0; i < 30; ++i)
        tick();
    // Zero, not merely under the limit: these waits are not counted at all.
    EXPECT_EQ(run.stallCount, 0);
    EXPECT_EQ(run.searchQueue.size(), 2);
    EXPECT_FALSE(seen.log.join('\n').contains(QStringLiteral("dead step=")));
}

INSTANTIATE_TEST_SUITE_P(Waits, GaodeNeverGivenUpTest,
    ::testing::Values(NeverGivenUpCase { "SliderShown", Step::SliderShown, true },
        NeverGivenUpCase { "PanelUpWhileFetchingDetails", Step::FetchDetails, true },
        NeverGivenUpCase { "StartPageOpening", std::nullopt, false }),
    [](const ::testing::TestParamInfo<NeverGivenUpCase> &info) { return std::string(info.param.name); });

TEST_F(GaodeDriverTest, StepOrEitherCountCountsAsProgress)
{
    const auto add = [this](const QString &title) {
        table.addListing(title, QStringLiteral("13800000000"), QStringLiteral("一路"), {}, {});
    };
    // Three kinds of progress, each run for twenty ticks: a changing step, a new distinct row on
    // each tick, and the same title on each tick, which is new once and then a duplicate.
    const std::function<void(int)> changes[] = {
        [this](int i) { driver().setStep(i % 2 ? Step::FetchDetails : Step::ReadList); },
        [&add](int i) { add(QStringLiteral("店%1").arg(i)); }, // a new row each tick
        [&add](int) { add(QStringLiteral("甲店")); }, // a new row, then duplicates
    };
    for (const auto &change : changes) {
        run.stallCount = 0;
        driver().setStep(Step::FetchDetails);
        browser.currentUrl = pageUrl(Page::Elsewhere);
        for (int i = 0; i < 20; ++i) {
            change(i);
            tick();
            // ReadList would read the list; what matters is that nothing is given up.
        }
        EXPECT_EQ(run.stallCount, 0);
        EXPECT_EQ(run.searchQueue.size(), 2);
    }
    // Only the third change makes duplicates: twenty adds of one title give 1 new row and 19
    // duplicates.
    EXPECT_EQ(run.duplicateCount, 19);
}

// ---- Places into rows -----------------------------------------------------

TEST_F(GaodeDriverTest, PlacesBecomeRowsWithRegionAddressAndCleanedNames)
{
    // The semicolon in B01's telephones becomes a space in the row. B03's codes are not in the
    // region table, so that place is requested but gives no row.
    answer(QStringLiteral("B01"), { { true, detailJson("0421-2812345;13912345678", "211300", "211302") } });
    answer(QStringLiteral("B02"), { { true, detailJson("", "211300", "211303") } });
    answer(QStringLiteral("B03"), { { true, detailJson("0421-1", "990100", "990101") } });
    // The name's list number and no-break space are removed. The blank in "龙城 饭店" stays.
    reportList({ QStringLiteral("1.老王\u00A0面馆$$$B01$$$友谊大街1号"),
        QStringLiteral("12.龙城 饭店$$$B02$$$"), QStringLiteral("3.无省份$$$B03$$$某路") });
    ASSERT_EQ(driver().step(), Step::FetchDetails);

    // All three answers arrive within the tick, so the page is finished and paging runs at once.
    EXPECT_EQ(tick(), (QStringList { "probe", "paging" }));

    EXPECT_EQ(namesAndAddresses(),
        (QStringList { QStringLiteral("老王面馆|辽宁省朝阳市双塔区友谊大街1号"),
            QStringLiteral("龙城 饭店|辽宁省朝阳市龙城区") }));
    // Row number, cleaned name, telephones joined by a space, joined address, then the region and
    // category as the run's search used them.
    EXPECT_EQ(table.rowTexts(1),
        (QStringList { "1", QStringLiteral("老王面馆"), "0421-2812345 13912345678",
            QStringLiteral("辽宁省朝阳市双塔区友谊大街1号"), QStringLiteral("辽宁 朝阳"),
            QStringLiteral("餐饮 ") }));
    EXPECT_TRUE(driver().pendingIds().isEmpty());
    // One request per place, including the place whose region is unknown.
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

// A district or city missing from the table is left out of the address. The city part is whatever
// name the table holds for the city code. An unknown province or missing codes give no row at all.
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
    // A reply without base or spec members has no codes, so it gives no row, yet the page still
    // finishes and pages on.
    answer(QStringLiteral("B01"), { { true, "{\"status\":\"1\",\"data\":{}}" } });
    reportList({ QStringLiteral("名称$$$B01$$$路") });
    EXPECT_EQ(tick(), (QStringList { "probe", "paging" }));
    EXPECT_EQ(run.rowCount, 0);
}

TEST_F(GaodeDriverTest, LineBreaksInsideTheRecordAreRemovedBeforeMatching)
{
    // CR and LF sit inside the city line, the telephone value and the district code. The row shows
    // they are stripped from the whole body before matching, so "2113\n02" reads as 211302.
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
    EXPECT_EQ(GaodeDriver::cleanName(GetParam().in), GetParam().out);
}

// Each list number and dot is removed at its first occurrence only. 12 goes whole rather than
// leaving a digit. In 21 only the "1." goes. No-break spaces are removed while ordinary blanks
// stay.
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
    // A1 and A2 share one district and B1 has another, so the three places in a row cost two
    // reads.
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
    // The pair is the city code followed by the district code.
    EXPECT_EQ(driver().regionCache().codePair, QStringLiteral("211300211302"));
    EXPECT_EQ(driver().regionCache().provinceCode, QStringLiteral("210000"));
    EXPECT_EQ(driver().regionCache().provinceName, QStringLiteral("辽宁省"));
    EXPECT_EQ(driver().regionCache().districtName, QStringLiteral("双塔区"));
}

TEST_F(GaodeDriverTest, UnreadableRegionFileDropsThePlaceAndGoesOn)
{
    answer(QStringLiteral("A1"), { { true, detailJson("1", "211300", "211302") } });
    answer(QStringLiteral("B1"), { { true, detailJson("2", "211300", "211303") } });
    answer(QStringLiteral("A2"), { { true, detailJson("3", "211300", "211302") } });
    reportList({ "a1$$$A1$$$x" });
    tick();
    ASSERT_EQ(run.rowCount, 1);

    // Removing the file only hurts lookups that the cache cannot answer.
    ASSERT_TRUE(QFile::remove(regionFile()));
    reportList({ "b1$$$B1$$$x", "a2$$$A2$$$x" });
    EXPECT_EQ(tick(), (QStringList { "probe", "paging" }));
    // b1 needs the file and is dropped; a2's district is still in the cache.
    EXPECT_EQ(namesAndAddresses(), (QStringList { "a1|辽宁省朝阳市双塔区x", "a2|辽宁省朝阳市双塔区x" }));
    // The failure to open the region file is logged.
    EXPECT_TRUE(seen.log.join('\n').contains(QStringLiteral("无法打开地区文件")));
    EXPECT_TRUE(driver().pendingIds().isEmpty());
}

TEST_F(GaodeDriverTest, DetailIsTriedTwiceThenThePlaceIsDropped)
{
    // Each address gets two tries. R1 fails and then succeeds, R2 fails twice and is dropped
    // without a row, and R3 succeeds at once. Rows keep list order.
    answer(QStringLiteral("R1"), { { false, {} }, { true, detailJson("1", "211300", "211302") } });
    answer(QStringLiteral("R2"), { { false, {} } });
    answer(QStringLiteral("R3"), { { true, detailJson("3", "211300", "211303") } });
    reportList({ "r1$$$R1$$$x", "r2$$$R2$$$x", "r3$$$R3$$$x" });
    tick();
    EXPECT_EQ(namesAndAddresses(), (QStringList { "r1|辽宁省朝阳市双塔区x", "r3|辽宁省朝阳市龙城区x" }));
    EXPECT_EQ(http.requested.count(driver().detailAddress("R1")), 2);
    EXPECT_EQ(http.requested.count(driver().detailAddress("R2")), 2);
    EXPECT_EQ(http.requested.count(driver().detailAddress("R3")), 1);
}

// ---- Answers come later: one request at a time ----------------------------

TEST_F(GaodeDriverTest, DetailsAreAskedForOneAtATimeAndTheLastAnswerTurnsThePage)
{
    answer("P1", { { true, detailJson("1", "211300", "211302") } });
    answer("P2", { { false, {} } });
    answer("P3", { { true, detailJson("3", "211300", "211303") } });
    // "short" has no id field, so it is skipped without a request.
    reportList({ "p1$$$P1$$$x", "short", "p2$$$P2$$$x", "p3$$$P3$$$x" });

    // Only the first detail is asked for, and the tick that sends it runs no paging.
    EXPECT_EQ(tickHoldingAnswers(), probe);
    EXPECT_EQ(http.inFlightAddresses(), QStringList { driver().detailAddress("P1") });

    // Far more ticks than the stall check allows: while an answer is awaited
    // a tick does nothing at all, and the wait is no stall.
    const int stallCount = run.stallCount;
    seen.log.clear();
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(tickHoldingAnswers().isEmpty());
    EXPECT_TRUE(seen.log.isEmpty()) << seen.log.join('\n').toStdString();
    EXPECT_EQ(run.stallCount, stallCount);
    EXPECT_EQ(run.searchQueue.size(), 2);
    EXPECT_EQ(driver().step(), Step::FetchDetails);
    EXPECT_EQ(http.inFlight.size(), 1);

    // An answer runs no script until the last one of the page. P2's failed first try is sent again
    // at once.
    EXPECT_TRUE(answerNext().isEmpty());
    EXPECT_EQ(namesAndAddresses(), QStringList { "p1|辽宁省朝阳市双塔区x" });
    EXPECT_EQ(http.inFlightAddresses(), QStringList { driver().detailAddress("P2") });
    EXPECT_TRUE(answerNext().isEmpty()); // failed twice: no row, and on to the next
    EXPECT_EQ(run.rowCount, 1);
    // The last answer of the page runs the paging script.
    EXPECT_EQ(answerNext(), QStringList { "paging" });
    EXPECT_EQ(namesAndAddresses(), (QStringList { "p1|辽宁省朝阳市双塔区x", "p3|辽宁省朝阳市龙城区x" }));
    EXPECT_TRUE(driver().pendingIds().isEmpty());
    EXPECT_TRUE(http.inFlight.isEmpty());
    EXPECT_EQ(http.requested,
        (QStringList { driver().detailAddress("P1"), driver().detailAddress("P2"),
            driver().detailAddress("P2"), driver().detailAddress("P3") }));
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
    // Stands for the page calling back after the paging script, which puts the driver on reading
    // the list.
    pageCall(QStringLiteral("updateStep"), { QStringLiteral("3") });

    // For turnPatience minus one ticks, the unchanged list is neither fetched again nor paged
    // again.
    for (int i = 1; i < SiteRules::builtIn(Site::Gaode).timing(QStringLiteral("turnPatience")); ++i) {
        EXPECT_EQ(tick(), (QStringList { "probe", "list" }));
        reportList(first);
        EXPECT_EQ(scriptNames(browser.scripts), (QStringList { "probe", "list" })) << "read " << i;
        EXPECT_EQ(driver().step(), Step::ReadList);
    }
    // A turn the site lost is asked for again, still without reading the page.
    EXPECT_EQ(tick(), (QStringList { "probe", "list" }));
    reportList(first);
    // On the next tick the turn is asked for again, still without any new request or duplicate.
    EXPECT_EQ(scriptNames(browser.scripts), (QStringList { "probe", "list", "paging" }));
    EXPECT_EQ(http.requested.size(), 2);
    EXPECT_EQ(run.duplicateCount, 0);

    // The next page comes.
    EXPECT_EQ(tick(), (QStringList { "probe", "list" }));
    reportList({ "p3$$$P3$$$x" });
    EXPECT_EQ(driver().step(), Step::FetchDetails);
    EXPECT_EQ(tick(), (QStringList { "probe", "paging" }));
    EXPECT_EQ(run.rowCount, 3);

    // The next search may list what the last page of this one did.
    collector.completedQuery();
    // After completedQuery, the same id counts as a new page and is fetched.
    reportList({ "p3$$$P3$$$x" });
    EXPECT_EQ(driver().step(), Step::FetchDetails);
}

TEST_F(GaodeDriverTest, TurnThatEndedOnTheWaitPageIsAskedForAgainAtOnce)
{
    answer("P1", { { true, detailJson("1", "211300", "211302") } });
    const QStringList first { "p1$$$P1$$$x" };
    reportList(first);
    EXPECT_EQ(tick(), (QStringList { "probe", "paging" }));
    pageCall(QStringLiteral("updateStep"), { QStringLiteral("3") });

    browser.currentUrl = pageUrl(Page::Wait);
    // The wait page sends the browser back and runs no script.
    EXPECT_TRUE(tick().isEmpty());
    EXPECT_EQ(browser.backs, 1);
    browser.currentUrl = pageUrl(Page::List);
    EXPECT_EQ(tick(), (QStringList { "probe", "list" }));
    reportList(first);
    // Back on the unchanged list, the turn is asked for again at once, without waiting for
    // turnPatience.
    EXPECT_EQ(scriptNames(browser.scripts), (QStringList { "probe", "list", "paging" }));
    EXPECT_EQ(http.requested.size(), 1);
}

struct AbandonCase
{
    const char *name;
    // A plain function pointer, which the captureless lambdas below convert to.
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
    reportList({ "p1$$$P1$$$x", "p2$$$P2$$$x" });
    tickHoldingAnswers();
    ASSERT_EQ(http.inFlight.size(), 1);
    // Kept so the check below can show that exactly this request was abandoned.
    const IHttpClient::RequestId request = http.inFlight.first().id;

    browser.scripts.clear();
    GetParam().act(collector);

    // The request held for P1 is the only one abandoned. P2 is never asked for, so no row appears
    // and no paging runs.
    EXPECT_EQ(http.abandoned, QList<IHttpClient::RequestId> { request });
    EXPECT_TRUE(http.inFlight.isEmpty());
    EXPECT_FALSE(collector.isFetching());
    EXPECT_EQ(run.rowCount, 0);
    EXPECT_FALSE(browser.scripts.contains(SiteRules::builtIn(Site::Gaode).script(QStringLiteral("paging"))));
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

TEST_F(GaodeDriverTest, EmptyAndShortItemsAreSkipped)
{
    driver().setStep(Step::ReadList);
    // Three empty items and one with a name only. None has an id, so nothing is requested and the
    // empty page pages on at once.
    pageCall(QStringLiteral("setListId"), { QStringLiteral("@@@@@@nameonly@@@") });
    EXPECT_EQ(tick(), (QStringList { "probe", "paging" }));
    EXPECT_TRUE(http.requested.isEmpty());
}

TEST_F(GaodeDriverTest, PlaceIdCannotChangeTheRequestedAddress)
{
    const QString origin = SiteTable::defaults().gaode;
    // The id holds a slash, dots, query and fragment characters, a space and a non-ASCII
    // character.
    const QString id = QStringLiteral("B0/../x?y=1&z#f 号");
    // Each of these is percent-encoded, with the non-ASCII character as UTF-8 bytes, so the id
    // stays one query value or path segment. The dots stay literal.
    EXPECT_EQ(
        driver().detailAddress(id), origin + "/detail/get/detail?id=B0%2F..%2Fx%3Fy%3D1%26z%23f%20%E5%8F%B7");
    EXPECT_EQ(driver().placeAddress(id), origin + "/place/B0%2F..%2Fx%3Fy%3D1%26z%23f%20%E5%8F%B7");

    // A throttled reply makes the driver load the place page, which checks the encoded place
    // address.
    answer(id, { { true, tooFastJson } });
    reportList({ QStringLiteral("n$$$") + id + QStringLiteral("$$$x") });
    tick();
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
    // Set before fromEnvironment reads them, and held for the whole test by these objects.
    ScopedEnv gaode("ORVANE_SITE_GAODE", c.origin);
    ScopedEnv wait("ORVANE_SITE_GAODE_WAIT", c.waitOrigin);
    AppSettings settings = EngineParts::settingsFor(dataFolder());
    settings.sites = SiteTable::fromEnvironment();
    EngineParts parts(settings);
    GaodeDriver &driver = parts.collector.gaode();

    const QString site = QStringLiteral("www.amap.com");
    // Pages are recognised by host and path whatever their scheme. A place path on the wait host,
    // or the wait path on the main host, is not recognised.
    EXPECT_TRUE(driver.isResultList(page(site, "/search?query=a&page=2")));
    EXPECT_TRUE(driver.isPlacePage(page(site, "/place/B01")));
    EXPECT_TRUE(driver.isVerifyPage(page(site, "/verify?back=x")));
    EXPECT_TRUE(driver.isWaitPage(page(QStringLiteral("wait.amap.com"), "/wait.html?t=1")));
    EXPECT_FALSE(driver.isResultList(page(site, "/place/B01")));
    EXPECT_FALSE(driver.isPlacePage(page(QStringLiteral("wait.amap.com"), "/place/B01")));
    EXPECT_FALSE(driver.isWaitPage(page(site, "/wait.html")));

    // Addresses the driver builds take the configured origin's scheme, even when the browser shows
    // another.
    EXPECT_EQ(driver.detailAddress("B01"), QString::fromLatin1(c.origin) + "/detail/get/detail?id=B01");
    EXPECT_EQ(driver.placeAddress("B01"), QString::fromLatin1(c.origin) + "/place/B01");

    // The detour back to the list ends on the list whatever its scheme.
    ASSERT_TRUE(parts.collector.startRun(chaoyangRun()));
    driver.setStep(Step::GoingBack);
    parts.browser.currentUrl = page(site, "/place/B01");
    parts.collector.tick();
    // From a place page while going back, one tick goes back once.
    EXPECT_EQ(parts.browser.backs, 1);
    parts.browser.currentUrl = page(site, "/search?query=a");
    parts.browser.scripts.clear();
    parts.collector.tick();
    EXPECT_EQ(scriptNames(parts.browser.scripts), (QStringList { "probe", "list" }));
    EXPECT_EQ(driver.step(), Step::ReadList);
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
    const QStringList pending = driver().pendingIds();

    // P3's first reply is throttled. Rows for P1 and P2 stay, P3's place page is loaded, the panel
    // is shown and the pending ids are kept.
    EXPECT_EQ(tick(), probe); // no paging after a throttled answer
    EXPECT_EQ(run.rowCount, 2);
    EXPECT_EQ(browser.loads, QStringList { driver().placeAddress("P3") });
    EXPECT_EQ(collector.verification(), Verification::InPage);
    EXPECT_EQ(driver().pendingIds(), pending);
    EXPECT_EQ(http.requested.size(), 3);
    EXPECT_EQ(driver().step(), Step::FetchDetails);

    // Next tick: still fetching details on the place page, so back and reload.
    EXPECT_EQ(tick(), QStringList { "gone" });
    EXPECT_EQ(driver().step(), Step::GoingBack);
    EXPECT_EQ(collector.verification(), Verification::None);
    EXPECT_EQ(browser.backs, 1);
    EXPECT_EQ(browser.reloads, 1);

    // Back on the list: ReadList reads it, and every id of the page is asked for again.
    browser.currentUrl = pageUrl(Page::List);
    EXPECT_EQ(tick(), (QStringList { "probe", "list" }));
    reportList(page);
    EXPECT_EQ(tick(), (QStringList { "probe", "paging" }));
    EXPECT_EQ(namesAndAddresses(),
        (QStringList { "p1|辽宁省朝阳市双塔区x", "p2|辽宁省朝阳市双塔区x", "p3|辽宁省朝阳市龙城区x",
            "p4|辽宁省朝阳市龙城区x" }));
    // Reading the whole page again asks for P1 and P2 again, and both become duplicates: 2
    // duplicates, and 3 + 4 = 7 requests.
    EXPECT_EQ(run.duplicateCount, 2);
    EXPECT_EQ(http.requested.size(), 7);
}

TEST_F(GaodeDriverTest, FourthVisitToTheListEndEndsTheSearchWithoutACounter)
{
    driver().setStep(Step::ListEnd);
    int visits = 0;
    // The bound of 12 ends the loop even if the search never moves on.
    for (int i = 0; i < 12 && driver().step() != Step::TypeSearch; ++i) {
        if (driver().step() == Step::ListEnd)
            ++visits;
        tick();
        // The paging script finds no next page and reports 10.
        if (browser.scripts.contains(SiteRules::builtIn(Site::Gaode).script(QStringLiteral("paging"))))
            pageCall(QStringLiteral("updateStep"), { QStringLiteral("10") });
    }
    EXPECT_EQ(visits, 4);
    EXPECT_EQ(driver().step(), Step::TypeSearch);
    EXPECT_EQ(run.search.district, QStringLiteral("双塔区"));
    EXPECT_EQ(driver().pageEndCount(), 0);
}

TEST_F(GaodeDriverTest, NewRowsRestartTheCountOfListEndVisits)
{
    answer("P1", { { true, detailJson("1", "211300", "211302") } });
    driver().setStep(Step::ListEnd);
    driver().setPageEndCount(2);
    tick(); // third visit
    EXPECT_EQ(driver().pageEndCount(), 3);
    // A late list with a new place resets the count to 0.
    reportList({ "p1$$$P1$$$x" }); // a late list with a new place
    EXPECT_EQ(driver().pageEndCount(), 0);
    tick();
    EXPECT_EQ(run.rowCount, 1);
    pageCall(QStringLiteral("updateStep"), { QStringLiteral("10") });
    tick();
    // With the count restarted, this visit goes on to fetching details, and the queue is
    // untouched.
    EXPECT_EQ(driver().step(), Step::FetchDetails);
    EXPECT_EQ(run.searchQueue.size(), 2);
}

TEST_F(GaodeDriverTest, EmptyQueueAtTheEndStopsTheRun)
{
    run.searchQueue.clear();
    driver().setStep(Step::ListEnd);
    driver().setPageEndCount(3);
    // With no district left, the fourth visit ends the run: idle state, one Finished ending,
    // timer1 stopped and the browser sent to a blank page.
    tick();
    EXPECT_EQ(collector.state(), CollectorState::Idle);
    EXPECT_EQ(seen.endings, QList<RunEnding> { RunEnding::Finished });
    EXPECT_FALSE(timer1.enabled);
    EXPECT_EQ(browser.loads, QStringList { QStringLiteral("about:blank") });
}

} // namespace
