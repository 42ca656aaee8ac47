#include "data/AtomicFile.h"

#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
static void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[' << list.join(QStringLiteral("|")).toStdString() << ']';
}

namespace {

// Writes `bytes` through one of the two ways in and then reports `success`.
using Route
    = std::function<bool(const QString &fileName, const QByteArray &bytes, bool success, QString *error)>;

struct RouteRow
{
    const char *name;
    Route write;
};
void PrintTo(const RouteRow &row, std::ostream *os)
{
    *os << row.name;
}

bool throughDevice(const QString &fileName, const QByteArray &bytes, bool success, QString *error)
{
    return AtomicFile::write(
        fileName,
        [&](QIODevice &device, QString *why) {
            if (device.write(bytes) != bytes.size()) {
                *why = device.errorString();
                return false;
            }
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
            const bool written = file.write(bytes) == bytes.size() && file.flush();
            if (!success)
                *why = QStringLiteral("writer gave up");
            return written && success;
        },
        error);
}

class AtomicFileTest : public ::testing::TestWithParam<RouteRow>
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString &name) const { return m_dir.filePath(name); }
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
        ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }

    QTemporaryDir m_dir;
};

TEST_P(AtomicFileTest, ReplacesTheTargetWholeAndKeepsItsPermissions)
{
    const QString target = path(QStringLiteral("out.csv"));
    plant(target, QByteArray(50000, 'x'));
    QString error;
    ASSERT_TRUE(GetParam().write(target, "new", true, &error)) << error.toStdString();
    EXPECT_EQ(readAll(target), QByteArray("new"));
    const QFileDevice::Permissions kept = QFileInfo(target).permissions();
    EXPECT_TRUE(kept.testFlag(QFileDevice::WriteOwner));
    EXPECT_FALSE(kept.testFlag(QFileDevice::ReadGroup) || kept.testFlag(QFileDevice::ReadOther));
    EXPECT_EQ(files(), QStringList { QStringLiteral("out.csv") });

    const QString fresh = path(QStringLiteral("new.csv"));
    ASSERT_TRUE(GetParam().write(fresh, "fresh", true, &error)) << error.toStdString();
    EXPECT_EQ(readAll(fresh), QByteArray("fresh"));
    EXPECT_TRUE(QFileInfo(fresh).permissions() & QFileDevice::ReadOther);
}

TEST_P(AtomicFileTest, FailedWriterLeavesTheOldFileAndNoTemporary)
{
    const QString target = path(QStringLiteral("out.csv"));
    plant(target, "old");
    QString error;
    EXPECT_FALSE(GetParam().write(target, QByteArray(100000, 'y'), false, &error));
    EXPECT_EQ(error, QStringLiteral("writer gave up"));
    EXPECT_EQ(readAll(target), QByteArray("old"));
    EXPECT_EQ(files(), QStringList { QStringLiteral("out.csv") });

    EXPECT_FALSE(GetParam().write(path(QStringLiteral("none.csv")), "x", false, &error));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("none.csv"))));
}

TEST_P(AtomicFileTest, FullDiskIsAFailure)
{
    const QString target = path(QStringLiteral("out.csv"));
    plant(target, "old");
    QString error;
    bool written = true;
    {
        FileSizeLimit full(8192);
        ASSERT_TRUE(full.active());
        written = GetParam().write(target, QByteArray(100000, 'z'), true, &error);
    }
    EXPECT_FALSE(written);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(target), QByteArray("old"));
    EXPECT_EQ(files(), QStringList { QStringLiteral("out.csv") });
}

TEST_P(AtomicFileTest, UnusableNamesFail)
{
    QString error;
    EXPECT_FALSE(GetParam().write(path(QStringLiteral("missing/out.csv")), "x", true, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(GetParam().write(m_dir.path(), "x", true, &error)); // a folder
    EXPECT_TRUE(QFileInfo(m_dir.path()).isDir());
    EXPECT_FALSE(GetParam().write(QString(), "x", true, &error));
    EXPECT_TRUE(files().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Routes, AtomicFileTest,
    ::testing::Values(RouteRow { "Device", &throughDevice }, RouteRow { "Path", &throughPath }),
    [](const ::testing::TestParamInfo<RouteRow> &info) { return std::string(info.param.name); });

TEST(AtomicFileBytesTest, WritesTheBytes)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.txt"));
    ASSERT_TRUE(AtomicFile::writeBytes(target, "abc"));
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("abc"));
}

} // namespace
