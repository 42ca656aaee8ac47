/*
 * Serves a scripted copy of the map site from a MockHttpServer: start page, search result pages, a
 * verify page, place pages and JSON place records, plus a wait page on a second server. Tests
 * arrange one-shot behaviours through setters: a failing or too-fast record, a wait or verify
 * redirect, or an in-page slider. Delays are set the same way. The setters and route handlers
 * share these fields under m_mutex. searchPage builds each list page from search.html by filling
 * placeholders, and detail returns a record with its delay. The query methods count what the
 * servers received.
 */
#include "GaodeMockSite.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QUrl>
#include <algorithm>

namespace {

// How late the large city's place records come.
constexpr int DetailDelayOfLargeCityMs = 120;

QByteArray readMockFile(const QString &name)
{
    // The leading :: reaches the global reader, which this function's own name hides.
    return ::readMockFile(QStringLiteral("gaode"), name);
}

// A JSON string literal, quotes included.
QString jsonString(const QString &text)
{
    // A one-element array serialised compactly, e.g. ["a\"b"], loses its brackets and leaves the
    // escaped string with its quotes.
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The third place carries two numbers joined by ';', and the second has a no-break space in its
// name.
const QList<GaodePlace> shuangta {
    { "B0ST01", QStringLiteral("双塔烧烤"), QStringLiteral("友谊大街1号"), "0421-2810001", "211300",
        "211302" },
    { "B0ST02", QStringLiteral("朝阳\u00A0面馆"), QStringLiteral("朝阳大街2号"), "13912340002", "211300",
        "211302" },
    { "B0ST03", QStringLiteral("老边饺子"), QStringLiteral("新华路3号"), "0421-2810003;13912340003", "211300",
        "211302" },
    // The record of this one carries no region codes.
    { "B0ST04", QStringLiteral("无码小吃"), QStringLiteral("光明街4号"), "0421-2810004", "", "" },
};

const QList<GaodePlace> longcheng {
    { "B0LC01", QStringLiteral("龙城火锅"), QStringLiteral("龙山街1号"), "0421-3810001", "211300", "211303" },
    { "B0LC02", QStringLiteral("龙城快餐"), QStringLiteral("龙山街2号"), "13912350002", "211300", "211303" },
    // A city code whose province is not in the region table.
    { "B0LC03", QStringLiteral("外省小吃"), QStringLiteral("龙山街3号"), "0421-3810003", "990100", "990101" },
    { "B0LC04", QStringLiteral("龙城酒家"), QStringLiteral("龙山街4号"), "0421-3810004", "211300", "211303" },
};

GaodePlace largeCityPlace(const MockLargeCity::Shop &shop)
{
    // Now and then a record with a second number, which no other map has.
    QString telephone = shop.phoneAs(Site::Gaode);
    // Every shop whose number divides by 9 gets a second number: shop 18 adds ";13912345018".
    if (shop.number % 9 == 0)
        telephone += QStringLiteral(";1391234%1").arg(5000 + shop.number);
    // Ids are B0LG with the number padded to three digits, so shop 7 gives "B0LG007".
    return { QStringLiteral("B0LG%1").arg(shop.number, 3, 10, QLatin1Char('0')), shop.name, shop.street,
        telephone, QStringLiteral("211300"), shop.areaCode };
}

} // namespace

const QList<GaodePlace> &GaodeMockSite::allPlaces(MockCity city)
{
    // Both lists are built once, on first use.
    static const QList<GaodePlace> small = shuangta + longcheng;
    static const QList<GaodePlace> large = [] {
        QList<GaodePlace> places;
        for (const MockLargeCity::Shop &shop : MockLargeCity::shops())
            places.append(largeCityPlace(shop));
        return places;
    }();
    return city == MockCity::Large ? large : small;
}

QList<GaodePlace> GaodeMockSite::listingsFor(const QString &query, MockCity city)
{
    // The large city is checked first, then queries the mock has no places for, then the district
    // names. Any other query is the whole city.
    if (city == MockCity::Large) {
        QList<GaodePlace> places;
        for (const MockLargeCity::Shop &shop : MockLargeCity::shopsFor(Site::Gaode, query))
            places.append(largeCityPlace(shop));
        return places;
    }
    if (mockHasNoPlacesIn(query))
        return {};
    if (query.contains(QStringLiteral("双塔区")))
        return shuangta;
    if (query.contains(QStringLiteral("龙城区")))
        return longcheng;
    // The whole city: the best known places of both districts.
    return { shuangta.at(0), shuangta.at(1), longcheng.at(0), longcheng.at(1) };
}

GaodeMockSite::GaodeMockSite(MockHttpServer &site)
    : m_site(site)
{
    routeStartPage(m_site, QStringLiteral("gaode"), [this] {
        QMutexLocker lock(&m_mutex);
        // Chosen each time the page is served, so setStartPage and setLargeCity still take effect
        // after construction.
        return m_largeCity ? MockLargeCity::paced(Site::Gaode, m_page) : m_page;
    });
    m_site.route("/search", [this](const MockRequest &r) { return searchPage(r); });
    m_site.route(
        "/verify", [](const MockRequest &) { return MockResponse::html(readMockFile("verify.html")); });
    m_site.route(
        "/place/", [](const MockRequest &) { return MockResponse::html(readMockFile("place.html")); });
    m_site.route("/detail/get/detail", [this](const MockRequest &r) { return detail(r); });
    // On the second server, so reaching the wait page leaves the site's origin.
    m_wait.route(
        "/wait.html", [](const MockRequest &) { return MockResponse::html(readMockFile("wait.html")); });
}

void GaodeMockSite::setStartPage(const MockStartPage &page)
{
    QMutexLocker lock(&m_mutex);
    m_page = page;
}

void GaodeMockSite::setLargeCity(bool large)
{
    QMutexLocker lock(&m_mutex);
    m_largeCity = large;
}

void GaodeMockSite::setCounterShown(bool shown)
{
    QMutexLocker lock(&m_mutex);
    m_counterShown = shown;
}

void GaodeMockSite::answerTooFastOnce(const QString &id)
{
    QMutexLocker lock(&m_mutex);
    m_tooFastOnce.insert(id);
}

void GaodeMockSite::failOnce(const QString &id)
{
    QMutexLocker lock(&m_mutex);
    m_failOnce.insert(id);
}

void GaodeMockSite::setDetailDelayMs(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_detailDelayMs = ms;
}

void GaodeMockSite::setLaterPageDelayMs(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_laterPageDelayMs = ms;
}

void GaodeMockSite::waitOnceOnPage(int page)
{
    QMutexLocker lock(&m_mutex);
    m_waitOnPage = page;
}

void GaodeMockSite::verifyOnceOnQuery(const QString &part)
{
    QMutexLocker lock(&m_mutex);
    m_verifyOn = part;
}

void GaodeMockSite::sliderOnceOnQuery(const QString &part)
{
    QMutexLocker lock(&m_mutex);
    m_sliderOn = part;
}

MockResponse GaodeMockSite::searchPage(const MockRequest &request)
{
    const QString query = request.queryValue(QStringLiteral("query"));
    // A missing or bad page number counts as page 1.
    const int page = qMax(1, request.queryValue(QStringLiteral("page")).toInt());

    bool slider = false;
    bool counterShown = true;
    MockStartPage pageStyle;
    int delayMs = 0;
    MockCity city = MockCity::Small;
    {
        QMutexLocker lock(&m_mutex);
        // Only later pages get m_laterPageDelayMs, and the large city replaces it with its own
        // delay.
        delayMs = page > 1 ? m_laterPageDelayMs : 0;
        if (m_largeCity) {
            city = MockCity::Large;
            delayMs = MockLargeCity::answerDelayMs(Site::Gaode);
        }
        // Each one-shot trigger is cleared under the lock, so only the first matching request sees
        // it. The wait and verify redirects return at once.
        if (m_waitOnPage > 0 && page == m_waitOnPage) {
            m_waitOnPage = 0;
            return MockResponse::redirect((m_wait.origin() + QStringLiteral("/wait.html")).toUtf8());
        }
        if (!m_verifyOn.isEmpty() && query.contains(m_verifyOn)) {
            m_verifyOn.clear();
            // The original target goes along percent-encoded in back.
            return MockResponse::redirect("/verify?back=" + QUrl::toPercentEncoding(request.target));
        }
        if (!m_sliderOn.isEmpty() && query.contains(m_sliderOn)) {
            m_sliderOn.clear();
            // The slider page is still served, but it has no items, counter, next link or
            // no-results block.
            slider = true;
        }
        counterShown = m_counterShown;
        pageStyle = city == MockCity::Large ? MockLargeCity::paced(Site::Gaode, m_page) : m_page;
    }

    const QList<GaodePlace> places = listingsFor(query, city);
    const int size = city == MockCity::Large ? MockLargeCity::pageSize(Site::Gaode) : pageSize;
    // Ceiling division, at least 1: with a page size of 3, four places give 2 pages, and no places
    // give 1.
    const int pages = qMax(1, int((places.size() + size - 1) / size));
    const int first = (page - 1) * size;
    // A page past the end gives last <= first and so an empty list.
    const int last = qMin(int(places.size()), first + size);
    // The small city numbers its entries through the search, the large one
    // from 1 on each page, as the site does.
    const int numberedFrom = city == MockCity::Large ? first : 0;

    QString items;
    QString moreItems;
    QString more;
    QString counter;
    QString next;
    if (!slider) {
        for (int i = first; i < last; ++i) {
            const GaodePlace &p = places.at(i);
            const QString item
                = QStringLiteral("    <li id=\"%1\" class=\"poibox poibox-normal amap-marker\">"
                                 "<span class=\"poi-name\">%2.%3</span>"
                                 "<p class=\"poi-addr\">%4</p></li>\n")
                      .arg(p.id, QString::number(i - numberedFrom + 1), p.name.toHtmlEscaped(),
                          p.listAddress.toHtmlEscaped());
            // The first page shows its last entry only after "更多" is clicked.
            if (page == 1 && i == last - 1 && last - first > 1)
                moreItems += item;
            else
                items += item;
        }
        if (!moreItems.isEmpty())
            more = QStringLiteral("<span class=\"focuscase-more\" onclick=\"showMore(this)\">更多</span>");
        if (counterShown)
            counter = QStringLiteral("<b class=\"paging-current\">%1/%2页</b>").arg(page).arg(pages);
        // A next link exists only before the last page. The query is percent-encoded into the
        // href, which is then HTML-escaped for the attribute.
        if (page < pages) {
            const QString href = QStringLiteral("/search?query=")
                + QString::fromLatin1(QUrl::toPercentEncoding(query)) + QStringLiteral("&page=")
                + QString::number(page + 1);
            next = QStringLiteral(
                "<span class=\"paging-next\" data-href=\"%1\" onclick=\"nextPage(this)\">下一页</span>")
                       .arg(href.toHtmlEscaped());
        }
    }
    const QString sliderHtml = slider
        ? QStringLiteral(
            "<div id=\"slider\"><span class=\"form-txt\">请拖动验证后继续使用高德地图服务</span></div>")
        : QString();

    QString html = QString::fromUtf8(pageStyle.render(readMockFile("search.html")));
    html.replace(QStringLiteral("{{QUERY}}"), query.toHtmlEscaped());
    html.replace(QStringLiteral("{{SLIDER}}"), sliderHtml);
    html.replace(QStringLiteral("{{MORE}}"), more);
    html.replace(QStringLiteral("{{ITEMS}}"), items);
    html.replace(QStringLiteral("{{MORE_ITEMS}}"), moreItems);
    html.replace(QStringLiteral("{{COUNTER}}"), counter);
    html.replace(QStringLiteral("{{NEXT}}"), next);
    html.replace(QStringLiteral("{{NO_RESULTS}}"),
        !slider && places.isEmpty() ? QStringLiteral("<div class=\"serp-noresult\">没有找到相关结果</div>")
                                    : QString());
    MockResponse response = MockResponse::html(html.toUtf8());
    // Tells the browser not to store the page, so a revisited page is requested again.
    response.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-store")));
    response.delayMs = delayMs;
    return response;
}

MockResponse GaodeMockSite::detail(const MockRequest &request)
{
    MockResponse response = detailRecord(request);
    QMutexLocker lock(&m_mutex);
    // Set after the record is chosen, so too-fast and failed answers are delayed as well. The
    // large city waits at least 120 ms.
    response.delayMs = m_largeCity ? qMax(m_detailDelayMs, DetailDelayOfLargeCityMs) : m_detailDelayMs;
    return response;
}

MockResponse GaodeMockSite::detailRecord(const MockRequest &request)
{
    const QString id = request.queryValue(QStringLiteral("id"));
    MockCity city = MockCity::Small;
    {
        QMutexLocker lock(&m_mutex);
        city = m_largeCity ? MockCity::Large : MockCity::Small;
        // remove reports whether the id was present, so each answer happens once per id. Too-fast
        // is checked first when both are arranged.
        if (m_tooFastOnce.remove(id))
            return MockResponse::json("{\"status\":\"6\",\"info\":\"ok\",\r\n\"data\":\"too fast\"}");
        if (m_failOnce.remove(id)) {
            MockResponse failed = MockResponse::json("{\"status\":\"0\"}");
            // An HTTP 500 with a JSON body.
            failed.status = 500;
            return failed;
        }
    }
    const QList<GaodePlace> &places = allPlaces(city);
    const auto it
        = std::find_if(places.begin(), places.end(), [&](const GaodePlace &p) { return p.id == id; });
    if (it == places.end())
        return MockResponse::json("{\"status\":\"8\",\"data\":{}}");

    // The site's record spreads over several lines.
    const QString crlf = QStringLiteral("\r\n");
    QString body = QStringLiteral("{\"status\":\"1\",") + crlf + QStringLiteral("\"data\":{\"base\":{")
        + QStringLiteral("\"poiid\":") + jsonString(it->id) + QStringLiteral(",\"name\":")
        + jsonString(it->name) + QStringLiteral(",\"address\":") + jsonString(it->listAddress)
        + QLatin1Char(',') + crlf + QStringLiteral("\"telephone\":") + jsonString(it->telephone)
        + QLatin1Char(',') + crlf;
    // The code fields are left out when empty, so B0ST04 carries neither.
    if (!it->cityCode.isEmpty())
        body += QStringLiteral("\"city_adcode\":") + jsonString(it->cityCode) + QLatin1Char(',') + crlf;
    if (!it->districtCode.isEmpty())
        body += QStringLiteral("\"code\":") + jsonString(it->districtCode) + QLatin1Char(',') + crlf;
    body += QStringLiteral("\"x\":\"120.45\",\"y\":\"41.57\"}}}");
    {
        QMutexLocker lock(&m_mutex);
        // Only records found are logged, as the two codes joined, e.g. "211300211302". A place
        // without codes logs an empty text.
        m_servedCodePairs.append(it->cityCode + it->districtCode);
    }
    return MockResponse::json(body.toUtf8());
}

QStringList GaodeMockSite::searches() const
{
    QStringList result;
    for (const MockRequest &r : m_site.requests()) {
        // Only first pages are counted, since later ones carry page=, so each search appears once.
        if (r.path == "/search" && r.queryValue(QStringLiteral("page")).isEmpty())
            result.append(r.queryValue(QStringLiteral("query")));
    }
    return result;
}

QStringList GaodeMockSite::detailRequests() const
{
    QStringList result;
    for (const MockRequest &r : m_site.requests()) {
        // Every request in order, repeats included, so a retried id appears twice.
        if (r.path == "/detail/get/detail")
            result.append(r.queryValue(QStringLiteral("id")));
    }
    return result;
}

QStringList GaodeMockSite::servedCodePairs() const
{
    QMutexLocker lock(&m_mutex);
    return m_servedCodePairs;
}

int GaodeMockSite::placePageRequests(const QString &id) const
{
    int count = 0;
    for (const MockRequest &r : m_site.requests())
        count += r.path == "/place/" + QUrl::toPercentEncoding(id) ? 1 : 0;
    return count;
}

int GaodeMockSite::waitPageRequests() const
{
    int count = 0;
    // Counted on the wait server, which is separate from the site.
    for (const MockRequest &r : m_wait.requests())
        count += r.path == "/wait.html" ? 1 : 0;
    return count;
}

int GaodeMockSite::verifyPageRequests() const
{
    int count = 0;
    for (const MockRequest &r : m_site.requests())
        count += r.path == "/verify" ? 1 : 0;
    return count;
}
