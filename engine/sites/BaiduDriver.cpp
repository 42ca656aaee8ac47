#include "engine/sites/BaiduDriver.h"

#include "engine/DriverContext.h"
#include "engine/SiteRules.h"
#include "engine/SiteTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

BaiduDriver::BaiduDriver(DriverContext &context)
    : PagedListDriver(context)
{ }

void BaiduDriver::startSearch()
{
    PagedListDriver::startSearch();
    // Addresses recorded for an earlier search belong to its region and keyword.
    m_captured.clear();
    m_answersRead = 0;
}

void BaiduDriver::resourceReceived(const QString &url)
{
    // Only once the search is typed: earlier requests are the start page's.
    if (step() == Step::TypeSearch)
        return;
    const CapturedRequestsFeature &feature = *rules().capturedRequests();
    if (!SiteTable::isAt(url, m_context.sites().baidu, rules().addresses().requests))
        return;
    if (!url.contains(feature.listRequest) && !url.contains(feature.searchRequest))
        return;
    if (url.contains(feature.notAResultRequest))
        return;
    m_captured.append(url);
}

QStringList BaiduDriver::relayedResources() const
{
    return { SiteTable::placeOf(m_context.sites().baidu) + rules().addresses().requests };
}

QList<PageListing> BaiduDriver::answerListings(const QString &answer) const
{
    const CapturedRequestsFeature &feature = *rules().capturedRequests();
    // Some of these requests are answered with a status rather than places.
    if (answer.startsWith(feature.statusAnswer))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8());
    QList<PageListing> listings;
    for (const QJsonValue &value : document.object().value(feature.answerList).toArray()) {
        const QJsonObject place = value.toObject();
        const auto field = [&place](const QString &name) {
            const QJsonValue v = place.value(name);
            return v.isString() ? v.toString() : QString();
        };
        listings.append(PageListing {
            field(feature.answerTitle), field(feature.answerPhone), field(feature.answerAddress) });
    }
    return listings;
}

bool BaiduDriver::tickFirst()
{
    QString address;
    if (!m_captured.takeFirst(&address))
        return false;
    // Each answer on a tick of its own, before the page is read or turned;
    // after the last one the tick goes on with the page.
    m_context.fetch(address, [this](const QString &answer) {
        const QList<PageListing> listings = answerListings(answer);
        if (!listings.isEmpty()) {
            m_answersRead += 1;
            progressed();
            for (const PageListing &listing : listings)
                m_context.addListing(listing.title, listing.phone, listing.address);
        }
        if (m_captured.isEmpty())
            carryOn();
    });
    return true;
}

void BaiduDriver::takePage(const PageList &page, std::function<void()> taken)
{
    // The page's own list stands in for an answer that never came.
    if (m_answersRead == 0)
        PagedListDriver::takePage(page, [] {});
    m_answersRead = 0;
    taken();
}
