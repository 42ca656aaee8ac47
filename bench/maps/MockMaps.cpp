/*
 * Builds the five mock map sites, each on a server of its own and switched to its large city, and
 * reports on them to the benchmarks. siteVariables gives the environment variables that point the
 * program at each server, and laneSpans reads back each server's request log. makeDataFolder
 * prepares the data folder the program expects, with the shipped region table in it.
 */
#include "MockMaps.h"

#include <QDir>
#include <QFile>
#include <utility>

MockMaps::MockMaps()
{
    m_sogou.setLargeCity(true);
    m_gaode.setLargeCity(true);
    m_baidu.setLargeCity(true);
    m_tengxun.setLargeCity(true);
    m_so360.setLargeCity(true);
}

// Gaode gets two variables, its origin and its wait origin; each other map gets only its server's
// origin.
QList<QPair<QString, QString>> MockMaps::siteVariables() const
{
    return { { QStringLiteral("ORVANE_SITE_SOGOU"), m_sogouServer.origin() },
        { QStringLiteral("ORVANE_SITE_GAODE"), m_gaode.origin() },
        { QStringLiteral("ORVANE_SITE_GAODE_WAIT"), m_gaode.waitOrigin() },
        { QStringLiteral("ORVANE_SITE_BAIDU"), m_baiduServer.origin() },
        { QStringLiteral("ORVANE_SITE_TENGXUN"), m_tengxunServer.origin() },
        { QStringLiteral("ORVANE_SITE_360"), m_so360Server.origin() } };
}

QMap<Site, qint64> MockMaps::laneSpans() const
{
    QMap<Site, qint64> spans;
    const std::pair<Site, const MockHttpServer *> servers[]
        = { { Site::Sogou, &m_sogouServer }, { Site::Gaode, &m_gaodeServer }, { Site::Baidu, &m_baiduServer },
              { Site::Tengxun, &m_tengxunServer }, { Site::So360, &m_so360Server } };
    for (const auto &[site, server] : servers) {
        const QList<MockRequest> requests = server->requests();
        // A map that got no request is left out of the result rather than given a span of zero.
        if (requests.isEmpty())
            continue;
        // The log is scanned for its least and greatest time rather than taken in order: requests
        // received at 1200, 900 and 5000 ms give 900 and 5000, a span of 4100.
        qint64 first = requests.first().receivedMs;
        qint64 last = first;
        for (const MockRequest &request : requests) {
            first = qMin(first, request.receivedMs);
            last = qMax(last, request.receivedMs);
        }
        spans.insert(site, last - first);
    }
    return spans;
}

QString makeDataFolder(const QString &appData)
{
    const QString folder = QDir(appData).filePath(QStringLiteral("VintorDitu"));
    QDir().mkpath(folder);
    // QFile::copy does not overwrite, so a table already in the folder stays as it is; the copy's
    // result is not checked.
    QFile::copy(QStringLiteral(ORVANE_SOURCE_DIR "/resources/cityarea.txt"),
        folder + QStringLiteral("/cityarea.txt"));
    return folder;
}
