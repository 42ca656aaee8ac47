/*
 * Tests that AtomicFile replaces a target only as a whole. It has two routes in: one hands the
 * writer a device, and the other hands it a temporary path that the writer opens itself. Each
 * parameterized test runs once per RouteRow, inside a fresh QTemporaryDir. Helpers plant an
 * owner-only target, read files back, and list the folder so that a leftover temporary shows up.
 * The checks cover content, permissions under the umask, the folder sync after the rename, a
 * failing writer, a full disk and unusable names, and the last test covers writeBytes on its own.
 */
#include "data/AtomicFile.h"

#include "support/FileSizeLimit.h"
#include "support/FsyncLog.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Writes `bytes` through one of the two ways in and then reports `success`.
using Route
    = std::function<bool(const QString &fileName, const QByteArray &bytes, bool success, QString *error)>;

// One route under test, with the name gtest prints for it and adds to each test's name.
struct RouteRow
{
    const char *name;
    Route write;
};
void PrintTo(const RouteRow &row, std::ostream *os)
{
    *os << row.name;
}

// A short write reports the device's own error, so it is told apart from the chosen "writer gave
// up" failure that the tests compare against.
bool throughDevice(const QString &fileName, const QByteArray &bytes, bool success, QString *error)
{
    return AtomicFile::write(
        fileName,
        [&](QIODevice &device, QString *why) {
            if (device.write(bytes) != bytes.size()) {
                *why = device.errorString();
                return false;
            }
            // The bytes are written even when success is false, so a failing writer still leaves a
            // full temporary behind for AtomicFile to remove.
            if (!success)
                *why = QStringLiteral("writer gave up");
            return success;
        },
        error);
}

// As libxlsxwriter does: opens the path itself, writes and closes.
bool throughPath(const QString &fileName, const QByteArray &bytes, bool success, QString *error)
{
    return AtomicFile::writeThroughPath(
        fileName,
        [&](const QString &temporaryPath, QString *why) {
            QFile file(temporaryPath);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                *why = file.errorString();
                return false;
            }
            // The explicit flush makes a write that hits the size limit fail here, inside the
            // writer, rather than only at the close in QFile's destructor where nothing checks it.
            const bool written = file.write(bytes) == bytes.size() && file.flush();
            if (!success)
                *why = QStringLiteral("writer gave up");
            return written && success;
        },
        error);
}

// The process's umask while it lives.
class ScopedUmask
{
public:
    // umask returns the previous mask, which is kept for the destructor; copying is deleted so the
    // mask is put back exactly once.
    explicit ScopedUmask(mode_t mask)
        : m_saved(::umask(mask))
    { }
    ~ScopedUmask() { ::umask(m_saved); }
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    mode_t m_saved;
};

mode_t modeOf(const QString &fileName)
{
    struct stat info
    {
    };
    // Only the permission bits, without the file type; 0 when stat fails, which no mode expected
    // by these tests equals.
    return ::stat(QFile::encodeName(fileName).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

class AtomicFileTest : public ::testing::TestWithParam<RouteRow>
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Hidden files are listed too, so a temporary whose name starts with a dot still counts as
    // left over.
    QStringList files() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden); }
    static QByteArray readAll(const QString &fileName)
    {
        QFile f(fileName);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void plant(const QString &fileName, const QByteArray &bytes)
    {
        QFile f(fileName);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        // Owner read and write only, narrower than a usual new file, so a replacement that takes
        // default bits instead of keeping these is caught.
        ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }

    QTemporaryDir m_dir;
};

TEST_P(AtomicFileTest, ReplacesTheTargetWholeAndKeepsItsPermissions)
{
    const QString target = path(QStringLiteral("out.csv"));
    // 50000 old bytes against 3 new ones: a write into the old file that did not truncate it would
    // leave a tail behind.
    plant(target, QByteArray(50000, 'x'));
    QString error;
    ASSERT_TRUE(GetParam().write(target, "new", true, &error)) << error.toStdString();
    EXPECT_EQ(readAll(target), QByteArray("new"));
    const QFileDevice::Permissions kept = QFileInfo(target).permissions();
    EXPECT_TRUE(kept.testFlag(QFileDevice::WriteOwner));
    // The replaced file kept the planted owner-only bits instead of gaining group or other read.
    EXPECT_FALSE(kept.testFlag(QFileDevice::ReadGroup) || kept.testFlag(QFileDevice::ReadOther));
    EXPECT_EQ(files(), QStringList { QStringLiteral("out.csv") });

    const QString fresh = path(QStringLiteral("new.csv"));
    // Under umask 022 a new file is readable by others, unlike the planted target, which shows
    // that a new file's bits come from the umask and are not copied from a neighbour.
    const ScopedUmask usual(022);
    ASSERT_TRUE(GetParam().write(fresh, "fresh", true, &error)) << error.toStdString();
    EXPECT_EQ(readAll(fresh), QByteArray("fresh"));
    EXPECT_TRUE(QFileInfo(fresh).permissions() & QFileDevice::ReadOther);
}

// Whatever the format, a new file is as open as the user's umask lets it be,
// and no more; a file replaced keeps what it had.
TEST_P(AtomicFileTest, NewFileGetsThePermissionsTheUmaskLeaves)
{
    // Example: mask 027 names the file new-027.xlsx (three octal digits) and expects 0666 & ~027 =
    // 0640; the umask scope closes before modeOf runs.
    for (const mode_t mask : { 077, 027, 022, 002 }) {
        const QString fresh = path(QStringLiteral("new-%1.xlsx").arg(mask, 3, 8, QLatin1Char('0')));
        QString error;
        {
            const ScopedUmask umask(mask);
            ASSERT_TRUE(GetParam().write(fresh, "fresh", true, &error)) << error.toStdString();
        }
        EXPECT_EQ(modeOf(fresh), 0666 & ~mask) << "umask " << std::oct << mask;
    }

    const QString shared = path(QStringLiteral("shared.csv"));
    plant(shared, "old");
    // The file is made 0644; a new file under umask 077 would get 0600, so 0644 afterwards shows
    // that the old mode was kept.
    ASSERT_TRUE(QFile::setPermissions(shared,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const ScopedUmask strict(077);
    ASSERT_TRUE(GetParam().write(shared, "new", true, nullptr));
    EXPECT_EQ(modeOf(shared), mode_t(0644));
}

// A power cut right after a write has reported success must find the new
// file: the folder is synced after the rename, and at that moment it holds
// the file under its name and no temporary beside it.
TEST_P(AtomicFileTest, FolderIsSyncedAfterTheRename)
{
    const QString target = path(QStringLiteral("out.vcf"));
    for (const bool replacing : { false, true }) {
        // Each pass has its own log, so the folder syncs looked at are those of that one write,
        // first creating and then replacing the file.
        FsyncLog log;
        QString error;
        ASSERT_TRUE(GetParam().write(target, replacing ? "second" : "first", true, &error))
            << error.toStdString();
        const QList<FsyncLog::Sync> syncs = log.folderSyncs(m_dir.path());
        ASSERT_FALSE(syncs.isEmpty()) << "replacing " << replacing;
        // The last sync of the folder saw only the target's name, so the rename was done and no
        // temporary sat beside it.
        EXPECT_EQ(syncs.last().entries, QStringList { QStringLiteral("out.vcf") })
            << "replacing " << replacing;
    }
    EXPECT_EQ(readAll(target), QByteArray("second"));
}

TEST_P(AtomicFileTest, FailedWriterLeavesTheOldFileAndNoTemporary)
{
    const QString target = path(QStringLiteral("out.csv"));
    plant(target, "old");
    QString error;
    // A failing writer with more bytes than the old file: nothing of them may reach the target.
    EXPECT_FALSE(GetParam().write(target, QByteArray(100000, 'y'), false, &error));
    EXPECT_EQ(error, QStringLiteral("writer gave up"));
    EXPECT_EQ(readAll(target), QByteArray("old"));
    EXPECT_EQ(files(), QStringList { QStringLiteral("out.csv") });

    // A failed first write to a new name must leave no file at all, not even an empty one.
    EXPECT_FALSE(GetParam().write(path(QStringLiteral("none.csv")), "x", false, &error));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("none.csv"))));
}

// The disk fills while a write goes out, or only when the last bytes, still
// held in the write buffer, go out at the end.
TEST_P(AtomicFileTest, FullDiskIsAFailure)
{
    const QString target = path(QStringLiteral("out.csv"));
    plant(target, "old");
    for (const int size : { 100000, 12000 }) {
        QString error;
        bool written = true;
        {
            // 100000 bytes run far over the 8192-byte limit; 12000 is only a little over it, the
            // case that the comment above places at the final flush.
            FileSizeLimit full(8192);
            // Without the limit in place, the write could succeed and the test would check
            // nothing.
            ASSERT_TRUE(full.active());
            written = GetParam().write(target, QByteArray(size, 'z'), true, &error);
        }
        EXPECT_FALSE(written) << size;
        EXPECT_FALSE(error.isEmpty()) << size;
        EXPECT_EQ(readAll(target), QByteArray("old")) << size;
        EXPECT_EQ(files(), QStringList { QStringLiteral("out.csv") }) << size;
    }
}

TEST_P(AtomicFileTest, UnusableNamesFail)
{
    QString error;
    // The parent folder does not exist.
    EXPECT_FALSE(GetParam().write(path(QStringLiteral("missing/out.csv")), "x", true, &error));
    EXPECT_FALSE(error.isEmpty());
    // A folder as the target must fail and must still be a folder afterwards.
    EXPECT_FALSE(GetParam().write(m_dir.path(), "x", true, &error)); // a folder
    EXPECT_TRUE(QFileInfo(m_dir.path()).isDir());
    EXPECT_FALSE(GetParam().write(QString(), "x", true, &error));
    // None of the failed attempts left any file in the test folder.
    EXPECT_TRUE(files().isEmpty());
}

// The parameterized tests are named with a Device or Path suffix after the route.
INSTANTIATE_TEST_SUITE_P(Routes, AtomicFileTest,
    ::testing::Values(RouteRow { "Device", &throughDevice }, RouteRow { "Path", &throughPath }),
    [](const ::testing::TestParamInfo<RouteRow> &info) { return std::string(info.param.name); });

TEST(AtomicFileBytesTest, WritesTheBytes)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.txt"));
    // The byte form takes no writer callback, so it runs outside the two routes.
    ASSERT_TRUE(AtomicFile::writeBytes(target, "abc"));
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("abc"));
}

} // namespace
