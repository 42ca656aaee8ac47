#include "engine/sites/SiteDriver.h"

#include "engine/CollectionRun.h"
#include "engine/Collector.h"
#include "engine/IBrowser.h"
#include "engine/JsString.h"

#include <utility>

const QString SiteDriver::aliasScript = QStringLiteral("if(!$j){var $j=$.noConflict();    $=aaa;}");

SiteDriver::SiteDriver(Collector &collector)
    : m_collector(collector)
{ }

SiteDriver::~SiteDriver() = default;

int SiteDriver::stepNumber() const
{
    if (opening())
        return m_collector.startPageLoadEnds() - 2;
    return ownStepNumber();
}

void SiteDriver::startSearch()
{
    forgetTurns();
    toTypingStep();
}

void SiteDriver::runStarted()
{
    forgetTurns();
}

void SiteDriver::rowSent(const QStringList &fields)
{
    m_pageRows.append(fields.join(QChar(0x1F)));
}

CollectionRun &SiteDriver::run() const
{
    return m_collector.run();
}

QString SiteDriver::searchText() const
{
    // The sites have always been sent the region, the district, the keyword
    // and a last blank, with every blank kept also around an empty part.
    const QChar blank(QLatin1Char(' '));
    const SearchEntry &search = run().search;
    return search.region + blank + search.district + blank + search.keyword + blank;
}

QString SiteDriver::searchLiteral() const
{
    return jsStringLiteral(searchText());
}

QString SiteDriver::rowRegion() const
{
    return run().search.region;
}

QString SiteDriver::rowKeyword() const
{
    // The keyword column has always ended in a blank.
    return run().search.keyword + QLatin1Char(' ');
}

bool SiteDriver::opening() const
{
    return m_collector.isOpening();
}

bool SiteDriver::typesSearch(bool atFirstStep) const
{
    if (opening())
        return m_collector.startPageLoadEnds() >= loadEndsBeforeSearch();
    return atFirstStep;
}

void SiteDriver::leaveOpening()
{
    m_collector.endOpening();
}

void SiteDriver::buildQueueOnce()
{
    if (run().queueBuilt)
        return;
    m_collector.buildSearchQueue();
    run().queueBuilt = true;
}

void SiteDriver::executeJavaScript(const QString &script)
{
    m_collector.browser().executeJavaScript(script);
}

void SiteDriver::log(const QString &line)
{
    m_collector.log(line);
}

void SiteDriver::countStall(bool progress, const std::function<bool(int)> &stalled, const QString &deadPrefix)
{
    CollectionRun &state = run();
    // A resumed search reading its first pages again finds only duplicates
    // there; that is progress until the listings it had seen are all back.
    if (!progress && state.replayUntilDuplicates >= 0 && m_collector.duplicatesMoved()
        && state.lastDuplicateCount < state.replayUntilDuplicates)
        progress = true;
    state.stallCount = progress ? 0 : state.stallCount + 1;
    if (stalled(state.stallCount)) {
        log(deadPrefix + QString::number(stepNumber()));
        state.stallCount = 0;
        completedQuery();
    }
    state.lastRowCount = state.rowCount;
    state.lastDuplicateCount = state.duplicateCount;
}

void SiteDriver::readPage(const QString &script)
{
    m_pageRows.clear();
    executeJavaScript(script);
}

SiteDriver::TurnCheck SiteDriver::checkTurn(const QStringList &page, int patience)
{
    if (page.isEmpty() || page != m_turnedFrom) {
        m_turnWaits = 0;
        return TurnCheck::NewPage;
    }
    if (++m_turnWaits < patience)
        return TurnCheck::StillTurning;
    m_turnWaits = 0;
    return TurnCheck::TurnAgain;
}

bool SiteDriver::turnAwaited()
{
    // Each read is weighed once: a turn without a read before it (the last
    // page, whose turn finds no next page) has nothing to wait for.
    const QStringList rows = std::exchange(m_pageRows, QStringList());
    if (rows.isEmpty())
        return false;
    if (checkTurn(rows, turnPatience) == TurnCheck::StillTurning)
        return true;
    m_turnedFrom = rows;
    return false;
}

void SiteDriver::completedQuery()
{
    m_collector.completedQuery();
}

void SiteDriver::forgetTurns()
{
    m_turnedFrom.clear();
    m_turnWaits = 0;
    m_pageRows.clear();
}
