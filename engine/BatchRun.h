#pragma once

#include "engine/CollectorState.h"
#include "engine/CommandLine.h"
#include "engine/RunProgress.h"
#include "engine/SearchOutcome.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <functional>
#include <memory>

class Collector;

// Exit statuses of an unattended run.
enum BatchExitStatus {
    BatchDone = 0, // every search ran
    BatchBadArguments = 2, // also: a window is wanted and there is no display
    BatchEndedEarly = 3, // stopped, or a verification went unsolved
    BatchCannotWrite = 4, // an output could not be written
    BatchPagesUnrecognised = 5, // a site's pages were not what its rules read
};

// One unattended run: every region and keyword of the command line swept
// into one table, a line per search on the way, and the table written to the
// files asked for at the end, however the run ends, rows or none.
class BatchRun final
{
public:
    // How long a run without a window waits for a verification to pass.
    static constexpr qint64 VerificationWaitMs = 10 * 60 * 1000;

    using Print = std::function<void(const QString &line)>;
    using Finish = std::function<void(int exitStatus)>;

    BatchRun(Collector &collector, BatchOptions options, Print print, Finish finish);
    ~BatchRun();

    BatchRun(const BatchRun &) = delete;
    BatchRun &operator=(const BatchRun &) = delete;

    // Shows the settings (in the window, when there is one) and starts the
    // sweep; the browser must be up.
    void start();
    // Looks for updates of the sites' rules first, once, saying which were
    // taken and which refused, and then starts: an update counts for this
    // very run, and a check that fails changes nothing but a line.
    void startAfterRuleCheck();
    // Ends the run early (a signal, the window closed, a verification not
    // passed): what the table holds is written, and the status is
    // BatchEndedEarly unless a file failed.
    void interrupt(const QString &reason, SearchOutcome outcome = SearchOutcome::Stopped);
    bool isFinished() const { return m_finished; }
    int exitStatus() const { return m_status; }

    // What the collector reports.
    void tick(Site site);
    void searchEnded(const SearchReport &report);
    void runEnded(RunEnding ending);

private:
    void finish(int status);
    // Writes every output asked for; false when one could not be written.
    bool writeOutputs(int *written, int *asked);

    Collector &m_collector;
    QList<QMetaObject::Connection> m_connections;
    BatchOptions m_options;
    Print m_print;
    Finish m_finish;
    bool m_started = false;
    bool m_finished = false;
    int m_status = BatchDone;
    QString m_earlyReason;
    int m_searchesDone = 0;
    int m_unrecognisedSearches = 0;
    // Since when each lane has been seen asking for a verification (by the
    // collector's clock), and whether that was said.
    struct VerificationWait
    {
        qint64 sinceMs = 0;
        bool reported = false;
    };
    QHash<Site, VerificationWait> m_waits;
    int m_verificationsFailed = 0;
    // Dropped with the run, so that a rule check ending later finds it gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
