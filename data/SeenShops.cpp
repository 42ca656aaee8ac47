/*
 * Keeps shops as three parallel columns (matcher row, id, first run) that share one position, so a
 * row number found by the matcher indexes the id and run directly. `offer` looks among all shops
 * and gives an unknown one the next id. `findEarlier` skips shops first seen in the current run.
 */
#include "data/SeenShops.h"

#include <algorithm>

void SeenShops::add(qint64 id, const ShopKey &key, qint64 firstRunId)
{
    // size() is read before the pushes, so the new matcher row number equals the shop's index in
    // m_ids and m_firstRuns.
    m_matcher.add(size(), key);
    m_ids.push_back(id);
    m_firstRuns.push_back(firstRunId);
    // Ids read from the store may come in any order; the next id stays above the highest one seen.
    m_nextId = std::max(m_nextId, id + 1);
}

qint64 SeenShops::findEarlier(const ShopKey &key) const
{
    const int shop
        = m_matcher.find(key, [this](int row) { return m_firstRuns[size_t(row)] != m_currentRun; });
    return shop < 0 ? 0 : m_ids[size_t(shop)];
}

qint64 SeenShops::find(const ShopKey &key) const
{
    const int shop = m_matcher.find(key, [](int) { return true; });
    return shop < 0 ? 0 : m_ids[size_t(shop)];
}

SeenShopRecord SeenShops::offer(const ShopKey &key)
{
    SeenShopRecord record;
    record.id = find(key);
    if (record.id != 0)
        return record;
    record.id = m_nextId;
    record.isNew = true;
    record.key = key;
    add(record.id, key, m_currentRun);
    return record;
}

void SeenShops::clear()
{
    m_matcher.clear();
    // m_nextId is kept, so ids given after clearing never repeat earlier ones.
    m_ids = {};
    m_firstRuns = {};
}

size_t SeenShops::memoryBytes() const
{
    return sizeof(*this) - sizeof(ShopMatcher) + m_matcher.memoryBytes()
        + (m_ids.capacity() + m_firstRuns.capacity()) * sizeof(qint64);
}
