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
#include "engine/SearchOutcome.h"
#include "engine/Site.h"
#include "engine/SiteRuleUpdater.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class IBrowser;
class IBrowserEvents;
class PageBridge;
class ContactNumberReader;
class ResultTable;
class RunHistory;
class RunTableRules;
class SessionRecorder;
class SiteDriver;
class SiteRuleBook;
class SiteRules;
class BaiduDriver;
class GaodeDriver;
class So360Driver;
class SogouDriver;
class TengxunDriver;
class VCardWriter;

// The program's one collection: the result table, the session store and its
// recorder, the HTTP client, the five site drivers, the progress of a run and
// the run itself. It holds the run's state as typed values and decides
// everything from them; the window and the unattended run are fronts that
// pass commands in and show what the signals below tell them.
class Collector final : public QObject
{
    Q_OBJECT

public:
    // The platform the collector works through. The browser belongs to the
    // front (its view sits in the window); everything else is the
    // collector's from here on.
    struct Platform
    {
        IBrowser &browser;
        std::unique_ptr<ITimer> tickTimer;
        std::unique_ptr<IHttpClient> http;
        std::unique_ptr<ISessionStore> store;
        std::unique_ptr<IClock> clock;
    };
    // The real ones: libcurl, SQLite, the steady clock.
    static Platform realPlatform(IBrowser &browser);

    Collector(const AppSettings &settings, Platform platform, QObject *parent = nullptr);
    ~Collector() override;

    Collector(const Collector &) = delete;
    Collector &operator=(const Collector &) = delete;

    const AppSettings &settings() const { return m_settings; }
    // Where the browser reports its load ends, resources and page calls.
    IBrowserEvents &browserEvents();

    // --- Commands of the fronts --------------------------------------------
    // Starts a run: for each region, for each keyword, the whole region and
    // then every district of its city. False, with nothing started, when a
    // run is on, the settings name nothing to search, or the region table
    // cannot be read (message() says why).
    bool startRun(const RunSettings &settings);
    // Ends the run at once and blanks the page; the rows stay. The search in
    // progress ends with `outcome`: stopped, or a verification not passed.
    void stopRun(SearchOutcome outcome = SearchOutcome::Stopped);
    // Empties the table; does nothing while a run is on.
    void clearTable();
    // Hands a verification code the user read off the page to the site.
    // False, with a message, for an empty code.
    bool submitVerificationCode(const QString &code);
    // Opens the session store in the data folder. With `putBack`, an
    // unfinished run's rows and settings come back (settingsPresented) and
    // frontReady() offers to go on with it; without it (an unattended run),
    // the run stays where it is.
    void openSession(bool putBack);
    // The front shows and the browser has its first page: the one notice
    // about the store, if any, then the resume offer (resumeOffered).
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
    CollectorState state() const;
    bool isRunning() const { return m_running; }
    Verification verification() const { return m_verification; }
    // How the last run ended; none before the first end.
    std::optional<RunEnding> lastEnding() const { return m_lastEnding; }
    const CollectionRun &run() const { return m_run; }
    CollectionRun &run() { return m_run; }
    // The status line: the search in progress and the time left, "已完成"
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
    IBrowser &browser() { return m_browser; }
    IHttpClient &http() { return *m_http; }
    ITimer &tickTimer() { return *m_tickTimer; }
    const IClock &clock() const { return *m_clock; }
    SiteDriver &driver(Site site);
    // The rules a site's pages are read by: a user's own file in the data
    // folder's sites/ folder, else the built-in ones.
    const SiteRules &rules(Site site) const;
    // The driver of the run's site; null when no site has been opened.
    SiteDriver *activeDriver();
    GaodeDriver &gaode() { return *m_gaode; }
    BaiduDriver &baidu() { return *m_baidu; }
    TengxunDriver &tengxun() { return *m_tengxun; }
    SogouDriver &sogou() { return *m_sogou; }
    So360Driver &so360() { return *m_so360; }

    // --- What the drivers and the bridge work through --------------------
    // One tick of the run timer.
    void tick();
    // The start page's frames: a load end moves the opening on.
    void startPageLoadEnd(bool mainFrame);
    // The page's process ended: the site is loaded again and the search in
    // progress starts over from its first page, what it had taken coming
    // back as duplicates; after maxPageRestarts in one search, the search is
    // given up.
    void pageProcessEnded(const QString &why);
    static constexpr int maxPageRestarts = 3;
    // The opening is over: the site's driver is at a step of its own.
    void endOpening();
    // The site whose start page the last run opened; it stays after the run.
    Site activeSite() const { return m_activeSite; }
    // The region and keyword columns of a row that arrives now.
    QString rowRegion() const;
    QString rowKeyword() const;
    // The map the rows of the search in progress come from, as the "来源"
    // column names it.
    QString rowMap() const;
    // A notice for the user from a driver (message()).
    void tellUser(const QString &text);
    // The site wants a person, or no longer does.
    void showVerification(Verification kind);
    void hideVerification();
    // The search in progress came to its end, with this outcome: the next
    // one starts at its first step, or the run finishes when none is left.
    void completedQuery(SearchOutcome outcome = SearchOutcome::Done);
    // Blanks the page, which also ends whatever its scripts were doing.
    void blankPage();
    void log(const QString &line);
    // The run's native request: one at a time, two attempts. `done` gets the
    // body (empty after two failures) as an event of this thread, unless the
    // run is stopped or started anew, or the collector goes, before it comes.
    void fetch(const QString &address, std::function<void(const QString &body)> done);
    bool isFetching() const { return m_fetch != 0; }
    // The request in flight is cut off and its answer ignored.
    void abandonFetch();
    // The start page is open and the step machine may type the search.
    bool isOpening() const { return m_running && m_opening; }
    // Load ends of the start page so far (each frame's counts).
    int startPageLoadEnds() const { return m_run.startPageLoadEnds; }
    // Whether the table counts moved since the last stall check.
    bool rowsMoved() const { return m_run.rowCount != m_run.lastRowCount; }
    bool duplicatesMoved() const { return m_run.duplicateCount != m_run.lastDuplicateCount; }

    // For each map in run order, for each region, for each keyword: the
    // whole region, then every district of its city in table order. A region
    // without a city, or whose city has no districts, is searched whole. The
    // region table's lines are read only when a region names a city; false
    // with a message for the user when they cannot be.
    bool planSearches(const RunSettings &settings, QList<SearchEntry> *plan, QString *error) const;
    // Starts a kept run again with its own settings: the search that was in
    // progress from its first page, then the queue that was left.
    // `searchTotal` is the run's number of searches, 0 when not known. The
    // table keeps its rows and the duplicate count goes on.
    bool resumeRun(const RunSettings &settings, const SearchEntry &current, const QList<SearchEntry> &queue,
        int searchTotal = 0);
    void buildSearchQueue();
    // A kept run's duplicate count, put back with its rows.
    void putBackDuplicateCount(int duplicates);

signals:
    void stateChanged(CollectorState state);
    void statusChanged(const QString &text);
    // The row or duplicate count, or the texts the count boxes show, changed.
    void countsChanged();
    void verificationChanged(Verification kind);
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
    // Every tick of the run timer while a run is on, before the driver's.
    void ticked();
    // A search came to its end (or was cut short by a stop).
    void searchReported(const SearchReport &report);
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
    void showRunning(Site site);
    // The run timer's interval for a run on that site.
    int tickIntervalOf(Site site) const;
    void openStartPage(Site site);
    // Loads the site's start page for the search in progress, as at a start.
    void loadSite(Site site);
    // The sweep goes on on the next map of the run: the last one's driver is
    // done, and the new site's start page opens for the search in progress.
    void changeMap(Site site);
    void settleStartPage();
    void backToIdle();
    void showCountsOfTable();
    void reportSearchEnd(SearchOutcome outcome);
    // Once a run is over: the pages of its site that its rules could not
    // read, if any.
    void tellUnrecognisedPages();
    void searchChanged();
    void showProgress();

    AppSettings m_settings;
    IBrowser &m_browser;
    std::unique_ptr<ITimer> m_tickTimer;
    std::unique_ptr<IHttpClient> m_http;
    std::unique_ptr<ISessionStore> m_store;
    std::unique_ptr<IClock> m_clock;
    CollectionRun m_run;
    std::unique_ptr<RunTableRules> m_tableRules;
    // Reads contacts for the table's matching of shops across maps, as the
    // exports read them; it outlives the table.
    std::unique_ptr<ContactNumberReader> m_numberReader;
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
    RunProgress m_progress;
    std::unique_ptr<GaodeDriver> m_gaode;
    std::unique_ptr<So360Driver> m_so360;
    std::unique_ptr<BaiduDriver> m_baidu;
    std::unique_ptr<SogouDriver> m_sogou;
    std::unique_ptr<TengxunDriver> m_tengxun;
    std::unique_ptr<PageBridge> m_bridge;
    // The recorder writes into the store, so it goes first.
    std::unique_ptr<SessionRecorder> m_session;
    std::unique_ptr<RunHistory> m_history;
    QList<QMetaObject::Connection> m_tableConnections;

    Site m_activeSite = Site::None;
    bool m_running = false;
    bool m_opening = false;
    bool m_stopping = false;
    // The last search ended: the stop that follows finishes the run.
    bool m_finishing = false;
    // Searches of the run whose pages the rules could not read.
    QMap<Site, int> m_unrecognisedSearches;
    // How the last search of this run ended; none before the first end.
    std::optional<SearchOutcome> m_lastOutcome;
    CollectorState m_state = CollectorState::Idle;
    Verification m_verification = Verification::None;
    std::optional<RunEnding> m_lastEnding;
    // The count boxes show a count only once the run has one (or a kept run
    // was put back with one).
    bool m_rowCountShown = false;
    bool m_duplicateCountShown = false;
    QString m_status = QStringLiteral("    ");
    IHttpClient::RequestId m_fetch = 0;
};
