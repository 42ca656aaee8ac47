#pragma once

#include "data/ISessionStore.h"
#include "data/SeenShops.h"

#include <QCoreApplication>
#include <QHash>
#include <QStringList>
#include <algorithm>
#include <functional>

// Records what the recorder asks of the store, one line per call in order,
// and answers start-up questions and the history's reads from its fields.
class FakeSessionStore final : public ISessionStore
{
public:
    bool opens = true;
    SessionProblem currentProblem;
    SessionWriteState writing; // what writeState() answers
    std::function<void()> writeStateHandler;
    std::optional<SessionRun> unfinished;
    QList<SessionRow> unfinishedRows;
    // What runs() answers, and the rows of each; deleteRun takes them away.
    QList<SessionRun> kept;
    QHash<qint64, QList<SessionRow>> keptRows;
    bool rowsComplete = true; // what readRows says of the rows it read

    QString openedFolder;
    QList<SessionRun> begun; // beginRun's runs, ids filled in
    QList<QList<SessionRow>> carried; // and the rows each started with
    QList<SessionRow> added; // addRow's rows
    // What setSearch was last told: the search in progress, the ones still to
    // do, and the run's number of searches.
    int searchTotal = 0;
    SessionSearch searchInProgress;
    QList<SessionSearch> searchesToDo;
    QList<SeenShopRecord> seenAdded; // what the list of shops seen was to keep of each, in order
    // What readSeenShops answers.
    std::shared_ptr<SeenShops> seenShops = std::make_shared<SeenShops>();
    QStringList log; // every call, "commit" and "sync" included
    qint64 nextId = 1;

    bool open(const QString &folder) override
    {
        openedFolder = folder;
        m_open = opens;
        return opens;
    }
    bool isOpen() const override { return m_open; }
    SessionProblem problem() const override { return currentProblem; }
    SessionWriteState writeState() const override { return writing; }
    void setWriteStateHandler(std::function<void()> handler) override
    {
        writeStateHandler = std::move(handler);
    }
    // As the real store does after an attempt: the owner hears of it.
    void tellWriteState()
    {
        if (writeStateHandler)
            writeStateHandler();
    }
    std::optional<SessionRun> unfinishedRun() override { return unfinished; }
    QList<SessionRow> rows(qint64 runId) override
    {
        if (unfinished && unfinished->id == runId)
            return unfinishedRows;
        return keptRows.value(runId);
    }
    // As the real store: the answer comes as a later event.
    void readRows(qint64 runId, RowsRead done) override
    {
        log.append(QStringLiteral("read %1").arg(runId));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [rows = rows(runId), complete = rowsComplete, done] { done(rows, complete); },
            Qt::QueuedConnection);
    }
    QList<SessionRun> runs() override { return kept; }

    qint64 beginRun(const SessionRun &run, const QList<SessionRow> &rows) override
    {
        if (!m_open)
            return 0;
        SessionRun kept = run;
        kept.id = nextId++;
        begun.append(kept);
        carried.append(rows);
        log.append(QStringLiteral("begin %1").arg(kept.id));
        return kept.id;
    }
    void addRow(qint64 runId, const SessionRow &row) override
    {
        added.append(row);
        log.append(QStringLiteral("row %1 #%2 %3").arg(runId).arg(row.number).arg(row.title));
    }
    void addRow(qint64 runId, const SessionRow &row, const SeenShopRecord &seen) override
    {
        addRow(runId, row);
        seenAdded.append(seen);
        if (seen.id != 0)
            log.last() += QStringLiteral(" shop %1 %2").arg(seen.id).arg(seen.isNew ? "new" : "again");
    }
    void updateRow(qint64 runId, const SessionRow &row) override
    {
        log.append(QStringLiteral("update %1 #%2 %3|%4|%5")
                       .arg(runId)
                       .arg(row.number)
                       .arg(row.contact, row.address, row.sources));
    }
    void setCounts(qint64 runId, int rowCount, int duplicateCount) override
    {
        log.append(QStringLiteral("counts %1 %2/%3").arg(runId).arg(rowCount).arg(duplicateCount));
    }
    void setSearch(qint64 runId, const SessionSearch &current, const QList<SessionSearch> &queue, int total,
        int rowCount, int duplicateCount) override
    {
        searchTotal = total;
        searchInProgress = current;
        searchesToDo = queue;
        QStringList rest;
        for (const SessionSearch &search : queue)
            rest.append(search.district + QLatin1Char('|') + search.keyword);
        log.append(QStringLiteral("search %1 %2|%3 [%4] %5/%6")
                       .arg(runId)
                       .arg(current.district, current.keyword, rest.join(QLatin1Char(',')))
                       .arg(rowCount)
                       .arg(duplicateCount));
    }
    void endRun(qint64 runId, SessionEnding ending, qint64) override
    {
        const char *how = ending == SessionEnding::Finished ? "finished"
            : ending == SessionEnding::Stopped              ? "stopped"
                                                            : "running";
        log.append(QStringLiteral("end %1 %2").arg(runId).arg(QLatin1String(how)));
    }
    void markCleared(qint64 runId, qint64) override { log.append(QStringLiteral("cleared %1").arg(runId)); }
    void deleteRun(qint64 runId) override
    {
        log.append(QStringLiteral("delete %1").arg(runId));
        kept.erase(std::remove_if(
                       kept.begin(), kept.end(), [runId](const SessionRun &run) { return run.id == runId; }),
            kept.end());
        keptRows.remove(runId);
    }
    void readSeenShops(const INumberReader *, SeenShopsRead done) override
    {
        log.append(QStringLiteral("read shops"));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [shops = seenShops, done] { done(shops, true); },
            Qt::QueuedConnection);
    }
    void forgetSeenShops() override { log.append(QStringLiteral("forget shops")); }
    void commit() override { log.append(QStringLiteral("commit")); }
    void sync() override { log.append(QStringLiteral("sync")); }

    // The calls made since the last commit or sync: what a crash now would lose.
    QStringList uncommitted() const
    {
        QStringList open;
        for (const QString &line : log) {
            if (line == QLatin1String("commit") || line == QLatin1String("sync"))
                open.clear();
            else if (line != QLatin1String("read shops"))
                open.append(line);
        }
        return open;
    }
    // The calls other than commit, sync and reads, for comparing sequences.
    QStringList writes() const
    {
        QStringList result;
        for (const QString &line : log) {
            if (line != QLatin1String("commit") && line != QLatin1String("sync")
                && line != QLatin1String("read shops"))
                result.append(line);
        }
        return result;
    }

private:
    bool m_open = false;
};
