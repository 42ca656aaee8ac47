#include "engine/sites/GaodeDriver.h"

#include "data/Pcre.h"
#include "data/RegionTable.h"
#include "data/ResultTable.h"
#include "data/TextHelpers.h"
#include "engine/CollectionRun.h"
#include "engine/Collector.h"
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

QString GaodeDriver::waitPageMarker() const
{
    return m_collector.settings().sites.gaodeWait + rules().address(QStringLiteral("wait"));
}

bool GaodeDriver::isWaitPage(const QString &url) const
{
    return SiteTable::isAt(
        url, m_collector.settings().sites.gaodeWait, rules().address(QStringLiteral("wait")));
}

bool GaodeDriver::isResultList(const QString &url) const
{
    return SiteTable::isAt(
        url, m_collector.settings().sites.gaode, rules().address(QStringLiteral("search")));
}

bool GaodeDriver::isVerifyPage(const QString &url) const
{
    return SiteTable::isAt(
        url, m_collector.settings().sites.gaode, rules().address(QStringLiteral("verify")));
}

bool GaodeDriver::isPlacePage(const QString &url) const
{
    return SiteTable::isAt(url, m_collector.settings().sites.gaode, rules().address(QStringLiteral("place")));
}

QString GaodeDriver::detailAddress(const QString &placeId) const
{
    return m_collector.settings().sites.gaode + rules().address(QStringLiteral("detail"))
        + encodedId(placeId);
}

QString GaodeDriver::placeAddress(const QString &placeId) const
{
    return m_collector.settings().sites.gaode + rules().address(QStringLiteral("placePage"))
        + encodedId(placeId);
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

void GaodeDriver::setStep(Step step)
{
    m_step = step;
    leaveOpening();
}

bool GaodeDriver::takeStepReport(const QString &value)
{
    const auto step = stepFromReport(value, { Step::ReadList, Step::ListEnd, Step::SliderShown });
    if (step)
        setStep(*step);
    return step.has_value();
}

bool GaodeDriver::expects(const QString &call) const
{
    if (call == QLatin1String("setListId"))
        return !opening() && m_step == Step::ReadList;
    if (call == QLatin1String("checkPageEnd"))
        return !opening() && (m_step == Step::ListEnd || m_step == Step::FetchDetails);
    return SiteDriver::expects(call);
}

void GaodeDriver::runStarted()
{
    SiteDriver::runStarted();
    m_pageEndCount = 0;
}

bool GaodeDriver::verificationShown() const
{
    return m_collector.verification() != Verification::None;
}

void GaodeDriver::tick()
{
    IBrowser &browser = m_collector.browser();

    countTick();
    log(QStringLiteral(" step:") + QString::number(stepNumber()));
    log(browser.url());
    buildQueueOnce();

    if (isWaitPage(browser.url())) {
        log(waitPageMarker());
        browser.goBack();
        // A turn that ended here is lost: back on its page, it is asked for
        // again as soon as that page is read.
        if (!turnedFrom().isEmpty())
            turnWaits() = timing(QStringLiteral("turnPatience"));
        return;
    }

    if (!opening() && m_step == Step::GoingBack) {
        if (!isResultList(browser.url())) {
            m_collector.hideVerification();
            log(QStringLiteral("step=99 goback"));
            browser.goBack();
            return;
        }
        log(QStringLiteral("goback done change to 3"));
        m_step = Step::ReadList;
    }

    if (!verificationShown()) {
        if (isVerifyPage(browser.url())) {
            setStep(Step::SliderShown);
            m_collector.showVerification(Verification::InPage);
        } else {
            executeJavaScript(script(QStringLiteral("sliderProbe")));
        }
    }
    if (verificationShown())
        executeJavaScript(script(QStringLiteral("sliderGone")));
    if (!opening() && m_step == Step::SliderShown && !verificationShown()) {
        m_collector.showVerification(Verification::InPage);
        return;
    }

    // The probe of the page last read: the site's sign of no results ends
    // the search at once, and so does a list end on its last page.
    const bool read = probedPage(Step::ReadList) || probedPage(Step::FetchDetails);
    if (!opening() && read && pageShows() == PageShows::NoResults)
        completedQuery(SearchOutcome::NoResults);
    else if (!opening() && m_step == Step::ListEnd && read && pageShows() == PageShows::LastPage)
        completedQuery(SearchOutcome::Done);
    else
        detectDead();
    if (!m_collector.isRunning())
        return;

    if (typesSearch(m_step == Step::TypeSearch))
        executeJavaScript(searchScript());
    if (opening())
        return;

    if (m_step == Step::ReadList) {
        m_collector.hideVerification();
        if (checkPlaceBack())
            return;
        executeJavaScript(script(QStringLiteral("list")));
    }

    if (m_step == Step::FetchDetails) {
        if (checkPlaceBack())
            return;
        if (!isResultList(browser.url()))
            return;
        if (!m_pendingIds.isEmpty()) {
            // The answers carry the page on: rows in page order, then the
            // paging script after the last one.
            addPendingRows(m_pendingIds, 0);
            return;
        }
        executeJavaScript(script(QStringLiteral("paging")));
    }

    if (m_step == Step::ListEnd) {
        executeJavaScript(script(QStringLiteral("pageCounter")));
        if (m_pageEndCount >= timing(QStringLiteral("pageEndChecks"))) {
            log(QStringLiteral("completed la"));
            m_pageEndCount = 0;
            completedQuery(SearchOutcome::Done);
            return;
        }
        m_pageEndCount += 1;
        m_step = Step::FetchDetails;
    }
    probePage(ownStepNumber());
}

bool GaodeDriver::probedPage(Step step) const
{
    return probedAt(static_cast<int>(step));
}

void GaodeDriver::listReported(const QString &list)
{
    if (list.isEmpty()) {
        m_pageEndCount += 1;
        return;
    }
    listRead(splitByDelimiter(list, rules().marker(QStringLiteral("listSeparator"))));
}

void GaodeDriver::pageCounterReported(const QString &text)
{
    log(text);
    if (text.isEmpty())
        return;
    const PcreMatch m = Pcre::firstMatch(rules().pattern(QStringLiteral("pageEnd")), trimText(text));
    if (m.matched && m.groups.size() >= 3 && m.group(1) == m.group(2)) {
        log(QStringLiteral("reach page end:") + m.group(1));
        completedQuery(SearchOutcome::Done);
    }
}

void GaodeDriver::listRead(const QStringList &ids)
{
    // The places of a page still on screen after its turn are not read twice.
    switch (checkTurn(ids, timing(QStringLiteral("turnPatience")))) {
    case TurnCheck::StillTurning:
        return;
    case TurnCheck::TurnAgain:
        executeJavaScript(script(QStringLiteral("paging")));
        return;
    case TurnCheck::NewPage:
        break;
    }
    turnedFrom().clear();
    m_pageEndCount = 0;
    m_pendingIds = ids;
    setStep(Step::FetchDetails);
}

bool GaodeDriver::checkPlaceBack()
{
    IBrowser &browser = m_collector.browser();
    if (!isPlacePage(browser.url()))
        return false;
    m_collector.hideVerification();
    log(QStringLiteral("checkPlaceBack()"));
    browser.goBack();
    browser.reload();
    setStep(Step::GoingBack);
    return true;
}

void GaodeDriver::addPendingRows(const QStringList &items, int next)
{
    for (; next < items.size(); ++next) {
        const QString &item = items.at(next);
        if (item.isEmpty())
            continue;
        const QStringList fields = splitByDelimiter(item, rules().marker(QStringLiteral("fieldSeparator")));
        if (fields.size() < 2)
            continue;
        const QString id = fields.at(1);
        m_collector.fetch(detailAddress(id), [this, items, next, fields, id](QString detail) {
            detail.remove(QLatin1Char('\r'));
            detail.remove(QLatin1Char('\n'));
            if (detail.contains(rules().marker(QStringLiteral("tooFast")))) {
                // Throttled: leave the rest of the page for after the detour,
                // when the list is read again and every id is asked for anew.
                m_collector.browser().loadUrl(placeAddress(id));
                m_collector.showVerification(Verification::InPage);
                return;
            }
            addPlaceRow(fields.at(0), fields.size() > 2 ? fields.at(2) : QString(), detail);
            addPendingRows(items, next + 1);
        });
        return;
    }
    turnedFrom() = items;
    turnWaits() = 0;
    m_pendingIds.clear();
    executeJavaScript(script(QStringLiteral("paging")));
}

void GaodeDriver::addPlaceRow(const QString &name, const QString &listAddress, const QString &detail)
{
    const SiteRules &siteRules = rules();
    const QString telephone
        = Pcre::firstMatch(siteRules.pattern(QStringLiteral("telephone")), detail).group(1);
    const QString districtCode
        = Pcre::firstMatch(siteRules.pattern(QStringLiteral("districtCode")), detail).group(1);
    const QString cityCode = Pcre::firstMatch(siteRules.pattern(QStringLiteral("cityCode")), detail).group(1);
    const QString title = cleanName(name);

    RegionCache &cache = m_regionCache;
    const QString codePair = cityCode + districtCode;
    if (codePair != cache.codePair) {
        QStringList lines;
        QString error;
        if (!RegionTable::loadLines(m_collector.settings().dataFolder, &lines, &error)) {
            // The file is written at start-up and only ever read, so this is a
            // rare local fault: this place goes without a row, the cache keeps
            // its last good entry, and the run carries on with the next place.
            log(error);
            return;
        }
        const RegionNames names = RegionTable::regionNamesForCodes(cityCode, districtCode, lines);
        cache.codePair = codePair;
        cache.provinceName = names.province;
        cache.provinceCode = cityCode.left(2) + QStringLiteral("0000");
        cache.cityName = names.city;
        cache.districtName = names.district;
    }

    if (cache.provinceName.isEmpty())
        return;
    const QString address = cache.provinceName + cache.cityName + cache.districtName + listAddress;
    m_collector.table().addListing(
        title, telephone, address, m_collector.rowRegion(), m_collector.rowKeyword(), m_collector.rowMap());
}

void GaodeDriver::detectDead()
{
    if (opening() || verificationShown())
        return;
    const int step = ownStepNumber();
    const bool progress = step != m_lastStep || m_collector.rowsMoved() || m_collector.duplicatesMoved();
    countStall(
        progress, [this](int count) { return stalledOut(count); }, QStringLiteral("dead step="));
    m_lastStep = ownStepNumber();
}
