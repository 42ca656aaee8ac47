#include "app/MainWindow.h"

#include "BrowserTestSupport.h"
#include "app/WindowLayout.h"
#include "data/GbkText.h"
#include "data/ProductInfo.h"
#include "data/ResultTable.h"
#include "engine/AppSettings.h"
#include "engine/CollectionRun.h"
#include "engine/Collector.h"
#include "engine/IBrowser.h"
#include "engine/QtTimer.h"
#include "engine/sites/SogouDriver.h"
#include "engine/sites/TengxunDriver.h"
#include "export/ExportController.h"
#include "export/VCardWriter.h"
#include "support/FakeExportPrompts.h"
#include "support/FakeUserQuestions.h"
#include "support/MockHttpServer.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace {

const QByteArray kRegionSha256 = "deecfb6305dbf99e97f6c002debd7531b6ca8fef2303b3562f8dd83e619b02c1";

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Catches the addresses the window hands to the desktop, so that no web
// browser is started.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    UrlCatcher()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    ~UrlCatcher() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    QStringList urls;

public slots:
    void open(const QUrl &url) { urls.append(url.toString()); }
};

void clickLabel(QLabel *label)
{
    const QPointF at(2, 2);
    QMouseEvent press(
        QEvent::MouseButtonPress, at, label->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(
        QEvent::MouseButtonRelease, at, label->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(label, &press);
    QCoreApplication::sendEvent(label, &release);
}

// The caption a person reads on the control.
QString captionOf(const QWidget *widget)
{
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    return QString();
}

// Every window in these tests keeps its data folder in a temporary place, so
// nothing lands in the account that runs the tests.
class DataFolderSandbox
{
public:
    DataFolderSandbox()
        : m_appData("APPDATA", m_root.filePath(QStringLiteral("appdata")).toUtf8())
        , m_xdg("XDG_DATA_HOME", m_root.filePath(QStringLiteral("xdg")).toUtf8())
    {
        QDir(m_root.path()).mkdir(QStringLiteral("appdata"));
    }

    QString appData() const { return m_root.filePath(QStringLiteral("appdata")); }
    QString xdg() const { return m_root.filePath(QStringLiteral("xdg")); }
    QString root() const { return m_root.path(); }

private:
    QTemporaryDir m_root;
    ScopedEnv m_appData;
    ScopedEnv m_xdg;
};

// ---------------------------------------------------------------------------
// The controls as laid out, checked on one shared window.

} // namespace

namespace WindowLayout {
void PrintTo(const Control &control, std::ostream *os)
{
    *os << control.name;
}
} // namespace WindowLayout

namespace {

using WindowLayout::Fit;
using WindowLayout::Kind;

bool isOfKind(const QWidget *widget, Kind kind)
{
    switch (kind) {
    case Kind::Picture:
        return qobject_cast<const QLabel *>(widget)
            && !qobject_cast<const QLabel *>(widget)->pixmap().isNull();
    case Kind::Label:
        return qobject_cast<const QLabel *>(widget) != nullptr;
    case Kind::Grid:
        return qobject_cast<const QTableView *>(widget) != nullptr;
    case Kind::Panel:
        return qobject_cast<const QFrame *>(widget)
            && qobject_cast<const QFrame *>(widget)->frameShape() == QFrame::NoFrame;
    case Kind::RaisedPanel:
        return qobject_cast<const QFrame *>(widget)
            && qobject_cast<const QFrame *>(widget)->frameShape() == QFrame::Panel
            && qobject_cast<const QFrame *>(widget)->frameShadow() == QFrame::Raised;
    case Kind::Page:
        return qobject_cast<const QWebEngineView *>(widget) != nullptr;
    case Kind::Button:
        return qobject_cast<const QPushButton *>(widget) != nullptr;
    case Kind::Edit:
        return qobject_cast<const QLineEdit *>(widget) != nullptr;
    case Kind::Radio:
        return qobject_cast<const QRadioButton *>(widget) != nullptr;
    case Kind::Check:
        return qobject_cast<const QCheckBox *>(widget) != nullptr;
    }
    return false;
}

// The texts the window puts into the maker's labels as it starts.
QString startText(const char *name)
{
    const QByteArray control(name);
    if (control == "makerNameLabel")
        return decodeStoredText(MakerNameText());
    if (control == "makerSiteLink")
        return decodeStoredText(MakerSiteAddress());
    if (control == "contactLineLabel")
        return decodeStoredText(ContactLineText());
    return QString();
}

// The drawn height of the strip that fits the window that way.
int stripHeight(Fit fit)
{
    for (std::size_t i = 0; i < WindowLayout::controlCount; ++i) {
        if (WindowLayout::controls[i].fit == fit)
            return WindowLayout::controls[i].height;
    }
    return 0;
}

class SharedWindow : public testing::Test
{
public:
    static void SetUpTestSuite()
    {
        s_sandbox = new DataFolderSandbox;
        s_window = new MainWindow(AppSettings::fromEnvironment());
    }
    static void TearDownTestSuite()
    {
        delete s_window;
        s_window = nullptr;
        delete s_sandbox;
        s_sandbox = nullptr;
    }

protected:
    static MainWindow &window() { return *s_window; }

private:
    static inline DataFolderSandbox *s_sandbox = nullptr;
    static inline MainWindow *s_window = nullptr;
};

class MainWindowControls : public SharedWindow, public testing::WithParamInterface<WindowLayout::Control>
{
};

TEST_P(MainWindowControls, IsBuiltAsLaidOut)
{
    const WindowLayout::Control &row = GetParam();
    SCOPED_TRACE(row.purpose);
    QWidget *widget = control<QWidget>(window(), row.name);
    EXPECT_TRUE(isOfKind(widget, row.kind));
    ASSERT_NE(widget->parentWidget(), nullptr);
    if (row.fit == Fit::Placed) {
        // Until the panel is shown the page lies under the result list,
        // where no click reaches it (see MainWindowLivePage).
        EXPECT_EQ(widget->parentWidget()->objectName(), QStringLiteral("resultList"));
        EXPECT_FALSE(widget->isEnabled());
    } else {
        EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromLatin1(row.parent));
        EXPECT_EQ(widget->isEnabled(), !(row.flags & WindowLayout::Disabled));
    }
    EXPECT_EQ(widget->isHidden(), bool(row.flags & WindowLayout::Hidden));
    EXPECT_EQ(captionOf(widget), row.caption ? QString::fromUtf8(row.caption) : startText(row.name));
    EXPECT_EQ(widget->toolTip(), QString::fromUtf8(row.hint ? row.hint : ""));
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        EXPECT_EQ(button->isChecked(), bool(row.flags & WindowLayout::Checked));
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        EXPECT_EQ(edit->isReadOnly(), bool(row.flags & WindowLayout::ReadOnly));
    if (row.flags & WindowLayout::PlainText)
        EXPECT_EQ(qobject_cast<const QLabel *>(widget)->textFormat(), Qt::PlainText);

    const QRect drawn(row.x, row.y, row.width, row.height);
    const QRect placed = widget->geometry();
    const int top = stripHeight(Fit::Top);
    const int bottom = stripHeight(Fit::Bottom);
    switch (row.fit) {
    case Fit::Box:
        EXPECT_EQ(placed, drawn);
        break;
    case Fit::Text:
        EXPECT_EQ(placed.topLeft(), drawn.topLeft());
        EXPECT_EQ(placed.size(), widget->sizeHint()) << "as large as its text";
        break;
    case Fit::TextCentred:
        EXPECT_EQ(placed.x(), drawn.x());
        EXPECT_LE(std::abs(placed.center().y() - drawn.center().y()), 1);
        EXPECT_EQ(placed.size(), widget->sizeHint());
        break;
    case Fit::AfterName:
        EXPECT_EQ(placed.y(), drawn.y());
        EXPECT_GE(placed.x(), drawn.x()); // see MakerLabelsDoNotOverlap
        EXPECT_EQ(placed.size(), widget->sizeHint());
        break;
    case Fit::Top:
        EXPECT_EQ(placed, QRect(0, 0, window().width(), row.height));
        break;
    case Fit::Bottom:
        EXPECT_EQ(placed, QRect(0, window().height() - row.height, window().width(), row.height));
        break;
    case Fit::Client:
        EXPECT_EQ(placed, QRect(0, top, window().width(), window().height() - top - bottom));
        break;
    case Fit::Placed:
        break; // see PageLiesUnderTheListUntilThePanelIsShown
    }
}

INSTANTIATE_TEST_SUITE_P(Layout, MainWindowControls,
    testing::ValuesIn(WindowLayout::controls, WindowLayout::controls + WindowLayout::controlCount),
    [](const testing::TestParamInfo<WindowLayout::Control> &info) { return std::string(info.param.name); });

using MainWindowLayout = SharedWindow;

// Each name of the layout is one control's, and only that one's; and each
// control says what it is for.
TEST_F(MainWindowLayout, EachNameOfTheLayoutNamesOneControl)
{
    int named = 0;
    for (const QWidget *child : window().findChildren<QWidget *>()) {
        if (WindowLayout::find(child->objectName().toLatin1().constData()))
            ++named;
    }
    EXPECT_EQ(named, int(WindowLayout::controlCount));
    std::set<std::string> names;
    for (std::size_t i = 0; i < WindowLayout::controlCount; ++i) {
        names.insert(WindowLayout::controls[i].name);
        EXPECT_GT(qstrlen(WindowLayout::controls[i].purpose), 0u) << WindowLayout::controls[i].name;
    }
    EXPECT_EQ(names.size(), WindowLayout::controlCount) << "each name once";
}

TEST_F(MainWindowLayout, TitleIsProductNameAndVersion)
{
    EXPECT_EQ(window().windowTitle(), decodeStoredText(ProductNameText()) + QStringLiteral(" V4.0.0"));
    EXPECT_TRUE(window().windowTitle().endsWith(QStringLiteral(" V4.0.0")));
    EXPECT_FALSE(decodeStoredText(ProductNameText()).isEmpty());
}

TEST_F(MainWindowLayout, FixedSizeFollowsTheScreenHeight)
{
    const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
    const int expected = screenHeight < 800 ? screenHeight - 200 : MainWindow::designHeight;
    EXPECT_EQ(window().width(), MainWindow::designWidth);
    EXPECT_EQ(window().height(), expected);
    EXPECT_EQ(window().minimumSize(), window().maximumSize()) << "the window must not be resizable";
    EXPECT_FALSE(window().windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(window().windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
}

TEST_F(MainWindowLayout, BannerPictureIsLoaded)
{
    const QPixmap banner = control<QLabel>(window(), "bannerPicture")->pixmap();
    ASSERT_FALSE(banner.isNull());
    EXPECT_EQ(banner.size(), QSize(1121, 57));
}

TEST_F(MainWindowLayout, MakerLabelsDoNotOverlap)
{
    const QLabel *address = control<QLabel>(window(), "makerSiteLink");
    EXPECT_GE(address->x(), WindowLayout::find("makerSiteLink")->x);
    EXPECT_GT(address->x(), control<QLabel>(window(), "makerNameLabel")->geometry().right());
}

// The status of a sweep far into a long city and keyword, with the time left.
TEST_F(MainWindowLayout, StatusOfASweepStaysClearOfItsNeighboursAndKeepsCountAndKeyword)
{
    // The window shows each status line the collector announces.
    const auto announce = [](const QString &text) { emit window().collector().statusChanged(text); };
    const QString status
        = QStringLiteral("正在采集 113/124 鄂尔多斯 伊金霍洛旗 汽车美容装潢\n剩余约2小时35分钟");
    announce(status);
    const QRect label = control<QLabel>(window(), "statusLabel")->geometry();
    EXPECT_LT(label.right(), control<QLabel>(window(), "makerNameLabel")->x())
        << "runs into the maker's name";
    EXPECT_LT(label.bottom(), control<QLineEdit>(window(), "duplicateCountEdit")->y())
        << "runs into the duplicates box";
    EXPECT_GT(label.bottom(), control<QPushButton>(window(), "stopButton")->y())
        << "two lines, both beside the buttons";
    const QStringList shown = control<QLabel>(window(), "statusLabel")->text().split(QLatin1Char('\n'));
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown.first().startsWith(QStringLiteral("正在采集 113/124 "))) << shown.first().toStdString();
    EXPECT_TRUE(shown.first().endsWith(QStringLiteral("装潢"))) << shown.first().toStdString();
    EXPECT_EQ(shown.last(), QStringLiteral("剩余约2小时35分钟"));
    EXPECT_EQ(control<QLabel>(window(), "statusLabel")->toolTip(), status);

    // A short status stands where the layout puts it, whole, without a tip.
    announce(QStringLiteral("已完成"));
    const WindowLayout::Control &place = *WindowLayout::find("statusLabel");
    EXPECT_EQ(control<QLabel>(window(), "statusLabel")->pos(), QPoint(place.x, place.y));
    EXPECT_EQ(control<QLabel>(window(), "statusLabel")->text(), QStringLiteral("已完成"));
    EXPECT_TRUE(control<QLabel>(window(), "statusLabel")->toolTip().isEmpty());
    announce(QStringLiteral("    "));
}

TEST_F(MainWindowLayout, LinksAndHintsLookTheirPart)
{
    EXPECT_EQ(
        control<QLabel>(window(), "vcfHelpMark")->toolTip(), QStringLiteral("vcf文件用于导入到手机通讯录"));
    EXPECT_EQ(control<QLabel>(window(), "vcfHelpMark")->cursor().shape(), Qt::WhatsThisCursor);
    EXPECT_TRUE(control<QLabel>(window(), "vcfHelpMark")->font().underline());
    EXPECT_EQ(control<QLabel>(window(), "makerSiteLink")->toolTip(), QStringLiteral("官网"));
    for (QLabel *link : { control<QLabel>(window(), "makerSiteLink"), control<QLabel>(window(), "guideLink"),
             control<QLabel>(window(), "newVersionLink") }) {
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor) << link->objectName().toStdString();
        EXPECT_TRUE(link->font().underline()) << link->objectName().toStdString();
    }
    EXPECT_EQ(
        control<QLabel>(window(), "statusLabel")->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(
        control<QLabel>(window(), "newVersionLink")->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(
        control<QLabel>(window(), "makerSiteLink")->palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_TRUE(control<QLineEdit>(window(), "rowCountEdit")->isReadOnly());
    EXPECT_FALSE(control<QLineEdit>(window(), "duplicateCountEdit")->isReadOnly());
}

TEST_F(MainWindowLayout, GridHasTheDesignedHeaderAndColumns)
{
    QTableView *grid = control<QTableView>(window(), "resultList");
    EXPECT_EQ(grid->model(), &window().table());
    const QStringList headers
        = { QStringLiteral("编号"), QStringLiteral("标题名称"), QStringLiteral("联系方式"),
              QStringLiteral("地址"), QStringLiteral("区域"), QStringLiteral("关键字") };
    const int widths[] = { 40, 250, 250, 370, 90, 100 };
    EXPECT_TRUE(grid->isColumnHidden(0));
    for (int c = 1; c <= 6; ++c) {
        EXPECT_EQ(grid->model()->headerData(c, Qt::Horizontal).toString(), headers.at(c - 1)) << c;
        EXPECT_FALSE(grid->isColumnHidden(c)) << c;
        EXPECT_EQ(grid->columnWidth(c), widths[c - 1]) << c;
    }
    EXPECT_EQ(grid->horizontalHeader()->height(), 22);
    EXPECT_EQ(grid->selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_EQ(window().table().gridRowCount(), 2);
    EXPECT_EQ(window().collector().run().rowCount, 0);
}

TEST_F(MainWindowLayout, TimersAreSetUpAsDesigned)
{
    EXPECT_EQ(window().collector().tickTimer().interval(), 3000);
    EXPECT_FALSE(window().collector().tickTimer().isEnabled());
    EXPECT_EQ(window().versionTimer().interval(), 180000);
    EXPECT_TRUE(window().versionTimer().isEnabled());
}

// ---------------------------------------------------------------------------
// The data folder and the region file, one fresh window per case.

class MainWindowDataFolder : public testing::Test
{
protected:
    DataFolderSandbox sandbox;
};

TEST_F(MainWindowDataFolder, RegionFileIsWrittenIntoAppData)
{
    MainWindow window(AppSettings::fromEnvironment());
    const QString folder = sandbox.appData() + QStringLiteral("/VintorDitu");
    EXPECT_EQ(window.dataFolder(), folder);
    EXPECT_EQ(window.collector().settings().dataFolder, folder);
    const QByteArray written = readAll(folder + QStringLiteral("/cityarea.txt"));
    EXPECT_EQ(sha256Hex(written), kRegionSha256);
    EXPECT_EQ(written, readAll(QStringLiteral(ORVANE_SOURCE_DIR "/resources/cityarea.txt")));
}

TEST_F(MainWindowDataFolder, EditedRegionFileIsLeftAlone)
{
    const QString folder = sandbox.appData() + QStringLiteral("/VintorDitu");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QByteArray edited = "110000 北京市\r\n110101 my own district\r\n";
    {
        QFile file(folder + QStringLiteral("/cityarea.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(edited);
    }
    MainWindow window(AppSettings::fromEnvironment());
    EXPECT_EQ(window.dataFolder(), folder);
    EXPECT_EQ(readAll(folder + QStringLiteral("/cityarea.txt")), edited);
}

// A data folder that cannot be made (a file holds its name): the window still
// opens, and nothing is written.
TEST_F(MainWindowDataFolder, UnwritableDataFolderStillOpensTheWindow)
{
    const QString blocked = sandbox.appData() + QStringLiteral("/VintorDitu");
    {
        QFile file(blocked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a folder");
    }
    MainWindow window(AppSettings::fromEnvironment());
    window.show();
    EXPECT_TRUE(waitFor([&] { return window.isVisible(); }, 5000));
    EXPECT_EQ(window.dataFolder(), blocked);
    EXPECT_TRUE(QFileInfo(blocked).isFile());
    EXPECT_EQ(readAll(blocked), QByteArray("not a folder"));
}

enum class AppDataSetting { Unset, Empty, MissingFolder, NamesAFile };

struct FallbackRow
{
    const char *name;
    AppDataSetting appData;
    bool xdgExists;
};
void PrintTo(const FallbackRow &row, std::ostream *os)
{
    *os << row.name;
}

class MainWindowDataFallback : public testing::TestWithParam<FallbackRow>
{
protected:
    DataFolderSandbox sandbox;
};

TEST_P(MainWindowDataFallback, UsesThePerUserDataFolder)
{
    const FallbackRow &row = GetParam();
    std::unique_ptr<ScopedEnv> appData;
    switch (row.appData) {
    case AppDataSetting::Unset:
        appData = std::make_unique<ScopedEnv>("APPDATA", QByteArray());
        qunsetenv("APPDATA");
        break;
    case AppDataSetting::Empty:
        appData = std::make_unique<ScopedEnv>("APPDATA", QByteArray());
        break;
    case AppDataSetting::MissingFolder:
        appData
            = std::make_unique<ScopedEnv>("APPDATA", (sandbox.root() + QStringLiteral("/nowhere")).toUtf8());
        break;
    case AppDataSetting::NamesAFile: {
        const QString file = sandbox.root() + QStringLiteral("/plain-file");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        appData = std::make_unique<ScopedEnv>("APPDATA", file.toUtf8());
        break;
    }
    }
    if (row.xdgExists)
        ASSERT_TRUE(QDir().mkpath(sandbox.xdg()));

    MainWindow window(AppSettings::fromEnvironment());
    const QString folder = sandbox.xdg() + QStringLiteral("/VintorDitu");
    EXPECT_EQ(window.dataFolder(), folder);
    EXPECT_EQ(sha256Hex(readAll(folder + QStringLiteral("/cityarea.txt"))), kRegionSha256);
    EXPECT_FALSE(QFileInfo::exists(sandbox.root() + QStringLiteral("/nowhere")));
}

INSTANTIATE_TEST_SUITE_P(AppData, MainWindowDataFallback,
    testing::Values(FallbackRow { "Unset", AppDataSetting::Unset, true },
        FallbackRow { "UnsetOnAFreshAccount", AppDataSetting::Unset, false },
        FallbackRow { "Empty", AppDataSetting::Empty, true },
        FallbackRow { "MissingFolder", AppDataSetting::MissingFolder, true },
        FallbackRow { "NamesAFile", AppDataSetting::NamesAFile, true }),
    [](const testing::TestParamInfo<FallbackRow> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Buttons of the window, with the real browser.

class MainWindowCommands : public testing::Test
{
protected:
    void SetUp() override
    {
        server.route("/", [](const MockRequest &) {
            return MockResponse::html(
                "<html><head><title>start</title></head><body><p>map</p></body></html>");
        });
        // Every site lives on the local server, so that a run started here
        // asks nothing of the real ones.
        for (const char *variable : { "ORVANE_SITE_GAODE", "ORVANE_SITE_360", "ORVANE_SITE_BAIDU",
                 "ORVANE_SITE_SOGOU", "ORVANE_SITE_TENGXUN" })
            sites.push_back(std::make_unique<ScopedEnv>(variable, server.origin().toUtf8()));
        window = std::make_unique<MainWindow>(AppSettings::fromEnvironment());
    }
    void TearDown() override { window.reset(); }

    IBrowser &browser() { return window->collector().browser(); }
    bool waitForUrl(const QString &url)
    {
        return waitFor([&] { return browser().url() == url; }, 20000);
    }
    bool panelShown() { return !control<QFrame>(*window, "verificationPanel")->isHidden(); }

    DataFolderSandbox sandbox;
    MockHttpServer server;
    std::vector<std::unique_ptr<ScopedEnv>> sites;
    std::unique_ptr<MainWindow> window;
};

// The diagnostic buttons show and hide the panel and nothing else: the
// collector still sees no verification.
TEST_F(MainWindowCommands, TogglePanelButtonTogglesTheBrowserPanel)
{
    ASSERT_FALSE(panelShown());
    control<QPushButton>(*window, "togglePanelButton")->click();
    EXPECT_TRUE(panelShown());
    EXPECT_EQ(window->collector().verification(), Verification::None);
    control<QPushButton>(*window, "togglePanelButton")->click();
    EXPECT_FALSE(panelShown());
    EXPECT_EQ(window->collector().verification(), Verification::None);
}

TEST_F(MainWindowCommands, ShowPanelButtonShowsTheBrowserPanelEveryTime)
{
    control<QPushButton>(*window, "showPanelButton")->click();
    EXPECT_TRUE(panelShown());
    control<QPushButton>(*window, "showPanelButton")->click();
    EXPECT_TRUE(panelShown());
    EXPECT_FALSE(control<QFrame>(*window, "verificationBanner")->isHidden())
        << "the cover stays over the page";
    EXPECT_EQ(window->collector().verification(), Verification::None);
}

TEST_F(MainWindowCommands, BlankPageButtonBlanksThePage)
{
    const QString page = server.origin() + QStringLiteral("/page");
    browser().loadUrl(page);
    ASSERT_TRUE(waitForUrl(page));
    control<QPushButton>(*window, "blankPageButton")->click();
    EXPECT_TRUE(waitForUrl(QStringLiteral("about:blank")));
}

// Every load end of the main frame reaches the collector, whose log notes
// it, so the log counts the loads; the server counts the page's requests.
TEST_F(MainWindowCommands, ReloadPageButtonReloadsTheCurrentPage)
{
    int loadEnds = 0;
    QObject::connect(&window->collector(), &Collector::logLine, &window->collector(),
        [&loadEnds](const QString &line) { loadEnds += line == QLatin1String("page load end") ? 1 : 0; });
    control<QPushButton>(*window, "reloadPageButton")
        ->click(); // before anything was loaded: must simply not fail
    pumpEvents(300);
    const QString page = server.origin() + QStringLiteral("/page");
    const auto pageRequests = [&] {
        int n = 0;
        for (const MockRequest &request : server.requests())
            n += request.path == "/page" ? 1 : 0;
        return n;
    };
    browser().loadUrl(page);
    ASSERT_TRUE(waitFor([&] { return pageRequests() == 1 && browser().url() == page; }));
    pumpEvents(500);
    const int loadEndsBefore = loadEnds;
    control<QPushButton>(*window, "reloadPageButton")->click();
    EXPECT_TRUE(waitFor([&] { return pageRequests() == 2; }));
    EXPECT_TRUE(waitFor([&] { return loadEnds == loadEndsBefore + 1; }));
    EXPECT_EQ(browser().url(), page);
}

// The window has its exports read the numbers of the table's rows in the
// background as they come, and again when rows are put back.
TEST_F(MainWindowCommands, ExportsFindTheNumbersOfTheTableReadAhead)
{
    window->table().addListing(QStringLiteral("老码头"), QStringLiteral("13812345678"),
        QStringLiteral("路1号"), QStringLiteral("四川 成都"), QStringLiteral("火锅"));
    window->table().addListing(QStringLiteral("小龙坎"), QStringLiteral("028-85550001"),
        QStringLiteral("路2号"), QStringLiteral("四川 成都"), QStringLiteral("火锅"));
    ContactCache &contacts = window->exports().contacts();
    ASSERT_TRUE(contacts.waitUntilIdle(30000));
    EXPECT_EQ(contacts.size(), 2);
    ContactFields fields;
    ASSERT_TRUE(contacts.find(1, QStringLiteral("028-85550001"), &fields));
    EXPECT_EQ(fields.fixedColumn(), QStringLiteral("028-85550001"));

    window->table().restoreRows({ { "1", "德庄", "010 6525 3310", "a", "r", "k" } });
    ASSERT_TRUE(contacts.waitUntilIdle(30000));
    EXPECT_EQ(contacts.size(), 1);
    ASSERT_TRUE(contacts.find(0, QStringLiteral("010 6525 3310"), &fields));
    EXPECT_EQ(fields.fixedColumn(), QStringLiteral("010-65253310"));
}

struct BlankInputRow
{
    const char *name;
    const char *city;
    const char *keyword;
};
void PrintTo(const BlankInputRow &row, std::ostream *os)
{
    *os << row.name;
}

class MainWindowStartChecks : public MainWindowCommands, public testing::WithParamInterface<BlankInputRow>
{
};

TEST_P(MainWindowStartChecks, StartWithoutInputDoesNothing)
{
    // A run that starts puts the driver back at its first step, so a step
    // further on shows whether the start command did anything.
    window->collector().sogou().setStep(SogouDriver::Step::TurnPage);
    control<QLineEdit>(*window, "regionEdit")->setText(QString::fromUtf8(GetParam().city));
    control<QLineEdit>(*window, "keywordEdit")->setText(QString::fromUtf8(GetParam().keyword));
    control<QPushButton>(*window, "startButton")->click();
    pumpEvents(200);
    EXPECT_FALSE(window->collector().tickTimer().isEnabled());
    EXPECT_EQ(window->collector().state(), CollectorState::Idle);
    EXPECT_EQ(control<QPushButton>(*window, "startButton")->text(), QStringLiteral("开始采集"));
    EXPECT_TRUE(control<QPushButton>(*window, "startButton")->isEnabled());
    EXPECT_FALSE(control<QPushButton>(*window, "stopButton")->isEnabled());
    EXPECT_EQ(control<QLabel>(*window, "statusLabel")->text(), QStringLiteral("    "));
    EXPECT_EQ(window->collector().sogou().step(), SogouDriver::Step::TurnPage);
    EXPECT_EQ(window->collector().activeSite(), Site::None);
    EXPECT_TRUE(server.requests().isEmpty()) << "no site may be loaded";
}

INSTANTIATE_TEST_SUITE_P(Inputs, MainWindowStartChecks,
    testing::Values(BlankInputRow { "EmptyKeyword", "四川 成都", "" },
        BlankInputRow { "BlankKeyword", "四川 成都", "   " }, BlankInputRow { "EmptyCity", "", "餐饮" },
        BlankInputRow { "BlankCity", " \t ", "餐饮" }),
    [](const testing::TestParamInfo<BlankInputRow> &info) { return std::string(info.param.name); });

struct SiteRow
{
    const char *name;
    const char *radio;
    Site site;
};
void PrintTo(const SiteRow &row, std::ostream *os)
{
    *os << row.name;
}

class MainWindowSites : public MainWindowCommands, public testing::WithParamInterface<SiteRow>
{
};

// The radio button checked when start is pressed names the site the run
// collects from.
TEST_P(MainWindowSites, CheckedRadioButtonNamesTheSiteOfTheRun)
{
    EXPECT_TRUE(control<QRadioButton>(*window, "sogouRadio")->isChecked()) << "Sogou is the default";
    control<QRadioButton>(*window, GetParam().radio)->setChecked(true);
    control<QLineEdit>(*window, "regionEdit")->setText(QStringLiteral("四川 成都"));
    control<QLineEdit>(*window, "keywordEdit")->setText(QStringLiteral("餐饮"));
    control<QPushButton>(*window, "startButton")->click();
    EXPECT_EQ(window->collector().run().settings.firstSite(), GetParam().site);
    EXPECT_EQ(window->collector().activeSite(), GetParam().site);
    control<QPushButton>(*window, "stopButton")->click();
    EXPECT_EQ(window->collector().activeSite(), GetParam().site) << "the site stays after the run";
}

INSTANTIATE_TEST_SUITE_P(Sites, MainWindowSites,
    testing::Values(SiteRow { "Gaode", "gaodeRadio", Site::Gaode },
        SiteRow { "So360", "so360Radio", Site::So360 }, SiteRow { "Baidu", "baiduRadio", Site::Baidu },
        SiteRow { "Sogou", "sogouRadio", Site::Sogou }, SiteRow { "Tengxun", "tengxunRadio", Site::Tengxun }),
    [](const testing::TestParamInfo<SiteRow> &info) { return std::string(info.param.name); });

TEST_F(MainWindowCommands, StartStopAndClearMoveTheControlsThroughTheirStates)
{
    window->table().addListing(QStringLiteral("店一"), QStringLiteral("13800000000"),
        QStringLiteral("路一号"), QStringLiteral("四川 成都"), QStringLiteral("餐饮 "));
    ASSERT_EQ(window->table().gridRowCount(), 2);
    ASSERT_EQ(control<QLineEdit>(*window, "rowCountEdit")->text(), QStringLiteral("1"));

    control<QLineEdit>(*window, "regionEdit")->setText(QStringLiteral("四川 成都"));
    control<QLineEdit>(*window, "keywordEdit")->setText(QStringLiteral("餐饮"));
    control<QPushButton>(*window, "startButton")->click();
    EXPECT_TRUE(window->collector().tickTimer().isEnabled());
    EXPECT_TRUE(window->collector().isRunning());
    EXPECT_EQ(control<QPushButton>(*window, "startButton")->text(), QStringLiteral("正在采集"));
    EXPECT_FALSE(control<QPushButton>(*window, "startButton")->isEnabled());
    EXPECT_TRUE(control<QPushButton>(*window, "stopButton")->isEnabled());
    EXPECT_EQ(control<QLabel>(*window, "statusLabel")->text(),
        QStringLiteral("正在采集 1/%1 成都 餐饮").arg(window->collector().run().plannedSearches.size() + 1));
    EXPECT_EQ(window->collector().activeSite(), Site::Sogou);
    EXPECT_FALSE(window->collector().run().plannedSearches.isEmpty())
        << "the region file in the data folder was read";
    EXPECT_TRUE(waitForUrl(server.origin() + QStringLiteral("/")));

    control<QPushButton>(*window, "clearButton")->click();
    EXPECT_EQ(window->table().cell(2, 1), QStringLiteral("店一")) << "no clearing during a run";
    EXPECT_EQ(window->collector().run().rowCount, 1);

    control<QPushButton>(*window, "stopButton")->click();
    EXPECT_FALSE(window->collector().tickTimer().isEnabled());
    EXPECT_EQ(window->collector().tickTimer().interval(), 3000);
    EXPECT_EQ(window->collector().state(), CollectorState::Idle);
    EXPECT_EQ(control<QPushButton>(*window, "startButton")->text(), QStringLiteral("开始采集"));
    EXPECT_TRUE(control<QPushButton>(*window, "startButton")->isEnabled());
    EXPECT_FALSE(control<QPushButton>(*window, "stopButton")->isEnabled());
    EXPECT_EQ(control<QLabel>(*window, "statusLabel")->text(), QStringLiteral("已完成"));
    EXPECT_TRUE(waitForUrl(QStringLiteral("about:blank")));
    EXPECT_EQ(window->table().cell(2, 1), QStringLiteral("店一")) << "stopping keeps the rows";

    // Asked first; "否" keeps the rows.
    FakeUserQuestions questions;
    window->setQuestions(&questions);
    questions.answer = false;
    control<QPushButton>(*window, "clearButton")->click();
    EXPECT_EQ(questions.asked, QStringList { QStringLiteral("表格中有 1 行数据，确定清空吗？") });
    EXPECT_EQ(window->table().cell(2, 1), QStringLiteral("店一"));
    questions.answer = true;
    control<QPushButton>(*window, "clearButton")->click();
    EXPECT_EQ(questions.asked.size(), 2);
    EXPECT_EQ(window->table().gridRowCount(), 2);
    EXPECT_EQ(window->table().cell(2, 1), QString());
    EXPECT_EQ(window->collector().run().rowCount, 0);
    EXPECT_EQ(control<QLineEdit>(*window, "rowCountEdit")->text(), QString());
    EXPECT_EQ(control<QLineEdit>(*window, "duplicateCountEdit")->text(), QString());
    EXPECT_EQ(control<QLabel>(*window, "statusLabel")->text(), QStringLiteral("  "));
}

TEST_F(MainWindowCommands, WindowClosesInTheMiddleOfARun)
{
    control<QLineEdit>(*window, "regionEdit")->setText(QStringLiteral("四川 成都"));
    control<QLineEdit>(*window, "keywordEdit")->setText(QStringLiteral("餐饮"));
    window->show();
    control<QPushButton>(*window, "startButton")->click();
    ASSERT_TRUE(window->collector().tickTimer().isEnabled());
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
}

// The panels show what the collector asks of the user: the page alone for a
// verification solved in it, the window's code entry over the site's own for
// a code.
TEST_F(MainWindowCommands, VerificationPanelsFollowTheCollector)
{
    Collector &collector = window->collector();
    const auto shown = [&](const char *name) { return !control<QFrame>(*window, name)->isHidden(); };
    collector.showVerification(Verification::Code);
    EXPECT_TRUE(shown("verificationPanel"));
    EXPECT_TRUE(shown("siteCodeEntryCover"));
    EXPECT_TRUE(shown("codeEntryPanel"));
    collector.showVerification(Verification::InPage);
    EXPECT_TRUE(shown("verificationPanel"));
    EXPECT_FALSE(shown("siteCodeEntryCover"));
    EXPECT_FALSE(shown("codeEntryPanel"));
    collector.hideVerification();
    EXPECT_FALSE(shown("verificationPanel"));
    EXPECT_FALSE(shown("siteCodeEntryCover"));
    EXPECT_FALSE(shown("codeEntryPanel"));
}

TEST_F(MainWindowCommands, SubmitCodeButtonSubmitsTheCodeAndHidesTheVerificationPanels)
{
    window->collector().tengxun().setStep(TengxunDriver::Step::CodeAsked);
    window->collector().showVerification(Verification::Code);
    ASSERT_TRUE(panelShown());
    control<QLineEdit>(*window, "codeEdit")->setText(QStringLiteral("ab12"));
    control<QPushButton>(*window, "submitCodeButton")->click();
    EXPECT_TRUE(control<QFrame>(*window, "verificationPanel")->isHidden());
    EXPECT_TRUE(control<QFrame>(*window, "siteCodeEntryCover")->isHidden());
    EXPECT_TRUE(control<QFrame>(*window, "codeEntryPanel")->isHidden());
    EXPECT_EQ(control<QLineEdit>(*window, "codeEdit")->text(), QString());
    EXPECT_EQ(window->collector().verification(), Verification::None);
    EXPECT_EQ(window->collector().tengxun().step(), TengxunDriver::Step::ReadList);
}

TEST_F(MainWindowCommands, NewVersionLinkAppearsWithItsCaption)
{
    EXPECT_EQ(window->newVersionCaption(), QStringLiteral("有新版本"));
    window->showNewVersion(QStringLiteral("有新版本V4.1.0"));
    EXPECT_FALSE(control<QLabel>(*window, "newVersionLink")->isHidden());
    EXPECT_EQ(control<QLabel>(*window, "newVersionLink")->text(), QStringLiteral("有新版本V4.1.0"));
    EXPECT_GE(control<QLabel>(*window, "newVersionLink")->width(),
        control<QLabel>(*window, "newVersionLink")->sizeHint().width())
        << "the longer caption is not cut off";
}

// The version comes from the network: whatever it holds is shown as text.
TEST_F(MainWindowCommands, NewVersionCaptionIsNeverMarkup)
{
    const QString caption = QStringLiteral("有新版本V<b>4.1</b><img src=\"x\">");
    window->showNewVersion(caption);
    EXPECT_EQ(control<QLabel>(*window, "newVersionLink")->textFormat(), Qt::PlainText);
    EXPECT_EQ(control<QLabel>(*window, "newVersionLink")->text(), caption);
    QLabel literal(caption);
    literal.setFont(control<QLabel>(*window, "newVersionLink")->font());
    literal.setTextFormat(Qt::PlainText);
    EXPECT_EQ(control<QLabel>(*window, "newVersionLink")->sizeHint().width(), literal.sizeHint().width());
}

struct ExportRow
{
    const char *name;
    const char *button;
    const char *caption;
    const char *extension;
    QByteArray magic; // how the written file begins
};
void PrintTo(const ExportRow &row, std::ostream *os)
{
    *os << row.name;
}

class MainWindowExports : public MainWindowCommands, public testing::WithParamInterface<ExportRow>
{
};

TEST_P(MainWindowExports, ButtonWritesTheTable)
{
    const ExportRow &row = GetParam();
    window->table().addListing(QStringLiteral("店一"), QStringLiteral("13800000000"),
        QStringLiteral("路一号"), QStringLiteral("四川 成都"), QStringLiteral("餐饮 "));
    FakeExportPrompts prompts;
    prompts.fileName = sandbox.root() + QStringLiteral("/out.") + QLatin1String(row.extension);
    window->setExportPrompts(&prompts);
    control<QPushButton>(*window, row.button)->click();
    ASSERT_TRUE(waitFor([&] { return !prompts.notices.isEmpty(); }, 20000));
    ASSERT_EQ(prompts.questions.size(), 1);
    EXPECT_EQ(prompts.questions.first().caption, QString::fromUtf8(row.caption));
    EXPECT_TRUE(prompts.notices.first().startsWith(QStringLiteral("已导出 1 条数据到")))
        << prompts.notices.first().toStdString();
    const QByteArray bytes = readAll(prompts.fileName);
    EXPECT_TRUE(bytes.startsWith(row.magic)) << bytes.left(40).toStdString();
    if (row.magic != "PK")
        EXPECT_TRUE(QString::fromUtf8(bytes).contains(QStringLiteral("店一")));
    EXPECT_EQ(window->collector().vCardWriter().contacts.count(), 0)
        << "the window keeps no contacts after an export";
    window->setExportPrompts(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Buttons, MainWindowExports,
    testing::Values(ExportRow { "Csv", "exportCsvButton", "导出到CSV", "csv", QByteArray() },
        ExportRow { "Excel", "exportExcelButton", "导出到Excel", "xlsx", "PK" },
        ExportRow { "Vcf", "exportVcfButton", "导出到vcf", "vcf", "BEGIN:VCARD" }),
    [](const testing::TestParamInfo<ExportRow> &info) { return std::string(info.param.name); });

// A long export runs beside the window: the click returns at once, the run
// may go on adding rows, and the file holds the rows of the moment of the click.
TEST_F(MainWindowCommands, LongExportLeavesTheWindowUsable)
{
    constexpr int rows = ExportController::ProgressThreshold + 2000;
    for (int i = 0; i < rows; ++i)
        window->table().addListing(QStringLiteral("店%1").arg(i), QStringLiteral("13800000000"),
            QStringLiteral("路%1号").arg(i), QStringLiteral("四川 成都"), QStringLiteral("餐饮 "));
    FakeExportPrompts prompts;
    prompts.fileName = sandbox.root() + QStringLiteral("/long.csv");
    window->setExportPrompts(&prompts);
    control<QPushButton>(*window, "exportCsvButton")->click();
    EXPECT_TRUE(window->exports().isBusy());
    EXPECT_EQ(prompts.progressTotals, QList<int> { rows });
    window->table().addListing(QStringLiteral("后来的店"), QStringLiteral("13800000001"),
        QStringLiteral("新路"), QStringLiteral("四川 成都"), QStringLiteral("餐饮 "));
    EXPECT_EQ(window->table().rowCount(), rows + 1);

    ASSERT_TRUE(waitFor([&] { return !window->exports().isBusy(); }, 60000));
    EXPECT_EQ(prompts.progressHidden, 1);
    ASSERT_EQ(prompts.notices.size(), 1);
    EXPECT_TRUE(prompts.notices.first().startsWith(QStringLiteral("已导出 %1 条数据到").arg(rows)));
    const QByteArray bytes = readAll(prompts.fileName);
    EXPECT_EQ(bytes.count("\r\n"), rows + 1);
    EXPECT_FALSE(QString::fromUtf8(bytes).contains(QStringLiteral("后来的店")));
    window->setExportPrompts(nullptr);
}

TEST_F(MainWindowCommands, LinkLabelsOpenTheMakersPages)
{
    UrlCatcher catcher;
    clickLabel(control<QLabel>(*window, "makerSiteLink"));
    clickLabel(control<QLabel>(*window, "guideLink"));
    clickLabel(control<QLabel>(*window, "newVersionLink"));
    EXPECT_EQ(catcher.urls,
        (QStringList { decodeStoredText(MakerSiteAddress()), decodeStoredText(GuideAddress()),
            decodeStoredText(DownloadAddress()) }));
    clickLabel(control<QLabel>(*window, "vcfHelpMark"));
    EXPECT_EQ(catcher.urls.size(), 3) << "the help mark is no link";
}

// The version timer drives the version check; a short interval brings its
// first tick now.
TEST_F(MainWindowCommands, VersionTimerAnnouncesANewVersion)
{
    server.route(
        "/version.txt", [](const MockRequest &) { return MockResponse::text("1=x\r\n2=4.1.0\r\n"); });
    ScopedEnv versionUrl("ORVANE_VERSION_URL", (server.origin() + "/version.txt").toUtf8());
    // The window takes the address as it starts.
    window.reset();
    window = std::make_unique<MainWindow>(AppSettings::fromEnvironment());
    window->versionTimer().setInterval(50);
    EXPECT_TRUE(waitFor([&] { return !control<QLabel>(*window, "newVersionLink")->isHidden(); }, 10000));
    EXPECT_EQ(control<QLabel>(*window, "newVersionLink")->text(), QStringLiteral("有新版本V4.1.0"));
    EXPECT_EQ(window->collector().http().readTimeoutMs(), 10000);
}

// ---------------------------------------------------------------------------
// The page a run drives stays a live, visible page for its whole life, while
// the user sees the table instead and whether or not the panel is shown.

// Counts animation frames and the ticks of a chained 100 ms timer, the way
// the sites paint their result lists.
const QByteArray kLivePage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>live</title></head>
<body><p>live</p><script>
var start = performance.now(), frames = 0, ticks = 0;
function frame() { frames++; requestAnimationFrame(frame); }
requestAnimationFrame(frame);
function tick() { ticks++; setTimeout(tick, 100); }
setTimeout(tick, 100);
</script></body></html>)";

enum class PanelHistory { NeverShown, ShownThenHidden, Shown, WindowMinimised };

struct LiveRow
{
    const char *name;
    PanelHistory history;
};
void PrintTo(const LiveRow &row, std::ostream *os)
{
    *os << row.name;
}

class MainWindowLivePage : public testing::TestWithParam<LiveRow>
{
protected:
    void SetUp() override
    {
        server.route("/live", [](const MockRequest &) { return MockResponse::html(kLivePage); });
        window = std::make_unique<MainWindow>(AppSettings::fromEnvironment());
        window->show();
    }
    void TearDown() override { window.reset(); }

    QWebEnginePage *page()
    {
        return qobject_cast<QWebEngineView *>(control<QWidget>(*window, "browserView"))->page();
    }

    QVariantMap evaluate(const QString &script)
    {
        QVariantMap result;
        bool done = false;
        page()->runJavaScript(script, [&](const QVariant &value) {
            result = value.toMap();
            done = true;
        });
        waitFor([&] { return done; }, 10000);
        return result;
    }

    DataFolderSandbox sandbox;
    MockHttpServer server;
    std::unique_ptr<MainWindow> window;
};

TEST_P(MainWindowLivePage, PageIsVisibleAndRunsItsFramesAndTimers)
{
    const QString url = server.origin() + QStringLiteral("/live");
    IBrowser &browser = window->collector().browser();
    browser.loadUrl(url);
    ASSERT_TRUE(waitFor([&] { return browser.url() == url; }));
    switch (GetParam().history) {
    case PanelHistory::NeverShown:
        break;
    case PanelHistory::ShownThenHidden:
        window->collector().showVerification(Verification::InPage);
        pumpEvents(300);
        window->collector().hideVerification();
        break;
    case PanelHistory::Shown:
        window->collector().showVerification(Verification::InPage);
        break;
    case PanelHistory::WindowMinimised:
        window->setWindowState(Qt::WindowMinimized);
        break;
    }
    pumpEvents(300);
    evaluate(QStringLiteral("start = performance.now(); frames = 0; ticks = 0; ({})"));
    pumpEvents(4000);
    const QVariantMap seen = evaluate(QStringLiteral("({state: document.visibilityState, frames: frames, "
                                                     "ticks: ticks, elapsed: performance.now() - start})"));

    for (const char *key : { "state", "frames", "ticks", "elapsed" })
        RecordProperty(key, seen.value(QLatin1String(key)).toString().toStdString());
    const double elapsed = seen.value(QStringLiteral("elapsed")).toDouble();
    ASSERT_GT(elapsed, 3000.0);
    EXPECT_EQ(seen.value(QStringLiteral("state")).toString().toStdString(), "visible");
    // A page taken for a background one gets no frames at all and one timer
    // tick a second (a minute after five minutes).
    EXPECT_GE(seen.value(QStringLiteral("frames")).toDouble(), elapsed / 100) << "frames: too few";
    EXPECT_GE(seen.value(QStringLiteral("ticks")).toDouble(), 0.8 * elapsed / 100) << "timer ticks: too few";
}

INSTANTIATE_TEST_SUITE_P(Panel, MainWindowLivePage,
    testing::Values(LiveRow { "NeverShown", PanelHistory::NeverShown },
        LiveRow { "ShownThenHidden", PanelHistory::ShownThenHidden },
        LiveRow { "Shown", PanelHistory::Shown },
        LiveRow { "WindowMinimised", PanelHistory::WindowMinimised }),
    [](const testing::TestParamInfo<LiveRow> &info) { return std::string(info.param.name); });

// Where the page lies: covered whole by the grid's list while the panel is
// hidden, inside the panel under its parts while it is shown.
TEST_F(MainWindowCommands, PageLiesUnderTheListUntilThePanelIsShown)
{
    window->show();
    QWidget *list = control<QTableView>(*window, "resultList")->viewport();
    const auto expectUnderTheList = [&] {
        EXPECT_EQ(control<QWidget>(*window, "browserView")->parentWidget(),
            control<QTableView>(*window, "resultList"));
        EXPECT_TRUE(control<QWidget>(*window, "browserView")->isVisible());
        EXPECT_FALSE(control<QWidget>(*window, "browserView")->isEnabled())
            << "no clicks or keys for a page nobody sees";
        EXPECT_TRUE(list->geometry().contains(control<QWidget>(*window, "browserView")->geometry()));
        const QObjectList stack = control<QTableView>(*window, "resultList")->children();
        EXPECT_LT(stack.indexOf(control<QWidget>(*window, "browserView")), stack.indexOf(list))
            << "the list must lie above the page";
    };
    expectUnderTheList();

    for (int round = 0; round < 2; ++round) {
        control<QPushButton>(*window, "togglePanelButton")->click();
        ASSERT_TRUE(panelShown());
        EXPECT_EQ(control<QWidget>(*window, "browserView")->parentWidget(),
            control<QFrame>(*window, "verificationPanel"));
        EXPECT_EQ(control<QWidget>(*window, "browserView")->geometry(), QRect(-11, 0, 551, 337));
        EXPECT_TRUE(control<QWidget>(*window, "browserView")->isVisible());
        EXPECT_TRUE(control<QWidget>(*window, "browserView")->isEnabled());
        const QObjectList stack = control<QFrame>(*window, "verificationPanel")->children();
        for (QWidget *part : { static_cast<QWidget *>(control<QFrame>(*window, "verificationBanner")),
                 static_cast<QWidget *>(control<QPushButton>(*window, "reloadPageButton")),
                 static_cast<QWidget *>(control<QFrame>(*window, "siteCodeEntryCover")),
                 static_cast<QWidget *>(control<QFrame>(*window, "codeEntryPanel")) })
            EXPECT_LT(stack.indexOf(control<QWidget>(*window, "browserView")), stack.indexOf(part))
                << part->objectName().toStdString();

        control<QPushButton>(*window, "togglePanelButton")->click();
        ASSERT_FALSE(panelShown());
        expectUnderTheList();
    }

    // Hiding the whole window leaves the page where the panel says.
    window->collector().showVerification(Verification::InPage);
    window->hide();
    EXPECT_EQ(control<QWidget>(*window, "browserView")->parentWidget(),
        control<QFrame>(*window, "verificationPanel"));
    window->show();
    EXPECT_EQ(control<QWidget>(*window, "browserView")->parentWidget(),
        control<QFrame>(*window, "verificationPanel"));
}

} // namespace

#include "MainWindowTest.moc"
