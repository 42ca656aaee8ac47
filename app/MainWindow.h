#pragma once

#include "engine/AppSettings.h"
#include "engine/CollectorState.h"
#include "engine/IVersionWindow.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <utility>

class QCheckBox;
class QComboBox;
class QTabBar;
class QCloseEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;

class Collector;
class ExportController;
class ExportDialogs;
class HistoryDialog;
class IExportPrompts;
class IUserQuestions;
class QuestionDialogs;
class QtTimer;
class ResultColumns;
class ResultTable;
class RuleUpdateSchedule;
class VersionCheck;
class WebEngineBrowser;
class WebPagePool;
struct RunSettings;
enum class Site;

// The main window: a front over the collector. It lays its controls out by
// WindowLayout, passes the user's commands to the collector and shows what
// the collector says of itself; it decides nothing about a run. Besides, it
// runs the version check and its links, the daily look for updates of the
// sites' rules, and the export commands. It keeps its place, its size and
// the list's column widths in the data folder between starts.
class MainWindow final : public QWidget, public IVersionWindow
{
    Q_OBJECT

public:
    // The size a window opens at when it has none kept that fits the screen.
    static constexpr int defaultWidth = 1120;
    static constexpr int defaultHeight = 626;
    // Where the window keeps its place and size, in the data folder.
    static constexpr const char *keptFileName = "window.ini";

    // Unattended: started from the command line to run a batch the user can
    // watch. Nothing kept from an earlier session's run is put back or
    // asked about (the window's own place and size are), and messages go to
    // the message sink instead of boxes nobody would close.
    enum class Mode { Window, Unattended };

    explicit MainWindow(const AppSettings &settings, Mode mode = Mode::Window, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Called once the browser has its first, blank page (or has had ten
    // seconds for it): from then on a site can be asked for.
    void setReadyHandler(std::function<void()> handler) { m_onReady = std::move(handler); }
    // Where messages and notices go in an unattended window.
    void setMessageSink(std::function<void(const QString &text)> sink) { m_messageSink = std::move(sink); }
    // Called instead of closing when the user closes an unattended window.
    void setCloseHandler(std::function<void()> handler) { m_onClose = std::move(handler); }

    Collector &collector() { return *m_collector; }
    ResultTable &table();
    // The page made first, which a run of one map drives.
    WebEngineBrowser &webEngine();
    WebPagePool &pages() { return *m_pages; }
    VersionCheck &versionCheck() { return *m_versionCheck; }
    // Its ticks run the version check and the look for rule updates; it
    // runs in the window only, never in an unattended run.
    QtTimer &versionTimer() { return *m_versionTimer; }
    RuleUpdateSchedule &ruleUpdateSchedule() { return *m_ruleUpdateSchedule; }
    ExportController &exports() { return *m_exports; }
    // Where the export buttons ask for a file name and report; null (the
    // default) means real dialogs.
    void setExportPrompts(IExportPrompts *prompts);
    QString dataFolder() const { return m_settings.dataFolder; }
    // Where the window asks before it throws rows away; null (the default)
    // means real message boxes.
    void setQuestions(IUserQuestions *questions);
    // The history list while it is open; null otherwise.
    HistoryDialog *historyDialog() const;

    // The user's commands. The browser panel's are for looking behind the
    // scenes: they have keyboard shortcuts and no buttons.
    void startRun();
    void reloadPage();
    void togglePanel();
    void showPanel();
    void submitCode();
    // Empties the table, asking first when it holds rows.
    void clearTable();
    void showHistory();

    // IVersionWindow
    QString newVersionCaption() const override;
    void showNewVersion(const QString &caption) override;
    void openUrl(const QString &url) override;
    void log(const QString &line) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::array<std::pair<QRadioButton *, Site>, 5> siteRadios() const;
    // The maps the checked radio button stands for, in run order.
    QList<Site> selectedSites() const;
    // The controls of WindowLayout, made in its order.
    void buildControls();
    // The control of that name and kind; the program stops if there is none.
    template <typename T> T *control(const char *name) const;
    void setUpWindow();
    void setUpGrid();
    void setUpBrowserPanel();
    void bindHandlers();
    void followCollector();
    void addShortcuts();
    // Opens at the place and size kept from the last start when they fit a
    // screen, else at the default size in the middle of the screen.
    void placeWindow();
    void keepWindow() const;
    QString keptFile() const;
    void placeCorners();
    void drawBanner();
    // Shows the status, cut to the label's width.
    void fitStatus();
    void placeBrowser();
    // Sends the control's events through eventFilter until the window goes.
    void watch(QObject *watched);

    void showState(CollectorState state);
    void showStatus(const QString &text);
    void showCounts();
    void showVerification(Site site, Verification kind);
    // One tab per map whose lane has a page, named after it, the one shown in
    // the panel current and the ones that ask for a person marked.
    void showPageTabs();
    // The page the browser panel shows: the one of the map that asks.
    WebEngineBrowser *panelPage() const;
    void showSettings(const RunSettings &settings);
    void showMessage(const QString &text);
    void showNotice(const QString &text);
    void askResume(const QString &question);

    // The controls the code works with, under their names in WindowLayout,
    // which says what each of them is for. Tests find them by those names.
    QLabel *bannerPicture = nullptr;
    QTableView *resultList = nullptr;
    QFrame *verificationPanel = nullptr;
    QWidget *browserView = nullptr;
    QPushButton *reloadPageButton = nullptr;
    QFrame *siteCodeEntryCover = nullptr;
    QFrame *codeEntryPanel = nullptr;
    QLineEdit *codeEdit = nullptr;
    QPushButton *submitCodeButton = nullptr;
    QFrame *controlPanel = nullptr;
    QRadioButton *gaodeRadio = nullptr;
    QRadioButton *so360Radio = nullptr;
    QRadioButton *baiduRadio = nullptr;
    QRadioButton *sogouRadio = nullptr;
    QRadioButton *tengxunRadio = nullptr;
    QRadioButton *allMapsRadio = nullptr;
    QLineEdit *regionEdit = nullptr;
    QLineEdit *keywordEdit = nullptr;
    QLineEdit *excludeEdit = nullptr;
    QCheckBox *mobileOnlyCheck = nullptr;
    QCheckBox *requireContactCheck = nullptr;
    QCheckBox *onlyNewCheck = nullptr;
    QComboBox *townSplitChoice = nullptr;
    QTabBar *pageTabs = nullptr;
    QLineEdit *knownCountEdit = nullptr;
    QPushButton *startButton = nullptr;
    QPushButton *stopButton = nullptr;
    QLabel *statusLabel = nullptr;
    QLineEdit *rowCountEdit = nullptr;
    QLineEdit *duplicateCountEdit = nullptr;
    QPushButton *exportCsvButton = nullptr;
    QPushButton *exportExcelButton = nullptr;
    QPushButton *exportVcfButton = nullptr;
    QPushButton *clearButton = nullptr;
    QPushButton *historyButton = nullptr;
    QLabel *makerNameLabel = nullptr;
    QLabel *makerSiteLink = nullptr;
    QLabel *contactLineLabel = nullptr;
    QLabel *guideLink = nullptr;
    QLabel *newVersionLink = nullptr;

    const AppSettings m_settings;
    Mode m_mode = Mode::Window;
    std::unique_ptr<WebPagePool> m_pages;
    // The map whose page the panel shows; None: the first page.
    Site m_panelSite = Site::None;
    std::unique_ptr<ResultColumns> m_columns;
    QImage m_banner; // the banner picture as shipped; the label shows it drawn to its size
    QString m_status; // the status line whole, as the collector said it
    std::unique_ptr<Collector> m_collector;
    std::unique_ptr<VersionCheck> m_versionCheck;
    std::unique_ptr<QtTimer> m_versionTimer;
    std::unique_ptr<RuleUpdateSchedule> m_ruleUpdateSchedule;
    std::unique_ptr<ExportDialogs> m_exportDialogs;
    std::unique_ptr<ExportController> m_exports;
    IExportPrompts *m_prompts = nullptr; // the export's, for the history's notices
    std::unique_ptr<QuestionDialogs> m_questionDialogs;
    IUserQuestions *m_questions = nullptr;
    HistoryDialog *m_history = nullptr; // owned by the window while open
    std::function<void()> m_onReady;
    std::function<void(const QString &)> m_messageSink;
    std::function<void()> m_onClose;
    QList<QObject *> m_watched;
};
