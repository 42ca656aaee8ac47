/*
 * Backs ShopIndex's open-addressing table, whose size stays a power of two so a mask can wrap the
 * probe. tagOf hashes a value to a tag, firstSlot picks where its linear probe starts, kill
 * retires a slot, and grow rebuilds the table larger. Tags 0 and 1 are kept for Empty and Dead.
 */
#include "data/ShopIndex.h"

#include <QHashFunctions>

quint32 ShopIndex::tagOf(QStringView value)
{
    const size_t hash = qHash(value, size_t(0));
    const quint32 tag = quint32(hash) ^ quint32(quint64(hash) >> 32);
    // A hash of 0 or 1 becomes 2 or 3, so tags 2 and 3 are shared by more values; holds() still
    // tells them apart.
    return tag < 2 ? tag + 2 : tag;
}

size_t ShopIndex::firstSlot(quint32 tag) const
{
    // Fibonacci hashing spreads the tags' bits over the table.
    return size_t((quint64(tag) * 0x9E3779B97F4A7C15ull) >> 32) & (m_tags.size() - 1);
}

void ShopIndex::kill(size_t at)
{
    // The slot turns Dead rather than Empty so that probes for values placed past it keep going;
    // insert may reuse it.
    m_tags[at] = Dead;
    --m_used;
    ++m_dead;
}

void ShopIndex::grow()
{
    // Twice the values in use, never less than 16 slots; dead ones are dropped.
    size_t size = 16;
    // The new size is at least 8/3 of the values in use plus one. With 20 in use, 168 is needed:
    // 16 and 32 slots fall short (48, 96), so 64 (192) is taken.
    while (size * 3 < (m_used + 1) * 8)
        size *= 2;
    std::vector<quint32> tags(size, Empty);
    std::vector<quint32> refs(size, 0);
    tags.swap(m_tags);
    refs.swap(m_refs);
    m_dead = 0;
    for (size_t i = 0; i < tags.size(); ++i) {
        if (tags[i] == Empty || tags[i] == Dead)
            continue;
        size_t at = firstSlot(tags[i]);
        while (m_tags[at] != Empty)
            at = (at + 1) & (m_tags.size() - 1);
        m_tags[at] = tags[i];
        m_refs[at] = refs[i];
    }
}

void ShopIndex::clear()
{
    *this = ShopIndex();
}

size_t ShopIndex::memoryBytes() const
{
    size_t bytes = sizeof(*this)
        + (m_tags.capacity() + m_refs.capacity() + m_freeBuckets.capacity()) * sizeof(quint32)
        + m_buckets.capacity() * sizeof(Bucket);
    for (const Bucket &bucket : m_buckets)
        bytes += bucket.rows.capacity() * sizeof(quint32);
    return bytes;
}
