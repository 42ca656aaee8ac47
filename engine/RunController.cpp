#include "engine/RunController.h"

#include "data/MyFunction.h"
#include "data/RegionTable.h"
#include "data/ResultTable.h"
#include "engine/BatchRun.h"
#include "engine/CollectionRun.h"
#include "engine/IBrowser.h"
#include "engine/IMessages.h"
#include "engine/IRunDisplay.h"
#include "engine/IRunInputs.h"
#include "engine/ITimer.h"
#include "engine/PageBridge.h"
#include "engine/SessionRecorder.h"
#include "engine/SiteTable.h"
#include "engine/ditu360.h"
#include "engine/dituBaidu.h"
#include "engine/dituGaode.h"
#include "engine/dituSogou.h"
#include "engine/dituTengxun.h"

namespace {
const QString kStartCaption = QStringLiteral("开始采集");
const QString kRunningCaption = QStringLiteral("正在采集");
// Ticks after the main frame's load end that the start page's sub-frames get
// to report theirs before the first search is typed without them.
constexpr int kFrameGraceTicks = 2;
} // namespace

RunController::RunController(CollectionRun &run, const RunWindow &window, IBrowser &browser,
    IHttpClient &http, ITimer &timer1, ResultTable &table, const IClock &clock)
    : m_run(run)
    , m_window(window)
    , m_browser(browser)
    , m_http(http)
    , m_timer1(timer1)
    , m_table(table)
    , m_clock(clock)
    , m_progress(clock)
    , m_gaode(std::make_unique<TOBJGaode>(*this))
    , m_360(std::make_unique<TOBJ360>(*this))
    , m_baidu(std::make_unique<TOBJBaidu>(*this))
    , m_sogou(std::make_unique<TOBJSogou>(*this))
    , m_tengxun(std::make_unique<TOBJTengxun>(*this))
{
    showCountsOfTable();
}

RunController::~RunController()
{
    for (const QMetaObject::Connection &connection : qAsConst(m_tableConnections))
        QObject::disconnect(connection);
    abandonFetch();
}

void RunController::showCountsOfTable()
{
    IRunDisplay &display = m_window.display;
    m_tableConnections = {
        QObject::connect(&m_table, &ResultTable::rowAdded, &m_table,
            [this, &display](int number) {
                // A new listing means Gaode's paging has not reached the end.
                m_run.pageEndCount = 0;
                display.setResultCountText(QString::number(number));
            }),
        QObject::connect(&m_table, &ResultTable::duplicateCounted, &m_table,
            [&display](int duplicates) { display.setDupCountText(QString::number(duplicates)); }),
        QObject::connect(&m_table, &ResultTable::tableCleared, &m_table,
            [&display] {
                display.setResultCountText(QString());
                display.setDupCountText(QString());
                display.setStatusText(QStringLiteral("  "));
            }),
        QObject::connect(&m_table, &ResultTable::rowsRestored, &m_table,
            [&display](
                int rows) { display.setResultCountText(rows > 0 ? QString::number(rows) : QString()); }),
    };
}

void RunController::log(const QString &line)
{
    m_window.messages.addMemoLog(line, 2);
}

void RunController::caijiClick()
{
    if (trimText(m_window.inputs.cityText()).isEmpty())
        return;
    const QString keywordBox = m_window.inputs.keywordText();
    if (trimText(keywordBox).isEmpty())
        return;
    if (m_window.display.startCaption() != kStartCaption)
        return;
    const QStringList keywords = splitKeywords(keywordBox);
    // Nothing but separators and quotes: there is no keyword to search for.
    if (keywords.isEmpty())
        return;
    startSweep({ m_window.inputs.cityText() }, keywords, isPlainKeyword(keywordBox, keywords));
}

bool RunController::startSweep(const QStringList &regions, const QStringList &keywords, bool followBoxes)
{
    if (m_window.display.startCaption() != kStartCaption || regions.isEmpty() || keywords.isEmpty())
        return false;

    if (m_table.gridRowCount() > 2)
        clearBtnClick();
    showRunning();

    m_run.queueBuilt = false;
    m_run.plannedSearches.clear();
    m_run.SearchQueue.clear();
    m_run.excludeWords.clear();

    QList<SearchEntry> plan;
    QString error;
    if (!planSearches(regions, keywords, &plan, &error)) {
        // Without the region table the run cannot sweep the city; say so and
        // leave the window ready for another try rather than half-running.
        backToIdle();
        m_window.messages.showMessage(error);
        return false;
    }
    const SearchEntry first = plan.takeFirst();
    m_run.currentRegion = first.region;
    m_run.currentKeyword = first.keyword;
    m_run.currentDistrict = first.district;
    m_run.plannedSearches = plan;
    m_run.followBoxes = followBoxes;
    m_run.searchNumber = 1;
    m_run.searchTotal = 1 + int(plan.size());

    readExcludeWords();

    m_run.duplicateCount = 0;
    m_run.replayUntilDuplicates = -1;
    m_window.display.setResultCountText(QString());
    m_window.display.setDupCountText(QString());

    openStartPage(m_window.inputs.selectedProvider());
    if (m_session)
        m_session->runStarted();
    return true;
}

bool RunController::planSearches(
    const QStringList &regions, const QStringList &keywords, QList<SearchEntry> *plan, QString *error) const
{
    QStringList lines;
    bool linesRead = false;
    plan->clear();
    for (const QString &region : regions) {
        QStringList districts;
        const QString city = RegionTable::normalizeCityText(region);
        if (!city.isEmpty()) {
            if (!linesRead && !RegionTable::loadLines(m_dataFolder, &lines, error))
                return false;
            linesRead = true;
            districts = RegionTable::districtsOfCity(city, lines);
        }
        for (const QString &keyword : keywords) {
            plan->append(SearchEntry { region, keyword, QString() });
            for (const QString &district : qAsConst(districts))
                plan->append(SearchEntry { region, keyword, district });
        }
    }
    return !plan->isEmpty();
}

void RunController::readExcludeWords()
{
    m_run.excludeWords.clear();
    const QString exclude = trimText(m_window.inputs.excludeText());
    if (!exclude.isEmpty()) {
        for (const QString &word : splitExcludeWords(exclude))
            m_run.excludeWords.append(trimText(word));
    }
}

bool RunController::resumeRun(const SearchEntry &current, const QList<SearchEntry> &queue, int searchTotal)
{
    if (m_window.display.startCaption() != kStartCaption)
        return false;
    const int provider = m_window.inputs.selectedProvider();
    if (!m_browser.exists() || provider == ProviderNone)
        return false;

    showRunning();

    // The queue comes back as it was left, so the first tick must not build it again.
    m_run.queueBuilt = true;
    m_run.plannedSearches.clear();
    m_run.SearchQueue = queue;
    readExcludeWords();
    m_run.currentRegion = current.region;
    m_run.currentKeyword = current.keyword;
    m_run.currentDistrict = current.district;
    // The boxes were put back as the run had them; a run of one plain
    // keyword goes on reading them.
    const QStringList keywords = splitKeywords(m_window.inputs.keywordText());
    bool follow = isPlainKeyword(m_window.inputs.keywordText(), keywords);
    if (follow) {
        for (const SearchEntry &entry : QList<SearchEntry> { current } + queue)
            follow
                = follow && entry.region == m_window.inputs.cityText() && entry.keyword == keywords.first();
    }
    m_run.followBoxes = follow;
    const int left = 1 + int(queue.size());
    m_run.searchTotal = qMax(searchTotal, left);
    m_run.searchNumber = m_run.searchTotal - left + 1;

    openStartPage(provider);
    return true;
}

bool RunController::isPlainKeyword(const QString &keywordBox, const QStringList &keywords)
{
    return keywords.size() == 1 && trimText(keywordBox) == keywords.first();
}

void RunController::showRunning()
{
    abandonFetch();
    m_timer1.setEnabled(true);
    m_window.display.setStartCaption(kRunningCaption);
    m_window.display.setStopEnabled(true);
    m_window.display.setStartEnabled(false);
}

void RunController::openStartPage(int provider)
{
    // The start page's frames count from its own load; a page loaded before
    // (the blank page a restored run waits behind) is not it. Addresses
    // recorded in an earlier run belong to its region and keyword.
    m_run.currentStep = -2;
    m_run.mainFrameLoaded = false;
    m_run.ticksSinceMainFrameLoad = 0;
    m_run.capturedRequests.clear();
    m_run.stallCount = 0;
    m_run.pageEndCount = 0;
    m_run.turnedFrom.clear();
    m_run.turnWaits = 0;
    m_run.pageRows.clear();
    if (m_browser.exists() && provider != ProviderNone) {
        m_browser.setResourceFilter(PageBridge::relayedResources(provider));
        m_browser.loadUrl(SiteTable::current().startPage(provider));
        m_run.ProviderCode = provider;
    }
    m_progress.runStarted();
    m_progress.searchStarted(m_run.rowCount, m_run.duplicateCount);
    showProgress();
}

void RunController::backToIdle()
{
    m_timer1.setInterval(3000);
    m_timer1.setEnabled(false);
    m_window.display.setStopEnabled(false);
    m_window.display.setStartEnabled(true);
    m_window.display.setStartCaption(kStartCaption);
    m_window.display.setStatusText(QStringLiteral("  "));
}

void RunController::stopBtnClick()
{
    const bool wasRunning = m_window.display.isStopEnabled();
    abandonFetch();
    m_timer1.setInterval(3000);
    m_timer1.setEnabled(false);
    m_run.stallCount = 0;
    // Answers still waiting would be fetched by the next run, under its own
    // region and keyword.
    m_run.capturedRequests.clear();
    m_window.display.setStopEnabled(false);
    m_window.display.setStartEnabled(true);
    m_window.display.setStartCaption(kStartCaption);
    m_window.display.setStatusText(QStringLiteral("已完成"));
    closeBrowserWindow();
    log(QStringLiteral("----完成-----"));
    // A search cut short by the stop is reported for what it brought so far.
    reportSearchEnd(true);
    if (m_session)
        m_session->runEnded();
    if (m_batch && wasRunning)
        m_batch->runEnded();
}

void RunController::clearBtnClick()
{
    m_table.clearBtnClick();
}

void RunController::closeBrowserWindow()
{
    m_browser.loadUrl(QStringLiteral("about:blank"));
}

void RunController::fetch(const QString &address, std::function<void(const QString &)> done)
{
    abandonFetch();
    m_fetch = httpGetWithRetry(m_http, address, 2, [this, done = std::move(done)](const QString &body) {
        m_fetch = 0;
        done(body); // may start the next request
    });
}

void RunController::abandonFetch()
{
    if (m_fetch == 0)
        return;
    m_http.abandon(m_fetch);
    m_fetch = 0;
}

void RunController::Timer1Timer()
{
    if (m_batch)
        m_batch->tick();
    // What the last tick and the page's answers since then collected goes to
    // the disk before this tick adds more.
    if (m_session)
        m_session->tick();
    // While the run waits for an answer the page is left alone, and the wait
    // is not a stall: the answer's handler carries the step on.
    if (isFetching())
        return;
    settleStartPage();
    // The time left shrinks while a search goes on.
    showProgress();
    switch (m_run.ProviderCode.load()) {
    case ProviderGaode:
        m_gaode->processDituGaode();
        break;
    case Provider360:
        m_360->processDitu360();
        break;
    case ProviderBaidu:
        m_baidu->processDituBaidu();
        break;
    case ProviderSogou:
        m_sogou->processDituSogou();
        break;
    case ProviderTengxun:
        m_tengxun->processDituTengxun();
        break;
    default:
        break;
    }
}

void RunController::settleStartPage()
{
    // The load ends of the start page's frames bring the step up to where the
    // drivers type the first search. A page with fewer sub-frames than that,
    // or with a frame whose load end never reaches us (a sandboxed one), would
    // leave the run below 0 for ever; once the main frame has loaded, the
    // frames get their grace and then the search starts without them.
    if (m_run.ProviderCode == ProviderNone || !m_run.mainFrameLoaded || m_run.currentStep >= 0)
        return;
    m_run.ticksSinceMainFrameLoad += 1;
    if (m_run.ticksSinceMainFrameLoad >= kFrameGraceTicks) {
        log(QStringLiteral("start page settled without more frames"));
        m_run.currentStep = 0;
    }
}

void RunController::buildSearchQueue()
{
    m_run.SearchQueue.append(m_run.plannedSearches);
}

void RunController::searchEnded()
{
    reportSearchEnd(false);
}

void RunController::reportSearchEnd(bool interrupted)
{
    if (!m_progress.searchInProgress())
        return;
    SearchReport report = m_progress.searchEnded(m_run.rowCount, m_run.duplicateCount, interrupted);
    report.number = m_run.searchNumber;
    report.total = m_run.searchTotal;
    report.search = SearchEntry { m_run.currentRegion, m_run.currentKeyword, m_run.currentDistrict };
    if (m_batch)
        m_batch->searchEnded(report);
}

void RunController::searchChanged()
{
    m_progress.searchStarted(m_run.rowCount, m_run.duplicateCount);
    showProgress();
    if (m_session)
        m_session->searchChanged();
}

void RunController::showProgress()
{
    if (!m_window.display.isStopEnabled() || m_run.searchTotal <= 0)
        return;
    const SearchEntry search { m_run.followBoxes ? m_window.inputs.cityText() : m_run.currentRegion,
        m_run.followBoxes ? m_window.inputs.keywordText() : m_run.currentKeyword, m_run.currentDistrict };
    const int left = m_run.searchTotal - m_run.searchNumber + 1;
    m_window.display.setStatusText(
        RunProgress::statusText(m_run.searchNumber, m_run.searchTotal, search, m_progress.remainingMs(left)));
}

QStringList RunController::splitExcludeWords(const QString &text)
{
    QStringList words;
    const int n = text.size();
    auto isBlank = [&](int i) { return i < n && text.at(i).unicode() >= 1 && text.at(i).unicode() <= 32; };
    auto atEnd = [&](int i) { return i >= n || text.at(i).unicode() == 0; };
    int i = 0;
    while (isBlank(i))
        ++i;
    while (!atEnd(i)) {
        QString word;
        if (text.at(i) == QLatin1Char('"')) {
            ++i;
            while (!atEnd(i)) {
                if (text.at(i) == QLatin1Char('"')) {
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        word += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                word += text.at(i++);
            }
        } else {
            const int start = i;
            while (!atEnd(i) && text.at(i).unicode() > 32 && text.at(i) != QLatin1Char(','))
                ++i;
            word = text.mid(start, i - start);
        }
        words.append(word);
        while (isBlank(i))
            ++i;
        if (!atEnd(i) && text.at(i) == QLatin1Char(',')) {
            if (atEnd(i + 1))
                words.append(QString());
            do {
                ++i;
            } while (isBlank(i));
        }
    }
    return words;
}

QStringList RunController::splitKeywords(const QString &text)
{
    QStringList keywords;
    const int n = int(text.size());
    int i = 0;
    while (i <= n) {
        QString keyword;
        while (i < n && text.at(i).unicode() <= 32)
            ++i;
        if (i < n && text.at(i) == QLatin1Char('"')) {
            // As in the exclusion box: a keyword that begins with a quote runs
            // to the closing one, bars included.
            for (++i; i < n; ++i) {
                if (text.at(i) != QLatin1Char('"')) {
                    keyword += text.at(i);
                } else if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    keyword += QLatin1Char('"');
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
        }
        // Anything else up to the next bar is taken as it is, quotes too.
        while (i < n && text.at(i) != QLatin1Char('|'))
            keyword += text.at(i++);
        ++i;
        keyword = trimText(keyword);
        if (!keyword.isEmpty())
            keywords.append(keyword);
    }
    return keywords;
}

QString RunController::joinKeywords(const QStringList &keywords)
{
    QStringList written;
    for (QString keyword : keywords) {
        if (keyword.contains(QLatin1Char('|')) || keyword.startsWith(QLatin1Char('"'))) {
            keyword.replace(QLatin1String("\""), QLatin1String("\"\""));
            keyword = QLatin1Char('"') + keyword + QLatin1Char('"');
        }
        written.append(keyword);
    }
    return written.join(QLatin1Char('|'));
}
