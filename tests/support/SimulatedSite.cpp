/*
 * Plays a map site's side of a lane in tests. The constructor flattens the catalogue into one list
 * of listings, with pages of indices into it, and for Gaode queues each listing's detail record on
 * the fake HTTP client. answer() drains the fake browser's loads, then its commands, then pending
 * HTTP replies. load() and the search, read and turn commands keep the shown query, pages and page
 * index, and report back through the page events. tick() and tickUntilRunEnds() move the fake
 * clock and every site's answers together.
 */
#include "support/SimulatedSite.h"

#include "data/AtomicFile.h"
#include "engine/Collector.h"
#include "engine/IBrowserEvents.h"
#include "engine/SiteRuleBook.h"
#include "engine/SiteRules.h"
#include "engine/SiteTable.h"
#include "support/EngineParts.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace {

// Serializes a one-element JSON array and strips its brackets, leaving a quoted, escaped string:
// a"b gives ["a\"b"], then "a\"b".
QString jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Zero-pads the index to six digits: index 7 gives B0000007.
QString placeId(int listing)
{
    return QStringLiteral("B0%1").arg(listing, 6, 10, QLatin1Char('0'));
}

// Gaode's detail record, over several lines like the site's.
QByteArray detailRecord(const SimulatedListing &listing, int index)
{
    const QString crlf = QStringLiteral("\r\n");
    // The first four digits of the district code, then 00: 211302 gives 211300.
    const QString cityCode = listing.districtCode.left(4) + QStringLiteral("00");
    return (QStringLiteral("{\"status\":\"1\",") + crlf + QStringLiteral("\"data\":{\"base\":{\"poiid\":")
        + jsonString(placeId(index)) + QStringLiteral(",\"name\":") + jsonString(listing.name)
        + QStringLiteral(",\"address\":") + jsonString(listing.address) + QLatin1Char(',') + crlf
        + QStringLiteral("\"telephone\":") + jsonString(listing.phone) + QLatin1Char(',') + crlf
        + QStringLiteral("\"city_adcode\":") + jsonString(cityCode) + QLatin1Char(',') + crlf
        + QStringLiteral("\"code\":") + jsonString(listing.districtCode) + QLatin1Char(',') + crlf
        + QStringLiteral("\"x\":\"120.45\",\"y\":\"41.57\"}}}"))
        .toUtf8();
}

} // namespace

SimulatedSite::SimulatedSite(EngineParts &parts, Site site, const Catalogue &catalogue)
    : m_parts(parts)
    , m_site(site)
{
    // Each listing gets its position in m_listings, so one listing in two searches gets two
    // indices and, on Gaode, two place ids.
    for (auto it = catalogue.constBegin(); it != catalogue.constEnd(); ++it) {
        QList<QList<int>> pages;
        for (const QList<SimulatedListing> &page : it.value()) {
            QList<int> indices;
            for (const SimulatedListing &listing : page) {
                indices.append(int(m_listings.size()));
                m_listings.append(listing);
            }
            pages.append(indices);
        }
        // Keys are simplified here and searches are simplified on lookup, so extra blanks on
        // either side still match.
        m_results.insert(it.key().simplified(), pages);
    }
    if (site != Site::Gaode)
        return;
    // Gaode's list items carry an id but no phone, so every listing's record is queued ahead under
    // its place id.
    const QString detail
        = m_parts.collector.settings().sites.gaode + QStringLiteral("/detail/get/detail?id=");
    for (int i = 0; i < m_listings.size(); ++i)
        m_parts.http.replies.insert(detail + placeId(i), { { true, detailRecord(m_listings.at(i), i) } });
}

bool SimulatedSite::placeRules(
    const QString &dataFolder, Site site, const std::function<void(QJsonObject &)> &change)
{
    QJsonObject rules = QJsonDocument::fromJson(SiteRules::builtInBytes(site)).object();
    change(rules);
    const QDir folder(SiteRuleBook::userFolder(dataFolder));
    // mkpath with "." creates the folder itself; if that fails, no write is tried and false comes
    // back.
    return folder.mkpath(QStringLiteral("."))
        && AtomicFile::writeBytes(folder.filePath(SiteRules::fileName(site)), QJsonDocument(rules).toJson());
}

FakeBrowser *SimulatedSite::page() const
{
    return m_parts.pages.pageOf(m_site);
}

IBrowserEvents *SimulatedSite::events() const
{
    return m_parts.pages.eventsOf(m_site);
}

QString SimulatedSite::origin() const
{
    return m_parts.collector.settings().sites.origin(m_site);
}

// Loads go before commands, so a command meets the page a pending load set up; each answer can
// queue more work, so the loop stops only when all three sources are empty.
bool SimulatedSite::answer()
{
    bool answered = false;
    for (;;) {
        FakeBrowser *browser = page();
        if (browser && !browser->loads.isEmpty()) {
            load(browser->loads.takeFirst());
        } else if (browser && !browser->commands.isEmpty()) {
            command(browser->commands.takeFirst());
        } else if (!m_parts.http.answerNext()) {
            return answered;
        }
        answered = true;
    }
}

void SimulatedSite::tick(EngineParts &parts, std::initializer_list<SimulatedSite *> sites)
{
    parts.fireTimers();
    for (bool more = true; more;) {
        more = false;
        // answer() is called first so that every site answers in each round even after another
        // already has; rounds repeat until one answers nothing.
        for (SimulatedSite *site : sites)
            more = site->answer() || more;
    }
}

int SimulatedSite::tickUntilRunEnds(
    EngineParts &parts, std::initializer_list<SimulatedSite *> sites, int limit)
{
    // The run's first work is answered before any timer fires; with limit 0 nothing more happens
    // and 0 comes back.
    for (SimulatedSite *site : sites)
        site->answer();
    int ticks = 0;
    while (parts.collector.isRunning() && ticks < limit) {
        tick(parts, sites);
        ++ticks;
    }
    return ticks;
}

void SimulatedSite::report(const QJsonObject &command, const char *event, QJsonObject data)
{
    // Whatever data the event adds, the report carries the command's id.
    data.insert(QStringLiteral("id"), command.value(QStringLiteral("id")));
    if (IBrowserEvents *sink = events())
        sink->processMessage(origin(), QStringLiteral("report"),
            { QString::fromLatin1(event),
                QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)) });
}

void SimulatedSite::load(const QString &url)
{
    // Any load clears what was shown; an address other than the start page leaves nothing to
    // search or read.
    m_query.clear();
    m_pages.clear();
    m_page = -1;
    m_onStartPage = url == m_parts.collector.settings().sites.startPage(m_site);
    if (!m_onStartPage)
        return;
    // The start page's main frame, then its sub-frames: Sogou's has none.
    IBrowserEvents *sink = events();
    sink->loadEnd(QString(), 200);
    if (m_site == Site::Sogou)
        return;
    sink->loadEnd(QStringLiteral("f1"), 200);
    sink->loadEnd(QStringLiteral("f2"), 200);
}

void SimulatedSite::command(const QJsonObject &command)
{
    const QString what = command.value(QStringLiteral("do")).toString();
    if (what == QLatin1String("search"))
        search(command);
    else if (what == QLatin1String("read"))
        read(command);
    else if (what == QLatin1String("turn"))
        turn(command);
    else if (what == QLatin1String("hideCodeEntry"))
        report(command, "codeEntryHidden");
    else if (what == QLatin1String("submitCode"))
        report(command, "codeSubmitted");
}

void SimulatedSite::search(const QJsonObject &command)
{
    // A search needs the start page or a shown result page; otherwise the search box is reported
    // missing.
    if (!m_onStartPage && m_page < 0) {
        report(
            command, "nothing", QJsonObject { { QStringLiteral("missing"), QStringLiteral("searchBox") } });
        return;
    }
    m_query = command.value(QStringLiteral("text")).toString();
    searches.append(m_query.simplified());
    // A search not in the catalogue gets no pages but m_page 0, so read reports noResults rather
    // than a missing item.
    m_pages = m_results.value(m_query.simplified());
    m_page = 0;
    report(command, "searchTyped");
    // On Sogou the search needs nothing beyond the report.
    if (m_site == Site::Gaode)
        showPageAddress();
    else if (m_site == Site::Baidu)
        requestPage();
}

void SimulatedSite::read(const QJsonObject &command)
{
    // listRenamed is checked before the pages, so even a search with results reports a missing
    // item.
    if (m_page < 0 || listRenamed) {
        report(command, "nothing", QJsonObject { { QStringLiteral("missing"), QStringLiteral("item") } });
        return;
    }
    if (m_pages.isEmpty()) {
        report(command, "noResults");
        return;
    }
    // A page folded behind a "more" button is unfolded and read in one go,
    // as the page script does.
    report(command, "listRead", shownList());
}

QJsonObject SimulatedSite::shownList() const
{
    QJsonArray items;
    const QList<int> &shown = shownPage();
    for (int i = 0; i < shown.size(); ++i) {
        const SimulatedListing &listing = m_listings.at(shown.at(i));
        QJsonObject item;
        if (m_site == Site::Gaode) {
            // Numbered on the page as the site numbers them.
            item.insert(QStringLiteral("title"), QStringLiteral("%1.%2").arg(i + 1).arg(listing.name));
            item.insert(QStringLiteral("id"), placeId(shown.at(i)));
        } else {
            item.insert(QStringLiteral("title"), listing.name);
            item.insert(QStringLiteral("phone"), listing.phone);
        }
        item.insert(QStringLiteral("address"), listing.address);
        items.append(item);
    }
    QString counter;
    // On page 2 of 3 the counter reads 2/3页 on Gaode, 2/3 on Baidu, and is empty on Sogou.
    if (m_site == Site::Gaode)
        counter = QStringLiteral("%1/%2页").arg(m_page + 1).arg(m_pages.size());
    else if (m_site == Site::Baidu)
        counter = QStringLiteral("%1/%2").arg(m_page + 1).arg(m_pages.size());
    // With nextStaysOnLastPage the list always offers a next page and shows no counter, so only
    // turn's lastPage report marks the end; total is always empty.
    return QJsonObject { { QStringLiteral("items"), items },
        { QStringLiteral("hasNext"), hasNextPage() || nextStaysOnLastPage },
        { QStringLiteral("counter"), nextStaysOnLastPage ? QString() : counter },
        { QStringLiteral("total"), QString() } };
}

void SimulatedSite::turn(const QJsonObject &command)
{
    if (!hasNextPage()) {
        report(command, "lastPage", QJsonObject { { QStringLiteral("offered"), nextStaysOnLastPage } });
        return;
    }
    ++m_page;
    report(command, "pageTurned");
    if (m_site == Site::Gaode)
        showPageAddress();
    else if (m_site == Site::Baidu)
        requestPage();
}

bool SimulatedSite::hasNextPage() const
{
    // With 3 pages, pages 0 and 1 have a next and page 2 does not; before any search m_page is -1.
    return m_page >= 0 && m_page + 1 < m_pages.size();
}

const QList<int> &SimulatedSite::shownPage() const
{
    // A static empty list gives a reference to return when no page is shown.
    static const QList<int> none;
    return m_page >= 0 && m_page < m_pages.size() ? m_pages.at(m_page) : none;
}

void SimulatedSite::showPageAddress()
{
    // Only later pages carry a one-based page parameter: m_page 1 adds &page=2.
    page()->currentUrl = m_parts.collector.settings().sites.gaode + QStringLiteral("/search?query=")
        + QString::fromLatin1(QUrl::toPercentEncoding(m_query))
        + (m_page > 0 ? QStringLiteral("&page=%1").arg(m_page + 1) : QString());
    m_onStartPage = false;
    events()->loadEnd(QString(), 200);
}

void SimulatedSite::requestPage()
{
    // The first .arg fills %1 and %2, the second %3: page 0 asks qt=s&pn=0, page 1 asks
    // qt=con&pn=1.
    const QString address = m_parts.collector.settings().sites.baidu
        + QStringLiteral(
            "/?newmap=1&reqflag=pcmap&biz=1&from=webmap&da_par=direct&pcevaname=pc4.1&qt=%1&wd=%2&pn=%3")
              .arg(m_page == 0 ? QStringLiteral("s") : QStringLiteral("con"),
                  QString::fromLatin1(QUrl::toPercentEncoding(m_query)))
              .arg(m_page);
    QJsonArray content;
    for (const int i : shownPage()) {
        const SimulatedListing &listing = m_listings.at(i);
        content.append(QJsonObject { { QStringLiteral("name"), listing.name },
            { QStringLiteral("tel"), listing.phone }, { QStringLiteral("addr"), listing.address } });
    }
    const QJsonObject answer { { QStringLiteral("content"), content },
        { QStringLiteral("page"),
            QJsonObject {
                { QStringLiteral("pn"), m_page }, { QStringLiteral("total"), int(m_pages.size()) } } } };
    // The reply is stored before the response is reported, so a fetch of this address made on
    // hearing of it finds the answer.
    m_parts.http.replies.insert(address, { { true, QJsonDocument(answer).toJson(QJsonDocument::Compact) } });
    events()->resourceResponse(address);
}
