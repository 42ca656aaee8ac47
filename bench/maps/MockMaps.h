#pragma once

#include "engine/Site.h"
#include "support/MockHttpServer.h"
#include "tests/browser/BaiduMockSite.h"
#include "tests/browser/GaodeMockSite.h"
#include "tests/browser/So360MockSite.h"
#include "tests/browser/SogouMockSite.h"
#include "tests/browser/TengxunMockSite.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

// The five mock maps in their large city, each on a server of its own, for
// the benchmarks that run the program or its window over all of them.
class MockMaps
{
public:
    MockMaps();

    // The variables that point the program at the mock maps, by name.
    QList<QPair<QString, QString>> siteVariables() const;
    // Milliseconds from each map's first request to its last.
    QMap<Site, qint64> laneSpans() const;

private:
    MockHttpServer m_sogouServer, m_gaodeServer, m_baiduServer, m_tengxunServer, m_so360Server;
    SogouMockSite m_sogou { m_sogouServer };
    GaodeMockSite m_gaode { m_gaodeServer };
    BaiduMockSite m_baidu { m_baiduServer };
    TengxunMockSite m_tengxun { m_tengxunServer };
    So360MockSite m_so360 { m_so360Server };
};

// Makes the program's data folder under appData, with the shipped region
// table in it, as a first start would; returns the folder.
QString makeDataFolder(const QString &appData);
