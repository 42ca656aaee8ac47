#include "engine/AppSettings.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace {

// The browser profile's folder for one environment. "~" stands for the
// fixture's home folder, "@" for its own cache folder.
struct ProfileRow
{
    const char *name;
    std::optional<QByteArray> xdgCacheHome; // unset when empty
    QString expected;
};

void PrintTo(const ProfileRow &row, std::ostream *os)
{
    *os << row.name;
}

std::string profileRowName(const ::testing::TestParamInfo<ProfileRow> &info)
{
    return info.param.name;
}

// A home folder of its own and "/" as the working folder, as a program
// started from the desktop's menu may have; the environment and the working
// folder are put back afterwards.
class ProfileFolderTest : public ::testing::TestWithParam<ProfileRow>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_home = m_root.filePath(QStringLiteral("home"));
        m_cache = m_root.filePath(QStringLiteral("cache"));
        m_previousFolder = QDir::currentPath();
        save("HOME");
        save("XDG_CACHE_HOME");
        qputenv("HOME", m_home.toUtf8());
        if (const auto &value = GetParam().xdgCacheHome)
            qputenv("XDG_CACHE_HOME", QByteArray(*value).replace('@', m_cache.toUtf8()));
        else
            qunsetenv("XDG_CACHE_HOME");
        ASSERT_TRUE(QDir::setCurrent(QDir::rootPath()));
    }

    void TearDown() override
    {
        QDir::setCurrent(m_previousFolder);
        for (const auto &[name, value] : m_saved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }

    QString expected() const
    {
        QString path = GetParam().expected;
        path.replace(QLatin1Char('~'), m_home).replace(QLatin1Char('@'), m_cache);
        return path;
    }

private:
    void save(const char *name)
    {
        m_saved.emplace_back(
            name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
    }

    QTemporaryDir m_root;
    QString m_home;
    QString m_cache;
    QString m_previousFolder;
    std::vector<std::pair<const char *, std::optional<QByteArray>>> m_saved;
};

TEST_P(ProfileFolderTest, LiesInTheUsersCacheFolderWhateverTheWorkingFolder)
{
    const AppSettings settings = AppSettings::fromEnvironment();
    EXPECT_EQ(settings.profileFolder, expected());
    EXPECT_TRUE(QDir::isAbsolutePath(settings.profileFolder)) << settings.profileFolder.toStdString();
    // Found, not made: the browser makes it when it starts.
    EXPECT_FALSE(QFileInfo::exists(settings.profileFolder));
}

INSTANTIATE_TEST_SUITE_P(Rows, ProfileFolderTest,
    ::testing::Values(ProfileRow { "XdgCacheHomeSet", QByteArray("@"), QStringLiteral("@/orvane") },
        ProfileRow { "XdgCacheHomeWithTrailingSlash", QByteArray("@/"), QStringLiteral("@/orvane") },
        ProfileRow { "XdgCacheHomeUnset", std::nullopt, QStringLiteral("~/.cache/orvane") },
        ProfileRow { "XdgCacheHomeEmpty", QByteArray(""), QStringLiteral("~/.cache/orvane") },
        // The XDG rule: a relative value is no folder at all, not one under
        // the working folder.
        ProfileRow { "XdgCacheHomeRelative", QByteArray("cache"), QStringLiteral("~/.cache/orvane") }),
    profileRowName);

} // namespace
