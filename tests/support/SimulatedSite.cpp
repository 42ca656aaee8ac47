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
#include <QJsonObject>
#include <QUrl>

namespace {

const QStringList pageKinds { QStringLiteral("unknown"), QStringLiteral("list"), QStringLiteral("lastPage"),
    QStringLiteral("noResults"), QStringLiteral("verification") };

// The text of the string literal a script carries between two parts the
// rules give; false for a script not made of them. The collector's literals
// are JSON strings too.
bool literalBetween(const QString &script, const QString &before, const QString &after, QString *text)
{
    if (before.isEmpty() || script.size() < before.size() + after.size() || !script.startsWith(before)
        || !script.endsWith(after))
        return false;
    const QString literal = script.mid(before.size(), script.size() - before.size() - after.size());
    const QJsonArray array
        = QJsonDocument::fromJson((QLatin1Char('[') + literal + QLatin1Char(']')).toUtf8()).array();
    if (array.size() != 1 || !array.at(0).isString())
        return false;
    *text = array.at(0).toString();
    return true;
}

QString jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString placeId(int listing)
{
    return QStringLiteral("B0%1").arg(listing, 6, 10, QLatin1Char('0'));
}

// Gaode's detail record, over several lines like the site's.
QByteArray detailRecord(const SimulatedListing &listing, int index)
{
    const QString crlf = QStringLiteral("\r\n");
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
        m_results.insert(it.key().simplified(), pages);
    }
    if (site != Site::Gaode)
        return;
    const QString detail
        = m_parts.collector.settings().sites.gaode + QStringLiteral("/detail/get/detail?id=");
    for (int i = 0; i < m_listings.size(); ++i)
        m_parts.http.replies.insert(detail + placeId(i), { { true, detailRecord(m_listings.at(i), i) } });
}

QString SimulatedSite::fixedProbe(const QString &kind)
{
    return QStringLiteral("app.reportPage(\"%1\");").arg(kind);
}

bool SimulatedSite::placeRulesWithFixedProbe(const QString &dataFolder, Site site, const QString &kind)
{
    QJsonObject rules = QJsonDocument::fromJson(SiteRules::builtInBytes(site)).object();
    rules.insert(QStringLiteral("probe"), fixedProbe(kind));
    const QDir folder(SiteRuleBook::userFolder(dataFolder));
    return folder.mkpath(QStringLiteral("."))
        && AtomicFile::writeBytes(folder.filePath(SiteRules::fileName(site)), QJsonDocument(rules).toJson());
}

void SimulatedSite::answer()
{
    FakeBrowser &browser = m_parts.browser;
    for (;;) {
        if (!browser.loads.isEmpty()) {
            load(browser.loads.takeFirst());
        } else if (!browser.scripts.isEmpty()) {
            run(browser.scripts.takeFirst());
        } else if (!m_parts.http.answerNext()) {
            return;
        }
    }
}

void SimulatedSite::tick()
{
    m_parts.clock.ms += m_parts.timer1.interval();
    m_parts.timer1.fire();
    answer();
}

int SimulatedSite::tickUntilRunEnds(int limit)
{
    answer();
    int ticks = 0;
    while (m_parts.timer1.isEnabled() && ticks < limit) {
        tick();
        ++ticks;
    }
    return ticks;
}

const SiteRules &SimulatedSite::rules() const
{
    return m_parts.collector.rules(m_site);
}

QString SimulatedSite::origin() const
{
    return m_parts.collector.settings().sites.origin(m_site);
}

void SimulatedSite::call(const QString &name, const QStringList &args)
{
    m_parts.collector.browserEvents().processMessage(origin(), name, args);
}

void SimulatedSite::step(const char *number)
{
    call(QStringLiteral("updateStep"), { QString::fromLatin1(number) });
}

void SimulatedSite::load(const QString &url)
{
    m_query.clear();
    m_pages.clear();
    m_page = -1;
    if (url != m_parts.collector.settings().sites.startPage(m_site))
        return;
    // The start page's main frame, then its sub-frames: Sogou's has none.
    IBrowserEvents &bridge = m_parts.collector.browserEvents();
    bridge.loadEnd(QString(), 200);
    if (m_site == Site::Sogou)
        return;
    bridge.loadEnd(QStringLiteral("f1"), 200);
    bridge.loadEnd(QStringLiteral("f2"), 200);
}

void SimulatedSite::run(const QString &script)
{
    const SiteRules &siteRules = rules();
    if (script == siteRules.probe()) {
        for (const QString &kind : pageKinds) {
            if (script == fixedProbe(kind)) {
                call(QStringLiteral("reportPage"), { kind });
                return;
            }
        }
        call(QStringLiteral("reportPage"), { pageKind() });
        return;
    }
    QString text;
    if (literalBetween(script, siteRules.script(QStringLiteral("searchBefore")),
            siteRules.script(QStringLiteral("searchAfter")), &text)) {
        search(text);
        return;
    }
    if (literalBetween(script, siteRules.script(QStringLiteral("answerBefore")),
            siteRules.script(QStringLiteral("answerAfter")), &text)) {
        readAnswer(text);
        return;
    }
    const auto is = [&](const char *name) {
        const QString known = siteRules.script(QString::fromLatin1(name));
        return !known.isEmpty() && script == known;
    };
    if (is("result") || is("list"))
        readList();
    else if (is("nextPage") || is("paging"))
        turn();
    else if (is("pageCounter"))
        call(QStringLiteral("checkPageEnd"),
            { m_page < 0 ? QString()
                         : QStringLiteral("%1/%2页").arg(m_page + 1).arg(qMax(1, int(m_pages.size()))) });
    // Anything else (jQuery, the alias of $, the verification probes) finds
    // nothing to do on these pages.
}

QString SimulatedSite::pageKind() const
{
    if (m_page < 0)
        return QStringLiteral("unknown");
    if (m_pages.isEmpty())
        return QStringLiteral("noResults");
    // Tengxun's first page shows only its "show all" button, and the probe
    // takes that for a list with more to come.
    if (m_site == Site::Tengxun && folded())
        return QStringLiteral("list");
    return hasNextPage() ? QStringLiteral("list") : QStringLiteral("lastPage");
}

bool SimulatedSite::hasNextPage() const
{
    return m_page >= 0 && m_page + 1 < m_pages.size();
}

bool SimulatedSite::folded() const
{
    return (m_site == Site::Sogou || m_site == Site::Tengxun) && m_page == 0 && !m_pages.isEmpty()
        && !m_unfolded;
}

const QList<int> &SimulatedSite::shownPage() const
{
    static const QList<int> none;
    return m_page >= 0 && m_page < m_pages.size() ? m_pages.at(m_page) : none;
}

void SimulatedSite::search(const QString &text)
{
    m_query = text;
    m_pages = m_results.value(text.simplified());
    m_page = 0;
    m_unfolded = false;
    switch (m_site) {
    case Site::Gaode:
        showPageAddress();
        step("3");
        break;
    case Site::Baidu:
        // The step report comes from the script, the page's own request
        // only once the site has answered it.
        step("15");
        requestPage();
        break;
    default:
        step("3");
        break;
    }
}

void SimulatedSite::readList()
{
    const QList<int> &page = shownPage();
    if (m_site == Site::Gaode) {
        // The list script unfolds "更多" itself before it reads the places,
        // numbered on the page as the site numbers them.
        QString ids;
        for (int i = 0; i < page.size(); ++i) {
            const SimulatedListing &listing = m_listings.at(page.at(i));
            ids += QStringLiteral("@@@%1.%2$$$%3$$$%4")
                       .arg(i + 1)
                       .arg(listing.name, placeId(page.at(i)), listing.address);
        }
        call(QStringLiteral("setListId"), { ids });
        return;
    }
    if (folded()) {
        // The click on "more" or "show all" only opens the list.
        m_unfolded = true;
        return;
    }
    for (const int i : page)
        call(QStringLiteral("setDataRow"),
            { m_listings.at(i).name, m_listings.at(i).phone, m_listings.at(i).address });
    step("4");
}

void SimulatedSite::turn()
{
    const bool next = hasNextPage();
    if (next)
        ++m_page;
    switch (m_site) {
    case Site::Sogou:
        // Its script reports the turn whether or not there was a page to turn to.
        step("3");
        break;
    case Site::Gaode:
        if (next)
            showPageAddress();
        step(next ? "3" : "10");
        break;
    case Site::Baidu:
        if (next)
            requestPage();
        break;
    default:
        if (next)
            step("3");
        break;
    }
}

void SimulatedSite::showPageAddress()
{
    FakeBrowser &browser = m_parts.browser;
    browser.currentUrl = m_parts.collector.settings().sites.gaode + QStringLiteral("/search?query=")
        + QString::fromLatin1(QUrl::toPercentEncoding(m_query))
        + (m_page > 0 ? QStringLiteral("&page=%1").arg(m_page + 1) : QString());
    m_parts.collector.browserEvents().loadEnd(QString(), 200);
}

void SimulatedSite::requestPage()
{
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
    m_parts.http.replies.insert(address, { { true, QJsonDocument(answer).toJson(QJsonDocument::Compact) } });
    m_parts.collector.browserEvents().resourceResponse(address);
}

void SimulatedSite::readAnswer(const QString &answer)
{
    // What the answer script does with the text: the page's JSON parser,
    // then one row per place.
    const QJsonArray content
        = QJsonDocument::fromJson(answer.toUtf8()).object().value(QStringLiteral("content")).toArray();
    for (const QJsonValue &place : content) {
        const QJsonObject p = place.toObject();
        call(QStringLiteral("setDataRow"),
            { p.value(QStringLiteral("name")).toString(), p.value(QStringLiteral("tel")).toString(),
                p.value(QStringLiteral("addr")).toString() });
    }
}
