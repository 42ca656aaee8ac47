#include "engine/sites/SiteDriver.h"

#include "engine/CollectionRun.h"
#include "engine/Collector.h"
#include "engine/IBrowser.h"
#include "engine/JsString.h"
#include "engine/SiteRules.h"

#include <utility>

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

int SiteDriver::loadEndsBeforeSearch() const
{
    return timing(QStringLiteral("loadEndsBeforeSearch"));
}

void SiteDriver::startSearch()
{
    forgetTurns();
    m_pageShows = PageShows::NotProbed;
    m_probedAt = -1;
    m_lastRecognisedTick = m_ticks;
    toTypingStep();
}

void SiteDriver::runStarted()
{
    forgetTurns();
}

bool SiteDriver::expects(const QString &call) const
{
    return call == QLatin1String("updateStep") || call == QLatin1String("reportPage");
}

void SiteDriver::rowSent(const QStringList &fields)
{
    m_pageRows.append(fields.join(QChar(0x1F)));
}

bool SiteDriver::pageReported(const QString &kind)
{
    static const struct
    {
        const char *name;
        PageShows shows;
    } kinds[] = {
        { "unknown", PageShows::Unknown },
        { "list", PageShows::List },
        { "lastPage", PageShows::LastPage },
        { "noResults", PageShows::NoResults },
        { "verification", PageShows::Verification },
    };
    for (const auto &known : kinds) {
        if (kind == QLatin1String(known.name)) {
            m_pageShows = known.shows;
            if (known.shows != PageShows::Unknown)
                m_lastRecognisedTick = m_ticks;
            return true;
        }
    }
    return false;
}

CollectionRun &SiteDriver::run() const
{
    return m_collector.run();
}

const SiteRules &SiteDriver::rules() const
{
    return m_collector.rules(site());
}

QString SiteDriver::script(const QString &name) const
{
    return rules().script(name);
}

int SiteDriver::timing(const QString &name) const
{
    return rules().timing(name);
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

QString SiteDriver::searchScript() const
{
    // The search text goes in as a complete string literal, so that quotes
    // or backslashes typed by the user are searched for instead of ending
    // the script.
    return script(QStringLiteral("searchBefore")) + searchLiteral() + script(QStringLiteral("searchAfter"));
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

bool SiteDriver::stallCounts() const
{
    return !opening() || m_collector.startPageLoadEnds() >= loadEndsBeforeSearch();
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

void SiteDriver::countTick()
{
    ++m_ticks;
}

void SiteDriver::probePage(int atStep)
{
    m_pageShows = PageShows::NotProbed;
    m_probedAt = atStep;
    executeJavaScript(rules().probe());
}

bool SiteDriver::probedLastPage(int readingStep) const
{
    return m_probedAt == readingStep && m_pageShows == PageShows::LastPage;
}

bool SiteDriver::probedAt(int step) const
{
    return m_probedAt == step && m_pageShows != PageShows::NotProbed;
}

bool SiteDriver::probedNoResults(int readingStep) const
{
    return m_probedAt == readingStep && m_pageShows == PageShows::NoResults;
}

bool SiteDriver::stalledOut(int stallCount) const
{
    return stallCount >= timing(QStringLiteral("stallTicks"));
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
        const int stalledTicks = std::exchange(state.stallCount, 0);
        completedQuery(stalledOutcome(stalledTicks));
    }
    state.lastRowCount = state.rowCount;
    state.lastDuplicateCount = state.duplicateCount;
}

SearchOutcome SiteDriver::stalledOutcome(int stalledTicks) const
{
    // Measured against the ticks of the stall that gave the search up, not
    // the site's longest allowance: a search given up sooner (Tengxun's at
    // a turn) whose pages showed nothing recognised is just as unread.
    if (m_ticks - m_lastRecognisedTick >= stalledTicks)
        return SearchOutcome::Unrecognized;
    if (m_pageShows == PageShows::NoResults)
        return SearchOutcome::NoResults;
    return SearchOutcome::Done;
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
    if (checkTurn(rows, timing(QStringLiteral("turnPatience"))) == TurnCheck::StillTurning)
        return true;
    m_turnedFrom = rows;
    return false;
}

void SiteDriver::completedQuery(SearchOutcome outcome)
{
    m_collector.completedQuery(outcome);
}

void SiteDriver::forgetTurns()
{
    m_turnedFrom.clear();
    m_turnWaits = 0;
    m_pageRows.clear();
}
