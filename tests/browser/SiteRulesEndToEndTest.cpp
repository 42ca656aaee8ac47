#include "EndToEnd.h"
#include "SogouMockSite.h"
#include "app/MainWindow.h"
#include "engine/CollectionRun.h"
#include "engine/Collector.h"
#include "engine/IBrowser.h"
#include "engine/RunProgress.h"
#include "engine/SiteRuleBook.h"
#include "engine/SiteRules.h"

#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QSet>

namespace {

const QString chaoyang = QStringLiteral("辽宁 朝阳");

// A site that changed its pages, as the map sites do every few months: the
// list entries of the mock Sogou are renamed. The built-in rules no longer
// read them, and the program must say so rather than end as if the region
// had no listings; a rules file the user puts into the data folder mends it
// without a new build.
class SiteRulesEndToEndTest : public EndToEndTest
{
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        m_site = std::make_unique<SogouMockSite>(server());
        setEnv("ORVANE_SITE_SOGOU", server().origin());
    }

    void openWindow()
    {
        createWindow();
        ASSERT_TRUE(waitFor([this] { return browser().exists(); }));
        QObject::connect(&collector(), &Collector::searchReported, &collector(),
            [this](const SearchReport &report) { m_reports.append(report); });
        QObject::connect(&collector(), &Collector::notice, &collector(),
            [this](const QString &text) { m_notices.append(text); });
    }

    // The built-in rules written out as a user would fetch them, with the
    // Sogou file changed by `edit`.
    void putRules(const std::function<void(QByteArray &)> &edit)
    {
        const QString folder = SiteRuleBook::userFolder(dataFolder());
        ASSERT_TRUE(QDir().mkpath(folder));
        QString error;
        ASSERT_TRUE(SiteRuleBook::exportBuiltIn(folder, &error)) << error.toStdString();
        QFile file(QDir(folder).filePath(SiteRules::fileName(Site::Sogou)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        edit(bytes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // Every distinct listing the searches made so far should have given, in
    // the order collected.
    QStringList expectedTitles() const
    {
        QStringList titles;
        QSet<QString> seen;
        for (const QString &query : m_site->queries()) {
            for (const SogouMockSite::Listing &listing : SogouMockSite::listingsFor(query)) {
                if (!seen.contains(listing.title)) {
                    seen.insert(listing.title);
                    titles.append(listing.title);
                }
            }
        }
        return titles;
    }

    QStringList collectedTitles() const
    {
        QStringList titles;
        for (const QString &row : gridRows())
            titles.append(row.section(QLatin1Char('|'), 1, 1));
        return titles;
    }

    QRadioButton *sogouRadio() { return control<QRadioButton>(window(), "sogouRadio"); }

    std::unique_ptr<SogouMockSite> m_site;
    QList<SearchReport> m_reports;
    QStringList m_notices;
};

TEST_F(SiteRulesEndToEndTest, ChangedSiteOnBuiltInRulesIsToldAsUnreadNotAsEmpty)
{
    m_site->setEntryClass("rstItem");
    openWindow();
    startRun(sogouRadio(), chaoyang, QStringLiteral("餐饮"));
    ASSERT_TRUE(waitForRunEnd(180000));

    EXPECT_TRUE(gridRows().isEmpty());
    // The city and its two districts list places the rules no longer find;
    // the other five areas show the site's sign that there is nothing.
    ASSERT_EQ(m_reports.size(), 8);
    for (const SearchReport &report : m_reports)
        EXPECT_EQ(report.outcome,
            mockHasNoPlacesIn(report.search.typedText()) ? SearchOutcome::NoResults
                                                         : SearchOutcome::Unrecognized)
            << report.search.district.toStdString();
    const QStringList told = m_notices.filter(QStringLiteral("页面无法识别"));
    ASSERT_EQ(told.size(), 1) << m_notices.join('\n').toStdString();
    EXPECT_TRUE(told.first().contains(QStringLiteral("有 3 个搜索")));
    EXPECT_TRUE(told.first().contains(QStringLiteral("sogou.json")));
    EXPECT_TRUE(told.first().contains(QDir::toNativeSeparators(SiteRuleBook::userFolder(dataFolder()))));
}

TEST_F(SiteRulesEndToEndTest, RulesFileInTheDataFolderMendsTheChangedSite)
{
    m_site->setEntryClass("rstItem");
    // Late painting and frames as well: the mended rules meet the page as
    // the real one behaves.
    m_site->setStartPage(siteStyles[2].page.value());
    putRules([](QByteArray &bytes) { bytes.replace("rstOne", "rstItem"); });
    openWindow();
    startRun(sogouRadio(), chaoyang, QStringLiteral("餐饮"));
    ASSERT_TRUE(waitForRunEnd());

    EXPECT_EQ(m_site->queries().size(), 8);
    EXPECT_EQ(collectedTitles(), expectedTitles());
    EXPECT_FALSE(collectedTitles().isEmpty());
    ASSERT_EQ(m_reports.size(), 8);
    for (const SearchReport &report : m_reports)
        EXPECT_EQ(report.outcome,
            mockHasNoPlacesIn(report.search.typedText()) ? SearchOutcome::NoResults : SearchOutcome::Done)
            << report.search.district.toStdString();
    // The other four exported files are taken as they are: nothing is refused.
    EXPECT_TRUE(m_notices.isEmpty()) << m_notices.join('\n').toStdString();
    EXPECT_TRUE(finishedByItself());
}

// A file the user broke is refused whole, said so with its name, place and
// reason, and the built-in rules collect as before.
TEST_F(SiteRulesEndToEndTest, BrokenRulesFileIsToldAndTheBuiltInRulesCollect)
{
    putRules([](QByteArray &bytes) { bytes.replace("\"stallTicks\"", "\"stallTicks\": \"many\", \"x\""); });
    openWindow();
    startRun(sogouRadio(), chaoyang, QStringLiteral("餐饮"));
    ASSERT_TRUE(waitForRunEnd());

    EXPECT_EQ(collectedTitles(), expectedTitles());
    const QStringList told = m_notices.filter(QStringLiteral("未采用"));
    ASSERT_EQ(told.size(), 1) << m_notices.join('\n').toStdString();
    EXPECT_TRUE(told.first().contains(QStringLiteral("sogou.json")));
    EXPECT_TRUE(told.first().contains(QStringLiteral("内置规则")));
}

// The page's own scripts and a third party's frame try the program's page
// object and forge its relay messages all through the run: none of it adds a
// row or moves a step.
TEST_F(SiteRulesEndToEndTest, HostilePageScriptsAndFramesAddNothing)
{
    MockHttpServer advertiser;
    routeHostileFrame(advertiser);
    MockStartPage page = siteStyles[1].page.value();
    page.hostileScripts = true;
    page.thirdPartyOrigin = advertiser.origin().toUtf8();
    m_site->setStartPage(page);
    openWindow();
    startRun(sogouRadio(), chaoyang, QStringLiteral("餐饮"));
    ASSERT_TRUE(waitForRunEnd());

    ASSERT_FALSE(advertiser.requests().isEmpty()) << "the advertiser's frame was loaded";
    EXPECT_EQ(collectedTitles(), expectedTitles());
    EXPECT_FALSE(collectedTitles().contains(QStringLiteral("冒充店")));
    EXPECT_TRUE(finishedByItself());
}

} // namespace
