#pragma once

#include "engine/IBrowserEvents.h"
#include "engine/RunSettings.h"
#include "engine/SiteRules.h"
#include "engine/SiteTable.h"
#include "support/EngineParts.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

inline void PrintTo(const SearchEntry &search, std::ostream *os)
{
    *os << "{" << search.region.toStdString() << "|" << search.keyword.toStdString() << "|"
        << search.district.toStdString() << "}";
}

// A search of the region and keyword most engine tests type.
inline SearchEntry chaoyang(const QString &district, const QString &keyword = QStringLiteral("餐饮"))
{
    return SearchEntry { QStringLiteral("辽宁 朝阳"), keyword, district };
}

// The county-level areas of 辽宁 朝阳 in the shipped region table, in its
// order: what a sweep of 朝阳 searches after the whole city.
inline const QStringList chaoyangAreas = { QStringLiteral("双塔区"), QStringLiteral("龙城区"),
    QStringLiteral("朝阳县"), QStringLiteral("建平县"), QStringLiteral("喀喇沁左翼蒙古族自治县"),
    QStringLiteral("北票市"), QStringLiteral("凌源市") };

// The searches of a sweep of 辽宁 朝阳 after the whole city's.
inline QList<SearchEntry> chaoyangAreaSearches(const QString &keyword = QStringLiteral("餐饮"))
{
    QList<SearchEntry> searches;
    for (const QString &area : chaoyangAreas)
        searches.append(chaoyang(area, keyword));
    return searches;
}

// A result page as the page script reads it: listings of title, phone,
// address and place id.
inline QJsonObject listOf(
    const QList<QStringList> &listings, bool hasNext, const QString &counter = QString())
{
    QJsonArray items;
    for (const QStringList &listing : listings)
        items.append(QJsonObject { { QStringLiteral("title"), listing.value(0) },
            { QStringLiteral("phone"), listing.value(1) }, { QStringLiteral("address"), listing.value(2) },
            { QStringLiteral("id"), listing.value(3) } });
    return QJsonObject { { QStringLiteral("items"), items }, { QStringLiteral("hasNext"), hasNext },
        { QStringLiteral("counter"), counter } };
}

// A temporary data folder holding the shipped region table.
class TestDataFolder
{
public:
    TestDataFolder()
    {
        m_ok = m_dir.isValid()
            && QFile::copy(QStringLiteral(ORVANE_SOURCE_DIR "/resources/cityarea.txt"),
                m_dir.filePath(QStringLiteral("cityarea.txt")));
    }
    QString dataFolder() const { return m_dir.path(); }
    bool isReady() const { return m_ok; }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

// What the window's boxes hold when the start button is pressed.
struct WindowBoxes
{
    QString exclude;
    bool mobileOnly = false;
    bool requireContact = false;
    TownSplit towns = TownSplit::Auto;
    bool onlyNew = false; // 只采新商家
};

// A collector wired to fakes of the pages, the HTTP client, the timers, the
// session store and the clock, with the shipped region table in a temporary
// data folder.
class EngineFixture : public ::testing::Test, protected TestDataFolder, protected EngineParts
{
protected:
    EngineFixture()
        : EngineParts(dataFolder())
    { }

    void SetUp() override { ASSERT_TRUE(isReady()); }

    // Presses start with the given texts and the boxes' other settings, as
    // the window does; false when nothing started.
    bool start(const QString &city, const QString &keyword, Site site = Site::Sogou)
    {
        std::optional<RunSettings> settings = RunSettings::fromBoxes(
            site, city, keyword, boxes.exclude, boxes.mobileOnly, boxes.requireContact);
        if (!settings)
            return false;
        settings->towns = boxes.towns;
        settings->onlyNew = boxes.onlyNew;
        return collector.startRun(*settings);
    }

    // One tick of every lane running, with the pages' command records
    // emptied first. The requests it makes are answered at once, as a quick
    // site would. Returns what the commands of the run's first page asked
    // for ("search", "read", "turn", ...).
    QStringList tick()
    {
        clearCommands();
        fireTimers();
        http.answerAll();
        return browser.commandNames();
    }

    // One tick whose requests stay in flight until the test answers them.
    QStringList tickHoldingAnswers()
    {
        clearCommands();
        fireTimers();
        return browser.commandNames();
    }

    void clearCommands()
    {
        for (Site site : Sites::all()) {
            if (FakeBrowser *page = pages.pageOf(site))
                page->commands.clear();
        }
        browser.commands.clear();
    }

    // The lane's page events of that map (the run's first map by default).
    IBrowserEvents &events(Site site = Site::None)
    {
        return *pages.eventsOf(site == Site::None ? collector.run().settings.firstSite() : site);
    }

    // The origin the frames of that map's site call from.
    QString siteOrigin(Site site = Site::None) const
    {
        const Site shown = site != Site::None                    ? site
            : collector.run().settings.firstSite() == Site::None ? Site::Sogou
                                                                 : collector.run().settings.firstSite();
        return collector.settings().sites.origin(shown);
    }

    // The page script's answer to the last command the lane's page was
    // sent: `event` with `data`, from the site's main frame.
    bool answerLast(const char *event, QJsonObject data = QJsonObject(), Site site = Site::None)
    {
        const Site shown = site == Site::None ? collector.run().settings.firstSite() : site;
        FakeBrowser *page = pages.pageOf(shown);
        if (!page || page->commands.isEmpty())
            return false;
        data.insert(QStringLiteral("id"), page->commands.last().value(QStringLiteral("id")));
        return events(shown).processMessage(siteOrigin(shown), QStringLiteral("report"),
            { QString::fromLatin1(event),
                QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)) });
    }

    // The start page of the run's first map: its main frame and two sub-frames.
    void loadStartPage(Site site = Site::None)
    {
        IBrowserEvents &sink = events(site);
        sink.loadEnd(QString(), 200);
        sink.loadEnd(QStringLiteral("f1"), 200);
        sink.loadEnd(QStringLiteral("f2"), 200);
    }

    WindowBoxes boxes;
};
