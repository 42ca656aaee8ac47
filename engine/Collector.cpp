/*
 * Runs the collection behind both fronts: it plans a run's searches, gives each map a lane of its
 * own and starts as many lanes at once as the settings allow, then feeds what the lanes report
 * into the result table, the session recorder and the signals the fronts listen to. The lanes call
 * back through the lane* methods; laneChanged is where a lane that has ended frees a place for a
 * waiting lane and where the run's end is detected. The run state (m_running, m_stopping, the
 * lanes) drives both setState and showProgress, which are called again after every change. The
 * lasting list of seen shops is read as the session opens, and lanes of a run started before that
 * read ends wait for it.
 */
#include "engine/Collector.h"

#include "data/FileHelpers.h"
#include "data/HttpClient.h"
#include "data/IHttpClient.h"
#include "data/ISessionStore.h"
#include "data/RegionTable.h"
#include "data/ResultTable.h"
#include "data/SeenShops.h"
#include "data/SqliteSessionStore.h"
#include "data/TownTable.h"
#include "engine/IBrowser.h"
#include "engine/IPagePool.h"
#include "engine/ITimer.h"
#include "engine/Lane.h"
#include "engine/QtTimer.h"
#include "engine/RunHistory.h"
#include "engine/RunTableRules.h"
#include "engine/SessionRecorder.h"
#include "engine/SiteRuleBook.h"
#include "engine/SiteRules.h"
#include "engine/SteadyClock.h"
#include "export/ContactNumberReader.h"
#include "export/VCardWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <utility>

// For example, with three town searches still cut short and `before` set to a line break, the
// result is that break followed by the count text; with none, the result is empty whatever
// `before` is.
QString Collector::stillCutShortText(const QString &before) const
{
    if (m_townsStillCutShort == 0)
        return QString();
    return before + QStringLiteral("%1 个乡镇搜索仍被截断").arg(m_townsStillCutShort);
}

// The timer factory makes a fresh QtTimer on each call, one per lane; towns is left null, so the
// constructor falls back to the shipped town table.
Collector::Platform Collector::realPlatform(IPagePool &pages)
{
    return Platform { pages, [] { return std::make_unique<QtTimer>(); }, std::make_unique<HttpClient>(),
        std::make_unique<SqliteSessionStore>(), std::make_unique<SteadyClock>() };
}

// The table is built on m_run and m_tableRules, so both must exist before it. The session recorder
// and run history come last because they work through the store and the table.
Collector::Collector(const AppSettings &settings, Platform platform, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_pages(platform.pages)
    , m_newTimer(std::move(platform.newTimer))
    , m_http(std::move(platform.http))
    , m_store(std::move(platform.store))
    , m_clock(std::move(platform.clock))
    , m_towns(platform.towns ? *platform.towns : TownTable::shipped())
    , m_tableRules(std::make_unique<RunTableRules>(*this))
    , m_numberReader(std::make_unique<ContactNumberReader>())
    , m_table(std::make_unique<ResultTable>(m_run, *m_tableRules))
    , m_vCardWriter(std::make_unique<VCardWriter>())
{
    // The folder and its region table are made before the rule book is given the folder.
    prepareDataFolder();
    m_rules = std::make_unique<SiteRuleBook>(m_settings.dataFolder, m_settings.rulesKey);
    // What the first look refused waits for a front to be there to hear it.
    reloadRules();
    m_ruleUpdater = std::make_unique<SiteRuleUpdater>(*m_http, m_settings);
    connect(m_ruleUpdater.get(), &SiteRuleUpdater::siteChecked, this, &Collector::ruleSiteChecked);
    connect(m_ruleUpdater.get(), &SiteRuleUpdater::finished, this, &Collector::ruleCheckFinished);
    m_table->setUpHeader();
    m_table->setNumberReader(m_numberReader.get());
    showCountsOfTable();
    m_session = std::make_unique<SessionRecorder>(*m_store, *this);
    m_history = std::make_unique<RunHistory>(*m_store, this);
}

// The table's count lambdas capture this, so they are cut off before any member goes.
Collector::~Collector()
{
    // The lanes give their pages back and cut off their requests first.
    m_lanes.clear();
    for (const QMetaObject::Connection &connection : qAsConst(m_tableConnections))
        QObject::disconnect(connection);
    // Drops the waiting callbacks as well, so no caller hears of a check that ends during
    // teardown.
    abandonRuleCheck();
    // What is recorded so far goes to the disk before the store closes.
    m_session.reset();
}

// With no data folder set, nothing is made and planning reads whatever the region table loader
// finds.
void Collector::prepareDataFolder()
{
    if (m_settings.dataFolder.isEmpty())
        return;
    // The region file is written from the bundled resource only when it is absent, so a first
    // start gets a table and later starts keep the user's edits.
    AppSettings::makeDataFolder(m_settings.dataFolder);
    // An existing region table is never replaced: the user may have edited it.
    const QString regionFile = RegionTable::filePath(m_settings.dataFolder);
    if (!QFileInfo::exists(regionFile))
        saveResourceToFile(QStringLiteral("cityarea"), QStringLiteral("prd"), regionFile);
}

// Refusals pile up in m_untoldRefusals until tellRefusals runs, so one found before any front is
// listening is not lost.
void Collector::reloadRules()
{
    for (const SiteRules::Refusal &refusal : m_rules->reload())
        m_untoldRefusals.append(SiteRuleBook::refusalText(refusal));
}

// The list is swapped out for an empty one before the first notice, so each refusal is emitted
// exactly once even when a handler reloads the rules again.
void Collector::tellRefusals()
{
    for (const QString &text : std::exchange(m_untoldRefusals, QStringList()))
        emit notice(text);
}

// Every caller's callback is queued, but a new check starts only when none is under way, so two
// calls during one check both get that check's results.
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

// A taken update is logged and shown on the status line, and its site's remembered text is dropped
// so that a later refusal is logged again. Any other outcome is logged only when its text differs
// from the last one logged for that site: the same refusal on every start appears once.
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

// The waiters are taken out of the member list before any of them is called, so a call to
// checkRuleUpdates from inside one lands in a fresh list.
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

// Each count box turns on at the first event of its kind and stays on until the table is cleared.
// The connections are kept so that the destructor can cut them.
void Collector::showCountsOfTable()
{
    m_tableConnections = {
        QObject::connect(m_table.get(), &ResultTable::rowAdded, this,
            [this] {
                m_rowCountShown = true;
                emit countsChanged();
            }),
        QObject::connect(m_table.get(), &ResultTable::duplicateCounted, this,
            [this] {
                m_duplicateCountShown = true;
                emit countsChanged();
            }),
        QObject::connect(m_table.get(), &ResultTable::seenBeforeCounted, this,
            [this] {
                m_knownCountShown = true;
                emit countsChanged();
            }),
        QObject::connect(m_table.get(), &ResultTable::tableCleared, this,
            [this] {
                m_rowCountShown = false;
                m_duplicateCountShown = false;
                m_knownCountShown = false;
                // The table's clear does not reach this counter, so it is reset here.
                m_run.seenBeforeCount = 0;
                emit countsChanged();
                setStatus(QStringLiteral("  "));
            }),
        QObject::connect(m_table.get(), &ResultTable::rowsRestored, this,
            [this](int rows) {
                // Restoring zero rows leaves the row box empty rather than showing 0.
                m_rowCountShown = rows > 0;
                emit countsChanged();
            }),
    };
}

QString Collector::rowCountText() const
{
    return m_rowCountShown ? QString::number(m_run.rowCount) : QString();
}

QString Collector::knownCountText() const
{
    return m_knownCountShown ? QString::number(m_run.seenBeforeCount) : QString();
}

// The store is wiped and committed first; the list in memory is cleared only if it has been read,
// since one still being read is replaced when the read ends.
bool Collector::forgetSeenShops()
{
    if (m_running)
        return false;
    m_store->forgetSeenShops();
    m_store->commit();
    if (m_seenShops)
        m_seenShops->clear();
    return true;
}

// 0 both for an empty list and for a store that has handed back none yet.
int Collector::seenShopCount() const
{
    if (m_readingSeenShops)
        return -1;
    return m_seenShops ? m_seenShops->size() : 0;
}

// The table is detached from the old list and the list dropped before the read starts, so no row
// is checked against a list about to be replaced.
void Collector::readSeenShops()
{
    m_readingSeenShops = true;
    m_table->setSeenShops(nullptr);
    m_seenShops.reset();
    // The read ends through a callback; the guarded pointer lets that callback do nothing if the
    // collector has been destroyed by then.
    const QPointer<Collector> self(this);
    m_store->readSeenShops(m_numberReader.get(), [self](std::shared_ptr<SeenShops> shops, bool) {
        // A list that could not all be read is damage the store has dealt
        // with (the file moved aside, a notice); the run goes on with what
        // was read.
        if (self)
            self->seenShopsRead(std::move(shops));
    });
}

// Runs when the read ends. If a run began in the meantime, its lanes were held back by
// startWaitingLanes, so they start here now that the list is attached.
void Collector::seenShopsRead(std::shared_ptr<SeenShops> shops)
{
    m_seenShops = std::move(shops);
    m_table->setSeenShops(m_seenShops.get());
    m_readingSeenShops = false;
    // A run stopped while waiting, or no run at all, only needs the list attached.
    if (!m_running || m_stopping)
        return;
    m_seenShops->setCurrentRun(m_session->runInProgress());
    startWaitingLanes();
    setState();
    showProgress();
}

QString Collector::duplicateCountText() const
{
    return m_duplicateCountShown ? QString::number(m_run.duplicateCount) : QString();
}

// Used when a kept run is put back: a zero count leaves the box empty.
void Collector::putBackDuplicateCount(int duplicates)
{
    m_run.duplicateCount = duplicates;
    m_duplicateCountShown = duplicates > 0;
    emit countsChanged();
}

// Example: one region whose city has areas A and B, keywords k1 and k2, sites S1 and S2, towns not
// split always. The region gives [whole, A, B], and the plan is S1 k1 whole, A, B, then S1 k2
// whole, A, B, then the same six for S2: twelve entries.
bool Collector::planSearches(const RunSettings &settings, QList<SearchEntry> *plan, QString *error) const
{
    QStringList lines;
    bool linesRead = false;
    plan->clear();
    // The searches of each region and keyword on one map, worked out once for
    // all the maps: the whole city, then every county-level area of it, each
    // split into its towns from the start when the user asks so always.
    QList<QList<SearchEntry>> searchesOfRegion;
    for (const QString &region : settings.regions) {
        QList<SearchEntry> searches { SearchEntry {
            region, QString(), QString(), Site::None, QString(), QString() } };
        const QString city = RegionTable::normalizeCityText(region);
        if (!city.isEmpty()) {
            // The region table is read at most once per plan, and only when some region names a
            // city; on failure the plan is still empty and `error` holds loadLines' message.
            if (!linesRead && !RegionTable::loadLines(m_settings.dataFolder, &lines, error))
                return false;
            linesRead = true;
            const QList<CountyArea> areas = RegionTable::countyAreasOfCity(city, lines);
            // A city without county-level areas (东莞) has its towns under it.
            if (areas.isEmpty())
                searches.first().splitCode = RegionTable::cityCode(city, lines);
            for (const CountyArea &area : areas)
                searches.append(
                    SearchEntry { region, QString(), area.name, Site::None, QString(), area.code });
        }
        // Each search is followed at once by its towns; the whole-region search gets towns only
        // when the city has no areas, since only then does it carry a split code.
        if (settings.towns == TownSplit::Always) {
            QList<SearchEntry> split;
            for (const SearchEntry &search : searches) {
                split.append(search);
                split.append(townSearches(search));
            }
            searches = split;
        }
        searchesOfRegion.append(searches);
    }
    for (const Site site : settings.sites) {
        for (int r = 0; r < settings.regions.size(); ++r) {
            for (const QString &keyword : settings.keywords) {
                for (SearchEntry search : searchesOfRegion.at(r)) {
                    search.keyword = keyword;
                    search.site = site;
                    plan->append(search);
                }
            }
        }
    }
    // False with no error text when the settings give nothing to search.
    return !plan->isEmpty();
}

// The copies keep region, keyword, district and site, take one town each, and lose the split code,
// so a town search is never split again. A search without a split code yields no towns.
QList<SearchEntry> Collector::townSearches(const SearchEntry &search) const
{
    QList<SearchEntry> towns;
    if (search.splitCode.isEmpty())
        return towns;
    for (const QString &town : m_towns.townsOf(search.splitCode)) {
        SearchEntry entry = search;
        entry.town = town;
        entry.splitCode.clear();
        towns.append(entry);
    }
    return towns;
}

void Collector::clearTable()
{
    m_table->clear();
}

void Collector::openSession(bool putBack)
{
    m_session->open(m_settings.dataFolder, putBack);
    readSeenShops();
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

// Priority runs: stopping, idle, waiting for a verification, opening the start page, else
// searching. With no active lane (lanes held back while seen shops are read), allOpening stays
// true, so a running collector then reports opening the start page.
void Collector::setState()
{
    CollectorState state = CollectorState::Searching;
    bool allOpening = true;
    for (const std::unique_ptr<Lane> &lane : m_lanes) {
        if (!lane->isActive())
            continue;
        allOpening = allOpening && lane->state() == Lane::State::Opening;
    }
    if (m_stopping)
        state = CollectorState::Stopping;
    else if (!m_running)
        state = CollectorState::Idle;
    else if (verification() != Verification::None)
        state = CollectorState::WaitingForVerification;
    else if (allOpening)
        state = CollectorState::OpeningStartPage;
    // stateChanged is emitted only on a real change, so this can be called after every event.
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

void Collector::log(Site site, const QString &line)
{
    // One form for every site: the site's name, then what happened.
    emit logLine(Sites::commandName(site) + QStringLiteral(": ") + line);
}

void Collector::tellUser(const QString &text)
{
    emit message(text);
}

// Inactive lanes are skipped. A code request from any lane returns at once; otherwise any in-page
// request gives InPage.
Verification Collector::verification() const
{
    Verification asked = Verification::None;
    for (const std::unique_ptr<Lane> &lane : m_lanes) {
        if (!lane->isActive())
            continue;
        if (lane->verification() == Verification::Code)
            return Verification::Code;
        if (lane->verification() == Verification::InPage)
            asked = Verification::InPage;
    }
    return asked;
}

Verification Collector::verification(Site site) const
{
    const Lane *asking = lane(site);
    return asking && asking->isActive() ? asking->verification() : Verification::None;
}

Lane *Collector::lane(Site site) const
{
    for (const std::unique_ptr<Lane> &lane : m_lanes) {
        if (lane->site() == site)
            return lane.get();
    }
    return nullptr;
}

// Counts every lane, ended ones included, so the total stays fixed as lanes finish.
int Collector::searchTotal() const
{
    int total = 0;
    for (const std::unique_ptr<Lane> &lane : m_lanes)
        total += lane->searchTotal();
    return total;
}

int Collector::searchesDone() const
{
    int done = 0;
    for (const std::unique_ptr<Lane> &lane : m_lanes)
        done += lane->searchesDone();
    return done;
}

std::unique_ptr<ITimer> Collector::newTimer()
{
    return m_newTimer();
}

// A positive tickMs setting overrides every site's pace; a lane with no map falls back to Sogou's
// rules.
int Collector::tickIntervalOf(Site site) const
{
    if (m_settings.tickMs > 0)
        return m_settings.tickMs;
    return rules(site == Site::None ? Site::Sogou : site).timings().tickMs;
}

// Every check that can fail without side effects comes first, so a refused start leaves the table,
// counts and rules as they were.
bool Collector::startRun(const RunSettings &settings)
{
    if (m_running || settings.regions.isEmpty() || settings.keywords.isEmpty() || settings.sites.isEmpty()
        || settings.sites.contains(Site::None) || !m_pages.isReady())
        return false;

    // The table is cleared only when its grid has more than two rows.
    if (m_table->gridRowCount() > 2)
        clearTable();

    QList<SearchEntry> plan;
    // The plan is worked out before the rules are reloaded, so a missing region table changes
    // nothing.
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

    // The row count itself is not reset here; the clear above handles the table.
    m_run.duplicateCount = 0;
    m_run.seenBeforeCount = 0;
    m_townsStillCutShort = 0;
    m_rowCountShown = false;
    m_duplicateCountShown = false;
    m_knownCountShown = false;
    emit countsChanged();
    if (!beginRun(settings, plan, {}))
        return false;
    // The session records the start only after the lanes exist, and the seen-shop list is pointed
    // at the run the session now has in progress.
    m_session->runStarted();
    // The shops this run brings first are its own, not "已有".
    if (m_seenShops)
        m_seenShops->setCurrentRun(m_session->runInProgress());
    return true;
}

// Unlike startRun, the table, its counts and the session's run are left as they are; the kept run
// carries on.
bool Collector::resumeRun(
    const RunSettings &settings, const QList<SearchEntry> &pending, const QHash<Site, int> &searchesDone)
{
    if (m_running || !m_pages.isReady() || settings.firstSite() == Site::None || pending.isEmpty())
        return false;
    reloadRules();
    tellRefusals();
    // Searches kept without their map are the run's first map's.
    QList<SearchEntry> searches = pending;
    for (SearchEntry &entry : searches) {
        if (entry.site == Site::None)
            entry.site = settings.firstSite();
    }
    if (!beginRun(settings, searches, searchesDone))
        return false;
    if (m_seenShops)
        m_seenShops->setCurrentRun(m_session->runInProgress());
    return true;
}

// Example: sites [A, B, C] with parallel 2 starts the lanes of A and B; C waits until one of them
// ends and laneChanged frees its place.
bool Collector::beginRun(
    const RunSettings &settings, const QList<SearchEntry> &searches, const QHash<Site, int> &searchesDone)
{
    m_run.settings = settings;
    m_run.excludeWords = settings.excludeWords();
    QStringList captions;
    for (const Site site : settings.sites)
        captions.append(Sites::caption(site));
    m_table->setMapOrder(captions);
    m_table->setOnlyNew(settings.onlyNew);
    m_lanes.clear();
    // One lane a map, in the run's map order, each with its searches in sweep order.
    QList<Site> sites = settings.sites;
    for (const SearchEntry &entry : searches) {
        if (!sites.contains(entry.site))
            sites.append(entry.site);
    }
    for (const Site site : sites) {
        QList<SearchEntry> own;
        for (const SearchEntry &entry : searches) {
            if (entry.site == site)
                own.append(entry);
        }
        if (!own.isEmpty())
            m_lanes.push_back(std::make_unique<Lane>(*this, site, own, searchesDone.value(site)));
    }
    // A parallel setting of 0 or below still lets one lane run.
    m_parallel = qMax(1, settings.parallel);
    m_running = true;
    m_stopping = false;
    startWaitingLanes();
    bool started = false;
    for (const std::unique_ptr<Lane> &lane : m_lanes)
        started = started || lane->isActive();
    // The lanes of a run started while the list of shops seen is still
    // being read begin once it is.
    if (!started && !m_readingSeenShops) {
        m_running = false;
        m_lanes.clear();
        setState();
        return false;
    }
    setState();
    showProgress();
    return true;
}

// Counts the lanes already active, then walks the lanes in map order, starting waiting ones until
// the limit is reached.
void Collector::startWaitingLanes()
{
    if (m_readingSeenShops)
        return;
    int active = 0;
    for (const std::unique_ptr<Lane> &lane : m_lanes)
        active += lane->isActive() ? 1 : 0;
    for (const std::unique_ptr<Lane> &lane : m_lanes) {
        if (active >= m_parallel)
            break;
        if (lane->state() != Lane::State::Waiting)
            continue;
        if (lane->start()) {
            active += 1;
            continue;
        }
        // A lane that gets no page is stopped so it no longer waits, and the walk goes on to the
        // next lane for the free place.
        log(lane->site(), QStringLiteral("no page to collect on: the map is left out"));
        lane->stop(SearchOutcome::Stopped);
    }
}

void Collector::laneChanged(Lane &lane)
{
    // Only an ending during a run that is not being stopped refills places and checks for the end;
    // stopRun ends the run itself.
    if (lane.state() == Lane::State::Ended && m_running && !m_stopping) {
        startWaitingLanes();
        endRunIfDone();
    }
    setState();
    showProgress();
}

// Returns at the first lane not yet ended. With all ended, the run counts as stopped if any lane
// ended early, else finished.
void Collector::endRunIfDone()
{
    if (!m_running || m_stopping)
        return;
    bool anyEarly = false;
    for (const std::unique_ptr<Lane> &lane : m_lanes) {
        if (lane->state() != Lane::State::Ended)
            return;
        anyEarly = anyEarly || lane->endedEarly();
    }
    endRun(anyEarly ? RunEnding::Stopped : RunEnding::Finished);
}

void Collector::stopRun(SearchOutcome outcome)
{
    if (!m_running || m_stopping)
        return;
    // Set before the lanes are stopped, so their endings reaching laneChanged neither start
    // waiting lanes nor end the run a second time.
    m_stopping = true;
    setState();
    for (const std::unique_ptr<Lane> &lane : m_lanes)
        lane->stop(outcome);
    endRun(RunEnding::Stopped);
}

// Only that lane stops; if it was the last one still going, its ending reaches endRunIfDone
// through laneChanged like any other.
void Collector::stopLane(Site site, SearchOutcome outcome)
{
    Lane *stopped = lane(site);
    if (!m_running || !stopped)
        return;
    stopped->stop(outcome);
}

// m_stopping stays true while runEnded is emitted and is cleared only afterwards, so setState then
// reports idle.
void Collector::endRun(RunEnding ending)
{
    m_running = false;
    setStatus(QStringLiteral("已完成") + stillCutShortText(QStringLiteral("\n")));
    log(QStringLiteral("----完成-----"));
    m_lastEnding = ending;
    tellUnrecognisedPages();
    m_session->runEnded(ending);
    emit runEnded(ending);
    m_stopping = false;
    setState();
}

// Only the first active lane asking for a code gets it; false when no lane asks for one.
bool Collector::submitVerificationCode(const QString &code)
{
    for (const std::unique_ptr<Lane> &lane : m_lanes) {
        if (lane->isActive() && lane->verification() == Verification::Code)
            return lane->submitCode(code);
    }
    return false;
}

void Collector::abandonFetches()
{
    for (const std::unique_ptr<Lane> &lane : m_lanes)
        lane->abandonFetch();
}

// The row's map, kept only while the table takes the row, so addingSite() gives None again once it
// is added.
void Collector::addListing(Lane &lane, const QString &title, const QString &phone, const QString &address)
{
    // The row's map, for the session record of what the table accepts now.
    m_addingSite = lane.site();
    // The keyword column has always ended in a blank.
    m_table->addListing(title, phone, address, lane.search().region, lane.search().keyword + QLatin1Char(' '),
        Sites::caption(lane.site()));
    m_addingSite = Site::None;
}

void Collector::laneTicked(Lane &lane)
{
    emit ticked(lane.site());
    // What the last tick and the page's answers since then collected goes to
    // the disk before this tick adds more.
    m_session->tick();
    // The time left shrinks while a search goes on.
    showProgress();
}

void Collector::laneSearchStarted(Lane &)
{
    m_session->searchChanged();
    emit searchesChanged();
    showProgress();
}

// A search ended by a stop is never split, even if the site cut it short.
void Collector::laneSearchEnded(Lane &lane, const SearchReport &report, const SearchFacts &)
{
    emit searchReported(report);
    if (!report.interrupted && report.cutShort)
        splitCutShort(lane, report.search);
    emit searchesChanged();
    showProgress();
}

// Three cases: a town search cut short is only counted and logged; in Auto mode a search with a
// split code is split into its towns; anything else, including every search of a run split always,
// is left as it is.
void Collector::splitCutShort(Lane &lane, const SearchEntry &search)
{
    const QString place = search.typedText().simplified();
    if (!search.town.isEmpty()) {
        // Nothing smaller to search: the site shows no more of this town.
        m_townsStillCutShort += 1;
        log(lane.site(), QStringLiteral("the site still cut the town's search short: ") + place);
        return;
    }
    if (m_run.settings.towns != TownSplit::Auto || search.splitCode.isEmpty())
        return;
    const QList<SearchEntry> towns = townSearches(search);
    // Example: a town table with no towns for the split code leaves the search unsplit, with a log
    // line naming the place and the code.
    if (towns.isEmpty()) {
        log(lane.site(),
            QStringLiteral("the site cut the search short, and the town data has no towns for %1 (%2): "
                           "it is left unsplit")
                .arg(place, search.splitCode));
        return;
    }
    log(lane.site(),
        QStringLiteral("the site cut the search short: %1 goes on in its %2 towns")
            .arg(place)
            .arg(towns.size()));
    // For example, an area with five towns gives five town searches, handed to the lane's
    // insertNext.
    lane.insertNext(towns);
}

void Collector::laneVerificationChanged(Lane &lane)
{
    emit verificationChanged(lane.site(), lane.verification());
    setState();
}

// One notice per lane whose rules could not read some page, naming the map, the count, the rules
// file to replace and the folder to put it in.
void Collector::tellUnrecognisedPages()
{
    for (const std::unique_ptr<Lane> &lane : m_lanes) {
        const int searches = lane->unrecognisedSearches();
        if (searches == 0)
            continue;
        emit notice(QStringLiteral("%1有 %2 个搜索的页面无法识别：这个网站可能改了页面。网站的规则文件 %3 "
                                   "可以替换：放进数据文件夹的 sites 文件夹（%4）即可。")
                        .arg(Sites::caption(lane->site()))
                        .arg(searches)
                        .arg(SiteRules::fileName(lane->site()),
                            QDir::toNativeSeparators(SiteRuleBook::userFolder(m_settings.dataFolder))));
    }
}

// Example: two unended lanes with 30000 and 90000 ms left give 90000; if either reports -1, the
// time left is passed as unknown.
void Collector::showProgress()
{
    if (!m_running)
        return;
    QList<RunProgress::LaneStatus> running;
    qint64 slowest = -1;
    bool known = true;
    for (const std::unique_ptr<Lane> &lane : m_lanes) {
        // Ended lanes count neither for the time left nor in the list of searches under way.
        if (lane->state() == Lane::State::Ended)
            continue;
        const qint64 remaining = lane->remainingMs();
        if (remaining < 0)
            known = false;
        slowest = qMax(slowest, remaining);
        if (lane->isActive())
            running.append(RunProgress::LaneStatus { lane->site(), lane->searchNumber(), lane->searchTotal(),
                lane->search(), lane->lastOutcome() });
    }
    // With no active lane the status line keeps its last text.
    if (running.isEmpty())
        return;
    // The time left is that of the slowest lane, once every lane has a pace.
    setStatus(RunProgress::statusText(running, known ? slowest : -1, m_lanes.size() > 1));
}
