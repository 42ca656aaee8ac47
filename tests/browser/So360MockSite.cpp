/*
 * Serves a mock 360 map site on the mock HTTP server: a start page, and a JSON search endpoint
 * that hands out fixed listings, chosen by the typed text, one page at a time. Each results
 * request is logged as "text#page#via". One mutex guards that log, the start page and the
 * large-city flag, which the route handlers and the test's setters and readers all share.
 * searches() reads the log back and keeps only the requests made by the search button.
 */
#include "So360MockSite.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

So360MockSite::So360MockSite(MockHttpServer &server)
{
    routeStartPage(server, QStringLiteral("so360"), [this] {
        QMutexLocker locker(&m_mutex);
        return m_largeCity ? MockLargeCity::paced(Site::So360, m_page) : m_page;
    });
    server.route("/api/search", [this](const MockRequest &request) {
        const QString query = request.queryValue(QStringLiteral("keyword"));
        // A missing or non-numeric pn gives toInt() 0, which becomes page 1.
        const int page = qMax(1, request.queryValue(QStringLiteral("pn")).toInt());
        MockCity city = MockCity::Small;
        {
            QMutexLocker locker(&m_mutex);
            m_requests.append(query + QLatin1Char('#') + QString::number(page) + QLatin1Char('#')
                + request.queryValue(QStringLiteral("via")));
            // The city is read once under the lock, so the whole answer uses one setting even if
            // setLargeCity runs during the request.
            city = m_largeCity ? MockCity::Large : MockCity::Small;
        }
        const QList<Listing> listings = listingsFor(query, city);
        const int pageSize = city == MockCity::Large ? MockLargeCity::pageSize(Site::So360) : PageSize;
        QJsonArray items;
        // Slices one page: with 7 listings and page size 3, page 2 takes indices 3 to 5 and page 3
        // takes only index 6.
        for (int i = (page - 1) * pageSize; i < qMin(int(listings.size()), page * pageSize); ++i) {
            const Listing &l = listings.at(i);
            items.append(QJsonObject { { "title", l.title }, { "phone", l.phone }, { "addr", l.addr } });
        }
        // Rounds the page count up: 7 listings at 3 per page gives 3 pages, and no listings gives
        // 0.
        const QJsonObject answer { { "pages", (int(listings.size()) + pageSize - 1) / pageSize },
            { "items", items } };
        MockResponse response = MockResponse::json(QJsonDocument(answer).toJson(QJsonDocument::Compact));
        if (city == MockCity::Large)
            response.delayMs = MockLargeCity::answerDelayMs(Site::So360);
        return response;
    });
}

void So360MockSite::setStartPage(const MockStartPage &page)
{
    QMutexLocker locker(&m_mutex);
    m_page = page;
}

void So360MockSite::setLargeCity(bool large)
{
    QMutexLocker locker(&m_mutex);
    m_largeCity = large;
}

QStringList So360MockSite::requests() const
{
    QMutexLocker locker(&m_mutex);
    return m_requests;
}

QStringList So360MockSite::searches() const
{
    QStringList texts;
    for (const QString &r : requests()) {
        const QStringList parts = r.split(QLatin1Char('#'));
        // value(2) is empty when an entry has fewer parts, so such an entry is skipped.
        if (parts.value(2) == QLatin1String("search"))
            texts.append(parts.value(0));
    }
    return texts;
}

QList<So360MockSite::Listing> So360MockSite::listingsFor(const QString &query, MockCity city)
{
    if (city == MockCity::Large) {
        // Now and then an entry without a telephone line.
        QList<Listing> listings;
        for (const MockLargeCity::Shop &shop : MockLargeCity::shopsFor(Site::So360, query))
            listings.append({ shop.name, shop.number % 13 == 7 ? QString() : shop.phoneAs(Site::So360),
                QStringLiteral("朝阳市") + shop.address() });
        return listings;
    }
    if (mockHasNoPlacesIn(query))
        return {};
    if (query.contains(QStringLiteral("双塔区"))) {
        return { { "双塔火锅城", "0421-2855555", "双塔区朝阳大街51号" },
            { "北塔砂锅居", "13904215151", "双塔区北塔路52号" },
            { "朝阳烤肉店", "0421-2655555", "朝阳大街41号" }, // also in the region-wide search
            { "双塔小厨", "", "双塔区凌河街53号" } };
    }
    if (query.contains(QStringLiteral("龙城区"))) {
        return { { "龙城羊汤馆", "0421-3855555", "龙城区新华路61号" },
            { "北塔砂锅居", "13904215151", "双塔区北塔路52号" }, // also in 双塔区
            { "龙城包子铺", "13904216161", "龙城区长江路62号" } };
    }
    // Every district query also contains 朝阳, so the district checks must come before this one or
    // the districts would get the region's list.
    if (query.contains(QStringLiteral("朝阳"))) {
        return { { "朝阳烤肉店", "0421-2655555", "朝阳大街41号" },
            { "凌河鲜鱼馆", "13904214141", "凌河路42号" }, { "慕容家常菜", "", "慕容街43号" },
            { "朝阳冷面", "0421-2644444", "朝阳大街44号" }, { "大凌河饭店", "13904214242", "大凌河路45号" },
            { "喀左面食", "0421-2646464", "喀左街46号" }, { "建平炖菜", "13904214343", "建平路47号" } };
    }
    return {};
}
