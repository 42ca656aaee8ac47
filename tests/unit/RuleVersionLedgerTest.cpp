/*
 * Tests the ledger that keeps, for each site, the highest rule version recorded, stored as a JSON
 * object in a file inside a data folder's update folder. Each test gets its own temporary data
 * folder, and a second ledger built on the same folder shows what a later start of the program
 * would read. The tests check that versions only go up, that the built-in rules set the floor of
 * `highest`, that malformed or unknown entries are ignored, and that a version which cannot be
 * written is not kept in memory.
 */
#include "engine/RuleVersionLedger.h"

#include "engine/SiteRuleBook.h"
#include "engine/SiteRules.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class RuleVersionLedgerTest : public ::testing::Test
{
protected:
    // Without a temporary folder every path below would be wrong, so the test stops here.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString dataFolder() const { return m_dir.path(); }

    void writeLedger(const QByteArray &bytes) const
    {
        // The ledger file lives inside the update folder, so that folder must exist before the
        // file can be opened.
        ASSERT_TRUE(QDir().mkpath(SiteRuleBook::updateFolder(dataFolder())));
        // WriteOnly truncates, so a second call replaces the earlier contents instead of adding to
        // them.
        QFile file(RuleVersionLedger::filePath(dataFolder()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

private:
    QTemporaryDir m_dir;
};

TEST_F(RuleVersionLedgerTest, RecordsOnlyUpwardsAndKeepsItInItsFile)
{
    RuleVersionLedger ledger(dataFolder());
    EXPECT_EQ(ledger.recorded(Site::Sogou), 0);
    QString error;
    ASSERT_TRUE(ledger.raise(Site::Sogou, 3, &error)) << error.toStdString();
    ASSERT_TRUE(ledger.raise(Site::Gaode, 2, &error)) << error.toStdString();
    // A lower version still returns true but changes nothing: Sogou stays at 3.
    EXPECT_TRUE(ledger.raise(Site::Sogou, 2));
    EXPECT_EQ(ledger.recorded(Site::Sogou), 3);

    // Read again from the file, as the next start of the program does.
    const RuleVersionLedger later(dataFolder());
    EXPECT_EQ(later.recorded(Site::Sogou), 3);
    EXPECT_EQ(later.recorded(Site::Gaode), 2);
    EXPECT_EQ(later.recorded(Site::Baidu), 0);
    QFile file(RuleVersionLedger::filePath(dataFolder()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Only sites that were raised appear in the file, keyed by their lowercase names; Baidu, never
    // raised, is absent.
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).object(),
        (QJsonObject { { QStringLiteral("sogou"), 3 }, { QStringLiteral("gaode"), 2 } }));
}

// The rules shipped are rules used: nothing older counts as new.
TEST_F(RuleVersionLedgerTest, BuiltInVersionIsTheLeastHighest)
{
    RuleVersionLedger ledger(dataFolder());
    for (const Site site : Sites::all())
        EXPECT_EQ(ledger.highest(site), SiteRules::builtIn(site).version());
    ASSERT_TRUE(ledger.raise(Site::So360, 7));
    EXPECT_EQ(ledger.highest(Site::So360), 7);
}

TEST_F(RuleVersionLedgerTest, DamagedOrForeignEntriesRecordNothing)
{
    // Only "sogou" counts: "gaode" holds a string, "baidu" a negative number, and "elsewhere"
    // names no known site.
    writeLedger("{\"sogou\": 4, \"gaode\": \"5\", \"baidu\": -2, \"elsewhere\": 9}");
    const RuleVersionLedger ledger(dataFolder());
    EXPECT_EQ(ledger.recorded(Site::Sogou), 4);
    EXPECT_EQ(ledger.recorded(Site::Gaode), 0);
    EXPECT_EQ(ledger.recorded(Site::Baidu), 0);

    // Cut-off JSON makes the whole file unreadable, so even Sogou's otherwise valid 4 reads as 0.
    writeLedger("{\"sogou\": 4,");
    EXPECT_EQ(RuleVersionLedger(dataFolder()).recorded(Site::Sogou), 0);
}

// A version that cannot be kept is not recorded in memory either, so that
// what the program believes is what the next start will read.
TEST_F(RuleVersionLedgerTest, VersionThatCannotBeWrittenIsNotRecorded)
{
    QFile blocker(SiteRuleBook::updateFolder(dataFolder()));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder belongs
    blocker.close();
    RuleVersionLedger ledger(dataFolder());
    QString error;
    EXPECT_FALSE(ledger.raise(Site::Sogou, 3, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ledger.recorded(Site::Sogou), 0);
    // An empty data folder gives no place to write, so raising fails there too.
    EXPECT_FALSE(RuleVersionLedger(QString()).raise(Site::Sogou, 3));
}

} // namespace
