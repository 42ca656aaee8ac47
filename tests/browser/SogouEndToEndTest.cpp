#include "EndToEnd.h"
#include "SogouMockSite.h"
#include "app/MainWindow.h"
#include "data/ResultTable.h"
#include "engine/CollectionRun.h"
#include "engine/Collector.h"
#include "engine/IBrowser.h"
#include "engine/RunHistory.h"
#include "support/FakeUserQuestions.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>

namespace {

const QString chaoyang = QStringLiteral("辽宁 朝阳");
const QStringList chaoyangSweep { QStringLiteral("辽宁 朝阳  餐饮 "),
    QStringLiteral("辽宁 朝阳 双塔区 餐饮 "), QStringLiteral("辽宁 朝阳 龙城区 餐饮 "),
    QStringLiteral("辽宁 朝阳 朝阳县 餐饮 "), QStringLiteral("辽宁 朝阳 建平县 餐饮 "),
    QStringLiteral("辽宁 朝阳 喀喇沁左翼蒙古族自治县 餐饮 "), QStringLiteral("辽宁 朝阳 北票市 餐饮 "),
    QStringLiteral("辽宁 朝阳 凌源市 餐饮 ") };

// What a sweep of these searches collects: every distinct listing once, in
// the order the searches bring them. `repeats` gets the number of the others.
QStringList distinctTitles(const QStringList &queries, int *repeats = nullptr)
{
    QStringList titles;
    QSet<QString> seen;
    for (const QString &query : queries) {
        for (const SogouMockSite::Listing &l : SogouMockSite::listingsFor(query)) {
            if (seen.contains(l.title)) {
                if (repeats)
                    ++*repeats;
                continue;
            }
            seen.insert(l.title);
            titles.append(l.title);
        }
    }
    return titles;
}

class SogouEndToEndTest : public EndToEndTest
{
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        m_site = std::make_unique<SogouMockSite>(server());
        setEnv("ORVANE_SITE_SOGOU", server().origin());
        createWindow();
        ASSERT_TRUE(waitFor([this] { return browser().exists(); }));
    }

    QRadioButton *sogouRadio() { return control<QRadioButton>(window(), "sogouRadio"); }

    std::unique_ptr<SogouMockSite> m_site;
};

class SogouSweepTest : public SogouEndToEndTest, public ::testing::WithParamInterface<SiteStyle>
{
};

TEST_P(SogouSweepTest, SweepsTheRegionAndEachDistrictThenStopsByItself)
{
    if (GetParam().page)
        m_site->setStartPage(*GetParam().page);
    startRun(sogouRadio(), chaoyang, QStringLiteral("餐饮"));
    ASSERT_TRUE(waitForRunEnd());

    EXPECT_EQ(m_site->queries(), chaoyangSweep);

    // Every distinct listing once, numbered from 1 in the order collected.
    int repeats = 0;
    const QStringList expectedTitles = distinctTitles(m_site->queries(), &repeats);
    const QStringList rows = gridRows();
    ASSERT_EQ(rows.size(), expectedTitles.size()) << rows.join('\n').toStdString();
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList cells = rows.at(i).split(QLatin1Char('|'));
        EXPECT_EQ(cells.at(0), QString::number(i + 1));
        EXPECT_EQ(cells.at(1), expectedTitles.at(i));
        EXPECT_EQ(cells.at(4), QStringLiteral("辽宁 朝阳"));
        EXPECT_EQ(cells.at(5), QStringLiteral("餐饮 "));
    }
    EXPECT_TRUE(rows.contains(QStringLiteral("2|朝阳春饼|13904210001|朝阳大街2号|辽宁 朝阳|餐饮 ")));
    EXPECT_TRUE(rows.contains(QStringLiteral("4|北塔羊汤|(0421)2600004|北塔路4号|辽宁 朝阳|餐饮 ")));
    EXPECT_TRUE(rows.contains(QStringLiteral("6|双塔饭店|0421-2800001|双塔区一街1号|辽宁 朝阳|餐饮 ")));
    EXPECT_TRUE(rows.contains(QStringLiteral("7|塔下小馆|13904210002|双塔区二街2号|辽宁 朝阳|餐饮 ")));
    // The cross-district repeats, and the last pages read again until the
    // stall check moves on, are all refused and counted.
    EXPECT_GE(collector().run().duplicateCount, repeats);
    EXPECT_EQ(control<QLineEdit>(window(), "duplicateCountEdit")->text(),
        QString::number(collector().run().duplicateCount));
    EXPECT_EQ(control<QLineEdit>(window(), "rowCountEdit")->text(), QString::number(rows.size()));

    EXPECT_TRUE(finishedByItself());
    EXPECT_EQ(control<QPushButton>(window(), "startButton")->text(), QStringLiteral("开始采集"));
}

INSTANTIATE_TEST_SUITE_P(Pages, SogouSweepTest, ::testing::ValuesIn(siteStyles), siteStyleName);

// A run's settings are fixed as it starts: what the user types into the boxes
// while it goes on is for the next run. Every row keeps the run's region and
// keyword, the searches typed after the edit are the run's own, and its
// filters stay as they were (the new ones would drop most of its listings).
TEST_F(SogouEndToEndTest, BoxesEditedDuringARunChangeNothingInIt)
{
    startRun(sogouRadio(), chaoyang, QStringLiteral("餐饮"));
    ASSERT_TRUE(waitFor([this] { return collector().run().rowCount >= 1; }, 60000));
    const int searchesBeforeTheEdit = int(m_site->queries().size());
    ASSERT_LT(searchesBeforeTheEdit, chaoyangSweep.size()) << "the run was nearly over before the edit";

    control<QLineEdit>(window(), "regionEdit")->setText(QStringLiteral("四川 成都"));
    control<QLineEdit>(window(), "keywordEdit")->setText(QStringLiteral("酒店"));
    control<QLineEdit>(window(), "excludeEdit")->setText(QStringLiteral("饭店 酒家 面馆 烧烤"));
    control<QCheckBox>(window(), "mobileOnlyCheck")->setChecked(true);
    control<QCheckBox>(window(), "requireContactCheck")->setChecked(true);
    ASSERT_TRUE(waitForRunEnd());

    EXPECT_EQ(m_site->queries(), chaoyangSweep);
    const QStringList rows = gridRows();
    QStringList titles;
    for (const QString &row : rows) {
        const QStringList cells = row.split(QLatin1Char('|'));
        titles.append(cells.at(1));
        EXPECT_EQ(cells.at(4), chaoyang) << row.toStdString();
        EXPECT_EQ(cells.at(5), QStringLiteral("餐饮 ")) << row.toStdString();
    }
    EXPECT_EQ(titles, distinctTitles(chaoyangSweep));
    EXPECT_TRUE(finishedByItself());
    // The boxes keep what the user typed, ready for the next run.
    EXPECT_EQ(control<QLineEdit>(window(), "regionEdit")->text(), QStringLiteral("四川 成都"));
    EXPECT_EQ(control<QLineEdit>(window(), "keywordEdit")->text(), QStringLiteral("酒店"));
}

// The site moves on at the click and paints the next page three ticks later.
// Clicking again in the meantime would skip a page.
TEST_F(SogouEndToEndTest, NextPageThatComesLateIsWaitedForAndNoPageIsSkipped)
{
    MockStartPage page;
    page.frames = 0;
    page.turnDelayMs = 900;
    m_site->setStartPage(page);
    // No city of that name: one search of the region, three pages long.
    startRun(sogouRadio(), QStringLiteral("某省 无名"), QStringLiteral("小吃"));
    ASSERT_TRUE(waitForRunEnd());

    QStringList expected;
    for (const SogouMockSite::Listing &l : SogouMockSite::listingsFor(QStringLiteral("某省 无名  小吃 ")))
        expected.append(l.title);
    ASSERT_GT(expected.size(), 2 * SogouMockSite::PageSize);
    QStringList titles;
    for (const QString &row : gridRows())
        titles.append(row.section(QLatin1Char('|'), 1, 1));
    EXPECT_EQ(titles, expected);
    EXPECT_TRUE(finishedByItself());
}

TEST_F(SogouEndToEndTest, KeywordWithQuoteAndBackslashIsSearchedAsTyped)
{
    // No city of that name: one search of the region, then the run ends.
    startRun(sogouRadio(), QStringLiteral("某省 无名"), QStringLiteral("a\"b\\c'd"));
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(m_site->queries(), QStringList { QStringLiteral("某省 无名  a\"b\\c'd ") });
    EXPECT_FALSE(gridRows().isEmpty());
}

// The page script is the program's own, put into its own world as text:
// nothing is fetched for it, and the page's own $ (the mock's is not
// jQuery) is neither needed nor touched.
TEST_F(SogouEndToEndTest, TheProgramsOwnPageScriptServesARunAndNoScriptIsFetched)
{
    startRun(sogouRadio(), QStringLiteral("某省 无名"), QStringLiteral("餐饮"));
    ASSERT_TRUE(waitForRunEnd());
    for (const MockRequest &request : server().requests())
        EXPECT_FALSE(request.path.endsWith(".js")) << request.path.toStdString();
    EXPECT_EQ(gridRows().size(), SogouMockSite::listingsFor(QStringLiteral("某省 无名  餐饮 ")).size());
}

TEST_F(SogouEndToEndTest, StopBlanksThePageAtOnceAndKeepsTheRows)
{
    startRun(sogouRadio(), chaoyang, QStringLiteral("餐饮"));
    // The stop comes between two pages: rows a page sent just before a stop
    // still land after it, and are kept like the others.
    ASSERT_TRUE(waitFor([this] { return collector().run().rowCount >= SogouMockSite::PageSize; }, 60000));

    // The clear button does nothing while the run is on.
    control<QPushButton>(window(), "clearButton")->click();
    const QStringList before = gridRows();
    EXPECT_GE(before.size(), 2);

    control<QPushButton>(window(), "stopButton")->click();
    EXPECT_FALSE(control<QPushButton>(window(), "stopButton")->isEnabled());
    EXPECT_TRUE(waitFor([this] { return browser().url() == QStringLiteral("about:blank"); }, 10000));
    pumpEvents(1000);
    EXPECT_EQ(gridRows(), before);
    EXPECT_EQ(control<QLabel>(window(), "statusLabel")->text(), QStringLiteral("已完成"));

    // With the run stopped the clear button empties the table, once the
    // user says yes.
    FakeUserQuestions questions;
    window().setQuestions(&questions);
    const int rows = collector().run().rowCount;
    control<QPushButton>(window(), "clearButton")->click();
    EXPECT_EQ(questions.asked, QStringList { RunHistory::clearQuestion(rows) });
    EXPECT_TRUE(gridRows().isEmpty());
    EXPECT_EQ(collector().run().rowCount, 0);
    window().setQuestions(nullptr);
}

TEST_F(SogouEndToEndTest, EmptyKeywordDoesNothing)
{
    startRun(sogouRadio(), QStringLiteral("辽宁 朝阳"), QStringLiteral("   "));
    pumpEvents(1500);
    EXPECT_TRUE(control<QPushButton>(window(), "startButton")->isEnabled());
    EXPECT_FALSE(control<QPushButton>(window(), "stopButton")->isEnabled());
    EXPECT_TRUE(m_site->queries().isEmpty());
}

} // namespace
