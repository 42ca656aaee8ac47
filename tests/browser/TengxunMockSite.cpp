/*
 * Serves a mock map site on a MockHttpServer: a start page, an SVG picture of the accepted code, a
 * paged JSON search answer and a code check. The search and verify routes share one gate under
 * m_mutex. Once the number of logged search requests reaches m_codeAfter, each search answers
 * verify:true until /api/verify receives the accepted code and sets m_accepted. Setters are called
 * before the run, and searches(), submittedCodes(), formsShown() and codeAccepted() read the same
 * state back.
 */
#include "TengxunMockSite.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

TengxunMockSite::TengxunMockSite(MockHttpServer &server)
{
    routeStartPage(server, QStringLiteral("tengxun"), [this] {
        QMutexLocker locker(&m_mutex);
        return m_largeCity ? MockLargeCity::paced(Site::Tengxun, m_page) : m_page;
    });
    // The picture draws acceptedCode() as text, so reading the image gives the one code that the
    // check accepts.
    server.route("/api/vcode.svg", [](const MockRequest &) {
        return MockResponse::text(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"80\" height=\"30\"><text x=\"8\" "
            "y=\"22\" font-size=\"18\">"
                + acceptedCode().toUtf8() + "</text></svg>",
            "image/svg+xml");
    });
    server.route("/api/search", [this](const MockRequest &request) {
        const QString query = request.queryValue(QStringLiteral("wd"));
        // A missing or non-numeric page parameter reads as 0 and is raised to page 1.
        const int page = qMax(1, request.queryValue(QStringLiteral("page")).toInt());
        MockCity city = MockCity::Small;
        {
            QMutexLocker locker(&m_mutex);
            // The request is logged before the gate, so refused requests count too; with
            // setCodeAfterRequests(2), the second request is the first one refused.
            m_searches.append(query + QLatin1Char('#') + QString::number(page));
            // An m_codeAfter of 0 turns the gate off.
            if (m_codeAfter > 0 && !m_accepted && m_searches.size() >= m_codeAfter) {
                ++m_formsShown;
                return MockResponse::json(R"({"verify":true})");
            }
            city = m_largeCity ? MockCity::Large : MockCity::Small;
        }
        const QList<Listing> listings = listingsFor(query, city);
        const int pageSize = city == MockCity::Large ? MockLargeCity::pageSize(Site::Tengxun) : PageSize;
        // This rounds up: 5 listings at PageSize 3 give 2 pages, and no listings give 0 pages.
        const int pages = (int(listings.size()) + pageSize - 1) / pageSize;
        QJsonArray items;
        // Page 2 of 5 listings takes indices 3 and 4, and a page past the end yields no items.
        for (int i = (page - 1) * pageSize; i < qMin(int(listings.size()), page * pageSize); ++i)
            items.append(QJsonObject { { "name", listings.at(i).name },
                { "info", QJsonArray::fromStringList(listings.at(i).info) } });
        const QJsonObject answer { { "verify", false }, { "total", int(listings.size()) }, { "pages", pages },
            { "items", items } };
        MockResponse response = MockResponse::json(QJsonDocument(answer).toJson(QJsonDocument::Compact));
        if (city == MockCity::Large)
            response.delayMs = MockLargeCity::answerDelayMs(Site::Tengxun);
        return response;
    });
    server.route("/api/verify", [this](const MockRequest &request) {
        const QString code = request.queryValue(QStringLiteral("code"));
        QMutexLocker locker(&m_mutex);
        m_codes.append(code);
        // One code, once: it unlocks the site for good.
        const bool ok = !m_accepted && code == acceptedCode();
        if (ok)
            m_accepted = true;
        return MockResponse::json(ok ? R"({"ok":true})" : R"({"ok":false})");
    });
}

void TengxunMockSite::setStartPage(const MockStartPage &page)
{
    QMutexLocker locker(&m_mutex);
    m_page = page;
}

void TengxunMockSite::setLargeCity(bool large)
{
    QMutexLocker locker(&m_mutex);
    m_largeCity = large;
}

void TengxunMockSite::setCodeAfterRequests(int n)
{
    QMutexLocker locker(&m_mutex);
    m_codeAfter = n;
}

QStringList TengxunMockSite::searches() const
{
    QMutexLocker locker(&m_mutex);
    return m_searches;
}

QStringList TengxunMockSite::submittedCodes() const
{
    QMutexLocker locker(&m_mutex);
    return m_codes;
}

int TengxunMockSite::formsShown() const
{
    QMutexLocker locker(&m_mutex);
    return m_formsShown;
}

bool TengxunMockSite::codeAccepted() const
{
    QMutexLocker locker(&m_mutex);
    return m_accepted;
}

QList<TengxunMockSite::Listing> TengxunMockSite::listingsFor(const QString &query, MockCity city)
{
    if (city == MockCity::Large) {
        // A category line before some, and now and then an entry with its
        // address alone.
        QList<Listing> listings;
        for (const MockLargeCity::Shop &shop : MockLargeCity::shopsFor(Site::Tengxun, query)) {
            QStringList info { shop.phoneAs(Site::Tengxun), shop.address() };
            // For example, numbers 5 and 16 (remainder 5 by 11) keep the address alone, so phone()
            // is empty; 8 gets 中餐馆 first, 6 gets 小吃快餐, and 9 keeps only the telephone and the
            // address.
            if (shop.number % 11 == 5)
                info.removeFirst();
            else if (shop.number % 4 != 1)
                info.prepend(shop.number % 4 == 0 ? QStringLiteral("中餐馆") : QStringLiteral("小吃快餐"));
            listings.append({ shop.name, info });
        }
        return listings;
    }
    // This is checked before the district tests, so a query it flags gets nothing.
    if (mockHasNoPlacesIn(query))
        return {};
    // Entries carry one, two or three detail lines: a category line comes
    // first when there is one, an entry without a telephone has its address alone.
    if (query.contains(QStringLiteral("双塔区"))) {
        // 双塔区 is tested before 龙城区 and 朝阳, so a query naming several of them gets the first match.
        return { { "双塔饭庄", { "中餐馆", "0421-2811111", "双塔区朝阳大街21号" } },
            { "朝阳老菜馆", { "中餐馆", "0421-2611111", "朝阳大街10号" } }, // also in the region-wide search
            { "塔下面馆", { "13904212121", "双塔区北塔路22号" } }, { "双塔烧烤", { "双塔区龙山街23号" } } };
    }
    if (query.contains(QStringLiteral("龙城区"))) {
        return { { "龙城酒家", { "酒楼", "0421-3811111", "龙城区新华路31号" } },
            { "塔下面馆", { "13904212121", "双塔区北塔路22号" } }, // also in 双塔区
            { "龙城鱼馆", { "13904213131", "龙城区长江路32号" } } };
    }
    // Every sweep search contains 朝阳 in its region, so district queries must be tested before
    // this; districts not tested above fall through to this region-wide list.
    if (query.contains(QStringLiteral("朝阳"))) {
        return { { "朝阳老菜馆", { "中餐馆", "0421-2611111", "朝阳大街10号" } },
            { "凌河饺子馆", { "13904211111", "凌河路11号" } }, { "北塔茶楼", { "北塔路12号" } },
            { "慕容酒楼", { "酒楼", "0421-2622222", "慕容街13号" } },
            { "朝阳春饼", { "13904212222", "朝阳大街14号" } } };
    }
    // A query that names neither 朝阳 nor a listed district gets no listings.
    return {};
}
