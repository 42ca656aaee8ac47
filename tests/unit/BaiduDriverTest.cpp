#include "engine/sites/BaiduDriver.h"

#include "engine/Lane.h"
#include "engine/SiteTable.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

namespace {

using Step = PagedListDriver::Step;

QString capturedAddress(int n, const QString &kind = QStringLiteral("qt=s&wd=x"))
{
    return SiteTable::defaults().baidu
        + QStringLiteral("/?newmap=1&reqflag=pcmap&biz=1&from=webmap&da_par=direct&pcevaname=pc4.1&") + kind
        + QStringLiteral("&pn=") + QString::number(n);
}

class BaiduDriverTest : public EngineFixture
{
protected:
    // A Baidu run on "辽宁 朝阳" whose first search is typed.
    void startTyped()
    {
        ASSERT_TRUE(start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), Site::Baidu));
        loadStartPage();
        ASSERT_EQ(tick(), QStringList { QStringLiteral("search") });
        ASSERT_TRUE(answerLast("searchTyped"));
    }

    // The page received its own search request `n`, whose answer is `answer`.
    void capture(int n, const QByteArray &answer)
    {
        http.replies[capturedAddress(n)] = { { true, answer } };
        events().resourceResponse(capturedAddress(n));
    }

    BaiduDriver &driver() { return static_cast<BaiduDriver &>(collector.lane(Site::Baidu)->driver()); }
    CapturedRequests &captured() { return driver().capturedRequests(); }

    QStringList titles() const
    {
        QStringList list;
        for (int r = 1; r <= run.rowCount; ++r)
            list.append(table.cell(2, r));
        return list;
    }
};

// The site's answer is read where the rules say its places are, as JSON:
// its escapes as JSON means them; a status, or a text that is no JSON,
// brings no place.
struct AnswerRow
{
    const char *name;
    QByteArray body;
    QStringList titles;
};

void PrintTo(const AnswerRow &row, std::ostream *os)
{
    *os << row.name;
}

class BaiduAnswerTest : public BaiduDriverTest, public ::testing::WithParamInterface<AnswerRow>
{
};

TEST_P(BaiduAnswerTest, PlacesOfTheAnswerBecomeRows)
{
    startTyped();
    capture(7, GetParam().body);
    tick();
    EXPECT_EQ(titles(), GetParam().titles);
    EXPECT_EQ(http.requested, QStringList { capturedAddress(7) });
    EXPECT_TRUE(captured().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Answers, BaiduAnswerTest,
    ::testing::Values(
        AnswerRow { "Plain", R"({"content":[{"name":"a","tel":"(0421)1,(0421)2","addr":"b"},{"name":"c"}]})",
            { "a", "c" } },
        AnswerRow { "ApostropheInAName", R"({"content":[{"name":"Joe's"}]})", { "Joe's" } },
        AnswerRow { "UnicodeEscapesReadAsJsonMeansThem", R"({"content":[{"name":"\u5c0f\u9986\u0022"}]})",
            { QStringLiteral("小馆\"") } },
        AnswerRow { "ScriptBreakoutIsNoJson", R"({"content":[]});app.report("listRead","{}");//)", {} },
        AnswerRow { "StatusAnswer", R"({"result":{"type":1},"content":[{"name":"x"}]})", {} },
        // A place without a name is no row of the table.
        AnswerRow { "FieldThatIsNoText", R"({"content":[{"name":{"x":1}},{"name":"b"}]})", { "b" } },
        AnswerRow { "Empty", "", {} }),
    [](const ::testing::TestParamInfo<AnswerRow> &info) { return std::string(info.param.name); });

// Only the site's own search requests of a typed search are kept: not the
// start page's, not another path's, not the suggestion box's.
TEST_F(BaiduDriverTest, OnlyTheSearchRequestsOfATypedSearchAreCaptured)
{
    ASSERT_TRUE(start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), Site::Baidu));
    loadStartPage();
    events().resourceResponse(capturedAddress(0));
    EXPECT_TRUE(captured().isEmpty()) << "before the search is typed";
    ASSERT_EQ(tick(), QStringList { QStringLiteral("search") });
    ASSERT_TRUE(answerLast("searchTyped"));

    events().resourceResponse(capturedAddress(1));
    events().resourceResponse(capturedAddress(2, QStringLiteral("qt=con&wd=x")));
    events().resourceResponse(capturedAddress(3, QStringLiteral("qt=s&type=searchBox")));
    events().resourceResponse(capturedAddress(4, QStringLiteral("qt=ext&wd=x")));
    events().resourceResponse(SiteTable::defaults().baidu + QStringLiteral("/other?qt=s&pn=1"));
    EXPECT_EQ(captured().snapshot(),
        (QStringList { capturedAddress(1), capturedAddress(2, QStringLiteral("qt=con&wd=x")) }));
    EXPECT_EQ(
        collector.lane(Site::Baidu)->currentPage()->url(), SiteTable::defaults().startPage(Site::Baidu));
    EXPECT_EQ(browser.resourceFilter, driver().relayedResources());
}

// One answer a tick; after the last one the tick goes on with the page.
TEST_F(BaiduDriverTest, EachCapturedAnswerTakesATickAndTheLastOneGoesOnWithThePage)
{
    startTyped();
    for (int i = 0; i < 3; ++i)
        capture(i, QByteArray("{\"content\":[{\"name\":\"n") + QByteArray::number(i) + "\"}]}");
    EXPECT_EQ(tick(), QStringList());
    EXPECT_EQ(tick(), QStringList());
    EXPECT_EQ(tick(), QStringList { QStringLiteral("read") });
    EXPECT_EQ(titles(), (QStringList { "n0", "n1", "n2" }));
    EXPECT_EQ(http.requested, (QStringList { capturedAddress(0), capturedAddress(1), capturedAddress(2) }));
}

TEST_F(BaiduDriverTest, TicksWaitForTheAnswerInFlightWithoutCommandsOrAStall)
{
    startTyped();
    capture(0, "{\"content\":[{\"name\":\"n0\"}]}");
    EXPECT_TRUE(tickHoldingAnswers().isEmpty());
    EXPECT_EQ(http.inFlightAddresses(), QStringList { capturedAddress(0) });
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(tickHoldingAnswers().isEmpty());
    EXPECT_TRUE(seen.reports.isEmpty());
    clearCommands();
    ASSERT_TRUE(http.answerNext());
    EXPECT_EQ(titles(), QStringList { "n0" });
    EXPECT_EQ(browser.commandNames(), QStringList { QStringLiteral("read") });
}

TEST_F(BaiduDriverTest, StopAbandonsTheAnswerInFlight)
{
    startTyped();
    capture(0, "{\"content\":[{\"name\":\"n0\"}]}");
    tickHoldingAnswers();
    ASSERT_EQ(http.inFlight.size(), 1);
    const IHttpClient::RequestId request = http.inFlight.first().id;
    collector.stopRun();
    EXPECT_EQ(http.abandoned, QList<IHttpClient::RequestId> { request });
    EXPECT_FALSE(http.answerNext());
    EXPECT_EQ(run.rowCount, 0);
}

// Addresses captured for one search belong to its region and keyword: they
// are read before it ends, and the next search reads only its own.
TEST_F(BaiduDriverTest, EachSearchReadsItsOwnAnswers)
{
    startTyped();
    ASSERT_EQ(tick(), QStringList { QStringLiteral("read") });
    capture(0, "{\"content\":[{\"name\":\"old\"}]}");
    ASSERT_TRUE(answerLast("noResults"));
    EXPECT_TRUE(seen.reports.isEmpty());
    tick();
    ASSERT_EQ(seen.reports.size(), 1);
    EXPECT_EQ(seen.reports.first().rows, 1);
    ASSERT_EQ(tick(), QStringList { QStringLiteral("search") });
    ASSERT_TRUE(answerLast("searchTyped"));
    capture(1, "{\"content\":[{\"name\":\"new\"}]}");
    tick();
    EXPECT_EQ(http.requested, (QStringList { capturedAddress(0), capturedAddress(1) }));
    EXPECT_EQ(titles(), (QStringList { "old", "new" }));
}

// The page's own list gives the rows of a page whose answer never came (a
// site that changed how it asks for them), and only then.
TEST_F(BaiduDriverTest, PagesOwnListStandsInForAnAnswerThatNeverCame)
{
    startTyped();
    ASSERT_EQ(tick(), QStringList { QStringLiteral("read") });
    ASSERT_TRUE(answerLast("listRead", listOf({ { "dom1", "1", "a" } }, true, QStringLiteral("1/2"))));
    EXPECT_EQ(titles(), QStringList { "dom1" });
    ASSERT_EQ(tick(), QStringList { QStringLiteral("turn") });
    ASSERT_TRUE(answerLast("pageTurned"));
    capture(1, "{\"content\":[{\"name\":\"answer2\"}]}");
    EXPECT_EQ(tick(), QStringList { QStringLiteral("read") });
    ASSERT_TRUE(answerLast("listRead", listOf({ { "dom2", "2", "b" } }, true, QStringLiteral("2/2"))));
    EXPECT_EQ(titles(), (QStringList { "dom1", "answer2" }));
    // The counter at its last page ended the search.
    ASSERT_EQ(seen.reports.size(), 1);
    EXPECT_EQ(seen.reports.first().outcome, SearchOutcome::Done);
}

// A search ends only once every answer captured for it has been read.
TEST_F(BaiduDriverTest, LastPageWaitsForTheAnswersStillCaptured)
{
    startTyped();
    ASSERT_EQ(tick(), QStringList { QStringLiteral("read") });
    capture(0, "{\"content\":[{\"name\":\"late\"}]}");
    ASSERT_TRUE(answerLast("listRead", listOf({ { "dom", "1", "a" } }, false)));
    EXPECT_TRUE(seen.reports.isEmpty());
    tick();
    EXPECT_TRUE(titles().contains(QStringLiteral("late")));
    ASSERT_EQ(seen.reports.size(), 1);
    EXPECT_EQ(tick(), QStringList { QStringLiteral("search") });
}

} // namespace
