#include "engine/sites/GaodeDriver.h"

#include "data/Pcre.h"
#include "data/RegionTable.h"
#include "engine/DriverContext.h"
#include "engine/IBrowser.h"
#include "engine/SiteRules.h"
#include "engine/SiteTable.h"

#include <QUrl>

namespace {
// A place id comes from the page; encoded, it can only ever be one path
// segment or one query value, never more path, another parameter or a fragment.
QString encodedId(const QString &placeId)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(placeId));
}
} // namespace

GaodeDriver::GaodeDriver(DriverContext &context)
    : PagedListDriver(context)
{ }

void GaodeDriver::startSearch()
{
    PagedListDriver::startSearch();
    m_goingBack = false;
}

bool GaodeDriver::isWaitPage(const QString &url) const
{
    return SiteTable::isAt(url, m_context.sites().gaodeWait, rules().addresses().wait);
}

bool GaodeDriver::isResultList(const QString &url) const
{
    return SiteTable::isAt(url, m_context.sites().gaode, rules().addresses().search);
}

bool GaodeDriver::isVerifyPage(const QString &url) const
{
    return SiteTable::isAt(url, m_context.sites().gaode, rules().addresses().verify);
}

bool GaodeDriver::isPlacePage(const QString &url) const
{
    return SiteTable::isAt(url, m_context.sites().gaode, rules().addresses().place);
}

QString GaodeDriver::detailAddress(const QString &placeId) const
{
    return m_context.sites().gaode + rules().addresses().detail + encodedId(placeId);
}

QString GaodeDriver::placeAddress(const QString &placeId) const
{
    return m_context.sites().gaode + rules().addresses().placePage + encodedId(placeId);
}

QString GaodeDriver::cleanName(const QString &name)
{
    QString cleaned = name;
    // Longest numbers first: "12." must go as a whole before "2." is tried.
    for (int n = 20; n >= 1; --n) {
        const QString number = QString::number(n) + QLatin1Char('.');
        const int at = cleaned.indexOf(number);
        if (at >= 0)
            cleaned.remove(at, number.size());
    }
    cleaned.remove(QChar(0x00A0));
    return cleaned;
}

bool GaodeDriver::tickFirst()
{
    IBrowser &page = m_context.page();
    const QString url = page.url();
    if (isWaitPage(url)) {
        m_context.log(QStringLiteral("the site's wait page: back"));
        page.goBack();
        // What led there is asked for again once its page is back: the
        // search, or the turn from the last page read.
        setStep(facts().pagesRead == 0 ? Step::TypeSearch : Step::TurnPage);
        return true;
    }
    if (m_goingBack) {
        if (!isResultList(url)) {
            page.goBack();
            return true;
        }
        m_goingBack = false;
        setStep(Step::ReadList);
    }
    if (isVerifyPage(url)) {
        // The slider has a page of its own: the user solves it there, and
        // the site brings the list back.
        m_context.showVerification(Verification::InPage);
        return true;
    }
    return backFromPlacePage();
}

bool GaodeDriver::backFromPlacePage()
{
    IBrowser &page = m_context.page();
    if (!isPlacePage(page.url()))
        return false;
    m_context.showVerification(Verification::None);
    m_context.log(QStringLiteral("on a place page: back to the result list"));
    page.goBack();
    page.reload();
    m_goingBack = true;
    return true;
}

void GaodeDriver::takePage(const PageList &page, std::function<void()> taken)
{
    fetchDetails(page.items, 0, std::move(taken));
}

void GaodeDriver::fetchDetails(const QList<PageListing> &items, int next, std::function<void()> taken)
{
    for (; next < items.size(); ++next) {
        if (items.at(next).id.isEmpty())
            continue;
        const PageListing item = items.at(next);
        m_context.fetch(detailAddress(item.id), [this, items, next, item, taken](QString detail) {
            detail.remove(QLatin1Char('\r'));
            detail.remove(QLatin1Char('\n'));
            if (detail.contains(rules().placeDetails()->tooFast)) {
                // Throttled: the rest of the page waits for the detour; the
                // list is read again after it and every place asked for anew.
                m_context.log(QStringLiteral("the site says too fast: a detour over the place's page"));
                m_context.page().loadUrl(placeAddress(item.id));
                m_context.showVerification(Verification::InPage);
                setStep(Step::ReadList);
                return;
            }
            addPlaceRow(item, detail);
            fetchDetails(items, next + 1, taken);
        });
        return;
    }
    taken();
}

void GaodeDriver::addPlaceRow(const PageListing &item, const QString &detail)
{
    const SitePatterns &patterns = rules().patterns();
    const QString telephone = Pcre::firstMatch(patterns.telephone, detail).group(1);
    const QString districtCode = Pcre::firstMatch(patterns.districtCode, detail).group(1);
    const QString cityCode = Pcre::firstMatch(patterns.cityCode, detail).group(1);

    RegionCache &cache = m_regionCache;
    const QString codePair = cityCode + districtCode;
    if (codePair != cache.codePair) {
        QStringList lines;
        QString error;
        if (!RegionTable::loadLines(m_context.dataFolder(), &lines, &error)) {
            // The file is written at start-up and only ever read, so this is a
            // rare local fault: this place goes without a row, the cache keeps
            // its last good entry, and the run carries on with the next place.
            m_context.log(error);
            return;
        }
        const RegionNames names = RegionTable::regionNamesForCodes(cityCode, districtCode, lines);
        cache = RegionCache { codePair, names.province, names.city, names.district };
    }
    if (cache.provinceName.isEmpty())
        return;
    m_context.addListing(cleanName(item.title), telephone,
        cache.provinceName + cache.cityName + cache.districtName + item.address);
}
