#pragma once

#include "engine/PageBridge.h"
#include "engine/RunSettings.h"
#include "engine/SiteRules.h"
#include "engine/SiteTable.h"
#include "support/EngineParts.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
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
};

// A collector wired to fakes of the browser, the HTTP client, the timer, the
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
        const std::optional<RunSettings> settings = RunSettings::fromBoxes(
            site, city, keyword, boxes.exclude, boxes.mobileOnly, boxes.requireContact);
        return settings && collector.startRun(*settings);
    }

    // One tick with the browser's script record emptied first. The requests
    // it makes are answered at once, as a quick site would, and the scripts
    // their answers run count as the tick's. The site's probe, which ends
    // every tick, is left out of what it returns and counted in `probes`.
    QStringList tick()
    {
        browser.scripts.clear();
        collector.tick();
        http.answerAll();
        return withoutProbes(browser.scripts);
    }

    // One tick whose requests stay in flight until the test answers it.
    QStringList tickHoldingAnswers()
    {
        browser.scripts.clear();
        collector.tick();
        return withoutProbes(browser.scripts);
    }

    QStringList withoutProbes(const QStringList &scripts)
    {
        QStringList kept;
        for (const QString &script : scripts) {
            if (collector.activeSite() != Site::None && script == collector.rules(collector.activeSite()).probe())
                ++probes;
            else
                kept.append(script);
        }
        return kept;
    }

    IBrowserEvents &bridge() { return collector.browserEvents(); }

    // The origin the running site's frames call from.
    QString siteOrigin() const
    {
        const Site site = collector.activeSite() == Site::None ? Site::Sogou : collector.activeSite();
        return collector.settings().sites.origin(site);
    }

    // A page call from the running site's main frame.
    bool pageCall(const QString &name, const QStringList &args)
    {
        return bridge().processMessage(siteOrigin(), name, args);
    }

    int probes = 0;

    WindowBoxes boxes;
};
