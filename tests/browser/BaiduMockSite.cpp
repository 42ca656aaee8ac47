/*
 * Serves a mock map site through MockHttpServer. A request to "/" without newmap=1 gets the
 * configured start page rendered over index.html. With newmap=1, the request is logged as a page
 * request or a program fetch, and answerFor supplies the JSON answer. answerFor chooses the answer
 * by the "type" query value and takes its places from the fixed tables here or, in large-city
 * mode, from MockLargeCity. The logs, timeline, start page and large-city flag are shared between
 * the server and test threads under m_mutex, while the static builders touch none of them.
 */
#include "BaiduMockSite.h"

#include "data/HttpClient.h"

#include <QFile>
#include <QMutexLocker>

namespace {

QByteArray readMockFile(const QString &name)
{
    // Qualified so that overload resolution picks the two-argument reader with the "baidu" folder
    // rather than calling this function again.
    return ::readMockFile(QStringLiteral("baidu"), name);
}

using Place = BaiduMockSite::Place;

const QList<Place> regionPage0 {
    { QStringLiteral("朝阳第一食府"), QStringLiteral("(0421)2600001,(0421)2600002"),
        QStringLiteral("朝阳大街1号") },
    { QStringLiteral("老王's烧烤"), QStringLiteral("13904210001"), QStringLiteral("朝阳大街2号") },
    { QStringLiteral("凌河鱼馆"), QStringLiteral("0421-2600003"), QStringLiteral("凌河路3号") },
};
// The second place has an empty tel, so placeJson leaves out its "tel" key entirely.
const QList<Place> regionPage1 {
    { QStringLiteral("北塔羊汤"), QStringLiteral("(0421)2600004"), QStringLiteral("北塔路4号") },
    { QStringLiteral("慕容街烤肉"), QString(), QStringLiteral("慕容街5号") },
    { QStringLiteral("甲\"乙\"小吃\\店"), QStringLiteral("13904210011"), QStringLiteral("民主路1/2号") },
};
const QList<Place> shuangtaPage0 {
    { QStringLiteral("双塔饭店"), QStringLiteral("0421-2800001"), QStringLiteral("双塔区一街1号") },
    { QStringLiteral("咖啡小站"), QStringLiteral("13904210003"), QStringLiteral("D'Angelo大厦2号") },
    regionPage0.at(0), // the region-wide search showed it already
};
const QList<Place> shuangtaPage1 {
    { QStringLiteral("双塔面馆"), QStringLiteral("13904210004,13904210005"),
        QStringLiteral("双塔区三街3号") },
};
const QList<Place> shuangtaPage2 {
    { QStringLiteral("塔下小馆"), QStringLiteral("13904210006"), QStringLiteral("双塔区四街4号") },
    { QStringLiteral("早点\"夜宵\"\\铺\n二楼"), QStringLiteral("13904210012"),
        QStringLiteral("胜利街3/5号\\后院"), true },
};
const QList<Place> longchengPage0 {
    { QStringLiteral("龙城酒家"), QStringLiteral("0421-3800001"), QStringLiteral("龙城区一路1号") },
    shuangtaPage1.at(0), // also listed in 双塔区
};
const QList<Place> longchengPage1 {
    { QStringLiteral("龙城烧烤"), QStringLiteral("13904210007"), QStringLiteral("龙城区二路2号") },
};

enum class Field { Name, Other };

// A JSON string the way the site writes one: non-ASCII as "\u" escapes,
// escaped slashes, and apostrophes in names escaped as well.
QString siteJsonString(const QString &text, Field field = Field::Other, bool unicodeEscapes = false)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (unicodeEscapes && (u == '"' || u == '\\' || u == '\n'))
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else if (u == '\n')
            out += QStringLiteral("\\n");
        else if (u == '"')
            out += QStringLiteral("\\\"");
        else if (u == '\\')
            out += QStringLiteral("\\\\");
        else if (u == '/')
            out += QStringLiteral("\\/");
        else if (u < 0x20 || u > 0x7e || (u == '\'' && field == Field::Name))
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

QString placeJson(const Place &p, int uid)
{
    // The detail link is an HTML fragment with escaped quotes and slashes;
    // only name, tel and addr are read.
    const QString ext = QStringLiteral("<a href=\"http://127.0.0.1/detail?uid=%1\">详情</a>").arg(uid);
    // The same uid appears in the "uid" key and in the ext link; "geo" is a fixed string for every
    // place.
    QString json = QStringLiteral("{\"uid\":\"%1\",\"name\":").arg(uid)
        + siteJsonString(p.name, Field::Name, p.unicodeEscapes);
    if (!p.tel.isEmpty())
        json += QStringLiteral(",\"tel\":") + siteJsonString(p.tel);
    json += QStringLiteral(",\"addr\":") + siteJsonString(p.addr, Field::Other, p.unicodeEscapes)
        + QStringLiteral(",\"ext\":") + siteJsonString(ext)
        + QStringLiteral(",\"geo\":\"1|13280000.5,5040000.25;13280000.5,5040000.25|\"}");
    return json;
}

QString placesJson(const QList<Place> &places, int firstUid)
{
    QStringList items;
    // The uids run on from firstUid, so result page pn=1 gets 200, 201 and 202.
    for (int i = 0; i < places.size(); ++i)
        items.append(placeJson(places.at(i), firstUid + i));
    return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
}

} // namespace

BaiduMockSite::BaiduMockSite(MockHttpServer &server)
    : m_server(server)
{
    // "/frame/" serves the sub-frame document, and every other request goes through handle.
    m_server.route("/", [this](const MockRequest &r) { return handle(r); });
    m_server.route(
        "/frame/", [](const MockRequest &) { return MockResponse::html(readMockFile("frame.html")); });
}

MockResponse BaiduMockSite::handle(const MockRequest &request)
{
    // Any path other than "/" itself gets a 404.
    if (request.path != "/")
        return MockResponse::notFound();
    if (request.queryValue(QStringLiteral("newmap")) != QLatin1String("1")) {
        QMutexLocker locker(&m_mutex);
        // In large-city mode, the start page is the paced variant of the configured one.
        const MockStartPage page = m_largeCity ? MockLargeCity::paced(Site::Baidu, m_page) : m_page;
        return MockResponse::html(page.render(readMockFile("index.html")));
    }

    const QString address = m_server.origin() + QString::fromUtf8(request.target);
    // A request counts as the program's own only when its user agent is exactly
    // HttpClient::userAgent; anything else counts as the page's XMLHttpRequest.
    const bool fromProgram = request.headers.value("user-agent") == HttpClient::userAgent;
    MockCity city = MockCity::Small;
    {
        QMutexLocker locker(&m_mutex);
        if (fromProgram) {
            m_programFetches.append(address);
            m_timeline.append(QStringLiteral("fetch ") + address);
        } else {
            m_pageRequests.append(address);
            m_timeline.append(QStringLiteral("page ") + address);
        }
        // The city is read under the lock, so answerFor can run afterwards without holding it.
        city = m_largeCity ? MockCity::Large : MockCity::Small;
    }
    MockResponse response = MockResponse::text(answerFor(request, city), "application/json; charset=utf-8");
    if (city == MockCity::Large)
        response.delayMs = MockLargeCity::answerDelayMs(Site::Baidu);
    return response;
}

QByteArray BaiduMockSite::answerFor(const MockRequest &request, MockCity city)
{
    const QString wd = request.queryValue(QStringLiteral("wd"));
    const QString type = request.queryValue(QStringLiteral("type"));
    QString json;
    // Each of the three special types answers with one place from unusedPlaces, at indexes 0, 1
    // and 2, so any of those names appearing in output means a forbidden answer was used.
    if (type == QLatin1String("searchBox")) {
        json = QStringLiteral("{\"content\":") + placesJson({ unusedPlaces().at(0) }, 900)
            + QStringLiteral(",\"page\":{\"pn\":0,\"total\":1}}");
    } else if (type == QLatin1String("hint")) {
        json = QStringLiteral("{\"result\":{\"type\":44,\"error\":0},\"content\":")
            + placesJson({ unusedPlaces().at(1) }, 901) + QLatin1Char('}');
    } else if (type == QLatin1String("nearby")) {
        json = QStringLiteral("{\"content\":") + placesJson(nearbyFor(wd, city), 800)
            + QStringLiteral(",\"page\":{\"pn\":0,\"total\":1}}");
    } else if (type == QLatin1String("brand")) {
        // A "\u" without four hex digits: the program must skip this answer.
        json = QStringLiteral("{\"content\":[{\"name\":\"\\u12G4") + unusedPlaces().at(2).name
            + QStringLiteral("\",\"addr\":\"x\"}]}");
    } else {
        const QList<QList<Place>> pages = pagesFor(wd, city);
        // pn is clamped to the existing pages. For a search with three pages, pn=7 becomes 2, and
        // its places get uids from 300. With no pages, the bound is qMax(0, -1) = 0, value(0)
        // gives an empty list, and the answer is "[]" with total 0.
        const int pn = qBound(0, request.queryValue(QStringLiteral("pn")).toInt(), qMax(0, pages.size() - 1));
        json = QStringLiteral("{\"content\":") + placesJson(pages.value(pn), 100 * (pn + 1))
            + QStringLiteral(",\"page\":{\"pn\":%1,\"total\":%2}}").arg(pn).arg(pages.size());
    }
    return json.toUtf8();
}

QList<QList<BaiduMockSite::Place>> BaiduMockSite::pagesFor(const QString &searchText, MockCity city)
{
    if (city == MockCity::Large) {
        QList<QList<Place>> pages;
        for (const QList<MockLargeCity::Shop> &shops : MockLargeCity::pagesFor(Site::Baidu, searchText)) {
            QList<Place> page;
            for (const MockLargeCity::Shop &shop : shops)
                page.append({ shop.name, shop.phoneAs(Site::Baidu), shop.address() });
            pages.append(page);
        }
        return pages;
    }
    // Checked before the district names, so a search text it accepts gets no pages even when it
    // names a district.
    if (mockHasNoPlacesIn(searchText))
        return {};
    // The district tests use contains because the search text carries more than the district. A
    // text naming 双塔区 matches here before the 龙城区 test.
    if (searchText.contains(QStringLiteral("双塔区")))
        return { shuangtaPage0, shuangtaPage1, shuangtaPage2 };
    if (searchText.contains(QStringLiteral("龙城区")))
        return { longchengPage0, longchengPage1 };
    // Only a text beginning with the region prefix gets the region-wide pages; any other text gets
    // none.
    if (searchText.startsWith(QStringLiteral("辽宁 朝阳")))
        return { regionPage0, regionPage1 };
    return {};
}

QList<BaiduMockSite::Place> BaiduMockSite::nearbyFor(const QString &searchText, MockCity city)
{
    // The large city's searches come without a nearby list.
    if (city == MockCity::Large)
        return {};
    // Uses the same order of checks as pagesFor, so a search gets a nearby list exactly when it
    // matches one of the three small-city cases.
    if (mockHasNoPlacesIn(searchText))
        return {};
    if (searchText.contains(QStringLiteral("双塔区")))
        return { { QStringLiteral("双塔茶楼"), QStringLiteral("0421-2800009"),
            QStringLiteral("双塔区五街5号") } };
    if (searchText.contains(QStringLiteral("龙城区")))
        return { { QStringLiteral("龙城快餐"), QStringLiteral("0421-3800009"),
                     QStringLiteral("龙城区三路3号") },
            longchengPage0.at(0) };
    if (searchText.startsWith(QStringLiteral("辽宁 朝阳")))
        return { { QStringLiteral("朝阳宾馆餐厅"), QStringLiteral("0421-2600010"),
            QStringLiteral("朝阳大街9号") } };
    return {};
}

QList<BaiduMockSite::Place> BaiduMockSite::unusedPlaces()
{
    // The list is built afresh on each call, and answerFor relies on exactly three entries at
    // indexes 0 to 2.
    return { { QStringLiteral("联想词条"), QStringLiteral("0421-9900001"), QStringLiteral("无此路1号") },
        { QStringLiteral("状态条目"), QStringLiteral("0421-9900002"), QStringLiteral("无此路2号") },
        { QStringLiteral("坏转义"), QStringLiteral("0421-9900003"), QStringLiteral("无此路3号") } };
}

void BaiduMockSite::setStartPage(const MockStartPage &page)
{
    QMutexLocker locker(&m_mutex);
    m_page = page;
}

void BaiduMockSite::setLargeCity(bool large)
{
    QMutexLocker locker(&m_mutex);
    m_largeCity = large;
}

QStringList BaiduMockSite::pageRequests() const
{
    QMutexLocker locker(&m_mutex);
    // Each getter returns a copy taken under the lock, so the caller can read it while requests
    // keep arriving.
    return m_pageRequests;
}

QStringList BaiduMockSite::programFetches() const
{
    QMutexLocker locker(&m_mutex);
    return m_programFetches;
}

QStringList BaiduMockSite::timeline() const
{
    QMutexLocker locker(&m_mutex);
    return m_timeline;
}

void BaiduMockSite::note(const QString &event)
{
    QMutexLocker locker(&m_mutex);
    // Events go into the same list as the fetch and page entries, so their order against requests
    // follows arrival under the lock.
    m_timeline.append(event);
}
