#include "engine/BatchRun.h"

#include "data/ResultTable.h"
#include "data/SessionRecord.h"
#include "engine/CollectionRun.h"
#include "engine/IBrowser.h"
#include "engine/IClock.h"
#include "engine/IRunDisplay.h"
#include "engine/ISessionWindow.h"
#include "engine/IVerifyPanels.h"
#include "engine/RunController.h"
#include "export/TableExport.h"
#include "export/VCardWriter.h"

#include <QDir>
#include <functional>
#include <utility>

BatchRun::BatchRun(RunController &controller, ISessionWindow &window, const VCardWriter &vCardWriter,
    BatchOptions options, Print print, Finish finish)
    : m_ctl(controller)
    , m_window(window)
    , m_vCardWriter(vCardWriter)
    , m_options(std::move(options))
    , m_print(std::move(print))
    , m_finish(std::move(finish))
{
    m_ctl.setBatch(this);
}

BatchRun::~BatchRun()
{
    m_ctl.setBatch(nullptr);
}

void BatchRun::start()
{
    if (m_started || m_finished)
        return;
    m_started = true;

    // The controls say what the run does, for whoever looks at the window,
    // and the run's filters read them as it goes.
    SessionRun settings;
    settings.site = m_options.site;
    settings.region = m_options.regions.first();
    settings.keyword = RunController::joinKeywords(m_options.keywords);
    settings.exclude = m_options.exclude;
    settings.mobileOnly = m_options.mobileOnly;
    settings.requireContact = m_options.requireContact;
    m_window.showRunSettings(settings);

    if (!m_ctl.browser().exists()) {
        m_earlyReason = QStringLiteral("the browser did not start");
        finish(BatchEndedEarly);
        return;
    }
    if (!m_ctl.startSweep(m_options.regions, m_options.keywords)) {
        m_earlyReason = QStringLiteral("the region table could not be read");
        finish(BatchEndedEarly);
        return;
    }
    m_print(QStringLiteral("Collecting from %1: %2 searches (%3 regions, %4 keywords)")
                .arg(CommandLine::siteName(m_options.site))
                .arg(m_ctl.run().searchTotal)
                .arg(m_options.regions.size())
                .arg(m_options.keywords.size()));
}

void BatchRun::interrupt(const QString &reason)
{
    if (m_finished)
        return;
    if (m_earlyReason.isEmpty())
        m_earlyReason = reason;
    if (m_started && m_ctl.display().isStopEnabled()) {
        m_ctl.stopBtnClick(); // ends in runEnded
        return;
    }
    finish(BatchEndedEarly);
}

void BatchRun::tick()
{
    if (m_finished || !m_ctl.display().isStopEnabled())
        return;
    // The browser panel shows while a site wants a person: the Gaode slider,
    // the Tengxun code. It also flashes up for a tick when Gaode throttles,
    // which is no reason to say anything.
    if (!m_ctl.panels().isPanel2Visible()) {
        m_waitingSinceMs = -1;
        m_waitReported = false;
        return;
    }
    const qint64 now = m_ctl.clock().nowMs();
    if (m_waitingSinceMs < 0) {
        m_waitingSinceMs = now;
        return;
    }
    if (!m_waitReported) {
        m_waitReported = true;
        m_print(m_options.headless
                ? QStringLiteral("The site asks for a verification; waiting up to 10 minutes for it to pass")
                : QStringLiteral("The site asks for a verification: solve it in the window"));
    }
    if (m_options.headless && now - m_waitingSinceMs >= VerificationWaitMs)
        interrupt(QStringLiteral("verification not solved within 10 minutes"));
}

void BatchRun::searchEnded(const SearchReport &report)
{
    if (m_finished)
        return;
    if (!report.interrupted)
        m_searchesDone += 1;
    m_print(RunProgress::progressLine(report));
}

void BatchRun::runEnded()
{
    if (m_finished || !m_started)
        return;
    // Only the last search's end stops a run at 999; anything else stopped it
    // before the sweep was over.
    if (m_earlyReason.isEmpty() && m_ctl.run().currentStep != 999)
        m_earlyReason = QStringLiteral("stopped");
    finish(m_earlyReason.isEmpty() ? BatchDone : BatchEndedEarly);
}

void BatchRun::finish(int status)
{
    if (m_finished)
        return;
    m_finished = true;
    int written = 0;
    int asked = 0;
    if (!writeOutputs(&written, &asked))
        status = BatchCannotWrite;
    m_status = status;

    const CollectionRun &run = m_ctl.run();
    const QString counts = QStringLiteral("%1 of %2 searches, %3 rows, %4 duplicates, %5 of %6 files written")
                               .arg(m_searchesDone)
                               .arg(run.searchTotal)
                               .arg(run.rowCount)
                               .arg(run.duplicateCount)
                               .arg(written)
                               .arg(asked);
    if (m_earlyReason.isEmpty())
        m_print(QStringLiteral("Done: ") + counts);
    else
        m_print(QStringLiteral("Ended early (%1): ").arg(m_earlyReason) + counts);
    m_finish(m_status);
}

bool BatchRun::writeOutputs(int *written, int *asked)
{
    // The writers of the export buttons, one file after the other: the run is
    // over, nothing else waits for the window's thread.
    const TableSnapshot table = m_ctl.table().snapshot();
    const VCardWriter &writer = m_vCardWriter;
    const std::pair<QString, std::function<ExportOutcome(const QString &)>> outputs[] = {
        { m_options.csvFile, [&](const QString &file) { return TableExport::saveCsv(file, table); } },
        { m_options.xlsxFile, [&](const QString &file) { return TableExport::saveXlsx(file, table); } },
        { m_options.vcfFile, [&](const QString &file) { return TableExport::saveVcf(file, table, writer); } },
    };
    const int rows = m_ctl.run().rowCount;
    bool allWritten = true;
    for (const auto &[file, save] : outputs) {
        if (file.isEmpty())
            continue;
        *asked += 1;
        const QString shown = QDir::toNativeSeparators(file);
        if (rows == 0) {
            // An earlier run's file there is worth more than an empty one.
            m_print(QStringLiteral("No rows: %1 is not written").arg(shown));
            continue;
        }
        const ExportOutcome outcome = save(file);
        if (outcome.ok) {
            *written += 1;
            m_print(QStringLiteral("Wrote %1 rows to %2").arg(outcome.rows).arg(shown));
        } else {
            allWritten = false;
            m_print(QStringLiteral("Could not write %1: %2").arg(shown, outcome.error));
        }
    }
    return allWritten;
}
