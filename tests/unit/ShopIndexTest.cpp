/*
 * Tests ShopIndex, which stores keys under each value and asks callbacks which value a key holds
 * and which row the key belongs to. The fixture keeps values and rows in two vectors indexed by
 * key, so a key's number is its position. holds and rowOf read those vectors and are passed to
 * every insert, erase and find, so the index is always checked against the data it was filled
 * from. Erased values stay in the vectors; only the index drops them.
 */
#include "data/ShopIndex.h"

#include "support/QtPrinters.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

// An index over keys that are plain texts, key k in row rowOfKey[k].
class ShopIndexTest : public ::testing::Test
{
protected:
    // Tells the index whether a key carries the value it is asked about; the test of values
    // sharing a hash relies on this to tell them apart.
    std::function<bool(quint32, QStringView)> holds() const
    {
        return [this](quint32 key, QStringView value) { return m_values[key] == value; };
    }
    std::function<quint32(quint32)> rowOf() const
    {
        return [this](quint32 key) { return m_rows[key]; };
    }

    // Appends to both vectors before inserting, so the callbacks can already answer for the new
    // key.
    quint32 add(const QString &value, quint32 row)
    {
        const quint32 key = quint32(m_values.size());
        m_values.push_back(value);
        m_rows.push_back(row);
        index.insert(value, key, row, holds(), rowOf());
        return key;
    }
    void erase(const QString &value, quint32 row) { index.erase(value, row, holds(), rowOf()); }
    // The rows that hold the value, sorted; "overflowed" when none are given
    // because too many do.
    QList<quint32> rowsOf(const QString &value) const
    {
        const ShopIndex::Rows rows = index.find(value, holds(), rowOf());
        QList<quint32> list;
        for (int i = 0; i < rows.count; ++i)
            list.append(rows.at(i));
        std::sort(list.begin(), list.end());
        // An overflowed result is replaced whole by one sentinel row, so tests compare it with
        // Overflowed rather than with a list of rows.
        if (rows.overflowed)
            list = { 0xFFFFFFFFu };
        return list;
    }

    ShopIndex index;

private:
    std::vector<QString> m_values;
    std::vector<quint32> m_rows;
};

const QList<quint32> Overflowed { 0xFFFFFFFFu };

TEST_F(ShopIndexTest, RowsOfAValueComeBackEachOnce)
{
    add(QStringLiteral("老码头"), 3);
    add(QStringLiteral("老码头"), 5);
    add(QStringLiteral("老码头"), 3); // a second listing of row 3
    add(QStringLiteral("春熙路1号"), 3);
    // Row 3 is listed twice under this value but comes back once; the order is the one rowsOf
    // sorts into, not the index's.
    EXPECT_EQ(rowsOf(QStringLiteral("老码头")), (QList<quint32> { 3, 5 }));
    EXPECT_EQ(rowsOf(QStringLiteral("春熙路1号")), QList<quint32> { 3 });
    EXPECT_TRUE(rowsOf(QStringLiteral("建设路")).isEmpty());
    EXPECT_TRUE(rowsOf(QString()).isEmpty());

    // Erasing by value and row takes row 3 off the value, even though it was added under two keys.
    erase(QStringLiteral("老码头"), 3);
    EXPECT_EQ(rowsOf(QStringLiteral("老码头")), QList<quint32> { 5 });
    erase(QStringLiteral("老码头"), 5);
    erase(QStringLiteral("春熙路1号"), 4); // another row's: nothing
    EXPECT_TRUE(rowsOf(QStringLiteral("老码头")).isEmpty());
    EXPECT_EQ(rowsOf(QStringLiteral("春熙路1号")), QList<quint32> { 3 });
    erase(QStringLiteral("春熙路1号"), 3);
    EXPECT_TRUE(rowsOf(QStringLiteral("春熙路1号")).isEmpty());
    // Gone values leave room that new ones take.
    add(QStringLiteral("老码头"), 9);
    EXPECT_EQ(rowsOf(QStringLiteral("老码头")), QList<quint32> { 9 });
}

TEST_F(ShopIndexTest, AValueOfTooManyRowsGivesNoneFromThenOn)
{
    // Fills the value with exactly MaxRows listings, which still come back as rows.
    for (quint32 row = 0; row < quint32(ShopIndex::MaxRows); ++row)
        add(QStringLiteral("兰州拉面"), row);
    EXPECT_EQ(rowsOf(QStringLiteral("兰州拉面")).size(), ShopIndex::MaxRows);
    // One listing more makes the value overflowed; erasing a row and adding another does not undo
    // that, only clear does.
    add(QStringLiteral("兰州拉面"), 100);
    EXPECT_EQ(rowsOf(QStringLiteral("兰州拉面")), Overflowed);
    erase(QStringLiteral("兰州拉面"), 100);
    add(QStringLiteral("兰州拉面"), 200);
    EXPECT_EQ(rowsOf(QStringLiteral("兰州拉面")), Overflowed) << "overflowed for good";
    index.clear();
    EXPECT_TRUE(rowsOf(QStringLiteral("兰州拉面")).isEmpty());
}

// Two values that share a hash are told apart by the keys that hold them.
TEST_F(ShopIndexTest, ValuesOfOneHashAreKeptApart)
{
    QHash<quint32, QString> seen;
    QString first;
    QString second;
    // Tries "店0", "店1", ... until a value has a tag an earlier value already had; first is that
    // earlier value, second the new one.
    for (int i = 0; second.isEmpty(); ++i) {
        const QString value = QStringLiteral("店%1").arg(i);
        const quint32 tag = ShopIndex::tagOf(value);
        if (seen.contains(tag)) {
            first = seen.value(tag);
            second = value;
        }
        seen.insert(tag, value);
    }
    add(first, 1);
    add(second, 2);
    add(second, 3);
    EXPECT_EQ(rowsOf(first), QList<quint32> { 1 });
    EXPECT_EQ(rowsOf(second), (QList<quint32> { 2, 3 }));
    erase(first, 1);
    EXPECT_TRUE(rowsOf(first).isEmpty());
    EXPECT_EQ(rowsOf(second), (QList<quint32> { 2, 3 }));
}

TEST_F(ShopIndexTest, EveryValueIsFoundAfterTheIndexGrew)
{
    // Fifty thousand values make the index grow; each value whose row is divisible by 3 is erased
    // right after it is added, so erased and live values are mixed as it grows.
    for (quint32 row = 0; row < 50000; ++row) {
        add(QStringLiteral("人民路%1号").arg(row), row);
        if (row % 3 == 0)
            erase(QStringLiteral("人民路%1号").arg(row), row);
    }
    for (quint32 row = 0; row < 50000; row += 7) {
        // Every seventh row is checked: row 7 must come back as {7}, and row 21, which is
        // divisible by 3, as nothing.
        const QList<quint32> expected = row % 3 == 0 ? QList<quint32>() : QList<quint32> { row };
        EXPECT_EQ(rowsOf(QStringLiteral("人民路%1号").arg(row)), expected) << row;
    }
}

} // namespace
