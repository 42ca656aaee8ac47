#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>

// The result table's listing columns ("编号", "标题名称", "联系方式", "地址",
// "区域", "关键字") and its "来源" cells as they were at one moment. The columns share their
// storage with the table until either side changes, so taking a snapshot
// costs nothing, and a thread may read it while the table keeps growing.
struct TableSnapshot
{
    static constexpr int ColumnCount = 6;
    static constexpr int ContactColumn = 2; // "联系方式"

    QStringList header; // the six column titles
    QVector<int> widths; // the grid's widths of those columns, in pixels
    std::array<QList<QString>, ColumnCount> columns; // one list per column, a cell per data row
    // "来源" and its cells, the maps each row came from. Kept beside the six
    // columns rather than among them: what reads six columns reads them as
    // it always did. A row past the cells kept has none.
    QString sourceHeader;
    QList<QString> sources;

    int rowCount() const { return int(columns[0].size()); }
    // Empty for a row or column out of range.
    QString cell(int row, int column) const
    {
        if (column < 0 || column >= ColumnCount || row < 0 || row >= columns[size_t(column)].size())
            return QString();
        return columns[size_t(column)].at(row);
    }
    QString source(int row) const { return sources.value(row); }
    QStringList row(int row) const
    {
        QStringList cells;
        for (int c = 0; c < ColumnCount; ++c)
            cells.append(cell(row, c));
        return cells;
    }
    // Missing cells are empty, extra ones dropped.
    void appendRow(const QStringList &cells)
    {
        for (int c = 0; c < ColumnCount; ++c)
            columns[size_t(c)].append(cells.value(c));
    }
};
