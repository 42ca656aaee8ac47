/*
 * Starts each front, the main window and the unattended run, from a fresh working folder and
 * checks where the web engine keeps its profile. The storage path must equal the settings' profile
 * folder, that folder must exist afterwards though its parent did not, and the working folder must
 * stay empty. SetUp changes into the working folder and TearDown changes back.
 */
#include "BrowserTestSupport.h"
#include "app/MainWindow.h"
#include "app/UnattendedRun.h"
#include "app/WebEngineBrowser.h"
#include "engine/AppSettings.h"
#include "engine/CommandLine.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

enum class Front { Window, Unattended };

struct FrontRow
{
    const char *name;
    Front front;
};

// Lets gtest name a row by its name alone in failure output.
void PrintTo(const FrontRow &row, std::ostream *os)
{
    *os << row.name;
}

// Gives each instance its suffix, as in Fronts/BrowserProfileTest/…/Window.
std::string frontRowName(const ::testing::TestParamInfo<FrontRow> &info)
{
    return info.param.name;
}

// Both fronts of the program, started in a working folder of their own as a
// program started from the menu is (in the home folder, or in "/" where it
// may not write).
class BrowserProfileTest : public ::testing::TestWithParam<FrontRow>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir().mkpath(workFolder()));
        // Saved before the change so TearDown can go back; otherwise later tests would run inside
        // a folder the temporary dir deletes.
        m_previousFolder = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(workFolder()));
    }

    void TearDown() override { QDir::setCurrent(m_previousFolder); }

    QString workFolder() const { return m_root.filePath(QStringLiteral("work")); }

    AppSettings settings() const
    {
        AppSettings settings;
        settings.sites = SiteTable::defaults();
        settings.sites.versionText = QStringLiteral("http://127.0.0.1:9/version.txt");
        settings.dataFolder = m_root.filePath(QStringLiteral("VintorDitu"));
        // Its parent does not exist yet either, as ~/.cache on a fresh account.
        settings.profileFolder = m_root.filePath(QStringLiteral("xdg-cache/orvane"));
        return settings;
    }

private:
    QTemporaryDir m_root;
    QString m_previousFolder;
};

TEST_P(BrowserProfileTest, ProfileLiesInTheSettingsFolderNotUnderTheWorkingFolder)
{
    const AppSettings given = settings();
    QString storage;
    // Each front lives only in its block, so it is gone before the events are pumped.
    if (GetParam().front == Front::Window) {
        MainWindow window(given);
        storage = window.webEngine().storagePath();
    } else {
        UnattendedRun run(given, BatchOptions {}, [](const QString &) {});
        storage = run.browser().storagePath();
    }
    // Lets writes queued during teardown land before the working folder is checked.
    pumpEvents(100);
    EXPECT_EQ(storage, given.profileFolder);
    EXPECT_TRUE(QFileInfo(given.profileFolder).isDir());
    EXPECT_TRUE(QDir(workFolder()).isEmpty()) << ::testing::PrintToString(QDir(workFolder()).entryList());
}

INSTANTIATE_TEST_SUITE_P(Fronts, BrowserProfileTest,
    ::testing::Values(FrontRow { "Window", Front::Window }, FrontRow { "Unattended", Front::Unattended }),
    frontRowName);

} // namespace
