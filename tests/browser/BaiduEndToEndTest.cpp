#include "BaiduMockSite.h"
#include "EndToEnd.h"
#include "app/MainWindow.h"
#include "data/ResultTable.h"
#include "engine/CollectionRun.h"
#include "engine/Collector.h"
#include "engine/IBrowser.h"
#include "engine/ITimer.h"
#include "engine/sites/BaiduDriver.h"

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
    QStringLiteral("辽宁 朝阳 龙城区 餐饮 ") };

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
        // The driver's tick and click lines go into the site's timeline, so
        // that they can be ordered against the program's fetches.
        s_site = m_site.get();
        QLoggingCategory::setFilterRules(QStringLiteral("orvane.memolog.debug=true"));
        s_previousHandler = qInstallMessageHandler(&BaiduEndToEndTest::logHandler);
        createWindow();
        ASSERT_TRUE(waitFor([this] { return browser().exists(); }));
    }

    void TearDown() override
    {
        EndToEndTest::TearDown();
        qInstallMessageHandler(s_previousHandler);
        QLoggingCategory::setFilterRules(QString());
        s_site = nullptr;
    }

    static void logHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (context.category && qstrcmp(context.category, "orvane.memolog") == 0) {
            const QString &line = message;
            if (s_site && line.startsWith(QLatin1String("baidu step:")))
                s_site->note(QStringLiteral("tick ") + line.mid(11));
            else if (s_site && line == QLatin1String("click next page"))
                s_site->note(QStringLiteral("click"));
            return;
        }
        if (s_previousHandler)
            s_previousHandler(type, context, message);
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

    // The steps of the driver's ticks from the first one at `from` on, with
    // repeats folded.
    QStringList tickStepsFrom(const QString &from) const
    {
        QStringList steps;
        bool started = false;
        for (const QString &event : m_site->timeline()) {
            if (!event.startsWith(QLatin1String("tick ")))
                continue;
            const QString step = event.mid(5);
            started = started || step == from;
            if (started && (steps.isEmpty() || steps.last() != step))
                steps.append(step);
        }
        return steps;
    }

    QRadioButton *baiduRadio() { return control<QRadioButton>(window(), "baiduRadio"); }
    BaiduDriver &driver() { return collector().baidu(); }
    // The search has been typed and the page shows its first result page,
    // whose answers wait to be read.
    bool answersWaiting()
    {
        return driver().step() == BaiduDriver::Step::ClickNextPage
            && driver().capturedRequests().count() >= 3;
    }

    std::unique_ptr<BaiduMockSite> m_site;
    static inline BaiduMockSite *s_site = nullptr;
    static inline QtMessageHandler s_previousHandler = nullptr;
};

class BaiduSweepTest : public BaiduEndToEndTest, public ::testing::WithParamInterface<SiteStyle>
{
};

TEST_P(BaiduSweepTest, SweepsTheCityReadingEveryCapturedAnswerOnce)
{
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

TEST_F(BaiduEndToEndTest, WaitingAnswersAreReadOnConsecutiveTicksBeforeTheNextClick)
{
    startRun(baiduRadio(), kRegion, QStringLiteral("餐饮"), 400);
    ASSERT_TRUE(waitFor([this] { return m_site->timeline().contains(QStringLiteral("click")); }, 60000));
    control<QPushButton>(window(), "stopButton")->click();

    // The first search brings three answers to read: the result page, the
    // status answer and the nearby list. A loaded machine may let the page
    // act on the click before stop lands; the second page it then asks for
    // belongs to the step after.
    QStringList firstSearch;
    for (const QString &r : capturable(m_site->pageRequests())) {
        if (queryValue(r, QStringLiteral("wd")) == kSearches.first()
            && queryValue(r, QStringLiteral("pn")).toInt() < 1)
            firstSearch.append(r);
    }
    ASSERT_EQ(firstSearch.size(), 3);

    const QStringList timeline = m_site->timeline();
    const int from = timeline.indexOf(QStringLiteral("tick 15"));
    const int to = timeline.indexOf(QStringLiteral("click"));
    ASSERT_GE(from, 0);
    ASSERT_GT(to, from);
    const QStringList window = timeline.mid(from, to - from + 1);
    ASSERT_EQ(window.size(), 8) << window.join('\n').toStdString();
    QStringList fetchedInOrder;
    for (int i = 0; i < 8; i += 2) {
        EXPECT_EQ(window[i], QStringLiteral("tick 15")) << i;
        if (i < 6) {
            ASSERT_TRUE(window[i + 1].startsWith(QLatin1String("fetch "))) << window[i + 1].toStdString();
            fetchedInOrder.append(window[i + 1].mid(6));
        }
    }
    EXPECT_EQ(window[7], QStringLiteral("click"));
    std::sort(fetchedInOrder.begin(), fetchedInOrder.end());
    std::sort(firstSearch.begin(), firstSearch.end());
    EXPECT_EQ(fetchedInOrder, firstSearch);
    // Only the result page and the nearby list gave rows; the status answer none.
    EXPECT_EQ(collectedKeys(),
        (QSet<QString> { placeKey(BaiduMockSite::pagesFor(kSearches.first()).at(0).at(0)),
            placeKey(BaiduMockSite::pagesFor(kSearches.first()).at(0).at(1)),
            placeKey(BaiduMockSite::pagesFor(kSearches.first()).at(0).at(2)),
            placeKey(BaiduMockSite::nearbyFor(kSearches.first()).at(0)) }));
}

TEST_F(BaiduEndToEndTest, AnswersLeftByAStoppedRunAreNeverFetched)
{
    // A long tick: the run is stopped while the first search's answers wait.
    startRun(baiduRadio(), kRegion, QStringLiteral("酒店"), 5000);
    ASSERT_TRUE(waitFor([this] { return driver().capturedRequests().count() >= 3; }, 30000));
    control<QPushButton>(window(), "stopButton")->click();
    EXPECT_TRUE(driver().capturedRequests().isEmpty());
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

TEST_F(BaiduEndToEndTest, StepThreeFromOutsideReadsThePageListAndPagesThroughIt)
{
    startRun(baiduRadio(), kRegion, QStringLiteral("餐饮"), 3000);
    // The search has been typed and the page shows its first result page.
    ASSERT_TRUE(waitFor([this] { return answersWaiting(); }, 30000));
    ASSERT_TRUE(m_site->programFetches().isEmpty());
    driver().setStep(BaiduDriver::Step::ProbeList);
    collector().tickTimer().setInterval(400);

    const QList<QList<BaiduMockSite::Place>> pages = BaiduMockSite::pagesFor(kSearches.first());
    const int listed = pages.at(0).size() + pages.at(1).size();
    ASSERT_TRUE(waitFor([&] { return gridRows().size() >= listed; }, 30000));
    // Read off the page: no answer was fetched, and the list came in page order.
    EXPECT_TRUE(m_site->programFetches().isEmpty());
    QStringList expectedRows;
    for (const auto &page : pages.mid(0, 2)) {
        for (const auto &p : page) {
            QString contact = p.tel;
            contact.replace(QLatin1Char(','), QLatin1Char(' '))
                .replace(QLatin1Char('('), QStringLiteral(" ("));
            expectedRows.append(QString::number(expectedRows.size() + 1) + QLatin1Char('|') + p.name
                + QLatin1Char('|') + contact.trimmed() + QLatin1Char('|') + p.addr
                + QStringLiteral("|辽宁 朝阳|餐饮 "));
        }
    }
    EXPECT_EQ(gridRows().mid(0, listed), expectedRows);

    // With no next-page link left the step stays 6 until the stall check
    // moves on to the first district, whose search is typed in that tick.
    ASSERT_TRUE(waitFor(
        [this] {
            const QStringList requests = m_site->pageRequests();
            return std::any_of(requests.cbegin(), requests.cend(),
                [](const QString &r) { return queryValue(r, QStringLiteral("wd")) == kSearches.at(1); });
        },
        30000));
    control<QPushButton>(window(), "stopButton")->click();
    EXPECT_EQ(collector().run().search.district, QStringLiteral("双塔区"));
    const QStringList steps = tickStepsFrom(QStringLiteral("3"));
    ASSERT_GE(steps.size(), 5) << steps.join(' ').toStdString();
    EXPECT_EQ(steps.mid(0, 5), (QStringList { "3", "5", "6", "5", "6" }));
    int nextPageRequests = 0;
    for (const QString &r : m_site->pageRequests()) {
        if (queryValue(r, QStringLiteral("wd")) == kSearches.first() && r.contains(QLatin1String("qt=con"))
            && queryValue(r, QStringLiteral("pn")) == QLatin1String("1"))
            ++nextPageRequests;
    }
    EXPECT_EQ(nextPageRequests, 1);
}

TEST_F(BaiduEndToEndTest, StepThreeWithAnEmptyListGoesBackToTheAnswers)
{
    startRun(baiduRadio(), QStringLiteral("某省 无名"), QStringLiteral("餐饮"), 3000);
    ASSERT_TRUE(waitFor([this] { return answersWaiting(); }, 30000));
    driver().setStep(BaiduDriver::Step::ProbeList);
    collector().tickTimer().setInterval(400);
    ASSERT_TRUE(waitFor([this] { return m_site->programFetches().size() >= 1; }, 30000));
    control<QPushButton>(window(), "stopButton")->click();
    const QStringList steps = tickStepsFrom(QStringLiteral("3"));
    ASSERT_GE(steps.size(), 2);
    EXPECT_EQ(steps.mid(0, 2), (QStringList { "3", "15" }));
    EXPECT_TRUE(gridRows().isEmpty());
}

} // namespace
