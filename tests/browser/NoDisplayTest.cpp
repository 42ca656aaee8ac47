/*
 * Starts the program as a child process with every display variable removed, then checks for each
 * parameter row that it exits normally with code 2. Its error output must name the display and
 * --headless, and it must create neither the CSV nor sessions.db. NoDisplayChild builds that
 * environment and points APPDATA and the working folder at a temporary folder. It starts the
 * process in its constructor and kills it on destruction if it still runs. A last test runs the
 * window on the offscreen platform and waits for its session lock file while the process keeps
 * running.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <utility>

namespace {

// The program started as a child with no display at all: no DISPLAY, no
// WAYLAND_DISPLAY, no platform named, and a data folder of its own.
class NoDisplayChild
{
public:
    NoDisplayChild(const QTemporaryDir &dir, const QStringList &arguments,
        const QList<std::pair<QString, QString>> &environment)
    {
        // The rest of the system environment is kept. The three display variables are removed
        // before the row's own pairs are inserted, so a row can put one back, such as
        // DISPLAY=:4093 or QT_QPA_PLATFORM=xcb.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
            env.remove(QString::fromLatin1(name));
        // The tests look for the program's files under this folder's VintorDitu subfolder, as
        // dataFile and the lock path show.
        env.insert(QStringLiteral("APPDATA"), dir.path());
        for (const auto &[name, value] : environment)
            env.insert(name, value);
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(dir.path());
        m_process.setProgram(QStringLiteral(ORVANE_EXECUTABLE));
        m_process.setArguments(arguments);
        // start() does not wait; callers follow with waitForStarted or waitForFinished.
        m_process.start();
    }
    ~NoDisplayChild()
    {
        // A child that is still running is killed so that it cannot outlive the test, then given
        // up to 10 s to be reaped.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    QProcess &process() { return m_process; }
    // Reads and consumes whatever standard error holds so far, so a second call returns only
    // output that came later.
    QString errorOutput() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }

private:
    QProcess m_process;
};

struct NoDisplayRow
{
    const char *name;
    // Chooses the full batch command line; a row without it starts the window with no arguments.
    bool batch;
    QList<std::pair<QString, QString>> environment;
};
void PrintTo(const NoDisplayRow &row, std::ostream *os)
{
    *os << row.name;
}

class NoDisplay : public testing::TestWithParam<NoDisplayRow>
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString dataFile(const QString &name) const
    {
        return m_dir.filePath(QStringLiteral("VintorDitu/") + name);
    }

    QTemporaryDir m_dir;
};

// The program says there is no display, names --headless and ends with the
// status of a bad argument, before it makes or writes anything; never abort.
TEST_P(NoDisplay, IsSaidAndEndsWithStatusTwoNamingHeadless)
{
    // A live X socket for :4093 would make that display reachable, so the row would no longer test
    // an unreachable one.
    if (!GetParam().environment.isEmpty() && GetParam().environment.first().second == QLatin1String(":4093")
        && QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X4093")))
        GTEST_SKIP() << "display :4093 exists on this machine";
    const QString csv = path(QStringLiteral("out.csv"));
    const QStringList arguments = GetParam().batch ? QStringList { QStringLiteral("--site"),
        QStringLiteral("sogou"), QStringLiteral("--region"), QStringLiteral("辽宁 朝阳"),
        QStringLiteral("--keyword"), QStringLiteral("餐饮"), QStringLiteral("--csv"), csv }
                                                   : QStringList();
    NoDisplayChild child(m_dir, arguments, GetParam().environment);
    // The child gets up to 120 s to end by itself; a program that waits for a display fails here.
    ASSERT_TRUE(child.process().waitForFinished(120000));
    const QString said = child.errorOutput();
    EXPECT_EQ(child.process().exitStatus(), QProcess::NormalExit) << said.toStdString();
    EXPECT_EQ(child.process().exitCode(), 2) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("display"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("--headless"))) << said.toStdString();
    EXPECT_FALSE(QFileInfo::exists(csv));
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("sessions.db"))));
}

INSTANTIATE_TEST_SUITE_P(Starts, NoDisplay,
    testing::Values(NoDisplayRow { "BatchWithoutHeadless", true, {} }, NoDisplayRow { "Window", false, {} },
        NoDisplayRow { "PlatformThatNeedsADisplay", false,
            { { QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb") } } },
        NoDisplayRow { "BatchWithADisplayThatCannotBeReached", true,
            { { QStringLiteral("DISPLAY"), QStringLiteral(":4093") } } },
        NoDisplayRow { "WindowWithADisplayThatCannotBeReached", false,
            { { QStringLiteral("DISPLAY"), QStringLiteral(":4093") } } }),
    [](const testing::TestParamInfo<NoDisplayRow> &info) { return std::string(info.param.name); });

// A platform that draws without a display server needs none: the window
// starts (as the tests run it) and opens its session store.
TEST(NoDisplayNeeded, WindowOnTheOffscreenPlatformStarts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    NoDisplayChild child(dir, {}, { { QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen") } });
    const QString lock = dir.filePath(QStringLiteral("VintorDitu/sessions.lock"));
    ASSERT_TRUE(child.process().waitForStarted(30000));
    QElapsedTimer waited;
    waited.start();
    bool ended = false;
    // Polls in 100 ms steps until the lock file appears, the process ends or 120 s pass; ended is
    // true only if the process exited first.
    while (!QFileInfo::exists(lock) && !ended && waited.elapsed() < 120000)
        ended = child.process().waitForFinished(100);
    EXPECT_TRUE(QFileInfo::exists(lock)) << child.errorOutput().toStdString();
    EXPECT_FALSE(ended) << "exit status " << child.process().exitCode();
}

} // namespace
