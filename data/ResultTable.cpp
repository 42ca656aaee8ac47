/*
 * Stores the collected listings column by column and decides, listing by listing, whether each is
 * refused, merged into a row of another map, left out as seen before, or written as a new row.
 * addListing runs its filters first, then the duplicate test against m_rowKeys (rows of no map)
 * and m_listingMaps (rows of named maps, map by map), then ShopMatcher, then SeenShops. indexRow,
 * unindexRow, noteListing and forgetRow keep those indexes in step with m_columns and m_rowMaps
 * whenever a row is written, overwritten, cleared or restored. The shared m_counters.rowCount
 * picks the grid row each new listing goes to.
 */
#include "data/ResultTable.h"

#include "data/INumberReader.h"
#include "data/ITableRules.h"
#include "data/Pcre.h"
#include "data/SeenShops.h"
#include "data/TextHelpers.h"

#include <algorithm>

namespace {
// A fresh grid column's width before the header is set up.
constexpr int DefaultColumnWidth = 64;
// The columns of a listing, "编号" to "关键字" (grid columns 1..6); "来源"
// follows them.
constexpr int ListingColumns = TableSnapshot::ColumnCount;
constexpr int ContactCell = 2; // m_columns index of "联系方式"
constexpr int AddressCell = 3; // "地址"
constexpr int SourceCell = 6; // "来源"
// sourcesText joins with it and mapsOf splits on it, so a "来源" cell put back by restoreRows reads
// back into the same map bits.
const QString sourceSeparator = QStringLiteral("、");

// The empty text is contained in nothing.
bool containsText(const QString &text, const QString &part)
{
    return !part.isEmpty() && text.contains(part);
}

// With mobileOnly, keeps only the runs of "1" and ten digits, each followed by a space, and sets
// *keep false when the contact is blank or holds none; "座机 0571-8888 13912345678" gives
// "13912345678 ". Otherwise separators become spaces and "(" gets a space before it, so "A/B(x)"
// gives "A B (x)", and *keep stays true.
QString cleanContact(QString contact, bool mobileOnly, bool *keep)
{
    *keep = true;
    if (mobileOnly) {
        if (trimText(contact).isEmpty()) {
            *keep = false;
            return QString();
        }
        QString mobiles;
        for (const QString &number : Pcre::allMatches(QStringLiteral("1\\d{10}"), contact))
            mobiles += number + QLatin1Char(' ');
        if (mobiles.isEmpty())
            *keep = false;
        return mobiles;
    }
    contact.replace(QLatin1Char(','), QLatin1Char(' '));
    contact.replace(QChar(0xFF0C), QLatin1Char(' '));
    contact.replace(QLatin1Char(';'), QLatin1Char(' '));
    contact.replace(QLatin1Char('|'), QLatin1Char(' '));
    contact.replace(QLatin1Char('/'), QLatin1Char(' '));
    contact.replace(QLatin1Char('('), QStringLiteral(" ("));
    return trimText(contact);
}
} // namespace

ResultTable::ResultTable(TableCounters &counters, const ITableRules &rules, QObject *parent)
    : QAbstractTableModel(parent)
    , m_counters(counters)
    , m_rules(rules)
{
    m_widths.fill(DefaultColumnWidth);
    // dataRowCount() is 1 from here on, so the first listing (rowCount becomes 1) is written into
    // this row in place rather than inserted.
    appendEmptyRow();
}

void ResultTable::setUpHeader()
{
    // Index 0 is the empty column 0; indexes 1..7 follow the listing columns and "来源", the order
    // in which cell() and headerTexts() read m_headers.
    m_widths = { -1, 40, 250, 250, 370, 90, 100, 180 };
    m_headers = { QString(), QStringLiteral("编号"), QStringLiteral("标题名称"), QStringLiteral("联系方式"),
        QStringLiteral("地址"), QStringLiteral("区域"), QStringLiteral("关键字"), QStringLiteral("来源") };
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

void ResultTable::setNumberReader(const INumberReader *reader)
{
    // Stored without ownership; a null reader turns merging off in addListing and makes shopKeyOf
    // read no numbers.
    m_numbers = reader;
}

void ResultTable::setSeenShops(SeenShops *seen)
{
    m_seen = seen;
}

void ResultTable::setOnlyNew(bool onlyNew)
{
    m_onlyNew = onlyNew;
}

void ResultTable::addListing(const QString &title, const QString &contact, const QString &address,
    const QString &zone, const QString &industry, const QString &map)
{
    // The order of the tests matters: "电话:" only passes the contact check
    // because that check runs before the prefix is cut off.
    if (m_rules.requireContact() && trimText(contact).isEmpty())
        return;

    QString phone = contact;
    static const QString phoneWord = QStringLiteral("电话");
    static const QString phonePrefix = QStringLiteral("电话:");
    // Only the first "电话:" with an ASCII colon is cut off, so "电话:13912345678" becomes
    // "13912345678"; any other form of the word stays in and meets the CJK test below.
    if (phone.contains(phoneWord)) {
        const int at = phone.indexOf(phonePrefix);
        if (at >= 0)
            phone.remove(at, phonePrefix.size());
    }
    if (containsCjk(phone))
        return;

    const QString name = trimText(title);
    if (name.isEmpty())
        return;
    // Words are matched against the untrimmed title; an empty word matches nothing.
    for (const QString &word : m_rules.excludeWords()) {
        if (containsText(title, word))
            return;
    }

    bool keep = true;
    QString contactCell = cleanContact(phone, m_rules.mobileOnly(), &keep);
    if (!keep)
        return;
    contactCell
        = trimTrailingDelimiter(trimTrailingDelimiter(contactCell, QLatin1Char(';')), QLatin1Char(','));

    const QString place = trimText(address);
    // mapNumber registers a map name it has not met yet, so this call alone can grow m_maps; past
    // MaxMaps it gives -1 and the listing is treated as of no map.
    const int mapIndex = mapNumber(map);
    // Only rows of named maps take listings of other maps, and only with a
    // reader to compare their numbers.
    const bool merging = mapIndex >= 0 && m_numbers;
    // One bit per map number: map 2 gives 0b100.
    const quint32 mapBit = mapIndex >= 0 ? quint32(1) << mapIndex : 0;
    const RowKey key(name, place);
    // The duplicate test runs before merging, so a second listing of the same name and address
    // from a map that already gave one is refused, not merged.
    if (isDuplicate(key, mapIndex)) {
        ++m_counters.duplicateCount;
        emit duplicateCounted(m_counters.duplicateCount);
        return;
    }
    ShopKey shop;
    // shop stays default when neither merging nor a seen list is set; every later read of it sits
    // behind one of those two conditions.
    if (merging || m_seen)
        shop = shopKeyOf(name, contactCell, place);
    if (merging) {
        // A row takes the listing only if it is of named maps and lacks this map: a row of map 0
        // (0b01) takes a listing of map 1 (0b10) but not another of map 0, so one map's listings
        // never share a row.
        const auto takesListing
            = [this, mapBit](int row) { return m_rowMaps.at(row) != 0 && (m_rowMaps.at(row) & mapBit) == 0; };
        const int row = m_matcher.find(shop, takesListing);
        if (row >= 0) {
            mergeInto(row, shop, contactCell, mapIndex);
            ++m_counters.duplicateCount;
            emit duplicateCounted(m_counters.duplicateCount);
            return;
        }
    }

    // Placed after the duplicate and merge tests, so rows of this run follow those rules whatever
    // the seen list holds.
    if (m_onlyNew && m_seen) {
        const qint64 seenBefore = m_seen->findEarlier(shop);
        if (seenBefore != 0) {
            ++m_counters.seenBeforeCount;
            emit seenBeforeCounted(m_counters.seenBeforeCount, seenBefore);
            return;
        }
    }

    // rowCount is shared state; a negative value would aim the write at the header.
    if (m_counters.rowCount < 0)
        m_counters.rowCount = 0;
    ++m_counters.rowCount;
    const int target = m_counters.rowCount; // grid row

    // A map past MaxMaps still shows its trimmed name here, though its bit is 0 and the row is
    // indexed as of no map.
    const QString sources = mapIndex >= 0 ? m_maps.at(mapIndex) : map.trimmed();
    const QString texts[ColumnCount - 1]
        = { QString::number(target), name, contactCell, place, zone, industry, sources };

    int r = target - 1;
    if (target <= dataRowCount()) {
        // The empty first row after a clear (or any existing row) is written in place.
        unindexRow(r);
        forgetRow(r);
        for (int c = 0; c < ColumnCount - 1; ++c)
            m_columns[size_t(c)][r] = texts[c];
        m_rowMaps[r] = mapBit;
        indexRow(r);
        emit dataChanged(index(r, 0), index(r, ColumnCount - 1));
    } else {
        // Normally exactly one row is missing; any further gap is filled with
        // empty rows so that the listing is never written outside the grid.
        beginInsertRows(QModelIndex(), dataRowCount(), target - 1);
        // With 3 data rows and target 6, rows 3 and 4 are appended empty and the listing lands in
        // row 5, all inside the one insertion announced above.
        while (dataRowCount() < target - 1)
            appendEmptyRow();
        for (int c = 0; c < ColumnCount - 1; ++c)
            m_columns[size_t(c)].append(texts[c]);
        m_rowMaps.append(mapBit);
        r = dataRowCount() - 1;
        indexRow(r);
        endInsertRows();
    }
    // The map bit is recorded under the listing's key and under row r, so forgetRow can take back
    // exactly these bits if the row is overwritten.
    if (mapIndex >= 0)
        noteListing(r, key, mapBit);
    if (merging)
        m_matcher.add(r, shop);

    // The row is offered only once it is placed; the record offer returns travels out with
    // rowAdded.
    const SeenShopRecord seen = m_seen ? m_seen->offer(shop) : SeenShopRecord();
    emit rowAdded(target, name, contactCell, place, zone, industry, seen);
}

ShopKey ResultTable::shopKeyOf(const QString &title, const QString &contact, const QString &place) const
{
    return ShopKey::of(
        title, place, m_numbers ? m_numbers->numbersIn(contact) : QList<INumberReader::Number>());
}

bool ResultTable::isDuplicate(const RowKey &key, int map) const
{
    // A row of no map (one listing of a run of one map, or kept from one)
    // holds a listing of every map.
    if (m_rowKeys.contains(key))
        return true;
    const auto it = m_listingMaps.constFind(key);
    if (it == m_listingMaps.constEnd())
        return false;
    // A listing of no map is refused by any row holding its key; a listing of a map only when that
    // map gave the key: with 0b101 stored, a listing of map 1 (0b010) passes on to the merge test.
    return map < 0 || (it.value() & (quint32(1) << map)) != 0;
}

void ResultTable::noteListing(int row, const RowKey &key, quint32 maps)
{
    m_listingMaps[key] |= maps;
    m_rowListings[row].append({ key, maps });
}

// Called only when merging, so m_numbers is set here.
void ResultTable::mergeInto(int row, const ShopKey &listing, const QString &contact, int map)
{
    const quint32 mapBit = quint32(1) << map;
    // Noting the listing's own name and address makes a later listing of the same map with that
    // pair a duplicate, though the row keeps its first name.
    noteListing(row, RowKey(listing.title, listing.place), mapBit);

    QString &shownContact = m_columns[ContactCell][row];
    QStringList known;
    // Numbers are compared by key but appended by text: a row holding A that meets a listing with
    // A and B shows "A,B".
    for (const INumberReader::Number &number : m_numbers->numbersIn(shownContact))
        known.append(number.key);
    QStringList added;
    for (const INumberReader::Number &number : m_numbers->numbersIn(contact)) {
        if (!known.contains(number.key)) {
            known.append(number.key);
            added.append(number.text);
        }
    }
    if (!added.isEmpty()) {
        if (!shownContact.isEmpty())
            shownContact += QLatin1Char(',');
        shownContact += added.join(QLatin1Char(','));
    }
    QString &shownAddress = m_columns[AddressCell][row];
    shownAddress = ShopKey::fullerAddress(shownAddress, listing.place);
    m_rowMaps[row] |= mapBit;
    m_columns[SourceCell][row] = sourcesText(m_rowMaps.at(row));
    // The matcher learns this listing too, so a later map's listing can match the row through it.
    m_matcher.add(row, listing);

    // Model column ContactCell + 1 is the contact column; the range runs to "来源" and covers the
    // address between.
    emit dataChanged(index(row, ContactCell + 1), index(row, ColumnCount - 1));
    emit rowMerged(row + 1, shownContact, shownAddress, m_columns[SourceCell].at(row));
}

void ResultTable::clear()
{
    if (m_rules.isRunning())
        return;
    beginResetModel();
    for (QList<QString> &column : m_columns)
        column.clear();
    m_rowKeys.clear();
    m_rowMaps.clear();
    m_maps.clear();
    m_listingMaps.clear();
    m_rowListings.clear();
    m_matcher.clear();
    // One empty row is kept, as after construction, so the next listing is written in place.
    appendEmptyRow();
    endResetModel();
    m_counters.rowCount = 0;
    emit tableCleared();
}

void ResultTable::restoreRows(const QList<QStringList> &rows)
{
    beginResetModel();
    for (QList<QString> &column : m_columns)
        column.clear();
    m_rowKeys.clear();
    m_rowMaps.clear();
    m_maps.clear();
    m_listingMaps.clear();
    m_rowListings.clear();
    m_matcher.clear();
    int last = 0;
    for (const QStringList &cells : rows) {
        // A first cell that is not a number reads as 0 and is skipped, as is any number not above
        // the previous one.
        const int number = cells.value(0).toInt();
        if (number <= last)
            continue; // numbers only ever grow; anything else is not a row of this table
        // Gaps in the numbering become empty rows: after row 2, a row numbered 5 adds empty rows
        // for 3 and 4, so grid row n still holds number n.
        while (dataRowCount() < number - 1)
            appendEmptyRow();
        // A list without the seventh cell gives an empty "来源", so the row counts as of no map.
        for (int c = 0; c < ColumnCount - 1; ++c)
            m_columns[size_t(c)].append(cells.value(c));
        const int row = dataRowCount() - 1;
        // mapsOf registers each name as it is met, rebuilding the map numbering from the kept
        // cells.
        const quint32 maps = mapsOf(cells.value(SourceCell));
        m_rowMaps.append(maps);
        indexRow(row);
        if (maps != 0) {
            noteListing(row, keyOf(row), maps);
            if (m_numbers) {
                m_matcher.add(row,
                    shopKeyOf(m_columns[1].at(row), m_columns[ContactCell].at(row),
                        m_columns[AddressCell].at(row)));
            }
        }
        last = number;
    }
    if (dataRowCount() == 0)
        appendEmptyRow();
    endResetModel();
    // The next listing goes to grid row last + 1.
    m_counters.rowCount = last;
    emit rowsRestored(last);
}

int ResultTable::gridRowCount() const
{
    return dataRowCount() + 1;
}

QString ResultTable::cell(int column, int gridRow) const
{
    // gridRow may equal dataRowCount() because grid rows run one past data rows, row 0 being the
    // header.
    if (column < 0 || column >= ColumnCount || gridRow < 0 || gridRow > dataRowCount())
        return QString();
    if (gridRow == 0)
        return m_headers[size_t(column)];
    if (column == 0)
        return QString();
    return m_columns[size_t(column - 1)].at(gridRow - 1);
}

int ResultTable::columnWidth(int column) const
{
    if (column < 0 || column >= ColumnCount)
        return 0;
    return m_widths[size_t(column)];
}

QStringList ResultTable::headerTexts() const
{
    QStringList texts;
    for (int c = 1; c <= ListingColumns; ++c)
        texts.append(m_headers[size_t(c)]);
    return texts;
}

QStringList ResultTable::rowTexts(int gridRow) const
{
    QStringList texts;
    if (gridRow < 1)
        return texts;
    for (int c = 1; c <= ListingColumns; ++c)
        texts.append(cell(c, gridRow));
    return texts;
}

TableSnapshot ResultTable::snapshot() const
{
    TableSnapshot snapshot;
    snapshot.header = headerTexts();
    for (int c = 1; c <= ListingColumns; ++c) {
        snapshot.widths.append(m_widths[size_t(c)]);
        snapshot.columns[size_t(c - 1)] = m_columns[size_t(c - 1)];
    }
    snapshot.sourceHeader = m_headers[SourceColumn];
    snapshot.sources = m_columns[SourceCell];
    return snapshot;
}

int ResultTable::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : dataRowCount();
}

int ResultTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ResultTable::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    // Model row r is grid row r + 1; only the display and edit roles get text.
    return cell(index.column(), index.row() + 1);
}

QVariant ResultTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section < 0 || section >= ColumnCount)
        return QVariant();
    if (role == Qt::DisplayRole)
        return m_headers[size_t(section)];
    return QVariant();
}

ResultTable::RowKey ResultTable::keyOf(int row) const
{
    // m_columns[1] and [3] are the name and address cells; after a merge the address cell may
    // differ from the keys its listings were noted under.
    return RowKey(m_columns[1].at(row), m_columns[3].at(row));
}

// Rows of named maps answer the duplicate test through the keys of their
// listings instead, map by map.
void ResultTable::indexRow(int row)
{
    // Empty rows are counted too, under the empty pair; addListing never passes an empty name, so
    // that entry refuses no listing.
    if (m_rowMaps.at(row) == 0)
        ++m_rowKeys[keyOf(row)];
}

void ResultTable::unindexRow(int row)
{
    if (m_rowMaps.at(row) != 0)
        return;
    const auto it = m_rowKeys.find(keyOf(row));
    if (it == m_rowKeys.end())
        return;
    // The count drops by one and the entry goes at zero, so the same pair on another row keeps
    // refusing listings.
    if (--it.value() <= 0)
        m_rowKeys.erase(it);
}

void ResultTable::forgetRow(int row)
{
    const auto listings = m_rowListings.find(row);
    if (listings != m_rowListings.end()) {
        for (const auto &[key, maps] : std::as_const(listings.value())) {
            const auto it = m_listingMaps.find(key);
            // Only this row's bits are taken off a key, which is erased once no map's bit is left.
            if (it != m_listingMaps.end() && (it.value() &= ~maps) == 0)
                m_listingMaps.erase(it);
        }
        m_rowListings.erase(listings);
    }
    m_matcher.remove(row);
    m_rowMaps[row] = 0;
}

void ResultTable::appendEmptyRow()
{
    for (QList<QString> &column : m_columns)
        column.append(QString());
    m_rowMaps.append(0);
    indexRow(dataRowCount() - 1);
}

int ResultTable::mapNumber(const QString &map)
{
    const QString name = map.trimmed();
    if (name.isEmpty())
        return -1;
    const int known = int(m_maps.indexOf(name));
    if (known >= 0)
        return known;
    // The cap keeps every map number within a bit of quint32 (0..31).
    if (m_maps.size() >= MaxMaps)
        return -1;
    m_maps.append(name);
    return int(m_maps.size()) - 1;
}

void ResultTable::setMapOrder(const QStringList &maps)
{
    m_mapOrder = maps;
}

QString ResultTable::sourcesText(quint32 maps) const
{
    QStringList names;
    for (int i = 0; i < m_maps.size(); ++i) {
        if (maps & (quint32(1) << i))
            names.append(m_maps.at(i));
    }
    // The run's maps in its own order, whichever found the shop first; a
    // map the run does not name comes after them, in the order met.
    const auto rank = [this](const QString &name) {
        const int ordered = int(m_mapOrder.indexOf(name));
        return ordered >= 0 ? ordered : int(m_mapOrder.size() + m_maps.indexOf(name));
    };
    std::stable_sort(names.begin(), names.end(),
        [&rank](const QString &a, const QString &b) { return rank(a) < rank(b); });
    return names.join(sourceSeparator);
}

quint32 ResultTable::mapsOf(const QString &sources)
{
    quint32 maps = 0;
    // Empty parts are skipped, and a name past MaxMaps adds no bit.
    for (const QString &name : sources.split(sourceSeparator, Qt::SkipEmptyParts)) {
        const int map = mapNumber(name);
        if (map >= 0)
            maps |= quint32(1) << map;
    }
    return maps;
}
