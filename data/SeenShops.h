#pragma once

#include "data/SessionRecord.h"
#include "data/ShopMatcher.h"

#include <QtGlobal>
#include <vector>

// The lasting list of shops seen: every shop an accepted row of any run has
// brought, kept beyond the runs themselves, so that a run can leave out the
// listings of shops collected before ("只采新商家"). Whether a listing is a
// shop of the list goes by the cross-map merge's own rules and indexes
// (ShopMatcher): a shop is found in a million as fast as in a thousand.
//
// Built by the session store as it reads the list, then used on one thread.
class SeenShops final
{
public:
    // A shop as the store keeps it: its id, the keys of the row that first
    // brought it and the run that row came from.
    void add(qint64 id, const ShopKey &key, qint64 firstRunId);

    // The run collecting now: the shops first seen in it are the result
    // table's business, not the list's.
    void setCurrentRun(qint64 runId) { m_currentRun = runId; }
    qint64 currentRun() const { return m_currentRun; }

    // The shop, first seen in an earlier run, that the listing is; 0 for none.
    qint64 findEarlier(const ShopKey &key) const;
    // The same among the shops of every run, this one included.
    qint64 find(const ShopKey &key) const;
    // A row the table accepted: a shop of the list seen again, or a new shop
    // of the current run under the next id, which the store is to keep.
    SeenShopRecord offer(const ShopKey &key);

    int size() const { return int(m_ids.size()); }
    bool isEmpty() const { return m_ids.empty(); }
    // Forgets every shop; ids are not given twice.
    void clear();
    // What the list holds of the heap.
    size_t memoryBytes() const;

private:
    ShopMatcher m_matcher; // a row for each shop, in the order of m_ids
    std::vector<qint64> m_ids;
    std::vector<qint64> m_firstRuns;
    qint64 m_nextId = 1;
    qint64 m_currentRun = 0;
};
