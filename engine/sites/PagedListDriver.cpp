#include "engine/sites/PagedListDriver.h"

#include "data/Pcre.h"
#include "engine/CollectionRun.h"
#include "engine/DriverContext.h"
#include "engine/SiteRules.h"

#include <QJsonArray>
#include <atomic>
#include <utility>

PagedListDriver::PagedListDriver(DriverContext &context)
    : m_context(context)
{ }

PagedListDriver::~PagedListDriver() = default;

const SiteRules &PagedListDriver::rules() const
{
    return m_context.rules();
}

void PagedListDriver::startSearch()
{
    m_step = Step::TypeSearch;
    m_awaited.reset();
    m_facts = SearchFacts();
    m_pendingEnd.reset();
    // A page that keeps the last search's list until the new one comes would
    // give it to the new search's first read.
    m_staleList = std::exchange(m_lastPage, QString());
    m_sameReads = 0;
    m_turnInterrupted = false;
    m_takingPage = false;
    m_stallTicks = 0;
    m_recognisedTick = m_ticks;
}

void PagedListDriver::tick()
{
    ++m_ticks;
    if (tickFirst())
        return;
    if (m_pendingEnd) {
        if (!endWaits())
            endSearch(*m_pendingEnd);
        return;
    }
    if (m_awaited) {
        // A turn, or a page unfolding, may take the rules' patience; an
        // answer that has not come by then was lost with its document.
        if (m_context.nowMs() - m_awaited->sentAtMs < rules().timings().turnPatienceMs)
            return;
        m_awaited.reset();
    }
    if (!stallTick())
        return;
    act();
}

void PagedListDriver::act()
{
    switch (m_step) {
    case Step::TypeSearch:
        send("search", QJsonObject { { QStringLiteral("text"), m_context.search().typedText() } });
        break;
    case Step::ReadList:
        send("read", QJsonObject());
        break;
    case Step::TurnPage:
        send("turn", QJsonObject());
        break;
    case Step::CodeAsked:
        // The user has the code in hand; the window sends it.
        break;
    }
}

void PagedListDriver::send(const char *what, QJsonObject command)
{
    // Unique in the process: a late answer on a page another lane has taken
    // since is no answer to that lane's command.
    static std::atomic<int> nextCommandId { 1 };
    const int id = nextCommandId++;
    command.insert(QStringLiteral("do"), QLatin1String(what));
    command.insert(QStringLiteral("id"), id);
    command.insert(QStringLiteral("page"), rules().page().toJson());
    command.insert(QStringLiteral("patienceMs"), rules().timings().turnPatienceMs);
    if (const std::optional<CodeEntryFeature> &entry = rules().codeEntry()) {
        command.insert(QStringLiteral("input"), entry->input.toJson());
        command.insert(QStringLiteral("button"), entry->button.toJson());
    }
    m_awaited = Awaited { id, m_step, m_context.nowMs() };
    m_context.sendPageCommand(command);
}

bool PagedListDriver::stallTick()
{
    // However long the user takes over a verification, the search waits.
    if (m_step == Step::CodeAsked || m_context.verification() != Verification::None) {
        m_stallTicks = 0;
        return true;
    }
    if (++m_stallTicks < rules().timings().stallTicks)
        return true;
    m_context.log(QStringLiteral("nothing moved for %1 ticks: the search is given up").arg(m_stallTicks));
    endSearch(stalledOutcome());
    return false;
}

SearchOutcome PagedListDriver::stalledOutcome() const
{
    // Nothing the rules know was seen within the stall: the site's pages are
    // not what its rules read.
    if (m_ticks - m_recognisedTick >= m_stallTicks)
        return SearchOutcome::Unrecognized;
    return SearchOutcome::Done;
}

void PagedListDriver::progressed()
{
    m_stallTicks = 0;
}

void PagedListDriver::setStep(Step step)
{
    m_step = step;
    m_awaited.reset();
}

void PagedListDriver::carryOn()
{
    if (m_pendingEnd) {
        if (!endWaits())
            endSearch(*m_pendingEnd);
        return;
    }
    if (!m_awaited)
        act();
}

void PagedListDriver::pageReported(const PageReport &report)
{
    // Only the answer to the command awaited, of a kind that command gives:
    // one given up, or one of a search that has ended, says nothing about
    // the page now.
    if (!m_awaited || report.commandId != m_awaited->id || !answers(m_awaited->step, report.event))
        return;
    m_awaited.reset();
    if (report.event != PageEvent::Nothing)
        m_recognisedTick = m_ticks;
    switch (report.event) {
    case PageEvent::SearchTyped:
        progressed();
        m_step = Step::ReadList;
        break;
    case PageEvent::MoreOpened:
        progressed();
        break;
    case PageEvent::PageTurned:
        progressed();
        m_step = Step::ReadList;
        break;
    case PageEvent::ListRead:
        listRead(report.list());
        break;
    case PageEvent::LastPage:
        if (report.nextOffered()) {
            // The site offered a next page that had not come within the
            // turn's patience: a slow or throttled site may still send it,
            // and a last page whose link turns nowhere keeps its list. The
            // list is read again; only a list that stays is the last page.
            // The page script has already waited the patience for it, so
            // one read more that finds the same list is enough.
            m_sameReads = SameListReads - 1;
            m_step = Step::ReadList;
            break;
        }
        m_facts.noFurtherPage = true;
        endSearchWhenFree(SearchOutcome::Done);
        break;
    case PageEvent::NoResults:
        if (m_context.verification() == Verification::InPage)
            m_context.showVerification(Verification::None);
        endSearchWhenFree(SearchOutcome::NoResults);
        break;
    case PageEvent::VerificationShown:
        verificationShown();
        break;
    case PageEvent::Nothing:
    case PageEvent::CodeEntryHidden:
    case PageEvent::CodeSubmitted:
        break;
    }
}

bool PagedListDriver::answers(Step step, PageEvent event)
{
    if (event == PageEvent::Nothing || event == PageEvent::VerificationShown)
        return true;
    switch (step) {
    case Step::TypeSearch:
        return event == PageEvent::SearchTyped;
    case Step::ReadList:
        return event == PageEvent::ListRead || event == PageEvent::MoreOpened
            || event == PageEvent::NoResults;
    case Step::TurnPage:
        return event == PageEvent::PageTurned || event == PageEvent::LastPage;
    case Step::CodeAsked:
        return event == PageEvent::CodeEntryHidden || event == PageEvent::CodeSubmitted;
    }
    return false;
}

void PagedListDriver::pageLoaded()
{
    // The document left for the next page before its script could say so.
    if (m_awaited && m_awaited->step == Step::TurnPage) {
        m_awaited.reset();
        progressed();
        m_step = Step::ReadList;
    }
}

void PagedListDriver::verificationShown()
{
    // A turn the site stopped for a verification may or may not have
    // happened once it passes: the page is read first, and turned again if it
    // is still the one turned from.
    if (m_step == Step::TurnPage) {
        m_turnInterrupted = true;
        m_step = Step::ReadList;
    }
    if (!rules().codeEntry()) {
        m_context.showVerification(Verification::InPage);
        return;
    }
    // The user types the code into the window instead of the page.
    m_step = Step::CodeAsked;
    send("hideCodeEntry", QJsonObject());
    m_awaited.reset();
    m_context.showVerification(Verification::Code);
}

bool PagedListDriver::submitCode(const QString &code)
{
    if (!rules().codeEntry())
        return false;
    if (code.isEmpty()) {
        m_context.tellUser(QStringLiteral("请输入验证码"));
        return false;
    }
    // The code is data of the command: whatever the user typed reaches the
    // site's form as typed.
    send("submitCode", QJsonObject { { QStringLiteral("text"), code } });
    m_awaited.reset();
    m_context.showVerification(Verification::None);
    progressed();
    m_step = Step::ReadList;
    return true;
}

void PagedListDriver::listRead(const PageList &page)
{
    if (m_context.verification() == Verification::InPage)
        m_context.showVerification(Verification::None);
    if (!m_lastPage.isEmpty() && page.signature() == m_lastPage && std::exchange(m_turnInterrupted, false)) {
        progressed();
        m_step = Step::TurnPage;
        return;
    }
    if (!m_lastPage.isEmpty() && page.signature() == m_lastPage) {
        // The page turned away from is still shown: after a turn that said
        // it was done, that is the last page.
        if (++m_sameReads >= SameListReads) {
            m_facts.noFurtherPage = true;
            endSearchWhenFree(SearchOutcome::Done);
        }
        return;
    }
    if (m_facts.pagesRead == 0 && !m_staleList.isEmpty() && page.signature() == m_staleList
        && ++m_sameReads < SameListReads) {
        // Still the last search's list; read again, and take it as this
        // search's own if it stays (two searches may list the same places).
        return;
    }
    m_staleList.clear();
    progressed();
    m_turnInterrupted = false;
    m_takingPage = true;
    takePage(page, [this, page] { pageTaken(page); });
}

void PagedListDriver::takePage(const PageList &page, std::function<void()> taken)
{
    for (const PageListing &item : page.items)
        m_context.addListing(item.title, item.phone, item.address);
    taken();
}

void PagedListDriver::pageTaken(const PageList &page)
{
    m_takingPage = false;
    m_lastPage = page.signature();
    m_sameReads = 0;
    const int listings = int(page.items.size());
    m_facts.pagesRead += 1;
    if (m_facts.pagesRead == 1)
        m_facts.firstPageListings = listings;
    m_facts.lastPageListings = listings;
    m_facts.listingsRead += listings;
    m_facts.statedTotal = qMax(m_facts.statedTotal, statedTotal(page));
    if (isLastPage(page)) {
        m_facts.noFurtherPage = true;
        endSearchWhenFree(SearchOutcome::Done);
        return;
    }
    const int cap = rules().timings().pageCap;
    if (cap > 0 && m_facts.pagesRead >= cap) {
        m_facts.pageCapReached = true;
        endSearchWhenFree(SearchOutcome::Done);
        return;
    }
    m_step = Step::TurnPage;
}

bool PagedListDriver::isLastPage(const PageList &page) const
{
    if (!page.hasNext)
        return true;
    const QString &pattern = rules().patterns().counter;
    if (pattern.isEmpty() || page.counter.isEmpty())
        return false;
    const PcreMatch counter = Pcre::firstMatch(pattern, page.counter.trimmed());
    return counter.matched && !counter.group(1).isEmpty() && counter.group(1) == counter.group(2);
}

int PagedListDriver::statedTotal(const PageList &page) const
{
    const QString &pattern = rules().patterns().total;
    if (pattern.isEmpty() || page.total.isEmpty())
        return -1;
    bool ok = false;
    const int total = Pcre::firstMatch(pattern, page.total).group(1).toInt(&ok);
    return ok ? total : -1;
}

void PagedListDriver::endSearch(SearchOutcome outcome)
{
    m_awaited.reset();
    m_pendingEnd.reset();
    m_takingPage = false;
    m_step = Step::TypeSearch;
    const SearchFacts facts = m_facts;
    // The lane may start the next search from inside this call.
    m_context.endSearch(outcome, facts);
}

bool PagedListDriver::endSearchWhenFree(SearchOutcome outcome)
{
    if (endWaits()) {
        m_awaited.reset();
        m_pendingEnd = outcome;
        return false;
    }
    endSearch(outcome);
    return true;
}
