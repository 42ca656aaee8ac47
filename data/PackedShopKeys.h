#pragma once

#include "data/ShopKey.h"

#include <QStringView>
#include <QtGlobal>
#include <memory>
#include <vector>

// Many listings' ShopKeys in little memory. Every text of every key goes
// into one UTF-16 store, a key as a record of its texts' lengths followed by
// the texts; the base of a name, the road and the house number are kept as
// the parts of the name and the address they are, and the numbers as one
// text. A key read back points into the store instead of copying it, and
// stays valid until clear(). Title and place, which the matcher does not
// compare, are left out.
class PackedShopKeys final
{
public:
    PackedShopKeys();
    ~PackedShopKeys();
    PackedShopKeys(PackedShopKeys &&) noexcept;
    PackedShopKeys &operator=(PackedShopKeys &&) noexcept;

    // The key's number, counting from 0.
    quint32 add(const ShopKey &key);
    ShopKey at(quint32 key) const;
    // The texts of a key where the store keeps them, the numbers as one text
    // separated by blanks, without making a ShopKey.
    struct Texts
    {
        QStringView name, base, branch, address, district, road, houseNumber, unit, numbers;
    };
    Texts texts(quint32 key) const;
    int size() const { return int(m_starts.size()); }
    void clear();
    // What the keys hold of the heap.
    size_t memoryBytes() const;

private:
    class Store;
    std::unique_ptr<Store> m_store;
    std::vector<quint32> m_starts; // where each key's record begins in the store
};
