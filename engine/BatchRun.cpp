#include "engine/BatchRun.h"

#include "data/ResultTable.h"
#include "engine/CollectionRun.h"
#include "engine/Collector.h"
#include "engine/IClock.h"
#include "engine/IPagePool.h"
#include "engine/Lane.h"
#include "export/TableExport.h"
#include "export/VCardWriter.h"

#include <QDir>
#include <functional>
#include <utility>

BatchRun::BatchRun(Collector &collector, BatchOptions options, Print print, Finish finish)
    : m_collector(collector)
    , m_options(std::move(options))
    , m_print(std::move(print))
    , m_finish(std::move(finish))
{
    m_connections = {
        QObject::connect(&m_collector, &Collector::ticked, &m_collector, [this](Site site) { tick(site); }),
        QObject::connect(&m_collector, &Collector::searchReported, &m_collector,
            [this](const SearchReport &report) { searchEnded(report); }),
        QObject::connect(
            &m_collector, &Collector::runEnded, &m_collector, [this](RunEnding ending) { runEnded(ending); }),
    };
}

BatchRun::~BatchRun()
{
    for (const QMetaObject::Connection &connection : qAsConst(m_connections))
        QObject::disconnect(connection);
}

namespace {
QString siteNames(const QList<Site> &sites)
{
    QStringList names;
    for (const Site site : sites)
        names.append(Sites::commandName(site));
    return names.join(QStringLiteral(", "));
}
} // namespace

void BatchRun::start()
{
    if (m_started || m_finished)
        return;
    m_started = true;

    RunSettings settings;
    settings.sites = m_options.sites;
    settings.regions = m_options.regions;
    settings.keywords = m_options.keywords;
    settings.keywordText = RunSettings::joinKeywords(m_options.keywords);
    settings.exclude = m_options.exclude;
    settings.mobileOnly = m_options.mobileOnly;
    settings.requireContact = m_options.requireContact;
    settings.towns = m_options.towns;
    settings.parallel = m_options.parallel;
    settings.onlyNew = m_options.onlyNew;
    // The window's controls, if there is a window, say what the run does.
    m_collector.presentSettings(settings);

    if (!m_collector.pages().isReady()) {
        m_earlyReason = QStringLiteral("the browser did not start");
        finish(BatchEndedEarly);
        return;
    }
    if (!m_collector.startRun(settings)) {
        m_earlyReason = QStringLiteral("the region table could not be read");
        finish(BatchEndedEarly);
        return;
    }
    m_print(QStringLiteral("Collecting from %1: %2 searches (%3 regions, %4 keywords)")
                .arg(siteNames(m_options.sites))
                .arg(m_collector.searchTotal())
                .arg(m_options.regions.size())
                .arg(m_options.keywords.size()));
}

void BatchRun::startAfterRuleCheck()
{
    if (m_started || m_finished)
        return;
    const std::weak_ptr<bool> alive = m_alive;
    m_collector.checkRuleUpdates([this, alive](const QList<SiteRuleUpdater::Result> &results) {
        if (alive.expired())
            return;
        // The sites whose rules stayed as they were are not worth a line each.
        for (const SiteRuleUpdater::Result &result : results) {
            if (result.outcome != SiteRuleUpdater::Outcome::Unchanged)
                m_print(SiteRuleUpdater::describe(result));
        }
        start();
    });
}

void BatchRun::interrupt(const QString &reason, SearchOutcome outcome)
{
    if (m_finished)
        return;
    if (m_earlyReason.isEmpty())
        m_earlyReason = reason;
    if (m_started && m_collector.isRunning()) {
        m_collector.stopRun(outcome); // ends in runEnded
        return;
    }
    finish(BatchEndedEarly);
}

void BatchRun::tick(Site site)
{
    if (m_finished || !m_collector.isRunning())
        return;
    // A site wants a person: the Gaode slider, the Tengxun code. Gaode's
    // throttling also asks for a tick or two, which is no reason to say
    // anything. Each lane waits on its own, and alone.
    if (m_collector.verification(site) == Verification::None) {
        m_waits.remove(site);
        return;
    }
    const qint64 now = m_collector.clock().nowMs();
    auto wait = m_waits.find(site);
    if (wait == m_waits.end()) {
        m_waits.insert(site, VerificationWait { now, false });
        return;
    }
    if (!wait->reported) {
        wait->reported = true;
        m_print(m_options.headless
                ? QStringLiteral("%1 asks for a verification; waiting up to 10 minutes for it to pass")
                      .arg(Sites::caption(site))
                : QStringLiteral("%1 asks for a verification: solve it in the window")
                      .arg(Sites::caption(site)));
    }
    if (m_options.headless && now - wait->sinceMs >= VerificationWaitMs) {
        m_waits.remove(site);
        m_verificationsFailed += 1;
        m_print(QStringLiteral("%1: the verification did not pass within 10 minutes; the map is given up")
                    .arg(Sites::caption(site)));
        m_collector.stopLane(site, SearchOutcome::VerificationFailed);
    }
}

void BatchRun::searchEnded(const SearchReport &report)
{
    if (m_finished)
        return;
    if (!report.interrupted)
        m_searchesDone += 1;
    // A page that could not be read, whether its rules did not fit it or its
    // process kept ending, is what the status 5 says.
    if (report.outcome == SearchOutcome::Unrecognized || report.outcome == SearchOutcome::PageCrashed)
        m_unrecognisedSearches += 1;
    m_print(RunProgress::progressLine(report, m_options.sites.size() > 1));
}

void BatchRun::runEnded(RunEnding ending)
{
    if (m_finished || !m_started)
        return;
    // Anything but the last search's end stopped the run before the sweep
    // was over.
    if (m_earlyReason.isEmpty() && m_verificationsFailed > 0)
        m_earlyReason = QStringLiteral("verification not solved within 10 minutes");
    if (m_earlyReason.isEmpty() && ending != RunEnding::Finished)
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
    // A run whose pages could not be read says so, unless it says worse.
    if (status == BatchDone && m_unrecognisedSearches > 0)
        status = BatchPagesUnrecognised;
    if (!writeOutputs(&written, &asked))
        status = BatchCannotWrite;
    m_status = status;

    const CollectionRun &run = m_collector.run();
    // With only new shops wanted, the listings of shops collected before
    // are counted beside the duplicates, as the window shows them.
    const QString known
        = run.settings.onlyNew ? QStringLiteral("已有 %1, ").arg(run.seenBeforeCount) : QString();
    QString counts = QStringLiteral("%1 of %2 searches, %3 rows, %4 duplicates, %5%6 of %7 files written")
                         .arg(m_searchesDone)
                         .arg(m_collector.searchTotal())
                         .arg(run.rowCount)
                         .arg(run.duplicateCount)
                         .arg(known)
                         .arg(written)
                         .arg(asked);
    if (m_unrecognisedSearches > 0) {
        counts += QStringLiteral("; the pages of %1 searches could not be read (页面无法识别 or 页面崩溃)")
                      .arg(m_unrecognisedSearches);
    }
    counts += m_collector.stillCutShortText(QStringLiteral("; "));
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
    const TableSnapshot table = m_collector.table().snapshot();
    const VCardWriter &writer = m_collector.vCardWriter();
    const std::pair<QString, std::function<ExportOutcome(const QString &)>> outputs[] = {
        { m_options.csvFile, [&](const QString &file) { return TableExport::saveCsv(file, table); } },
        { m_options.xlsxFile, [&](const QString &file) { return TableExport::saveXlsx(file, table); } },
        { m_options.vcfFile, [&](const QString &file) { return TableExport::saveVcf(file, table, writer); } },
    };
    bool allWritten = true;
    for (const auto &[file, save] : outputs) {
        if (file.isEmpty())
            continue;
        *asked += 1;
        const QString shown = QDir::toNativeSeparators(file);
        // Written also without rows: an older file left there would pass
        // for this run's.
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
