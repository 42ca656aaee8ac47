#pragma once

#include "engine/IMessages.h"
#include "engine/IRunDisplay.h"
#include "engine/IRunInputs.h"
#include "engine/ISessionWindow.h"
#include "engine/IVerifyPanels.h"
#include "export/IVersionWindow.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <utility>

class QCheckBox;
class QCloseEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;

struct CollectionRun;
class HttpClient;
class ExportController;
class ExportDialogs;
class IExportPrompts;
class IBrowser;
class PageBridge;
class QtTimer;
class ResultTable;
class RunController;
class RunTableRules;
class SessionRecorder;
class SqliteSessionStore;
class SteadyClock;
class VCardWriter;
class VersionCheck;
class WebEngineBrowser;

// The main window: every control of the collector, the one collection run and
// the objects that serve it. The controls are laid out by WindowLayout; the
// window plays the roles through which the run, the result table, the version
// check and the session store reach them.
class TForm1 final : public QWidget,
                     public IRunInputs,
                     public IRunDisplay,
                     public IVerifyPanels,
                     public IMessages,
                     public IVersionWindow,
                     public ISessionWindow
{
    Q_OBJECT

public:
    static constexpr int designWidth = 1120;
    static constexpr int designHeight = 626;

    // Unattended: started from the command line to run a batch. Nothing kept
    // from an earlier session is put back or asked about, and messages go to
    // the message sink instead of boxes nobody would close.
    enum class Mode { Window, Unattended };

    explicit TForm1(Mode mode = Mode::Window, QWidget *parent = nullptr);
    ~TForm1() override;

    // Called once the browser has its first, blank page (or has had ten
    // seconds for it): from then on a site can be asked for.
    void setReadyHandler(std::function<void()> handler) { m_onReady = std::move(handler); }
    // Where messages and notices go in an unattended window.
    void setMessageSink(std::function<void(const QString &text)> sink) { m_messageSink = std::move(sink); }
    // Called instead of closing when the user closes an unattended window.
    void setCloseHandler(std::function<void()> handler) { m_onClose = std::move(handler); }
    // The per-user data folder as the window fixes it: $APPDATA/VintorDitu
    // when APPDATA names a folder, else VintorDitu in the desktop's data folder.
    // Made on the way only when `make` is set.
    static QString dataFolderPath(bool make);

    // Window operations
    void FormCreate();
    void initDataFolder();
    void closeBrowserWindow();
    void Button8Click();
    void Button2Click();
    void Button10Click();
    void Button5Click();
    void Button11Click();

    // IRunInputs
    QString cityText() const override;
    QString keywordText() const override;
    QString excludeText() const override;
    bool mobileOnly() const override;
    bool requireContact() const override;
    int selectedProvider() const override;

    // IRunDisplay
    QString resultCountText() const override;
    void setResultCountText(const QString &text) override;
    QString dupCountText() const override;
    void setDupCountText(const QString &text) override;
    QString startCaption() const override;
    void setStartCaption(const QString &caption) override;
    void setStartEnabled(bool enabled) override;
    bool isStopEnabled() const override;
    void setStopEnabled(bool enabled) override;
    void setStatusText(const QString &text) override;

    // IVerifyPanels
    bool isPanel2Visible() const override;
    void setPanel2Visible(bool visible) override;
    void setPanel4Visible(bool visible) override;
    void setPanel5Visible(bool visible) override;
    QString verifyCodeText() const override;
    void setVerifyCodeText(const QString &text) override;

    // IMessages, and the log of IVersionWindow
    void showMessage(const QString &text) override;
    void addMemoLog(const QString &line, int level) override;

    // IVersionWindow
    QString newVersionCaption() const override;
    void showNewVersion(const QString &caption) override;
    void openUrl(const QString &url) override;

    // ISessionWindow
    void showRunSettings(const SessionRun &run) override;
    bool askResume(const QString &question) override;
    void showNotice(const QString &text) override;

    RunController &controller() { return *m_controller; }
    CollectionRun &run() { return *m_run; }
    ResultTable &table() { return *m_table; }
    IBrowser &browser();
    WebEngineBrowser &webEngine() { return *m_browser; }
    HttpClient &http() { return *m_http; }
    VersionCheck &versionCheck() { return *m_versionCheck; }
    // Where the export buttons ask for a file name and report; null (the
    // default) means real dialogs.
    void setExportPrompts(IExportPrompts *prompts);
    ExportController &exports() { return *m_exports; }
    QString dataFolder() const { return m_dataFolder; }
    QtTimer &timer1() { return *m_timer1; } // the run's tick
    QtTimer &timer2() { return *m_timer2; } // the version check's
    VCardWriter &vCard() { return *m_vCard; } // vCard1: the settings every card takes

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::array<std::pair<QRadioButton *, int>, 5> siteRadios() const;
    // The controls of WindowLayout, made in its order.
    void buildControls();
    // The control of that name and kind; the program stops if there is none.
    template <typename T> T *control(const char *name) const;
    void setUpGrid();
    void setUpBrowserPanel();
    void bindHandlers();
    void applyColumnWidths();
    void alignControls();
    void placeMakerLabels();
    void placeBrowser();
    // Sends the control's events through eventFilter until the window goes.
    void watch(QObject *watched);

    // The controls the code works with, under their names in WindowLayout,
    // which describes each of them. Tests find them by those names too.
    QLabel *Image1 = nullptr;
    QTableView *StringGrid1 = nullptr;
    QFrame *Panel2 = nullptr;
    QWidget *Chromium1 = nullptr;
    QPushButton *Button8 = nullptr;
    QFrame *Panel4 = nullptr;
    QFrame *Panel5 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QPushButton *Button11 = nullptr;
    QFrame *Panel1 = nullptr;
    QRadioButton *GaodeRadioBtn = nullptr;
    QRadioButton *RadioBtn360 = nullptr;
    QRadioButton *BaiduRadioBtn = nullptr;
    QRadioButton *SogouRadioBtn = nullptr;
    QRadioButton *TengxunRadioBtn = nullptr;
    QLineEdit *cityEdit = nullptr;
    QLineEdit *keywordEdit = nullptr;
    QLineEdit *excludeEdit = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QCheckBox *CheckBox2 = nullptr;
    QPushButton *caiji = nullptr;
    QPushButton *stopBtn = nullptr;
    QLabel *statusLabel = nullptr;
    QLineEdit *resultCountEdit = nullptr;
    QLineEdit *dupCountEdit = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button3 = nullptr;
    QPushButton *Button6 = nullptr;
    QPushButton *clearBtn = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *guideLabel = nullptr;
    QLabel *Label13 = nullptr;
    QPushButton *Button2 = nullptr;
    QPushButton *Button10 = nullptr;
    QPushButton *Button5 = nullptr;

    std::unique_ptr<CollectionRun> m_run;
    std::unique_ptr<SteadyClock> m_clock;
    std::unique_ptr<HttpClient> m_http;
    std::unique_ptr<RunTableRules> m_tableRules;
    std::unique_ptr<ResultTable> m_table;
    std::unique_ptr<WebEngineBrowser> m_browser;
    std::unique_ptr<QtTimer> m_timer1;
    std::unique_ptr<RunController> m_controller;
    std::unique_ptr<PageBridge> m_bridge;
    std::unique_ptr<VersionCheck> m_versionCheck;
    std::unique_ptr<QtTimer> m_timer2;
    std::unique_ptr<VCardWriter> m_vCard;
    std::unique_ptr<ExportDialogs> m_exportDialogs;
    std::unique_ptr<ExportController> m_exports;
    QString m_dataFolder;
    Mode m_mode = Mode::Window;
    std::function<void()> m_onReady;
    std::function<void(const QString &)> m_messageSink;
    std::function<void()> m_onClose;
    QList<QObject *> m_watched;
    // The recorder writes into the store, so it goes first.
    std::unique_ptr<SqliteSessionStore> m_store;
    std::unique_ptr<SessionRecorder> m_session;
};
