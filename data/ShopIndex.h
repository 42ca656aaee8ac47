#pragma once

#include <QStringView>
#include <QtGlobal>
#include <algorithm>
#include <vector>

// One of the shop matcher's indexes: which rows hold a value (a number, a
// name, an address, ...), for up to MaxRows rows; a value that more rows
// share (a hotline, a generic name) holds none from then on.
//
// Kept small for a million shops: a value is known by a 32-bit hash and by
// one of the keys that hold it, which the caller reads to tell two values of
// the same hash apart; a value of one row takes eight bytes and no further
// allocation. The caller says through `holds(key, value)` whether a key
// holds a value, and through `rowOf(key)` which row a key belongs to.
class ShopIndex final
{
public:
    static constexpr int MaxRows = 32;

    // The rows that hold a value.
    struct Rows
    {
        bool overflowed = false; // more than MaxRows did at some time: none are given
        int count = 0;
        quint32 single = 0; // the one row when count is 1
        const std::vector<quint32> *several = nullptr; // the rows when count is 2 or more

        quint32 at(int i) const { return several ? (*several)[size_t(i)] : single; }
    };

    template <typename Holds, typename RowOf>
    void insert(QStringView value, quint32 key, quint32 row, const Holds &holds, const RowOf &rowOf)
    {
        if (value.isEmpty())
            return;
        const quint32 tag = tagOf(value);
        const size_t at = slotOf(tag, value, holds);
        if (at != NoSlot) {
            addRow(at, row, rowOf);
            return;
        }
        if ((m_used + m_dead + 1) * 4 > m_tags.size() * 3)
            grow();
        size_t free = firstSlot(tag);
        while (m_tags[free] != Empty && m_tags[free] != Dead)
            free = (free + 1) & (m_tags.size() - 1);
        if (m_tags[free] == Dead)
            --m_dead;
        m_tags[free] = tag;
        m_refs[free] = key;
        ++m_used;
    }

    template <typename Holds, typename RowOf>
    void erase(QStringView value, quint32 row, const Holds &holds, const RowOf &rowOf)
    {
        if (value.isEmpty() || m_used == 0)
            return;
        const size_t at = slotOf(tagOf(value), value, holds);
        if (at == NoSlot)
            return;
        if (!(m_refs[at] & BucketRef)) {
            if (rowOf(m_refs[at]) == row)
                kill(at);
            return;
        }
        Bucket &bucket = m_buckets[m_refs[at] & ~BucketRef];
        bucket.rows.erase(std::remove(bucket.rows.begin(), bucket.rows.end(), row), bucket.rows.end());
        if (bucket.rows.empty() && !bucket.overflowed) {
            m_freeBuckets.push_back(m_refs[at] & ~BucketRef);
            kill(at);
        }
    }

    template <typename Holds, typename RowOf>
    Rows find(QStringView value, const Holds &holds, const RowOf &rowOf) const
    {
        Rows rows;
        if (value.isEmpty() || m_used == 0)
            return rows;
        const size_t at = slotOf(tagOf(value), value, holds);
        if (at == NoSlot)
            return rows;
        if (!(m_refs[at] & BucketRef)) {
            rows.count = 1;
            rows.single = rowOf(m_refs[at]);
            return rows;
        }
        const Bucket &bucket = m_buckets[m_refs[at] & ~BucketRef];
        rows.overflowed = bucket.overflowed;
        rows.count = int(bucket.rows.size());
        rows.several = &bucket.rows;
        return rows;
    }

    void clear();
    size_t memoryBytes() const;

    // The hash a value is known by; two values may share it.
    static quint32 tagOf(QStringView value);

private:
    static constexpr quint32 Empty = 0;
    static constexpr quint32 Dead = 1;
    static constexpr quint32 BucketRef = 0x80000000u;
    static constexpr size_t NoSlot = size_t(-1);

    // A value that two or more rows held.
    struct Bucket
    {
        quint32 key = 0; // one key that holds the value, to recognise it by
        bool overflowed = false;
        std::vector<quint32> rows;
    };

    size_t firstSlot(quint32 tag) const;
    quint32 keyAt(size_t at) const
    {
        return m_refs[at] & BucketRef ? m_buckets[m_refs[at] & ~BucketRef].key : m_refs[at];
    }

    template <typename Holds> size_t slotOf(quint32 tag, QStringView value, const Holds &holds) const
    {
        if (m_tags.empty())
            return NoSlot;
        for (size_t at = firstSlot(tag);; at = (at + 1) & (m_tags.size() - 1)) {
            if (m_tags[at] == Empty)
                return NoSlot;
            if (m_tags[at] == tag && holds(keyAt(at), value))
                return at;
        }
    }

    template <typename RowOf> void addRow(size_t at, quint32 row, const RowOf &rowOf)
    {
        if (!(m_refs[at] & BucketRef)) {
            const quint32 other = rowOf(m_refs[at]);
            if (other == row)
                return;
            quint32 index;
            if (m_freeBuckets.empty()) {
                index = quint32(m_buckets.size());
                m_buckets.emplace_back();
            } else {
                index = m_freeBuckets.back();
                m_freeBuckets.pop_back();
            }
            m_buckets[index] = Bucket { m_refs[at], false, { other } };
            m_refs[at] = index | BucketRef;
        }
        Bucket &bucket = m_buckets[m_refs[at] & ~BucketRef];
        if (bucket.overflowed || std::find(bucket.rows.begin(), bucket.rows.end(), row) != bucket.rows.end())
            return;
        if (int(bucket.rows.size()) >= MaxRows) {
            bucket.overflowed = true;
            bucket.rows.clear();
            bucket.rows.shrink_to_fit();
            return;
        }
        bucket.rows.push_back(row);
    }

    void kill(size_t at);
    void grow();

    std::vector<quint32> m_tags; // Empty, Dead or a value's hash
    std::vector<quint32> m_refs; // the one key of a value of one row, or its bucket | BucketRef
    std::vector<Bucket> m_buckets;
    std::vector<quint32> m_freeBuckets;
    size_t m_used = 0;
    size_t m_dead = 0;
};
