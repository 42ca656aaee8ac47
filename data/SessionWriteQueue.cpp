#include "data/SessionWriteQueue.h"

#include "data/SessionConnection.h"

#include <QMetaObject>
#include <QObject>
#include <QSqlError>
#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

SessionWriteQueue::SessionWriteQueue(const Timing &timing)
    : m_timing(timing)
    , m_home(std::make_unique<QObject>())
{ }

SessionWriteQueue::~SessionWriteQueue()
{
    stop();
    // Calls already posted die with their receiver.
    m_home.reset();
}

bool SessionWriteQueue::start(const QString &file, bool readOnly, FileHooks hooks)
{
    if (m_thread.joinable())
        return m_started;
    m_hooks = std::move(hooks);
    if (!readOnly) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state.file = file;
    }
    std::promise<bool> opened;
    std::future<bool> result = opened.get_future();
    m_thread = std::thread([this, file, readOnly, &opened] {
        SessionConnection connection(file, m_timing.busyTimeoutMs, readOnly);
        const bool ok = m_hooks.start(connection);
        if (!ok)
            m_stopped = true;
        opened.set_value(ok);
        if (ok)
            loop(connection);
    });
    const bool ok = result.get();
    m_started = ok;
    return ok;
}

void SessionWriteQueue::stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SessionWriteQueue::push(Task task, bool now)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    task.fileNumber = m_fileNumber;
    m_tasks.push_back(std::move(task));
    ++m_queued;
    if (now) {
        m_attemptNow = true;
        m_wake.notify_one();
    }
}

void SessionWriteQueue::write(Write write)
{
    push(Task { std::move(write), false, 0 }, false);
}

bool SessionWriteQueue::read(Read read)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Checked under the lock the thread ends with.
        if (!m_started || m_stopped)
            return false;
    }
    push(Task { [read = std::move(read)](SessionConnection &connection) {
                   read(connection);
                   return true;
               },
             true, 0 },
        true);
    return true;
}

void SessionWriteQueue::readAndWait(Read read)
{
    if (!m_started)
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    // The thread has stopped for good (checked under the lock it ends with).
    if (m_stopped)
        return;
    m_tasks.push_back(Task { [read = std::move(read)](SessionConnection &connection) {
                                read(connection);
                                return true;
                            },
        true, m_fileNumber });
    const quint64 target = ++m_queued;
    m_attemptNow = true;
    m_wake.notify_one();
    m_doneWake.wait(lock, [&] { return m_attempted >= target; });
}

void SessionWriteQueue::commit()
{
    if (!m_started)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_tasks.empty())
            return;
        m_commitRequested = true;
    }
    m_wake.notify_one();
}

void SessionWriteQueue::sync()
{
    if (!m_started)
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    const quint64 target = m_queued;
    if (m_attempted >= target || m_stopped)
        return;
    m_attemptNow = true;
    m_wake.notify_one();
    m_doneWake.wait(lock, [&] { return m_attempted >= target; });
}

void SessionWriteQueue::post(std::function<void()> call)
{
    QMetaObject::invokeMethod(m_home.get(), std::move(call), Qt::QueuedConnection);
}

SessionWriteState SessionWriteQueue::state() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

void SessionWriteQueue::setStateHandler(std::function<void()> handler)
{
    m_stateHandler = std::move(handler);
}

void SessionWriteQueue::loop(SessionConnection &connection)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // While failing, a commit waits for the pause to end; a caller that
        // waits for the outcome, or the end, does not.
        if (m_state.failing) {
            m_wake.wait_until(lock, m_retryAt, [this] { return m_stopping || m_attemptNow; });
        } else {
            m_wake.wait_for(
                lock, MaxLatency, [this] { return m_stopping || m_attemptNow || m_commitRequested; });
        }
        m_commitRequested = false;
        m_attemptNow = false;
        if (m_tasks.empty()) {
            if (m_stopping)
                break;
            continue;
        }
        std::vector<Task> batch;
        batch.swap(m_tasks);
        const quint64 upTo = m_queued;
        lock.unlock();

        const Attempt outcome = attempt(connection, batch);
        std::optional<Replacement> replaced;
        if (outcome.damaged) {
            // What was queued belongs to the spoilt file; the owner hears of
            // the new one and writes into it what it still holds.
            replaced = m_hooks.replace(connection, outcome.reason);
            batch.clear();
        }

        lock.lock();
        const bool wasFailing = m_state.failing;
        if (outcome.written || outcome.damaged) {
            m_state.failing = false;
            m_retryPauseMs = 0;
        } else {
            // Kept, in front of what came meanwhile, for the next attempt.
            batch.insert(batch.end(), std::make_move_iterator(m_tasks.begin()),
                std::make_move_iterator(m_tasks.end()));
            m_tasks.swap(batch);
            m_retryPauseMs = m_retryPauseMs == 0 ? m_timing.firstRetryPauseMs
                                                 : qMin(2 * m_retryPauseMs, m_timing.longestRetryPauseMs);
            m_retryAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_retryPauseMs);
            m_state.failing = true;
            m_state.reason = outcome.reason;
        }
        if (replaced) {
            m_state.movedTo = replaced->movedTo;
            if (replaced->made) {
                ++m_fileNumber;
                ++m_state.filesReplaced;
            } else {
                m_stopped = true;
            }
        }
        m_attempted = upTo;
        m_doneWake.notify_all();
        if (!outcome.written || wasFailing) {
            post([this] {
                if (m_stateHandler)
                    m_stateHandler();
            });
        }
        if (m_stopped)
            break;
        // Closing: one last attempt, not a wait the window would hang on.
        if (m_stopping && !outcome.written)
            break;
    }
    // Reads left behind get their answer that nothing could be read, and
    // whoever waits for an attempt that will not come any more goes on.
    std::vector<Task> left;
    left.swap(m_tasks);
    lock.unlock();
    connection.close();
    for (Task &task : left) {
        if (task.isRead)
            task.run(connection);
    }
    lock.lock();
    m_attempted = m_queued;
    m_doneWake.notify_all();
}

SessionWriteQueue::Attempt SessionWriteQueue::attempt(SessionConnection &connection, std::vector<Task> &batch)
{
    // Writes meant for a file that has since been replaced have no run to go to.
    batch.erase(std::remove_if(batch.begin(), batch.end(),
                    [this](const Task &task) { return !task.isRead && task.fileNumber != m_fileNumber; }),
        batch.end());
    const auto answerReads = [&] {
        for (Task &task : batch) {
            if (task.isRead)
                task.run(connection);
        }
        batch.erase(std::remove_if(batch.begin(), batch.end(), [](const Task &task) { return task.isRead; }),
            batch.end());
    };

    if (std::all_of(batch.begin(), batch.end(), [](const Task &task) { return task.isRead; })) {
        answerReads();
        return Attempt { true, false, QString() };
    }
    if (!connection.isReady()) {
        const Opening opening = m_hooks.reopen(connection);
        if (!opening.opened) {
            connection.close();
            answerReads();
            return Attempt { false, opening.damaged, opening.reason };
        }
    }

    std::optional<QSqlError> failure;
    const bool inTransaction = connection.exec(QStringLiteral("BEGIN"));
    if (!inTransaction)
        failure = connection.error();
    for (Task &task : batch) {
        if (failure && !task.isRead)
            continue;
        if (!task.run(connection) && !failure)
            failure = connection.error();
    }
    if (!failure && !connection.exec(QStringLiteral("COMMIT")))
        failure = connection.error();
    if (!failure) {
        batch.clear();
        return Attempt { true, false, QString() };
    }

    // The transaction takes every write of the batch with it; they are all
    // tried again, and each of them gives the same result twice.
    if (inTransaction)
        connection.exec(QStringLiteral("ROLLBACK"));
    batch.erase(std::remove_if(batch.begin(), batch.end(), [](const Task &task) { return task.isRead; }),
        batch.end());
    // A busy file only needs time. After anything else (a full disk, an I/O
    // error) the connection may hold a state the file no longer has: the
    // next attempt opens the file afresh.
    if (!SessionConnection::isBusy(*failure))
        connection.close();
    return Attempt { false, SessionConnection::isDamage(*failure), SessionConnection::reasonOf(*failure) };
}
