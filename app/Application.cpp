#include "app/Application.h"

#include "app/MainWindow.h"
#include "app/QtTranslations.h"
#include "app/SignalWatcher.h"
#include "app/UnattendedRun.h"
#include "data/HttpClient.h"
#include "data/ProductInfo.h"
#include "data/RegionTable.h"
#include "data/SqliteSessionStore.h"
#include "engine/AppSettings.h"
#include "engine/BatchRun.h"
#include "engine/Collector.h"
#include "engine/CommandLine.h"
#include "engine/RunHistory.h"
#include "engine/SiteRuleBook.h"
#include "engine/SiteRuleUpdater.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {
void printTo(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void printLine(const QString &line)
{
    printTo(stderr, line + QLatin1Char('\n'));
}

// Qt's platforms that draw without a display server. QT_QPA_PLATFORM may
// name several, separated by ';', each with options after ':'; Qt takes the
// first that starts.
bool namesPlatformWithoutDisplay(const QByteArray &platforms)
{
    for (const QByteArray &entry : platforms.split(';')) {
        const QByteArray name = entry.split(':').value(0).trimmed();
        for (const char *displayless :
            { "offscreen", "minimal", "minimalegl", "eglfs", "linuxfb", "vnc", "vkkhrdisplay" }) {
            if (name == displayless)
                return true;
        }
    }
    return false;
}

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || namesPlatformWithoutDisplay(qgetenv("QT_QPA_PLATFORM"));
}

// What to do instead, for a batch or for the window.
QString noDisplayText(bool batch, const QString &why)
{
    const QString instead = batch
        ? QStringLiteral("the run's window cannot be shown; add --headless to run without a window")
        : QStringLiteral("the window cannot be shown; without a screen, run a batch with --site ... "
                         "--headless (see --help)");
    return QStringLiteral("orvane: %1, so %2\n").arg(why, instead);
}

// A display that is named but cannot be reached shows only when the
// application object connects to it, and Qt then aborts, which reads as a
// crash (status 134). This handler is in place for that moment only.
bool g_batchWantsDisplay = false;
QtMessageHandler g_previousHandler = nullptr;

void connectingToDisplay(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtFatalMsg) {
        g_previousHandler(type, context, text);
        return;
    }
    printTo(stderr, noDisplayText(g_batchWantsDisplay, QStringLiteral("the display cannot be opened")));
    // Nothing has started yet that would need ending.
    std::_Exit(BatchBadArguments);
}

// The region table a run would read: the data folder's copy, which the user
// may have edited, or the shipped one that the window copies there at start.
bool regionLines(QStringList *lines, QString *error)
{
    const QString folder = AppSettings::dataFolderFromEnvironment();
    if (QFileInfo::exists(RegionTable::filePath(folder)))
        return RegionTable::loadLines(folder, lines, error);
    *lines = RegionTable::shippedLines();
    return true;
}

// The runs kept in the data folder, read beside a window that may hold the
// file; `store` stays unopened when there is no file yet.
bool openKeptRuns(SqliteSessionStore &store, RunHistory &history)
{
    const QString folder = AppSettings::dataFolderFromEnvironment();
    if (!QFileInfo::exists(QDir(folder).filePath(SqliteSessionStore::fileName())))
        return true;
    if (!store.openForReading(folder)) {
        const SessionProblem problem = store.problem();
        printTo(stderr,
            QStringLiteral("orvane: the kept runs in %1 cannot be read: %2\n")
                .arg(QDir::toNativeSeparators(problem.file), problem.reason));
        return false;
    }
    // While a program holds the folder, its newest run that has not ended is
    // the one it collects now.
    QLockFile lock(QDir(folder).filePath(SqliteSessionStore::lockFileName()));
    if (!lock.tryLock(0)) {
        const QList<SessionRun> runs = store.runs();
        const qint64 current
            = !runs.isEmpty() && runs.first().ending == SessionEnding::Running ? runs.first().id : 0;
        history.setRunInProgress([current] { return current; });
    }
    return true;
}

int listRuns()
{
    SqliteSessionStore store;
    RunHistory history(store, nullptr);
    if (!openKeptRuns(store, history))
        return BatchBadArguments;
    printTo(stdout, RunHistory::listText(history.entries()));
    return 0;
}

int exportRun(qint64 id, const BatchOptions &files)
{
    SqliteSessionStore store;
    RunHistory history(store, nullptr);
    if (!openKeptRuns(store, history))
        return BatchBadArguments;
    if (!history.run(id)) {
        printTo(
            stderr, QStringLiteral("orvane: no kept run has the id %1 (--list-runs shows them)\n").arg(id));
        return BatchBadArguments;
    }
    int status = 0;
    const std::pair<ExportFormat, QString> outputs[] = { { ExportFormat::Csv, files.csvFile },
        { ExportFormat::Xlsx, files.xlsxFile }, { ExportFormat::Vcf, files.vcfFile } };
    for (const auto &[format, file] : outputs) {
        if (file.isEmpty())
            continue;
        // Every file is tried, also after one that failed.
        const ExportOutcome outcome = history.exportRun(id, format, file);
        if (outcome.ok) {
            printTo(stderr,
                QStringLiteral("Wrote %1 rows to %2\n")
                    .arg(outcome.rows)
                    .arg(QDir::toNativeSeparators(file)));
        } else {
            printTo(stderr,
                QStringLiteral("orvane: %1 could not be written: %2\n")
                    .arg(QDir::toNativeSeparators(file), outcome.error));
            status = BatchCannotWrite;
        }
    }
    return status;
}

// Empties the lasting list of shops seen, so that the next run with only
// new shops wanted keeps every shop it finds. The runs stay.
int forgetShops()
{
    const QString folder = AppSettings::dataFolderFromEnvironment();
    if (!QFileInfo::exists(QDir(folder).filePath(SqliteSessionStore::fileName()))) {
        printTo(stdout, QStringLiteral("No shops are kept in %1\n").arg(QDir::toNativeSeparators(folder)));
        return 0;
    }
    SqliteSessionStore store;
    if (!store.open(folder)) {
        const SessionProblem problem = store.problem();
        printTo(stderr,
            QStringLiteral("orvane: the kept shops in %1 cannot be forgotten: %2\n")
                .arg(QDir::toNativeSeparators(problem.file), problem.reason));
        return BatchBadArguments;
    }
    store.forgetSeenShops();
    store.commit();
    store.sync();
    const SessionWriteState state = store.writeState();
    if (state.failing) {
        printTo(stderr,
            QStringLiteral("orvane: the kept shops in %1 could not be forgotten: %2\n")
                .arg(QDir::toNativeSeparators(state.file), state.reason));
        return BatchCannotWrite;
    }
    printTo(stdout,
        QStringLiteral("Forgot every shop collected so far; the runs stay in %1\n")
            .arg(QDir::toNativeSeparators(folder)));
    return 0;
}

// A batch the user can watch in the window, and solve a verification there.
int runWatched(const AppSettings &settings, const BatchOptions &options)
{
    MainWindow window(settings, MainWindow::Mode::Unattended);
    window.setMessageSink(printLine);
    BatchRun batch(
        window.collector(), options, printLine, [](int exitStatus) { QCoreApplication::exit(exitStatus); });
    window.setReadyHandler([&batch] { batch.startAfterRuleCheck(); });
    window.setCloseHandler([&batch] { batch.interrupt(QStringLiteral("window closed")); });
    // The window closes by the run's end, not before its files are written.
    QApplication::setQuitOnLastWindowClosed(false);
    // After the browser engine is up, so that nothing of it takes the
    // handlers back.
    SignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &SignalWatcher::received, &window,
        [&batch](const QString &name) { batch.interrupt(name); });
    window.show();
    QApplication::exec();
    // Whatever ended the loop, the rows collected are not left unwritten.
    if (!batch.isFinished())
        batch.interrupt(QStringLiteral("the program was asked to quit"));
    return batch.exitStatus();
}

// Looks for the maker's rule updates now, without a window or a display,
// and says per site what became of it. Any site whose check failed makes
// the status BatchCannotWrite: an update that was there could not be had.
int updateSiteRules(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    const AppSettings settings = AppSettings::fromEnvironment();
    AppSettings::makeDataFolder(settings.dataFolder);
    HttpClient http;
    SiteRuleUpdater updater(http, settings);
    bool failed = false;
    QObject::connect(
        &updater, &SiteRuleUpdater::siteChecked, &app, [&failed](const SiteRuleUpdater::Result &result) {
            failed = failed || result.outcome == SiteRuleUpdater::Outcome::Refused;
            printTo(stdout, SiteRuleUpdater::commandLineText(result) + QLatin1Char('\n'));
        });
    QObject::connect(&updater, &SiteRuleUpdater::finished, &app, [] { QCoreApplication::exit(0); });
    updater.check();
    QCoreApplication::exec();
    return failed ? BatchCannotWrite : BatchDone;
}

// A batch with nobody at the screen: no window at all.
int runHeadless(const AppSettings &settings, const BatchOptions &options)
{
    UnattendedRun run(settings, options, printLine);
    QApplication::setQuitOnLastWindowClosed(false);
    SignalWatcher signalWatcher;
    QObject::connect(
        &signalWatcher, &SignalWatcher::received, &run, [&run](const QString &name) { run.interrupt(name); });
    run.start([](int exitStatus) { QCoreApplication::exit(exitStatus); });
    QApplication::exec();
    if (!run.isFinished())
        run.interrupt(QStringLiteral("the program was asked to quit"));
    return run.exitStatus();
}
} // namespace

int Application::run(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // Everything is checked before the application object exists: --headless
    // has to choose the platform before then, and a bad argument should cost
    // nothing, not even a display.
    const ParsedCommandLine command = CommandLine::parse(arguments, regionLines);
    switch (command.action) {
    case ParsedCommandLine::Action::Help:
        printTo(stdout, CommandLine::helpText());
        return 0;
    case ParsedCommandLine::Action::Version:
        printTo(stdout, QStringLiteral("Orvane %1\n").arg(appVersion()));
        return 0;
    case ParsedCommandLine::Action::ExportSiteRules: {
        QString error;
        if (!SiteRuleBook::exportBuiltIn(command.folder, &error)) {
            printTo(stderr, QStringLiteral("orvane: %1\n").arg(error));
            return BatchCannotWrite;
        }
        printTo(stdout,
            QStringLiteral("Wrote the rules of the five sites to %1\n")
                .arg(QDir::toNativeSeparators(command.folder)));
        return 0;
    }
    case ParsedCommandLine::Action::ListRuns:
    case ParsedCommandLine::Action::ExportRun: {
        // SQLite's Qt driver is a plugin, found through the application
        // object; a plain one needs no display.
        QCoreApplication app(argc, argv);
        return command.action == ParsedCommandLine::Action::ListRuns
            ? listRuns()
            : exportRun(command.runId, command.options);
    }
    case ParsedCommandLine::Action::ForgetShops: {
        QCoreApplication app(argc, argv);
        return forgetShops();
    }
    case ParsedCommandLine::Action::UpdateSiteRules:
        return updateSiteRules(argc, argv);
    case ParsedCommandLine::Action::Error:
        printTo(stderr, QStringLiteral("orvane: %1\n%2\n").arg(command.error, CommandLine::usageHint()));
        return BatchBadArguments;
    case ParsedCommandLine::Action::Batch:
        if (command.options.headless)
            qputenv("QT_QPA_PLATFORM", "offscreen");
        break;
    case ParsedCommandLine::Action::Window:
        break;
    }
    const bool batch = command.action == ParsedCommandLine::Action::Batch;
    if (!hasDisplay()) {
        printTo(stderr,
            noDisplayText(
                batch, QStringLiteral("there is no display (DISPLAY and WAYLAND_DISPLAY are not set)")));
        return BatchBadArguments;
    }

    // Qt WebEngine shares its GL contexts with the widgets; this has to be
    // said before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    g_batchWantsDisplay = batch;
    g_previousHandler = qInstallMessageHandler(connectingToDisplay);
    QApplication app(argc, argv);
    qInstallMessageHandler(g_previousHandler);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QtTranslations::install(app);
    const AppSettings settings = AppSettings::fromEnvironment();
    if (batch) {
        return command.options.headless ? runHeadless(settings, command.options)
                                        : runWatched(settings, command.options);
    }
    MainWindow window(settings);
    window.show();
    return app.exec();
}
