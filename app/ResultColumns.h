#pragma once

#include <QList>
#include <QObject>

class QTableView;
class ResultTable;

// The result list's column widths. They start as the table gives them and
// then follow the user's dragging, also across the table's resets (after
// which Qt would put every column back to its default). The address column
// is not dragged: it takes whatever width the others leave, and never less
// than a readable width, so the list has no blank band on its right and
// grows with the window.
class ResultColumns final : public QObject
{
    Q_OBJECT

public:
    // The address column is never narrower.
    static constexpr int addressMinimum = 180;

    ResultColumns(QTableView &view, const ResultTable &table);

    // Every column's width, the address column's as shown; -1 for a hidden one.
    QList<int> widths() const;
    // Puts back widths kept from an earlier start: only with one for each
    // column, none of them below the header's least, and when the columns
    // the user sizes leave the address column its least within `room`
    // pixels. Says whether it did.
    bool restore(const QList<int> &widths, int room);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void takeTableWidths();
    void apply();
    void fitAddress();
    void follow(int column, int width);

    QTableView &m_view;
    const ResultTable &m_table;
    QList<int> m_widths;
    bool m_applying = false;
};
