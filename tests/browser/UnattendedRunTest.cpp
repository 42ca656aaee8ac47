#include "app/UnattendedRun.h"

#include "EndToEnd.h"
#include "SogouMockSite.h"
#include "app/MainWindow.h"
#include "app/WebEngineBrowser.h"
#include "app/WindowLayout.h"
#include "data/ResultTable.h"
#include "engine/AppSettings.h"
#include "engine/BatchRun.h"
#include "engine/CollectionRun.h"
#include "engine/Collector.h"
#include "engine/CommandLine.h"

#include <QApplication>
#include <QRadioButton>
#include <QWidget>
#include <optional>

namespace {

const QString Region = QStringLiteral("辽宁 朝阳");
const QString Keyword = QStringLiteral("餐饮");
constexpr int TickMs = 300;

// Every widget of the program that is not the browser's view or part of it,
// as its class and object name; a main window, or a widget that carries the
// name of one of its controls, is listed wherever it lies.
QStringList widgetsBesidesTheView(const QWidget *view)
{
    QStringList found;
    for (const QWidget *widget : QApplication::allWidgets()) {
        const QByteArray name = widget->objectName().toUtf8();
        const bool windowPart
            = qobject_cast<const MainWindow *>(widget) || WindowLayout::find(name.constData());
        if (!windowPart && (widget == view || view->isAncestorOf(widget)))
            continue;
        found.append(QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ')
            + widget->objectName() + (windowPart ? QStringLiteral(" (the window's)") : QString()));
    }
    return found;
}

// The unattended run in this process, as `orvane --headless` starts it,
// against pages that paint their lists late: it has no window, and yet its
// page runs the timers and animation frames that paint them.
class UnattendedRunTest : public EndToEndTest, public ::testing::WithParamInterface<SiteStyle>
{
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        m_site = std::make_unique<SogouMockSite>(server());
        m_site->setStartPage(GetParam().page.value());
        setEnv("ORVANE_SITE_SOGOU", server().origin());
    }

    std::unique_ptr<SogouMockSite> m_site;
};

TEST_P(UnattendedRunTest, CollectsTheRowsOfTheWindowWithoutAnyControlOfIt)
{
    AppSettings settings = AppSettings::fromEnvironment();
    settings.tickMs = TickMs;
    BatchOptions options;
    options.sites = { Site::Sogou };
    options.regions = QStringList { Region };
    options.keywords = QStringList { Keyword };
    options.headless = true;
    // Widgets a closed browser hands to deleteLater go only when an event
    // loop runs, which the tests' waits are not; a program's loop would have
    // deleted them long ago.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList printed;
    QStringList unattendedRows;
    {
        UnattendedRun run(settings, options, [&printed](const QString &line) { printed.append(line); });
        const QWidget *view = run.browser().widget();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(widgetsBesidesTheView(view), QStringList()) << "before the run";

        std::optional<int> exitStatus;
        run.start([&exitStatus](int status) { exitStatus = status; });
        ASSERT_TRUE(waitFor([&] { return run.collector().run().rowCount > 0 || exitStatus; }, 60000))
            << printed.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(widgetsBesidesTheView(view), QStringList()) << "while collecting";
        ASSERT_TRUE(waitFor([&] { return exitStatus.has_value(); }, 120000))
            << printed.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(*exitStatus, BatchDone) << printed.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(run.collector().lastEnding(), RunEnding::Finished);
        EXPECT_TRUE(printed.last().startsWith(QStringLiteral("Done: 8 of 8 searches")))
            << printed.last().toStdString();
        EXPECT_EQ(widgetsBesidesTheView(view), QStringList()) << "after the run";
        // The page's view is shown, so that the page gets its animation
        // frames, but on no screen.
        EXPECT_TRUE(view->isVisible());
        EXPECT_TRUE(view->testAttribute(Qt::WA_DontShowOnScreen));
        unattendedRows = tableRows(run.collector().table());
    }
    pumpEvents(100);

    // The same search in the window, on the same pages.
    createWindow();
    startRun(control<QRadioButton>(window(), "sogouRadio"), Region, Keyword, TickMs);
    ASSERT_TRUE(waitForRunEnd());
    ASSERT_TRUE(finishedByItself());
    const QStringList windowRows = gridRows();
    ASSERT_FALSE(windowRows.isEmpty());
    EXPECT_EQ(unattendedRows, windowRows);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, UnattendedRunTest, ::testing::Values(siteStyles[1], siteStyles[2]), siteStyleName);

} // namespace
