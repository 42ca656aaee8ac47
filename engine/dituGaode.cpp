/*
 * Drives the Gaode map site through the step number kept in the run, with one processDituGaode
 * call per tick. A search (steps 0 and 1) leads to reading the result list (step 3), whose items
 * listRead takes in. Step 5 then fetches each place record one at a time through addPendingRows,
 * and addPlaceRow turns it into a table row with region names. After the last record the page is
 * turned; step 10 counts pages that did not turn until the query completes. Wait pages, place
 * pages (step 99) and the verification slider (step 100, shown to the user in panel 2) are handled
 * before any of these steps.
 */
#include "engine/dituGaode.h"

#include "data/MyFunction.h"
#include "data/Pcre.h"
#include "data/RegionTable.h"
#include "data/ResultTable.h"
#include "engine/CollectionRun.h"
#include "engine/DriverCommon.h"
#include "engine/IBrowser.h"
#include "engine/IRunDisplay.h"
#include "engine/IVerifyPanels.h"
#include "engine/RunController.h"
#include "engine/SiteTable.h"

#include <QUrl>

// Sets step 100 when the page's form text asks for the slider to be dragged.
const QString TOBJGaode::sliderProbeScript = QStringLiteral(
    "var text = $(\"span.form-txt\").text();if(text && "
    "(text.lastIndexOf(\"请拖动验证后继续使用高德地图服务\")>-1)){app.updateStep(\"100\");}");

// Sets step 3 once the verification form text is gone from the page.
const QString TOBJGaode::sliderGoneScript
    = QStringLiteral("if($(\"span.form-txt\").length<=0){app.updateStep(\"3\");}; ");

// Unfolds the "more" part first, then joins every list item as "@@@name$$$element id$$$address"
// into one string for app.setListId.
const QString TOBJGaode::listScript = QStringLiteral(
    "var moreStr = $(\"span.focuscase-more\").text();if(moreStr && "
    "moreStr.length>0){$(\"span.focuscase-more\").click();}; "
    "var ids=\"\";$(\"ul.serp-list li.poibox.poibox-normal.amap-marker\").each( function(){ var "
    "t1=$(\"#\"+this.id+ \" span.poi-name\").text();var t2=$(\"#\"+this.id+ \" p.poi-addr\").text();  "
    "ids=ids+\"@@@\"+t1+\"$$$\"+this.id+\"$$$\"+t2; }); app.setListId(ids);");

// Clicks the next-page control and sets step 3. If there is none, it sets step 10, where the page
// counter is checked.
const QString TOBJGaode::pagingScript
    = QStringLiteral("if($(\"#serp span.paging-next\").length>0){ $(\"#serp "
                     "span.paging-next\").click();app.updateStep(\"3\"); } else{app.updateStep(\"10\");}");

const QString TOBJGaode::pageCounterScript
    = QStringLiteral("var t1=$(\"#serp b.paging-current\").text(); app.checkPageEnd(t1);");

const QString TOBJGaode::tooFastMark = QStringLiteral("\"data\":\"too fast\"");

namespace {
// Each pattern captures one quoted value up to the quote and comma after it:
// "telephone":"010-1234", gives 010-1234.
const QString telephonePattern = QStringLiteral("\"telephone\":\"([^\\\"]*?)\",");
const QString districtCodePattern = QStringLiteral("\"code\":\"([^\\\"]*?)\",");
const QString cityCodePattern = QStringLiteral("\"city_adcode\":\"([^\\\"]*?)\",");

// A place id comes from the page; encoded, it can only ever be one path
// segment or one query value, never more path, another parameter or a fragment.
QString encodedId(const QString &placeId)
{
    // QUrl::toPercentEncoding escapes everything but unreserved characters, so "a/b?c" becomes
    // "a%2Fb%3Fc".
    return QString::fromLatin1(QUrl::toPercentEncoding(placeId));
}
} // namespace

QString TOBJGaode::searchScript(const QString &searchLiteral)
{
    // The search text arrives as a complete string literal, so that quotes or
    // backslashes typed by the user are searched for instead of ending the script.
    return QStringLiteral("$(\"#searchipt\").val(") + searchLiteral
        + QStringLiteral("); $(\"#searchbtn i:first-child\").click(); app.updateStep(\"3\");");
}

QString TOBJGaode::waitPageMarker()
{
    return SiteTable::current().gaodeWait + QStringLiteral("/wait.html");
}

bool TOBJGaode::isWaitPage(const QString &url)
{
    // The wait page lies on the separate wait host, while the checks below use the main Gaode
    // origin.
    return SiteTable::isAt(url, SiteTable::current().gaodeWait, QStringLiteral("/wait.html"));
}

bool TOBJGaode::isResultList(const QString &url)
{
    return SiteTable::isAt(url, SiteTable::current().gaode, QStringLiteral("/search"));
}

bool TOBJGaode::isVerifyPage(const QString &url)
{
    return SiteTable::isAt(url, SiteTable::current().gaode, QStringLiteral("/verify"));
}

bool TOBJGaode::isPlacePage(const QString &url)
{
    return SiteTable::isAt(url, SiteTable::current().gaode, QStringLiteral("/place"));
}

QString TOBJGaode::detailAddress(const QString &placeId)
{
    return SiteTable::current().gaode + QStringLiteral("/detail/get/detail?id=") + encodedId(placeId);
}

QString TOBJGaode::placeAddress(const QString &placeId)
{
    return SiteTable::current().gaode + QStringLiteral("/place/") + encodedId(placeId);
}

QString TOBJGaode::cleanName(const QString &name)
{
    // Each number from 20 down to 1 removes only its first occurrence followed by a dot.
    // "12.Coffee" loses "12." at n=12; had 2 gone first, "1Coffee" would be left.
    QString cleaned = name;
    // Longest numbers first: "12." must go as a whole before "2." is tried.
    for (int n = 20; n >= 1; --n) {
        const QString number = QString::number(n) + QLatin1Char('.');
        const int at = cleaned.indexOf(number);
        if (at >= 0)
            cleaned.remove(at, number.size());
    }
    // Non-breaking spaces are removed outright, not turned into spaces.
    cleaned.remove(QChar(0x00A0));
    return cleaned;
}

void TOBJGaode::processDituGaode()
{
    CollectionRun &run = m_ctl.run();
    IBrowser &browser = m_ctl.browser();
    IVerifyPanels &panels = m_ctl.panels();

    m_ctl.log(QStringLiteral(" step:") + QString::number(run.currentStep.load()));
    m_ctl.log(browser.url());
    DriverCommon::buildQueueOnce(m_ctl);

    // The wait page is left on every tick by going back, before any step is looked at.
    if (isWaitPage(browser.url())) {
        m_ctl.log(waitPageMarker());
        browser.goBack();
        // A turn that ended here is lost: back on its page, it is asked for
        // again as soon as that page is read.
        if (!run.turnedFrom.isEmpty())
            run.turnWaits = turnPatience;
        return;
    }

    // Step 99 follows a place page: it goes back once per tick until the result list is shown,
    // then reads the list again as step 3.
    if (run.currentStep == 99) {
        if (!isResultList(browser.url())) {
            if (panels.isPanel2Visible())
                panels.setPanel2Visible(false);
            m_ctl.log(QStringLiteral("step=99 goback"));
            browser.goBack();
            return;
        }
        m_ctl.log(QStringLiteral("goback done change to 3"));
        run.currentStep = 3;
    }

    // A verify address shows the panel at once; otherwise the slider script may set step 100 from
    // the page itself.
    if (!panels.isPanel2Visible()) {
        if (isVerifyPage(browser.url())) {
            run.currentStep = 100;
            panels.setPanel2Visible(true);
        } else {
            browser.executeJavaScript(sliderProbeScript);
        }
    }
    if (panels.isPanel2Visible())
        browser.executeJavaScript(sliderGoneScript);
    // When the page script set step 100 but the panel is still hidden, the panel is shown and this
    // tick does nothing else.
    if (run.currentStep == 100 && !panels.isPanel2Visible()) {
        panels.setPanel2Visible(true);
        return;
    }

    // Runs only after the wait, place and verification cases, so ticks spent there are not counted
    // as stalls.
    detectDead();

    if (run.currentStep == 0 || run.currentStep == 1)
        browser.executeJavaScript(searchScript(DriverCommon::searchLiteral(m_ctl)));

    if (run.currentStep == 3) {
        if (panels.isPanel2Visible())
            panels.setPanel2Visible(false);
        // A place page reached from the list is left before the list script runs.
        if (checkPlaceBack())
            return;
        browser.executeJavaScript(listScript);
    }

    if (run.currentStep == 5) {
        if (checkPlaceBack())
            return;
        // The record chain is started only while the result list itself is shown.
        if (!isResultList(browser.url()))
            return;
        if (!run.pendingIds.isEmpty()) {
            // The answers carry the page on: rows in page order, then the
            // paging script after the last one.
            addPendingRows(run.pendingIds, 0);
            return;
        }
        browser.executeJavaScript(pagingScript);
    }

    if (run.currentStep == 10) {
        browser.executeJavaScript(pageCounterScript);
        // Each visit to step 10 with pageEndCount below 3 adds one and sends the step back to 5,
        // where paging is tried again. At the fourth visit the query completes; listRead resets
        // the count whenever a new page arrives.
        if (run.pageEndCount >= 3) {
            m_ctl.log(QStringLiteral("completed la"));
            run.pageEndCount = 0;
            completedQuery();
        } else {
            run.pageEndCount += 1;
            run.currentStep = 5;
        }
    }
}

void TOBJGaode::listRead(const QStringList &ids)
{
    CollectionRun &run = m_ctl.run();
    // The places of a page still on screen after its turn are not read twice.
    switch (DriverCommon::checkTurn(run, ids, turnPatience)) {
    case DriverCommon::TurnCheck::StillTurning:
        return;
    case DriverCommon::TurnCheck::TurnAgain:
        m_ctl.browser().executeJavaScript(pagingScript);
        return;
    case DriverCommon::TurnCheck::NewPage:
        break;
    }
    run.turnedFrom.clear();
    run.pageEndCount = 0;
    // Items are kept as the page gave them; addPendingRows splits each into name, id and address.
    run.pendingIds = ids;
    run.currentStep = 5;
}

bool TOBJGaode::checkPlaceBack()
{
    IBrowser &browser = m_ctl.browser();
    // Only a place page is acted on; any other address returns false and the tick goes on.
    if (!isPlacePage(browser.url()))
        return false;
    if (m_ctl.panels().isPanel2Visible())
        m_ctl.panels().setPanel2Visible(false);
    m_ctl.log(QStringLiteral("checkPlaceBack()"));
    // Going back and reloading brings a fresh result list, and step 99 keeps going back until it
    // is one.
    browser.goBack();
    browser.reload();
    m_ctl.run().currentStep = 99;
    return true;
}

void TOBJGaode::addPendingRows(const QStringList &items, int next)
{
    // Empty items and items without an id are skipped. The first usable item starts one fetch and
    // returns, so only one record request is out at a time.
    for (; next < items.size(); ++next) {
        const QString &item = items.at(next);
        if (item.isEmpty())
            continue;
        const QStringList fields = splitByDelimiter(item, QStringLiteral("$$$"));
        if (fields.size() < 2)
            continue;
        const QString id = fields.at(1);
        // The callback carries copies of the items and the index, and continues the chain with
        // next + 1 once this record's row is added.
        m_ctl.fetch(detailAddress(id), [this, items, next, fields, id](QString detail) {
            // Line breaks are removed before the throttle mark is searched for and the patterns
            // are run.
            detail.remove(QLatin1Char('\r'));
            detail.remove(QLatin1Char('\n'));
            if (detail.contains(tooFastMark)) {
                // Throttled: leave the rest of the page for after the detour,
                // when the list is read again and every id is asked for anew.
                m_ctl.browser().loadUrl(placeAddress(id));
                // pendingIds is left as it was; only once the place page leads back to the list,
                // through step 99, is the list read again.
                m_ctl.panels().setPanel2Visible(true);
                return;
            }
            addPlaceRow(fields.at(0), fields.size() > 2 ? fields.at(2) : QString(), detail);
            addPendingRows(items, next + 1);
        });
        return;
    }
    // Reached when no items remain. The finished page is recorded as turnedFrom, so that listRead
    // can tell whether the turn brought a different list.
    m_ctl.run().turnedFrom = items;
    m_ctl.run().turnWaits = 0;
    m_ctl.run().pendingIds.clear();
    m_ctl.browser().executeJavaScript(pagingScript);
}

void TOBJGaode::addPlaceRow(const QString &name, const QString &listAddress, const QString &detail)
{
    CollectionRun &run = m_ctl.run();
    const QString telephone = Pcre::firstMatch(telephonePattern, detail).group(1);
    const QString districtCode = Pcre::firstMatch(districtCodePattern, detail).group(1);
    const QString cityCode = Pcre::firstMatch(cityCodePattern, detail).group(1);
    const QString title = cleanName(name);

    RegionCache &cache = run.regionCache;
    // The region lookup runs only when the city and district codes differ from the cached pair, so
    // places in one district read the region file once.
    const QString codePair = cityCode + districtCode;
    if (codePair != cache.codePair) {
        QStringList lines;
        QString error;
        if (!RegionTable::loadLines(m_ctl.dataFolder(), &lines, &error)) {
            // The file is written at start-up and only ever read, so this is a
            // rare local fault: this place goes without a row, the cache keeps
            // its last good entry, and the run carries on with the next place.
            m_ctl.log(error);
            // Returning here adds no row and leaves the cache untouched. The chain in
            // addPendingRows still moves on to the next item.
            return;
        }
        const RegionNames names = RegionTable::regionNamesForCodes(cityCode, districtCode, lines);
        cache.codePair = codePair;
        cache.provinceName = names.province;
        // The province code is the city code's first two digits followed by four zeros: city code
        // 110105 gives 110000.
        cache.provinceCode = cityCode.left(2) + QStringLiteral("0000");
        cache.cityName = names.city;
        cache.districtName = names.district;
    }

    // A place whose region has no province name gets no row.
    if (cache.provinceName.isEmpty())
        return;
    // The address puts province, city and district names in front of the address the list item
    // gave.
    const QString address = cache.provinceName + cache.cityName + cache.districtName + listAddress;
    m_ctl.table().addRowToTable(
        title, telephone, address, DriverCommon::rowRegion(m_ctl), DriverCommon::rowKeyword(m_ctl));
}

void TOBJGaode::detectDead()
{
    CollectionRun &run = m_ctl.run();
    // While the verification panel is shown, ticks are never counted as stalls.
    if (run.currentStep <= 0 || m_ctl.panels().isPanel2Visible())
        return;
    // A tick counts as progress when the step, the result count or the duplicate count changed.
    // More than 10 ticks without progress complete the query.
    const bool progress = run.currentStep != run.lastStep
        || m_ctl.display().resultCountText() != run.lastResultCount
        || m_ctl.display().dupCountText() != run.lastDupCount;
    DriverCommon::countStall(
        m_ctl, progress, [](int count) { return count > 10; }, QStringLiteral("dead step="),
        [this] { completedQuery(); });
}

void TOBJGaode::completedQuery()
{
    DriverCommon::completedQuery(m_ctl);
}
