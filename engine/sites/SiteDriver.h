#pragma once

#include "engine/SearchOutcome.h"
#include "engine/Site.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <optional>

class Collector;
class SiteRules;
struct CollectionRun;

// One map site's step machine. The collector calls tick() on the driver of
// its run's site at every run tick; the page bridge hands it the page's step
// reports and the site's own page calls. What all five share is here: the
// search text, the queue built on the first tick, the stall bookkeeping, the
// wait for a page turn, the site's probe of what its page shows, and the move
// to the next search.
//
// Every text a driver puts into a page, and every marker, pattern and number
// it goes by, comes from the site's rules (SiteRules); the step logic is the
// driver's. Each site names its steps in an enumeration whose values are the
// numbers the page scripts report with app.updateStep (and the log shows).
// Only the values a site's own scripts send are taken; stepFromReport() is
// the one place a report becomes a step.
class SiteDriver
{
public:
    // What the site's probe says its page shows.
    enum class PageShows {
        NotProbed, // no probe has answered since the last one was run
        Unknown, // nothing the rules recognise
        List, // a result list with a further page
        LastPage, // a result list without a further page
        NoResults, // the site's sign that there is nothing
        Verification, // the site asks for a person
    };

    explicit SiteDriver(Collector &collector);
    virtual ~SiteDriver();

    SiteDriver(const SiteDriver &) = delete;
    SiteDriver &operator=(const SiteDriver &) = delete;

    virtual Site site() const = 0;
    // One tick of the run timer.
    virtual void tick() = 0;
    // The next search starts: its search is typed at the next tick.
    void startSearch();
    // A step the page reported; false, changing nothing, for a value that is
    // none of the steps this site's scripts report.
    virtual bool takeStepReport(const QString &value) = 0;
    // The step as a number, for the log: during the opening of the start
    // page -2, -1 or 0 by the load ends seen, then the step's own number.
    int stepNumber() const;
    // Load ends of the start page after which the search is typed.
    int loadEndsBeforeSearch() const;

    // A run opens this site's start page: whatever a page showed before
    // belongs to another run.
    virtual void runStarted();
    // The run stopped.
    virtual void runStopped() { }
    // Site-specific page calls; the sites that make none ignore them.
    virtual void listReported(const QString &list) { Q_UNUSED(list) }
    virtual void pageCounterReported(const QString &text) { Q_UNUSED(text) }
    virtual void resourceReceived(const QString &url) { Q_UNUSED(url) }
    // The beginnings of the resource addresses (without scheme) the page
    // should report during a run on this site; none for most.
    virtual QStringList relayedResources() const { return {}; }
    // Whether a page call of this name fits the step: the scripts run at
    // the driver's present step are the only ones that make it. Step
    // reports and the probe's answer fit any step; a step report is weighed
    // again by takeStepReport.
    virtual bool expects(const QString &call) const;
    // A row the page sent with app.setDataRow, as it sent it.
    void rowSent(const QStringList &fields);
    // The probe's answer (app.reportPage); false for a kind it has not.
    bool pageReported(const QString &kind);
    PageShows pageShows() const { return m_pageShows; }

    // Turns a page's step report into one of `known`; none for anything else.
    template <typename Step>
    static std::optional<Step> stepFromReport(const QString &value, std::initializer_list<Step> known)
    {
        bool ok = false;
        const int number = value.trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
        for (const Step step : known) {
            if (static_cast<int>(step) == number)
                return step;
        }
        return std::nullopt;
    }

    // A page read after a turn, weighed against the page turned away from.
    // Still that page: the site has not brought the next one yet, and
    // turning again would start a slow turn over or, on some sites, skip a
    // page. After `patience` such reads in a row the turn is taken for lost
    // and is to be asked for again. The stall checks end a search whose page
    // never comes.
    enum class TurnCheck { NewPage, StillTurning, TurnAgain };
    TurnCheck checkTurn(const QStringList &page, int patience);

protected:
    // The step's number while the start page is no longer opening.
    virtual int ownStepNumber() const = 0;
    // Sets the step at which the search is typed.
    virtual void toTypingStep() = 0;

    CollectionRun &run() const;
    const SiteRules &rules() const;
    QString script(const QString &name) const;
    int timing(const QString &name) const;
    // The search script: the rules' text before and after the search text,
    // which goes in as a JavaScript string literal (region, district and
    // keyword, each followed by a blank).
    QString searchScript() const;
    QString searchText() const;
    QString searchLiteral() const;
    // Whether the search is to be typed now: the start page has had the load
    // ends it needs, or a search starts at its first step.
    bool typesSearch(bool atFirstStep) const;
    // Still opening the start page.
    bool opening() const;
    // Whether this tick counts for the stall check: once the start page has
    // had the load ends after which the search is typed.
    bool stallCounts() const;
    void buildQueueOnce();
    void executeJavaScript(const QString &script);
    void log(const QString &line);
    // Ends the opening: a step of the site's own was set.
    void leaveOpening();

    // Every tick of the driver counts, for how long the page has shown
    // nothing the rules recognise.
    void countTick();
    // Runs the site's probe; its answer is taken with the step it ran at.
    void probePage(int atStep);
    // The probe that ran at `readingStep` says the page read there is the
    // last one, or that there is nothing.
    bool probedLastPage(int readingStep) const;
    // The probe that ran at that step has answered.
    bool probedAt(int step) const;
    bool probedNoResults(int readingStep) const;

    // One counted tick of a stall check: resets or raises the stall count,
    // gives the search up (dead line, next search) when `stalled` says so,
    // and records both counts for the next tick.
    void countStall(
        bool progress, const std::function<bool(int stallCount)> &stalled, const QString &deadPrefix);
    // The stall limit of the site's rules has been reached.
    bool stalledOut(int stallCount) const;
    // Runs a page's reading script with the page's rows counted afresh.
    void readPage(const QString &script);
    // At a turn: true when the rows of the last read show the page is still
    // the one turned away from; it is then read again instead of turned.
    bool turnAwaited();
    // The search in progress has ended.
    void completedQuery(SearchOutcome outcome);
    // What the page turned away from listed (Gaode's place entries, or the
    // rows the other sites send), and the reads of it since.
    QStringList &turnedFrom() { return m_turnedFrom; }
    int &turnWaits() { return m_turnWaits; }
    // A new search or a new run: nothing is being turned.
    void forgetTurns();

    Collector &m_collector;

private:
    // How a search given up by the stall check after `stalledTicks` ticks
    // ended: nothing recognised within those ticks, the site's sign of no
    // results, or read to the end as far as it went.
    SearchOutcome stalledOutcome(int stalledTicks) const;

    QStringList m_turnedFrom;
    int m_turnWaits = 0;
    // The rows the last read of a page sent, one by one.
    QStringList m_pageRows;
    PageShows m_pageShows = PageShows::NotProbed;
    int m_probedAt = -1;
    int m_ticks = 0;
    int m_lastRecognisedTick = 0;
};
