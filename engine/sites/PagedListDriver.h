#pragma once

#include "engine/PageEvent.h"
#include "engine/SearchFacts.h"
#include "engine/SearchOutcome.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class DriverContext;
class SiteRules;

// Drives a map site whose searches give paged result lists: type the search,
// read each page, turn to the next, until the last page has been read. The
// site's rules say where everything is; the one page script does the reading
// and answers each command with an event. Sogou, 360 and Tengxun are nothing
// more (Tengxun with its code entry switched on); Gaode and Baidu add what is
// theirs in drivers of their own.
//
// A search ends when its last page is read (no next page offered, the page
// counter at its last, or a turn that leaves the list as it was), when the
// site says there is nothing, when the rules' page cap is reached, or when
// nothing moves for the rules' stall ticks.
class PagedListDriver
{
public:
    enum class Step {
        TypeSearch, // type the search and ask for it
        ReadList, // read the result page (unfolding it first where it folds)
        TurnPage, // go to the next result page
        CodeAsked, // the site wants a code, which the user types into the window
    };

    explicit PagedListDriver(DriverContext &context);
    virtual ~PagedListDriver();

    PagedListDriver(const PagedListDriver &) = delete;
    PagedListDriver &operator=(const PagedListDriver &) = delete;

    // A new search: it is typed at the next tick.
    virtual void startSearch();
    // One tick of the lane's timer, once its start page is open.
    void tick();
    // The page script's answer to a command.
    void pageReported(const PageReport &report);
    // A new top document has loaded: a site that loads a page per result
    // page has turned.
    void pageLoaded();
    // A resource the page received, of those relayedResources() names.
    virtual void resourceReceived(const QString &url) { Q_UNUSED(url) }
    // Beginnings of the resource addresses (without scheme) the page should
    // report during a search.
    virtual QStringList relayedResources() const { return {}; }
    // The user's code for the site's form, sent as typed; false, with a
    // notice, for an empty code or a site without a code entry.
    bool submitCode(const QString &code);

    Step step() const { return m_step; }
    const SearchFacts &facts() const { return m_facts; }
    // Turns after which the list read stays the one turned away from before
    // the search takes the page for its last.
    static constexpr int SameListReads = 2;

protected:
    // Hooks of the sites that have more to do. At the start of a tick: true
    // when the tick went to something of the site's own.
    virtual bool tickFirst() { return false; }
    // The listings of a new page: handed over, then `taken()` moves on.
    virtual void takePage(const PageList &page, std::function<void()> taken);
    // Whether the search must wait before it ends (answers still to fetch).
    virtual bool endWaits() const { return false; }

    const SiteRules &rules() const;
    // Ends the search now: the lane starts the next one.
    void endSearch(SearchOutcome outcome);
    // Ends it as soon as endWaits() allows; true when it ended now.
    bool endSearchWhenFree(SearchOutcome outcome);
    // Something moved: the stall check starts again.
    void progressed();
    // Asks for the step again at the next tick, whatever is awaited.
    void setStep(Step step);
    // Goes on with the search in the tick that something of the site's own
    // took, once that is done: the step's command, or the end that waited.
    void carryOn();
    void forgetAwaited() { m_awaited.reset(); }
    // Whether the list of the last page taken is still what the page shows.
    void forgetLastPage() { m_lastPage.clear(); }

    DriverContext &m_context;

private:
    struct Awaited
    {
        int id = 0;
        Step step = Step::TypeSearch;
        qint64 sentAtMs = 0;
    };

    // Whether the page script answers a command of that step with that event.
    static bool answers(Step step, PageEvent event);
    // Sends the command of the present step.
    void act();
    void send(const char *what, QJsonObject command);
    // One tick of the stall check; true when the search goes on.
    bool stallTick();
    SearchOutcome stalledOutcome() const;
    void listRead(const PageList &page);
    void pageTaken(const PageList &page);
    bool isLastPage(const PageList &page) const;
    int statedTotal(const PageList &page) const;
    void verificationShown();

    Step m_step = Step::TypeSearch;
    std::optional<Awaited> m_awaited;
    SearchFacts m_facts;
    std::optional<SearchOutcome> m_pendingEnd;
    QString m_lastPage; // the signature of the last page taken
    // The last page of the search before, until this search has read its own.
    QString m_staleList;
    int m_sameReads = 0;
    // A verification came in the middle of a turn.
    bool m_turnInterrupted = false;
    bool m_takingPage = false;
    // Ticks of the search, and the ones counted since something moved.
    int m_ticks = 0;
    int m_stallTicks = 0;
    // The last tick the page showed something the rules know.
    int m_recognisedTick = 0;
};
