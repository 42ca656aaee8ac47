#pragma once

#include "data/IHttpClient.h"
#include "data/ISessionStore.h"
#include "engine/AppSettings.h"
#include "engine/CollectionRun.h"
#include "engine/CollectorState.h"
#include "engine/IClock.h"
#include "engine/ITimer.h"
#include "engine/RunProgress.h"
#include "engine/RunSettings.h"
#include "engine/SearchFacts.h"
#include "engine/SearchOutcome.h"
#include "engine/Site.h"
#include "engine/SiteRuleUpdater.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ContactNumberReader;
class ITownTable;
class IPagePool;
class Lane;
class ResultTable;
class RunHistory;
class RunTableRules;
class SeenShops;
class SessionRecorder;
class SiteRuleBook;
class SiteRules;
class VCardWriter;

// The program's one collection: the result table, the session store and its
// recorder, the HTTP client, the progress of a run and the run itself, whose
// maps each go in a lane of their own, side by side. It holds the run's state
// as typed values and decides everything from them; the window and the
// unattended run are fronts that pass commands in, give the lanes their
// pages, and show what the signals below tell them.
class Collector final : public QObject
{
    Q_OBJECT

public:
    // The platform the collector works through. The pages belong to the
    // front (their views sit in the window); everything else is the
    // collector's from here on.
    struct Platform
    {
        IPagePool &pages;
        // A new timer for each lane's tick.
        std::function<std::unique_ptr<ITimer>()> newTimer;
        std::unique_ptr<IHttpClient> http;
        std::unique_ptr<ISessionStore> store;
        std::unique_ptr<IClock> clock;
        // The towns a search the site cut short goes on in; null: the
        // program's own, read when a split first needs them.
        const ITownTable *towns = nullptr;
    };
    // The real ones: Qt timers, libcurl, SQLite, the steady clock.
    static Platform realPlatform(IPagePool &pages);

    Collector(const AppSettings &settings, Platform platform, QObject *parent = nullptr);
    ~Collector() override;

    Collector(const Collector &) = delete;
    Collector &operator=(const Collector &) = delete;

    const AppSettings &settings() const { return m_settings; }

    // --- Commands of the fronts --------------------------------------------
    // Starts a run: for each map a lane, which sweeps for each region, for
    // each keyword, the whole region and then every area of its city. At most
    // settings.parallel lanes go at once; the others wait their turn in map
    // order. False, with nothing started, when a run is on, the settings
    // name nothing to search, no page can be had, or the region table cannot
    // be read (message() says why).
    bool startRun(const RunSettings &settings);
    // Ends the run at once, every lane of it, and blanks the pages; the rows
    // stay. The searches in progress end with `outcome`.
    void stopRun(SearchOutcome outcome = SearchOutcome::Stopped);
    // Ends one lane of the run (a verification not passed); the others go on.
    void stopLane(Site site, SearchOutcome outcome);
    // Empties the table; does nothing while a run is on.
    void clearTable();
    // Hands a verification code the user read off the page to the site that
    // asks for one. False, with a message, for an empty code.
    bool submitVerificationCode(const QString &code);
    // Opens the session store in the data folder. With `putBack`, an
    // unfinished run's rows and settings come back (settingsPresented) and
    // frontReady() offers to go on with it; without it (an unattended run),
    // the run stays where it is.
    void openSession(bool putBack);
    // The front shows and the browser is up: the one notice about the store,
    // if any, then the resume offer (resumeOffered).
    void frontReady();
    // The answer to resumeOffered.
    void answerResume(bool goOn);
    // Looks for the maker's signed updates of the sites' rules (see
    // SiteRuleUpdater); `done`, if given, gets every site's result once the
    // check is over. A check already under way is not started again: `done`
    // then waits for that one. The log says what became of each site, each
    // refusal once; the status line says which rules were updated. An update
    // counts from the next run on.
    using RuleCheckDone = std::function<void(const QList<SiteRuleUpdater::Result> &results)>;
    void checkRuleUpdates(RuleCheckDone done = nullptr);
    bool isCheckingRuleUpdates() const;
    // The check under way is cut off; nobody waiting for it hears of it.
    void abandonRuleCheck();
    // Tells the front to show these settings (a kept run, an unattended run).
    void presentSettings(const RunSettings &settings);

    // --- State -------------------------------------------------------------
    CollectorState state() const { return m_state; }
    bool isRunning() const { return m_running; }
    // What the run asks of the person at the screen: a code before a slider,
    // either before nothing, whichever lanes ask.
    Verification verification() const;
    // What the lane of that map asks; None for a map without a running lane.
    Verification verification(Site site) const;
    // How the last run ended; none before the first end.
    std::optional<RunEnding> lastEnding() const { return m_lastEnding; }
    const CollectionRun &run() const { return m_run; }
    CollectionRun &run() { return m_run; }
    // Searches of the run in all its lanes, and how many have ended.
    int searchTotal() const;
    int searchesDone() const;
    // The status line: the searches in progress and the time left, "已完成"
    // after a stop, blanks otherwise.
    const QString &statusText() const { return m_status; }
    // The two count boxes: empty until the run's first row or duplicate,
    // and after a clear.
    QString rowCountText() const;
    QString duplicateCountText() const;

    ResultTable &table() { return *m_table; }
    const ResultTable &table() const { return *m_table; }
    // The vCard writer whose settings every exported card carries.
    VCardWriter &vCardWriter() { return *m_vCardWriter; }
    SessionRecorder &session() { return *m_session; }
    // The runs the store keeps, and opening one into the table.
    RunHistory &history() { return *m_history; }
    ISessionStore &store() { return *m_store; }
    IPagePool &pages() { return m_pages; }
    IHttpClient &http() { return *m_http; }
    const IClock &clock() const { return *m_clock; }
    // The rules a site's pages are read by: a user's own file in the data
    // folder's sites/ folder, else the maker's update, else the built-in ones.
    const SiteRules &rules(Site site) const;
    // The lanes of the run in map order; the last run's stay until the next.
    const std::vector<std::unique_ptr<Lane>> &lanes() const { return m_lanes; }
    // The lane of that map; null when the run has none.
    Lane *lane(Site site) const;
    // The map the listing being added comes from; None between listings.
    Site addingSite() const { return m_addingSite; }

    // For each map in run order, for each region, for each keyword: the
    // whole region, then every county-level area of its city in table order,
    // each followed by its towns when the run splits always. A region without
    // a city, or whose city has no areas, is searched whole. The region
    // table's lines are read only when a region names a city; false with a
    // message for the user when they cannot be.
    bool planSearches(const RunSettings &settings, QList<SearchEntry> *plan, QString *error) const;
    // Starts a kept run again with its own settings: every map's searches
    // not ended, each lane from the one that was in progress, from its first
    // page. `searchesDone` counts each map's searches that had ended. The
    // table keeps its rows and the duplicate count goes on.
    bool resumeRun(const RunSettings &settings, const QList<SearchEntry> &pending,
        const QHash<Site, int> &searchesDone = {});
    // A kept run's duplicate count, put back with its rows.
    void putBackDuplicateCount(int duplicates);
    // "已有": the listings a run with only new shops wanted left out as shops
    // of earlier runs; empty until such a run left one out.
    QString knownCountText() const;
    int knownCount() const { return m_run.seenBeforeCount; }
    // Forgets every shop of the lasting list ("清空已采集记录"); false during
    // a run, when nothing is forgotten.
    bool forgetSeenShops();
    // How many shops the lasting list holds; -1 while it is being read.
    int seenShopCount() const;
    // Town searches of the run the site still cut short.
    int townsStillCutShort() const { return m_townsStillCutShort; }
    // "N 个乡镇搜索仍被截断" after `before`; empty when there are none.
    QString stillCutShortText(const QString &before) const;
    // Every lane's request in flight is cut off and its answer ignored.
    void abandonFetches();

    // --- What the lanes work through ---------------------------------------
    std::unique_ptr<ITimer> newTimer();
    // The tick interval of a lane of that map: the site's own pace, unless
    // the tests that start the program as a child process asked for a
    // quicker one.
    int tickIntervalOf(Site site) const;
    void addListing(Lane &lane, const QString &title, const QString &phone, const QString &address);
    void laneTicked(Lane &lane);
    void laneChanged(Lane &lane);
    void laneSearchStarted(Lane &lane);
    void laneSearchEnded(Lane &lane, const SearchReport &report, const SearchFacts &facts);
    void laneVerificationChanged(Lane &lane);
    // A notice for the user from a lane (message()).
    void tellUser(const QString &text);
    void log(Site site, const QString &line);
    void log(const QString &line);

signals:
    void stateChanged(CollectorState state);
    void statusChanged(const QString &text);
    // The row or duplicate count, or the texts the count boxes show, changed.
    void countsChanged();
    // The lane of that map asks for a person, or no longer does.
    void verificationChanged(Site site, Verification kind);
    // A notice for the user that wants an answer before anything goes on
    // ("提示" box); an unattended run prints it.
    void message(const QString &text);
    // A notice that leaves everything working while it is up.
    void notice(const QString &text);
    // The diagnostic log: no effect on anything.
    void logLine(const QString &line);
    // Settings the front should show in its controls.
    void settingsPresented(const RunSettings &settings);
    // A kept run did not end; answerResume() says whether it goes on.
    void resumeOffered(const QString &question);
    // Every tick of a lane of the run, before the lane's own work.
    void ticked(Site site);
    // A search came to its end (or was cut short by a stop).
    void searchReported(const SearchReport &report);
    // The searches of the run changed: one started, ended or was added.
    void searchesChanged();
    // A run ended; the rows stay.
    void runEnded(RunEnding ending);

private:
    // The data folder and its region table, made if missing.
    void prepareDataFolder();
    // Looks at the rules files again and tells what was refused.
    void reloadRules();
    void tellRefusals();
    void setStatus(const QString &text);
    void ruleSiteChecked(const SiteRuleUpdater::Result &result);
    void ruleCheckFinished(const QList<SiteRuleUpdater::Result> &results);
    void setState();
    // Makes a lane for each map of `searches` (in map order) and starts as
    // many as may go at once.
    bool beginRun(const RunSettings &settings, const QList<SearchEntry> &searches,
        const QHash<Site, int> &searchesDone);
    // Starts the lanes that wait, as far as places are free.
    void startWaitingLanes();
    // Once every lane has ended: the run is over.
    void endRunIfDone();
    void endRun(RunEnding ending);
    // The searches of each town of the area (or city) the search splits into.
    QList<SearchEntry> townSearches(const SearchEntry &search) const;
    // A search the site cut short goes on, at once, in each of its towns; a
    // town's is counted.
    void splitCutShort(Lane &lane, const SearchEntry &search);
    void showCountsOfTable();
    // The lasting list of shops seen, read off the window's thread as the
    // store opens; the lanes of a run started meanwhile wait for it.
    void readSeenShops();
    void seenShopsRead(std::shared_ptr<SeenShops> shops);
    // Once a run is over: the pages of its sites that their rules could not
    // read, if any.
    void tellUnrecognisedPages();
    void showProgress();

    AppSettings m_settings;
    IPagePool &m_pages;
    std::function<std::unique_ptr<ITimer>()> m_newTimer;
    std::unique_ptr<IHttpClient> m_http;
    std::unique_ptr<ISessionStore> m_store;
    std::unique_ptr<IClock> m_clock;
    const ITownTable &m_towns;
    CollectionRun m_run;
    std::unique_ptr<RunTableRules> m_tableRules;
    // Reads contacts for the table's matching of shops across maps, as the
    // exports read them; it outlives the table.
    std::unique_ptr<ContactNumberReader> m_numberReader;
    // Every row the table accepts is offered to it; it outlives the table.
    std::shared_ptr<SeenShops> m_seenShops;
    bool m_readingSeenShops = false;
    std::unique_ptr<ResultTable> m_table;
    std::unique_ptr<SiteRuleBook> m_rules;
    // Rules files refused before anyone could be told.
    QStringList m_untoldRefusals;
    // Works through the HTTP client, so it is declared after it and goes first.
    std::unique_ptr<SiteRuleUpdater> m_ruleUpdater;
    QList<RuleCheckDone> m_ruleCheckWaiters;
    // What the log last said of each site's update (by site code), so that
    // the same refusal day after day is said once.
    QHash<int, QString> m_ruleUpdateSaid;
    std::unique_ptr<VCardWriter> m_vCardWriter;
    // The recorder writes into the store, so it goes first.
    std::unique_ptr<SessionRecorder> m_session;
    std::unique_ptr<RunHistory> m_history;
    // The run's lanes; they work through everything above, so they go first.
    std::vector<std::unique_ptr<Lane>> m_lanes;
    QList<QMetaObject::Connection> m_tableConnections;

    bool m_running = false;
    bool m_stopping = false;
    int m_parallel = 1;
    int m_townsStillCutShort = 0;
    Site m_addingSite = Site::None;
    CollectorState m_state = CollectorState::Idle;
    std::optional<RunEnding> m_lastEnding;
    // The count boxes show a count only once the run has one (or a kept run
    // was put back with one).
    bool m_rowCountShown = false;
    bool m_duplicateCountShown = false;
    bool m_knownCountShown = false;
    QString m_status = QStringLiteral("    ");
};
