#include "engine/sites/PagedListDriver.h"

#include "engine/Lane.h"
#include "engine/SiteRules.h"
#include "support/EngineFixture.h"

#include <QJsonArray>
#include <gtest/gtest.h>
#include <string>

namespace {

// The sites whose rules say everything of their pages: one driver for all.
struct ListSite
{
    const char *name;
    Site site;
};

void PrintTo(const ListSite &site, std::ostream *os)
{
    *os << site.name;
}

const ListSite listSites[]
    = { { "Sogou", Site::Sogou }, { "So360", Site::So360 }, { "Tengxun", Site::Tengxun } };

std::string siteName(const ::testing::TestParamInfo<ListSite> &info)
{
    return info.param.name;
}

class PagedListDriverTest : public EngineFixture, public ::testing::WithParamInterface<ListSite>
{
protected:
    Site site() const { return GetParam().site; }
    const SiteRules &rules() const { return collector.rules(site()); }
    FakeBrowser &page() { return *pages.pageOf(site()); }
    PagedListDriver &driver() { return collector.lane(site())->driver(); }

    // Starts a run of 餐饮 in 辽宁 朝阳 on the row's site and loads its start page.
    void startOnSite(const QString &keyword = QStringLiteral("餐饮"))
    {
        ASSERT_TRUE(start(QStringLiteral("辽宁 朝阳"), keyword, site()));
        loadStartPage();
    }
    // The last command the page was sent.
    QJsonObject last() { return page().commands.isEmpty() ? QJsonObject() : page().commands.last(); }
    // A page of three listings, with a next page or without.
    static QJsonObject threeListings(int first, bool hasNext)
    {
        QList<QStringList> listings;
        for (int i = first; i < first + 3; ++i)
            listings.append(
                { QStringLiteral("店%1").arg(i), QStringLiteral("1390421%1").arg(i, 4, 10, QLatin1Char('0')),
                    QStringLiteral("路%1号").arg(i) });
        return listOf(listings, hasNext);
    }
    // Types the first search and has it answered.
    void typeFirstSearch()
    {
        ASSERT_EQ(tick(), QStringList { QStringLiteral("search") });
        ASSERT_TRUE(answerLast("searchTyped"));
    }
    QList<SearchOutcome> outcomes() const
    {
        QList<SearchOutcome> list;
        for (const SearchReport &report : seen.reports)
            list.append(report.outcome);
        return list;
    }
};

// Each tick sends the page script the command of the step the page's last
// answer led to, with the site's selectors as data: search, read, turn, read,
// and after the last page the next search.
TEST_P(PagedListDriverTest, EachTickSendsTheCommandOfItsStep)
{
    startOnSite();
    ASSERT_EQ(tick(), QStringList { QStringLiteral("search") });
    EXPECT_EQ(last().value(QStringLiteral("text")).toString(), QStringLiteral("辽宁 朝阳  餐饮 "));
    EXPECT_EQ(last().value(QStringLiteral("page")).toObject(), rules().page().toJson());
    EXPECT_EQ(last().value(QStringLiteral("patienceMs")).toInt(), rules().timings().turnPatienceMs);
    ASSERT_TRUE(answerLast("searchTyped"));

    EXPECT_EQ(tick(), QStringList { QStringLiteral("read") });
    ASSERT_TRUE(answerLast("listRead", threeListings(1, true)));
    EXPECT_EQ(run.rowCount, 3);
    EXPECT_EQ(tick(), QStringList { QStringLiteral("turn") });
    ASSERT_TRUE(answerLast("pageTurned"));
    EXPECT_EQ(tick(), QStringList { QStringLiteral("read") });
    ASSERT_TRUE(answerLast("listRead", threeListings(4, false)));
    EXPECT_EQ(run.rowCount, 6);
    // The last page read: the search is over, and the next one is typed.
    ASSERT_EQ(seen.reports.size(), 1);
    EXPECT_EQ(seen.reports.first().outcome, SearchOutcome::Done);
    EXPECT_EQ(seen.reports.first().rows, 6);
    EXPECT_EQ(tick(), QStringList { QStringLiteral("search") });
    EXPECT_EQ(last().value(QStringLiteral("text")).toString(), QStringLiteral("辽宁 朝阳 双塔区 餐饮 "));
}

TEST_P(PagedListDriverTest, NothingIsSentWhileTheStartPageOpens)
{
    ASSERT_TRUE(start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), site()));
    EXPECT_EQ(tick(), QStringList());
    EXPECT_EQ(tick(), QStringList());
    loadStartPage();
    EXPECT_EQ(tick(), QStringList { QStringLiteral("search") });
}

// Whatever the user typed reaches the page as data of the command, as typed.
TEST_P(PagedListDriverTest, SearchTextIsDataOfTheCommandAsTyped)
{
    const QString typed = QStringLiteral("a\"b'c\\d</script>e\nf😀");
    // In the keyword box a quoted keyword may hold anything, "" for a quote.
    startOnSite(QStringLiteral("\"") + QString(typed).replace(QLatin1Char('"'), QStringLiteral("\"\""))
        + QStringLiteral("\""));
    ASSERT_EQ(tick(), QStringList { QStringLiteral("search") });
    EXPECT_EQ(last().value(QStringLiteral("text")).toString(),
        QStringLiteral("辽宁 朝阳  ") + typed + QLatin1Char(' '));
}

// An answer to a command the driver no longer waits for says nothing of the
// page now: it moves nothing.
TEST_P(PagedListDriverTest, AnswerToACommandNotAwaitedIsIgnored)
{
    startOnSite();
    typeFirstSearch();
    ASSERT_EQ(tick(), QStringList { QStringLiteral("read") });
    const int stale = last().value(QStringLiteral("id")).toInt() - 1;
    QJsonObject data = threeListings(1, true);
    data.insert(QStringLiteral("id"), stale);
    events().processMessage(siteOrigin(), QStringLiteral("report"),
        { QStringLiteral("listRead"), QString::fromUtf8(QJsonDocument(data).toJson()) });
    EXPECT_EQ(run.rowCount, 0);
    EXPECT_EQ(driver().step(), PagedListDriver::Step::ReadList);
}

// Nothing the rules know on the page for the rules' stall ticks: the search
// is given up as unrecognised and the next one is typed at the next tick.
TEST_P(PagedListDriverTest, PageShowingNothingKnownIsGivenUpAfterTheStallTicks)
{
    startOnSite();
    typeFirstSearch();
    const int stallTicks = rules().timings().stallTicks;
    for (int i = 1; i < stallTicks; ++i) {
        ASSERT_EQ(tick(), QStringList { QStringLiteral("read") }) << i;
        ASSERT_TRUE(answerLast("nothing"));
    }
    EXPECT_TRUE(seen.reports.isEmpty());
    EXPECT_EQ(tick(), QStringList());
    EXPECT_EQ(outcomes(), QList<SearchOutcome> { SearchOutcome::Unrecognized });
    EXPECT_EQ(tick(), QStringList { QStringLiteral("search") });
}

// How a search ends after its first page. A turn that finds no next page
// ends it at once. A next page offered that did not come within the turn's
// patience is read again: a list that stays is the last page (a link that
// turns nowhere), a list that came late is the next page (a slow or
// throttled site), whose listings count.
TEST_P(PagedListDriverTest, TurnThatBringsNoNewPageEndsTheSearchOnceTheListStays)
{
    const struct
    {
        const char *name;
        bool offered;
        QList<QJsonObject> readsAfter; // the lists the reads after the turn find
        int rows;
    } endings[] = {
        { "none offered", false, {}, 3 },
        { "offered, the list stays", true, { threeListings(1, true) }, 3 },
        { "offered, the page comes late", true, { threeListings(4, false) }, 6 },
    };
    for (const auto &ending : endings) {
        SCOPED_TRACE(ending.name);
        seen.reports.clear();
        startOnSite();
        typeFirstSearch();
        ASSERT_EQ(tick(), QStringList { QStringLiteral("read") });
        ASSERT_TRUE(answerLast("listRead", threeListings(1, true)));
        ASSERT_EQ(tick(), QStringList { QStringLiteral("turn") });
        ASSERT_TRUE(answerLast("lastPage", QJsonObject { { QStringLiteral("offered"), ending.offered } }));
        for (const QJsonObject &list : ending.readsAfter) {
            EXPECT_TRUE(outcomes().isEmpty()) << "ended before the list was read again";
            ASSERT_EQ(tick(), QStringList { QStringLiteral("read") });
            ASSERT_TRUE(answerLast("listRead", list));
        }
        EXPECT_EQ(outcomes(), QList<SearchOutcome> { SearchOutcome::Done });
        EXPECT_EQ(run.rowCount, ending.rows);
        collector.stopRun();
        collector.clearTable();
    }
}

TEST_P(PagedListDriverTest, SignOfNoResultsEndsTheSearchWithoutRows)
{
    startOnSite();
    typeFirstSearch();
    ASSERT_EQ(tick(), QStringList { QStringLiteral("read") });
    ASSERT_TRUE(answerLast("noResults"));
    EXPECT_EQ(outcomes(), QList<SearchOutcome> { SearchOutcome::NoResults });
    EXPECT_EQ(run.rowCount, 0);
}

// A list that is still the one turned away from (the turn said it was done,
// the site had not drawn the new page) is not taken twice; when it stays,
// that was the last page.
TEST_P(PagedListDriverTest, ListThatStaysTheOneTurnedFromIsNotTakenTwiceAndEndsTheSearch)
{
    startOnSite();
    typeFirstSearch();
    ASSERT_EQ(tick(), QStringList { QStringLiteral("read") });
    ASSERT_TRUE(answerLast("listRead", threeListings(1, true)));
    ASSERT_EQ(tick(), QStringList { QStringLiteral("turn") });
    ASSERT_TRUE(answerLast("pageTurned"));
    for (int i = 0; i < PagedListDriver::SameListReads; ++i) {
        ASSERT_EQ(tick(), QStringList { QStringLiteral("read") });
        ASSERT_TRUE(answerLast("listRead", threeListings(1, true)));
    }
    EXPECT_EQ(run.rowCount, 3);
    EXPECT_EQ(run.duplicateCount, 0);
    EXPECT_EQ(outcomes(), QList<SearchOutcome> { SearchOutcome::Done });
}

// A page that still shows the last search's list when the next search reads
// it has not brought the new one yet: that list is read again, and taken as
// the search's own only if it stays.
TEST_P(PagedListDriverTest, LastSearchsListStillShownIsReadAgainBeforeItIsTaken)
{
    startOnSite();
    typeFirstSearch();
    ASSERT_EQ(tick(), QStringList { QStringLiteral("read") });
    ASSERT_TRUE(answerLast("listRead", threeListings(1, false)));
    ASSERT_EQ(seen.reports.size(), 1);
    typeFirstSearch();
    ASSERT_EQ(tick(), QStringList { QStringLiteral("read") });
    ASSERT_TRUE(answerLast("listRead", threeListings(1, false)));
    EXPECT_EQ(seen.reports.size(), 1) << "the old list ended the new search";
    EXPECT_EQ(run.duplicateCount, 0);
    ASSERT_EQ(tick(), QStringList { QStringLiteral("read") });
    ASSERT_TRUE(answerLast("listRead", threeListings(4, false)));
    EXPECT_EQ(run.rowCount, 6);
    ASSERT_EQ(seen.reports.size(), 2);

    // A list that stays is the search's own: two searches may list the same.
    typeFirstSearch();
    for (int i = 0; i < PagedListDriver::SameListReads; ++i) {
        ASSERT_EQ(tick(), QStringList { QStringLiteral("read") });
        ASSERT_TRUE(answerLast("listRead", threeListings(4, false)));
    }
    EXPECT_EQ(seen.reports.size(), 3);
    EXPECT_EQ(run.duplicateCount, 3);
}

// A site that loads a new document for each result page has turned once
// that document is there, whether or not the page script could say so.
TEST_P(PagedListDriverTest, NewDocumentAfterATurnIsTheTurnedPage)
{
    startOnSite();
    typeFirstSearch();
    ASSERT_EQ(tick(), QStringList { QStringLiteral("read") });
    ASSERT_TRUE(answerLast("listRead", threeListings(1, true)));
    ASSERT_EQ(tick(), QStringList { QStringLiteral("turn") });
    events().loadEnd(QString(), 200);
    EXPECT_EQ(driver().step(), PagedListDriver::Step::ReadList);
    EXPECT_EQ(tick(), QStringList { QStringLiteral("read") });
}

// The site asks for a person: the lane waits without counting a stall. A
// slider is solved in the page, whose next list ends the wait; a code is
// typed into the window, the site's own entry hidden meanwhile.
TEST_P(PagedListDriverTest, VerificationIsWaitedForWithoutCountingAStall)
{
    startOnSite();
    typeFirstSearch();
    ASSERT_EQ(tick(), QStringList { QStringLiteral("read") });
    ASSERT_TRUE(answerLast("verificationShown"));
    const bool code = rules().codeEntry().has_value();
    EXPECT_EQ(collector.verification(site()), code ? Verification::Code : Verification::InPage);
    EXPECT_EQ(collector.state(), CollectorState::WaitingForVerification);
    if (code)
        EXPECT_EQ(last().value(QStringLiteral("do")).toString(), QStringLiteral("hideCodeEntry"));
    for (int i = 0; i < rules().timings().stallTicks * 2; ++i) {
        const QStringList sent = tick();
        if (!code && !sent.isEmpty())
            ASSERT_TRUE(answerLast("verificationShown"));
    }
    EXPECT_TRUE(seen.reports.isEmpty());
    if (code) {
        EXPECT_FALSE(collector.submitVerificationCode(QString()));
        EXPECT_EQ(seen.boxes, QStringList { QStringLiteral("请输入验证码") });
        ASSERT_TRUE(collector.submitVerificationCode(QStringLiteral("a'b\"c")));
        EXPECT_EQ(last().value(QStringLiteral("do")).toString(), QStringLiteral("submitCode"));
        EXPECT_EQ(last().value(QStringLiteral("text")).toString(), QStringLiteral("a'b\"c"));
        EXPECT_EQ(collector.verification(site()), Verification::None);
        ASSERT_EQ(tick(), QStringList { QStringLiteral("read") });
    } else {
        // The slider solved in the page: the next read finds the list.
        ASSERT_EQ(tick(), QStringList { QStringLiteral("read") });
    }
    ASSERT_TRUE(answerLast("listRead", threeListings(1, false)));
    EXPECT_EQ(collector.verification(site()), Verification::None);
    EXPECT_EQ(outcomes(), QList<SearchOutcome> { SearchOutcome::Done });
}

INSTANTIATE_TEST_SUITE_P(Sites, PagedListDriverTest, ::testing::ValuesIn(listSites), siteName);

// On a quick tick (the tests'), a turn keeps its patience: the ticks while the
// page script waits for the next list send nothing and count no stall.
class PagedListPatienceTest : public ::testing::Test, protected TestDataFolder
{
};

TEST_F(PagedListPatienceTest, TurnUnderWayIsWaitedForUpToThePatienceOfTheRules)
{
    ASSERT_TRUE(isReady());
    AppSettings settings = EngineParts::settingsFor(dataFolder());
    settings.tickMs = 300;
    EngineParts parts(settings);
    const std::optional<RunSettings> run = RunSettings::fromBoxes(
        Site::Sogou, QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), QString(), false, false);
    ASSERT_TRUE(run && parts.collector.startRun(*run));
    IBrowserEvents &events = *parts.pages.eventsOf(Site::Sogou);
    events.loadEnd(QString(), 200);
    const auto answer = [&](const char *event, QJsonObject data = {}) {
        data.insert(QStringLiteral("id"), parts.browser.commands.last().value(QStringLiteral("id")));
        events.processMessage(parts.collector.settings().sites.sogou, QStringLiteral("report"),
            { QString::fromLatin1(event), QString::fromUtf8(QJsonDocument(data).toJson()) });
    };
    const auto tick = [&] {
        parts.browser.commands.clear();
        parts.fireTimers();
        return parts.browser.commandNames();
    };
    ASSERT_EQ(tick(), QStringList { QStringLiteral("search") });
    answer("searchTyped");
    ASSERT_EQ(tick(), QStringList { QStringLiteral("read") });
    answer("listRead", listOf({ { QStringLiteral("店1"), QString(), QString() } }, true));
    ASSERT_EQ(tick(), QStringList { QStringLiteral("turn") });
    const int patience = parts.collector.rules(Site::Sogou).timings().turnPatienceMs;
    const int waiting = (patience - 1) / 300;
    ASSERT_GT(waiting, parts.collector.rules(Site::Sogou).timings().stallTicks);
    for (int i = 0; i < waiting; ++i)
        ASSERT_EQ(tick(), QStringList()) << i;
    EXPECT_TRUE(parts.seen.reports.isEmpty());
    // Past its patience the turn's answer is taken for lost: it is asked again.
    parts.clock.ms += patience;
    EXPECT_EQ(tick(), QStringList { QStringLiteral("turn") });
}

} // namespace
