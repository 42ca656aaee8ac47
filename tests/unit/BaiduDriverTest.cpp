#include "engine/sites/BaiduDriver.h"

#include "engine/SiteTable.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

namespace {

using Step = BaiduDriver::Step;

// The page's own texts, written out here so that a change in the driver's
// copies shows up.
const QString kAlias = QStringLiteral("if(!$j){var $j=$.noConflict();    $=aaa;}");
const QString kProbe = QStringLiteral(
    "if($j(\"div.ml_30.mr_90\").length>0){ app.updateStep(\"5\"); }else{  app.updateStep(\"15\"); }");
const QString kReader = QStringLiteral(
    "$j(\"div.ml_30.mr_90\").each( function(){ var t=$j(this).find(\"a[class='n-blue']\")[0];var "
    "a=$j(this).find(\"span[class='n-grey']\")[0];var p=$j(this).find(\".row.tel\")[0];var title=\"\";var "
    "addr=\"\";var phone=\"\";if(t){title=t.innerText};  if(p){phone=p.innerText;};  "
    "if(a){addr=a.innerText}; "
    "app.setDataRow(title,phone,addr);}); app.updateStep(\"6\"); ");
const QString kListNext = QStringLiteral("if($j(\"a[tid=toNextPage]\").length>0){  "
                                         "$j(\"a[tid=toNextPage]\")[0].click(); app.updateStep(\"5\");  }");
const QString kNextClick
    = QStringLiteral("if($j(\"a[tid=toNextPage]\").length>0){  $j(\"a[tid=toNextPage]\")[0].click();  }");
const QString kSearchFirst = QStringLiteral(
    "$j(\"#sole-input\").val(\"辽宁 朝阳  餐饮 \"); $j(\"#search-button\").click(); app.updateStep(\"15\");");

QString answerScriptFor(const QString &literal)
{
    return QStringLiteral("var obj=$j.parseJSON(") + literal
        + QStringLiteral(
            "); for(var i=0;i<obj.content.length;i++){var name=\"\"; var tel=\"\"; var "
            "addr=\"\";if(obj.content[i].name){name=obj.content[i].name}if(obj.content[i].tel){tel="
            "obj.content[i].tel}if(obj.content[i].addr){addr=obj.content[i].addr}app.setDataRow(name,"
            "tel,addr);}");
}

QString capturedAddress(int n)
{
    return SiteTable::defaults().baidu
        + QStringLiteral(
            "/?newmap=1&reqflag=pcmap&biz=1&from=webmap&da_par=direct&pcevaname=pc4.1&qt=s&wd=x&pn=")
        + QString::number(n);
}

class BaiduDriverTest : public EngineFixture
{
protected:
    // A Baidu run on "辽宁 朝阳" whose start page has had `loadEnds` load
    // ends, its main frame's first: with three the opening is over.
    void startLoaded(const QString &keyword = QStringLiteral("餐饮"), int loadEnds = 3)
    {
        ASSERT_TRUE(start(QStringLiteral("辽宁 朝阳"), keyword, Site::Baidu));
        for (int i = 0; i < loadEnds; ++i)
            bridge().loadEnd(i == 0 ? QString() : QStringLiteral("frame%1").arg(i), 200);
    }

    void capture(int n, const QByteArray &answer)
    {
        http.replies[capturedAddress(n)] = { { true, answer } };
        captured().append(capturedAddress(n));
    }

    BaiduDriver &driver() { return collector.baidu(); }
    CapturedRequests &captured() { return collector.baidu().capturedRequests(); }
};

TEST_F(BaiduDriverTest, FirstTickBuildsQueueAndTypesTheWholeRegion)
{
    startLoaded();
    ASSERT_FALSE(collector.isOpening());
    ASSERT_EQ(driver().step(), Step::TypeSearch);
    seen.log.clear();

    EXPECT_EQ(tick(), (QStringList { kAlias, kSearchFirst }));
    EXPECT_TRUE(run.queueBuilt);
    EXPECT_EQ(run.searchQueue, chaoyangAreaSearches());
    EXPECT_EQ(seen.log.mid(0, 2),
        (QStringList { QStringLiteral("baidu step:1"), QStringLiteral("baidu detectDead()") }));
}

TEST_F(BaiduDriverTest, SearchTextIsPassedAsALiteral)
{
    startLoaded(QStringLiteral("饭\"店\\'"));
    EXPECT_EQ(tick().value(1),
        QStringLiteral("$j(\"#sole-input\").val(\"辽宁 朝阳  饭\\\"店\\\\' \"); "
                       "$j(\"#search-button\").click(); app.updateStep(\"15\");"));
}

// Where the run stands when the tick comes: still opening the start page
// (two load ends: the search is typed), at a step, or over.
enum class Phase { Opening, AtStep, Finished };

struct DispatchRow
{
    const char *name;
    Phase phase;
    Step step; // at a step, or the step a finished run ended at
    QString refused; // a report the page sends first, which must change nothing
    int captured;
    QStringList scripts; // "ANSWER" stands for the script of the first captured answer
    int stepAfter; // the step's number after the tick
    bool clickLogged;
};

void PrintTo(const DispatchRow &row, std::ostream *os)
{
    *os << row.name;
}

class BaiduDispatchTest : public BaiduDriverTest, public ::testing::WithParamInterface<DispatchRow>
{
};

TEST_P(BaiduDispatchTest, RunsTheStepsScript)
{
    const DispatchRow &row = GetParam();
    startLoaded(QStringLiteral("餐饮"), row.phase == Phase::Opening ? 2 : 3);
    tick();
    if (row.phase != Phase::Opening)
        driver().setStep(row.step);
    if (row.phase == Phase::Finished) {
        run.searchQueue.clear();
        collector.completedQuery();
        ASSERT_EQ(collector.lastEnding(), RunEnding::Finished);
    }
    if (!row.refused.isNull()) {
        pageCall(QStringLiteral("updateStep"), { row.refused });
        EXPECT_TRUE(seen.log.contains(QStringLiteral("step report refused: ") + row.refused));
    }
    // For a finished run: addresses the page reported after its end.
    for (int i = 0; i < row.captured; ++i)
        capture(i, "{\"content\":[]}");
    seen.log.clear();

    QStringList expected = row.scripts;
    expected.replaceInStrings(
        QStringLiteral("ANSWER"), answerScriptFor(QStringLiteral("\"{\\\"content\\\":[]}\"")));
    EXPECT_EQ(tick(), expected);
    EXPECT_EQ(driver().stepNumber(), row.stepAfter);
    EXPECT_EQ(seen.log.contains(QStringLiteral("click next page")), row.clickLogged);
    const bool handled = row.scripts.contains(QStringLiteral("ANSWER"));
    EXPECT_EQ(captured().count(), row.captured - (handled ? 1 : 0));
    EXPECT_EQ(http.requested.size(), handled ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, BaiduDispatchTest,
    ::testing::Values(DispatchRow { "openingSearches", Phase::Opening, Step::TypeSearch, {}, 0,
                          { kAlias, kSearchFirst }, 0, false },
        DispatchRow { "typeSearchWithAnswersWaiting", Phase::AtStep, Step::TypeSearch, {}, 2,
            { kAlias, kSearchFirst }, 1, false },
        DispatchRow { "probeListProbes", Phase::AtStep, Step::ProbeList, {}, 0, { kProbe }, 3, false },
        DispatchRow { "probeListLeavesAnswers", Phase::AtStep, Step::ProbeList, {}, 1, { kProbe }, 3, false },
        DispatchRow { "readListReads", Phase::AtStep, Step::ReadList, {}, 0, { kReader }, 5, false },
        DispatchRow {
            "nextListPageTurnsListPage", Phase::AtStep, Step::NextListPage, {}, 0, { kListNext }, 6, false },
        // Reports no script of the site sends leave the step as it was.
        DispatchRow { "reportTwoRefused", Phase::AtStep, Step::ReadList, QStringLiteral("2"), 0, { kReader },
            5, false },
        DispatchRow { "reportFourteenRefusedAndAnswersLeft", Phase::AtStep, Step::ProbeList,
            QStringLiteral("14"), 1, { kProbe }, 3, false },
        DispatchRow {
            "clickNextPageClicks", Phase::AtStep, Step::ClickNextPage, {}, 0, { kNextClick }, 16, true },
        DispatchRow {
            "awaitAnswersClicksAgain", Phase::AtStep, Step::AwaitAnswers, {}, 0, { kNextClick }, 16, true },
        DispatchRow { "clickNextPageHandlesAnswerWithoutClick", Phase::AtStep, Step::ClickNextPage, {}, 2,
            { QStringLiteral("ANSWER") }, 15, false },
        DispatchRow { "awaitAnswersHandlesAnswerWithoutClick", Phase::AtStep, Step::AwaitAnswers, {}, 1,
            { QStringLiteral("ANSWER") }, 16, false },
        // A run that is over ticks no more: no answer is fetched, nothing clicked.
        DispatchRow {
            "finishedRunFetchesNoAnswer", Phase::Finished, Step::ClickNextPage, {}, 1, {}, 15, false },
        DispatchRow { "finishedRunIdle", Phase::Finished, Step::ClickNextPage, {}, 0, {}, 15, false }),
    [](const ::testing::TestParamInfo<DispatchRow> &info) { return std::string(info.param.name); });

struct AnswerRow
{
    const char *name;
    bool ok;
    QByteArray body;
    QString literal; // empty: no script runs
};

void PrintTo(const AnswerRow &row, std::ostream *os)
{
    *os << row.name;
}

class BaiduAnswerTest : public BaiduDriverTest, public ::testing::WithParamInterface<AnswerRow>
{
};

TEST_P(BaiduAnswerTest, HandsTheAnswerToThePageAsSent)
{
    const AnswerRow &row = GetParam();
    startLoaded();
    tick();
    driver().setStep(Step::ClickNextPage);
    http.replies[capturedAddress(7)] = { { row.ok, row.body } };
    captured().append(capturedAddress(7));

    const QStringList scripts = tick();

    EXPECT_EQ(scripts, row.literal.isEmpty() ? QStringList() : QStringList { answerScriptFor(row.literal) });
    EXPECT_EQ(http.requested, QStringList(row.ok ? 1 : 2, capturedAddress(7)));
    EXPECT_EQ(captured().count(), 0);
    EXPECT_EQ(driver().step(), Step::ClickNextPage);
}

// The page's JSON parser gets the answer exactly as it came: its escapes
// are the parser's to read.
INSTANTIATE_TEST_SUITE_P(Answers, BaiduAnswerTest,
    ::testing::Values(
        AnswerRow { "plain", true, R"({"content":[{"name":"a","tel":"(0421)1,(0421)2","addr":"b"}]})",
            R"("{\"content\":[{\"name\":\"a\",\"tel\":\"(0421)1,(0421)2\",\"addr\":\"b\"}]}")" },
        AnswerRow { "apostropheStaysInsideTheLiteral", true, R"({"content":[{"name":"Joe's"}]})",
            R"("{\"content\":[{\"name\":\"Joe's\"}]}")" },
        AnswerRow { "unicodeEscapesLeftToTheParser", true, R"({"content":[{"name":"\u5c0f\u9986\u0022"}]})",
            R"("{\"content\":[{\"name\":\"\\u5c0f\\u9986\\u0022\"}]}")" },
        AnswerRow { "escapedQuotesAndSlashesKept", true, R"({"content":[{"addr":"a\"b\/c"}]})",
            R"("{\"content\":[{\"addr\":\"a\\\"b\\/c\"}]}")" },
        AnswerRow { "backslashesAndLineBreaksKept", true, R"({"content":[{"name":"a\\b\n"}]})",
            R"("{\"content\":[{\"name\":\"a\\\\b\\n\"}]}")" },
        AnswerRow { "scriptBreakoutStaysText", true, R"({"content":[]});app.updateStep("1");//)",
            R"("{\"content\":[]});app.updateStep(\"1\");//")" },
        AnswerRow { "resultAnswerDropped", true, R"({"result":{"type":1},"content":[{"name":"x"}]})", {} },
        AnswerRow { "resultLaterInTextKept", true, R"( {"result":1,"content":[]})",
            R"(" {\"result\":1,\"content\":[]}")" },
        AnswerRow { "badEscapeIsThePagesToRefuse", true, R"({"content":[{"name":"\u12G4"}]})",
            R"("{\"content\":[{\"name\":\"\\u12G4\"}]}")" },
        AnswerRow { "failedTwiceStillRunsEmpty", false, {}, R"("")" }),
    [](const ::testing::TestParamInfo<AnswerRow> &info) { return std::string(info.param.name); });

TEST_F(BaiduDriverTest, ThreeCapturedAnswersTakeThreeTicksBeforeTheNextClick)
{
    startLoaded();
    tick();
    driver().setStep(Step::ClickNextPage);
    for (int i = 0; i < 3; ++i)
        capture(i, QByteArray("{\"content\":[{\"name\":\"n") + QByteArray::number(i) + "\"}]}");

    for (int i = 0; i < 3; ++i) {
        const QStringList scripts = tick();
        ASSERT_EQ(scripts.size(), 1) << i;
        EXPECT_TRUE(scripts[0].contains(QStringLiteral("\\\"n%1\\\"").arg(i))) << scripts[0].toStdString();
        EXPECT_EQ(http.requested.value(i), capturedAddress(i));
    }
    EXPECT_EQ(tick(), QStringList { kNextClick });
    EXPECT_EQ(driver().step(), Step::AwaitAnswers);
}

TEST_F(BaiduDriverTest, TicksWaitForTheAnswerInFlightWithoutClickingOrCountingAStall)
{
    startLoaded();
    tick();
    driver().setStep(Step::ClickNextPage);
    capture(0, "{\"content\":[{\"name\":\"n0\"}]}");
    capture(1, "{\"content\":[{\"name\":\"n1\"}]}");

    EXPECT_TRUE(tickHoldingAnswers().isEmpty());
    EXPECT_EQ(http.inFlightAddresses(), QStringList { capturedAddress(0) });
    const int stallCount = run.stallCount;
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(tickHoldingAnswers().isEmpty());
    EXPECT_EQ(run.stallCount, stallCount);
    EXPECT_TRUE(run.search.district.isEmpty());
    EXPECT_EQ(driver().step(), Step::ClickNextPage);
    EXPECT_FALSE(seen.log.contains(QStringLiteral("click next page")));
    EXPECT_EQ(captured().count(), 1);

    // The answer reaches the page when it comes; the next tick takes the next address.
    browser.scripts.clear();
    ASSERT_TRUE(http.answerNext());
    ASSERT_EQ(browser.scripts.size(), 1);
    EXPECT_TRUE(browser.scripts[0].contains(QStringLiteral("\\\"n0\\\"")))
        << browser.scripts[0].toStdString();
    EXPECT_TRUE(tickHoldingAnswers().isEmpty());
    EXPECT_EQ(http.inFlightAddresses(), QStringList { capturedAddress(1) });
}

TEST_F(BaiduDriverTest, StopAbandonsTheAnswerInFlight)
{
    startLoaded();
    tick();
    driver().setStep(Step::AwaitAnswers);
    capture(0, "{\"content\":[{\"name\":\"n0\"}]}");
    tickHoldingAnswers();
    ASSERT_EQ(http.inFlight.size(), 1);
    const IHttpClient::RequestId request = http.inFlight.first().id;

    browser.scripts.clear();
    collector.stopRun();
    EXPECT_EQ(http.abandoned, QList<IHttpClient::RequestId> { request });
    EXPECT_FALSE(http.answerNext());
    EXPECT_EQ(browser.scripts, QStringList());
}

TEST_F(BaiduDriverTest, NewRunFetchesOnlyItsOwnAnswers)
{
    startLoaded();
    tick();
    driver().setStep(Step::AwaitAnswers);
    capture(0, "{\"content\":[{\"name\":\"old\"}]}");
    collector.stopRun();

    startLoaded();
    EXPECT_EQ(tick(), (QStringList { kAlias, kSearchFirst }));
    pageCall(QStringLiteral("updateStep"), { QStringLiteral("15") });
    capture(1, "{\"content\":[{\"name\":\"new\"}]}");

    EXPECT_TRUE(tick().value(0).contains(QStringLiteral("new")));
    EXPECT_EQ(http.requested, QStringList { capturedAddress(1) });
}

TEST_F(BaiduDriverTest, SixTicksWithoutNewRowsMoveToTheNextDistrictInTheSameTick)
{
    startLoaded();
    tick();
    driver().setStep(Step::ClickNextPage);
    run.stallCount = 0;
    for (int i = 0; i < 5; ++i) {
        tick();
        EXPECT_EQ(run.stallCount, i + 1);
    }
    seen.log.clear();
    const QStringList scripts = tick();
    EXPECT_TRUE(seen.log.contains(QStringLiteral("baidu dead step=16")));
    EXPECT_TRUE(seen.log.contains(QStringLiteral("changed to 双塔区 餐饮")));
    EXPECT_EQ(run.search.district, QStringLiteral("双塔区"));
    EXPECT_EQ(scripts,
        (QStringList { kAlias,
            QStringLiteral("$j(\"#sole-input\").val(\"辽宁 朝阳 双塔区 餐饮 \"); "
                           "$j(\"#search-button\").click(); app.updateStep(\"15\");") }));
    EXPECT_EQ(run.stallCount, 0);
}

TEST_F(BaiduDriverTest, NewRowsKeepTheSearchAlive)
{
    startLoaded();
    tick();
    driver().setStep(Step::ClickNextPage);
    for (int i = 0; i < 12; ++i) {
        pageCall(QStringLiteral("setDataRow"),
            { QStringLiteral("店%1").arg(i), QStringLiteral("13800000000"), QStringLiteral("路%1").arg(i) });
        tick();
    }
    EXPECT_EQ(run.stallCount, 0);
    EXPECT_TRUE(run.search.district.isEmpty());
}

TEST_F(BaiduDriverTest, StallCheckWaitsWhileTheStartPageLoads)
{
    ASSERT_TRUE(start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), Site::Baidu));
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(tick().isEmpty());
    EXPECT_EQ(run.stallCount, 0);
    EXPECT_EQ(driver().stepNumber(), -2);
    EXPECT_EQ(collector.state(), CollectorState::OpeningStartPage);
}

TEST_F(BaiduDriverTest, LastSearchEndsTheRunAndDropsTheAnswersStillWaiting)
{
    startLoaded();
    tick();
    run.searchQueue.clear();
    driver().setStep(Step::AwaitAnswers);
    run.stallCount = 5;
    capture(3, "{\"content\":[]}");

    EXPECT_TRUE(tick().isEmpty());
    EXPECT_EQ(collector.state(), CollectorState::Idle);
    EXPECT_EQ(collector.lastEnding(), RunEnding::Finished);
    EXPECT_FALSE(timer1.enabled);
    EXPECT_TRUE(http.requested.isEmpty());
    EXPECT_TRUE(captured().isEmpty());
}

} // namespace
