/*
 * Keeps a scraping session's runs, their rows and the list of shops seen in an SQLite file inside
 * a folder, with all database work handed to a SessionWriteQueue. open takes a lock file first;
 * startQueue then gives the queue three hooks (startFile, openFile, replaceDamagedFile), which it
 * calls to open the file, reopen it and replace a damaged one. Public writes wrap one statement
 * call in a closure that the queue runs later. Reads either wait for the queue or post their
 * answer back as an event. Problems are kept under m_problemMutex because the hooks set them while
 * the owner may be reading them.
 */
#include "data/SqliteSessionStore.h"

#include "data/INumberReader.h"
#include "data/SeenShops.h"
#include "data/SessionConnection.h"
#include "data/SessionStatements.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QVariant>
#include <utility>

using Opening = SessionWriteQueue::Opening;
using Replacement = SessionWriteQueue::Replacement;

namespace {

// A text of its own, for one that points into memory that will not stay.
QString copyOf(const QString &text)
{
    // Building the text from its raw characters forces a new buffer, whereas copying the QString
    // itself would only share the buffer it points into.
    return QString(text.constData(), text.size());
}

// A shop read from the file with texts of its own.
SessionStatements::SeenShopRow copyOf(const SessionStatements::SeenShopRow &shop)
{
    // Only the three texts need their own memory: these copies are kept in the unkeyed list after
    // the read callback has returned.
    SessionStatements::SeenShopRow copy = shop;
    copy.key.title = copyOf(shop.key.title);
    copy.key.place = copyOf(shop.key.place);
    copy.contact = copyOf(shop.contact);
    return copy;
}

} // namespace

SqliteSessionStore::SqliteSessionStore()
    : SqliteSessionStore(Timing())
{ }

SqliteSessionStore::SqliteSessionStore(const Timing &timing)
    : m_queue(timing)
{ }

SqliteSessionStore::~SqliteSessionStore()
{
    // The file is let go only once the writer has stopped with it.
    m_queue.stop();
    // No lock is held when the lock could not be taken or the store was opened for reading.
    if (m_lock)
        m_lock->unlock();
}

bool SqliteSessionStore::open(const QString &folder)
{
    // A second open changes nothing and only reports whether the first one left a writable store.
    // A failed lock resets m_lock, so open can be tried again later.
    if (m_started || m_lock)
        return isOpen();
    m_folder = folder;
    m_file = QDir(folder).filePath(fileName());

    // The lock file sits next to the session file, so a second instance of the program on the same
    // folder is refused instead of writing to the same file.
    m_lock = std::make_unique<QLockFile>(QDir(folder).filePath(lockFileName()));
    // A run lasts hours: the lock is only ever stale when its process is gone.
    m_lock->setStaleLockTime(0);
    // tryLock(0) does not wait. LockFailedError means another process holds the lock and is
    // reported as Busy; any other error is CannotOpen, with a reason based on whether the folder
    // exists.
    if (!m_lock->tryLock(0)) {
        const QLockFile::LockError error = m_lock->error();
        m_lock.reset();
        std::lock_guard<std::mutex> lock(m_problemMutex);
        m_problem.file = m_file;
        m_problem.inMemory = true;
        if (error == QLockFile::LockFailedError) {
            m_problem.kind = SessionProblem::Kind::Busy;
        } else {
            m_problem.kind = SessionProblem::Kind::CannotOpen;
            m_problem.reason = !QFileInfo(folder).isDir() ? QStringLiteral("文件夹不存在")
                                                          : QStringLiteral("文件夹不可写入");
        }
        return false;
    }
    return startQueue();
}

bool SqliteSessionStore::openForReading(const QString &folder)
{
    // No lock is taken, so a file that another instance holds can still be read. m_readOnly makes
    // isOpen false, and that drops every write.
    if (m_started || m_lock)
        return m_queue.isStarted();
    m_folder = folder;
    m_file = QDir(folder).filePath(fileName());
    m_readOnly = true;
    // A missing file is reported without ever starting the queue.
    if (!QFileInfo::exists(m_file)) {
        std::lock_guard<std::mutex> lock(m_problemMutex);
        m_problem.kind = SessionProblem::Kind::CannotOpen;
        m_problem.file = m_file;
        m_problem.reason = QStringLiteral("文件不存在");
        return false;
    }
    return startQueue();
}

bool SqliteSessionStore::startQueue()
{
    // This is set before the start, so a failed start still prevents a later open or
    // openForReading on this store.
    m_started = true;
    SessionWriteQueue::FileHooks hooks;
    // The hooks capture this, which is why the destructor stops the queue before anything else.
    hooks.start = [this](SessionConnection &connection) { return startFile(connection); };
    hooks.reopen = [this](SessionConnection &connection) { return openFile(connection); };
    hooks.replace = [this](SessionConnection &connection, const QString &reason) {
        return replaceDamagedFile(connection, reason);
    };
    return m_queue.start(m_file, m_readOnly, std::move(hooks));
}

bool SqliteSessionStore::isOpen() const
{
    // A store opened for reading counts as closed. That is what makes write, beginRun and
    // deleteRun drop their work.
    return m_queue.isStarted() && !m_queue.isStopped() && !m_readOnly;
}

SessionProblem SqliteSessionStore::problem() const
{
    std::lock_guard<std::mutex> lock(m_problemMutex);
    return m_problem;
}

SessionWriteState SqliteSessionStore::writeState() const
{
    return m_queue.state();
}

void SqliteSessionStore::setWriteStateHandler(std::function<void()> handler)
{
    m_queue.setStateHandler(std::move(handler));
}

void SqliteSessionStore::fail(SessionProblem::Kind kind, const QString &reason)
{
    std::lock_guard<std::mutex> lock(m_problemMutex);
    if (m_problem.kind == SessionProblem::Kind::None || m_problem.kind == SessionProblem::Kind::MovedAside) {
        // A damaged file moved aside is reported along with what failed next.
        m_problem.kind = kind;
        m_problem.file = m_file;
        m_problem.reason = reason;
    }
    // This is set on every failure, even when an earlier problem is kept, so the owner knows the
    // rows now live only in memory.
    m_problem.inMemory = true;
}

bool SqliteSessionStore::startFile(SessionConnection &connection)
{
    // The order is: open, read the restore point, and on damage move the file aside and open a
    // fresh one a single time.
    Opening opening = openFile(connection);
    if (connection.isReadOnly()) {
        // A reader changes nothing, not even a damaged file: it only says so.
        if (!opening.opened) {
            connection.close();
            fail(SessionProblem::Kind::CannotOpen, opening.reason);
            return false;
        }
        return true;
    }
    // A failed restore-point read counts as damage only when the connection's error says so;
    // otherwise it is a plain failure to open.
    if (opening.opened && !readRestorePoint(connection)) {
        opening = Opening { false, SessionConnection::isDamage(connection.error()),
            SessionConnection::reasonOf(connection.error()) };
    }
    if (opening.damaged) {
        connection.close();
        const QString aside = moveAside();
        if (aside.isEmpty()) {
            fail(SessionProblem::Kind::CannotOpen, opening.reason);
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(m_problemMutex);
            m_problem.kind = SessionProblem::Kind::MovedAside;
            m_problem.file = m_file;
            m_problem.reason = opening.reason;
            m_problem.movedTo = aside;
        }
        opening = openFile(connection);
        if (opening.opened && !readRestorePoint(connection))
            opening = Opening { false, false, SessionConnection::reasonOf(connection.error()) };
    }
    if (!opening.opened) {
        connection.close();
        fail(SessionProblem::Kind::CannotOpen, opening.reason);
        return false;
    }
    return true;
}

Opening SqliteSessionStore::openFile(SessionConnection &connection)
{
    Opening opening;
    // Every failure takes its reason and its damage flag from the connection's last error.
    const auto failed = [&] {
        opening.reason = SessionConnection::reasonOf(connection.error());
        opening.damaged = SessionConnection::isDamage(connection.error());
        return opening;
    };
    if (!connection.open())
        return failed();

    // Only read until the file is known to be ours: a file that is not
    // keeps every byte for whoever looks at it later.
    QVariant read;
    if (!connection.value(QStringLiteral("PRAGMA user_version"), &read))
        return failed();
    const int version = read.toInt();
    switch (SessionSchema::check(connection, version, &opening.reason)) {
    case SessionSchema::Verdict::Failed:
        return failed();
    case SessionSchema::Verdict::Damaged:
        opening.damaged = true;
        return opening;
    // A file with a newer schema comes back neither opened nor damaged, so it is left untouched
    // and reported as CannotOpen.
    case SessionSchema::Verdict::Newer:
        return opening;
    case SessionSchema::Verdict::Sound:
        break;
    }
    if (connection.isReadOnly()) {
        // Read as it is: the program that holds it brings it up to date.
        if (version == 0) {
            opening.reason = QStringLiteral("文件中没有会话记录");
            return opening;
        }
        connection.setReady(version);
        opening.opened = true;
        return opening;
    }

    QVariant mode;
    if (!connection.value(QStringLiteral("PRAGMA journal_mode=WAL"), &mode))
        return failed();
    // SQLite answers with the journal mode it actually ended up in. Any mode other than wal leaves
    // the file unopened but not damaged.
    if (mode.toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        opening.reason = QStringLiteral("journal mode %1").arg(mode.toString());
        return opening;
    }
    // Each commit is on the disk before the next tick: a power cut costs at
    // most the rows of the tick in flight.
    if (!connection.exec(QStringLiteral("PRAGMA synchronous=FULL")))
        return failed();
    // An older file is upgraded before setReady, so statements only ever see the current schema.
    if (version < SessionSchema::Version && !SessionSchema::bringUpToDate(connection, version))
        return failed();
    connection.setReady(SessionSchema::Version);
    opening.opened = true;
    return opening;
}

bool SqliteSessionStore::readRestorePoint(SessionConnection &connection)
{
    // Both are cleared first, so a second read after the file is replaced keeps nothing from the
    // damaged file.
    m_unfinished.reset();
    m_unfinishedRows.clear();

    qint64 highest = 0;
    if (!SessionStatements::readHighestRunId(connection, &highest))
        return false;
    // Ids continue after the highest one in the file: a highest of 7 gives 8, and an empty file
    // gives 1. Because of this, 0 is never an id.
    m_nextRunId = highest + 1;
    if (!SessionStatements::readUnfinishedRun(connection, &m_unfinished))
        return false;
    if (!m_unfinished)
        return true;
    if (!SessionStatements::readRows(connection, m_unfinished->id, &m_unfinishedRows))
        return false;
    // The counters follow the rows at each commit; the rows are what counts.
    if (!m_unfinishedRows.isEmpty())
        m_unfinished->rowCount = m_unfinishedRows.last().number;
    return true;
}

Replacement SqliteSessionStore::replaceDamagedFile(SessionConnection &connection, const QString &reason)
{
    // The queue calls this when a write finds damage. Unlike startFile, it reads no restore point:
    // the new file starts empty.
    connection.close();
    const QString aside = moveAside();
    QString why = reason;
    bool made = false;
    if (!aside.isEmpty()) {
        const Opening opening = openFile(connection);
        made = opening.opened;
        if (!made)
            why = opening.reason;
    }
    if (!made) {
        connection.close();
        fail(SessionProblem::Kind::CannotOpen, why);
        std::lock_guard<std::mutex> lock(m_problemMutex);
        // movedTo is recorded even when no new file could be made, and it is empty when the move
        // itself failed.
        m_problem.movedTo = aside;
    }
    return Replacement { made, aside };
}

QString SqliteSessionStore::moveAside()
{
    // Never deleted: the file goes aside under a name with the time, and with
    // its journal files, so that it can still be looked at.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside;
    // The stamp is exact to the second, so a second move within the same second gets "-2" added to
    // the name, then "-3", and so on.
    for (int n = 1;; ++n) {
        aside = QDir(m_folder).filePath(QStringLiteral("sessions-damaged-%1%2.db")
                                            .arg(stamp, n == 1 ? QString() : QStringLiteral("-%1").arg(n)));
        if (!QFileInfo::exists(aside))
            break;
    }
    // An empty result means the main file stayed in place. The companion files are then moved only
    // if they exist, and a failure to rename them is ignored.
    if (!QFile::rename(m_file, aside))
        return QString();
    for (const char *companion : { "-wal", "-shm" }) {
        if (QFileInfo::exists(m_file + QLatin1String(companion)))
            QFile::rename(m_file + QLatin1String(companion), aside + QLatin1String(companion));
    }
    return aside;
}

std::optional<SessionRun> SqliteSessionStore::unfinishedRun()
{
    return m_unfinished;
}

QList<SessionRow> SqliteSessionStore::rows(qint64 runId)
{
    // Read while opening, for the one time the window puts them back; a
    // city's rows are not worth keeping twice for the rest of the session.
    if (m_unfinished && m_unfinished->id == runId && !m_unfinishedRows.isEmpty())
        return std::exchange(m_unfinishedRows, {});
    QList<SessionRow> result;
    // readAndWait blocks until the queue has run the closure. A connection that is not ready
    // leaves the result empty.
    m_queue.readAndWait([&](SessionConnection &connection) {
        if (connection.isReady())
            SessionStatements::readRows(connection, runId, &result);
    });
    return result;
}

void SqliteSessionStore::readRows(qint64 runId, RowsRead done)
{
    // The answer always comes later, as an event of the owner's thread, so
    // that the caller is never called back from inside its own call.
    SessionWriteQueue *queue = &m_queue;
    const bool queued = m_queue.read([queue, runId, done](SessionConnection &connection) {
        QList<SessionRow> rows;
        // complete is false when the connection is not ready or the read fails; the rows read so
        // far are still handed over.
        const bool complete = connection.isReady() && SessionStatements::readRows(connection, runId, &rows);
        queue->post([rows = std::move(rows), complete, done] { done(rows, complete); });
    });
    if (!queued)
        m_queue.post([done] { done({}, false); });
}

QList<SessionRun> SqliteSessionStore::runs()
{
    QList<SessionRun> result;
    m_queue.readAndWait([&](SessionConnection &connection) {
        if (connection.isReady())
            SessionStatements::readRuns(connection, &result);
    });
    return result;
}

void SqliteSessionStore::write(SessionWriteQueue::Write write)
{
    // Also drops every write of a store opened for reading.
    if (isOpen())
        m_queue.write(std::move(write));
}

qint64 SqliteSessionStore::beginRun(const SessionRun &run, const QList<SessionRow> &rows)
{
    // A result of 0 means no run was begun, since every real id is at least 1.
    if (!isOpen())
        return 0;
    // The id is taken on the owner's side before the write runs, so addRow calls can use it at
    // once. Any failed insert fails the whole closure.
    const qint64 id = m_nextRunId++;
    write([id, run, rows](SessionConnection &connection) {
        if (!SessionStatements::insertRun(connection, id, run))
            return false;
        for (const SessionRow &row : rows) {
            if (!SessionStatements::insertRow(connection, id, row))
                return false;
        }
        // The newest runs stay; older ones and their rows go.
        return SessionStatements::forgetRunsBeyond(connection, RunsKept);
    });
    return id;
}

void SqliteSessionStore::addRow(qint64 runId, const SessionRow &row)
{
    addRow(runId, row, SeenShopRecord());
}

void SqliteSessionStore::addRow(qint64 runId, const SessionRow &row, const SeenShopRecord &seen)
{
    write([runId, row, seen](SessionConnection &connection) {
        if (!SessionStatements::insertRow(connection, runId, row))
            return false;
        // An id of 0 means the row has no seen-shop entry. A new shop is inserted; a known one
        // only gets its time of collection updated.
        if (seen.id == 0)
            return true;
        return seen.isNew ? SessionStatements::insertSeenShop(connection, runId, row, seen)
                          : SessionStatements::touchSeenShop(connection, seen.id, row.collectedAtMs);
    });
}

void SqliteSessionStore::updateRow(qint64 runId, const SessionRow &row)
{
    write([runId, row](SessionConnection &connection) {
        return SessionStatements::updateRow(connection, runId, row);
    });
}

void SqliteSessionStore::setCounts(qint64 runId, int rowCount, int duplicateCount)
{
    write([=](SessionConnection &connection) {
        return SessionStatements::setCounts(connection, runId, rowCount, duplicateCount);
    });
}

void SqliteSessionStore::setSearch(qint64 runId, const SessionSearch &current,
    const QList<SessionSearch> &queue, int searchTotal, int rowCount, int duplicateCount)
{
    write([=](SessionConnection &connection) {
        return SessionStatements::setSearch(
            connection, runId, current, queue, searchTotal, rowCount, duplicateCount);
    });
}

void SqliteSessionStore::endRun(qint64 runId, SessionEnding ending, qint64 atMs)
{
    write([=](SessionConnection &connection) {
        return SessionStatements::endRun(connection, runId, ending, atMs);
    });
}

void SqliteSessionStore::markCleared(qint64 runId, qint64 atMs)
{
    write([=](SessionConnection &connection) {
        return SessionStatements::markCleared(connection, runId, atMs);
    });
}

void SqliteSessionStore::deleteRun(qint64 runId)
{
    if (!isOpen())
        return;
    // The cached unfinished run is dropped so that unfinishedRun and rows never hand back a run
    // that has been deleted.
    if (m_unfinished && m_unfinished->id == runId) {
        m_unfinished.reset();
        m_unfinishedRows.clear();
    }
    write([runId](SessionConnection &connection) { return SessionStatements::deleteRun(connection, runId); });
}

void SqliteSessionStore::readSeenShops(const INumberReader *reader, SeenShopsRead done)
{
    SessionWriteQueue *queue = &m_queue;
    const bool queued = m_queue.read([this, queue, reader, done](SessionConnection &connection) {
        auto shops = std::make_shared<SeenShops>();
        bool complete = connection.isReady();
        // A file older than SeenShopsSince has no list yet and gives an empty list that still
        // counts as complete.
        if (complete && connection.version() >= SessionSchema::SeenShopsSince) {
            std::vector<SessionStatements::SeenShopRow> unkeyed;
            complete = SessionStatements::readSeenShops(
                connection, [&](const SessionStatements::SeenShopRow &shop) {
                    // Shops that already have their keys go straight into the list. The others are
                    // copied and keyed only after the read, once the list holds every keyed shop.
                    if (shop.keysMade)
                        shops->add(shop.id, shop.key, shop.firstRunId);
                    else
                        unkeyed.push_back(copyOf(shop));
                });
            if (complete && !unkeyed.empty())
                keyBroughtOverShops(*shops, unkeyed, reader);
            if (!complete && SessionConnection::isDamage(connection.error())) {
                // The list is spoilt: the file goes aside as for any damage
                // found while writing, and the owner writes its run anew.
                write([error = connection.error()](SessionConnection &writer) {
                    // The read's error is put on the writer's connection and the write fails, so
                    // the queue's damage handling sees it exactly as it would see a damaged write.
                    writer.setError(error);
                    return false;
                });
                queue->commit();
            }
        }
        queue->post([shops, complete, done] { done(shops, complete); });
    });
    if (!queued)
        m_queue.post([done] { done(std::make_shared<SeenShops>(), false); });
}

void SqliteSessionStore::keyBroughtOverShops(
    SeenShops &shops, const std::vector<SessionStatements::SeenShopRow> &unkeyed, const INumberReader *reader)
{
    // In the order of the rows they were: a shop is the first of its rows,
    // and the later ones of the same shop join it.
    std::vector<std::pair<qint64, ShopKey>> keyed;
    std::vector<std::pair<SessionStatements::SeenShopRow, qint64>> joined;
    for (const SessionStatements::SeenShopRow &shop : unkeyed) {
        // Without a reader, the key is made from the title and place alone.
        ShopKey key = ShopKey::of(shop.key.title, shop.key.place,
            reader ? reader->numbersIn(shop.contact) : QList<INumberReader::Number>());
        const qint64 into = shops.find(key);
        // For example, two rows with ids 5 and 9 of the same shop: 5 is added first, then find for
        // 9 returns 5, so 9 is joined into 5.
        if (into != 0) {
            joined.emplace_back(shop, into);
        } else {
            shops.add(shop.id, key, shop.firstRunId);
            keyed.emplace_back(shop.id, std::move(key));
        }
    }
    // Keys made without the numbers are not kept: the next reading, with a
    // reader, makes them whole.
    if (!reader)
        return;
    // All keys and joins go in one closure, and the first failed statement stops the rest.
    write([keyed = std::move(keyed), joined = std::move(joined)](SessionConnection &connection) {
        for (const auto &[id, key] : keyed) {
            if (!SessionStatements::setSeenShopKeys(connection, id, key))
                return false;
        }
        for (const auto &[shop, into] : joined) {
            if (!SessionStatements::joinSeenShop(connection, shop, into))
                return false;
        }
        return true;
    });
}

void SqliteSessionStore::forgetSeenShops()
{
    // Like every write, this is dropped on a store opened for reading.
    write([](SessionConnection &connection) { return SessionStatements::forgetSeenShops(connection); });
}

void SqliteSessionStore::commit()
{
    m_queue.commit();
}

void SqliteSessionStore::sync()
{
    m_queue.sync();
}
