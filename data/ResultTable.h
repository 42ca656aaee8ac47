#pragma once

#include "data/TableCounters.h"
#include "data/TableSnapshot.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <QVector>
#include <array>
#include <utility>

class ITableRules;

// StringGrid1: the only store of the collected listings. The model's rows are
// the grid's data rows (grid row n is model row n - 1); the grid's header row 0
// is the model's horizontal header. Column 0 exists but stays empty and hidden.
//
// The table moves the run's counters on and announces every change with its
// signals; whoever shows the counts listens to those.
class ResultTable final : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int ColumnCount = 7;

    ResultTable(TableCounters &counters, const ITableRules &rules, QObject *parent = nullptr);

    // Header texts and column widths; the view reads columnWidth().
    void setUpHeader();
    // Filters, cleans, de-duplicates and appends one listing.
    void addListing(const QString &title, const QString &pMobile, const QString &address,
        const QString &zone, const QString &industry);
    // Does nothing while a run is on.
    void clear();
    // Puts back rows kept from an earlier session, as they were shown: each
    // list holds the six visible cells, the number first. They fill the
    // duplicate index like rows added here, and rowCount follows the last.
    void restoreRows(const QList<QStringList> &rows);

    // The grid's number of rows, header included (2 when empty).
    int gridRowCount() const;
    // Text of cell (column, grid row); grid row 0 is the header.
    QString cell(int column, int gridRow) const;
    int columnWidth(int column) const;
    QStringList headerTexts() const; // columns 1..6
    // The six visible cells of a data row (grid row >= 1), columns 1..6.
    QStringList rowTexts(int gridRow) const;
    // Header, widths and data rows of columns 1..6 as they are now; shares
    // the storage, so it is cheap to take and safe to hand to another thread.
    TableSnapshot snapshot() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // A listing passed every test and now shows in grid row `number`.
    void rowAdded(int number, const QString &title, const QString &contact, const QString &address,
        const QString &zone, const QString &industry);
    // A listing was refused as a duplicate; the new count.
    void duplicateCounted(int duplicateCount);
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
    void indexRow(int row);
    void unindexRow(int row);
    void appendEmptyRow();

    TableCounters &m_counters;
    const ITableRules &m_rules;
    // Grid columns 1..6, one list per column (column 0 never holds text).
    // Kept by column because QString lists grow in place, while a list of
    // whole rows copies the entire table each time it grows.
    std::array<QList<QString>, ColumnCount - 1> m_columns;
    std::array<QString, ColumnCount> m_headers;
    std::array<int, ColumnCount> m_widths;
    // How many data rows hold each name/address pair, the empty rows included.
    // Lets the duplicate test skip the scan over every row, which grew with
    // the table.
    QHash<RowKey, int> m_rowKeys;
};
