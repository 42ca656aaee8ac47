/*
 * Checks ResultTable, the grid model that filters and cleans map listings by the FakeTableRules
 * switches, numbers its rows and counts duplicates. It also merges listings of one shop from
 * different maps when a ContactNumberReader is set, and offers accepted rows to a SeenShops list.
 * Grid row 0 holds the header and grid row r holds model row r-1; an empty table keeps one spare
 * empty grid row, which the first accepted listing fills. Each test gets a fresh fixture whose
 * message handler turns QAbstractItemModelTester reports into a TearDown failure. Signal spies
 * record what the table announces, and the counters show what it counted.
 */
#include "data/ResultTable.h"

#include "data/SeenShops.h"
#include "data/TextHelpers.h"
#include "export/ContactNumberReader.h"
#include "export/ContactNumbers.h"
#include "support/FakeTableRules.h"
#include "support/MergeRun.h"
#include "support/MockCityListings.h"
#include "support/QtPrinters.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <random>

namespace {

// Collects what QAbstractItemModelTester reports, so that a broken model
// contract fails the test that caused it instead of only printing a warning.
QStringList g_modelTesterMessages;
// Keeps the handler that was active before SetUp, so messages of other categories still reach it
// and TearDown can put it back.
QtMessageHandler g_previousHandler = nullptr;

// Keeps only messages of the "qt.modeltest" category; every other message goes on to the previous
// handler, or is dropped when there was none.
void collectModelTesterMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The category pointer may be null, so it is checked before a QByteArray is built from it.
    if (context.category && QByteArray(context.category) == "qt.modeltest")
        g_modelTesterMessages.append(message);
    else if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// Both texts have blanks at their ends, and the expected rows hold them unchanged; so zone and
// industry are kept as given, while title and address are trimmed.
const QString Zone = QStringLiteral(" 四川 成都 ");
const QString Industry = QStringLiteral("火锅 ");

// The members are built in declaration order: counters and rules exist before the table that is
// built on them, and the spies connect only once the table exists.
class ResultTableTest : public ::testing::Test
{
protected:
    // The handler is installed before the tester exists, so whatever the tester reports while it
    // is built is collected too. The header is set up first, so the tester starts from the header
    // and spare row that every test expects.
    void SetUp() override
    {
        g_modelTesterMessages.clear();
        g_previousHandler = qInstallMessageHandler(collectModelTesterMessages);
        table.setUpHeader();
        tester = std::make_unique<QAbstractItemModelTester>(
            &table, QAbstractItemModelTester::FailureReportingMode::Warning);
    }

    // The tester is destroyed while the collecting handler is still installed, and only then is
    // the previous handler restored. Any collected report fails the test, with the reports joined
    // one per line.
    void TearDown() override
    {
        tester.reset();
        qInstallMessageHandler(g_previousHandler);
        EXPECT_TRUE(g_modelTesterMessages.isEmpty()) << g_modelTesterMessages.join('\n').toStdString();
    }

    // Gives every listing the same zone and industry and passes no map, so these listings go only
    // by the rule that a trimmed name and address seen before is a duplicate.
    void add(const QString &title, const QString &phone = QStringLiteral("028-85551234"),
        const QString &address = QStringLiteral("人民南路1号"))
    {
        table.addListing(title, phone, address, Zone, Industry);
    }

    // The duplicate test as the grid itself would answer it: every grid row,
    // the empty ones included.
    bool naiveDuplicate(const QString &title, const QString &address) const
    {
        // Starts at grid row 1 to pass over the header and includes the spare empty row. So a
        // blank title with an empty address matches that row: after trimming, both sides are
        // empty.
        for (int r = 1; r < table.gridRowCount(); ++r) {
            if (table.cell(2, r) == trimText(title) && table.cell(4, r) == trimText(address))
                return true;
        }
        return false;
    }

    // True only when all ColumnCount cells of the grid row, the source column included, are empty.
    bool rowIsEmpty(int gridRow) const
    {
        for (int c = 0; c < ResultTable::ColumnCount; ++c) {
            if (!table.cell(c, gridRow).isEmpty())
                return false;
        }
        return true;
    }

    // The number the last rowAdded gave, or -1 for none.
    int lastAdded() const { return added.isEmpty() ? -1 : added.last().at(0).toInt(); }
    // The count the last duplicateCounted gave, or -1 for none.
    int lastDuplicates() const { return duplicates.isEmpty() ? -1 : duplicates.last().at(0).toInt(); }

    // The table writes rowCount, duplicateCount and seenBeforeCount here. Tests also set them from
    // outside to act as a new run or to move the row the next listing goes into.
    TableCounters counters;
    FakeTableRules rules;
    // Built from the two members above, which the declaration order constructs first.
    ResultTable table { counters, rules };
    // Held by pointer so that TearDown, and the long random test, can destroy it before the end of
    // the fixture.
    std::unique_ptr<QAbstractItemModelTester> tester;
    // Each rowAdded carries the row number first, then the six cells, then a SeenShopRecord at
    // argument 6.
    QSignalSpy added { &table, &ResultTable::rowAdded };
    QSignalSpy duplicates { &table, &ResultTable::duplicateCounted };
    QSignalSpy cleared { &table, &ResultTable::tableCleared };
};

// One listing put through the filters: the three rule switches, the raw title, phone and address,
// whether a row is expected and, if it is, the contact cell it must show.
struct AddCase
{
    const char *name;
    bool mobileOnly; // CheckBox1
    bool requireContact; // CheckBox2
    QStringList excludeWords;
    QString title;
    QString phone;
    QString address;
    // When false, the row must stay fully empty and no counter may change.
    bool added;
    QString contact; // the cell of a row that was added
};

// GoogleTest prints a parameter through PrintTo in its failure messages; only the case name is
// printed.
void PrintTo(const AddCase &c, std::ostream *os)
{
    *os << c.name;
}

class AddRowTest : public ResultTableTest, public ::testing::WithParamInterface<AddCase>
{
};

// Puts one listing into an empty table with the case's rules. Whether it is kept or dropped, the
// grid keeps two rows and the model one, since the first listing fills the spare row instead of
// adding one.
TEST_P(AddRowTest, FiltersAndCleansOneListing)
{
    const AddCase &c = GetParam();
    rules.mobile = c.mobileOnly;
    rules.contact = c.requireContact;
    rules.words = c.excludeWords;

    // The switches are read as the listing arrives, so they are set before the call.
    table.addListing(c.title, c.phone, c.address, Zone, Industry);

    // A single listing can never be a duplicate, whatever its verdict.
    EXPECT_EQ(counters.duplicateCount, 0);
    EXPECT_EQ(duplicates.count(), 0);
    EXPECT_EQ(table.gridRowCount(), 2);
    EXPECT_EQ(table.rowCount(), 1);
    if (c.added) {
        EXPECT_EQ(counters.rowCount, 1);
        ASSERT_EQ(added.count(), 1);
        // The number is "1"; title and address come trimmed, and zone and industry come as given.
        const QStringList expected
            = { QStringLiteral("1"), trimText(c.title), c.contact, trimText(c.address), Zone, Industry };
        EXPECT_EQ(table.rowTexts(1), expected);
        // The six cells; what the list of shops seen keeps follows them.
        QStringList announced;
        // Only the first TableSnapshot::ColumnCount arguments are cells; the ones after them
        // belong to the list of shops seen.
        for (const QVariant &argument : added.first().mid(0, TableSnapshot::ColumnCount))
            announced.append(argument.toString());
        EXPECT_EQ(announced, expected);
        // Column 0 stays empty; the row number is in column 1.
        EXPECT_EQ(table.cell(0, 1), QString());
    } else {
        EXPECT_EQ(counters.rowCount, 0);
        EXPECT_EQ(added.count(), 0);
        // A dropped listing leaves no trace in the spare row.
        EXPECT_TRUE(rowIsEmpty(1));
    }
}

const QString Landline = QStringLiteral("028-85551234");
const QString Title = QStringLiteral("老码头火锅");
const QString Address = QStringLiteral("人民南路1号");

// clang-format off
const AddCase addCases[] = {
    { "BlankTitleDropped", false, false, {}, QStringLiteral(" \t "), Landline, Address, false, {} },
    { "EmptyTitleDropped", false, false, {}, QString(), Landline, Address, false, {} },
    { "TitleAndAddressTrimmedZoneKept", false, false, {}, QStringLiteral("  老码头 "), Landline,
      QStringLiteral("\t人民南路1号  "), true, Landline },
    { "AsciiColonPrefixRemoved", false, false, {}, Title, QStringLiteral("电话:028-85551234"), Address, true,
      Landline },
    { "FullWidthColonKeepsWordAndDrops", false, false, {}, Title, QStringLiteral("电话：028-85551234"), Address,
      false, {} },
    { "OnlySecondPrefixRemovedWhenFirstIsWord", false, false, {}, Title,
      QStringLiteral("028-1 电话:028-2"), Address, true, QStringLiteral("028-1 028-2") },
    { "OnlyFirstPrefixRemoved", false, false, {}, Title, QStringLiteral("电话:028-1 电话:028-2"), Address, false,
      {} },
    { "CjkNoteDrops", false, false, {}, Title, QStringLiteral("请联系13800138000"), Address, false, {} },
    { "CjkNoteDropsEvenMobileOnly", true, false, {}, Title, QStringLiteral("13800138000 微信同号"), Address,
      false, {} },
    { "FullWidthSpaceIsNotCjkAndStays", false, false, {}, Title, QStringLiteral("028-1\u3000"), Address, true,
      QStringLiteral("028-1\u3000") },
    { "MobileOnlyPicksMobiles", true, false, {}, Title,
      QStringLiteral("028-85551234;13800138000,13900139000"), Address, true,
      QStringLiteral("13800138000 13900139000") },
    { "MobileOnlyNoMobileDrops", true, false, {}, Title, Landline, Address, false, {} },
    { "MobileOnlyCountryPrefix", true, false, {}, Title, QStringLiteral("8613800138000"), Address, true,
      QStringLiteral("13800138000") },
    { "MobileOnlyPlusCountryPrefix", true, false, {}, Title, QStringLiteral("+86-13912345678"), Address, true,
      QStringLiteral("13912345678") },
    { "MobileOnlyMatchesDoNotOverlap", true, false, {}, Title, QStringLiteral("1380013800013900139000"),
      Address, true, QStringLiteral("13800138000 13900139000") },
    { "MobileOnlyBlankContactDrops", true, false, {}, Title, QStringLiteral("   "), Address, false, {} },
    { "SlashSeparated", false, false, {}, Title, QStringLiteral("028-1/028-2"), Address, true,
      QStringLiteral("028-1 028-2") },
    { "FullWidthCommaSeparated", false, false, {}, Title, QStringLiteral("028-1，028-2"), Address, true,
      QStringLiteral("028-1 028-2") },
    { "SemicolonPipeComma", false, false, {}, Title, QStringLiteral("028-1;028-2|028-3,028-4"), Address, true,
      QStringLiteral("028-1 028-2 028-3 028-4") },
    { "RunsOfSpacesKept", false, false, {}, Title, QStringLiteral("028-1,,028-2"), Address, true,
      QStringLiteral("028-1  028-2") },
    { "ParenGetsSpace", false, false, {}, Title, QStringLiteral("028-85551234(8001)"), Address, true,
      QStringLiteral("028-85551234 (8001)") },
    { "LeadingParenTrimmed", false, false, {}, Title, QStringLiteral("(028)85551234"), Address, true,
      QStringLiteral("(028)85551234") },
    { "TrailingSeparatorGone", false, false, {}, Title, QStringLiteral(" 13800138000; "), Address, true,
      QStringLiteral("13800138000") },
    { "RequireContactBlankDrops", false, true, {}, Title, QStringLiteral("   "), Address, false, {} },
    { "RequireContactBarePrefixPasses", false, true, {}, Title, QStringLiteral("电话:"), Address, true, {} },
    { "RequireContactBarePrefixMobileOnlyDrops", true, true, {}, Title, QStringLiteral("电话:"), Address, false,
      {} },
    { "NoRequireEmptyAccepted", false, false, {}, Title, QString(), Address, true, {} },
    { "ExcludeWordInTitle", false, false, { QStringLiteral("火锅") }, Title, Landline, Address, false, {} },
    { "ExcludeWordInAddressOnly", false, false, { QStringLiteral("火锅") }, QStringLiteral("老码头"), Landline,
      QStringLiteral("火锅街"), true, Landline },
    { "ExcludeWordCaseSensitive", false, false, { QStringLiteral("kfc") }, QStringLiteral("KFC 春熙店"),
      Landline, Address, true, Landline },
    { "ExcludeEmptyWordMatchesNothing", false, false, { QString() }, Title, Landline, Address, true, Landline },
    { "ExcludeLaterWordStillTested", false, false, { QString(), QStringLiteral("码头") }, Title, Landline,
      Address, false, {} },
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Listings, AddRowTest, ::testing::ValuesIn(addCases),
    [](const ::testing::TestParamInfo<AddCase> &info) { return info.param.name; });

// The grid has eight columns: an empty column 0 of width -1, the six named columns, and the source
// column last. Its header texts are the six named ones.
TEST_F(ResultTableTest, HeaderAndWidths)
{
    EXPECT_EQ(table.headerTexts(),
        QStringList({ QStringLiteral("编号"), QStringLiteral("标题名称"), QStringLiteral("联系方式"),
            QStringLiteral("地址"), QStringLiteral("区域"), QStringLiteral("关键字") }));
    // "来源", the maps of a row, is the last column.
    const int widths[] = { -1, 40, 250, 250, 370, 90, 100, 180 };
    for (int c = 0; c < ResultTable::ColumnCount; ++c) {
        EXPECT_EQ(table.columnWidth(c), widths[c]) << c;
        // The horizontal header and grid row 0 must show the same text for each of the eight
        // columns.
        EXPECT_EQ(table.headerData(c, Qt::Horizontal).toString(), table.cell(c, 0)) << c;
    }
    EXPECT_EQ(table.cell(0, 0), QString());
    EXPECT_EQ(table.cell(2, 0), QStringLiteral("标题名称"));
    EXPECT_EQ(table.cell(ResultTable::SourceColumn, 0), QStringLiteral("来源"));
    EXPECT_EQ(table.columnCount(), 8);
    // A table with a header only still has its spare empty row.
    EXPECT_EQ(table.gridRowCount(), 2);
    EXPECT_TRUE(rowIsEmpty(1));
}

// Setting up the header a second time, after the fixture did it once, must announce exactly one
// horizontal header change.
TEST_F(ResultTableTest, InitAnnouncesHeaderChange)
{
    QSignalSpy headers(&table, &QAbstractItemModel::headerDataChanged);
    table.setUpHeader();
    ASSERT_EQ(headers.count(), 1);
    EXPECT_EQ(headers.at(0).at(0).value<Qt::Orientation>(), Qt::Horizontal);
}

// The first listing fills the spare row, so the grid stays at two rows; each later one adds a row.
// Three listings give four grid rows, and row 2 carries the number "2".
TEST_F(ResultTableTest, RowsAreNumberedAndGridKeepsOneSpareRowOnlyWhenEmpty)
{
    add(QStringLiteral("甲"));
    EXPECT_EQ(table.gridRowCount(), 2);
    add(QStringLiteral("乙"));
    add(QStringLiteral("丙"));
    EXPECT_EQ(table.gridRowCount(), 4);
    EXPECT_EQ(counters.rowCount, 3);
    EXPECT_EQ(lastAdded(), 3);
    EXPECT_EQ(table.cell(1, 2), QStringLiteral("2"));
    EXPECT_EQ(table.cell(2, 3), QStringLiteral("丙"));
    // Model row 2 is grid row 3, so the model shows the third title there.
    EXPECT_EQ(table.data(table.index(2, 2)).toString(), QStringLiteral("丙"));
    // A grid row past the last one gives an empty text.
    EXPECT_EQ(table.cell(2, 4), QString()); // past the last row
}

// Name and address are compared after trimming, and the phone is left out. So the second listing,
// with blanks around it and another number, is counted and not added, and row 1 keeps the first
// number.
TEST_F(ResultTableTest, DuplicateIsCountedAndNotAdded)
{
    add(QStringLiteral("老码头"), Landline, QStringLiteral("人民南路1号"));
    add(QStringLiteral(" 老码头\t"), QStringLiteral("13800138000"), QStringLiteral("人民南路1号 "));
    EXPECT_EQ(counters.duplicateCount, 1);
    // duplicateCounted carries the running total, not 1 for each duplicate.
    EXPECT_EQ(lastDuplicates(), 1);
    EXPECT_EQ(counters.rowCount, 1);
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(table.cell(3, 1), Landline);

    // The same name at a new address is a new row; repeating that pair raises the count to 2,
    // while the last row number stays 2.
    add(QStringLiteral("老码头"), Landline, QStringLiteral("人民南路2号"));
    EXPECT_EQ(counters.rowCount, 2);
    EXPECT_EQ(counters.duplicateCount, 1);
    add(QStringLiteral("老码头"), Landline, QStringLiteral("人民南路2号"));
    EXPECT_EQ(counters.duplicateCount, 2);
    EXPECT_EQ(lastDuplicates(), 2);
    EXPECT_EQ(duplicates.count(), 2);
    EXPECT_EQ(lastAdded(), 2);
}

TEST_F(ResultTableTest, SameNameInAnotherAddressAndSameAddressAnotherNameAreAdded)
{
    // Each listing differs from the others in name or in address, so all four are rows.
    add(QStringLiteral("甲"), Landline, QStringLiteral("一路"));
    add(QStringLiteral("甲"), Landline, QStringLiteral("二路"));
    add(QStringLiteral("乙"), Landline, QStringLiteral("一路"));
    // Joining name and address into one text would make these two collide.
    add(QStringLiteral("甲一"), Landline, QStringLiteral("路"));
    EXPECT_EQ(counters.rowCount, 4);
    EXPECT_EQ(counters.duplicateCount, 0);
}

// Checks that clear empties the grid back to the header and spare row and sets rowCount to 0. It
// also checks that duplicateCount is left alone and that the names and addresses seen before are
// forgotten.
TEST_F(ResultTableTest, ClearEmptiesTableAndNextListingGoesIntoRowOne)
{
    add(QStringLiteral("甲"));
    add(QStringLiteral("乙"));
    add(QStringLiteral("甲"));
    ASSERT_EQ(counters.duplicateCount, 1);
    // A value that adding alone could not give here, so an unchanged 3 shows clear does not touch
    // the count.
    counters.duplicateCount = 3;

    table.clear();
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_EQ(table.gridRowCount(), 2);
    EXPECT_EQ(table.rowCount(), 1);
    EXPECT_TRUE(rowIsEmpty(1));
    EXPECT_EQ(counters.rowCount, 0);
    EXPECT_EQ(counters.duplicateCount, 3);
    // The header survives the clear.
    EXPECT_EQ(table.headerTexts().size(), 6);
    EXPECT_EQ(table.cell(2, 0), QStringLiteral("标题名称"));

    // The cleared rows no longer count as duplicates.
    add(QStringLiteral("乙"));
    // After the clear the first listing fills the spare row again and is numbered "1".
    EXPECT_EQ(table.gridRowCount(), 2);
    EXPECT_EQ(table.cell(1, 1), QStringLiteral("1"));
    EXPECT_EQ(table.cell(2, 1), QStringLiteral("乙"));
    // "甲" was seen before the clear, yet now it is added as row 2; only its repeat counts, and the
    // count goes on from 3 to 4.
    add(QStringLiteral("甲"));
    EXPECT_EQ(table.gridRowCount(), 3);
    EXPECT_EQ(counters.duplicateCount, 3);
    EXPECT_EQ(lastAdded(), 2);
    add(QStringLiteral("甲"));
    EXPECT_EQ(counters.duplicateCount, 4);
    EXPECT_EQ(lastDuplicates(), 4);
}

// An export reads a snapshot while the run keeps adding and clearing rows.
TEST_F(ResultTableTest, SnapshotKeepsTheRowsOfItsMoment)
{
    add(QStringLiteral("甲"));
    add(QStringLiteral("乙"), QStringLiteral("13812345678"));
    // The snapshot holds the rows of this moment: the add and clear after it leave it as it was.
    const TableSnapshot snapshot = table.snapshot();

    add(QStringLiteral("丙"));
    table.clear();
    add(QStringLiteral("丁"));

    EXPECT_EQ(snapshot.header, table.headerTexts());
    // The widths of the six named columns, without column 0 and the source column.
    EXPECT_EQ(snapshot.widths, (QVector<int> { 40, 250, 250, 370, 90, 100 }));
    ASSERT_EQ(snapshot.rowCount(), 2);
    EXPECT_EQ(snapshot.row(0), (QStringList { "1", "甲", "028-85551234", "人民南路1号", Zone, Industry }));
    EXPECT_EQ(snapshot.row(1), (QStringList { "2", "乙", "13812345678", "人民南路1号", Zone, Industry }));
    // A snapshot taken now shows only the listing added after the clear.
    EXPECT_EQ(table.snapshot().row(0).value(1), QStringLiteral("丁"));
}

// With the run marked as going on, clear must change nothing: no model reset, no tableCleared, the
// same rows and counters. The names seen stay known, so one more "乙" is a second duplicate.
TEST_F(ResultTableTest, ClearDuringRunChangesNothing)
{
    add(QStringLiteral("甲"));
    add(QStringLiteral("乙"));
    add(QStringLiteral("乙"));
    // The table reads this switch when clear is called.
    rules.running = true;
    QSignalSpy reset(&table, &QAbstractItemModel::modelReset);

    table.clear();

    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(cleared.count(), 0);
    // Header plus two rows; the repeat of "乙" added no row.
    EXPECT_EQ(table.gridRowCount(), 3);
    EXPECT_EQ(table.cell(2, 2), QStringLiteral("乙"));
    EXPECT_EQ(counters.rowCount, 2);
    EXPECT_EQ(counters.duplicateCount, 1);
    add(QStringLiteral("乙"));
    EXPECT_EQ(counters.duplicateCount, 2);
}

TEST_F(ResultTableTest, KeptSingleRowIsFollowedByRowTwo)
{
    // A new run keeps a table of exactly one listing; numbering goes on.
    add(QStringLiteral("甲"));
    // Setting the duplicate count back does not restart the numbering.
    counters.duplicateCount = 0;
    add(QStringLiteral("乙"));
    // The spare row was taken by the first listing, so the second one adds grid row 2.
    EXPECT_EQ(table.gridRowCount(), 3);
    EXPECT_EQ(table.cell(1, 2), QStringLiteral("2"));
}

// The switch is read at each listing, so the row already in the table keeps both numbers. Only the
// later row shows the mobile alone.
TEST_F(ResultTableTest, SwitchingCheckBoxAffectsOnlyLaterListings)
{
    add(QStringLiteral("甲"), QStringLiteral("028-1;13800138000"));
    rules.mobile = true;
    add(QStringLiteral("乙"), QStringLiteral("028-1;13800138000"));
    // The ";" between the two numbers is turned into a blank.
    EXPECT_EQ(table.cell(3, 1), QStringLiteral("028-1 13800138000"));
    EXPECT_EQ(table.cell(3, 2), QStringLiteral("13800138000"));
}

// Checks the model signals. The first listing fills the spare row, which gives a single
// dataChanged over model row 0, columns 0 to ColumnCount - 1, and no insertion. The second listing
// inserts model row 1.
TEST_F(ResultTableTest, ModelSignals)
{
    QSignalSpy inserted(&table, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&table, &QAbstractItemModel::modelReset);

    add(QStringLiteral("甲"));
    EXPECT_EQ(inserted.count(), 0);
    ASSERT_EQ(changed.count(), 1);
    const QModelIndex topLeft = changed.at(0).at(0).toModelIndex();
    const QModelIndex bottomRight = changed.at(0).at(1).toModelIndex();
    EXPECT_EQ(topLeft.row(), 0);
    EXPECT_EQ(topLeft.column(), 0);
    EXPECT_EQ(bottomRight.row(), 0);
    EXPECT_EQ(bottomRight.column(), ResultTable::ColumnCount - 1);

    add(QStringLiteral("乙"));
    ASSERT_EQ(inserted.count(), 1);
    // rowsInserted carries the parent, then the first and last inserted rows, here both 1.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 1);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 1);
    EXPECT_EQ(changed.count(), 1);

    // Neither a dropped listing nor a duplicate touches the model.
    add(QStringLiteral("  "));
    add(QStringLiteral("乙"));
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(changed.count(), 1);

    // A clear resets the model to its one empty row.
    table.clear();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.data(table.index(0, 2)).toString(), QString());
}

// The index must give the verdicts of a scan over every grid row, through
// adds, refused clears, clears and a rowCount that is set back from outside
// (which makes the next listing overwrite a row).
TEST_F(ResultTableTest, DuplicateVerdictsMatchRowScanOverRandomSequence)
{
    tester.reset(); // thousands of operations; the contract is checked elsewhere
    // The titles include one that only differs by blanks, a joined name that could collide, and a
    // blank one; the addresses include one with a tab and an empty one.
    const QStringList titles = { QStringLiteral("甲"), QStringLiteral(" 甲 "), QStringLiteral("乙"),
        QStringLiteral("甲一"), QStringLiteral("丙"), QStringLiteral("  ") };
    const QStringList addresses = { QStringLiteral("一路"), QStringLiteral("一路\t"), QStringLiteral("路"),
        QStringLiteral("二路"), QString() };
    // Fixed seeds give the same sequence of steps on every run.
    for (unsigned seed : { 1u, 7u, 2024u }) {
        std::mt19937 rng(seed);
        // A uniform pick from 0 to n - 1.
        auto pick = [&rng](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
        // Each seed starts from an empty table. The switch is always left false after a clear
        // step, so this clear takes effect.
        table.clear();
        int added = 0;
        int duplicates = 0;
        for (int step = 0; step < 3000; ++step) {
            // About 3 in 100 steps try a clear, 2 in 100 move rowCount back, and the rest add a
            // listing.
            const int op = pick(100);
            if (op < 3) {
                rules.running = pick(2) == 0;
                // A refused clear must keep every row, and an accepted one must leave the header
                // and spare row.
                const int rowsBefore = table.gridRowCount();
                table.clear();
                if (rules.running)
                    ASSERT_EQ(table.gridRowCount(), rowsBefore);
                else
                    ASSERT_EQ(table.gridRowCount(), 2);
                // Later steps must see clears take effect unless a clear step sets the switch
                // again.
                rules.running = false;
                continue;
            }
            if (op < 5) {
                // A pick from 0 to rowCount never moves it forward. With rowCount r, the next
                // listing is written into grid row r + 1, over what was there.
                counters.rowCount = pick(counters.rowCount + 1);
                continue;
            }
            const QString title = titles.at(pick(titles.size()));
            const QString address = addresses.at(pick(addresses.size()));
            // The verdict is taken from the grid before the add, as a scan over every row would
            // give it.
            const bool expectDuplicate = naiveDuplicate(title, address);
            const int rowCountBefore = counters.rowCount;
            const int duplicatesBefore = counters.duplicateCount;
            add(title, Landline, address);
            // Tested first, since a blank title can match an empty row in the scan; a blank title
            // must change neither counter.
            if (trimText(title).isEmpty()) {
                ASSERT_EQ(counters.rowCount, rowCountBefore) << "seed " << seed << " step " << step;
                ASSERT_EQ(counters.duplicateCount, duplicatesBefore) << "seed " << seed << " step " << step;
            } else if (expectDuplicate) {
                ASSERT_EQ(counters.duplicateCount, duplicatesBefore + 1)
                    << "seed " << seed << " step " << step;
                ASSERT_EQ(counters.rowCount, rowCountBefore) << "seed " << seed << " step " << step;
                ++duplicates;
            } else {
                ASSERT_EQ(counters.rowCount, rowCountBefore + 1) << "seed " << seed << " step " << step;
                ASSERT_EQ(counters.duplicateCount, duplicatesBefore) << "seed " << seed << " step " << step;
                // The new row goes into the grid row equal to the new rowCount.
                ASSERT_EQ(table.cell(2, counters.rowCount), trimText(title));
                ++added;
            }
        }
        // The sequence must have exercised both verdicts many times.
        EXPECT_GT(added, 100) << seed;
        EXPECT_GT(duplicates, 100) << seed;
    }
}

// ---- Listings of several maps ----

const QString Sogou = QStringLiteral("搜狗地图");
const QString Gaode = QStringLiteral("高德地图");
const QString Baidu = QStringLiteral("百度地图");
const QString Tengxun = QStringLiteral("腾讯地图");
const QString So360 = QStringLiteral("360地图");

// One listing as one map gives it; map names the map, as the constants above do.
struct MapListing
{
    QString map;
    QString title;
    QString phone;
    QString address;
};

// Gives the table a number reader, which merging across maps needs; without one, listings are
// never merged.
class MergeTableTest : public ResultTableTest
{
protected:
    void SetUp() override
    {
        ResultTableTest::SetUp();
        table.setNumberReader(&reader);
    }

    using ResultTableTest::add;
    // Passes the map as the last argument; the base add, brought in above, passes none.
    void add(const MapListing &l) { table.addListing(l.title, l.phone, l.address, Zone, Industry, l.map); }
    // The contact is column 3, the address column 4 and the sources the last column.
    QString contact(int gridRow) const { return table.cell(3, gridRow); }
    QString address(int gridRow) const { return table.cell(4, gridRow); }
    QString sources(int gridRow) const { return table.cell(ResultTable::SourceColumn, gridRow); }

    ContactNumberReader reader;
    // rowMerged carries the grid row, then the merged contact, address and sources.
    QSignalSpy merged { &table, &ResultTable::rowMerged };
};

// The row the last listing went to: the grid row it was added in or merged
// into, 0 for neither.
struct MergeCase
{
    // Used as the name of the generated test.
    const char *name;
    QList<MapListing> before; // the rows already in the table, each a row of its own
    MapListing listing;
    int row; // grid row the listing ends in; 0 for a row of its own
};

void PrintTo(const MergeCase &c, std::ostream *os)
{
    *os << c.name;
}

class SameShopTest : public MergeTableTest, public ::testing::WithParamInterface<MergeCase>
{
};

// Adds each earlier listing, which must make a row of its own, then the case's listing. A merge
// keeps rowCount, counts one duplicate, emits one rowMerged for the expected grid row and puts the
// listing's map last in the sources. A new row shows the listing's trimmed title and that map
// alone.
TEST_P(SameShopTest, ListingOfAnotherMapGoesIntoTheRowOfTheSameShopOnly)
{
    const MergeCase &c = GetParam();
    for (const MapListing &l : c.before)
        add(l);
    // The failing assertion then points at the setup, not at the listing the case is about.
    ASSERT_EQ(counters.rowCount, c.before.size()) << "the rows before must be rows of their own";
    ASSERT_EQ(counters.duplicateCount, 0);

    add(c.listing);

    if (c.row > 0) {
        EXPECT_EQ(counters.rowCount, c.before.size());
        EXPECT_EQ(counters.duplicateCount, 1);
        ASSERT_EQ(merged.count(), 1);
        EXPECT_EQ(merged.last().at(0).toInt(), c.row);
        EXPECT_TRUE(sources(c.row).endsWith(c.listing.map));
    } else {
        EXPECT_EQ(counters.rowCount, c.before.size() + 1);
        EXPECT_EQ(counters.duplicateCount, 0);
        EXPECT_EQ(merged.count(), 0);
        EXPECT_EQ(table.cell(2, counters.rowCount), trimText(c.listing.title));
        EXPECT_EQ(sources(counters.rowCount), c.listing.map);
    }
}

// clang-format off
const MergeCase mergeCases[] = {
    // Numbers compared as numbers.
    { "FixedLineWrittenOtherwise", { { Sogou, "老码头火锅", "028-85551234", "人民南路四段1号" } },
      { Gaode, "老码头火锅", "(028)8555 1234", "" }, 1 },
    { "MobileWithCountryCode", { { Sogou, "陈记面馆", "13812345678", "" } },
      { Baidu, "陈记面馆", "+86 138 1234 5678", "玉林西路3号" }, 1 },
    { "OneOfTwoNumbers", { { Sogou, "蜀香川菜馆", "028-85551234;13812345678", "" } },
      { Tengxun, "蜀香川菜馆", "+86-138-1234-5678", "" }, 1 },
    // Names after widths, brackets, blanks and the branch suffix.
    { "FullWidthAndHalfWidthName", { { Sogou, "ＫＦＣ（春熙路店）", "", "春熙路１号" } },
      { Gaode, "KFC(春熙路店)", "", "春熙路1号" }, 1 },
    { "BranchWithAndWithoutBrackets", { { Sogou, "海底捞火锅（春熙路店）", "", "" } },
      { Baidu, "海底捞火锅春熙路店", "", "" }, 1 },
    { "BranchAfterBlankAsBranchStore", { { Sogou, "海底捞火锅(春熙路店)", "", "" } },
      { So360, "海底捞火锅 春熙路分店", "", "" }, 1 },
    { "BranchOnTheShortName", { { Sogou, "海底捞(春熙路店)", "028-85551234", "" } },
      { Tengxun, "海底捞火锅春熙路店", "", "锦江区春熙路1号" }, 1 },
    { "BlankInsideTheName", { { Sogou, "老码头 火锅", "028-85551234", "" } },
      { Gaode, "老码头火锅", "02885551234", "" }, 1 },
    { "CategoryWordDropped", { { Sogou, "海底捞火锅(春熙路店)", "", "春熙路1号" } },
      { Gaode, "海底捞", "", "锦江区春熙路1号" }, 1 },
    { "WordDroppedInsideTheName", { { Sogou, "小龙坎老火锅", "", "东大街93号" } },
      { Gaode, "小龙坎火锅", "", "锦江区东大街93号" }, 1 },
    { "TradeWrittenOtherwiseWithTheSameNumber", { { Sogou, "赵家茶馆", "028-67945522", "杉板桥路251号" } },
      { Baidu, "赵家茶楼", "(028)67945522", "成华区杉板桥路251号" }, 1 },
    // Addresses after the province, city and district.
    { "AddressWithAndWithoutPrefixNoNumberAnywhere", { { Sogou, "陈记面馆", "", "四川省成都市锦江区春熙路8号" } },
      { Gaode, "陈记面馆", "", "春熙路8号" }, 1 },
    { "AddressWithShortCityAndNote", { { Sogou, "陈记面馆", "", "成都锦江区春熙路8号(太古里旁)" } },
      { Gaode, "陈记面馆", "", "锦江区春熙路８号附近" }, 1 },
    { "NoNumberOnOneMap", { { Sogou, "陈记面馆", "13812345678", "锦江区春熙路8号" } },
      { Tengxun, "陈记面馆", "", "成都市锦江区春熙路8号2楼" }, 1 },
    { "SameNameAndAddressExactly", { { Sogou, "陈记面馆", "13812345678", "春熙路8号" } },
      { So360, "陈记面馆", "", "春熙路8号" }, 1 },
    // Different shops.
    { "SharedHotlineDifferentBranches", { { Sogou, "海底捞火锅(春熙路店)", "400-820-3820", "春熙路1号" } },
      { Gaode, "海底捞火锅(建设路店)", "4008203820", "" }, 0 },
    { "SharedHotlineDifferentAddresses", { { Sogou, "海底捞火锅(春熙路店)", "400-820-3820", "春熙路1号" } },
      { Gaode, "海底捞火锅", "400 820 3820", "建设路5号" }, 0 },
    { "SharedTollFreeNumberBranchWithoutBrackets", { { Sogou, "星巴克咖啡(春熙路店)", "800-820-3820", "" } },
      { Baidu, "星巴克咖啡建设路店", "8008203820", "" }, 0 },
    { "ChainCommonNumberNoBranchNoAddress",
      { { Sogou, "蜀大侠火锅(春熙路店)", "028-86661111", "春熙路1号" },
        { Sogou, "蜀大侠火锅(建设路店)", "028-86661111", "建设路5号" } },
      { Gaode, "蜀大侠火锅", "028 8666 1111", "" }, 0 },
    { "ChainCommonNumberOtherBranch",
      { { Sogou, "蜀大侠火锅(春熙路店)", "028-86661111", "春熙路1号" },
        { Sogou, "蜀大侠火锅(建设路店)", "028-86661111", "建设路5号" } },
      { Gaode, "蜀大侠火锅(双流店)", "(028)86661111", "" }, 0 },
    { "ChainCommonNumberButItsBranch",
      { { Sogou, "蜀大侠火锅(春熙路店)", "028-86661111", "春熙路1号" },
        { Sogou, "蜀大侠火锅(建设路店)", "028-86661111", "建设路5号" } },
      { Gaode, "蜀大侠火锅建设路店", "(028)86661111", "" }, 2 },
    { "NumberedBranchesOnOneRoad", { { Sogou, "7-ELEVEn便利店(人民路店)", "", "" } },
      { Gaode, "7-ELEVEn便利店(人民路二店)", "", "" }, 0 },
    { "GenericNameInAnotherDistrict", { { Sogou, "兰州拉面", "", "武侯区科华北路12号" } },
      { Gaode, "兰州拉面", "", "锦江区东大街8号" }, 0 },
    { "GenericNameSameStreetNumberAnotherDistrict", { { Sogou, "兰州拉面", "", "新都区人民路12号" } },
      { Gaode, "兰州拉面", "", "成都市双流区人民路12号" }, 0 },
    { "GenericNameAnotherRoadNoDistrict", { { Sogou, "便利店", "", "科华北路12号" } },
      { Gaode, "便利店", "", "武侯区玉林西路3号" }, 0 },
    { "GenericNameOnlyTheName", { { Sogou, "兰州拉面", "", "科华北路12号" } },
      { Gaode, "兰州拉面", "", "" }, 0 },
    { "GenericNameOtherShopInTheSameMall", { { Sogou, "沙县小吃", "", "建设路55号华联商厦L4-122" } },
      { Gaode, "沙县小吃", "", "建设路55号华联商厦L2-127" }, 0 },
    { "OtherNumbersNoAddress", { { Sogou, "三只耳茶馆", "028-84699729", "" } },
      { Gaode, "三只耳茶馆", "13837389361", "杉板桥路12号" }, 0 },
    { "OtherBrandSameTradeSameAddress", { { Sogou, "贺记豆花饭", "", "驿都大道8号" } },
      { Gaode, "钟记豆花饭", "", "驿都大道8号" }, 0 },
    { "TradeIsNoBranch", { { Sogou, "7-ELEVEn便利店(春熙路店)", "", "春熙路9号" } },
      { Gaode, "便利店", "", "春熙路9号" }, 0 },
    { "NearNamesOtherNumbersSameAddress", { { Sogou, "夫妻茶馆", "028-65321953", "藏卫路288号" } },
      { Gaode, "夫妻冒菜", "028-66417133", "藏卫路288号" }, 0 },
    // Within one map the single-map rule alone decides.
    { "SameMapIsNeverMerged", { { Sogou, "海底捞火锅(春熙路店)", "028-85551234", "春熙路1号" } },
      { Sogou, "海底捞火锅春熙路店", "028-85551234", "春熙路1号" }, 0 },
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, SameShopTest, ::testing::ValuesIn(mergeCases),
    [](const ::testing::TestParamInfo<MergeCase> &info) { return info.param.name; });

// Numbers are compared as numbers: "+86 28 8555 1234" is the number already in the row, so only
// 13812345678 is appended after a comma. Then "02885551234" is the first number again, so only
// 028-85551235 is added.
TEST_F(MergeTableTest, NumbersAreAddedAfterACommaEachOnce)
{
    add({ Sogou, QStringLiteral("老码头"), QStringLiteral("028-85551234"), QStringLiteral("春熙路1号") });
    add({ Gaode, QStringLiteral("老码头"), QStringLiteral("+86 28 8555 1234;13812345678"),
        QStringLiteral("春熙路1号") });
    EXPECT_EQ(contact(1), QStringLiteral("028-85551234,13812345678"));
    add({ Baidu, QStringLiteral("老码头"), QStringLiteral("138 1234 5678/(028)85551235/02885551234"),
        QStringLiteral("春熙路1号") });
    // Appended numbers keep the form the listing wrote them in.
    EXPECT_EQ(contact(1), QStringLiteral("028-85551234,13812345678,028-85551235"));
    // Nothing new: the contact stays as it was.
    add({ Tengxun, QStringLiteral("老码头"), QStringLiteral("13812345678"), QStringLiteral("春熙路1号") });
    EXPECT_EQ(contact(1), QStringLiteral("028-85551234,13812345678,028-85551235"));
    EXPECT_EQ(counters.rowCount, 1);
    // Each of the three merges counts as a duplicate, with none added as a row.
    EXPECT_EQ(counters.duplicateCount, 3);

    // The exports read every number of the merged cell.
    QStringList read;
    // The comma-joined cell must parse back into every number, each in E.164 form.
    const ContactNumbers numbers = ContactNumbers::parse(contact(1));
    for (const ContactNumbers::Number &n : numbers.numbers())
        read.append(n.e164);
    EXPECT_EQ(read, (QStringList { "+862885551234", "+8613812345678", "+862885551235" }));
}

// An empty contact takes the merged listing's numbers in the listing's order, joined by a comma
// instead of the blank.
TEST_F(MergeTableTest, RowWithoutNumberTakesTheNumbers)
{
    add({ Sogou, QStringLiteral("陈记面馆"), QString(), QStringLiteral("锦江区春熙路8号") });
    add({ Gaode, QStringLiteral("陈记面馆"), QStringLiteral("13812345678 028-85551234"),
        QStringLiteral("春熙路8号") });
    EXPECT_EQ(contact(1), QStringLiteral("13812345678,028-85551234"));
}

// The row's address gives way to a longer one. Set aside its province, city and district, the kept
// address is "春熙路8号(太古里旁)", 11 characters, against 17 for the Tengxun address, which therefore
// wins.
TEST_F(MergeTableTest, TheFullerAddressStaysAndTheNameNeverChanges)
{
    add({ Sogou, QStringLiteral("陈记面馆"), QString(), QStringLiteral("春熙路8号") });
    add({ Gaode, QStringLiteral("陈记面馆(总店)"), QString(),
        QStringLiteral("四川省成都市锦江区春熙路8号(太古里旁)") });
    EXPECT_EQ(address(1), QStringLiteral("四川省成都市锦江区春熙路8号(太古里旁)"));
    // A shorter address, or one only longer by its province and city, gives way.
    add({ Baidu, QStringLiteral("陈记面馆"), QString(), QStringLiteral("锦江区春熙路8号") });
    EXPECT_EQ(address(1), QStringLiteral("四川省成都市锦江区春熙路8号(太古里旁)"));
    add({ Tengxun, QStringLiteral("陈记面馆"), QString(), QStringLiteral("春熙路8号2楼201室(太古里旁)") });
    EXPECT_EQ(address(1), QStringLiteral("春熙路8号2楼201室(太古里旁)"));
    // The name stays as the first listing gave it, although a merged listing had "(总店)".
    EXPECT_EQ(table.cell(2, 1), QStringLiteral("陈记面馆"));
    EXPECT_EQ(counters.rowCount, 1);
}

// Sources are joined by "、" in the order the maps first gave a listing in the run. Sogou came
// first, so it leads row 2 even though its listing reached that row last.
TEST_F(MergeTableTest, SourcesFollowTheOrderOfTheRunNotOfArrival)
{
    add({ Sogou, QStringLiteral("甲店"), QStringLiteral("13800000001"), QStringLiteral("一路1号") });
    add({ Gaode, QStringLiteral("乙店"), QStringLiteral("13800000002"), QStringLiteral("二路2号") });
    add({ Gaode, QStringLiteral("甲店"), QStringLiteral("13800000001"), QStringLiteral("一路1号") });
    add({ Baidu, QStringLiteral("乙店"), QStringLiteral("13800000002"), QStringLiteral("二路2号") });
    EXPECT_EQ(sources(1), QStringLiteral("搜狗地图、高德地图"));
    EXPECT_EQ(sources(2), QStringLiteral("高德地图、百度地图"));
    // A later search of the first map reaches the second row last; the row
    // still names the maps in the run's order.
    add({ Sogou, QStringLiteral("乙店"), QStringLiteral("13800000002"), QStringLiteral("二路2号") });
    // Sogou goes before the maps already named, not after them.
    EXPECT_EQ(sources(2), QStringLiteral("搜狗地图、高德地图、百度地图"));
    add({ So360, QStringLiteral("乙店"), QStringLiteral("13800000002"), QStringLiteral("二路2号") });
    add({ Tengxun, QStringLiteral("乙店"), QStringLiteral("13800000002"), QStringLiteral("二路2号") });
    EXPECT_EQ(sources(2), QStringLiteral("搜狗地图、高德地图、百度地图、360地图、腾讯地图"));
    EXPECT_EQ(counters.rowCount, 2);
}

// A merge must add no row, raise the duplicate count, emit rowMerged before duplicateCounted and
// change one model row from the contact column to the source column.
TEST_F(MergeTableTest, MergeCountsAsDuplicateAndTellsTheView)
{
    QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&table, &QAbstractItemModel::rowsInserted);
    add({ Sogou, QStringLiteral("甲店"), QStringLiteral("13800000001"), QStringLiteral("一路1号") });
    add({ Sogou, QStringLiteral("乙店"), QStringLiteral("13800000002"), QStringLiteral("二路2号") });
    // Drops the signals of the two adds above, so only the merge's signals are counted.
    changed.clear();
    inserted.clear();

    QStringList order;
    // Connected after the setup adds, so order records only the merge.
    QObject::connect(
        &table, &ResultTable::rowMerged, &table, [&order] { order.append(QStringLiteral("merged")); });
    QObject::connect(&table, &ResultTable::duplicateCounted, &table,
        [&order] { order.append(QStringLiteral("counted")); });
    add({ Gaode, QStringLiteral("乙店"), QStringLiteral("028-85551234 13800000002"),
        QStringLiteral("成都市二路2号") });

    EXPECT_EQ(counters.rowCount, 2);
    EXPECT_EQ(counters.duplicateCount, 1);
    EXPECT_EQ(lastDuplicates(), 1);
    EXPECT_EQ(added.count(), 2);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(order, (QStringList { "merged", "counted" }));
    ASSERT_EQ(merged.count(), 1);
    EXPECT_EQ(merged.at(0).at(0).toInt(), 2);
    // The row's mobile stays first, and the new landline is appended after a comma.
    EXPECT_EQ(merged.at(0).at(1).toString(), QStringLiteral("13800000002,028-85551234"));
    // The longer address of the merged listing replaces the row's.
    EXPECT_EQ(merged.at(0).at(2).toString(), QStringLiteral("成都市二路2号"));
    EXPECT_EQ(merged.at(0).at(3).toString(), QStringLiteral("搜狗地图、高德地图"));
    ASSERT_EQ(changed.count(), 1);
    const QModelIndex topLeft = changed.at(0).at(0).toModelIndex();
    const QModelIndex bottomRight = changed.at(0).at(1).toModelIndex();
    EXPECT_EQ(topLeft.row(), 1);
    EXPECT_LE(topLeft.column(), 3); // "联系方式"
    EXPECT_EQ(bottomRight.row(), 1);
    EXPECT_EQ(bottomRight.column(), ResultTable::SourceColumn);
    // Model row 1 is grid row 2, so the model shows the same sources as the grid.
    EXPECT_EQ(table.data(table.index(1, ResultTable::SourceColumn)).toString(), sources(2));
}

// Checks the single-map rule. A second listing from a map already in the row, with the same
// trimmed name and address, is a duplicate; nothing is merged, and its number is not taken.
TEST_F(MergeTableTest, SingleMapRuleStaysWithinEachMap)
{
    add({ Gaode, QStringLiteral("甲店"), QStringLiteral("13800000001"), QStringLiteral("一路1号") });
    add({ Gaode, QStringLiteral(" 甲店 "), QStringLiteral("13800000009"), QStringLiteral("一路1号\t") });
    EXPECT_EQ(counters.duplicateCount, 1);
    EXPECT_EQ(merged.count(), 0);
    EXPECT_EQ(contact(1), QStringLiteral("13800000001"));

    // The same name and address from another map is merged, not dropped.
    add({ Baidu, QStringLiteral("甲店"), QStringLiteral("13800000002"), QStringLiteral("一路1号") });
    EXPECT_EQ(merged.count(), 1);
    EXPECT_EQ(contact(1), QStringLiteral("13800000001,13800000002"));
    // Each map's own listing stays a duplicate, also one whose address the
    // row no longer shows.
    add({ Baidu, QStringLiteral("甲店"), QStringLiteral("13800000003"), QStringLiteral("一路1号") });
    add({ Tengxun, QStringLiteral("甲店"), QString(), QStringLiteral("成都市一路1号旁边的小楼") });
    ASSERT_EQ(address(1), QStringLiteral("成都市一路1号旁边的小楼"));
    add({ Gaode, QStringLiteral("甲店"), QStringLiteral("13800000004"), QStringLiteral("一路1号") });
    EXPECT_EQ(merged.count(), 2);
    EXPECT_EQ(counters.duplicateCount, 5);
    EXPECT_EQ(counters.rowCount, 1);
    EXPECT_EQ(contact(1), QStringLiteral("13800000001,13800000002"));

    // Another shop of the same map never goes into a row of that map.
    add({ Baidu, QStringLiteral("甲店(一路店)"), QStringLiteral("13800000001"), QStringLiteral("一路1号") });
    EXPECT_EQ(counters.rowCount, 2);
}

// Listings of no map are never merged; a different name is a row of its own, and the same name and
// address is a duplicate. A row of no map has empty sources.
TEST_F(MergeTableTest, ListingsWithoutMapKeepTheSingleMapRuleAcrossEverything)
{
    add(QStringLiteral("甲店"), QStringLiteral("13800000001"), QStringLiteral("一路1号"));
    add(QStringLiteral("甲店(一路店)"), QStringLiteral("13800000001"), QStringLiteral("一路1号"));
    add(QStringLiteral("甲店"), QStringLiteral("13800000002"), QStringLiteral("一路1号"));
    EXPECT_EQ(counters.rowCount, 2);
    EXPECT_EQ(counters.duplicateCount, 1);
    EXPECT_EQ(merged.count(), 0);
    EXPECT_EQ(sources(1), QString());
    // A listing of a map is not merged into a row of no map, and a row of no
    // map still makes the same name and address a duplicate.
    add({ Gaode, QStringLiteral("甲店(一路店)"), QStringLiteral("13800000001"), QString() });
    EXPECT_EQ(counters.rowCount, 3);
    add({ Gaode, QStringLiteral("甲店"), QString(), QStringLiteral("一路1号") });
    EXPECT_EQ(counters.duplicateCount, 2);
    EXPECT_EQ(merged.count(), 0);
}

// Without a reader the map still goes into the sources, but each map's listing starts its own row;
// only a repeat from the same map is counted.
TEST_F(MergeTableTest, WithoutANumberReaderMapsAreNamedButNeverMerged)
{
    table.setNumberReader(nullptr);
    add({ Sogou, QStringLiteral("甲店"), QStringLiteral("13800000001"), QStringLiteral("一路1号") });
    add({ Gaode, QStringLiteral("甲店"), QStringLiteral("13800000001"), QStringLiteral("一路1号") });
    add({ Gaode, QStringLiteral("甲店"), QStringLiteral("13800000001"), QStringLiteral("一路1号") });
    EXPECT_EQ(counters.rowCount, 2);
    EXPECT_EQ(counters.duplicateCount, 1);
    EXPECT_EQ(merged.count(), 0);
    EXPECT_EQ(sources(1), Sogou);
    EXPECT_EQ(sources(2), Gaode);
}

// restoreRows reads a seventh text as the row's sources; a row of six texts gets empty sources.
// Either way rowTexts gives the six cells, and rowCount is set to the two rows.
TEST_F(MergeTableTest, RestoredRowsKeepTheirMaps)
{
    table.restoreRows({ { "1", "甲店", "13800000001", "一路1号", "r", "k", "搜狗地图、高德地图" },
        { "2", "乙店", "13800000002", "二路2号", "r", "k" } });
    EXPECT_EQ(sources(1), QStringLiteral("搜狗地图、高德地图"));
    EXPECT_EQ(sources(2), QString());
    EXPECT_EQ(table.rowTexts(1).size(), 6);

    // Baidu is not in the restored sources, so this listing is merged and Baidu appended.
    add({ Baidu, QStringLiteral("甲店"), QStringLiteral("028-85551234"), QStringLiteral("成都市一路1号") });
    EXPECT_EQ(merged.count(), 1);
    EXPECT_EQ(sources(1), QStringLiteral("搜狗地图、高德地图、百度地图"));
    // Gaode is already named in the restored sources, so its listing is a duplicate, not a merge.
    add({ Gaode, QStringLiteral("甲店"), QString(), QStringLiteral("一路1号") });
    EXPECT_EQ(merged.count(), 1);
    EXPECT_EQ(counters.rowCount, 2);
    EXPECT_EQ(counters.duplicateCount, 2);
    // A kept row of no map takes no listing of another map.
    add({ Baidu, QStringLiteral("乙店"), QStringLiteral("13800000002"), QString() });
    EXPECT_EQ(counters.rowCount, 3);
}

// The snapshot keeps the six columns and carries the source header and one source text per row
// beside them; asking for a row past the end gives an empty text.
TEST_F(MergeTableTest, SnapshotCarriesTheSourcesBesideTheSixColumns)
{
    add({ Sogou, QStringLiteral("甲店"), QStringLiteral("13800000001"), QStringLiteral("一路1号") });
    add({ Gaode, QStringLiteral("甲店"), QStringLiteral("13800000001"), QStringLiteral("一路1号") });
    add({ Gaode, QStringLiteral("乙店"), QStringLiteral("13800000002"), QStringLiteral("二路2号") });
    const TableSnapshot snapshot = table.snapshot();
    EXPECT_EQ(snapshot.header.size(), TableSnapshot::ColumnCount);
    EXPECT_EQ(snapshot.sourceHeader, QStringLiteral("来源"));
    EXPECT_EQ(snapshot.sources, (QList<QString> { "搜狗地图、高德地图", "高德地图" }));
    EXPECT_EQ(snapshot.source(1), Gaode);
    EXPECT_EQ(snapshot.source(5), QString());
    EXPECT_EQ(snapshot.row(0).size(), TableSnapshot::ColumnCount);
}

// After a clear the order of maps starts again, so Gaode, which came first this time, leads the
// sources.
TEST_F(MergeTableTest, ClearStartsTheOrderOfMapsAgain)
{
    add({ Sogou, QStringLiteral("甲店"), QStringLiteral("13800000001"), QStringLiteral("一路1号") });
    add({ Gaode, QStringLiteral("甲店"), QStringLiteral("13800000001"), QStringLiteral("一路1号") });
    table.clear();
    add({ Gaode, QStringLiteral("甲店"), QStringLiteral("13800000001"), QStringLiteral("一路1号") });
    add({ Sogou, QStringLiteral("甲店"), QStringLiteral("13800000001"), QStringLiteral("一路1号") });
    EXPECT_EQ(counters.rowCount, 1);
    EXPECT_EQ(sources(1), QStringLiteral("高德地图、搜狗地图"));
}

// A rowCount set back from outside makes the next listing write over a row;
// what the row held no longer takes merges nor counts as a duplicate.
TEST_F(MergeTableTest, OverwrittenRowForgetsItsListings)
{
    // Setting rowCount to 0 sends the Baidu listing into grid row 1. That replaces the name,
    // contact and sources of the merged row.
    add({ Sogou, QStringLiteral("甲店"), QStringLiteral("13800000001"), QStringLiteral("一路1号") });
    add({ Gaode, QStringLiteral("甲店"), QStringLiteral("13800000001"), QStringLiteral("一路1号") });
    counters.rowCount = 0;
    add({ Baidu, QStringLiteral("丙店"), QStringLiteral("13800000003"), QStringLiteral("三路3号") });
    EXPECT_EQ(table.cell(2, 1), QStringLiteral("丙店"));
    EXPECT_EQ(sources(1), Baidu);
    EXPECT_EQ(contact(1), QStringLiteral("13800000003"));
    // The overwritten shop is neither a duplicate nor a merge target now, so it starts row 2,
    // which the Tengxun listing then joins.
    add({ Sogou, QStringLiteral("甲店"), QStringLiteral("13800000001"), QStringLiteral("一路1号") });
    add({ Tengxun, QStringLiteral("甲店"), QStringLiteral("13800000001"), QStringLiteral("一路1号") });
    EXPECT_EQ(counters.rowCount, 2);
    EXPECT_EQ(table.cell(2, 2), QStringLiteral("甲店"));
    EXPECT_EQ(sources(2), QStringLiteral("搜狗地图、腾讯地图"));
    // One duplicate from the first merge, before the overwrite, and one from the Tengxun merge.
    EXPECT_EQ(counters.duplicateCount, 2);
}

// With a list of shops seen, every row the table accepts is offered to it,
// and with only new shops wanted a listing of a shop of an earlier run is
// left out and counted apart; the rows of this run go by the table's rules.
class SeenShopsTableTest : public MergeTableTest
{
protected:
    // Seeds the list with shop 41, whose key is built from a name, an address and the numbers the
    // reader finds in a phone text. That shop belongs to an earlier run than the current run 2,
    // and the table is then handed the list.
    void SetUp() override
    {
        MergeTableTest::SetUp();
        seen.add(41,
            ShopKey::of(QStringLiteral("老码头火锅"), QStringLiteral("春熙路1号"),
                reader.numbersIn(QStringLiteral("028-85551234"))),
            1);
        seen.setCurrentRun(2);
        table.setSeenShops(&seen);
    }
    // The SeenShopRecord the last accepted row was offered with, carried as argument 6 of
    // rowAdded.
    SeenShopRecord lastSeen() const { return added.last().at(6).value<SeenShopRecord>(); }

    SeenShops seen;
    QSignalSpy seenBefore { &table, &ResultTable::seenBeforeCounted };
};

// With only new shops wanted, this listing matches shop 41 under another map, a shorter name, a
// district before the address and another form of the number. It becomes no row and no duplicate,
// and only seenBeforeCount rises.
TEST_F(SeenShopsTableTest, OnlyNewLeavesOutTheShopsOfEarlierRunsAndCountsThemApart)
{
    table.setOnlyNew(true);
    add({ Gaode, QStringLiteral("老码头"), QStringLiteral("+86 28 8555 1234"),
        QStringLiteral("锦江区春熙路1号") });
    EXPECT_EQ(counters.rowCount, 0);
    EXPECT_EQ(counters.seenBeforeCount, 1);
    EXPECT_EQ(counters.duplicateCount, 0);
    ASSERT_EQ(seenBefore.size(), 1);
    // seenBeforeCounted carries the running count, then the id of the shop matched.
    EXPECT_EQ(seenBefore.last(), (QList<QVariant> { 1, qint64(41) }));

    add({ Sogou, QStringLiteral("陈记面馆"), QStringLiteral("13812345678"), QStringLiteral("建设路8号") });
    ASSERT_EQ(counters.rowCount, 1);
    // A shop not in the list is offered and recorded as new with the next id.
    EXPECT_EQ(lastSeen().id, 42);
    EXPECT_TRUE(lastSeen().isNew);
    // The same listing again, and the shop from another map: this run's row,
    // a duplicate and a merge as ever.
    add({ Sogou, QStringLiteral("陈记面馆"), QStringLiteral("13812345678"), QStringLiteral("建设路8号") });
    add({ Baidu, QStringLiteral("陈记面馆"), QStringLiteral("138 1234 5678"),
        QStringLiteral("成都市建设路8号") });
    EXPECT_EQ(counters.rowCount, 1);
    EXPECT_EQ(counters.duplicateCount, 2);
    EXPECT_EQ(merged.size(), 1);
    EXPECT_EQ(counters.seenBeforeCount, 1);
    // The duplicate and the merge add no shop, so the list holds the seeded shop and the new one.
    EXPECT_EQ(seen.size(), 2);
}

// Without only new shops wanted, the shop of the earlier run is kept as a row and recorded as not
// new with its id. A listing of no map is offered too.
TEST_F(SeenShopsTableTest, WithoutOnlyNewEveryRowIsOfferedAndNoneIsLeftOut)
{
    add({ Gaode, QStringLiteral("老码头"), QStringLiteral("+86 28 8555 1234"),
        QStringLiteral("锦江区春熙路1号") });
    ASSERT_EQ(counters.rowCount, 1);
    EXPECT_EQ(lastSeen().id, 41);
    EXPECT_FALSE(lastSeen().isNew);
    // Also a listing of no map, as a run on one map gives them.
    table.addListing(QStringLiteral("陈记面馆"), QStringLiteral("13812345678"), QStringLiteral("建设路8号"),
        Zone, Industry);
    ASSERT_EQ(counters.rowCount, 2);
    EXPECT_EQ(lastSeen().id, 42);
    EXPECT_TRUE(lastSeen().isNew);
    EXPECT_EQ(lastSeen().key.name, QStringLiteral("陈记面馆"));
    EXPECT_TRUE(seenBefore.isEmpty());
    EXPECT_EQ(counters.seenBeforeCount, 0);

    // Taken back: rows are in no list.
    table.setSeenShops(nullptr);
    add({ Sogou, QStringLiteral("星巴克"), QStringLiteral("13912345678"), QStringLiteral("红星路1号") });
    EXPECT_EQ(lastSeen().id, 0);
    EXPECT_EQ(seen.size(), 2);
}

// The labelled city: listings of several hundred shops on the five maps, with
// every variation and hard case the maps show. The merge keeps the rows pure
// and each shop in one row; the single-map rule alone leaves most shops of
// several maps in several rows.
TEST_F(MergeTableTest, LabelledCityComesOutAsItsShops)
{
    // The listings come with labels of the shop each belongs to; the score counts 500 shops.
    const std::vector<MockCityListings::Listing> city = MockCityListings::generate(11, 500);
    // Runs every listing through the merging table and scores the rows against the labels.
    const MockCityListings::Score merged = MockCityListings::score(city, mergeRun(table, city));
    EXPECT_EQ(merged.shops, 500);
    EXPECT_GE(merged.precision(), 0.98);
    EXPECT_GE(merged.recall(), 0.95);
    // Every listing ends as a row or as a duplicate, a merge included; none is dropped.
    EXPECT_EQ(counters.rowCount + counters.duplicateCount, int(city.size()));

    // A second table with its own counters, the same rules and a reader.
    TableCounters plainCounters;
    ResultTable plain(plainCounters, rules);
    plain.setNumberReader(&reader);
    const MockCityListings::Score baseline
        = MockCityListings::score(city, mergeRun(plain, city, /*maps=*/false));
    EXPECT_LT(baseline.recall(), 0.5);
    EXPECT_GT(plainCounters.rowCount, counters.rowCount);
}

} // namespace
