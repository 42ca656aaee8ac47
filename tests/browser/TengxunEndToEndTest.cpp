#include "EndToEnd.h"
#include "TengxunMockSite.h"
#include "app/MainWindow.h"
#include "engine/CollectionRun.h"
#include "engine/Collector.h"
#include "engine/IBrowser.h"
#include "engine/Lane.h"
#include "engine/sites/PagedListDriver.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTimer>

namespace {

constexpr int tickMs = 300;

const QStringList sweepSearches { QStringLiteral("辽宁 朝阳  餐饮 "),
    QStringLiteral("辽宁 朝阳 双塔区 餐饮 "), QStringLiteral("辽宁 朝阳 龙城区 餐饮 "),
    QStringLiteral("辽宁 朝阳 朝阳县 餐饮 "), QStringLiteral("辽宁 朝阳 建平县 餐饮 "),
    QStringLiteral("辽宁 朝阳 喀喇沁左翼蒙古族自治县 餐饮 "), QStringLiteral("辽宁 朝阳 北票市 餐饮 "),
    QStringLiteral("辽宁 朝阳 凌源市 餐饮 ") };

// What a message box said, read while it is up and then closed.
struct SeenMessage
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

class TengxunEndToEndTest : public EndToEndTest
{
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        m_site = std::make_unique<TengxunMockSite>(server());
        setEnv("ORVANE_SITE_TENGXUN", server().origin());
        createWindow();
        ASSERT_TRUE(waitFor([this] { return browser().exists(); }));
        // Queued, so that it counts once the tick is over.
        QObject::connect(
            &collector(), &Collector::ticked, &collector(), [this](Site) { ++m_ticks; },
            Qt::QueuedConnection);
    }

    // Every distinct listing of the sweep once, in the order collected.
    static QStringList expectedRows()
    {
        QStringList rows;
        QSet<QString> seen;
        for (const QString &query : sweepSearches) {
            for (const TengxunMockSite::Listing &l : TengxunMockSite::listingsFor(query)) {
                if (seen.contains(l.name))
                    continue;
                seen.insert(l.name);
                rows.append(QStringList { QString::number(rows.size() + 1), l.name, l.phone(), l.addr(),
                    QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮 ") }
                                .join(QLatin1Char('|')));
            }
        }
        return rows;
    }

    PagedListDriver &driver() { return collector().lane(Site::Tengxun)->driver(); }
    QRadioButton *tengxunRadio() { return control<QRadioButton>(window(), "tengxunRadio"); }

    bool panelsShown()
    {
        return verificationPanelShown() && !control<QFrame>(window(), "siteCodeEntryCover")->isHidden()
            && !control<QFrame>(window(), "codeEntryPanel")->isHidden();
    }
    bool panelsHidden()
    {
        return !verificationPanelShown() && control<QFrame>(window(), "siteCodeEntryCover")->isHidden()
            && control<QFrame>(window(), "codeEntryPanel")->isHidden();
    }
    bool codeAsked()
    {
        return driver().step() == PagedListDriver::Step::CodeAsked
            && collector().verification() == Verification::Code;
    }

    // Presses the submit button with a code typed into the window's entry.
    // Like a user who needs a moment to read the picture, it waits until the
    // page's answers to the last tick have arrived.
    void submit(const QString &code)
    {
        const int ticks = m_ticks;
        ASSERT_TRUE(waitFor([&] { return m_ticks != ticks; }, 10000));
        pumpEvents(tickMs / 3);
        control<QLineEdit>(window(), "codeEdit")->setText(code);
        control<QPushButton>(window(), "submitCodeButton")->click();
    }

    // Presses the submit button, closing the message box it may open.
    QList<SeenMessage> submitClosingBoxes(const QString &code)
    {
        QList<SeenMessage> seen;
        QTimer closer;
        int rounds = 0;
        closer.setInterval(50);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                seen.append({ box->windowTitle(), box->text(), box->icon() });
                box->accept();
            }
            if (++rounds > 200)
                closer.stop();
        });
        closer.start();
        submit(code);
        closer.stop();
        return seen;
    }

    std::unique_ptr<TengxunMockSite> m_site;
    int m_ticks = 0;
};

class TengxunSweepTest : public TengxunEndToEndTest, public ::testing::WithParamInterface<SiteStyle>
{
};

TEST_P(TengxunSweepTest, SweepsTheRegionAndEachDistrictThenStopsByItself)
{
    if (GetParam().page)
        m_site->setStartPage(*GetParam().page);
    startRun(tengxunRadio(), QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), tickMs);
    ASSERT_TRUE(waitForRunEnd());

    // Every page of every search, the region first.
    EXPECT_EQ(m_site->searches(),
        (QStringList { sweepSearches.at(0) + "#1", sweepSearches.at(0) + "#2", sweepSearches.at(1) + "#1",
            sweepSearches.at(1) + "#2", sweepSearches.at(2) + "#1", sweepSearches.at(3) + "#1",
            sweepSearches.at(4) + "#1", sweepSearches.at(5) + "#1", sweepSearches.at(6) + "#1",
            sweepSearches.at(7) + "#1" }));
    const QStringList rows = gridRows();
    EXPECT_EQ(rows, expectedRows());
    // One, two and three detail lines: the telephone is never a category or an address.
    EXPECT_TRUE(rows.contains(QStringLiteral("1|朝阳老菜馆|0421-2611111|朝阳大街10号|辽宁 朝阳|餐饮 ")));
    EXPECT_TRUE(rows.contains(QStringLiteral("2|凌河饺子馆|13904211111|凌河路11号|辽宁 朝阳|餐饮 ")));
    EXPECT_TRUE(rows.contains(QStringLiteral("3|北塔茶楼||北塔路12号|辽宁 朝阳|餐饮 ")));
    EXPECT_EQ(control<QLineEdit>(window(), "rowCountEdit")->text(), QString::number(rows.size()));
    // The repeats across districts, and nothing else, are refused.
    EXPECT_EQ(collector().run().duplicateCount, 2);

    EXPECT_EQ(m_site->formsShown(), 0);
    EXPECT_TRUE(panelsHidden());
    EXPECT_TRUE(finishedByItself());
}

INSTANTIATE_TEST_SUITE_P(Pages, TengxunSweepTest, ::testing::ValuesIn(siteStyles), siteStyleName);

TEST_F(TengxunEndToEndTest, CodeFormAtAPageTurnWaitsForTheUserThenCollectionResumes)
{
    // The second results request is the turn to page 2 of the first search.
    m_site->setCodeAfterRequests(2);
    startRun(tengxunRadio(), QStringLiteral("辽宁 朝阳"), QStringLiteral("餐饮"), tickMs);
    ASSERT_TRUE(waitFor([this] { return panelsShown(); }, 60000));
    EXPECT_TRUE(codeAsked());
    EXPECT_EQ(m_site->searches(), (QStringList { sweepSearches.at(0) + "#1", sweepSearches.at(0) + "#2" }));
    EXPECT_EQ(
        control<QLabel>(window(), "verificationReasonLabel")->text(), QStringLiteral("请求频繁，请输入验证"));
    EXPECT_EQ(gridRows().size(), 3);

    // The run waits for the user far beyond any stall count.
    const int ticksBefore = m_ticks;
    ASSERT_TRUE(waitFor([&] { return m_ticks - ticksBefore >= 25; }, 60000));
    EXPECT_TRUE(codeAsked());
    EXPECT_TRUE(collector().lane(Site::Tengxun)->search().district.isEmpty());
    EXPECT_TRUE(reports().isEmpty());
    EXPECT_TRUE(panelsShown());
    EXPECT_TRUE(control<QPushButton>(window(), "stopButton")->isEnabled());
    EXPECT_EQ(m_site->searches().size(), 2);
    EXPECT_TRUE(m_site->submittedCodes().isEmpty());

    // An empty entry only asks for a code.
    const QList<SeenMessage> boxes = submitClosingBoxes(QString());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first().title, QStringLiteral("提示"));
    EXPECT_EQ(boxes.first().text, QStringLiteral("请输入验证码"));
    EXPECT_EQ(boxes.first().icon, QMessageBox::Information);
    EXPECT_TRUE(panelsShown());
    EXPECT_TRUE(codeAsked());
    EXPECT_TRUE(m_site->submittedCodes().isEmpty());

    // A wrong code with a quote and a backslash reaches the form as typed;
    // the site asks again and the panels come back.
    const QString wrong = QStringLiteral("x\"y\\z'");
    submit(wrong);
    EXPECT_TRUE(panelsHidden());
    EXPECT_TRUE(control<QLineEdit>(window(), "codeEdit")->text().isEmpty());
    EXPECT_EQ(driver().step(), PagedListDriver::Step::ReadList);
    ASSERT_TRUE(waitFor([this] { return !m_site->submittedCodes().isEmpty(); }, 10000));
    EXPECT_EQ(m_site->submittedCodes(), QStringList { wrong });
    ASSERT_TRUE(waitFor([this] { return panelsShown(); }, 20000));
    EXPECT_TRUE(codeAsked());

    // The right code: the refused page is fetched again and read, the sweep goes on.
    submit(TengxunMockSite::acceptedCode());
    EXPECT_TRUE(panelsHidden());
    EXPECT_TRUE(control<QLineEdit>(window(), "codeEdit")->text().isEmpty());
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(m_site->submittedCodes(), (QStringList { wrong, TengxunMockSite::acceptedCode() }));
    EXPECT_TRUE(m_site->codeAccepted());
    EXPECT_EQ(gridRows(), expectedRows());
    EXPECT_TRUE(m_site->searches().contains(sweepSearches.at(2) + "#1"));
    EXPECT_TRUE(panelsHidden());
    EXPECT_TRUE(finishedByItself());
}

} // namespace
