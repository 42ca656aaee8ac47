#include "engine/SessionRecorder.h"

#include "data/ISessionStore.h"
#include "data/ResultTable.h"
#include "engine/CollectionRun.h"
#include "engine/Collector.h"
#include "engine/Lane.h"
#include "engine/RunSettings.h"

#include <QDateTime>
#include <utility>

namespace {
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}
} // namespace

SessionRecorder::SessionRecorder(ISessionStore &store, Collector &collector)
    : m_store(store)
    , m_collector(collector)
{
    ResultTable *table = &m_collector.table();
    m_connections = {
        QObject::connect(table, &ResultTable::rowAdded, table,
            [this](int number, const QString &title, const QString &contact, const QString &address,
                const QString &zone, const QString &industry, const SeenShopRecord &seen) {
                rowAdded(number, title, contact, address, zone, industry, seen);
            }),
        QObject::connect(table, &ResultTable::rowMerged, table,
            [this](int number, const QString &contact, const QString &address, const QString &sources) {
                rowMerged(number, contact, address, sources);
            }),
        QObject::connect(table, &ResultTable::duplicateCounted, table, [this] { duplicateCounted(); }),
        QObject::connect(table, &ResultTable::tableCleared, table, [this] { tableCleared(); }),
    };
    m_store.setWriteStateHandler([this] { watchWrites(); });
}

SessionRecorder::~SessionRecorder()
{
    for (const QMetaObject::Connection &connection : qAsConst(m_connections))
        QObject::disconnect(connection);
    m_store.setWriteStateHandler(nullptr);
    // What is recorded so far goes to the disk; the store's owner closes it.
    if (m_runId != 0 && m_countsDirty)
        m_store.setCounts(m_runId, m_collector.run().rowCount, m_collector.run().duplicateCount);
    m_store.commit();
}

void SessionRecorder::open(const QString &dataFolder, bool putBack)
{
    if (!m_store.open(dataFolder))
        return;
    const std::optional<SessionRun> run = m_store.unfinishedRun();
    if (!run)
        return;
    if (!putBack) {
        // Not offered here; it ends when this window starts a run of its own.
        m_restored = run;
        return;
    }

    m_collector.presentSettings(settingsOf(*run));
    m_collector.table().restoreRows(tableCellsOf(m_store.rows(run->id)));
    const CollectionRun &state = m_collector.run();
    m_collector.putBackDuplicateCount(run->duplicateCount);
    m_runId = run->id;
    m_restored = run;
    m_restored->rowCount = state.rowCount;
    m_recorded = *run;
}

void SessionRecorder::afterShow()
{
    reportProblem();
    if (!m_restored)
        return;
    if (const std::optional<bool> answer = m_collector.settings().resumeAnswer) {
        answerResume(*answer);
        return;
    }
    emit m_collector.resumeOffered(resumeQuestion(m_restored->rowCount));
}

void SessionRecorder::answerResume(bool goOn)
{
    // The front may have moved on while the question was up (a run started,
    // the table cleared); then the answer has nothing left to act on.
    if (!m_restored)
        return;
    const SessionRun run = *m_restored;
    m_restored.reset();
    if (goOn) {
        resume(run);
        return;
    }
    m_recorded.ending = SessionEnding::Stopped;
    m_recorded.endedAtMs = nowMs();
    m_store.endRun(run.id, SessionEnding::Stopped, m_recorded.endedAtMs);
    m_store.commit();
}

QList<QStringList> SessionRecorder::tableCellsOf(const QList<SessionRow> &rows)
{
    QList<QStringList> cells;
    cells.reserve(rows.size());
    for (const SessionRow &row : rows) {
        const QString sources
            = row.sources.isEmpty() ? Sites::caption(Sites::fromCode(row.site)) : row.sources;
        cells.append(QStringList { QString::number(row.number), row.title, row.contact, row.address, row.zone,
            row.industry, sources });
    }
    return cells;
}

RunSettings SessionRecorder::settingsOf(const SessionRun &run)
{
    RunSettings settings;
    for (const int code : run.sites.isEmpty() ? QList<int> { run.site } : run.sites)
        settings.sites.append(Sites::fromCode(code));
    settings.regions = run.regions.isEmpty() ? QStringList { run.region } : run.regions;
    settings.keywords = RunSettings::splitKeywords(run.keyword);
    settings.keywordText = run.keyword;
    settings.exclude = run.exclude;
    settings.mobileOnly = run.mobileOnly;
    settings.requireContact = run.requireContact;
    settings.towns = TownSplits::fromCommandName(run.towns).value_or(TownSplit::Auto);
    if (run.parallel > 0)
        settings.parallel = run.parallel;
    settings.onlyNew = run.onlyNew;
    return settings;
}

void SessionRecorder::resume(const SessionRun &run)
{
    // Searches kept before they carried their own pair are the run's.
    const QStringList keywords = RunSettings::splitKeywords(run.keyword);
    const QString runKeyword = keywords.size() == 1 ? keywords.first() : run.keyword;
    const Site firstSite = Sites::fromCode(run.site);
    QList<SearchEntry> pending;
    QHash<Site, int> searchesDone;
    QList<SessionSearch> kept { run.current };
    kept.append(run.queue);
    for (const SessionSearch &search : kept) {
        const SearchEntry entry { search.region.isEmpty() ? run.region : search.region,
            search.keyword.isEmpty() ? runKeyword : search.keyword, search.district,
            search.site == 0 ? firstSite : Sites::fromCode(search.site), search.town, search.splitCode };
        // Each map goes on from its first search not ended, counted as it was.
        if (!searchesDone.contains(entry.site))
            searchesDone.insert(entry.site, qMax(0, search.number - 1));
        pending.append(entry);
    }
    // A run of one map kept before each search carried its number counts
    // from the run's total.
    if (searchesDone.size() == 1 && kept.first().number == 0)
        searchesDone[firstSite] = qMax(0, run.searchTotal - int(pending.size()));
    m_running = true;
    if (!m_collector.resumeRun(settingsOf(run), pending, searchesDone)) {
        m_running = false;
        m_store.endRun(run.id, SessionEnding::Stopped, nowMs());
        m_store.commit();
        return;
    }
}

void SessionRecorder::runStarted()
{
    if (m_restored) {
        // A new run instead of an answer: the one put back is over.
        m_store.endRun(m_restored->id, SessionEnding::Stopped, nowMs());
        m_restored.reset();
    }
    m_running = true;
    m_runId = 0;
    if (!m_store.isOpen()) {
        reportProblem();
        return;
    }

    const CollectionRun &state = m_collector.run();
    const RunSettings &settings = state.settings;
    SessionRun run;
    run.site = Sites::code(settings.firstSite());
    for (const Site site : settings.sites)
        run.sites.append(Sites::code(site));
    run.region = settings.regions.value(0);
    run.regions = settings.regions;
    run.keyword = settings.keywordText;
    run.exclude = settings.exclude;
    run.mobileOnly = settings.mobileOnly;
    run.requireContact = settings.requireContact;
    run.towns = TownSplits::commandName(settings.towns);
    run.parallel = settings.parallel;
    run.onlyNew = settings.onlyNew;
    run.startedAtMs = nowMs();
    setPending(&run);
    run.rowCount = state.rowCount;
    run.duplicateCount = state.duplicateCount;
    run.searchStartRows = state.rowCount;
    run.searchStartDuplicates = state.duplicateCount;

    // A start does not clear a table of one row; that row is part of what
    // the window shows for this run, so it is kept with it.
    m_runId = m_store.beginRun(run, tableRows(run.startedAtMs));
    m_recorded = run;
    m_recorded.id = m_runId;
    m_countsDirty = false;
    m_store.commit();
}

QList<SessionRow> SessionRecorder::tableRows(qint64 atMs) const
{
    QList<SessionRow> rows;
    const ResultTable &table = m_collector.table();
    const Site site = m_collector.run().settings.firstSite();
    for (int r = 1; r < table.gridRowCount() && r <= m_collector.run().rowCount; ++r) {
        const QStringList cells = table.rowTexts(r);
        rows.append(SessionRow { r, cells.value(1), cells.value(2), cells.value(3), cells.value(4),
            cells.value(5), atMs, Sites::code(site), table.cell(ResultTable::SourceColumn, r) });
    }
    return rows;
}

void SessionRecorder::tick()
{
    flush();
    watchWrites();
    reportProblem();
}

void SessionRecorder::searchChanged()
{
    if (m_runId == 0 || !m_running)
        return;
    const CollectionRun &state = m_collector.run();
    setPending(&m_recorded);
    m_recorded.searchStartRows = state.rowCount;
    m_recorded.searchStartDuplicates = state.duplicateCount;
    m_store.setSearch(m_runId, m_recorded.current, m_recorded.queue, m_recorded.searchTotal, state.rowCount,
        state.duplicateCount);
    m_countsDirty = false;
    m_store.commit();
}

void SessionRecorder::runEnded(RunEnding ending)
{
    if (!m_running)
        return;
    m_running = false;
    if (m_runId != 0) {
        flush();
        m_recorded.ending = ending == RunEnding::Finished ? SessionEnding::Finished : SessionEnding::Stopped;
        m_recorded.endedAtMs = nowMs();
        m_store.endRun(m_runId, m_recorded.ending, m_recorded.endedAtMs);
        // Waits for the disk once per run, so that a failure is seen now.
        m_store.sync();
    }
    watchWrites();
    reportProblem();
}

void SessionRecorder::rowAdded(int number, const QString &title, const QString &contact,
    const QString &address, const QString &zone, const QString &industry, const SeenShopRecord &seen)
{
    if (m_runId == 0)
        return;
    const Site adding = m_collector.addingSite();
    const Site site = adding == Site::None ? m_collector.run().settings.firstSite() : adding;
    m_store.addRow(m_runId,
        SessionRow { number, title, contact, address, zone, industry, nowMs(), Sites::code(site),
            m_collector.table().cell(ResultTable::SourceColumn, number) },
        seen);
    m_countsDirty = true;
    // Between runs no tick comes to commit: a listing still on its way from
    // the page when the run stopped is committed by itself.
    if (!m_running)
        flush();
}

void SessionRecorder::rowMerged(
    int number, const QString &contact, const QString &address, const QString &sources)
{
    if (m_runId == 0)
        return;
    SessionRow row;
    row.number = number;
    row.contact = contact;
    row.address = address;
    row.sources = sources;
    m_store.updateRow(m_runId, row);
    m_countsDirty = true;
    if (!m_running)
        flush();
}

void SessionRecorder::duplicateCounted()
{
    if (m_runId == 0)
        return;
    m_countsDirty = true;
    if (!m_running)
        flush();
}

void SessionRecorder::tableCleared()
{
    if (m_restored) {
        m_store.endRun(m_restored->id, SessionEnding::Stopped, nowMs());
        m_restored.reset();
    }
    if (m_runId != 0) {
        // The rows stay in the store as the history of that run.
        m_store.markCleared(m_runId, nowMs());
        m_store.commit();
    }
    m_runId = 0;
    m_countsDirty = false;
}

void SessionRecorder::forgetRun(qint64 runId)
{
    if (m_restored && m_restored->id == runId)
        m_restored.reset();
    // The table may still show its rows; they go into the next run that
    // starts with them, as any rows the table holds.
    if (m_runId == runId) {
        m_runId = 0;
        m_countsDirty = false;
    }
}

void SessionRecorder::flush()
{
    if (m_runId != 0 && m_countsDirty) {
        m_store.setCounts(m_runId, m_collector.run().rowCount, m_collector.run().duplicateCount);
        m_countsDirty = false;
    }
    m_store.commit();
}

void SessionRecorder::reportProblem()
{
    // Each kind once: a file moved aside at the start, and later a new one
    // that cannot be made, are two things to tell.
    const SessionProblem problem = m_store.problem();
    if (problem.kind == m_toldProblem)
        return;
    const QString text = problemText(problem);
    if (text.isEmpty())
        return;
    m_toldProblem = problem.kind;
    emit m_collector.notice(text);
}

void SessionRecorder::watchWrites()
{
    const SessionWriteState state = m_store.writeState();
    if (state.filesReplaced != m_filesReplaced) {
        m_filesReplaced = state.filesReplaced;
        if (m_store.isOpen()) {
            recordAgain();
            emit m_collector.notice(fileReplacedText(state));
        }
    }
    if (!state.failing) {
        m_failingSinceMs.reset();
        if (std::exchange(m_toldFailing, false))
            emit m_collector.notice(writeRecoveredText(state));
        return;
    }
    // A short failure (a file busy for a moment) is nobody's concern while
    // everything waits in memory for the next attempt.
    const qint64 now = m_collector.clock().nowMs();
    if (!m_failingSinceMs)
        m_failingSinceMs = now;
    if (!m_toldFailing && now - *m_failingSinceMs > FailingToldAfterMs) {
        m_toldFailing = true;
        emit m_collector.notice(writeFailingText(state));
    }
}

void SessionRecorder::recordAgain()
{
    // A run cleared from the table left its rows in the damaged file only.
    if (m_runId == 0)
        return;
    SessionRun run = m_recorded;
    run.rowCount = m_collector.run().rowCount;
    run.duplicateCount = m_collector.run().duplicateCount;
    const qint64 id = m_store.beginRun(run, tableRows(nowMs()));
    if (m_restored && m_restored->id == m_runId)
        m_restored->id = id;
    m_runId = id;
    m_recorded.id = id;
    m_countsDirty = false;
    m_store.commit();
}

void SessionRecorder::setPending(SessionRun *run) const
{
    // Every lane's searches not ended yet, in map order, each lane's in
    // progress first: the first of them is kept as the run's current search.
    QList<SessionSearch> pending;
    for (const std::unique_ptr<Lane> &lane : m_collector.lanes()) {
        int number = lane->isActive() ? lane->searchNumber() : lane->searchesDone() + 1;
        for (const SearchEntry &entry : lane->pendingSearches())
            pending.append(SessionSearch { entry.district, entry.keyword, entry.region,
                Sites::code(entry.site), number++, entry.town, entry.splitCode });
    }
    run->current = pending.isEmpty() ? SessionSearch() : pending.takeFirst();
    run->queue = pending;
    run->searchTotal = m_collector.searchTotal();
}

QString SessionRecorder::resumeQuestion(int rowCount)
{
    return QStringLiteral("上次采集未完成（已采集 %1 条），是否继续？").arg(rowCount);
}

QString SessionRecorder::problemText(const SessionProblem &problem)
{
    QString text;
    switch (problem.kind) {
    case SessionProblem::Kind::None:
        return QString();
    case SessionProblem::Kind::Busy:
        text = QStringLiteral(
            "会话记录文件 %1 正由另一个程序窗口使用。本窗口的采集照常进行，但只保存在内存中，"
            "关闭窗口后不能恢复。")
                   .arg(problem.file);
        break;
    case SessionProblem::Kind::CannotOpen:
        text = QStringLiteral(
            "无法打开会话记录文件 %1：%2。采集照常进行，但只保存在内存中，关闭窗口后不能恢复。")
                   .arg(problem.file, problem.reason);
        break;
    case SessionProblem::Kind::MovedAside:
        return QStringLiteral("会话记录文件 %1 已损坏（%2），已改名为 %3 保留，并新建了会话记录文件。")
            .arg(problem.file, problem.reason, problem.movedTo);
    }
    if (!problem.movedTo.isEmpty())
        text += QStringLiteral("损坏的文件已改名为 %1 保留。").arg(problem.movedTo);
    return text;
}

QString SessionRecorder::writeFailingText(const SessionWriteState &state)
{
    return QStringLiteral("会话记录文件 %1 已有一分钟以上无法写入：%2。采集照常进行，新数据暂存在内存中，"
                          "程序会不断重试，写入恢复后全部补存；在此之前关闭窗口会丢失这些数据。")
        .arg(state.file, state.reason);
}

QString SessionRecorder::writeRecoveredText(const SessionWriteState &state)
{
    return QStringLiteral("会话记录文件 %1 已恢复写入，期间采集的数据已全部保存。").arg(state.file);
}

QString SessionRecorder::fileReplacedText(const SessionWriteState &state)
{
    return QStringLiteral("会话记录文件 %1 在写入时发现已损坏，已改名为 %2 保留，并新建了会话记录文件；"
                          "表格中当前这次采集的数据已重新保存。")
        .arg(state.file, state.movedTo);
}
