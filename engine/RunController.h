#pragma once

#include "data/IHttpClient.h"
#include "engine/CollectionRun.h"
#include "engine/RunProgress.h"
#include "engine/RunWindow.h"

#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class BatchRun;
class IClock;
class IBrowser;
class ITimer;
class ResultTable;
class SessionRecorder;
class TOBJGaode;
class TOBJ360;
class TOBJBaidu;
class TOBJSogou;
class TOBJTengxun;

// One collection run from the start button to the end, and the shared access
// point the drivers and the page bridge work through. Owned by the main window.
// The window's count boxes follow the result table's counters from here.
class RunController
{
public:
    RunController(CollectionRun &run, const RunWindow &window, IBrowser &browser, IHttpClient &http,
        ITimer &timer1, ResultTable &table, const IClock &clock);
    ~RunController();

    RunController(const RunController &) = delete;
    RunController &operator=(const RunController &) = delete;

    void setDataFolder(const QString &folder) { m_dataFolder = folder; }
    // Where the run is kept as it goes; null keeps it in memory only.
    void setSession(SessionRecorder *session) { m_session = session; }
    // The unattended run that follows this one's searches; null in the window.
    void setBatch(BatchRun *batch) { m_batch = batch; }
    const QString &dataFolder() const { return m_dataFolder; }

    // The start button: the region box and every keyword of the keyword box.
    void caijiClick();
    // Starts a sweep of every region and keyword pair, in the order given, on
    // the site and with the filters the window shows. `followBoxes` is for
    // the window's one plain keyword (see CollectionRun). False, with
    // nothing started, when a run is on or the region file cannot be read
    // (the window has been told why).
    bool startSweep(const QStringList &regions, const QStringList &keywords, bool followBoxes = false);
    // Starts a kept run again with the window's settings: the search that was
    // in progress from its first page, then the queue that was left.
    // `searchTotal` is the run's number of searches, 0 when not known. The
    // table keeps its rows and the duplicate count goes on. False when a run
    // is already on.
    bool resumeRun(const SearchEntry &current, const QList<SearchEntry> &queue, int searchTotal = 0);
    void stopBtnClick();
    void clearBtnClick();
    void Timer1Timer();
    void buildSearchQueue();
    // The search in progress came to its end; the drivers move on next.
    void searchEnded();
    // The drivers moved on to the next entry of the queue.
    void searchChanged();
    // Blanks the page, which also ends whatever its scripts were doing.
    void closeBrowserWindow();

    // The run's native request: one at a time, two attempts. `done` gets the
    // body (empty after two failures) as an event of this thread, unless the
    // run is stopped or started anew, or the window closes, before it comes.
    void fetch(const QString &address, std::function<void(const QString &body)> done);
    bool isFetching() const { return m_fetch != 0; }
    // The request in flight is cut off and its answer ignored.
    void abandonFetch();

    // The exclusion box's words: blanks and commas separate, "double quotes"
    // keep blanks and commas inside a word ("" stands for one quote), and
    // leading, doubled and trailing commas give empty words.
    static QStringList splitExcludeWords(const QString &text);
    // The keyword box's keywords: "|" separates them. As in the exclusion
    // box, a keyword that begins with a double quote runs to the closing one
    // and may hold bars; those two quotes are dropped and "" inside stands
    // for one (an unclosed quote runs to the end). A quote anywhere else is
    // an ordinary character. Each keyword is trimmed; empty ones are dropped.
    static QStringList splitKeywords(const QString &text);
    // The keywords as the keyword box writes them, so that splitKeywords
    // gives them back.
    static QString joinKeywords(const QStringList &keywords);
    // For each region, for each keyword: the whole region, then every
    // district of its city in table order. A region without a city, or
    // whose city has no districts, is searched whole. The region table's
    // lines are read only when a region names a city; false with a message
    // for the user when they cannot be.
    bool planSearches(const QStringList &regions, const QStringList &keywords, QList<SearchEntry> *plan,
        QString *error) const;

    CollectionRun &run() { return m_run; }
    IRunInputs &inputs() { return m_window.inputs; }
    IRunDisplay &display() { return m_window.display; }
    IVerifyPanels &panels() { return m_window.panels; }
    IMessages &messages() { return m_window.messages; }
    IBrowser &browser() { return m_browser; }
    ITimer &timer1() { return m_timer1; }
    ResultTable &table() { return m_table; }
    const IClock &clock() const { return m_clock; }
    void log(const QString &line);

    TOBJGaode &gaode() { return *m_gaode; }
    TOBJ360 &so360() { return *m_360; }
    TOBJBaidu &baidu() { return *m_baidu; }
    TOBJSogou &sogou() { return *m_sogou; }
    TOBJTengxun &tengxun() { return *m_tengxun; }

    // The status line: the search in progress and, once a search has ended,
    // the time left.
    void showProgress();

private:
    void backToIdle();
    // What every start of a run does, new or resumed: the buttons and the
    // timer, then a clean start page of the site for the first search.
    void showRunning();
    // One keyword typed as it is searched (no bars, no quotes): the run
    // follows the boxes as runs always have.
    static bool isPlainKeyword(const QString &keywordBox, const QStringList &keywords);
    void openStartPage(int provider);
    void settleStartPage();
    void showCountsOfTable();
    void readExcludeWords();
    // Ends the search in progress, if any, for the progress and the batch.
    void reportSearchEnd(bool interrupted);

    CollectionRun &m_run;
    RunWindow m_window;
    IBrowser &m_browser;
    IHttpClient &m_http;
    ITimer &m_timer1;
    ResultTable &m_table;
    const IClock &m_clock;
    RunProgress m_progress;
    QString m_dataFolder;
    IHttpClient::RequestId m_fetch = 0;
    SessionRecorder *m_session = nullptr;
    BatchRun *m_batch = nullptr;
    QList<QMetaObject::Connection> m_tableConnections;
    std::unique_ptr<TOBJGaode> m_gaode;
    std::unique_ptr<TOBJ360> m_360;
    std::unique_ptr<TOBJBaidu> m_baidu;
    std::unique_ptr<TOBJSogou> m_sogou;
    std::unique_ptr<TOBJTengxun> m_tengxun;
};
