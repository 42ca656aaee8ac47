#pragma once

#include "data/IHttpClient.h"
#include "engine/CollectionRun.h"
#include "engine/DriverContext.h"
#include "engine/RunProgress.h"
#include "engine/SearchFacts.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

class Collector;
class IBrowser;
class IBrowserEvents;
class ITimer;
class PageBridge;
class PagedListDriver;
struct PageReport;

// One map of a run: its own page (with its own render process), its own tick
// at its site's pace, its own searches and how far it has come through them.
// The lanes of a run share the collector's table, session store and progress,
// and go side by side: a lane that waits for a verification waits alone, and
// a page that dies restarts its own lane only.
//
// To its site's driver a lane is the driver's whole world (DriverContext).
class Lane final : public DriverContext
{
public:
    enum class State {
        Waiting, // not started yet: the run's other lanes take the places there are
        Opening, // the site's start page is loading; no search typed yet
        Searching,
        Ended, // through its searches, or stopped
    };

    // `searches`: the lane's searches in sweep order; `searchesDone`: how many
    // of its searches ended before (a resumed run).
    Lane(Collector &collector, Site site, QList<SearchEntry> searches, int searchesDone = 0);
    ~Lane() override;

    Lane(const Lane &) = delete;
    Lane &operator=(const Lane &) = delete;

    Site site() const { return m_site; }
    State state() const { return m_state; }
    bool isActive() const { return m_state == State::Opening || m_state == State::Searching; }
    // Ended before its last search, by a stop or a verification not passed.
    bool endedEarly() const { return m_endedEarly; }

    // Takes a page of the front's and opens the site's start page for the
    // first search; false when no page could be had.
    bool start();
    // Ends the lane now: the search in progress ends with `outcome` and is
    // reported for what it brought; the searches after it are left.
    void stop(SearchOutcome outcome);
    // Puts searches right after the one in progress (a split of an area the
    // site cut short), counted from now on.
    void insertNext(const QList<SearchEntry> &searches);
    // The user's code for the site's form (Tengxun).
    bool submitCode(const QString &code);
    // The request in flight is cut off and its answer ignored.
    void abandonFetch();

    // The search in progress, or the next one of a lane that waits.
    const SearchEntry &search() const override;
    // The searches not ended yet: the one in progress first.
    QList<SearchEntry> pendingSearches() const;
    // Which search of how many is in progress, counting from 1.
    int searchNumber() const { return m_searchNumber; }
    int searchTotal() const { return m_searchesDone + int(m_queue.size()) + (isActive() ? 1 : 0); }
    int searchesDone() const { return m_searchesDone; }
    // Milliseconds the lane's searches not yet ended are likely to take; -1
    // until one has ended.
    qint64 remainingMs() const;
    // Searches the site's pages could not be read for.
    int unrecognisedSearches() const { return m_unrecognised; }
    // How the last search ended; none before the first end.
    const std::optional<SearchOutcome> &lastOutcome() const { return m_lastOutcome; }

    // The lane's page while it runs; null otherwise.
    IBrowser *currentPage() const { return m_page; }
    // The lane's tick; null before it starts.
    ITimer *timer() const { return m_timer.get(); }
    IBrowserEvents &events();
    PagedListDriver &driver() { return *m_driver; }

    // What the page bridge hands on.
    void loadEnd(bool mainFrame);
    void reported(const PageReport &report);
    void resourceReceived(const QString &url);
    void pageProcessEnded(const QString &why);
    // Whether a report from a frame of that origin may reach the lane.
    bool takesReportsFrom(const QString &origin) const;
    // One tick of the lane's timer.
    void tick();

    static constexpr int MaxPageRestarts = 3;

    // DriverContext.
    const SiteRules &rules() const override;
    const SiteTable &sites() const override;
    QString dataFolder() const override;
    IBrowser &page() override;
    void sendPageCommand(const QJsonObject &command) override;
    void fetch(const QString &address, std::function<void(const QString &body)> done) override;
    void addListing(const QString &title, const QString &phone, const QString &address) override;
    void endSearch(SearchOutcome outcome, const SearchFacts &facts) override;
    void showVerification(Verification kind) override;
    Verification verification() const override { return m_verification; }
    void tellUser(const QString &text) override;
    qint64 nowMs() const override;
    void log(const QString &line) override;

private:
    // The site's start page, for the search in progress from its first page.
    void openStartPage();
    void settleStartPage();
    // The next search, or the lane's end when there is none.
    void nextSearch();
    void searchStarted();
    void reportSearchEnd(SearchOutcome outcome, const SearchFacts &facts, bool interrupted);
    // Gives the page back and stops the timer.
    void leavePage();

    Collector &m_collector;
    const Site m_site;
    State m_state = State::Waiting;
    bool m_endedEarly = false;
    SearchEntry m_search;
    QList<SearchEntry> m_queue;
    int m_searchesDone = 0;
    int m_searchNumber = 0;
    IBrowser *m_page = nullptr;
    std::unique_ptr<PageBridge> m_bridge;
    std::unique_ptr<ITimer> m_timer;
    std::unique_ptr<PagedListDriver> m_driver;
    RunProgress m_progress;
    // The rows and duplicates this lane's listings made, for its searches' counts.
    int m_rows = 0;
    int m_duplicates = 0;
    Verification m_verification = Verification::None;
    std::optional<SearchOutcome> m_lastOutcome;
    int m_unrecognised = 0;
    IHttpClient::RequestId m_fetch = 0;
    // The start page: load ends seen since it was asked for, whether its
    // main frame has loaded, and the ticks since then.
    int m_startPageLoadEnds = 0;
    bool m_mainFrameLoaded = false;
    int m_ticksSinceMainFrameLoad = 0;
    // How often the page's process ended during the search in progress.
    int m_pageRestarts = 0;
};
