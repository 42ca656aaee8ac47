#include "BaiduMockSite.h"
#include "EndToEnd.h"
#include "app/MainWindow.h"
#include "data/ResultTable.h"
#include "engine/CollectionRun.h"
#include "engine/Collector.h"
#include "engine/IBrowser.h"
#include "engine/ITimer.h"
#include "engine/Lane.h"
#include "engine/SiteRuleBook.h"
#include "engine/SiteRules.h"
#include "engine/sites/BaiduDriver.h"
#include "support/SimulatedSite.h"

#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

namespace {

const QString kRegion = QStringLiteral("辽宁 朝阳");
const QStringList kSearches { QStringLiteral("辽宁 朝阳  餐饮 "), QStringLiteral("辽宁 朝阳 双塔区 餐饮 "),
    QStringLiteral("辽宁 朝阳 龙城区 餐饮 "), QStringLiteral("辽宁 朝阳 朝阳县 餐饮 "),
    QStringLiteral("辽宁 朝阳 建平县 餐饮 "), QStringLiteral("辽宁 朝阳 喀喇沁左翼蒙古族自治县 餐饮 "),
    QStringLiteral("辽宁 朝阳 北票市 餐饮 "), QStringLiteral("辽宁 朝阳 凌源市 餐饮 ") };

QString queryValue(const QString &address, const QString &name)
{
    return QUrlQuery(QUrl(address)).queryItemValue(name, QUrl::FullyDecoded);
}

// The site's search requests that the program must pick up: everything but
// the suggestion box.
QStringList capturable(const QStringList &requests)
{
    QStringList result;
    for (const QString &r : requests) {
        if (!r.contains(QLatin1String("searchBox")))
            result.append(r);
    }
    return result;
}

// A set as one readable text, for comparisons that print well.
std::string sortedText(const QSet<QString> &set)
{
    QStringList items(set.cbegin(), set.cend());
    items.sort();
    return items.join(QLatin1Char('\n')).toStdString();
}

QString placeKey(const BaiduMockSite::Place &p)
{
    return p.name + QLatin1Char('|') + p.addr;
}

class BaiduEndToEndTest : public EndToEndTest
{
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        m_site = std::make_unique<BaiduMockSite>(server());
        setEnv("ORVANE_SITE_BAIDU", server().origin());
    }

    void openWindow()
    {
        createWindow();
        ASSERT_TRUE(waitFor([this] { return browser().exists(); }));
    }

    // Grid rows as "title|address".
    QSet<QString> collectedKeys() const
    {
        QSet<QString> keys;
        for (const QString &row : gridRows()) {
            const QStringList cells = row.split(QLatin1Char('|'));
            keys.insert(cells.value(1) + QLatin1Char('|') + cells.value(3));
        }
        return keys;
    }

    QStringList rowsTitled(const QString &title) const
    {
        QStringList found;
        for (const QString &row : gridRows()) {
            if (row.split(QLatin1Char('|')).value(1) == title)
                found.append(row);
        }
        return found;
    }

    QRadioButton *baiduRadio() { return control<QRadioButton>(window(), "baiduRadio"); }
    BaiduDriver &driver() { return static_cast<BaiduDriver &>(collector().lane(Site::Baidu)->driver()); }

    std::unique_ptr<BaiduMockSite> m_site;
};

class BaiduSweepTest : public BaiduEndToEndTest, public ::testing::WithParamInterface<SiteStyle>
{
};

TEST_P(BaiduSweepTest, SweepsTheCityReadingEveryCapturedAnswerOnce)
{
    openWindow();
    if (GetParam().page)
        m_site->setStartPage(*GetParam().page);
    startRun(baiduRadio(), kRegion, QStringLiteral("餐饮"), 400);
    ASSERT_TRUE(waitForRunEnd(180000));

    // The region, then each district, each typed once.
    QStringList searched;
    for (const QString &r : m_site->pageRequests()) {
        if (queryValue(r, QStringLiteral("pn")) == QLatin1String("0"))
            searched.append(queryValue(r, QStringLiteral("wd")));
    }
    EXPECT_EQ(searched, kSearches);

    // Every search request the page made was fetched by the program exactly
    // once, the suggestion request never; every result page of every search
    // was asked for, the first one included.
    const QStringList fetched = m_site->programFetches();
    QStringList expectedFetches = capturable(m_site->pageRequests());
    QStringList sortedFetched = fetched;
    expectedFetches.sort();
    sortedFetched.sort();
    EXPECT_EQ(sortedFetched, expectedFetches);
    for (const QString &search : kSearches) {
        const int pages = BaiduMockSite::pagesFor(search).size();
        for (int pn = 0; pn < pages; ++pn) {
            const auto hit = std::find_if(fetched.cbegin(), fetched.cend(), [&](const QString &f) {
                return queryValue(f, QStringLiteral("wd")) == search
                    && queryValue(f, QStringLiteral("pn")) == QString::number(pn);
            });
            EXPECT_NE(hit, fetched.cend()) << search.toStdString() << " page " << pn;
        }
    }

    // Every place of every answer, once; nothing from the suggestion, the
    // status answer or the answer with the broken escape.
    QSet<QString> expected;
    for (const QString &search : kSearches) {
        for (const auto &page : BaiduMockSite::pagesFor(search)) {
            for (const auto &place : page)
                expected.insert(placeKey(place));
        }
        for (const auto &place : BaiduMockSite::nearbyFor(search))
            expected.insert(placeKey(place));
    }
    const QStringList rows = gridRows();
    EXPECT_EQ(rows.size(), expected.size()) << rows.join('\n').toStdString();
    EXPECT_EQ(sortedText(collectedKeys()), sortedText(expected));
    for (const auto &place : BaiduMockSite::unusedPlaces()) {
        for (const QString &row : rows)
            EXPECT_FALSE(row.contains(place.name)) << row.toStdString();
    }

    // Names and addresses with apostrophes arrive as sent; two numbers stay
    // one listing; region and keyword columns as typed.
    ASSERT_EQ(rowsTitled(QStringLiteral("老王's烧烤")).size(), 1);
    EXPECT_TRUE(rowsTitled(QStringLiteral("老王's烧烤"))
                    .first()
                    .endsWith(QStringLiteral("|老王's烧烤|13904210001|朝阳大街2号|辽宁 朝阳|餐饮 ")));
    ASSERT_EQ(rowsTitled(QStringLiteral("咖啡小站")).size(), 1);
    EXPECT_TRUE(rowsTitled(QStringLiteral("咖啡小站")).first().contains(QStringLiteral("|D'Angelo大厦2号|")));
    // Quotes, backslashes, slashes and line breaks, escaped either way JSON
    // allows, arrive exactly as the site meant them.
    const QStringList quoted = rowsTitled(QStringLiteral("甲\"乙\"小吃\\店"));
    ASSERT_EQ(quoted.size(), 1) << rows.join('\n').toStdString();
    EXPECT_TRUE(quoted.first().contains(QStringLiteral("|民主路1/2号|"))) << quoted.first().toStdString();
    const QStringList escaped = rowsTitled(QStringLiteral("早点\"夜宵\"\\铺\n二楼"));
    ASSERT_EQ(escaped.size(), 1) << rows.join('\n').toStdString();
    EXPECT_TRUE(escaped.first().contains(QStringLiteral("|胜利街3/5号\\后院|")))
        << escaped.first().toStdString();
    const QStringList twoNumbers = rowsTitled(QStringLiteral("朝阳第一食府"));
    ASSERT_EQ(twoNumbers.size(), 1);
    EXPECT_TRUE(twoNumbers.first().contains(QStringLiteral("(0421)2600001")));
    EXPECT_TRUE(twoNumbers.first().contains(QStringLiteral("(0421)2600002")));

    // The repeats across districts were refused and counted.
    EXPECT_GE(collector().run().duplicateCount, 3);
    EXPECT_EQ(control<QLineEdit>(window(), "rowCountEdit")->text(), QString::number(rows.size()));
    EXPECT_TRUE(finishedByItself());
    EXPECT_TRUE(driver().capturedRequests().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Pages, BaiduSweepTest, ::testing::ValuesIn(siteStyles), siteStyleName);

// The answers a result page brought are all read before the page is turned:
// the page asks for its next result page only after the program has fetched
// every answer of the first.
TEST_F(BaiduEndToEndTest, EveryAnswerOfAPageIsReadBeforeItIsTurned)
{
    openWindow();
    startRun(baiduRadio(), kRegion, QStringLiteral("餐饮"), 400);
    const auto secondPageAsked = [this] {
        const QStringList requests = m_site->pageRequests();
        return std::any_of(requests.cbegin(), requests.cend(), [](const QString &r) {
            return queryValue(r, QStringLiteral("wd")) == kSearches.first()
                && queryValue(r, QStringLiteral("pn")) == QLatin1String("1");
        });
    };
    ASSERT_TRUE(waitFor(secondPageAsked, 60000));
    control<QPushButton>(window(), "stopButton")->click();

    // The first search brings three answers to read: the result page, the
    // status answer and the nearby list.
    QStringList firstSearch;
    for (const QString &r : capturable(m_site->pageRequests())) {
        if (queryValue(r, QStringLiteral("wd")) == kSearches.first()
            && queryValue(r, QStringLiteral("pn")).toInt() < 1)
            firstSearch.append(r);
    }
    ASSERT_EQ(firstSearch.size(), 3);
    const QStringList timeline = m_site->timeline();
    const auto turn = std::find_if(timeline.cbegin(), timeline.cend(), [](const QString &event) {
        return event.startsWith(QLatin1String("page "))
            && queryValue(event.mid(5), QStringLiteral("pn")) == QLatin1String("1");
    });
    ASSERT_NE(turn, timeline.cend());
    for (const QString &answer : firstSearch) {
        const auto fetched = std::find(timeline.cbegin(), timeline.cend(), QStringLiteral("fetch ") + answer);
        ASSERT_NE(fetched, timeline.cend()) << answer.toStdString();
        EXPECT_LT(fetched - timeline.cbegin(), turn - timeline.cbegin()) << answer.toStdString();
    }
    // Only the result page and the nearby list gave rows; the status answer none.
    EXPECT_EQ(collectedKeys(),
        (QSet<QString> { placeKey(BaiduMockSite::pagesFor(kSearches.first()).at(0).at(0)),
            placeKey(BaiduMockSite::pagesFor(kSearches.first()).at(0).at(1)),
            placeKey(BaiduMockSite::pagesFor(kSearches.first()).at(0).at(2)),
            placeKey(BaiduMockSite::nearbyFor(kSearches.first()).at(0)) }));
}

TEST_F(BaiduEndToEndTest, AnswersLeftByAStoppedRunAreNeverFetched)
{
    openWindow();
    // A long tick: the run is stopped while the first search's answers wait.
    startRun(baiduRadio(), kRegion, QStringLiteral("酒店"), 5000);
    ASSERT_TRUE(waitFor([this] { return driver().capturedRequests().count() >= 3; }, 30000));
    control<QPushButton>(window(), "stopButton")->click();
    pumpEvents(300);
    EXPECT_TRUE(m_site->programFetches().isEmpty());

    // The next run reads its own answers only, filed under its own keyword.
    startRun(baiduRadio(), kRegion, QStringLiteral("餐饮"), 400);
    ASSERT_TRUE(waitFor([this] { return m_site->programFetches().size() >= 3; }, 60000));
    control<QPushButton>(window(), "stopButton")->click();
    for (const QString &fetched : m_site->programFetches())
        EXPECT_EQ(queryValue(fetched, QStringLiteral("wd")), kSearches.first()) << fetched.toStdString();
    for (const QString &row : gridRows())
        EXPECT_TRUE(row.endsWith(QStringLiteral("|辽宁 朝阳|餐饮 "))) << row.toStdString();
}

// A site that changed how its page asks for its results: no answer is
// captured, and the page's own list gives the rows, page after page.
TEST_F(BaiduEndToEndTest, PagesOwnListGivesTheRowsWhenNoAnswerIsCaptured)
{
    ASSERT_TRUE(SimulatedSite::placeRules(dataFolder(), Site::Baidu, [](QJsonObject &rules) {
        QJsonObject addresses = rules.value(QStringLiteral("addresses")).toObject();
        addresses.insert(QStringLiteral("requests"), QStringLiteral("/moved?"));
        rules.insert(QStringLiteral("addresses"), addresses);
    }));
    openWindow();
    startRun(baiduRadio(), kRegion, QStringLiteral("餐饮"), 400);
    ASSERT_TRUE(waitForRunEnd(180000));
    EXPECT_TRUE(m_site->programFetches().isEmpty());
    // As the page shows them: a line break inside a name is a blank there.
    QSet<QString> expected;
    for (const QString &search : kSearches) {
        for (const auto &page : BaiduMockSite::pagesFor(search)) {
            for (const auto &place : page)
                expected.insert(placeKey(place).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        }
    }
    EXPECT_EQ(sortedText(collectedKeys()), sortedText(expected));
    EXPECT_TRUE(finishedByItself());
}

} // namespace
