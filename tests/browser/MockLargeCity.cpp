#include "MockLargeCity.h"

namespace {

constexpr int ShopCount = 96;

// The maps in map order: which shops a map lists follows from its place here.
int mapIndex(Site map)
{
    switch (map) {
    case Site::Sogou:
        return 0;
    case Site::Gaode:
        return 1;
    case Site::Baidu:
        return 2;
    case Site::Tengxun:
        return 3;
    case Site::So360:
        return 4;
    case Site::None:
        break;
    }
    return 0;
}

// About seven shops in ten are on a map, a different seven on each.
bool listedOn(int shop, int map)
{
    return (shop * 7 + map * 3) % 10 < 7;
}

// About five in six of a map's shops come up in its city-wide search, and
// three in four in the search of their area: some only in the one, some only
// in the other.
bool inCitySearch(int shop, int map)
{
    return (shop + 2 * map) % 6 != 0;
}

bool inAreaSearch(int shop, int map)
{
    return (shop * 5 + map) % 4 != 0;
}

QString areaOf(const QString &query)
{
    for (const char *area : { "双塔区", "龙城区" }) {
        if (query.contains(QString::fromUtf8(area)))
            return QString::fromUtf8(area);
    }
    return QString();
}

} // namespace

QString MockLargeCity::Shop::phoneAs(Site map) const
{
    if (map == Site::Baidu && phone.startsWith(QStringLiteral("0421-")))
        return QStringLiteral("(0421)") + phone.mid(5);
    return phone;
}

const QList<MockLargeCity::Shop> &MockLargeCity::shops()
{
    static const QList<Shop> all = [] {
        static const char *const brands[] = { "凌河", "北塔", "慕容", "红山", "大凌河", "燕都", "龙山",
            "友谊", "新华", "长江", "凤凰山", "南塔" };
        static const char *const kinds[]
            = { "饺子馆", "烧烤", "火锅城", "面馆", "羊汤馆", "酒家", "小厨", "冷面" };
        static const char *const streets[] = { "朝阳大街", "友谊大街", "新华路", "长江路", "龙山街", "凌河街",
            "北塔路", "中山大街", "黄河路" };
        QList<Shop> shops;
        for (int i = 0; i < ShopCount; ++i) {
            Shop shop;
            shop.number = i;
            shop.name = QString::fromUtf8(brands[i % 12]) + QString::fromUtf8(kinds[i / 12]);
            const bool shuangta = i % 2 == 0;
            shop.area = shuangta ? QStringLiteral("双塔区") : QStringLiteral("龙城区");
            shop.areaCode = shuangta ? QStringLiteral("211302") : QStringLiteral("211303");
            // A house number of its own: two shops are never taken for one.
            shop.street
                = QString::fromUtf8(streets[(i * 4) % 9]) + QString::number(100 + i) + QStringLiteral("号");
            shop.phone = i % 3 == 0 ? QStringLiteral("1390421%1").arg(2000 + i, 4, 10, QLatin1Char('0'))
                                    : QStringLiteral("0421-%1%2")
                                          .arg(shuangta ? QStringLiteral("28") : QStringLiteral("38"))
                                          .arg(10000 + i, 5, 10, QLatin1Char('0'));
            shops.append(shop);
        }
        return shops;
    }();
    return all;
}

QList<MockLargeCity::Shop> MockLargeCity::shopsFor(Site map, const QString &query)
{
    if (mockHasNoPlacesIn(query) || !query.contains(QStringLiteral("朝阳")))
        return {};
    const int m = mapIndex(map);
    const QString area = areaOf(query);
    QList<Shop> found;
    if (area.isEmpty()) {
        // The city-wide search lists the shops in an order of its own.
        for (int k = 0; k < ShopCount; ++k) {
            const int i = (k * 37 + m * 11) % ShopCount;
            if (listedOn(i, m) && inCitySearch(i, m))
                found.append(shops().at(i));
        }
        return found.mid(0, pageSize(map) * pageCap(map));
    }
    for (const Shop &shop : shops()) {
        if (shop.area == area && listedOn(shop.number, m) && inAreaSearch(shop.number, m))
            found.append(shop);
    }
    // An area's last page is never full, so that the program does not take
    // the search for one the site cut short and go on in the area's towns.
    if (found.size() % pageSize(map) == 0)
        found.removeLast();
    return found.mid(0, pageSize(map) * pageCap(map) - 1);
}

QList<QList<MockLargeCity::Shop>> MockLargeCity::pagesFor(Site map, const QString &query)
{
    const QList<Shop> found = shopsFor(map, query);
    QList<QList<Shop>> pages;
    for (int i = 0; i < found.size(); i += pageSize(map))
        pages.append(found.mid(i, pageSize(map)));
    return pages;
}

int MockLargeCity::pageSize(Site)
{
    return 10;
}

int MockLargeCity::pageCap(Site map)
{
    // Sogou and 360 show fewer pages than the city-wide search has shops for.
    return map == Site::Sogou || map == Site::So360 ? 5 : 6;
}

int MockLargeCity::answerDelayMs(Site map)
{
    switch (map) {
    case Site::Sogou:
        return 400;
    case Site::Gaode:
        return 500;
    case Site::Baidu:
        return 350;
    case Site::Tengxun:
        return 300;
    case Site::So360:
        return 250;
    case Site::None:
        break;
    }
    return 0;
}

MockStartPage MockLargeCity::paced(Site map, MockStartPage page)
{
    page.paintLate = true;
    page.turnDelayMs = answerDelayMs(map);
    return page;
}
