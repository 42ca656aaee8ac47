#pragma once

#include "data/RegionTable.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

// A whole city for measuring a sweep that splits searches a site cut short:
// 河北 廊坊 with its ten county-level areas as the shipped region table lists
// them and their towns as the shipped town table lists them, and shops of one
// trade (餐饮) spread over the towns. Five areas (安次区, 广阳区, 固安县, 霸州市,
// 三河市) hold far more shops than a search of 3 pages of 10 shows, every
// town of them fewer; the other five hold fewer than that. Some towns hold
// none, as the development zones that count as towns often do.
//
// Searches are answered as a map site answers them: the text is split at
// blanks; a word that is a town of the city finds that town's shops (when the
// text names an area too, only a town of that area: none if the town lies
// elsewhere), else a word that is an area finds the area's shops, else 廊坊 or
// 廊坊市 finds the whole city's, else nothing is found. Other words (the
// province, the trade) change nothing.
// The shops found come in the order of a rank fixed for each shop, which
// mixes the areas as a site's relevance does, and a site shows only the
// first pages of them.
//
// The same seed gives the same city.
class MockCityShops final
{
public:
    struct Shop
    {
        QString name; // unique in the city
        QString phone; // unique in the city
        QString address;
        QString areaCode; // six digits, as in the region table
        QString area;
        QString town;
    };

    struct Town
    {
        QString name;
        int shops = 0;
    };

    struct Area
    {
        CountyArea area;
        QList<Town> towns; // as the town table lists them
        int shops = 0;
    };

    explicit MockCityShops(unsigned seed = 30);

    static QString province() { return QStringLiteral("河北"); }
    static QString city() { return QStringLiteral("廊坊"); }
    // As a user types it.
    static QString regionText() { return QStringLiteral("河北 廊坊"); }
    static QString trade() { return QStringLiteral("餐饮"); }

    const QList<Area> &areas() const { return m_areas; }
    // Shop i of the city; the shops of one town are next to each other.
    const std::vector<Shop> &shops() const { return m_shops; }

    // Every shop the search finds, in page order.
    QList<int> find(const QString &searchText) const;
    // The first `pages` pages of `perPage` of them, as the site shows them.
    QList<QList<int>> pages(const QString &searchText, int pages, int perPage) const;

    // The fewest searches that see every shop when a search shows at most
    // `cap` of them: the city, each of its areas, and every town of each area
    // that holds more than `cap` shops.
    int leastSearches(int cap) const;
    // The share of the city's shops that the searches show together, each
    // capped at `cap` shops.
    double recallOf(const QStringList &searchTexts, int cap) const;

private:
    QList<Area> m_areas;
    std::vector<Shop> m_shops;
    std::vector<quint32> m_rank; // of each shop; lower comes first
};
