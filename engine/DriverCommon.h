#pragma once

#include <QString>
#include <QStringList>
#include <functional>

struct CollectionRun;
class RunController;

// What the five site drivers share: the search text, the jQuery alias, the
// queue build on the first tick, the stall bookkeeping and the move to the
// next search.
namespace DriverCommon {
// Hands jQuery to $j and gives the page its own $ back (saved in aaa on load).
extern const QString aliasScript;

// The region and keyword of the search in progress: the boxes' texts in a
// run that follows them, else the search's own.
QString searchRegion(RunController &ctl);
QString searchKeyword(RunController &ctl);
// Region, district and keyword, each followed by a blank but the last by one
// too: what is typed into the site's search box.
QString searchText(RunController &ctl);
// The region and keyword columns of a row that arrives now.
QString rowRegion(RunController &ctl);
QString rowKeyword(RunController &ctl);
// The search text as a JavaScript string literal, for the search scripts.
QString searchLiteral(RunController &ctl);

void buildQueueOnce(RunController &ctl);

// One counted tick of a stall check: resets or raises stallCount, gives the
// search up (dead line, completedQuery) when `stalled` says so, and records
// the step and both count texts for the next tick.
void countStall(RunController &ctl, bool progress, const std::function<bool(int stallCount)> &stalled,
    const QString &deadPrefix, const std::function<void()> &completedQuery);

// A page read after a turn, weighed against the page turned away from
// (CollectionRun::turnedFrom). Still that page: the site has not brought the
// next one yet, and turning again would start a slow turn over or, on some
// sites, skip a page. After `patience` such reads in a row the turn is taken
// for lost and is to be asked for again. The stall checks end a search whose
// page never comes.
enum class TurnCheck { NewPage, StillTurning, TurnAgain };
TurnCheck checkTurn(CollectionRun &run, const QStringList &page, int patience);

// Sogou, 360 and Tengxun read a page at step 3 (its rows come through
// setDataRow, then step 4) and turn it at step 4. readPage runs the reading
// script with the page's rows counted afresh. turnAwaited, at step 4, is true
// when those rows show the page is still turning; the page is then read
// again at the next tick (step 3).
constexpr int turnPatience = 3;
void readPage(RunController &ctl, const QString &script);
bool turnAwaited(RunController &ctl);

// The search in progress has ended: takes the next queue entry and starts its
// search at step 1; with an empty queue sets 999 and stops the run.
void completedQuery(RunController &ctl);
} // namespace DriverCommon
