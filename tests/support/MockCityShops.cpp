/*
 * Builds a seeded mock city from the shipped region and town tables and answers searches against
 * it as a map site would. The constructor walks each county area in table order, gives its
 * non-zone towns a shop count, creates the shops town by town with numbered names, phones and
 * addresses, and draws a rank for each. find picks a town, area or whole-city scope from the words
 * of the text and orders the matches by rank; pages slices that order, and leastSearches and
 * recallOf measure a sweep against a per-search cap. Every random value comes from one generator
 * drawn in a fixed order, so adding or moving a draw changes the city a seed gives.
 */
#include "support/MockCityShops.h"

#include "data/TownTable.h"

#include <QSet>
#include <algorithm>
#include <random>

namespace {

// The areas that hold more shops than one search shows.
const QStringList denseAreas = { QStringLiteral("131002"), QStringLiteral("131003"), QStringLiteral("131022"),
    QStringLiteral("131081"), QStringLiteral("131082") };

// Name and address parts are drawn from these pools; the shop number appended to each name keeps
// names unique even when brand and kind repeat.
const QStringList brands = { QStringLiteral("老王"), QStringLiteral("李记"), QStringLiteral("张家"),
    QStringLiteral("刘姐"), QStringLiteral("燕赵"), QStringLiteral("京东"), QStringLiteral("老廊坊"),
    QStringLiteral("福满楼"), QStringLiteral("聚贤"), QStringLiteral("顺心"), QStringLiteral("永和"),
    QStringLiteral("回味"), QStringLiteral("胜芳"), QStringLiteral("金凤"), QStringLiteral("好运来") };
const QStringList kinds = { QStringLiteral("饺子馆"), QStringLiteral("烧烤"), QStringLiteral("火锅"),
    QStringLiteral("家常菜"), QStringLiteral("驴肉火烧"), QStringLiteral("面馆"), QStringLiteral("快餐"),
    QStringLiteral("清真餐厅"), QStringLiteral("包子铺"), QStringLiteral("炖鱼馆") };
const QStringList roads = { QStringLiteral("建设路"), QStringLiteral("和平路"), QStringLiteral("新华路"),
    QStringLiteral("人民路"), QStringLiteral("光明道"), QStringLiteral("育才路"), QStringLiteral("团结路"),
    QStringLiteral("幸福街"), QStringLiteral("迎宾路"), QStringLiteral("文化街") };

// The development zones and parks the data counts as towns keep no shops
// here: a town search of theirs finds nothing, as it often does on a site.
bool isZone(const QString &town)
{
    // Towns this accepts are listed in the area but never get a shop assigned, so searching them
    // finds nothing.
    return town.endsWith(QStringLiteral("开发区")) || town.endsWith(QStringLiteral("园区"))
        || town.endsWith(QStringLiteral("示范区"));
}

} // namespace

MockCityShops::MockCityShops(unsigned seed)
{
    // below(n) gives 0 .. n-1 from the raw generator output, so the same seed yields the same city
    // with any standard library.
    std::mt19937 random(seed);
    // Not uniform_int_distribution: its numbers differ between libraries.
    const auto below = [&random](int n) { return int(random() % quint32(n)); };

    // Areas keep the table's order, and m_areas and m_shops follow it.
    const QList<CountyArea> areas = RegionTable::countyAreasOfCity(city(), RegionTable::shippedLines());
    for (const CountyArea &countyArea : areas) {
        Area area { countyArea, {}, 0 };
        QList<int> shopTowns; // the towns that keep shops
        for (const QString &name : TownTable::shipped().townsOf(countyArea.code)) {
            area.towns.append({ name, 0 });
            if (!isZone(name))
                shopTowns.append(int(area.towns.size()) - 1);
        }
        // Aborts the run when an area lists no towns or only zones, since shops could not be
        // placed.
        if (shopTowns.isEmpty())
            qFatal("MockCityShops: %s has no towns", qPrintable(countyArea.name));
        // Dense areas get 8 + below(17), that is 8 to 24, in each shop town.
        if (denseAreas.contains(countyArea.code)) {
            // 8 to 24 in every town: an area of six towns already holds more than 30.
            for (const int town : std::as_const(shopTowns))
                area.towns[town].shops = 8 + below(17);
        } else {
            // At most 28 keeps every other area within one search of 3 pages of 10. Each shop
            // picks a town at random, so one town may get several and another none.
            const int shops = 10 + below(19); // 10 to 28
            for (int i = 0; i < shops; ++i)
                ++area.towns[shopTowns.at(below(int(shopTowns.size())))].shops;
        }
        // Creating shops town by town in table order keeps the shops of one town next to each
        // other in m_shops.
        for (const Town &town : std::as_const(area.towns)) {
            area.shops += town.shops;
            for (int i = 0; i < town.shops; ++i) {
                // One-based and continuing across areas, so it also makes each phone unique.
                const int number = int(m_shops.size()) + 1;
                Shop shop;
                shop.name = brands.at(below(int(brands.size()))) + kinds.at(below(int(kinds.size())))
                    + QStringLiteral("%1店").arg(number);
                // The number is zero-padded to four digits: shop 7 gets 13931600007.
                shop.phone = QStringLiteral("1393160%1").arg(number, 4, 10, QLatin1Char('0'));
                // The first arg fills %1 to %3 with area, town and road; the second fills %4 with
                // a house number from 1 to 300.
                shop.address = QStringLiteral("河北省廊坊市%1%2%3%4号")
                                   .arg(countyArea.name, town.name, roads.at(below(int(roads.size()))))
                                   .arg(1 + below(300));
                shop.areaCode = countyArea.code;
                shop.area = countyArea.name;
                shop.town = town.name;
                m_shops.push_back(shop);
                // Drawn after the shop's other draws, one per shop; find sorts by it.
                m_rank.push_back(random());
            }
        }
        m_areas.append(area);
    }
}

QList<int> MockCityShops::find(const QString &searchText) const
{
    // Only whole words separated by blanks match, so a text that runs an area and a trade together
    // without a blank finds no area.
    const QStringList words = searchText.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString area;
    for (const Area &a : m_areas) {
        // The first area in table order whose name is one of the words becomes the limit for a
        // town search.
        if (words.contains(a.area.name)) {
            area = a.area.name;
            break;
        }
    }
    // A town named makes a town search, also when it is no town of the area named.
    bool townSearch = false;
    QSet<QString> towns; // "area/town"
    for (const Area &a : m_areas) {
        for (const Town &town : a.towns) {
            if (!words.contains(town.name))
                continue;
            townSearch = true;
            // With an area named, a town of another area adds nothing but still makes townSearch
            // true, so nothing is found. With no area named, a town name found in two areas adds
            // both.
            if (area.isEmpty() || a.area.name == area)
                towns.insert(a.area.name + QLatin1Char('/') + town.name);
        }
    }
    // Only used when the text names neither a town nor an area.
    const bool wholeCity = words.contains(city()) || words.contains(city() + QStringLiteral("市"));

    QList<int> found;
    for (int i = 0; i < int(m_shops.size()); ++i) {
        const Shop &shop = m_shops[size_t(i)];
        const bool finds = townSearch ? towns.contains(shop.area + QLatin1Char('/') + shop.town)
            : !area.isEmpty()         ? shop.area == area
                                      : wholeCity;
        if (finds)
            found.append(i);
    }
    // Ties in rank fall back to shop index, so the order is fully fixed.
    std::sort(found.begin(), found.end(), [this](int a, int b) {
        return m_rank[size_t(a)] != m_rank[size_t(b)] ? m_rank[size_t(a)] < m_rank[size_t(b)] : a < b;
    });
    return found;
}

QList<QList<int>> MockCityShops::pages(const QString &searchText, int pages, int perPage) const
{
    const QList<int> found = find(searchText);
    QList<QList<int>> shown;
    // Stops after `pages` pages or at the end of the results, so the last page may be shorter than
    // perPage.
    for (int from = 0; from < found.size() && shown.size() < pages; from += perPage)
        shown.append(found.mid(from, perPage));
    return shown;
}

int MockCityShops::leastSearches(int cap) const
{
    // One city search plus one per area. With cap 30, an area above 30 shops that lists six towns
    // adds six more.
    int searches = 1 + int(m_areas.size());
    for (const Area &area : m_areas) {
        if (area.shops > cap)
            searches += int(area.towns.size());
    }
    return searches;
}

double MockCityShops::recallOf(const QStringList &searchTexts, int cap) const
{
    QSet<int> seen;
    for (const QString &text : searchTexts) {
        const QList<int> found = find(text);
        // Only the first `cap` shops of each search count, as a site cuts results short.
        for (int i = 0; i < qMin(cap, int(found.size())); ++i)
            seen.insert(found.at(i));
    }
    // A city without shops gives 0 instead of dividing by zero.
    return m_shops.empty() ? 0.0 : double(seen.size()) / double(m_shops.size());
}
