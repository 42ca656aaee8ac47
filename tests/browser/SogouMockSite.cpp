/*
 * Serves a mock map site on a MockHttpServer: a start page built from the sogou index.html
 * template, a fixed frame page, and a JSON search answer that splits a query's listings into
 * pages. The route handlers and the setters share the start page, entry class, gained shops,
 * large-city flag and query log, all under m_mutex. Each request reads that state when it arrives,
 * so setters are called before the run that should see them.
 */
#include "SogouMockSite.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

SogouMockSite::SogouMockSite(MockHttpServer &server)
{
    // The default start page has no sub-frames until setStartPage supplies one.
    m_page.frames = 0;
    server.route("/", [this](const MockRequest &request) {
        // Any other path given to this handler gets a not-found answer, not the start page.
        if (request.path != "/")
            return MockResponse::notFound();
        QMutexLocker locker(&m_mutex);
        // With the large city on, the page is passed through MockLargeCity::paced for this site.
        const MockStartPage page = m_largeCity ? MockLargeCity::paced(Site::Sogou, m_page) : m_page;
        QByteArray html = page.render(readMockFile(QStringLiteral("sogou"), QStringLiteral("index.html")));
        // With the default name the text is unchanged, and a template without this literal
        // attribute is left as it is.
        html.replace("class=\"rstOne\"", "class=\"" + m_entryClass + "\"");
        return MockResponse::html(html);
    });
    server.route("/frame/", [](const MockRequest &) {
        return MockResponse::html(readMockFile(QStringLiteral("sogou"), QStringLiteral("frame.html")));
    });
    server.route("/api/search", [this](const MockRequest &request) {
        const QString query = request.queryValue(QStringLiteral("q"));
        MockCity city = MockCity::Small;
        QList<Listing> gained;
        {
            QMutexLocker locker(&m_mutex);
            m_queries.append(query);
            city = m_largeCity ? MockCity::Large : MockCity::Small;
            for (const auto &[district, listing] : std::as_const(m_gained)) {
                // Matching is by substring, so a shop gained for a district is added to every
                // query that names it.
                if (query.contains(district))
                    gained.append(listing);
            }
        }
        // Gained shops come after the fixed listings, so they land on the last page or pages.
        const QList<Listing> listings = listingsFor(query, city) + gained;
        const int pageSize = city == MockCity::Large ? MockLargeCity::pageSize(Site::Sogou) : PageSize;
        QJsonArray pages;
        QJsonArray page;
        // For example, 7 listings with PageSize 3 give pages of 3, 3 and 1, and no listings give
        // an empty pages array.
        for (const Listing &l : listings) {
            page.append(QJsonObject { { "title", l.title }, { "phone", l.phone }, { "addr", l.addr } });
            if (page.size() == pageSize) {
                pages.append(page);
                page = QJsonArray();
            }
        }
        if (!page.isEmpty())
            pages.append(page);
        MockResponse response = MockResponse::json(
            QJsonDocument(QJsonObject { { "pages", pages } }).toJson(QJsonDocument::Compact));
        if (city == MockCity::Large)
            response.delayMs = MockLargeCity::answerDelayMs(Site::Sogou);
        return response;
    });
}

void SogouMockSite::setStartPage(const MockStartPage &page)
{
    QMutexLocker locker(&m_mutex);
    m_page = page;
}

void SogouMockSite::setEntryClass(const QByteArray &name)
{
    QMutexLocker locker(&m_mutex);
    m_entryClass = name;
}

void SogouMockSite::gainShops(const QString &district, const QList<Listing> &listings)
{
    QMutexLocker locker(&m_mutex);
    for (const Listing &listing : listings)
        m_gained.append({ district, listing });
}

void SogouMockSite::setLargeCity(bool large)
{
    QMutexLocker locker(&m_mutex);
    m_largeCity = large;
}

QStringList SogouMockSite::queries() const
{
    QMutexLocker locker(&m_mutex);
    return m_queries;
}

// The result depends only on the query text and the city, so the tests can compute the expected
// rows from it. The checks run in order, and the first match wins.
QList<SogouMockSite::Listing> SogouMockSite::listingsFor(const QString &query, MockCity city)
{
    if (city == MockCity::Large) {
        QList<Listing> listings;
        for (const MockLargeCity::Shop &shop : MockLargeCity::shopsFor(Site::Sogou, query))
            listings.append({ shop.name, shop.phoneAs(Site::Sogou), shop.address() });
        return listings;
    }
    // This is checked before any keyword, so a query it flags gets nothing.
    if (mockHasNoPlacesIn(query))
        return {};
    // This is tested before 酒店 and the districts, so a district query with 小吃 still gets this
    // list.
    if (query.contains(QStringLiteral("小吃"))) {
        return { { "张记包子", "0421-2500001", "一街1号" }, { "李记馄饨", "0421-2500002", "一街2号" },
            { "王记烧饼", "0421-2500003", "一街3号" }, { "赵记凉皮", "0421-2500004", "二街1号" },
            { "钱记煎饼", "0421-2500005", "二街2号" }, { "孙记米线", "0421-2500006", "二街3号" },
            { "周记油条", "0421-2500007", "三街1号" } };
    }
    if (query.contains(QStringLiteral("酒店"))) {
        if (query.contains(QStringLiteral("双塔区"))) {
            return { { "双塔大酒店", "0421-2800011", "双塔区五街5号" },
                { "凌河酒店", "13904210011", "凌河路11号" } }; // also in the region-wide search
        }
        if (query.contains(QStringLiteral("龙城区")))
            return { { "龙城宾馆", "0421-3800011", "龙城区三路3号" } };
        return { { "朝阳宾馆", "0421-2700001", "朝阳大街10号" }, { "凌河酒店", "13904210011", "凌河路11号" },
            { "朝阳第一食府", "0421-2600001", "朝阳大街1号" }, // a restaurant with rooms: also under 餐饮
            { "北塔旅馆", "0421-2700004", "北塔路12号" } };
    }
    // A query naming both districts gets this list, because 双塔区 is tested first.
    if (query.contains(QStringLiteral("双塔区"))) {
        return { { "双塔饭店", "0421-2800001", "双塔区一街1号" },
            { "塔下小馆", "电话:13904210002", "双塔区二街2号" },
            { "朝阳第一食府", "0421-2600001", "朝阳大街1号" }, // also in the region-wide search
            { "双塔面馆", "13904210004,13904210005", "双塔区三街3号" } };
    }
    if (query.contains(QStringLiteral("龙城区"))) {
        return { { "龙城酒家", "0421-3800001", "龙城区一路1号" },
            { "双塔面馆", "13904210004,13904210005", "双塔区三街3号" }, // also in 双塔区
            { "龙城烧烤", "13904210007/0421-3800002", "龙城区二路2号" } };
    }
    // Any other query, including one naming an untested district, gets the region-wide list.
    return { { "朝阳第一食府", "0421-2600001", "朝阳大街1号" }, { "朝阳春饼", "13904210001", "朝阳大街2号" },
        { "凌河鱼馆", "0421-2600003", "凌河路3号" }, { "北塔羊汤", "(0421)2600004", "北塔路4号" },
        { "慕容街烤肉", "13904210009", "慕容街5号" } };
}
