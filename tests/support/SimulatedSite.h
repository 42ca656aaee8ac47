#pragma once

#include "engine/Site.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

struct EngineParts;
class SiteRules;

// One place a site lists: what its page shows and, for Gaode, the district
// code its detail record carries.
struct SimulatedListing
{
    QString name;
    QString phone;
    QString address;
    QString districtCode = QStringLiteral("211302");
};

// A map site's pages as the collector meets them through its fakes, without a
// browser: after each tick it looks at what the collector asked of the fake
// browser (pages loaded, scripts run) and answers as the site's page would,
// through the collector's bridge and the fake HTTP client, and as quickly as a
// site that has everything ready before the next tick. Scripts are known by
// their texts in the site's rules, never read as JavaScript: the page does
// what the script of that name does on the site's mock page (tests/mock).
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

    // The page's answers to everything asked of it since the last call,
    // and to what those answers asked for in turn.
    void answer();
    // One tick of the run timer, the fake clock moved on by its interval,
    // and the page's answers.
    void tick();
    // Answers the start of a run, then ticks until the run is over or
    // `limit` ticks have gone; the ticks taken.
    int tickUntilRunEnds(int limit);

    // A probe that answers `kind` whatever the page shows.
    static QString fixedProbe(const QString &kind);
    // Puts rules of `site` whose probe is fixedProbe(kind) into the data
    // folder's sites/ folder, where the next run picks them up.
    static bool placeRulesWithFixedProbe(const QString &dataFolder, Site site, const QString &kind);

private:
    void load(const QString &url);
    void run(const QString &script);
    // What the probe of the site's rules finds on the page now.
    QString pageKind() const;
    void search(const QString &text);
    void readList();
    void turn();
    void readAnswer(const QString &answer);
    // The page's request for the page shown now, on sites whose pages come
    // from their own requests (Baidu), or its address (Gaode).
    void requestPage();
    void showPageAddress();
    void call(const QString &name, const QStringList &args);
    void step(const char *number);
    bool hasNextPage() const;
    bool folded() const;
    const QList<int> &shownPage() const;
    const SiteRules &rules() const;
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
    // The first page's "more" or "show all" button has been clicked.
    bool m_unfolded = false;
};
