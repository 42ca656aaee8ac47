#pragma once

#include "data/IHttpClient.h"
#include "engine/RunWindow.h"

#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

struct CollectionRun;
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
        ITimer &timer1, ResultTable &table);
    ~RunController();

    RunController(const RunController &) = delete;
    RunController &operator=(const RunController &) = delete;

    void setDataFolder(const QString &folder) { m_dataFolder = folder; }
    // Where the run is kept as it goes; null keeps it in memory only.
    void setSession(SessionRecorder *session) { m_session = session; }
    const QString &dataFolder() const { return m_dataFolder; }

    void caijiClick();
    // Starts a kept run again with the window's settings: the search that was
    // in progress from its first page, then the queue that was left. The
    // table keeps its rows and the duplicate count goes on. False when a run
    // is already on.
    bool resumeRun(const QString &district, const QString &keyword, const QStringList &queue);
    void stopBtnClick();
    void clearBtnClick();
    void Timer1Timer();
    void buildSearchQueue();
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

    CollectionRun &run() { return m_run; }
    IRunInputs &inputs() { return m_window.inputs; }
    IRunDisplay &display() { return m_window.display; }
    IVerifyPanels &panels() { return m_window.panels; }
    IMessages &messages() { return m_window.messages; }
    IBrowser &browser() { return m_browser; }
    IHttpClient &http() { return m_http; }
    ITimer &timer1() { return m_timer1; }
    ResultTable &table() { return m_table; }
    void log(const QString &line);

    TOBJGaode &gaode() { return *m_gaode; }
    TOBJ360 &so360() { return *m_360; }
    TOBJBaidu &baidu() { return *m_baidu; }
    TOBJSogou &sogou() { return *m_sogou; }
    TOBJTengxun &tengxun() { return *m_tengxun; }

private:
    void backToIdle();
    void settleStartPage();
    void showCountsOfTable();

    CollectionRun &m_run;
    RunWindow m_window;
    IBrowser &m_browser;
    IHttpClient &m_http;
    ITimer &m_timer1;
    ResultTable &m_table;
    QString m_dataFolder;
    IHttpClient::RequestId m_fetch = 0;
    SessionRecorder *m_session = nullptr;
    QList<QMetaObject::Connection> m_tableConnections;
    std::unique_ptr<TOBJGaode> m_gaode;
    std::unique_ptr<TOBJ360> m_360;
    std::unique_ptr<TOBJBaidu> m_baidu;
    std::unique_ptr<TOBJSogou> m_sogou;
    std::unique_ptr<TOBJTengxun> m_tengxun;
};
