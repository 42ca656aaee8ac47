#include "data/ResultTable.h"

#include "data/MyFunction.h"
#include "support/FakeTableRules.h"
#include "support/QtPrinters.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <random>

namespace {

// Collects what QAbstractItemModelTester reports, so that a broken model
// contract fails the test that caused it instead of only printing a warning.
QStringList g_modelTesterMessages;
QtMessageHandler g_previousHandler = nullptr;

void collectModelTesterMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && QByteArray(context.category) == "qt.modeltest")
        g_modelTesterMessages.append(message);
    else if (g_previousHandler)
        g_previousHandler(type, context, message);
}

const QString Zone = QStringLiteral(" 四川 成都 ");
const QString Industry = QStringLiteral("火锅 ");

class ResultTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_modelTesterMessages.clear();
        g_previousHandler = qInstallMessageHandler(collectModelTesterMessages);
        table.setUpHeader();
        tester = std::make_unique<QAbstractItemModelTester>(
            &table, QAbstractItemModelTester::FailureReportingMode::Warning);
    }

    void TearDown() override
    {
        tester.reset();
        qInstallMessageHandler(g_previousHandler);
        EXPECT_TRUE(g_modelTesterMessages.isEmpty()) << g_modelTesterMessages.join('\n').toStdString();
    }

    void add(const QString &title, const QString &phone = QStringLiteral("028-85551234"),
        const QString &address = QStringLiteral("人民南路1号"))
    {
        table.addListing(title, phone, address, Zone, Industry);
    }

    // The duplicate test as the grid itself would answer it: every grid row,
    // the empty ones included.
    bool naiveDuplicate(const QString &title, const QString &address) const
    {
        for (int r = 1; r < table.gridRowCount(); ++r) {
            if (table.cell(2, r) == trimText(title) && table.cell(4, r) == trimText(address))
                return true;
        }
        return false;
    }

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

    TableCounters counters;
    FakeTableRules rules;
    ResultTable table { counters, rules };
    std::unique_ptr<QAbstractItemModelTester> tester;
    QSignalSpy added { &table, &ResultTable::rowAdded };
    QSignalSpy duplicates { &table, &ResultTable::duplicateCounted };
    QSignalSpy cleared { &table, &ResultTable::tableCleared };
};

struct AddCase
{
    const char *name;
    bool mobileOnly; // CheckBox1
    bool requireContact; // CheckBox2
    QStringList excludeWords;
    QString title;
    QString phone;
    QString address;
    bool added;
    QString contact; // the cell of a row that was added
};

void PrintTo(const AddCase &c, std::ostream *os)
{
    *os << c.name;
}

class AddRowTest : public ResultTableTest, public ::testing::WithParamInterface<AddCase>
{
};

TEST_P(AddRowTest, FiltersAndCleansOneListing)
{
    const AddCase &c = GetParam();
    rules.mobile = c.mobileOnly;
    rules.contact = c.requireContact;
    rules.words = c.excludeWords;

    table.addListing(c.title, c.phone, c.address, Zone, Industry);

    EXPECT_EQ(counters.duplicateCount, 0);
    EXPECT_EQ(duplicates.count(), 0);
    EXPECT_EQ(table.gridRowCount(), 2);
    EXPECT_EQ(table.rowCount(), 1);
    if (c.added) {
        EXPECT_EQ(counters.rowCount, 1);
        ASSERT_EQ(added.count(), 1);
        const QStringList expected
            = { QStringLiteral("1"), trimText(c.title), c.contact, trimText(c.address), Zone, Industry };
        EXPECT_EQ(table.rowTexts(1), expected);
        QStringList announced;
        for (const QVariant &argument : added.first())
            announced.append(argument.toString());
        EXPECT_EQ(announced, expected);
        EXPECT_EQ(table.cell(0, 1), QString());
    } else {
        EXPECT_EQ(counters.rowCount, 0);
        EXPECT_EQ(added.count(), 0);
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

TEST_F(ResultTableTest, HeaderAndWidths)
{
    EXPECT_EQ(table.headerTexts(),
        QStringList({ QStringLiteral("编号"), QStringLiteral("标题名称"), QStringLiteral("联系方式"),
            QStringLiteral("地址"), QStringLiteral("区域"), QStringLiteral("关键字") }));
    const int widths[] = { -1, 40, 250, 250, 370, 90, 100 };
    for (int c = 0; c < ResultTable::ColumnCount; ++c) {
        EXPECT_EQ(table.columnWidth(c), widths[c]) << c;
        EXPECT_EQ(table.headerData(c, Qt::Horizontal).toString(), table.cell(c, 0)) << c;
    }
    EXPECT_EQ(table.cell(0, 0), QString());
    EXPECT_EQ(table.cell(2, 0), QStringLiteral("标题名称"));
    EXPECT_EQ(table.columnCount(), 7);
    EXPECT_EQ(table.gridRowCount(), 2);
    EXPECT_TRUE(rowIsEmpty(1));
}

TEST_F(ResultTableTest, InitAnnouncesHeaderChange)
{
    QSignalSpy headers(&table, &QAbstractItemModel::headerDataChanged);
    table.setUpHeader();
    ASSERT_EQ(headers.count(), 1);
    EXPECT_EQ(headers.at(0).at(0).value<Qt::Orientation>(), Qt::Horizontal);
}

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
    EXPECT_EQ(table.data(table.index(2, 2)).toString(), QStringLiteral("丙"));
    EXPECT_EQ(table.cell(2, 4), QString()); // past the last row
}

TEST_F(ResultTableTest, DuplicateIsCountedAndNotAdded)
{
    add(QStringLiteral("老码头"), Landline, QStringLiteral("人民南路1号"));
    add(QStringLiteral(" 老码头\t"), QStringLiteral("13800138000"), QStringLiteral("人民南路1号 "));
    EXPECT_EQ(counters.duplicateCount, 1);
    EXPECT_EQ(lastDuplicates(), 1);
    EXPECT_EQ(counters.rowCount, 1);
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(table.cell(3, 1), Landline);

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
    add(QStringLiteral("甲"), Landline, QStringLiteral("一路"));
    add(QStringLiteral("甲"), Landline, QStringLiteral("二路"));
    add(QStringLiteral("乙"), Landline, QStringLiteral("一路"));
    // Joining name and address into one text would make these two collide.
    add(QStringLiteral("甲一"), Landline, QStringLiteral("路"));
    EXPECT_EQ(counters.rowCount, 4);
    EXPECT_EQ(counters.duplicateCount, 0);
}

TEST_F(ResultTableTest, ClearEmptiesTableAndNextListingGoesIntoRowOne)
{
    add(QStringLiteral("甲"));
    add(QStringLiteral("乙"));
    add(QStringLiteral("甲"));
    ASSERT_EQ(counters.duplicateCount, 1);
    counters.duplicateCount = 3;

    table.clear();
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_EQ(table.gridRowCount(), 2);
    EXPECT_EQ(table.rowCount(), 1);
    EXPECT_TRUE(rowIsEmpty(1));
    EXPECT_EQ(counters.rowCount, 0);
    EXPECT_EQ(counters.duplicateCount, 3);
    EXPECT_EQ(table.headerTexts().size(), 6);
    EXPECT_EQ(table.cell(2, 0), QStringLiteral("标题名称"));

    // The cleared rows no longer count as duplicates.
    add(QStringLiteral("乙"));
    EXPECT_EQ(table.gridRowCount(), 2);
    EXPECT_EQ(table.cell(1, 1), QStringLiteral("1"));
    EXPECT_EQ(table.cell(2, 1), QStringLiteral("乙"));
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
    const TableSnapshot snapshot = table.snapshot();

    add(QStringLiteral("丙"));
    table.clear();
    add(QStringLiteral("丁"));

    EXPECT_EQ(snapshot.header, table.headerTexts());
    EXPECT_EQ(snapshot.widths, (QVector<int> { 40, 250, 250, 370, 90, 100 }));
    ASSERT_EQ(snapshot.rowCount(), 2);
    EXPECT_EQ(snapshot.row(0), (QStringList { "1", "甲", "028-85551234", "人民南路1号", Zone, Industry }));
    EXPECT_EQ(snapshot.row(1), (QStringList { "2", "乙", "13812345678", "人民南路1号", Zone, Industry }));
    EXPECT_EQ(table.snapshot().row(0).value(1), QStringLiteral("丁"));
}

TEST_F(ResultTableTest, ClearDuringRunChangesNothing)
{
    add(QStringLiteral("甲"));
    add(QStringLiteral("乙"));
    add(QStringLiteral("乙"));
    rules.running = true;
    QSignalSpy reset(&table, &QAbstractItemModel::modelReset);

    table.clear();

    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(cleared.count(), 0);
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
    counters.duplicateCount = 0;
    add(QStringLiteral("乙"));
    EXPECT_EQ(table.gridRowCount(), 3);
    EXPECT_EQ(table.cell(1, 2), QStringLiteral("2"));
}

TEST_F(ResultTableTest, SwitchingCheckBoxAffectsOnlyLaterListings)
{
    add(QStringLiteral("甲"), QStringLiteral("028-1;13800138000"));
    rules.mobile = true;
    add(QStringLiteral("乙"), QStringLiteral("028-1;13800138000"));
    EXPECT_EQ(table.cell(3, 1), QStringLiteral("028-1 13800138000"));
    EXPECT_EQ(table.cell(3, 2), QStringLiteral("13800138000"));
}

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
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 1);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 1);
    EXPECT_EQ(changed.count(), 1);

    // Neither a dropped listing nor a duplicate touches the model.
    add(QStringLiteral("  "));
    add(QStringLiteral("乙"));
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(changed.count(), 1);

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
    const QStringList titles = { QStringLiteral("甲"), QStringLiteral(" 甲 "), QStringLiteral("乙"),
        QStringLiteral("甲一"), QStringLiteral("丙"), QStringLiteral("  ") };
    const QStringList addresses = { QStringLiteral("一路"), QStringLiteral("一路\t"), QStringLiteral("路"),
        QStringLiteral("二路"), QString() };
    for (unsigned seed : { 1u, 7u, 2024u }) {
        std::mt19937 rng(seed);
        auto pick = [&rng](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
        table.clear();
        int added = 0;
        int duplicates = 0;
        for (int step = 0; step < 3000; ++step) {
            const int op = pick(100);
            if (op < 3) {
                rules.running = pick(2) == 0;
                const int rowsBefore = table.gridRowCount();
                table.clear();
                if (rules.running)
                    ASSERT_EQ(table.gridRowCount(), rowsBefore);
                else
                    ASSERT_EQ(table.gridRowCount(), 2);
                rules.running = false;
                continue;
            }
            if (op < 5) {
                counters.rowCount = pick(counters.rowCount + 1);
                continue;
            }
            const QString title = titles.at(pick(titles.size()));
            const QString address = addresses.at(pick(addresses.size()));
            const bool expectDuplicate = naiveDuplicate(title, address);
            const int rowCountBefore = counters.rowCount;
            const int duplicatesBefore = counters.duplicateCount;
            add(title, Landline, address);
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
                ASSERT_EQ(table.cell(2, counters.rowCount), trimText(title));
                ++added;
            }
        }
        // The sequence must have exercised both verdicts many times.
        EXPECT_GT(added, 100) << seed;
        EXPECT_GT(duplicates, 100) << seed;
    }
}

} // namespace
