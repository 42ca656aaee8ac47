#include "engine/Collector.h"

#include "data/FileHelpers.h"
#include "data/HttpClient.h"
#include "data/IHttpClient.h"
#include "data/ISessionStore.h"
#include "data/RegionTable.h"
#include "data/ResultTable.h"
#include "data/SqliteSessionStore.h"
#include "engine/IBrowser.h"
#include "engine/ITimer.h"
#include "engine/PageBridge.h"
#include "engine/QtTimer.h"
#include "engine/RunHistory.h"
#include "engine/RunTableRules.h"
#include "engine/SessionRecorder.h"
#include "engine/SiteRuleBook.h"
#include "engine/SiteRules.h"
#include "engine/SteadyClock.h"
#include "engine/sites/BaiduDriver.h"
#include "engine/sites/GaodeDriver.h"
#include "engine/sites/So360Driver.h"
#include "engine/sites/SogouDriver.h"
#include "engine/sites/TengxunDriver.h"
#include "export/ContactNumberReader.h"
#include "export/VCardWriter.h"

#include <QDir>
#include <QFileInfo>
#include <utility>

namespace {
// The load ends that open a start page: the step machine types the search
// once a site's driver has had the ones it needs, and a third makes the
// search's first step a counted one.
constexpr int kOpeningLoadEnds = 2;
} // namespace

Collector::Platform Collector::realPlatform(IBrowser &browser)
{
    return Platform { browser, std::make_unique<QtTimer>(), std::make_unique<HttpClient>(),
        std::make_unique<SqliteSessionStore>(), std::make_unique<SteadyClock>() };
}

Collector::Collector(const AppSettings &settings, Platform platform, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_browser(platform.browser)
    , m_tickTimer(std::move(platform.tickTimer))
    , m_http(std::move(platform.http))
    , m_store(std::move(platform.store))
    , m_clock(std::move(platform.clock))
    , m_tableRules(std::make_unique<RunTableRules>(*this))
    , m_numberReader(std::make_unique<ContactNumberReader>())
    , m_table(std::make_unique<ResultTable>(m_run, *m_tableRules))
    , m_vCardWriter(std::make_unique<VCardWriter>())
    , m_progress(*m_clock)
    , m_gaode(std::make_unique<GaodeDriver>(*this))
    , m_so360(std::make_unique<So360Driver>(*this))
    , m_baidu(std::make_unique<BaiduDriver>(*this))
    , m_sogou(std::make_unique<SogouDriver>(*this))
    , m_tengxun(std::make_unique<TengxunDriver>(*this))
    , m_bridge(std::make_unique<PageBridge>(*this))
{
    prepareDataFolder();
    m_rules = std::make_unique<SiteRuleBook>(m_settings.dataFolder, m_settings.rulesKey);
    // What the first look refused waits for a front to be there to hear it.
    reloadRules();
    m_ruleUpdater = std::make_unique<SiteRuleUpdater>(*m_http, m_settings);
    connect(m_ruleUpdater.get(), &SiteRuleUpdater::siteChecked, this, &Collector::ruleSiteChecked);
    connect(m_ruleUpdater.get(), &SiteRuleUpdater::finished, this, &Collector::ruleCheckFinished);
    m_table->setUpHeader();
    m_table->setNumberReader(m_numberReader.get());
    m_tickTimer->setInterval(tickIntervalOf(Site::None));
    m_tickTimer->setHandler([this] { tick(); });
    showCountsOfTable();
    m_session = std::make_unique<SessionRecorder>(*m_store, *this);
    m_history = std::make_unique<RunHistory>(*m_store, this);
}

Collector::~Collector()
{
    m_tickTimer->setEnabled(false);
    for (const QMetaObject::Connection &connection : qAsConst(m_tableConnections))
        QObject::disconnect(connection);
    abandonFetch();
    abandonRuleCheck();
    // What is recorded so far goes to the disk before the store closes.
    m_session.reset();
}

void Collector::prepareDataFolder()
{
    if (m_settings.dataFolder.isEmpty())
        return;
    AppSettings::makeDataFolder(m_settings.dataFolder);
    // An existing region table is never replaced: the user may have edited it.
    const QString regionFile = RegionTable::filePath(m_settings.dataFolder);
    if (!QFileInfo::exists(regionFile))
        saveResourceToFile(QStringLiteral("cityarea"), QStringLiteral("prd"), regionFile);
}

void Collector::reloadRules()
{
    for (const SiteRules::Refusal &refusal : m_rules->reload())
        m_untoldRefusals.append(SiteRuleBook::refusalText(refusal));
}

void Collector::tellRefusals()
{
    for (const QString &text : std::exchange(m_untoldRefusals, QStringList()))
        emit notice(text);
}

void Collector::checkRuleUpdates(RuleCheckDone done)
{
    if (done)
        m_ruleCheckWaiters.append(std::move(done));
    if (!m_ruleUpdater->isChecking())
        m_ruleUpdater->check();
}

bool Collector::isCheckingRuleUpdates() const
{
    return m_ruleUpdater->isChecking();
}

void Collector::abandonRuleCheck()
{
    m_ruleUpdater->abandon();
    m_ruleCheckWaiters.clear();
}

void Collector::ruleSiteChecked(const SiteRuleUpdater::Result &result)
{
    const QString text = SiteRuleUpdater::describe(result);
    const int site = Sites::code(result.site);
    if (result.outcome == SiteRuleUpdater::Outcome::Taken) {
        m_ruleUpdateSaid.remove(site);
        log(text);
        setStatus(text);
        return;
    }
    if (m_ruleUpdateSaid.value(site) == text)
        return;
    m_ruleUpdateSaid.insert(site, text);
    log(text);
}

void Collector::ruleCheckFinished(const QList<SiteRuleUpdater::Result> &results)
{
    // A waiter may ask for another check; it waits for that one.
    for (const RuleCheckDone &done : std::exchange(m_ruleCheckWaiters, {}))
        done(results);
}

const SiteRules &Collector::rules(Site site) const
{
    return m_rules->rules(site);
}

IBrowserEvents &Collector::browserEvents()
{
    return *m_bridge;
}

void Collector::showCountsOfTable()
{
    m_tableConnections = {
        QObject::connect(m_table.get(), &ResultTable::rowAdded, this,
            [this] {
                m_gaode->listingAccepted();
                m_rowCountShown = true;
                emit countsChanged();
            }),
        QObject::connect(m_table.get(), &ResultTable::duplicateCounted, this,
            [this] {
                m_duplicateCountShown = true;
                emit countsChanged();
            }),
        QObject::connect(m_table.get(), &ResultTable::tableCleared, this,
            [this] {
                m_rowCountShown = false;
                m_duplicateCountShown = false;
                emit countsChanged();
                setStatus(QStringLiteral("  "));
            }),
        QObject::connect(m_table.get(), &ResultTable::rowsRestored, this,
            [this](int rows) {
                m_rowCountShown = rows > 0;
                emit countsChanged();
            }),
    };
}

QString Collector::rowCountText() const
{
    return m_rowCountShown ? QString::number(m_run.rowCount) : QString();
}

QString Collector::duplicateCountText() const
{
    return m_duplicateCountShown ? QString::number(m_run.duplicateCount) : QString();
}

void Collector::putBackDuplicateCount(int duplicates)
{
    m_run.duplicateCount = duplicates;
    m_run.lastDuplicateCount = duplicates;
    m_duplicateCountShown = duplicates > 0;
    emit countsChanged();
}

CollectorState Collector::state() const
{
    return m_state;
}

void Collector::setState()
{
    CollectorState state = CollectorState::Searching;
    if (m_stopping)
        state = CollectorState::Stopping;
    else if (!m_running)
        state = CollectorState::Idle;
    else if (m_verification != Verification::None)
        state = CollectorState::WaitingForVerification;
    else if (m_opening)
        state = CollectorState::OpeningStartPage;
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void Collector::setStatus(const QString &text)
{
    if (text == m_status)
        return;
    m_status = text;
    emit statusChanged(text);
}

void Collector::log(const QString &line)
{
    emit logLine(line);
}

void Collector::tellUser(const QString &text)
{
    emit message(text);
}

QString Collector::rowRegion() const
{
    return m_run.search.region;
}

QString Collector::rowMap() const
{
    return Sites::caption(m_run.search.site);
}

QString Collector::rowKeyword() const
{
    // The keyword column has always ended in a blank.
    return m_run.search.keyword + QLatin1Char(' ');
}

SiteDriver &Collector::driver(Site site)
{
    switch (site) {
    case Site::Gaode:
        return *m_gaode;
    case Site::So360:
        return *m_so360;
    case Site::Baidu:
        return *m_baidu;
    case Site::Tengxun:
        return *m_tengxun;
    case Site::Sogou:
    case Site::None:
        break;
    }
    return *m_sogou;
}

SiteDriver *Collector::activeDriver()
{
    return m_activeSite == Site::None ? nullptr : &driver(m_activeSite);
}

bool Collector::startRun(const RunSettings &settings)
{
    if (m_running || settings.regions.isEmpty() || settings.keywords.isEmpty() || settings.sites.isEmpty()
        || settings.sites.contains(Site::None))
        return false;

    if (m_table->gridRowCount() > 2)
        clearTable();
    abandonFetch();

    QList<SearchEntry> plan;
    QString error;
    if (!planSearches(settings, &plan, &error)) {
        // Without the region table the run cannot sweep the city; say so and
        // leave everything ready for another try rather than half-running.
        setStatus(QStringLiteral("  "));
        emit message(error);
        return false;
    }

    // A rules file placed or mended since the last run counts from this one.
    reloadRules();
    tellRefusals();

    m_run.settings = settings;
    m_run.excludeWords = settings.excludeWords();
    m_run.queueBuilt = false;
    m_run.searchQueue.clear();
    m_run.search = plan.takeFirst();
    m_run.plannedSearches = plan;
    m_run.searchNumber = 1;
    m_run.searchTotal = 1 + int(plan.size());
    m_run.duplicateCount = 0;
    m_run.replayUntilDuplicates = -1;
    m_unrecognisedSearches.clear();
    m_rowCountShown = false;
    m_duplicateCountShown = false;
    emit countsChanged();

    showRunning(m_run.search.site);
    openStartPage(m_run.search.site);
    m_session->runStarted();
    return true;
}

bool Collector::planSearches(const RunSettings &settings, QList<SearchEntry> *plan, QString *error) const
{
    QStringList lines;
    bool linesRead = false;
    plan->clear();
    // The districts of each region, read once for all the maps.
    QList<QStringList> districtsOfRegion;
    for (const QString &region : settings.regions) {
        QStringList districts;
        const QString city = RegionTable::normalizeCityText(region);
        if (!city.isEmpty()) {
            if (!linesRead && !RegionTable::loadLines(m_settings.dataFolder, &lines, error))
                return false;
            linesRead = true;
            districts = RegionTable::districtsOfCity(city, lines);
        }
        districtsOfRegion.append(districts);
    }
    for (const Site site : settings.sites) {
        for (int r = 0; r < settings.regions.size(); ++r) {
            const QString &region = settings.regions.at(r);
            for (const QString &keyword : settings.keywords) {
                plan->append(SearchEntry { region, keyword, QString(), site });
                for (const QString &district : districtsOfRegion.at(r))
                    plan->append(SearchEntry { region, keyword, district, site });
            }
        }
    }
    return !plan->isEmpty();
}

bool Collector::resumeRun(
    const RunSettings &settings, const SearchEntry &current, const QList<SearchEntry> &queue, int searchTotal)
{
    if (m_running || !m_browser.exists() || settings.firstSite() == Site::None)
        return false;

    reloadRules();
    tellRefusals();
    m_run.settings = settings;
    m_run.excludeWords = settings.excludeWords();
    // The queue comes back as it was left, so the first tick must not build it again.
    m_run.queueBuilt = true;
    m_run.plannedSearches.clear();
    m_run.searchQueue = queue;
    m_run.search = current;
    const int left = 1 + int(queue.size());
    m_run.searchTotal = qMax(searchTotal, left);
    m_run.searchNumber = m_run.searchTotal - left + 1;
    // Searches kept without their map are the run's first map's.
    const auto onMap = [&settings](SearchEntry entry) {
        if (entry.site == Site::None)
            entry.site = settings.firstSite();
        return entry;
    };
    m_run.search = onMap(current);
    for (SearchEntry &entry : m_run.searchQueue)
        entry = onMap(entry);

    showRunning(m_run.search.site);
    openStartPage(m_run.search.site);
    return true;
}

void Collector::showRunning(Site site)
{
    abandonFetch();
    m_running = true;
    m_stopping = false;
    // The site's own pace, unless the tests that start the program as a
    // child process asked for a quicker one.
    m_tickTimer->setInterval(tickIntervalOf(site));
    m_tickTimer->setEnabled(true);
}

int Collector::tickIntervalOf(Site site) const
{
    if (m_settings.tickMs > 0)
        return m_settings.tickMs;
    return rules(site == Site::None ? Site::Sogou : site).timing(QStringLiteral("tickMs"));
}

void Collector::openStartPage(Site site)
{
    // The start page's frames count from its own load; a page loaded before
    // (the blank page a restored run waits behind) is not it.
    m_run.startPageLoadEnds = 0;
    m_run.mainFrameLoaded = false;
    m_run.ticksSinceMainFrameLoad = 0;
    m_run.stallCount = 0;
    m_run.lastRowCount = m_run.rowCount;
    m_run.lastDuplicateCount = m_run.duplicateCount;
    loadSite(site);
    m_progress.runStarted();
    m_progress.searchStarted(m_run.rowCount, m_run.duplicateCount);
    m_run.searchStartRows = m_run.rowCount;
    m_run.searchStartDuplicates = m_run.duplicateCount;
    m_run.pageRestarts = 0;
    m_lastOutcome.reset();
    setState();
    showProgress();
}

void Collector::loadSite(Site site)
{
    m_opening = true;
    if (!m_browser.exists() || site == Site::None)
        return;
    SiteDriver &opened = driver(site);
    opened.runStarted();
    opened.startSearch();
    m_browser.setResourceFilter(opened.relayedResources());
    m_browser.loadUrl(m_settings.sites.startPage(site));
    m_activeSite = site;
}

void Collector::pageProcessEnded(const QString &why)
{
    log(QStringLiteral("page process ended: ") + why);
    if (!m_running || m_stopping)
        return;
    abandonFetch();
    m_run.pageRestarts += 1;
    if (m_run.pageRestarts > maxPageRestarts) {
        log(QStringLiteral("the page's process ended %1 times in this search: it is given up")
                .arg(m_run.pageRestarts));
        // The next search starts on a page of its own.
        m_run.startPageLoadEnds = 0;
        m_run.mainFrameLoaded = false;
        m_run.ticksSinceMainFrameLoad = 0;
        completedQuery(SearchOutcome::PageCrashed);
        if (m_running)
            loadSite(m_activeSite);
        return;
    }
    log(QStringLiteral("the site is loaded again and the search starts over (%1 of %2)")
            .arg(m_run.pageRestarts)
            .arg(maxPageRestarts));
    // What the search had taken comes back as duplicates, which the stall
    // check must not take for a dead search until that many have come back.
    const int seen
        = (m_run.rowCount - m_run.searchStartRows) + (m_run.duplicateCount - m_run.searchStartDuplicates);
    m_run.replayUntilDuplicates = seen > 0 ? m_run.duplicateCount + seen : -1;
    m_run.startPageLoadEnds = 0;
    m_run.mainFrameLoaded = false;
    m_run.ticksSinceMainFrameLoad = 0;
    m_run.stallCount = 0;
    hideVerification();
    loadSite(m_activeSite);
    setState();
}

void Collector::stopRun(SearchOutcome outcome)
{
    if (!m_running)
        return;
    m_stopping = true;
    setState();
    const RunEnding ending = m_finishing ? RunEnding::Finished : RunEnding::Stopped;
    m_finishing = false;
    abandonFetch();
    m_tickTimer->setInterval(tickIntervalOf(m_activeSite));
    m_tickTimer->setEnabled(false);
    m_run.stallCount = 0;
    if (SiteDriver *active = activeDriver())
        active->runStopped();
    m_running = false;
    m_opening = false;
    hideVerification();
    setStatus(QStringLiteral("已完成"));
    blankPage();
    log(QStringLiteral("----完成-----"));
    // A search cut short by the stop is reported for what it brought so far.
    reportSearchEnd(outcome);
    m_lastEnding = ending;
    tellUnrecognisedPages();
    m_session->runEnded(ending);
    emit runEnded(ending);
    m_stopping = false;
    setState();
}

void Collector::clearTable()
{
    m_table->clear();
}

bool Collector::submitVerificationCode(const QString &code)
{
    return m_tengxun->submitCode(code);
}

void Collector::openSession(bool putBack)
{
    m_session->open(m_settings.dataFolder, putBack);
}

void Collector::frontReady()
{
    tellRefusals();
    m_session->afterShow();
}

void Collector::answerResume(bool goOn)
{
    m_session->answerResume(goOn);
}

void Collector::presentSettings(const RunSettings &settings)
{
    emit settingsPresented(settings);
}

void Collector::blankPage()
{
    m_browser.loadUrl(QStringLiteral("about:blank"));
}

void Collector::fetch(const QString &address, std::function<void(const QString &)> done)
{
    abandonFetch();
    m_fetch = httpGetWithRetry(*m_http, address, 2, [this, done = std::move(done)](const QString &body) {
        m_fetch = 0;
        done(body); // may start the next request
    });
}

void Collector::abandonFetch()
{
    if (m_fetch == 0)
        return;
    m_http->abandon(m_fetch);
    m_fetch = 0;
}

void Collector::showVerification(Verification kind)
{
    if (kind == m_verification)
        return;
    m_verification = kind;
    emit verificationChanged(kind);
    setState();
}

void Collector::hideVerification()
{
    showVerification(Verification::None);
}

void Collector::tick()
{
    if (!m_running)
        return;
    emit ticked();
    // What the last tick and the page's answers since then collected goes to
    // the disk before this tick adds more.
    m_session->tick();
    // The tick may have ended the run (an unattended run's verification
    // waited too long).
    if (!m_running)
        return;
    // While the run waits for an answer the page is left alone, and the wait
    // is not a stall: the answer's handler carries the step on.
    if (isFetching())
        return;
    settleStartPage();
    // The time left shrinks while a search goes on.
    showProgress();
    if (SiteDriver *active = activeDriver())
        active->tick();
}

void Collector::startPageLoadEnd(bool mainFrame)
{
    if (m_opening) {
        if (m_run.startPageLoadEnds < kOpeningLoadEnds)
            m_run.startPageLoadEnds += 1;
        else
            endOpening();
    }
    if (mainFrame)
        m_run.mainFrameLoaded = true;
}

void Collector::settleStartPage()
{
    // The load ends of the start page's frames bring the opening to where the
    // drivers type the first search. A page with fewer sub-frames than that,
    // or with a frame whose load end never reaches us (a sandboxed one), would
    // leave the run opening for ever; once the main frame has loaded, the
    // frames get their grace and then the search starts without them.
    if (m_activeSite == Site::None || !m_run.mainFrameLoaded || !m_opening
        || m_run.startPageLoadEnds >= kOpeningLoadEnds)
        return;
    m_run.ticksSinceMainFrameLoad += 1;
    if (m_run.ticksSinceMainFrameLoad >= rules(m_activeSite).timing(QStringLiteral("frameGraceTicks"))) {
        log(QStringLiteral("start page settled without more frames"));
        m_run.startPageLoadEnds = kOpeningLoadEnds;
    }
}

void Collector::endOpening()
{
    if (!m_opening)
        return;
    m_opening = false;
    setState();
}

void Collector::buildSearchQueue()
{
    m_run.searchQueue.append(m_run.plannedSearches);
}

void Collector::completedQuery(SearchOutcome outcome)
{
    reportSearchEnd(outcome);
    m_run.stallCount = 0;
    // A search can end before the first tick has queued the rest of the
    // sweep (its page died at once): the rest is still to come.
    if (!m_run.queueBuilt) {
        buildSearchQueue();
        m_run.queueBuilt = true;
    }
    if (m_run.searchQueue.isEmpty()) {
        m_finishing = true;
        stopRun();
        return;
    }
    m_run.search = m_run.searchQueue.takeFirst();
    m_run.searchNumber += 1;
    log(QStringLiteral("changed to ") + m_run.search.district + QLatin1Char(' ') + m_run.search.keyword);
    m_run.replayUntilDuplicates = -1;
    // A search without a map of its own stays on the map in use.
    if (m_run.search.site == Site::None)
        m_run.search.site = m_activeSite;
    if (m_run.search.site != m_activeSite) {
        changeMap(m_run.search.site);
    } else {
        if (SiteDriver *active = activeDriver())
            active->startSearch();
        endOpening();
    }
    searchChanged();
}

void Collector::changeMap(Site site)
{
    log(QStringLiteral("changed to the map ") + Sites::commandName(site));
    if (SiteDriver *finished = activeDriver())
        finished->runStopped();
    hideVerification();
    m_tickTimer->setInterval(tickIntervalOf(site));
    // The next map's start page counts its frames from its own load.
    m_run.startPageLoadEnds = 0;
    m_run.mainFrameLoaded = false;
    m_run.ticksSinceMainFrameLoad = 0;
    m_run.stallCount = 0;
    loadSite(site);
    setState();
}

void Collector::reportSearchEnd(SearchOutcome outcome)
{
    if (!m_progress.searchInProgress())
        return;
    const bool interrupted
        = outcome == SearchOutcome::Stopped || outcome == SearchOutcome::VerificationFailed;
    SearchReport report = m_progress.searchEnded(m_run.rowCount, m_run.duplicateCount, interrupted);
    report.number = m_run.searchNumber;
    report.total = m_run.searchTotal;
    report.search = m_run.search;
    report.outcome = outcome;
    m_lastOutcome = outcome;
    if (outcome == SearchOutcome::Unrecognized)
        m_unrecognisedSearches[m_activeSite] += 1;
    log(QStringLiteral("search ended: ") + SearchOutcomes::text(outcome));
    emit searchReported(report);
}

void Collector::tellUnrecognisedPages()
{
    const QMap<Site, int> counts = std::exchange(m_unrecognisedSearches, {});
    for (const Site site : Sites::all()) {
        const int searches = counts.value(site);
        if (searches == 0)
            continue;
        emit notice(QStringLiteral("%1有 %2 个搜索的页面无法识别：这个网站可能改了页面。网站的规则文件 %3 "
                                   "可以替换：放进数据文件夹的 sites 文件夹（%4）即可。")
                        .arg(Sites::caption(site))
                        .arg(searches)
                        .arg(SiteRules::fileName(site),
                            QDir::toNativeSeparators(SiteRuleBook::userFolder(m_settings.dataFolder))));
    }
}

void Collector::searchChanged()
{
    m_progress.searchStarted(m_run.rowCount, m_run.duplicateCount);
    m_run.searchStartRows = m_run.rowCount;
    m_run.searchStartDuplicates = m_run.duplicateCount;
    m_run.pageRestarts = 0;
    showProgress();
    m_session->searchChanged();
}

void Collector::showProgress()
{
    if (!m_running || m_run.searchTotal <= 0)
        return;
    const int left = m_run.searchTotal - m_run.searchNumber + 1;
    setStatus(RunProgress::statusText(
        m_run.searchNumber, m_run.searchTotal, m_run.search, m_progress.remainingMs(left), m_lastOutcome));
}
