/*
 * Tests how SiteRuleBook chooses each site's rules from a temporary data folder. The user's own
 * file comes first, a signed update that verifies comes next, and the built-in rules come last.
 * RuleFolder writes files into the user and update folders and raises versions in the
 * RuleVersionLedger before any book reads them. Each row's place callback sets up the folder, then
 * the test builds a book with the maker's public key, calls reload, and checks the source and
 * version it ends on and the refusals it reports. Two more tests check that a book without a key
 * ignores updates, and that refusals are reported once and changes appear only at a reload.
 */
#include "engine/SiteRuleBook.h"

#include "engine/RuleVersionLedger.h"
#include "support/MendedRules.h"
#include "support/MinisignSigner.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Creates the parent folders first, so the target folder need not exist yet, then truncates the
// file. Returns true only when every byte was written, and false on any failed step.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath())
        && file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A data folder with what the user and the maker's updates have put there.
class RuleFolder
{
public:
    // ok starts as whether the temporary directory was made. Each later placing ANDs its own
    // result in, so one failure keeps it false for the test's ASSERT_TRUE(folder.ok).
    RuleFolder() { ok = m_dir.isValid(); }

    QString dataFolder() const { return m_dir.path(); }
    QString ownPath(Site site) const
    {
        return QDir(SiteRuleBook::userFolder(dataFolder())).filePath(SiteRules::fileName(site));
    }
    QString updatePath(Site site) const
    {
        return QDir(SiteRuleBook::updateFolder(dataFolder())).filePath(SiteRules::fileName(site));
    }

    // writeFile comes before && ok, so the file is still written after an earlier failure; only
    // the flag stays false.
    void placeOwn(Site site, const QByteArray &bytes) { ok = writeFile(ownPath(site), bytes) && ok; }
    // An update as the updater stores it: the file and the maker's signature.
    void placeUpdate(Site site, const QByteArray &bytes, const MinisignSigner &signer)
    {
        // Signs the exact bytes with the given signer. Passing a fresh MinisignSigner instead of
        // maker yields a signature from a key the book was not given.
        placeUpdate(site, bytes, signer.sign(bytes));
    }
    void placeUpdate(Site site, const QByteArray &bytes, const QByteArray &signature)
    {
        ok = writeFile(updatePath(site), bytes) && ok;
        // A null QByteArray means no .minisig file is written at all, which stages an update
        // without its signature. An empty but non-null array would still write an empty signature
        // file.
        if (!signature.isNull())
            ok = writeFile(updatePath(site) + QStringLiteral(".minisig"), signature) && ok;
    }
    // Raises the ledger's highest version for the site, as if a newer update had been taken
    // before, so older signed files count as going back.
    void record(Site site, int version) { ok = RuleVersionLedger(dataFolder()).raise(site, version) && ok; }

    // Key pair whose public key line the book is built with; only updates signed by it verify.
    MinisignSigner maker;
    bool ok = false;

private:
    QTemporaryDir m_dir;
};

enum class Used { BuiltIn, Own, Update };

// One arrangement of Sogou's place. When refusalPart is set, the row expects exactly one refusal
// whose text contains it.
struct BookRow
{
    const char *name;
    std::function<void(RuleFolder &)> place;
    Used used;
    int version;
    QString refusalPart; // empty: nothing is refused
};

// gtest gets only the row's name, since the std::function member cannot be printed.
void PrintTo(const BookRow &row, std::ostream *os)
{
    *os << row.name;
}

class WhichRulesTest : public ::testing::TestWithParam<BookRow>
{
protected:
    RuleFolder folder;
};

// Sogou's rules under each arrangement of the folder: the user's own file
// first, the maker's verified update next, the built-in rules last.
TEST_P(WhichRulesTest, SiteRunsOnTheFirstFileThatPasses)
{
    const BookRow &row = GetParam();
    row.place(folder);
    ASSERT_TRUE(folder.ok);
    SiteRuleBook book(folder.dataFolder(), folder.maker.publicKeyLine());
    // reload looks at the folder again and returns the refusals found in this look.
    const QList<SiteRules::Refusal> refusals = book.reload();

    const SiteRules &rules = book.rules(Site::Sogou);
    EXPECT_EQ(rules.version(), row.version);
    switch (row.used) {
    case Used::BuiltIn:
        EXPECT_TRUE(rules.isBuiltIn()) << rules.source().toStdString();
        break;
    case Used::Own:
        EXPECT_EQ(rules.source(), folder.ownPath(Site::Sogou));
        break;
    case Used::Update:
        EXPECT_EQ(rules.source(), folder.updatePath(Site::Sogou));
        break;
    }
    if (row.refusalPart.isEmpty()) {
        // value(0) yields a default Refusal on an empty list, so the failure message can be built
        // whether the list is empty or not.
        EXPECT_TRUE(refusals.isEmpty()) << SiteRuleBook::refusalText(refusals.value(0)).toStdString();
    } else {
        // ASSERT rather than EXPECT, so first() is never called on an empty list.
        ASSERT_EQ(refusals.size(), 1);
        const QString text = SiteRuleBook::refusalText(refusals.first());
        EXPECT_TRUE(text.contains(row.refusalPart)) << text.toStdString();
    }
    // The other sites are untouched by what lies in Sogou's place.
    EXPECT_TRUE(book.rules(Site::Gaode).isBuiltIn());
}

// The last lambda turns each row's name into its test name. The two rows without set-up lines also
// matter: a signed Gaode file in Sogou's place is refused at /site, and a signed version 2, no
// newer than the built-in rules, is passed over without a refusal.
INSTANTIATE_TEST_SUITE_P(Rows, WhichRulesTest,
    ::testing::Values(BookRow { "NothingPlaced", [](RuleFolder &) {}, Used::BuiltIn, 2, {} },
        BookRow { "VerifiedUpdate",
            [](RuleFolder &f) { f.placeUpdate(Site::Sogou, mendedRules(Site::Sogou, 4), f.maker); },
            Used::Update, 4, {} },
        BookRow { "OwnFileWinsOverAnUpdate",
            [](RuleFolder &f) {
                // The update is at version 4 and the own file at 3: the own file wins by its place
                // in the order, not by its version.
                f.placeUpdate(Site::Sogou, mendedRules(Site::Sogou, 4), f.maker);
                f.placeOwn(Site::Sogou, mendedRules(Site::Sogou, 3));
            },
            Used::Own, 3, {} },
        BookRow { "BrokenOwnFileGivesWayToTheUpdate",
            [](RuleFolder &f) {
                f.placeUpdate(Site::Sogou, mendedRules(Site::Sogou, 4), f.maker);
                // The unreadable own file is refused and reported, and the book goes on to the
                // verified update instead of the built-in rules.
                f.placeOwn(Site::Sogou, "{ not json");
            },
            Used::Update, 4, QStringLiteral("已改用下载的第 4 版规则") },
        BookRow { "UpdateWithoutItsSignature",
            [](RuleFolder &f) { f.placeUpdate(Site::Sogou, mendedRules(Site::Sogou, 4), QByteArray()); },
            Used::BuiltIn, 2, QStringLiteral("签名文件无法读取") },
        // The folder is anybody's who can write the data folder: an update
        // changed after it was stored is no longer the maker's.
        BookRow { "UpdateChangedAfterItWasStored",
            [](RuleFolder &f) {
                // The signature covers these unchanged bytes, while the stored file has a
                // different page/item. Verification fails, and with no own file the book falls
                // back to the built-in rules.
                const QByteArray signedBytes = mendedRules(Site::Sogou, 4);
                f.placeUpdate(Site::Sogou,
                    mendedRules(Site::Sogou, 4,
                        [](QJsonObject &o) {
                            QJsonObject page = o.value(QStringLiteral("page")).toObject();
                            page.insert(QStringLiteral("item"), QStringLiteral("div.other"));
                            o.insert(QStringLiteral("page"), page);
                        }),
                    f.maker.sign(signedBytes));
            },
            Used::BuiltIn, 2, QStringLiteral("签名无效") },
        BookRow { "UpdateSignedWithAnotherKey",
            [](RuleFolder &f) { f.placeUpdate(Site::Sogou, mendedRules(Site::Sogou, 4), MinisignSigner()); },
            Used::BuiltIn, 2, QStringLiteral("签名出自密钥") },
        // An older signed file put back where a newer one was.
        BookRow { "UpdateOlderThanTheHighestTaken",
            [](RuleFolder &f) {
                // The ledger holds 5 before a correctly signed version 4 is stored, so the update
                // is refused as a step back.
                f.record(Site::Sogou, 5);
                f.placeUpdate(Site::Sogou, mendedRules(Site::Sogou, 4), f.maker);
            },
            Used::BuiltIn, 2, QStringLiteral("第 4 版旧于已用过的第 5 版") },
        BookRow { "UpdateSignedButNotRules",
            [](RuleFolder &f) { f.placeUpdate(Site::Sogou, mendedRules(Site::Gaode, 4), f.maker); },
            Used::BuiltIn, 2, QStringLiteral("/site") },
        // A release whose own rules are as new has outrun the update.
        BookRow { "UpdateNoNewerThanTheBuiltInRules",
            [](RuleFolder &f) { f.placeUpdate(Site::Sogou, mendedRules(Site::Sogou, 2), f.maker); },
            Used::BuiltIn, 2, {} }),
    [](const ::testing::TestParamInfo<BookRow> &info) { return std::string(info.param.name); });

TEST(SiteRuleBookTest, WithoutAnUpdateKeyNoUpdateIsLookedAt)
{
    RuleFolder folder;
    folder.placeUpdate(Site::Sogou, mendedRules(Site::Sogou, 4), folder.maker);
    ASSERT_TRUE(folder.ok);
    // No key is given, so even a correctly signed update is neither used nor refused.
    SiteRuleBook book(folder.dataFolder());
    EXPECT_TRUE(book.reload().isEmpty());
    EXPECT_TRUE(book.rules(Site::Sogou).isBuiltIn());
}

// Each problem is told once, until it goes away and comes back; an update
// stored later counts at the next look.
TEST(SiteRuleBookTest, RefusalIsToldOnceAndAnUpdateCountsAtTheNextLook)
{
    RuleFolder folder;
    // Signed with a fresh key the book does not know, giving one refusal at the first reload.
    folder.placeUpdate(Site::Sogou, mendedRules(Site::Sogou, 4), MinisignSigner());
    ASSERT_TRUE(folder.ok);
    SiteRuleBook book(folder.dataFolder(), folder.maker.publicKeyLine());
    EXPECT_EQ(book.reload().size(), 1);
    // The same problem at the next reload is not reported again.
    EXPECT_TRUE(book.reload().isEmpty());

    folder.placeUpdate(Site::Sogou, mendedRules(Site::Sogou, 4), folder.maker);
    ASSERT_TRUE(folder.ok);
    // Storing a good update changes nothing until reload is called.
    EXPECT_TRUE(book.rules(Site::Sogou).isBuiltIn()) << "nothing changes between looks";
    EXPECT_TRUE(book.reload().isEmpty());
    // After the reload the verified version 4 is in use.
    EXPECT_EQ(book.rules(Site::Sogou).version(), 4);
}

} // namespace
