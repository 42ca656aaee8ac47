#include "export/ContactCache.h"

#include "data/ResultTable.h"

#include <QThread>
#include <chrono>
#include <thread>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {
// As nice as the builds beside it: well behind the window, yet not starved.
[[maybe_unused]] constexpr int kNice = 10;
} // namespace

ContactCache::ContactCache(Reader reader, QObject *parent)
    : QObject(parent)
    , m_reader(std::move(reader))
{
    m_worker = QThread::create([this] {
#ifdef Q_OS_LINUX
        // The reading goes behind the window's thread and the page's. Linux
        // gives ordinary threads no priorities (QThread's are a no-op
        // there); a thread's nice value is what it weighs. A cell not read in
        // time is read by the export itself.
        setpriority(PRIO_PROCESS, id_t(gettid()), kNice);
#endif
        work();
    });
    m_worker->setObjectName(QStringLiteral("ContactCache"));
    m_worker->start(QThread::LowPriority);
}

ContactCache::~ContactCache()
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_worker->wait();
    delete m_worker;
}

void ContactCache::follow(const ResultTable &table)
{
    // The table announces a row by its grid row, the header being row 0.
    connect(&table, &ResultTable::rowAdded, this,
        [this](int number, const QString &, const QString &contact) { add(number - 1, contact); });
    // The table's columns are shared, not copied: this costs the window
    // nothing however many rows a stored session puts back.
    const auto readAll
        = [this, &table] { replaceAll(table.snapshot().columns[TableSnapshot::ContactColumn]); };
    connect(&table, &QAbstractItemModel::modelReset, this, readAll);
    readAll();
}

void ContactCache::add(int row, const QString &cell)
{
    if (row < 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.push_back({ Queued::Cell, row, cell, {} });
    }
    m_wake.notify_one();
}

void ContactCache::replaceAll(const QList<QString> &cells)
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.clear();
        m_queue.push_back({ Queued::Reset, 0, QString(), {} });
        m_queue.push_back({ Queued::Rows, 0, QString(), cells });
    }
    m_wake.notify_one();
}

const ContactCache::Kept *ContactCache::keptRow(int row, const QString &cell) const
{
    if (row < 0 || size_t(row) >= m_kept.size())
        return nullptr;
    const Kept &kept = m_kept[size_t(row)];
    // The same characters (the table's cell, shared) or the same text.
    if (!kept.read || (kept.cell.constData() != cell.constData() && kept.cell != cell))
        return nullptr;
    return &kept;
}

bool ContactCache::find(int row, const QString &cell, ContactFields *fields) const
{
    std::shared_lock<std::shared_mutex> lock(m_keptMutex);
    const Kept *kept = keptRow(row, cell);
    if (!kept)
        return false;
    *fields = kept->fields;
    return true;
}

int ContactCache::size() const
{
    std::shared_lock<std::shared_mutex> lock(m_keptMutex);
    return m_keptCount;
}

bool ContactCache::waitUntilIdle(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    return m_idle.wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [this] { return m_queue.empty() && !m_reading; });
}

void ContactCache::work()
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop)
            return;
        // One cell at a time, so that a reset or the end never waits for a
        // whole table.
        Queued &front = m_queue.front();
        const Queued::Kind kind = front.kind;
        const int row = front.row;
        QString cell;
        if (kind != Queued::Rows) {
            cell = front.cell;
            m_queue.pop_front();
        } else if (row < front.rows.size()) {
            cell = front.rows[row];
            if (++front.row >= front.rows.size())
                m_queue.pop_front();
        } else {
            m_queue.pop_front(); // a table without rows
            if (m_queue.empty())
                m_idle.notify_all();
            continue;
        }
        m_reading = true;
        lock.unlock();
        if (kind == Queued::Reset) {
            std::unique_lock<std::shared_mutex> write(m_keptMutex);
            m_kept = std::vector<Kept>();
            m_keptCount = 0;
        } else {
            bool kept = false;
            {
                std::shared_lock<std::shared_mutex> read(m_keptMutex);
                kept = keptRow(row, cell) != nullptr;
            }
            if (!kept) {
                ContactFields fields = m_reader(cell);
                std::unique_lock<std::shared_mutex> write(m_keptMutex);
                if (size_t(row) >= m_kept.size())
                    m_kept.resize(size_t(row) + 1);
                Kept &entry = m_kept[size_t(row)];
                m_keptCount += entry.read ? 0 : 1;
                entry = { cell, std::move(fields), true };
            }
        }
        lock.lock();
        m_reading = false;
        if (m_queue.empty())
            m_idle.notify_all();
    }
}

ContactCache::Lookup::Lookup(const ContactCache *cache)
    : m_cache(cache)
{
    if (m_cache)
        m_lock = std::shared_lock<std::shared_mutex>(m_cache->m_keptMutex);
}

const ContactFields &ContactCache::Lookup::fields(int row, const QString &cell)
{
    if (!m_cache) {
        m_read = ContactFields::of(cell);
        return m_read;
    }
    if (++m_looked % kBatch == 0) {
        // Lets the worker keep what it read meanwhile.
        m_lock.unlock();
        std::this_thread::yield();
        m_lock.lock();
    }
    if (const Kept *kept = m_cache->keptRow(row, cell))
        return kept->fields;
    m_read = m_cache->m_reader(cell);
    return m_read;
}
