#pragma once

#include "MockStartPage.h"
#include "engine/Site.h"

#include <QList>
#include <QString>

// Which city a mock site serves: the small one every browser test knows (a
// handful of listings per search), or the larger one below.
enum class MockCity { Small, Large };

// A larger mock city for the five mock sites, 辽宁 朝阳 with its shops in
// 双塔区 and 龙城区, of a size and a pace that make a map's sweep take its
// time: each map lists an overlapping part of the city's shops, its city-wide
// search some dozens of them over several pages (some found only there),
// each area search some more (some found only there). Each site shows them
// in its own page format, up to its own page cap, and answers some hundreds
// of milliseconds late, its lists painted late. The shops are worked out
// from their number alone, so every run, and every test reading what a map
// offers, sees the same city.
class MockLargeCity
{
public:
    struct Shop
    {
        int number = 0; // 0, 1, ...: everything else follows from it
        QString name;
        QString area; // 双塔区 or 龙城区
        QString areaCode; // the area's code in the region table
        QString street; // the address within the area: "友谊大街12号"
        QString phone; // "0421-2810012" or "13904212012"; one number a shop

        QString address() const { return area + street; }
        // The fixed line in a site's own form: "0421-2810012" or Baidu's "(0421)2810012".
        QString phoneAs(Site map) const;
    };

    static const QList<Shop> &shops();
    // The shops the map lists for a search text (as its search box got it),
    // in its page order, as far as its page cap lets it show them.
    static QList<Shop> shopsFor(Site map, const QString &query);
    // The same, page by page.
    static QList<QList<Shop>> pagesFor(Site map, const QString &query);

    static int pageSize(Site map);
    // The pages a search shows at most, however many shops match.
    static int pageCap(Site map);
    // How late the site answers a result page.
    static int answerDelayMs(Site map);
    // The site's start page at the city's pace: lists painted late, a turned
    // page brought late.
    static MockStartPage paced(Site map, MockStartPage page);
};
