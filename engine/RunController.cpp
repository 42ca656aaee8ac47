#include "engine/RunController.h"

#include "data/MyFunction.h"
#include "data/RegionTable.h"
#include "data/ResultTable.h"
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
    IHttpClient &http, ITimer &timer1, ResultTable &table)
    : m_run(run)
    , m_window(window)
    , m_browser(browser)
    , m_http(http)
    , m_timer1(timer1)
    , m_table(table)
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
    if (trimText(m_window.inputs.keywordText()).isEmpty())
        return;
    if (m_window.display.startCaption() != kStartCaption)
        return;

    if (m_table.gridRowCount() > 2)
        clearBtnClick();
    abandonFetch();

    m_timer1.setEnabled(true);
    m_window.display.setStartCaption(kRunningCaption);
    m_window.display.setStatusText(QStringLiteral("正在采集..."));
    m_window.display.setStopEnabled(true);
    m_window.display.setStartEnabled(false);

    m_run.queueBuilt = false;
    m_run.districtList.clear();
    m_run.SearchQueue.clear();
    m_run.excludeWords.clear();
    m_run.currentKeyword.clear();
    m_run.currentDistrict.clear();

    const QString city = RegionTable::normalizeCityText(m_window.inputs.cityText());
    if (!city.isEmpty()) {
        QStringList lines;
        QString error;
        if (!RegionTable::loadLines(m_dataFolder, &lines, &error)) {
            // Without the region table the run cannot sweep the city; say so and
            // leave the window ready for another try rather than half-running.
            backToIdle();
            m_window.messages.showMessage(error);
            return;
        }
        m_run.districtList.append(RegionTable::districtsOfCity(city, lines));
    }

    const QString exclude = trimText(m_window.inputs.excludeText());
    if (!exclude.isEmpty()) {
        for (const QString &word : splitExcludeWords(exclude))
            m_run.excludeWords.append(trimText(word));
    }

    m_run.currentStep = -2;
    m_run.mainFrameLoaded = false;
    m_run.ticksSinceMainFrameLoad = 0;
    // Addresses recorded in an earlier run belong to its region and keyword.
    m_run.capturedRequests.clear();
    m_run.duplicateCount = 0;
    m_run.stallCount = 0;
    m_run.pageEndCount = 0;
    m_run.replayUntilDuplicates = -1;
    m_window.display.setResultCountText(QString());
    m_window.display.setDupCountText(QString());

    const int provider = m_window.inputs.selectedProvider();
    if (m_browser.exists() && provider != ProviderNone) {
        m_browser.setResourceFilter(PageBridge::relayedResources(provider));
        m_browser.loadUrl(SiteTable::current().startPage(provider));
        m_run.ProviderCode = provider;
    }
    if (m_session)
        m_session->runStarted();
}

bool RunController::resumeRun(const QString &district, const QString &keyword, const QStringList &queue)
{
    if (m_window.display.startCaption() != kStartCaption)
        return false;
    const int provider = m_window.inputs.selectedProvider();
    if (!m_browser.exists() || provider == ProviderNone)
        return false;

    m_timer1.setEnabled(true);
    m_window.display.setStartCaption(kRunningCaption);
    m_window.display.setStatusText(QStringLiteral("正在采集..."));
    m_window.display.setStopEnabled(true);
    m_window.display.setStartEnabled(false);

    // The queue comes back as it was left, so the first tick must not build it again.
    m_run.queueBuilt = true;
    m_run.districtList.clear();
    m_run.SearchQueue = queue;
    m_run.excludeWords.clear();
    const QString exclude = trimText(m_window.inputs.excludeText());
    if (!exclude.isEmpty()) {
        for (const QString &word : splitExcludeWords(exclude))
            m_run.excludeWords.append(trimText(word));
    }
    m_run.currentDistrict = district;
    m_run.currentKeyword = keyword;
    m_run.currentStep = -2;
    m_run.stallCount = 0;
    m_run.pageEndCount = 0;

    m_browser.loadUrl(SiteTable::current().startPage(provider));
    m_run.ProviderCode = provider;
    return true;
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
    if (m_session)
        m_session->runEnded();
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
    // What the last tick and the page's answers since then collected goes to
    // the disk before this tick adds more.
    if (m_session)
        m_session->tick();
    // While the run waits for an answer the page is left alone, and the wait
    // is not a stall: the answer's handler carries the step on.
    if (isFetching())
        return;
    settleStartPage();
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
    for (const QString &district : qAsConst(m_run.districtList))
        m_run.SearchQueue.append(district + QStringLiteral("@@@"));
}

void RunController::searchChanged()
{
    if (m_session)
        m_session->searchChanged();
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
