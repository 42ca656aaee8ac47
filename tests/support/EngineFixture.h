#pragma once

#include "engine/PageBridge.h"
#include "engine/SiteTable.h"
#include "engine/dituSogou.h"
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

// A run controller wired to fakes of the window's roles, the browser, the HTTP
// client, the timer and the clock, with the shipped region table in a
// temporary data folder.
class EngineFixture : public ::testing::Test, protected EngineParts
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dataDir.isValid());
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORVANE_SOURCE_DIR "/resources/cityarea.txt"),
            m_dataDir.filePath(QStringLiteral("cityarea.txt"))));
        controller.setDataFolder(m_dataDir.path());
        table.InitDataQQTable();
    }

    // Presses start with the given texts on the selected site.
    void start(const QString &city, const QString &keyword, int provider = ProviderSogou)
    {
        inputs.city = city;
        inputs.keyword = keyword;
        inputs.provider = provider;
        controller.caijiClick();
    }

    // One tick with the browser's script record emptied first. The requests
    // it makes are answered at once, as a quick site would, and the scripts
    // their answers run count as the tick's.
    QStringList tick()
    {
        browser.scripts.clear();
        controller.Timer1Timer();
        http.answerAll();
        return browser.scripts;
    }

    // One tick whose requests stay in flight until the test answers them.
    QStringList tickHoldingAnswers()
    {
        browser.scripts.clear();
        controller.Timer1Timer();
        return browser.scripts;
    }

    QString dataFolder() const { return m_dataDir.path(); }

    PageBridge bridge { controller };

private:
    QTemporaryDir m_dataDir;
};
