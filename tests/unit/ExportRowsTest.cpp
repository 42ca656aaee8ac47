/*
 * Checks that a row counts as blank only when it has no cells or each cell is empty or space, tab,
 * CR or LF; a "k" or a lone U+3000 makes it content.
 */
#include "export/ExportRows.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(ExportBlankRowTest, OnlyAllBlankCellsMakeABlankRow)
{
    TableSnapshot table;
    table.appendRow({ "", " ", "\t", "\r\n", "", "" });
    table.appendRow({});
    table.appendRow({ "", "", "", "", "", "k" });
    table.appendRow({ QString(QChar(0x3000)), "", "", "", "", "" });
    EXPECT_TRUE(ExportRows::isBlankRow(table, 0));
    EXPECT_TRUE(ExportRows::isBlankRow(table, 1));
    EXPECT_FALSE(ExportRows::isBlankRow(table, 2));
    EXPECT_FALSE(ExportRows::isBlankRow(table, 3));
}

} // namespace
