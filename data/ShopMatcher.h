#pragma once

#include "data/PackedShopKeys.h"
#include "data/ShopIndex.h"
#include "data/ShopKey.h"

#include <QString>
#include <functional>
#include <vector>

// Finds the row of the result table that holds the same shop as a listing of
// another map. A row may hold listings of several maps; the listing is
// compared with each of them.
//
// Names are compared as ShopKey writes them, the brand first: one name
// agrees with another that begins it ("海底捞", "海底捞火锅"; not "便利店",
// "7-ELEVEn便利店"); with the same first two characters they are alike when
// at most one character in five differs ("小龙坎老火锅", "小龙坎火锅") and near
// when half of them do ("赵家茶馆", "赵家茶楼"). A branch counts where a name
// marks it, where it ends with the branch the other name marks, or, for two
// unmarked names, as the place before "店" that both end with or that
// follows their common beginning.
//
// Conflicts keep a listing out of a row, whatever else they share:
// - branches that differ ("(春熙路店)", "建设路店"): a chain's branches share
//   its 400 number and often a common line;
// - addresses in different districts: a generic name in two districts;
// - different house numbers, roads, or shops of one building ("L4-122",
//   "L2-127").
// Without a conflict, the listing is the same shop when:
// 1. they have a number in common that is neither a 400/800 number nor on
//    several rows of the table (a chain's common line), and the names agree,
//    or are alike and the addresses do not differ, or are near and the
//    addresses agree;
// 2. they have the same name with the same branch ("肯德基(春熙路店)",
//    "肯德基春熙路店"): a branch is named once, also without an address;
// 3. they have the same name and addresses that agree: a shop without a
//    number on one map;
// 4. the names are alike and the address is the same;
// 5. the names agree and the addresses too, unless both have numbers and
//    none in common;
// 6. the names are near, the address is the same and the numbers do not
//    disagree as in 5.
// Addresses agree when their house number and road are the same, or, for
// one without a house number, when one holds the other or they are alike.
//
// Of several rows that qualify, the one with the most evidence wins, and
// none when two have as much: a wrong merge spoils two rows.
//
// Every lookup goes through hash indexes by number, name, address, house
// number and branch, never over the rows. An index entry shared by more
// than MaxBucketRows rows (a hotline, a generic name) gives no candidates.
// The keys are packed (PackedShopKeys) and the indexes small (ShopIndex), so
// that one matcher serves the result table's rows and the million shops of
// the lasting list of shops seen (SeenShops) alike.
class ShopMatcher final
{
public:
    static constexpr int MaxBucketRows = ShopIndex::MaxRows;

    // Rows are counted from 0. A row's listings are added one by one.
    void add(int row, const ShopKey &key);
    void remove(int row);
    void clear();
    // What the keys and indexes hold of the heap.
    size_t memoryBytes() const;

    // The row of the same shop among the rows `eligible` admits, or -1.
    int find(const ShopKey &key, const std::function<bool(int row)> &eligible) const;

    // How a listing compares with one of a row's listings.
    enum class NameMatch { Different, Near, Alike, Agree, Same, SameBranch, Conflict };
    enum class AddressMatch { Different, Unknown, Agree, Same, Conflict };
    static NameMatch compareNames(const ShopKey &a, const ShopKey &b);
    static AddressMatch compareAddresses(const ShopKey &a, const ShopKey &b);

private:
    // The indexes, each by one kind of value of a key.
    enum Kind { ByNumber, ByName, ByAddress, BySite, ByBranch, KindCount };
    static constexpr quint32 None = 0xFFFFFFFFu;

    static QString siteOf(const ShopKey &key);
    static QString branchOf(const ShopKey &key);
    // Calls take(kind, value) for every value a key is indexed by.
    template <typename Take> static void forEachValue(const ShopKey &key, const Take &take);
    // Whether the key holds the value among its values of that kind.
    bool keyHolds(Kind kind, quint32 key, QStringView value) const;
    // Enters the values of `key`, kept as number k, for the row.
    void index(const ShopKey &key, quint32 k, quint32 row);
    bool isCommonNumber(const QString &number) const;
    // A score above 0 when the two are the same shop, 0 when they are not,
    // and -1 when they conflict.
    int score(const ShopKey &listing, const ShopKey &known) const;
    ShopIndex::Rows rowsOf(Kind kind, QStringView value) const;

    PackedShopKeys m_keys;
    std::vector<quint32> m_keyRow; // each key's row
    std::vector<quint32> m_nextKey; // the next key of the same row, or None
    std::vector<quint32> m_firstKey; // each row's first key, or None
    ShopIndex m_indexes[KindCount];
};
