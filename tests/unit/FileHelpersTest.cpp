/*
 * Checks two file helpers against real temporary folders. ensureDirectory must create exactly one
 * missing level, and it answers false when the folder was already there or could not be made.
 * saveResourceToFile must copy a named resource byte for byte, or fail without leaving any file
 * behind. Each parameterised row gets a fresh QTemporaryDir from its fixture, so no case sees
 * another case's files. The copy is checked two ways, by a SHA-256 digest and against the
 * checked-in source copy, so the written bytes and their origin are both pinned.
 */
#include "data/FileHelpers.h"

#include "support/FileSizeLimit.h"
#include "support/QtPrinters.h"
#include "support/RowName.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// --- ensureDirectory ------------------------------------------------------

struct DirectoryRow
{
    // Label passed to rowName, which is the generator of the test names.
    const char *name;
    // Optional setup run against the root path before the call. Null leaves the root empty.
    std::function<void(const QString &root)> prepare;
    QString path; // below the temporary root
    // Only a folder the call created itself gives true. The Existing row shows that an existing
    // folder gives false.
    bool expected;
    // QFileInfo follows links, so a link to a folder also counts as a directory here.
    bool isDirAfter;
};

class EnsureDirectoryTest : public ::testing::TestWithParam<DirectoryRow>
{
protected:
    // A new empty folder for each test instance. Its validity is asserted because the folder can
    // fail to be created.
    QTemporaryDir root;
};

TEST_P(EnsureDirectoryTest, CreatesOneLevelOnly)
{
    ASSERT_TRUE(root.isValid());
    const DirectoryRow &row = GetParam();
    // Setup runs before the path is built and checked, so files and links are already in place
    // when ensureDirectory looks.
    if (row.prepare)
        row.prepare(root.path());
    const QString path = root.filePath(row.path);
    EXPECT_EQ(ensureDirectory(path), row.expected);
    // This is checked apart from the return value because false can leave either a directory
    // (Existing) or a file (FileInTheWay).
    EXPECT_EQ(QFileInfo(path).isDir(), row.isDirAfter);
}

// A false result with isDirAfter true means the folder was already there, not that creation
// failed.
INSTANTIATE_TEST_SUITE_P(Rows, EnsureDirectoryTest,
    ::testing::Values(DirectoryRow { "New", nullptr, "VintorDitu", true, true },
        DirectoryRow { "ChineseName", nullptr, QStringLiteral("数据"), true, true },
        DirectoryRow { "Existing", [](const QString &r) { QDir(r).mkdir("d"); }, "d", false, true },
        DirectoryRow { "MissingParent", nullptr, "missing/child", false, false },
        DirectoryRow { "FileInTheWay",
            [](const QString &r) {
                // Opening for writing creates an empty file, which QFile closes when f leaves the
                // lambda.
                QFile f(r + "/f");
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            },
            "f", false, false },
        DirectoryRow { "LinkToFolderCountsAsExisting",
            [](const QString &r) {
                QDir(r).mkdir("target");
                // The assert stops the row wherever no link can be made.
                ASSERT_TRUE(QFile::link(r + "/target", r + "/link"));
            },
            "link", false, true }),
    rowName<DirectoryRow>);

TEST(EnsureDirectoryParentTest, MissingParentIsNotCreated)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Here the path needs two new levels, so the helper must fail, and the next check shows it did
    // not create the first level either.
    EXPECT_FALSE(ensureDirectory(root.filePath("a/b")));
    EXPECT_FALSE(QFileInfo::exists(root.filePath("a")));
}

// --- saveResourceToFile ---------------------------------------------------

QByteArray sha256Hex(const QByteArray &bytes)
{
    // toHex gives lower-case hex, which matches the literal it is compared with.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // An unreadable path yields an empty array, so a missing file shows up as a digest mismatch
    // rather than an error.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Expected digest of the written region table. A change to the resource or to the copy breaks this
// comparison.
constexpr const char *cityAreaSha256 = "deecfb6305dbf99e97f6c002debd7531b6ca8fef2303b3562f8dd83e619b02c1";

struct ResourceRow
{
    const char *name;
    // The rows vary only the letter case of the name and the type.
    QString resourceName;
    QString resourceType;
};

class SaveResourceToFileTest : public ::testing::TestWithParam<ResourceRow>
{
protected:
    QTemporaryDir dir;
};

TEST_P(SaveResourceToFileTest, WritesTheRegionTableByteForByte)
{
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("cityarea.txt");
    // This is asserted so that a failed save does not go on to a second, misleading comparison.
    ASSERT_TRUE(saveResourceToFile(GetParam().resourceName, GetParam().resourceType, path));
    const QByteArray written = readAll(path);
    EXPECT_EQ(sha256Hex(written), cityAreaSha256);
    // ORVANE_SOURCE_DIR must expand to a string literal, since it is pasted next to another
    // literal.
    EXPECT_EQ(written, readAll(QStringLiteral(ORVANE_SOURCE_DIR "/resources/cityarea.txt")));
}

// All three spellings must find the same resource, so the lookup ignores case in both the name and
// the type.
INSTANTIATE_TEST_SUITE_P(Rows, SaveResourceToFileTest,
    ::testing::Values(ResourceRow { "AsStored", "cityarea", "prd" },
        ResourceRow { "UpperCase", "CITYAREA", "PRD" }, ResourceRow { "MixedCase", "CityArea", "Prd" }),
    rowName<ResourceRow>);

class SaveResourceFailureTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
};

// This lives in the failure fixture only to share its folder. The save here must succeed.
TEST_F(SaveResourceFailureTest, OverwritesALongerExistingFile)
{
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("cityarea.txt");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // If the write kept the old file length, trailing 'z' bytes would remain and change the
        // digest.
        f.write(QByteArray(200000, 'z'));
    }
    ASSERT_TRUE(saveResourceToFile("cityarea", "prd", path));
    EXPECT_EQ(sha256Hex(readAll(path)), cityAreaSha256);
}

TEST_F(SaveResourceFailureTest, UnknownResourceIsFalseAndWritesNothing)
{
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("out.txt");
    // Unknown name, unknown type, and both empty must each fail. The single check below shows that
    // none of them created the file.
    EXPECT_FALSE(saveResourceToFile("nosuchthing", "prd", path));
    EXPECT_FALSE(saveResourceToFile("cityarea", "nosuchtype", path));
    EXPECT_FALSE(saveResourceToFile("", "", path));
    EXPECT_FALSE(QFileInfo::exists(path));
}

// A disk that fills up during the copy: the region file is not left half
// written, since a later start would keep it for good.
TEST_F(SaveResourceFailureTest, FullDiskLeavesNoHalfFile)
{
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("cityarea.txt");
    // Starts true, so the later EXPECT_FALSE passes only if the call ran and returned false.
    bool saved = true;
    {
        // The limit object lives only in this block, so whatever it imposes ends before the checks
        // below.
        FileSizeLimit full(4096);
        ASSERT_TRUE(full.active());
        saved = saveResourceToFile("cityarea", "prd", path);
    }
    EXPECT_FALSE(saved);
    EXPECT_FALSE(QFileInfo::exists(path));
    // Hidden files are listed too, so a leftover partial or temporary file of any name fails the
    // test, not only one at the target path.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(SaveResourceFailureTest, UnwritablePathIsFalse)
{
    ASSERT_TRUE(dir.isValid());
    // Opening the target fails because the parent folder is missing, and the helper does not
    // create it.
    EXPECT_FALSE(saveResourceToFile("cityarea", "prd", dir.filePath("missing/cityarea.txt")));
    EXPECT_FALSE(saveResourceToFile("cityarea", "prd", dir.path())); // a folder
    EXPECT_FALSE(saveResourceToFile("cityarea", "prd", QString()));
}

} // namespace
