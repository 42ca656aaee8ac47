/*
 * Holds the list's column widths in m_widths, with -1 for a hidden column. They are taken from the
 * table on header changes, written back by apply after each reset, and updated by follow as the
 * user drags. fitAddress gives the address column whatever the viewport leaves. m_applying marks
 * the view's own resizes so follow does not take them for drags.
 */
#include "app/ResultColumns.h"

#include "data/ResultTable.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableView>

ResultColumns::ResultColumns(QTableView &view, const ResultTable &table)
    : m_view(view)
    , m_table(table)
{
    QHeaderView *header = m_view.horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    connect(&table, &QAbstractItemModel::headerDataChanged, this, &ResultColumns::takeTableWidths);
    // A reset gives every column Qt's default width again.
    connect(&table, &QAbstractItemModel::modelReset, this, &ResultColumns::apply);
    connect(header, &QHeaderView::sectionResized, this,
        [this](int column, int, int width) { follow(column, width); });
    // Viewport resizes reach eventFilter, which refits the address column.
    m_view.viewport()->installEventFilter(this);
    takeTableWidths();
}

QList<int> ResultColumns::widths() const
{
    QList<int> widths = m_widths;
    // The stored address width is only the table's; the shown one depends on the viewport.
    if (widths.value(ResultTable::AddressColumn, -1) >= 0)
        widths[ResultTable::AddressColumn] = m_view.columnWidth(ResultTable::AddressColumn);
    return widths;
}

bool ResultColumns::restore(const QList<int> &widths, int room)
{
    if (widths.size() != m_widths.size())
        return false;
    const int least = m_view.horizontalHeader()->minimumSectionSize();
    // Starting at addressMinimum makes room cover the address column's least too: with room 900
    // and the others summing 750, used is 930, which exceeds 900, so nothing is restored.
    int used = addressMinimum;
    QList<int> restored = m_widths;
    for (int column = 0; column < restored.size(); ++column) {
        // Which columns show is the table's to say, not the kept file's.
        if (restored[column] < 0 || column == ResultTable::AddressColumn)
            continue;
        if (widths[column] < least)
            return false;
        restored[column] = widths[column];
        used += widths[column];
    }
    if (used > room)
        return false;
    m_widths = restored;
    apply();
    return true;
}

bool ResultColumns::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view.viewport() && event->type() == QEvent::Resize)
        fitAddress();
    return QObject::eventFilter(watched, event);
}

void ResultColumns::takeTableWidths()
{
    // A header change may show or hide columns, so every width is read anew, which drops the
    // user's drags.
    m_widths.clear();
    for (int column = 0; column < ResultTable::ColumnCount; ++column)
        m_widths.append(m_table.columnWidth(column));
    apply();
}

void ResultColumns::apply()
{
    m_applying = true;
    QHeaderView *header = m_view.horizontalHeader();
    for (int column = 0; column < m_widths.size(); ++column) {
        if (m_widths[column] < 0) {
            m_view.hideColumn(column);
            continue;
        }
        m_view.showColumn(column);
        if (column == ResultTable::AddressColumn)
            header->setSectionResizeMode(column, QHeaderView::Fixed);
        else
            m_view.setColumnWidth(column, m_widths[column]);
    }
    m_applying = false;
    fitAddress();
}

void ResultColumns::fitAddress()
{
    if (m_widths.value(ResultTable::AddressColumn, -1) < 0)
        return;
    int others = 0;
    for (int column = 0; column < m_widths.size(); ++column) {
        if (column != ResultTable::AddressColumn && !m_view.isColumnHidden(column))
            others += m_view.columnWidth(column);
    }
    // With a viewport of 1000 and others of 700 the address column gets 300; with others of 900 it
    // would get 100, which is raised to 180.
    const int width = qMax(addressMinimum, m_view.viewport()->width() - others);
    if (m_view.columnWidth(ResultTable::AddressColumn) == width)
        return;
    m_applying = true;
    m_view.setColumnWidth(ResultTable::AddressColumn, width);
    m_applying = false;
}

void ResultColumns::follow(int column, int width)
{
    // Hidden and address columns keep their stored values, and resizes made by apply or fitAddress
    // are not drags.
    if (m_applying || column == ResultTable::AddressColumn || column < 0 || column >= m_widths.size()
        || m_widths[column] < 0)
        return;
    m_widths[column] = width;
    fitAddress();
}
