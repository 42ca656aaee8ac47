#pragma once

#include "data/SessionRecord.h"
#include "data/ShopMatcher.h"
#include "data/TableCounters.h"
#include "data/TableSnapshot.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <QVector>
#include <array>
#include <utility>

class INumberReader;
class ITableRules;
class SeenShops;

// The result list's data: the only store of the collected listings. The model's rows are
// the grid's data rows (grid row n is model row n - 1); the grid's header row 0
// is the model's horizontal header. Column 0 exists but stays empty and hidden.
//
// The table moves the run's counters on and announces every change with its
// signals; whoever shows the counts listens to those.
//
// A run over several maps gives each listing its map's name. A listing of
// one map is refused as a duplicate when a row already holds the same
// trimmed name and address, as it always was. A listing of another map that
// is the same shop as a row (ShopMatcher) goes into that row instead of a new
// one: the row keeps its name, gains the numbers it lacked after a comma,
// takes the fuller address and names the new map in its last column "来源";
// it counts as a duplicate. The maps are named in the order the table first
// met them since it was emptied, which is the run's order.
//
// With a list of shops seen (SeenShops), every row the table accepts is
// offered to it, and with only new shops wanted a listing of a shop first
// collected in an earlier run is left out and counted apart. The rows of this
// run go by the duplicate and merge rules above, whatever the list holds.
class ResultTable final : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int ColumnCount = 8;
    // "地址": the longest text of a row.
    static constexpr int AddressColumn = 4;
    // "来源": the maps a row's listings came from, joined by "、".
    static constexpr int SourceColumn = 7;

    ResultTable(TableCounters &counters, const ITableRules &rules, QObject *parent = nullptr);

    // Header texts and column widths; the view reads columnWidth().
    void setUpHeader();
    // How contact cells are read for their numbers. Without a reader there
    // is no merging across maps: each map's listings only go by the
    // single-map rule. The reader must outlive the table.
    void setNumberReader(const INumberReader *reader);
    // The lasting list of shops seen, which every row accepted from now on
    // is offered to; none: no list is kept. It must outlive the table, or be
    // taken back first.
    void setSeenShops(SeenShops *seen);
    // Leave out the listings of shops the list has from earlier runs.
    void setOnlyNew(bool onlyNew);
    // Filters, cleans, de-duplicates and appends one listing, or merges it
    // into the row of the same shop from another map. `map` names the map
    // ("高德地图"); listings without one are all of one unnamed map.
    void addListing(const QString &title, const QString &contact, const QString &address, const QString &zone,
        const QString &industry, const QString &map = QString());
    // Does nothing while a run is on.
    void clear();
    // The maps of the run, as "来源" names them: a row names its maps in
    // this order, whichever found the shop first.
    void setMapOrder(const QStringList &maps);
    // Puts back rows kept from an earlier session, as they were shown: each
    // list holds the six listing cells, the number first, and the "来源"
    // cell seventh if it was kept. They fill the duplicate index like rows
    // added here, and rowCount follows the last.
    void restoreRows(const QList<QStringList> &rows);

    // The grid's number of rows, header included (2 when empty).
    int gridRowCount() const;
    // Text of cell (column, grid row); grid row 0 is the header.
    QString cell(int column, int gridRow) const;
    int columnWidth(int column) const;
    QStringList headerTexts() const; // the listing columns 1..6
    // The six listing cells of a data row (grid row >= 1), columns 1..6;
    // "来源" is cell(SourceColumn, gridRow).
    QStringList rowTexts(int gridRow) const;
    // Header, widths and data rows of columns 1..6 and the "来源" cells as
    // they are now; shares the storage, so it is cheap to take and safe to
    // hand to another thread.
    TableSnapshot snapshot() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // A listing passed every test and now shows in grid row `number`; `seen`
    // is what the list of shops seen is to keep of it.
    void rowAdded(int number, const QString &title, const QString &contact, const QString &address,
        const QString &zone, const QString &industry, const SeenShopRecord &seen);
    // A listing of another map went into the row in grid row `number`: its
    // contact, address and "来源" cells as they are now. dataChanged has told
    // the view; duplicateCounted follows.
    void rowMerged(int number, const QString &contact, const QString &address, const QString &sources);
    // A listing was refused as a duplicate, or merged into a row; the new count.
    void duplicateCounted(int duplicateCount);
    // A listing of a shop of the list collected in an earlier run was left
    // out; the new count, and the shop's id in the list.
    void seenBeforeCounted(int seenBeforeCount, qint64 shopId);
    // The clear command emptied the table; the row count is 0 again.
    void tableCleared();
    // Kept rows were put back; the row count is that of the last of them.
    void rowsRestored(int rowCount);

private:
    // Implementation-defined members follow.
    // (trimmed name, trimmed address): compared as a pair, so no two different
    // pairs can ever share a key.
    using RowKey = std::pair<QString, QString>;

    int dataRowCount() const { return m_columns[0].size(); }
    RowKey keyOf(int row) const;
    // Whether a listing of the map (-1: of no map) is refused as a duplicate.
    bool isDuplicate(const RowKey &key, int map) const;
    void noteListing(int row, const RowKey &key, quint32 maps);
    void indexRow(int row);
    void unindexRow(int row);
    // Drops what the indexes know of a row about to be written over.
    void forgetRow(int row);
    void appendEmptyRow();
    // The map's place in the order the table met the maps; -1 for no map.
    int mapNumber(const QString &map);
    QString sourcesText(quint32 maps) const;
    quint32 mapsOf(const QString &sources);
    ShopKey shopKeyOf(const QString &title, const QString &contact, const QString &place) const;
    void mergeInto(int row, const ShopKey &listing, const QString &contact, int map);

    TableCounters &m_counters;
    const ITableRules &m_rules;
    const INumberReader *m_numbers = nullptr;
    SeenShops *m_seen = nullptr;
    bool m_onlyNew = false;
    // Grid columns 1..7, one list per column (column 0 never holds text).
    // Kept by column because QString lists grow in place, while a list of
    // whole rows copies the entire table each time it grows.
    std::array<QList<QString>, ColumnCount - 1> m_columns;
    std::array<QString, ColumnCount> m_headers;
    std::array<int, ColumnCount> m_widths;
    // How many data rows of no map hold each name/address pair, the empty
    // rows included. Lets the duplicate test skip the scan over every row,
    // which grew with the table.
    QHash<RowKey, int> m_rowKeys;
    // The maps met since the table was emptied, in that order; a row's maps
    // are bits of m_rowMaps by that order (a listing of a map past the 32nd
    // goes by the single-map rule).
    static constexpr int MaxMaps = 32;
    QStringList m_maps;
    QStringList m_mapOrder;
    QList<quint32> m_rowMaps;
    // The single-map rule for rows of named maps: the maps that gave a
    // listing of each name and address, and each row's listings.
    QHash<RowKey, quint32> m_listingMaps;
    QHash<int, QList<std::pair<RowKey, quint32>>> m_rowListings;
    // The listings of rows of named maps, for merging.
    ShopMatcher m_matcher;
};
