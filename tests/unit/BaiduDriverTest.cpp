#include "engine/SiteTable.h"
#include "engine/dituBaidu.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

namespace {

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
    return SiteTable::current().baidu
        + QStringLiteral(
            "/?newmap=1&reqflag=pcmap&biz=1&from=webmap&da_par=direct&pcevaname=pc4.1&qt=s&wd=x&pn=")
        + QString::number(n);
}

class BaiduDriverTest : public EngineFixture
{
protected:
    // A Baidu run on "辽宁 朝阳" whose start page and two sub-frames have loaded.
    void startLoaded()
    {
        start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), ProviderBaidu);
        for (int i = 0; i < 3; ++i)
            bridge.Chromium1LoadEnd(i == 0 ? QString() : QStringLiteral("frame%1").arg(i), 200);
    }

    void capture(int n, const QByteArray &answer)
    {
        http.replies[capturedAddress(n)] = { { true, answer } };
        run.capturedRequests.append(capturedAddress(n));
    }

    TOBJBaidu &driver() { return controller.baidu(); }
};

TEST_F(BaiduDriverTest, FirstTickBuildsQueueAndTypesTheWholeRegion)
{
    startLoaded();
    ASSERT_EQ(run.currentStep, 1);
    messages.log.clear();

    EXPECT_EQ(tick(), (QStringList { kAlias, kSearchFirst }));
    EXPECT_TRUE(run.queueBuilt);
    EXPECT_EQ(run.SearchQueue,
        (QList<SearchEntry> { chaoyang(QStringLiteral("双塔区")), chaoyang(QStringLiteral("龙城区")) }));
    EXPECT_EQ(messages.log.mid(0, 2),
        (QStringList { QStringLiteral("baidu step:1"), QStringLiteral("baidu detectDead()") }));
}

TEST_F(BaiduDriverTest, SearchTextIsPassedAsALiteral)
{
    startLoaded();
    inputs.keyword = QStringLiteral("饭\"店\\'");
    EXPECT_EQ(tick().value(1),
        QStringLiteral("$j(\"#sole-input\").val(\"辽宁 朝阳  饭\\\"店\\\\' \"); "
                       "$j(\"#search-button\").click(); app.updateStep(\"15\");"));
}

struct DispatchRow
{
    const char *name;
    int step;
    int captured;
    QStringList scripts; // "ANSWER" stands for the script of the first captured answer
    int stepAfter;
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
    startLoaded();
    tick();
    for (int i = 0; i < row.captured; ++i)
        capture(i, "{\"content\":[]}");
    run.currentStep = row.step;
    messages.log.clear();

    QStringList expected = row.scripts;
    expected.replaceInStrings(
        QStringLiteral("ANSWER"), answerScriptFor(QStringLiteral("\"{\\\"content\\\":[]}\"")));
    EXPECT_EQ(tick(), expected);
    EXPECT_EQ(run.currentStep, row.stepAfter);
    EXPECT_EQ(messages.log.contains(QStringLiteral("click next page")), row.clickLogged);
    const bool handled = row.scripts.contains(QStringLiteral("ANSWER"));
    EXPECT_EQ(run.capturedRequests.count(), row.captured - (handled ? 1 : 0));
    EXPECT_EQ(http.requested.size(), handled ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, BaiduDispatchTest,
    ::testing::Values(DispatchRow { "step0Searches", 0, 0, { kAlias, kSearchFirst }, 0, false },
        DispatchRow { "step1SearchesWithAnswersWaiting", 1, 2, { kAlias, kSearchFirst }, 1, false },
        DispatchRow { "step2DoesNothing", 2, 0, {}, 2, false },
        DispatchRow { "step3Probes", 3, 0, { kProbe }, 3, false },
        DispatchRow { "step3ProbesAndLeavesAnswers", 3, 1, { kProbe }, 3, false },
        DispatchRow { "step5ReadsList", 5, 0, { kReader }, 5, false },
        DispatchRow { "step6TurnsListPage", 6, 0, { kListNext }, 6, false },
        DispatchRow { "step14LeavesAnswers", 14, 1, {}, 14, false },
        DispatchRow { "step15ClicksNext", 15, 0, { kNextClick }, 16, true },
        DispatchRow { "step16BackTo15AndClicks", 16, 0, { kNextClick }, 16, true },
        DispatchRow { "step15HandlesAnswerWithoutClick", 15, 2, { QStringLiteral("ANSWER") }, 15, false },
        DispatchRow { "step16HandlesAnswerWithoutClick", 16, 1, { QStringLiteral("ANSWER") }, 16, false },
        DispatchRow { "step999StillHandlesAnswer", 999, 1, { QStringLiteral("ANSWER") }, 999, false },
        DispatchRow { "step999WithoutAnswersIdle", 999, 0, {}, 999, false }),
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
    run.currentStep = 15;
    http.replies[capturedAddress(7)] = { { row.ok, row.body } };
    run.capturedRequests.append(capturedAddress(7));

    const QStringList scripts = tick();

    EXPECT_EQ(scripts, row.literal.isEmpty() ? QStringList() : QStringList { answerScriptFor(row.literal) });
    EXPECT_EQ(http.requested, QStringList(row.ok ? 1 : 2, capturedAddress(7)));
    EXPECT_EQ(run.capturedRequests.count(), 0);
    EXPECT_EQ(run.currentStep, 15);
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
    run.currentStep = 15;
    for (int i = 0; i < 3; ++i)
        capture(i, QByteArray("{\"content\":[{\"name\":\"n") + QByteArray::number(i) + "\"}]}");

    for (int i = 0; i < 3; ++i) {
        const QStringList scripts = tick();
        ASSERT_EQ(scripts.size(), 1) << i;
        EXPECT_TRUE(scripts[0].contains(QStringLiteral("\\\"n%1\\\"").arg(i))) << scripts[0].toStdString();
        EXPECT_EQ(http.requested.value(i), capturedAddress(i));
    }
    EXPECT_EQ(tick(), QStringList { kNextClick });
    EXPECT_EQ(run.currentStep, 16);
}

TEST_F(BaiduDriverTest, TicksWaitForTheAnswerInFlightWithoutClickingOrCountingAStall)
{
    startLoaded();
    tick();
    run.currentStep = 15;
    capture(0, "{\"content\":[{\"name\":\"n0\"}]}");
    capture(1, "{\"content\":[{\"name\":\"n1\"}]}");

    EXPECT_TRUE(tickHoldingAnswers().isEmpty());
    EXPECT_EQ(http.inFlightAddresses(), QStringList { capturedAddress(0) });
    const int stallCount = run.stallCount;
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(tickHoldingAnswers().isEmpty());
    EXPECT_EQ(run.stallCount, stallCount);
    EXPECT_TRUE(run.currentDistrict.isEmpty());
    EXPECT_EQ(run.currentStep, 15);
    EXPECT_FALSE(messages.log.contains(QStringLiteral("click next page")));
    EXPECT_EQ(run.capturedRequests.count(), 1);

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
    run.currentStep = 16;
    capture(0, "{\"content\":[{\"name\":\"n0\"}]}");
    tickHoldingAnswers();
    ASSERT_EQ(http.inFlight.size(), 1);
    const IHttpClient::RequestId request = http.inFlight.first().id;

    browser.scripts.clear();
    controller.stopBtnClick();
    EXPECT_EQ(http.abandoned, QList<IHttpClient::RequestId> { request });
    EXPECT_FALSE(http.answerNext());
    EXPECT_EQ(browser.scripts, QStringList());
}

TEST_F(BaiduDriverTest, NewRunFetchesOnlyItsOwnAnswers)
{
    startLoaded();
    tick();
    run.currentStep = 16;
    capture(0, "{\"content\":[{\"name\":\"old\"}]}");
    controller.stopBtnClick();

    startLoaded();
    EXPECT_EQ(tick(), (QStringList { kAlias, kSearchFirst }));
    run.currentStep = 15; // the page's app.updateStep("15")
    capture(1, "{\"content\":[{\"name\":\"new\"}]}");

    EXPECT_TRUE(tick().value(0).contains(QStringLiteral("new")));
    EXPECT_EQ(http.requested, QStringList { capturedAddress(1) });
}

TEST_F(BaiduDriverTest, SixTicksWithoutNewRowsMoveToTheNextDistrictInTheSameTick)
{
    startLoaded();
    tick();
    run.currentStep = 15;
    run.stallCount = 0;
    for (int i = 0; i < 5; ++i) {
        tick();
        EXPECT_EQ(run.stallCount, i + 1);
    }
    messages.log.clear();
    const QStringList scripts = tick();
    EXPECT_TRUE(messages.log.contains(QStringLiteral("baidu dead step=16")));
    EXPECT_TRUE(messages.log.contains(QStringLiteral("changed to 双塔区 餐饮")));
    EXPECT_EQ(run.currentDistrict, QStringLiteral("双塔区"));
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
    run.currentStep = 15;
    for (int i = 0; i < 12; ++i) {
        bridge.Chromium1ProcessMessageReceived(QStringLiteral("setDataRow"),
            { QStringLiteral("店%1").arg(i), QStringLiteral("13800000000"), QStringLiteral("路%1").arg(i) });
        tick();
    }
    EXPECT_EQ(run.stallCount, 0);
    EXPECT_TRUE(run.currentDistrict.isEmpty());
}

TEST_F(BaiduDriverTest, StallCheckWaitsWhileTheStartPageLoads)
{
    start(QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), ProviderBaidu);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(tick().isEmpty());
    EXPECT_EQ(run.stallCount, 0);
    EXPECT_EQ(run.currentStep, -2);
}

TEST_F(BaiduDriverTest, LastSearchEndsTheRunAndDropsTheAnswersStillWaiting)
{
    startLoaded();
    tick();
    run.SearchQueue.clear();
    run.currentStep = 16;
    run.stallCount = 5;
    capture(3, "{\"content\":[]}");

    EXPECT_TRUE(tick().isEmpty());
    EXPECT_EQ(run.currentStep, 999);
    EXPECT_FALSE(timer1.enabled);
    EXPECT_TRUE(http.requested.isEmpty());
    EXPECT_TRUE(run.capturedRequests.isEmpty());
}

} // namespace
