/*
 * Packs ShopKeys into a Store of fixed 64K-unit UTF-16 blocks and hands out quint32 key numbers.
 * add builds a record from a flags unit, the lengths of all nine texts and the texts themselves.
 * It leaves out the base, road or house number when a flag says it can be cut from the name or the
 * address, and appends the record to the Store. m_starts maps each key number to a start encoded
 * as block and offset. texts and at decode a record back into views or ShopKeys that point into
 * the blocks, which stay in place until clear replaces the Store.
 */
#include "data/PackedShopKeys.h"

#include <QStringView>
#include <algorithm>

namespace {

// A record: a unit of flags, the lengths of the texts, then the texts.
enum Flag : char16_t {
    BaseBeginsName = 1, // the base is the name's first characters
    RoadBeginsAddress = 2, // the road is the address's first characters
    HouseFollowsRoad = 4, // the house number follows the road in the address
};
// The record stores every length, even for texts left out, so the reader knows how much to cut
// from the name or the address. The Text order is also the order of the texts in the record.
enum Text { Name, Base, Branch, Address, District, Road, HouseNumber, Unit, Numbers, TextCount };

// A length below 0x8000 takes one unit, a longer one two.
void putLength(std::vector<char16_t> &out, qsizetype length)
{
    // For example, a length of 40000 is written as 0x8001 (0x8000 | 40000 >> 15) followed by 7232
    // (40000 & 0x7FFF). takeLength rebuilds it as (1 << 15) | 7232 = 40000.
    if (length < 0x8000) {
        out.push_back(char16_t(length));
        return;
    }
    out.push_back(char16_t(0x8000 | (length >> 15)));
    out.push_back(char16_t(length & 0x7FFF));
}

// Advances `at` past the one or two units the length took up.
qsizetype takeLength(const char16_t *&at)
{
    const char16_t first = *at++;
    if (!(first & 0x8000))
        return first;
    return (qsizetype(first & 0x7FFF) << 15) | *at++;
}

QString view(QStringView text)
{
    // An empty view gives a null QString. Any other view becomes a QString over the store's units
    // without copying them, valid for as long as that block lives.
    return text.isEmpty() ? QString() : QString::fromRawData(text.data(), text.size());
}

} // namespace

// Blocks of units that never move once made, so that the keys read back
// stay valid while more are added. A record never spans two blocks; one
// longer than a block gets a block of its own.
class PackedShopKeys::Store
{
public:
    // Blocks of 65536 units fit a 16-bit offset exactly, which is what the low half of a start
    // holds.
    static constexpr size_t BlockUnits = 1 << 16;

    // Where the record now goes: the block in the high half, the offset in
    // the low one.
    quint32 append(const std::vector<char16_t> &record)
    {
        // A record that does not fit in the rest of the current block starts a new one, and the
        // space left in the old block stays unused. This is what keeps a record inside one block.
        if (m_blocks.empty() || m_used + record.size() > m_blocks.back().size) {
            const size_t size = std::max(BlockUnits, record.size());
            m_blocks.push_back(Block { std::make_unique<char16_t[]>(size), size });
            m_used = 0;
        }
        std::copy(record.begin(), record.end(), m_blocks.back().units.get() + m_used);
        // For example, a record at offset 100 of the third block gets the start (2 << 16) | 100 =
        // 131172.
        const quint32 start = (quint32(m_blocks.size() - 1) << 16) | quint32(m_used);
        m_used += record.size();
        return start;
    }

    const char16_t *at(quint32 start) const { return m_blocks[start >> 16].units.get() + (start & 0xFFFF); }

    size_t memoryBytes() const
    {
        // Counts the Block entries the vector has room for, plus every block's units, whether used
        // or not.
        size_t bytes = m_blocks.capacity() * sizeof(Block);
        for (const Block &block : m_blocks)
            bytes += block.size * sizeof(char16_t);
        return bytes;
    }

private:
    struct Block
    {
        std::unique_ptr<char16_t[]> units;
        size_t size;
    };
    std::vector<Block> m_blocks;
    size_t m_used = 0;
};

PackedShopKeys::PackedShopKeys()
    : m_store(std::make_unique<Store>())
{ }

PackedShopKeys::~PackedShopKeys() = default;
PackedShopKeys::PackedShopKeys(PackedShopKeys &&) noexcept = default;
PackedShopKeys &PackedShopKeys::operator=(PackedShopKeys &&) noexcept = default;

quint32 PackedShopKeys::add(const ShopKey &key)
{
    // Each flag marks a text that is a prefix, or a piece after the road, of a text that is stored
    // anyway, so its units are not stored twice.
    char16_t flags = 0;
    // An empty base also starts the name, so the flag is set and the base comes back as the name's
    // first 0 characters.
    if (key.name.startsWith(key.base))
        flags |= BaseBeginsName;
    if (key.address.startsWith(key.road))
        flags |= RoadBeginsAddress;
    // The house number is found only as the text right after the road, so this flag needs the road
    // itself to begin the address.
    if ((flags & RoadBeginsAddress)
        && QStringView(key.address).mid(key.road.size()).startsWith(key.houseNumber))
        flags |= HouseFollowsRoad;
    const QString numbers = key.numbers.join(QLatin1Char(' '));
    const QString *texts[TextCount] = { &key.name, &key.base, &key.branch, &key.address, &key.district,
        &key.road, &key.houseNumber, &key.unit, &numbers };
    const bool kept[TextCount] = { true, !(flags & BaseBeginsName), true, true, true,
        !(flags & RoadBeginsAddress), !(flags & HouseFollowsRoad), true, true };

    // A single buffer per thread keeps its capacity from one add to the next. append copies it
    // into the store, so reusing it does no harm to earlier records.
    static thread_local std::vector<char16_t> record;
    record.clear();
    record.push_back(flags);
    for (const QString *text : texts)
        putLength(record, text->size());
    for (int t = 0; t < TextCount; ++t) {
        if (kept[t]) {
            const char16_t *units = reinterpret_cast<const char16_t *>(texts[t]->constData());
            record.insert(record.end(), units, units + texts[t]->size());
        }
    }
    m_starts.push_back(m_store->append(record));
    // The key number is the record's index in m_starts, so keys count 0, 1, 2 in the order they
    // were added.
    return quint32(m_starts.size() - 1);
}

PackedShopKeys::Texts PackedShopKeys::texts(quint32 key) const
{
    // This reads the record in the same order add wrote it: flags, nine lengths, then the stored
    // texts.
    const char16_t *at = m_store->at(m_starts[key]);
    const char16_t flags = *at++;
    qsizetype lengths[TextCount];
    for (qsizetype &length : lengths)
        length = takeLength(at);
    const auto next = [&at](qsizetype length) {
        const char16_t *text = at;
        at += length;
        return QStringView(text, length);
    };

    Texts out;
    out.name = next(lengths[Name]);
    // For example, with the name "Acme Mall" and the base "Acme", the flag is set and the base is
    // the first 4 characters of the name.
    out.base = flags & BaseBeginsName ? out.name.left(lengths[Base]) : next(lengths[Base]);
    out.branch = next(lengths[Branch]);
    out.address = next(lengths[Address]);
    out.district = next(lengths[District]);
    out.road = flags & RoadBeginsAddress ? out.address.left(lengths[Road]) : next(lengths[Road]);
    // For example, with the address "Main Rd 12", the road "Main Rd " (8 units) and the house
    // number "12", the house number is address.mid(8, 2).
    out.houseNumber = flags & HouseFollowsRoad ? out.address.mid(lengths[Road], lengths[HouseNumber])
                                               : next(lengths[HouseNumber]);
    out.unit = next(lengths[Unit]);
    out.numbers = next(lengths[Numbers]);
    return out;
}

ShopKey PackedShopKeys::at(quint32 key) const
{
    const Texts texts = this->texts(key);
    ShopKey out;
    out.name = view(texts.name);
    out.base = view(texts.base);
    out.branch = view(texts.branch);
    out.address = view(texts.address);
    out.district = view(texts.district);
    out.road = view(texts.road);
    out.houseNumber = view(texts.houseNumber);
    out.unit = view(texts.unit);
    // The blank-joined numbers are split back, and empty pieces are dropped.
    for (const QStringView number : texts.numbers.split(u' ', Qt::SkipEmptyParts))
        out.numbers.append(view(number));
    return out;
}

void PackedShopKeys::clear()
{
    // Replacing the Store frees all of its blocks, so every view and ShopKey read before this no
    // longer points to valid memory.
    m_store = std::make_unique<Store>();
    m_starts.clear();
    m_starts.shrink_to_fit();
}

size_t PackedShopKeys::memoryBytes() const
{
    // Adds the objects themselves to the store's heap and to the capacity of m_starts.
    return sizeof(*this) + sizeof(Store) + m_store->memoryBytes() + m_starts.capacity() * sizeof(quint32);
}
