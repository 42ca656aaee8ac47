#pragma once

#include "engine/CommandLine.h"
#include "engine/RunProgress.h"

#include <QString>
#include <functional>

class ISessionWindow;
class RunController;
class VCardWriter;

// Exit statuses of an unattended run.
enum BatchExitStatus {
    BatchDone = 0, // every search ran
    BatchBadArguments = 2,
    BatchEndedEarly = 3, // stopped, or a verification went unsolved
    BatchCannotWrite = 4, // an output could not be written
};

// One unattended run: every region and keyword of the command line swept
// into one table, a line per search on the way, and the table written to the
// files asked for at the end, however the run ends, whenever it holds rows.
class BatchRun final
{
public:
    // How long a run without a window waits for a verification to pass.
    static constexpr qint64 VerificationWaitMs = 10 * 60 * 1000;

    using Print = std::function<void(const QString &line)>;
    using Finish = std::function<void(int exitStatus)>;

    // vCardWriter: the window's vCard component, whose settings every card
    // carries, as the export button's cards do.
    BatchRun(RunController &controller, ISessionWindow &window, const VCardWriter &vCardWriter,
        BatchOptions options, Print print, Finish finish);
    ~BatchRun();

    BatchRun(const BatchRun &) = delete;
    BatchRun &operator=(const BatchRun &) = delete;

    // Shows the settings in the window's controls and starts the sweep; the
    // browser must be up.
    void start();
    // Ends the run early (a signal, the window closed): what the table holds
    // is written, and the status is BatchEndedEarly unless a file failed.
    void interrupt(const QString &reason);
    bool isFinished() const { return m_finished; }
    int exitStatus() const { return m_status; }

    // Hooks of the run controller.
    void tick();
    void searchEnded(const SearchReport &report);
    void runEnded();

private:
    void finish(int status);
    // Writes every output asked for; false when one could not be written.
    bool writeOutputs(int *written, int *asked);

    RunController &m_ctl;
    ISessionWindow &m_window;
    const VCardWriter &m_vCardWriter;
    BatchOptions m_options;
    Print m_print;
    Finish m_finish;
    bool m_started = false;
    bool m_finished = false;
    int m_status = BatchDone;
    QString m_earlyReason;
    int m_searchesDone = 0;
    // When the browser panel was first seen asking for a verification; -1
    // while it is not.
    qint64 m_waitingSinceMs = -1;
    bool m_waitReported = false;
};
