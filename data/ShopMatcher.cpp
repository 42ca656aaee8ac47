#include "data/ShopMatcher.h"

#include "data/TextSimilarity.h"

#include <QVarLengthArray>
#include <algorithm>

namespace {
// At most one character in five differs: "小龙坎老火锅" and "小龙坎火锅", not
// "老王烧烤" and "老李烧烤".
constexpr double AlikeNames = 0.8;
constexpr double NearNames = 0.5;
constexpr double AlikeAddresses = 0.8;
// Shorter than this, one text inside another says nothing ("店", "路").
constexpr int MinHeldLength = 2;
constexpr int MinHeldAddressLength = 4;

bool holds(const QString &a, const QString &b, int minLength)
{
    const QString &shorter = a.size() < b.size() ? a : b;
    const QString &longer = a.size() < b.size() ? b : a;
    return shorter.size() >= minLength && longer.contains(shorter);
}

// A name begins with its brand and ends with its trade: "海底捞" is
// "海底捞火锅" written short, "便利店" is no short form of "7-ELEVEn便利店".
bool begins(const QString &a, const QString &b, int minLength)
{
    const QString &shorter = a.size() < b.size() ? a : b;
    const QString &longer = a.size() < b.size() ? b : a;
    return shorter.size() >= minLength && longer.startsWith(shorter);
}

bool unitsAgree(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty() || a == b)
        return true;
    const QString &shorter = a.size() < b.size() ? a : b;
    const QString &longer = a.size() < b.size() ? b : a;
    return longer.startsWith(shorter + QLatin1Char('-'));
}

// "春熙路" of the tail "春熙路店" or "春熙路分店"; empty when the tail is no branch.
QString branchOfTail(const QString &tail)
{
    QString branch = tail;
    for (const QString &ending : { QStringLiteral("分店"), QStringLiteral("门店"), QStringLiteral("店") }) {
        if (branch.endsWith(ending)) {
            branch.chop(ending.size());
            return branch;
        }
    }
    return QString();
}

int commonPrefixLength(const QString &a, const QString &b)
{
    const int size = int(std::min(a.size(), b.size()));
    int i = 0;
    while (i < size && a.at(i) == b.at(i))
        ++i;
    return i;
}

ShopMatcher::NameMatch compareBases(const QString &a, const QString &b)
{
    using NameMatch = ShopMatcher::NameMatch;
    if (a == b)
        return NameMatch::Same;
    if (begins(a, b, MinHeldLength))
        return NameMatch::Agree;
    // The brand comes first: "钟记豆花饭" is not "贺记豆花饭".
    if (commonPrefixLength(a, b) < MinHeldLength)
        return NameMatch::Different;
    const double similarity = TextSimilarity::similarity(a, b);
    if (similarity >= AlikeNames)
        return NameMatch::Alike;
    return similarity >= NearNames ? NameMatch::Near : NameMatch::Different;
}

// A name not marking its branch that ends with a place and "店"
// ("瑞幸咖啡红星路店"), with a name before the place.
bool endsWithPlace(const QString &name)
{
    const QString tail = branchOfTail(name);
    return tail.size() >= 2 * MinHeldLength && ShopKey::looksLikePlace(tail);
}

int commonSuffixLength(const QString &a, const QString &b)
{
    const int size = int(std::min(a.size(), b.size()));
    int i = 0;
    while (i < size && a.at(a.size() - 1 - i) == b.at(b.size() - 1 - i))
        ++i;
    return i;
}

// The branch of `name`, not marked in it, as the other side marks `branch`
// on `base`: that very branch at the end, after any base ("中国移动" of
// "中国移动红星路店" beside "中国移动营业厅(红星路店)"); or, after the same
// base, a place ending with "店". Any other tail ("火锅" after "海底捞",
// "便利店" after "7-ELEVEn") is part of the name. Sets *nameBase to the name's base when a branch is found.
QString branchAfter(const QString &name, const QString &base, const QString &branch, QString *nameBase)
{
    for (const QString &ending :
        { QStringLiteral("分店"), QStringLiteral("门店"), QStringLiteral("店"), QString() }) {
        const QString tail = branch + ending;
        if (name.size() - tail.size() >= MinHeldLength && name.endsWith(tail)) {
            *nameBase = name.left(name.size() - tail.size());
            return branch;
        }
    }
    if (!base.isEmpty() && name.size() > base.size() && name.startsWith(base)) {
        const QString tailBranch = branchOfTail(name.mid(base.size()));
        if (ShopKey::looksLikePlace(tailBranch)) {
            *nameBase = base;
            return tailBranch;
        }
    }
    return QString();
}

} // namespace

QString ShopMatcher::branchOf(const ShopKey &key)
{
    // The branch's last three characters: a branch marked in one name and
    // written straight after another ("海底捞(蜀汉路店)", "海底捞火锅蜀汉路店")
    // meet there, whatever stands before the place.
    if (!key.branch.isEmpty())
        return key.branch.right(3);
    if (!endsWithPlace(key.name))
        return QString();
    return branchOfTail(key.name).right(3);
}

QString ShopMatcher::siteOf(const ShopKey &key)
{
    // Roads compare by one holding the other ("中山广场春熙路", "春熙路"), so
    // the index goes by the house number and the road's last two characters.
    if (key.houseNumber.isEmpty())
        return QString();
    return key.houseNumber + QLatin1Char('|') + key.road.right(2);
}

template <typename Take> void ShopMatcher::forEachValue(const ShopKey &key, const Take &take)
{
    for (const QString &number : key.numbers)
        take(ByNumber, QStringView(number));
    take(ByName, QStringView(key.name));
    take(ByName, QStringView(key.base));
    take(ByAddress, QStringView(key.address));
    take(BySite, QStringView(siteOf(key)));
    take(ByBranch, QStringView(branchOf(key)));
}

void ShopMatcher::add(int row, const ShopKey &key)
{
    const quint32 k = m_keys.add(key);
    if (size_t(row) >= m_firstKey.size())
        m_firstKey.resize(size_t(row) + 1, None);
    m_keyRow.push_back(quint32(row));
    m_nextKey.push_back(m_firstKey[size_t(row)]);
    m_firstKey[size_t(row)] = k;
    index(key, k, quint32(row));
}

bool ShopMatcher::keyHolds(Kind kind, quint32 k, QStringView value) const
{
    // Read where the keys are kept; only a branch needs a whole key.
    const PackedShopKeys::Texts texts = m_keys.texts(k);
    switch (kind) {
    case ByNumber:
        for (const QStringView number : texts.numbers.split(u' ', Qt::SkipEmptyParts)) {
            if (number == value)
                return true;
        }
        return false;
    case ByName:
        return texts.name == value || texts.base == value;
    case ByAddress:
        return texts.address == value;
    case BySite: {
        // As siteOf writes it: the house number, "|" and the road's end.
        const QStringView roadEnd = texts.road.right(2);
        return !texts.houseNumber.isEmpty() && value.size() == texts.houseNumber.size() + 1 + roadEnd.size()
            && value.startsWith(texts.houseNumber) && value[texts.houseNumber.size()] == u'|'
            && value.endsWith(roadEnd);
    }
    case ByBranch:
        return branchOf(m_keys.at(k)) == value;
    case KindCount:
        break;
    }
    return false;
}

void ShopMatcher::index(const ShopKey &key, quint32 k, quint32 row)
{
    forEachValue(key, [&](Kind kind, QStringView value) {
        m_indexes[kind].insert(
            value, k, row, [this, kind](quint32 key, QStringView v) { return keyHolds(kind, key, v); },
            [this](quint32 key) { return m_keyRow[key]; });
    });
}

ShopIndex::Rows ShopMatcher::rowsOf(Kind kind, QStringView value) const
{
    return m_indexes[kind].find(
        value, [this, kind](quint32 key, QStringView v) { return keyHolds(kind, key, v); },
        [this](quint32 key) { return m_keyRow[key]; });
}

void ShopMatcher::remove(int row)
{
    if (row < 0 || size_t(row) >= m_firstKey.size())
        return;
    for (quint32 k = m_firstKey[size_t(row)]; k != None; k = m_nextKey[k]) {
        forEachValue(m_keys.at(k), [&](Kind kind, QStringView value) {
            m_indexes[kind].erase(
                value, quint32(row),
                [this, kind](quint32 key, QStringView v) { return keyHolds(kind, key, v); },
                [this](quint32 key) { return m_keyRow[key]; });
        });
    }
    m_firstKey[size_t(row)] = None;
}

void ShopMatcher::clear()
{
    m_keys.clear();
    m_keyRow = {};
    m_nextKey = {};
    m_firstKey = {};
    for (ShopIndex &index : m_indexes)
        index.clear();
}

size_t ShopMatcher::memoryBytes() const
{
    size_t bytes = sizeof(*this) + m_keys.memoryBytes()
        + (m_keyRow.capacity() + m_nextKey.capacity() + m_firstKey.capacity()) * sizeof(quint32);
    for (const ShopIndex &index : m_indexes)
        bytes += index.memoryBytes() - sizeof(ShopIndex);
    return bytes;
}

bool ShopMatcher::isCommonNumber(const QString &number) const
{
    if (ShopKey::isHotline(number))
        return true;
    const ShopIndex::Rows rows = rowsOf(ByNumber, number);
    return rows.overflowed || rows.count > 1;
}

ShopMatcher::NameMatch ShopMatcher::compareNames(const ShopKey &a, const ShopKey &b)
{
    if (a.name == b.name) {
        // Also unmarked, a name that ends with a place and "店" names a branch.
        const bool branch = !a.branch.isEmpty() || !b.branch.isEmpty() || endsWithPlace(a.name);
        return branch ? NameMatch::SameBranch : NameMatch::Same;
    }
    QString baseA = a.base;
    QString baseB = b.base;
    QString branchA = a.branch;
    QString branchB = b.branch;
    // A branch one side marks shows where the other side's unmarked one starts.
    if (a.branch.isEmpty() && !b.branch.isEmpty())
        branchA = branchAfter(a.name, b.base, b.branch, &baseA);
    else if (b.branch.isEmpty() && !a.branch.isEmpty())
        branchB = branchAfter(b.name, a.base, a.branch, &baseB);
    if (a.branch.isEmpty() && b.branch.isEmpty()) {
        // Neither marked: one place at both ends ("星巴克咖啡牛市口路店",
        // "星巴克牛市口路店"), or one stem with two places after it
        // ("老码头火锅春熙路店", "老码头火锅建设路店").
        const int end = commonSuffixLength(a.name, b.name);
        const QString ending = branchOfTail(a.name.right(end));
        const int stem = commonPrefixLength(a.name, b.name);
        const QString tailA = branchOfTail(a.name.mid(stem));
        const QString tailB = branchOfTail(b.name.mid(stem));
        if (ending.size() >= MinHeldLength && ShopKey::looksLikePlace(ending)
            && a.name.size() - end >= MinHeldLength && b.name.size() - end >= MinHeldLength) {
            baseA = a.name.left(a.name.size() - end);
            baseB = b.name.left(b.name.size() - end);
            branchA = branchB = ending;
        } else if (stem >= MinHeldLength && ShopKey::looksLikePlace(tailA)
            && ShopKey::looksLikePlace(tailB)) {
            baseA = baseB = a.name.left(stem);
            branchA = tailA;
            branchB = tailB;
        }
    }
    const NameMatch bases = compareBases(baseA, baseB);
    if (bases == NameMatch::Different)
        return NameMatch::Different;
    if (!branchA.isEmpty() && !branchB.isEmpty()) {
        // "人民路二" is another branch than "人民路".
        if (branchA != branchB)
            return NameMatch::Conflict;
        // A chain's branch is named once: "海底捞(蜀汉路店)" is
        // "海底捞火锅(蜀汉路店)".
        return bases >= NameMatch::Alike ? NameMatch::SameBranch : bases;
    }
    // A branch on one side only.
    return std::min(bases, NameMatch::Agree);
}

ShopMatcher::AddressMatch ShopMatcher::compareAddresses(const ShopKey &a, const ShopKey &b)
{
    if (!a.district.isEmpty() && !b.district.isEmpty() && a.district != b.district)
        return AddressMatch::Conflict;
    if (a.address.isEmpty() || b.address.isEmpty())
        return AddressMatch::Unknown;
    if (a.address == b.address)
        return AddressMatch::Same;
    if (!a.houseNumber.isEmpty() && !b.houseNumber.isEmpty()) {
        if (a.houseNumber != b.houseNumber || !holds(a.road, b.road, 1))
            return AddressMatch::Conflict;
        // Two shops of one building: "L4-122" is not "L2-127"; "2" may be
        // written short for "2-201".
        if (!unitsAgree(a.unit, b.unit))
            return AddressMatch::Conflict;
        return AddressMatch::Agree;
    }
    if (holds(a.address, b.address, MinHeldAddressLength)
        || TextSimilarity::similarity(a.address, b.address) >= AlikeAddresses)
        return AddressMatch::Agree;
    return AddressMatch::Different;
}

int ShopMatcher::score(const ShopKey &listing, const ShopKey &known) const
{
    const NameMatch name = compareNames(listing, known);
    const AddressMatch address = compareAddresses(listing, known);
    if (name == NameMatch::Conflict || address == AddressMatch::Conflict)
        return -1;
    if (name == NameMatch::Different)
        return 0;

    bool sharedSpecific = false;
    bool sharedAny = false;
    for (const QString &number : listing.numbers) {
        if (!known.numbers.contains(number))
            continue;
        sharedAny = true;
        if (!isCommonNumber(number))
            sharedSpecific = true;
    }
    const auto hasOwnNumber = [](const ShopKey &key) {
        return std::any_of(key.numbers.cbegin(), key.numbers.cend(),
            [](const QString &number) { return !ShopKey::isHotline(number); });
    };
    const bool numbersDisagree = !sharedAny && hasOwnNumber(listing) && hasOwnNumber(known);

    bool same = false;
    if (sharedSpecific)
        same = name >= NameMatch::Agree || (name == NameMatch::Alike && address >= AddressMatch::Unknown)
            || address >= AddressMatch::Agree;
    if (name == NameMatch::SameBranch)
        same = true;
    if (name >= NameMatch::Same && address >= AddressMatch::Agree)
        same = true;
    if (name >= NameMatch::Alike && address == AddressMatch::Same)
        same = true;
    if (name == NameMatch::Agree && address == AddressMatch::Agree && !numbersDisagree)
        same = true;
    if (name == NameMatch::Near && address == AddressMatch::Same && !numbersDisagree)
        same = true;
    if (!same)
        return 0;
    return (sharedSpecific ? 16 : 0) + 4 * int(name) + int(address);
}

int ShopMatcher::find(const ShopKey &key, const std::function<bool(int row)> &eligible) const
{
    QVarLengthArray<int, 64> candidates;
    const auto take = [&](Kind kind, QStringView value) {
        if (kind == ByNumber && ShopKey::isHotline(value))
            return;
        const ShopIndex::Rows rows = rowsOf(kind, value);
        for (int i = 0; i < rows.count; ++i)
            candidates.append(int(rows.at(i)));
    };
    forEachValue(key, take);
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    int bestRow = -1;
    int bestScore = 0;
    bool tied = false;
    for (const int row : candidates) {
        if (!eligible(row))
            continue;
        int rowScore = 0;
        for (quint32 k = m_firstKey[size_t(row)]; k != None; k = m_nextKey[k]) {
            const int s = score(key, m_keys.at(k));
            if (s < 0) {
                rowScore = 0;
                break;
            }
            rowScore = std::max(rowScore, s);
        }
        if (rowScore > bestScore) {
            bestRow = row;
            bestScore = rowScore;
            tied = false;
        } else if (rowScore > 0 && rowScore == bestScore) {
            tied = true;
        }
    }
    return tied ? -1 : bestRow;
}
