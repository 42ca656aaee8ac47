#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// A labelled set for merging across maps: mock listings of the shops of one
// city (成都) on the five maps, each shop on one to five of them, written with
// the differences real maps show: full-width and half-width names, branches
// in brackets or without, "分店" for "店", a category word dropped, numbers in
// every form and only some of them, a chain's 400 number or common line,
// addresses with or without province, city and district, with notes, floors
// and "附近". Among the shops are chains whose branches share numbers, the
// same generic name in several districts and several shops in one mall.
//
// The same seed gives the same listings. The maps come in the order of a run
// (搜狗地图, 高德地图, 百度地图, 腾讯地图, 360地图), each map's listings shuffled,
// with a few repeated as a map's pages repeat them.
class MockCityListings final
{
public:
    struct Listing
    {
        int shop = 0; // which true shop, 0 .. shopCount - 1
        QString map;
        QString title;
        QString phone;
        QString address;
    };

    static std::vector<Listing> generate(unsigned seed, int shopCount);
    static QStringList maps();

    // How a merge came out, by the shop each listing really is and the row
    // (any number) it ended in.
    struct Score
    {
        int rows = 0;
        int pureRows = 0; // rows holding listings of exactly one shop
        int shops = 0;
        int wholeShops = 0; // shops whose listings are all in one row
        double precision() const { return rows == 0 ? 0.0 : double(pureRows) / rows; }
        double recall() const { return shops == 0 ? 0.0 : double(wholeShops) / shops; }
    };
    static Score score(const std::vector<Listing> &listings, const std::vector<int> &rowOfListing);
};
