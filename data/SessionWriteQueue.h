#pragma once

#include "data/SessionRecord.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QObject;
class SessionConnection;

// The session store's writer thread and what waits for it. Writes are queued
// and return at once; the thread runs them on its own connection, one
// transaction per batch, when a commit is asked for and at the latest
// MaxLatency after they were queued, so that the window's thread never waits
// for the disk while a run collects.
//
// A batch that fails (the file busy past the timeout, a full disk) is kept
// and tried again after a pause that doubles up to a bound, together with
// everything queued meanwhile; after any failure but a busy file the
// connection is closed and the file opened afresh first. A batch that finds
// the file damaged is dropped and the file replaced through the owner's
// hooks; writes queued for the old file are dropped with it.
class SessionWriteQueue final
{
public:
    // Queued writes reach the disk at the latest this long after they were
    // handed over, also when nobody asks for a commit.
    static constexpr std::chrono::milliseconds MaxLatency { 1000 };

    // How long the queue waits for the file and between attempts. Tests
    // shorten them; the program keeps the defaults.
    struct Timing
    {
        int busyTimeoutMs = 5000; // SQLite's own wait for a file another connection writes
        int firstRetryPauseMs = 500;
        int longestRetryPauseMs = 10000; // the pause doubles up to this
    };

    // One write; false when SQLite refused it (the connection's error says why).
    using Write = std::function<bool(SessionConnection &)>;
    // One read: runs in order after what was queued before it, once, also
    // when the file could not be opened (the connection is then not ready).
    using Read = std::function<void(SessionConnection &)>;

    // How an opening of the file went, on the writer thread.
    struct Opening
    {
        bool opened = false;
        bool damaged = false; // the file is not sound: it has to be replaced
        QString reason;
    };
    // How a damaged file was replaced: where it now lies (empty when it could
    // not be moved), and whether a new one is open in its place.
    struct Replacement
    {
        bool made = false;
        QString movedTo;
    };
    // What the owner does with the file, all on the writer thread.
    struct FileHooks
    {
        // Opens the file as the thread starts; false: the thread ends at once.
        std::function<bool(SessionConnection &)> start;
        // Opens it again before an attempt, once a failure closed it.
        std::function<Opening(SessionConnection &)> reopen;
        // Moves a damaged file aside and opens a new one. Not made: the queue
        // stops for good.
        std::function<Replacement(SessionConnection &, const QString &reason)> replace;
    };

    explicit SessionWriteQueue(const Timing &timing);
    ~SessionWriteQueue();
    SessionWriteQueue(const SessionWriteQueue &) = delete;
    SessionWriteQueue &operator=(const SessionWriteQueue &) = delete;

    // Starts the writer thread on the file and waits for hooks.start; false
    // when it failed, and the thread is gone again.
    bool start(const QString &file, bool readOnly, FileHooks hooks);
    // Ends the thread after one last attempt at what is queued, without
    // waiting out a pause: a window that closes does not hang on a busy file.
    void stop();
    bool isStarted() const { return m_started; }
    // The thread has stopped for good: nothing more is written or read.
    bool isStopped() const { return m_stopped; }

    void write(Write write);
    // Queues a read and has it tried at once; false when the queue has
    // stopped, and the read will not run.
    bool read(Read read);
    // The same, waiting until it ran.
    void readAndWait(Read read);
    // Makes everything queued so far durable soon.
    void commit();
    // Returns once everything queued so far has been tried (at once, even in
    // the middle of a pause after a failure); state() tells how it went.
    void sync();

    // Runs `call` on the owner's thread later, as an event, unless the queue
    // is gone first.
    void post(std::function<void()> call);
    SessionWriteState state() const;
    // Runs on the owner's thread, later, whenever an attempt fails, the first
    // one after failures succeeds, or the file was replaced.
    void setStateHandler(std::function<void()> handler);

private:
    struct Task
    {
        Write run;
        bool isRead = false; // answers (empty when it cannot) and is never tried again
        int fileNumber = 0; // the file it was meant for: writes for a replaced file are dropped
    };
    // How one attempt at a batch went.
    struct Attempt
    {
        bool written = false;
        bool damaged = false;
        QString reason;
    };

    void push(Task task, bool now);
    void loop(SessionConnection &connection);
    Attempt attempt(SessionConnection &connection, std::vector<Task> &batch);

    const Timing m_timing;
    FileHooks m_hooks;
    std::thread m_thread;
    std::unique_ptr<QObject> m_home; // posted calls run as events of this object
    std::function<void()> m_stateHandler; // owner's thread only

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_doneWake;
    std::vector<Task> m_tasks; // failed writes first, in their order, then what came since
    quint64 m_queued = 0;
    quint64 m_attempted = 0; // tasks up to this number were tried at least once
    bool m_commitRequested = false;
    bool m_attemptNow = false; // someone waits: try now, even in the middle of a pause
    bool m_stopping = false;
    std::chrono::steady_clock::time_point m_retryAt;
    int m_retryPauseMs = 0;
    int m_fileNumber = 0;
    SessionWriteState m_state;
    std::atomic<bool> m_started { false };
    std::atomic<bool> m_stopped { false };
};
