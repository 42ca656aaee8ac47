#include "data/ResultTable.h"

#include "data/ITableRules.h"
#include "data/MyFunction.h"
#include "data/Pcre.h"

namespace {
// A fresh grid column's width before the header is set up.
constexpr int DefaultColumnWidth = 64;

// The empty text is contained in nothing.
bool containsText(const QString &text, const QString &part)
{
    return !part.isEmpty() && text.contains(part);
}

QString cleanContact(QString pMobile, bool mobileOnly, bool *keep)
{
    *keep = true;
    if (mobileOnly) {
        if (trimText(pMobile).isEmpty()) {
            *keep = false;
            return QString();
        }
        QString contact;
        for (const QString &number : Pcre::allMatches(QStringLiteral("1\\d{10}"), pMobile))
            contact += number + QLatin1Char(' ');
        if (contact.isEmpty())
            *keep = false;
        return contact;
    }
    pMobile.replace(QLatin1Char(','), QLatin1Char(' '));
    pMobile.replace(QChar(0xFF0C), QLatin1Char(' '));
    pMobile.replace(QLatin1Char(';'), QLatin1Char(' '));
    pMobile.replace(QLatin1Char('|'), QLatin1Char(' '));
    pMobile.replace(QLatin1Char('/'), QLatin1Char(' '));
    pMobile.replace(QLatin1Char('('), QStringLiteral(" ("));
    return trimText(pMobile);
}
} // namespace

ResultTable::ResultTable(TableCounters &counters, const ITableRules &rules, QObject *parent)
    : QAbstractTableModel(parent)
    , m_counters(counters)
    , m_rules(rules)
{
    m_widths.fill(DefaultColumnWidth);
    appendEmptyRow();
}

void ResultTable::setUpHeader()
{
    m_widths = { -1, 40, 250, 250, 370, 90, 100 };
    m_headers = { QString(), QStringLiteral("编号"), QStringLiteral("标题名称"), QStringLiteral("联系方式"),
        QStringLiteral("地址"), QStringLiteral("区域"), QStringLiteral("关键字") };
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

void ResultTable::addListing(const QString &title, const QString &pMobile, const QString &address,
    const QString &zone, const QString &industry)
{
    // The order of the tests matters: "电话:" only passes the contact check
    // because that check runs before the prefix is cut off.
    if (m_rules.requireContact() && trimText(pMobile).isEmpty())
        return;

    QString phone = pMobile;
    static const QString phoneWord = QStringLiteral("电话");
    static const QString phonePrefix = QStringLiteral("电话:");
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
    for (const QString &word : m_rules.excludeWords()) {
        if (containsText(title, word))
            return;
    }

    bool keep = true;
    QString contact = cleanContact(phone, m_rules.mobileOnly(), &keep);
    if (!keep)
        return;
    contact = trimTrailingDelimiter(trimTrailingDelimiter(contact, QLatin1Char(';')), QLatin1Char(','));

    const QString place = trimText(address);
    if (m_rowKeys.contains(RowKey(name, place))) {
        ++m_counters.duplicateCount;
        emit duplicateCounted(m_counters.duplicateCount);
        return;
    }

    // rowCount is shared state; a negative value would aim the write at the header.
    if (m_counters.rowCount < 0)
        m_counters.rowCount = 0;
    ++m_counters.rowCount;
    const int target = m_counters.rowCount; // grid row

    const QString texts[ColumnCount - 1] = { QString::number(target), name, contact, place, zone, industry };

    if (target <= dataRowCount()) {
        // The empty first row after a clear (or any existing row) is written in place.
        const int r = target - 1;
        unindexRow(r);
        for (int c = 0; c < ColumnCount - 1; ++c)
            m_columns[size_t(c)][r] = texts[c];
        indexRow(r);
        emit dataChanged(index(r, 0), index(r, ColumnCount - 1));
    } else {
        // Normally exactly one row is missing; any further gap is filled with
        // empty rows so that the listing is never written outside the grid.
        beginInsertRows(QModelIndex(), dataRowCount(), target - 1);
        while (dataRowCount() < target - 1)
            appendEmptyRow();
        for (int c = 0; c < ColumnCount - 1; ++c)
            m_columns[size_t(c)].append(texts[c]);
        indexRow(target - 1);
        endInsertRows();
    }

    emit rowAdded(target, name, contact, place, zone, industry);
}

void ResultTable::clear()
{
    if (m_rules.isRunning())
        return;
    beginResetModel();
    for (QList<QString> &column : m_columns)
        column.clear();
    m_rowKeys.clear();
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
    int last = 0;
    for (const QStringList &cells : rows) {
        const int number = cells.value(0).toInt();
        if (number <= last)
            continue; // numbers only ever grow; anything else is not a row of this table
        while (dataRowCount() < number - 1)
            appendEmptyRow();
        for (int c = 0; c < ColumnCount - 1; ++c)
            m_columns[size_t(c)].append(cells.value(c));
        indexRow(dataRowCount() - 1);
        last = number;
    }
    if (dataRowCount() == 0)
        appendEmptyRow();
    endResetModel();
    m_counters.rowCount = last;
    emit rowsRestored(last);
}

int ResultTable::gridRowCount() const
{
    return dataRowCount() + 1;
}

QString ResultTable::cell(int column, int gridRow) const
{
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
    for (int c = 1; c < ColumnCount; ++c)
        texts.append(m_headers[size_t(c)]);
    return texts;
}

QStringList ResultTable::rowTexts(int gridRow) const
{
    QStringList texts;
    if (gridRow < 1)
        return texts;
    for (int c = 1; c < ColumnCount; ++c)
        texts.append(cell(c, gridRow));
    return texts;
}

TableSnapshot ResultTable::snapshot() const
{
    TableSnapshot snapshot;
    snapshot.header = headerTexts();
    for (int c = 1; c < ColumnCount; ++c) {
        snapshot.widths.append(m_widths[size_t(c)]);
        snapshot.columns[size_t(c - 1)] = m_columns[size_t(c - 1)];
    }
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
    return RowKey(m_columns[1].at(row), m_columns[3].at(row));
}

void ResultTable::indexRow(int row)
{
    ++m_rowKeys[keyOf(row)];
}

void ResultTable::unindexRow(int row)
{
    const auto it = m_rowKeys.find(keyOf(row));
    if (it == m_rowKeys.end())
        return;
    if (--it.value() <= 0)
        m_rowKeys.erase(it);
}

void ResultTable::appendEmptyRow()
{
    for (QList<QString> &column : m_columns)
        column.append(QString());
    indexRow(dataRowCount() - 1);
}
