#include "engine/Lane.h"

#include "engine/Collector.h"
#include "engine/IBrowser.h"
#include "engine/IPagePool.h"
#include "engine/ITimer.h"
#include "engine/PageBridge.h"
#include "engine/PageEvent.h"
#include "engine/SiteRules.h"
#include "engine/SiteTable.h"
#include "engine/sites/PagedListDriver.h"
#include "engine/sites/SiteDrivers.h"

#include <utility>

namespace {
// The load ends that open a start page: the search is typed once the site's
// rules have had the ones they ask for (one or two).
constexpr int kOpeningLoadEnds = 2;
} // namespace

Lane::Lane(Collector &collector, Site site, QList<SearchEntry> searches, int searchesDone)
    : m_collector(collector)
    , m_site(site)
    , m_queue(std::move(searches))
    , m_searchesDone(searchesDone)
    , m_bridge(std::make_unique<PageBridge>(*this))
    , m_progress(collector.clock())
{
    m_driver = SiteDrivers::make(site, *this);
    if (!m_queue.isEmpty())
        m_search = m_queue.first();
}

Lane::~Lane()
{
    abandonFetch();
    if (m_timer)
        m_timer->setEnabled(false);
    if (m_page)
        m_collector.pages().closePage(m_page);
}

IBrowserEvents &Lane::events()
{
    return *m_bridge;
}

bool Lane::start()
{
    if (m_state != State::Waiting || m_queue.isEmpty())
        return false;
    m_page = m_collector.pages().openPage(m_site, *m_bridge);
    if (!m_page)
        return false;
    m_timer = m_collector.newTimer();
    m_timer->setInterval(m_collector.tickIntervalOf(m_site));
    m_timer->setHandler([this] { tick(); });
    m_timer->setEnabled(true);
    m_progress.runStarted();
    m_search = m_queue.takeFirst();
    m_searchNumber = m_searchesDone + 1;
    m_state = State::Opening;
    m_driver->startSearch();
    searchStarted();
    openStartPage();
    return true;
}

void Lane::openStartPage()
{
    m_state = State::Opening;
    // The start page's frames count from its own load; a page loaded before
    // (the blank page the lane's page waited on) is not it.
    m_startPageLoadEnds = 0;
    m_mainFrameLoaded = false;
    m_ticksSinceMainFrameLoad = 0;
    m_page->setResourceFilter(m_driver->relayedResources());
    m_page->loadUrl(m_collector.settings().sites.startPage(m_site));
    m_collector.laneChanged(*this);
}

void Lane::tick()
{
    if (!isActive())
        return;
    m_collector.laneTicked(*this);
    // The tick may have ended the lane (its verification waited too long).
    if (!isActive())
        return;
    // While the lane waits for an answer the page is left alone, and the
    // wait is no stall: the answer's handler carries the search on.
    if (m_fetch != 0)
        return;
    if (m_state == State::Opening) {
        settleStartPage();
        if (m_startPageLoadEnds < rules().timings().loadEndsBeforeSearch)
            return;
        m_state = State::Searching;
        m_collector.laneChanged(*this);
    }
    m_driver->tick();
}

void Lane::loadEnd(bool mainFrame)
{
    // The blank page the lane's page waited on says nothing of the site's.
    if (mainFrame && m_page && m_page->url() == QLatin1String("about:blank"))
        return;
    if (m_state == State::Opening && m_startPageLoadEnds < kOpeningLoadEnds)
        m_startPageLoadEnds += 1;
    if (mainFrame) {
        m_mainFrameLoaded = true;
        if (m_state == State::Searching)
            m_driver->pageLoaded();
    }
}

void Lane::settleStartPage()
{
    // A page with fewer sub-frames than the rules wait for, or with a frame
    // whose load end never reaches us (a sandboxed one), would keep the lane
    // opening for ever; once the main frame has loaded, the frames get their
    // grace and then the search starts without them.
    if (!m_mainFrameLoaded || m_startPageLoadEnds >= kOpeningLoadEnds)
        return;
    m_ticksSinceMainFrameLoad += 1;
    if (m_ticksSinceMainFrameLoad >= rules().timings().frameGraceTicks) {
        log(QStringLiteral("start page settled without more frames"));
        m_startPageLoadEnds = kOpeningLoadEnds;
    }
}

void Lane::reported(const PageReport &report)
{
    if (m_state == State::Searching)
        m_driver->pageReported(report);
}

void Lane::resourceReceived(const QString &url)
{
    if (isActive())
        m_driver->resourceReceived(url);
}

bool Lane::takesReportsFrom(const QString &origin) const
{
    if (!isActive())
        return false;
    const SiteTable &table = sites();
    const QString frame = origin + QLatin1Char('/');
    if (SiteTable::isAt(frame, table.origin(m_site), QStringLiteral("/")))
        return true;
    // Gaode sends its visitors through a wait page of a host of its own.
    return m_site == Site::Gaode && SiteTable::isAt(frame, table.gaodeWait, QStringLiteral("/"));
}

void Lane::pageProcessEnded(const QString &why)
{
    log(QStringLiteral("page process ended: ") + why);
    if (!isActive())
        return;
    abandonFetch();
    m_pageRestarts += 1;
    if (m_pageRestarts > MaxPageRestarts) {
        log(QStringLiteral("the page's process ended %1 times in this search: it is given up")
                .arg(m_pageRestarts));
        endSearch(SearchOutcome::PageCrashed, m_driver->facts());
        // The next search starts on a page of its own.
        if (isActive())
            openStartPage();
        return;
    }
    log(QStringLiteral("the site is loaded again and the search starts over (%1 of %2)")
            .arg(m_pageRestarts)
            .arg(MaxPageRestarts));
    // What the search had taken comes back as duplicates.
    showVerification(Verification::None);
    m_driver->startSearch();
    openStartPage();
}

void Lane::stop(SearchOutcome outcome)
{
    if (m_state == State::Waiting) {
        m_state = State::Ended;
        m_endedEarly = true;
        return;
    }
    if (!isActive())
        return;
    abandonFetch();
    // A search cut short by the stop is reported for what it brought so far.
    reportSearchEnd(outcome, m_driver->facts(), true);
    m_queue.prepend(m_search);
    m_state = State::Ended;
    m_endedEarly = true;
    showVerification(Verification::None);
    leavePage();
    m_collector.laneChanged(*this);
}

void Lane::insertNext(const QList<SearchEntry> &searches)
{
    for (int i = int(searches.size()) - 1; i >= 0; --i)
        m_queue.prepend(searches.at(i));
}

bool Lane::submitCode(const QString &code)
{
    return isActive() && m_driver->submitCode(code);
}

const SearchEntry &Lane::search() const
{
    return m_search;
}

QList<SearchEntry> Lane::pendingSearches() const
{
    if (m_state == State::Ended && !m_endedEarly)
        return {};
    QList<SearchEntry> pending;
    if (isActive())
        pending.append(m_search);
    pending.append(m_queue);
    return pending;
}

qint64 Lane::remainingMs() const
{
    const int left = m_state == State::Ended ? 0 : int(m_queue.size()) + (isActive() ? 1 : 0);
    return m_progress.remainingMs(left);
}

void Lane::endSearch(SearchOutcome outcome, const SearchFacts &facts)
{
    if (!isActive())
        return;
    abandonFetch();
    reportSearchEnd(outcome, facts, false);
    nextSearch();
}

void Lane::reportSearchEnd(SearchOutcome outcome, const SearchFacts &facts, bool interrupted)
{
    SearchReport report = m_progress.searchEnded(m_rows, m_duplicates, interrupted);
    report.number = m_searchNumber;
    report.total = searchTotal();
    report.search = m_search;
    report.outcome = outcome;
    report.cutShort = !interrupted && facts.cutShort();
    m_lastOutcome = outcome;
    if (outcome == SearchOutcome::Unrecognized)
        m_unrecognised += 1;
    if (!interrupted)
        m_searchesDone += 1;
    log(QStringLiteral("search ended: ") + SearchOutcomes::text(outcome));
    m_collector.laneSearchEnded(*this, report, facts);
}

void Lane::nextSearch()
{
    if (m_queue.isEmpty()) {
        m_state = State::Ended;
        showVerification(Verification::None);
        leavePage();
        m_collector.laneChanged(*this);
        return;
    }
    m_search = m_queue.takeFirst();
    m_searchNumber = m_searchesDone + 1;
    log(QStringLiteral("next search: ") + m_search.typedText().simplified());
    m_driver->startSearch();
    searchStarted();
}

void Lane::searchStarted()
{
    m_pageRestarts = 0;
    m_progress.searchStarted(m_rows, m_duplicates);
    m_collector.laneSearchStarted(*this);
}

void Lane::leavePage()
{
    if (m_timer)
        m_timer->setEnabled(false);
    if (m_page) {
        IBrowser *page = std::exchange(m_page, nullptr);
        m_collector.pages().closePage(page);
    }
}

void Lane::abandonFetch()
{
    if (m_fetch == 0)
        return;
    m_collector.http().abandon(m_fetch);
    m_fetch = 0;
}

// ---- DriverContext ----------------------------------------------------------

const SiteRules &Lane::rules() const
{
    return m_collector.rules(m_site);
}

const SiteTable &Lane::sites() const
{
    return m_collector.settings().sites;
}

QString Lane::dataFolder() const
{
    return m_collector.settings().dataFolder;
}

IBrowser &Lane::page()
{
    return *m_page;
}

void Lane::sendPageCommand(const QJsonObject &command)
{
    if (m_page)
        m_page->sendPageCommand(command);
}

void Lane::fetch(const QString &address, std::function<void(const QString &)> done)
{
    abandonFetch();
    m_fetch = httpGetWithRetry(
        m_collector.http(), address, 2, [this, done = std::move(done)](const QString &body) {
            m_fetch = 0;
            done(body); // may ask for the next one
        });
}

void Lane::addListing(const QString &title, const QString &phone, const QString &address)
{
    const CollectionRun &run = m_collector.run();
    const int rows = run.rowCount;
    const int duplicates = run.duplicateCount;
    m_collector.addListing(*this, title, phone, address);
    m_rows += run.rowCount - rows;
    m_duplicates += run.duplicateCount - duplicates;
}

void Lane::showVerification(Verification kind)
{
    if (kind == m_verification)
        return;
    m_verification = kind;
    m_collector.laneVerificationChanged(*this);
}

void Lane::tellUser(const QString &text)
{
    m_collector.tellUser(text);
}

qint64 Lane::nowMs() const
{
    return m_collector.clock().nowMs();
}

void Lane::log(const QString &line)
{
    m_collector.log(m_site, line);
}
