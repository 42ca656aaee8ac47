#pragma once

#include "engine/Site.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>

struct EngineParts;
class FakeBrowser;
class IBrowserEvents;

// One place a site lists: what its page shows and, for Gaode, the district
// code its detail record carries.
struct SimulatedListing
{
    QString name;
    QString phone;
    QString address;
    QString districtCode = QStringLiteral("211302");
};

// A map site's pages as a lane meets them through its fakes, without a
// browser: it answers the commands the lane sent its page as the page script
// answers them on the site's mock page (tests/mock), through the lane's page
// events and the fake HTTP client, as quickly as a site that has everything
// ready before the next tick.
//
// The pages come from a catalogue: search text -> result pages; a search
// that is not in it finds nothing.
class SimulatedSite
{
public:
    using Pages = QList<QList<SimulatedListing>>;
    // Keyed by the search text with its blanks simplified ("辽宁 朝阳 双塔区 餐饮").
    using Catalogue = QHash<QString, Pages>;

    SimulatedSite(EngineParts &parts, Site site, const Catalogue &catalogue);

    // The last page still offers a "next" link, which turns nowhere (as
    // Sogou's does): the page script takes the list that stays for the last.
    bool nextStaysOnLastPage = false;
    // The site renamed its list entries, as sites do every few months: the
    // search box is still found, the list no longer.
    bool listRenamed = false;
    // The searches typed, their blanks simplified, in order.
    QStringList searches;

    // The page's answers to everything asked of it since the last call,
    // and to what those answers asked for in turn; false when there was
    // nothing to answer.
    bool answer();
    // One tick of every lane running, the fake clock moved on by its
    // interval, and the answers of every site given.
    static void tick(EngineParts &parts, std::initializer_list<SimulatedSite *> sites);
    // Answers the start of a run, then ticks until the run is over or
    // `limit` ticks have gone; the ticks taken.
    static int tickUntilRunEnds(EngineParts &parts, std::initializer_list<SimulatedSite *> sites, int limit);
    int tickUntilRunEnds(int limit) { return tickUntilRunEnds(m_parts, { this }, limit); }

    // Puts rules of `site` changed by `change` into the data folder's
    // sites/ folder, where the next run picks them up.
    static bool placeRules(
        const QString &dataFolder, Site site, const std::function<void(QJsonObject &)> &change);

private:
    FakeBrowser *page() const;
    IBrowserEvents *events() const;
    void load(const QString &url);
    void command(const QJsonObject &command);
    void report(const QJsonObject &command, const char *event, QJsonObject data = QJsonObject());
    void search(const QJsonObject &command);
    void read(const QJsonObject &command);
    void turn(const QJsonObject &command);
    QJsonObject shownList() const;
    // The page's request for the page shown now, on sites whose pages come
    // from their own requests (Baidu), or its address (Gaode).
    void requestPage();
    void showPageAddress();
    bool hasNextPage() const;
    const QList<int> &shownPage() const;
    QString origin() const;

    EngineParts &m_parts;
    Site m_site;
    QList<SimulatedListing> m_listings;
    // Search text -> pages of indices into m_listings.
    QHash<QString, QList<QList<int>>> m_results;

    // What the page shows: none before a search, else a page of its results.
    QString m_query;
    QList<QList<int>> m_pages;
    int m_page = -1;
    bool m_onStartPage = false;
};
