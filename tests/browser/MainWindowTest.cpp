#include "BrowserTestSupport.h"
#include "app/QtTimer.h"
#include "app/Unit1.h"
#include "app/WindowLayout.h"
#include "data/HttpClient.h"
#include "data/MyFunction.h"
#include "data/ResultTable.h"
#include "engine/CollectionRun.h"
#include "engine/IBrowser.h"
#include "engine/RunController.h"
#include "export/ExportController.h"
#include "support/FakeExportPrompts.h"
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
    if (control == "Label4")
        return decodeStoredText(MakerNameText());
    if (control == "Label5")
        return decodeStoredText(MakerSiteAddress());
    if (control == "Label6")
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
        s_form = new TForm1;
    }
    static void TearDownTestSuite()
    {
        delete s_form;
        s_form = nullptr;
        delete s_sandbox;
        s_sandbox = nullptr;
    }

protected:
    static TForm1 &form() { return *s_form; }

private:
    static inline DataFolderSandbox *s_sandbox = nullptr;
    static inline TForm1 *s_form = nullptr;
};

class MainWindowControls : public SharedWindow, public testing::WithParamInterface<WindowLayout::Control>
{
};

TEST_P(MainWindowControls, IsBuiltAsLaidOut)
{
    const WindowLayout::Control &row = GetParam();
    QWidget *widget = control<QWidget>(form(), row.name);
    EXPECT_TRUE(isOfKind(widget, row.kind));
    ASSERT_NE(widget->parentWidget(), nullptr);
    if (row.fit == Fit::Placed) {
        // Until the panel is shown the page lies under the grid's list,
        // where no click reaches it (see MainWindowLivePage).
        EXPECT_EQ(widget->parentWidget()->objectName(), QStringLiteral("StringGrid1"));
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
        EXPECT_EQ(placed, QRect(0, 0, form().width(), row.height));
        break;
    case Fit::Bottom:
        EXPECT_EQ(placed, QRect(0, form().height() - row.height, form().width(), row.height));
        break;
    case Fit::Client:
        EXPECT_EQ(placed, QRect(0, top, form().width(), form().height() - top - bottom));
        break;
    case Fit::Placed:
        break; // see PageLiesUnderTheListUntilThePanelIsShown
    }
}

INSTANTIATE_TEST_SUITE_P(Layout, MainWindowControls,
    testing::ValuesIn(WindowLayout::controls, WindowLayout::controls + WindowLayout::controlCount),
    [](const testing::TestParamInfo<WindowLayout::Control> &info) { return std::string(info.param.name); });

using MainWindowLayout = SharedWindow;

// Each name of the layout is one control's, and only that one's.
TEST_F(MainWindowLayout, EachNameOfTheLayoutNamesOneControl)
{
    int named = 0;
    for (const QWidget *child : form().findChildren<QWidget *>()) {
        if (WindowLayout::find(child->objectName().toLatin1().constData()))
            ++named;
    }
    EXPECT_EQ(named, int(WindowLayout::controlCount));
    std::set<std::string> names;
    for (std::size_t i = 0; i < WindowLayout::controlCount; ++i)
        names.insert(WindowLayout::controls[i].name);
    EXPECT_EQ(names.size(), WindowLayout::controlCount) << "each name once";
}

TEST_F(MainWindowLayout, TitleIsProductNameAndVersion)
{
    EXPECT_EQ(form().windowTitle(), decodeStoredText(ProductNameText()) + QStringLiteral(" V4.0.0"));
    EXPECT_TRUE(form().windowTitle().endsWith(QStringLiteral(" V4.0.0")));
    EXPECT_FALSE(decodeStoredText(ProductNameText()).isEmpty());
}

TEST_F(MainWindowLayout, FixedSizeFollowsTheScreenHeight)
{
    const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
    const int expected = screenHeight < 800 ? screenHeight - 200 : TForm1::designHeight;
    EXPECT_EQ(form().width(), TForm1::designWidth);
    EXPECT_EQ(form().height(), expected);
    EXPECT_EQ(form().minimumSize(), form().maximumSize()) << "the window must not be resizable";
    EXPECT_FALSE(form().windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(form().windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
}

TEST_F(MainWindowLayout, BannerPictureIsLoaded)
{
    const QPixmap banner = control<QLabel>(form(), "Image1")->pixmap();
    ASSERT_FALSE(banner.isNull());
    EXPECT_EQ(banner.size(), QSize(1121, 57));
}

TEST_F(MainWindowLayout, MakerLabelsDoNotOverlap)
{
    const QLabel *address = control<QLabel>(form(), "Label5");
    EXPECT_GE(address->x(), WindowLayout::find("Label5")->x);
    EXPECT_GT(address->x(), control<QLabel>(form(), "Label4")->geometry().right());
}

// The status of a sweep far into a long city and keyword, with the time left.
TEST_F(MainWindowLayout, StatusOfASweepStaysClearOfItsNeighboursAndKeepsCountAndKeyword)
{
    const QString status
        = QStringLiteral("正在采集 113/124 鄂尔多斯 伊金霍洛旗 汽车美容装潢\n剩余约2小时35分钟");
    form().setStatusText(status);
    const QRect label = control<QLabel>(form(), "statusLabel")->geometry();
    EXPECT_LT(label.right(), control<QLabel>(form(), "Label4")->x()) << "runs into the maker's name";
    EXPECT_LT(label.bottom(), control<QLineEdit>(form(), "dupCountEdit")->y())
        << "runs into the duplicates box";
    EXPECT_GT(label.bottom(), control<QPushButton>(form(), "stopBtn")->y())
        << "two lines, both beside the buttons";
    const QStringList shown = control<QLabel>(form(), "statusLabel")->text().split(QLatin1Char('\n'));
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown.first().startsWith(QStringLiteral("正在采集 113/124 "))) << shown.first().toStdString();
    EXPECT_TRUE(shown.first().endsWith(QStringLiteral("装潢"))) << shown.first().toStdString();
    EXPECT_EQ(shown.last(), QStringLiteral("剩余约2小时35分钟"));
    EXPECT_EQ(control<QLabel>(form(), "statusLabel")->toolTip(), status);

    // A short status stands where the layout puts it, whole, without a tip.
    form().setStatusText(QStringLiteral("已完成"));
    const WindowLayout::Control &place = *WindowLayout::find("statusLabel");
    EXPECT_EQ(control<QLabel>(form(), "statusLabel")->pos(), QPoint(place.x, place.y));
    EXPECT_EQ(control<QLabel>(form(), "statusLabel")->text(), QStringLiteral("已完成"));
    EXPECT_TRUE(control<QLabel>(form(), "statusLabel")->toolTip().isEmpty());
    form().setStatusText(QStringLiteral("    "));
}

TEST_F(MainWindowLayout, LinksAndHintsLookTheirPart)
{
    EXPECT_EQ(control<QLabel>(form(), "Label7")->toolTip(), QStringLiteral("vcf文件用于导入到手机通讯录"));
    EXPECT_EQ(control<QLabel>(form(), "Label7")->cursor().shape(), Qt::WhatsThisCursor);
    EXPECT_TRUE(control<QLabel>(form(), "Label7")->font().underline());
    EXPECT_EQ(control<QLabel>(form(), "Label5")->toolTip(), QStringLiteral("官网"));
    for (QLabel *link : { control<QLabel>(form(), "Label5"), control<QLabel>(form(), "guideLabel"),
             control<QLabel>(form(), "Label13") }) {
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor) << link->objectName().toStdString();
        EXPECT_TRUE(link->font().underline()) << link->objectName().toStdString();
    }
    EXPECT_EQ(control<QLabel>(form(), "statusLabel")->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(control<QLabel>(form(), "Label13")->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(control<QLabel>(form(), "Label5")->palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_TRUE(control<QLineEdit>(form(), "resultCountEdit")->isReadOnly());
    EXPECT_FALSE(control<QLineEdit>(form(), "dupCountEdit")->isReadOnly());
}

TEST_F(MainWindowLayout, GridHasTheDesignedHeaderAndColumns)
{
    QTableView *grid = control<QTableView>(form(), "StringGrid1");
    EXPECT_EQ(grid->model(), &form().table());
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
    EXPECT_EQ(form().table().gridRowCount(), 2);
    EXPECT_EQ(form().run().rowCount, 0);
}

TEST_F(MainWindowLayout, TimersAreSetUpAsDesigned)
{
    EXPECT_EQ(form().timer1().interval(), 3000);
    EXPECT_FALSE(form().timer1().isEnabled());
    EXPECT_EQ(form().timer2().interval(), 180000);
    EXPECT_TRUE(form().timer2().isEnabled());
}

struct ProviderRow
{
    const char *name;
    const char *radio;
    int code;
};
void PrintTo(const ProviderRow &row, std::ostream *os)
{
    *os << row.name;
}

class MainWindowProviders : public SharedWindow, public testing::WithParamInterface<ProviderRow>
{
};

TEST_P(MainWindowProviders, CheckedRadioButtonNamesTheSite)
{
    EXPECT_EQ(form().selectedProvider(), ProviderSogou) << "Sogou is the default";
    control<QRadioButton>(form(), GetParam().radio)->setChecked(true);
    EXPECT_EQ(form().selectedProvider(), GetParam().code);
    control<QRadioButton>(form(), "SogouRadioBtn")->setChecked(true);
}

INSTANTIATE_TEST_SUITE_P(Sites, MainWindowProviders,
    testing::Values(ProviderRow { "Gaode", "GaodeRadioBtn", ProviderGaode },
        ProviderRow { "So360", "RadioBtn360", Provider360 },
        ProviderRow { "Baidu", "BaiduRadioBtn", ProviderBaidu },
        ProviderRow { "Sogou", "SogouRadioBtn", ProviderSogou },
        ProviderRow { "Tengxun", "TengxunRadioBtn", ProviderTengxun }),
    [](const testing::TestParamInfo<ProviderRow> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The data folder and the region file, one fresh window per case.

class MainWindowDataFolder : public testing::Test
{
protected:
    DataFolderSandbox sandbox;
};

TEST_F(MainWindowDataFolder, RegionFileIsWrittenIntoAppData)
{
    TForm1 form;
    const QString folder = sandbox.appData() + QStringLiteral("/VintorDitu");
    EXPECT_EQ(form.dataFolder(), folder);
    EXPECT_EQ(form.controller().dataFolder(), folder);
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
    TForm1 form;
    EXPECT_EQ(form.dataFolder(), folder);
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
    TForm1 form;
    form.show();
    EXPECT_TRUE(waitFor([&] { return form.isVisible(); }, 5000));
    EXPECT_EQ(form.dataFolder(), blocked);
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

    TForm1 form;
    const QString folder = sandbox.xdg() + QStringLiteral("/VintorDitu");
    EXPECT_EQ(form.dataFolder(), folder);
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
        sogou = std::make_unique<ScopedEnv>("ORVANE_SITE_SOGOU", server.origin().toUtf8());
        form = std::make_unique<TForm1>();
    }
    void TearDown() override { form.reset(); }

    bool waitForUrl(const QString &url)
    {
        return waitFor([&] { return form->browser().url() == url; }, 20000);
    }

    DataFolderSandbox sandbox;
    MockHttpServer server;
    std::unique_ptr<ScopedEnv> sogou;
    std::unique_ptr<TForm1> form;
};

TEST_F(MainWindowCommands, Button2TogglesTheBrowserPanel)
{
    ASSERT_FALSE(form->isPanel2Visible());
    control<QPushButton>(*form, "Button2")->click();
    EXPECT_TRUE(form->isPanel2Visible());
    EXPECT_FALSE(control<QFrame>(*form, "Panel2")->isHidden());
    control<QPushButton>(*form, "Button2")->click();
    EXPECT_FALSE(form->isPanel2Visible());
}

TEST_F(MainWindowCommands, Button10ShowsTheBrowserPanelEveryTime)
{
    control<QPushButton>(*form, "Button10")->click();
    EXPECT_TRUE(form->isPanel2Visible());
    control<QPushButton>(*form, "Button10")->click();
    EXPECT_TRUE(form->isPanel2Visible());
    EXPECT_FALSE(control<QFrame>(*form, "Panel3")->isHidden()) << "the cover stays over the page";
}

TEST_F(MainWindowCommands, Button5BlanksThePage)
{
    const QString page = server.origin() + QStringLiteral("/page");
    form->browser().loadUrl(page);
    ASSERT_TRUE(waitForUrl(page));
    control<QPushButton>(*form, "Button5")->click();
    EXPECT_TRUE(waitForUrl(QStringLiteral("about:blank")));
}

// Every load end of the main frame moves a starting run's step on by one, so
// the step counts the loads; the server counts the page's requests.
TEST_F(MainWindowCommands, Button8ReloadsTheCurrentPage)
{
    control<QPushButton>(*form, "Button8")->click(); // before anything was loaded: must simply not fail
    pumpEvents(300);
    const QString page = server.origin() + QStringLiteral("/page");
    const auto pageRequests = [&] {
        int n = 0;
        for (const MockRequest &request : server.requests())
            n += request.path == "/page" ? 1 : 0;
        return n;
    };
    form->browser().loadUrl(page);
    ASSERT_TRUE(waitFor([&] { return pageRequests() == 1 && form->browser().url() == page; }));
    pumpEvents(500);
    form->run().currentStep = -10;
    control<QPushButton>(*form, "Button8")->click();
    EXPECT_TRUE(waitFor([&] { return pageRequests() == 2; }));
    EXPECT_TRUE(waitFor([&] { return form->run().currentStep.load() == -9; }));
    EXPECT_EQ(form->browser().url(), page);
}

// The window has its exports read the numbers of the table's rows in the
// background as they come, and again when rows are put back.
TEST_F(MainWindowCommands, ExportsFindTheNumbersOfTheTableReadAhead)
{
    form->table().addRowToTable(QStringLiteral("老码头"), QStringLiteral("13812345678"),
        QStringLiteral("路1号"), QStringLiteral("四川 成都"), QStringLiteral("火锅"));
    form->table().addRowToTable(QStringLiteral("小龙坎"), QStringLiteral("028-85550001"),
        QStringLiteral("路2号"), QStringLiteral("四川 成都"), QStringLiteral("火锅"));
    ContactCache &contacts = form->exports().contacts();
    ASSERT_TRUE(contacts.waitUntilIdle(30000));
    EXPECT_EQ(contacts.size(), 2);
    ContactFields fields;
    ASSERT_TRUE(contacts.find(1, QStringLiteral("028-85550001"), &fields));
    EXPECT_EQ(fields.fixedColumn(), QStringLiteral("028-85550001"));

    form->table().restoreRows({ { "1", "德庄", "010 6525 3310", "a", "r", "k" } });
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
    // Load ends move steps below 1 on, so a step above that shows whether the
    // start command reset it.
    form->run().currentStep = 7;
    control<QLineEdit>(*form, "cityEdit")->setText(QString::fromUtf8(GetParam().city));
    control<QLineEdit>(*form, "keywordEdit")->setText(QString::fromUtf8(GetParam().keyword));
    control<QPushButton>(*form, "caiji")->click();
    pumpEvents(200);
    EXPECT_FALSE(form->timer1().isEnabled());
    EXPECT_EQ(control<QPushButton>(*form, "caiji")->text(), QStringLiteral("开始采集"));
    EXPECT_TRUE(control<QPushButton>(*form, "caiji")->isEnabled());
    EXPECT_FALSE(control<QPushButton>(*form, "stopBtn")->isEnabled());
    EXPECT_EQ(control<QLabel>(*form, "statusLabel")->text(), QStringLiteral("    "));
    EXPECT_EQ(form->run().currentStep.load(), 7);
    EXPECT_EQ(form->run().ProviderCode.load(), int(ProviderNone));
    EXPECT_TRUE(server.requests().isEmpty()) << "no site may be loaded";
}

INSTANTIATE_TEST_SUITE_P(Inputs, MainWindowStartChecks,
    testing::Values(BlankInputRow { "EmptyKeyword", "四川 成都", "" },
        BlankInputRow { "BlankKeyword", "四川 成都", "   " }, BlankInputRow { "EmptyCity", "", "餐饮" },
        BlankInputRow { "BlankCity", " \t ", "餐饮" }),
    [](const testing::TestParamInfo<BlankInputRow> &info) { return std::string(info.param.name); });

TEST_F(MainWindowCommands, StartStopAndClearMoveTheControlsThroughTheirStates)
{
    form->table().addRowToTable(QStringLiteral("店一"), QStringLiteral("13800000000"),
        QStringLiteral("路一号"), QStringLiteral("四川 成都"), QStringLiteral("餐饮 "));
    ASSERT_EQ(form->table().gridRowCount(), 2);
    ASSERT_EQ(control<QLineEdit>(*form, "resultCountEdit")->text(), QStringLiteral("1"));

    control<QLineEdit>(*form, "cityEdit")->setText(QStringLiteral("四川 成都"));
    control<QLineEdit>(*form, "keywordEdit")->setText(QStringLiteral("餐饮"));
    control<QPushButton>(*form, "caiji")->click();
    EXPECT_TRUE(form->timer1().isEnabled());
    EXPECT_EQ(control<QPushButton>(*form, "caiji")->text(), QStringLiteral("正在采集"));
    EXPECT_FALSE(control<QPushButton>(*form, "caiji")->isEnabled());
    EXPECT_TRUE(control<QPushButton>(*form, "stopBtn")->isEnabled());
    EXPECT_EQ(control<QLabel>(*form, "statusLabel")->text(),
        QStringLiteral("正在采集 1/%1 成都 餐饮").arg(form->run().plannedSearches.size() + 1));
    EXPECT_EQ(form->run().ProviderCode.load(), int(ProviderSogou));
    EXPECT_FALSE(form->run().plannedSearches.isEmpty()) << "the region file in the data folder was read";
    EXPECT_TRUE(waitForUrl(server.origin() + QStringLiteral("/")));

    control<QPushButton>(*form, "clearBtn")->click();
    EXPECT_EQ(form->table().cell(2, 1), QStringLiteral("店一")) << "no clearing during a run";
    EXPECT_EQ(form->run().rowCount, 1);

    control<QPushButton>(*form, "stopBtn")->click();
    EXPECT_FALSE(form->timer1().isEnabled());
    EXPECT_EQ(form->timer1().interval(), 3000);
    EXPECT_EQ(control<QPushButton>(*form, "caiji")->text(), QStringLiteral("开始采集"));
    EXPECT_TRUE(control<QPushButton>(*form, "caiji")->isEnabled());
    EXPECT_FALSE(control<QPushButton>(*form, "stopBtn")->isEnabled());
    EXPECT_EQ(control<QLabel>(*form, "statusLabel")->text(), QStringLiteral("已完成"));
    EXPECT_TRUE(waitForUrl(QStringLiteral("about:blank")));
    EXPECT_EQ(form->table().cell(2, 1), QStringLiteral("店一")) << "stopping keeps the rows";

    control<QPushButton>(*form, "clearBtn")->click();
    EXPECT_EQ(form->table().gridRowCount(), 2);
    EXPECT_EQ(form->table().cell(2, 1), QString());
    EXPECT_EQ(form->run().rowCount, 0);
    EXPECT_EQ(control<QLineEdit>(*form, "resultCountEdit")->text(), QString());
    EXPECT_EQ(control<QLineEdit>(*form, "dupCountEdit")->text(), QString());
    EXPECT_EQ(control<QLabel>(*form, "statusLabel")->text(), QStringLiteral("  "));
}

TEST_F(MainWindowCommands, WindowClosesInTheMiddleOfARun)
{
    control<QLineEdit>(*form, "cityEdit")->setText(QStringLiteral("四川 成都"));
    control<QLineEdit>(*form, "keywordEdit")->setText(QStringLiteral("餐饮"));
    form->show();
    control<QPushButton>(*form, "caiji")->click();
    ASSERT_TRUE(form->timer1().isEnabled());
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->isVisible());
}

TEST_F(MainWindowCommands, VerificationPanelsFollowTheWindowState)
{
    form->setPanel2Visible(true);
    form->setPanel4Visible(true);
    form->setPanel5Visible(true);
    EXPECT_FALSE(control<QFrame>(*form, "Panel4")->isHidden());
    EXPECT_FALSE(control<QFrame>(*form, "Panel5")->isHidden());
    form->setVerifyCodeText(QStringLiteral("ab12"));
    EXPECT_EQ(control<QLineEdit>(*form, "Edit1")->text(), QStringLiteral("ab12"));
    EXPECT_EQ(form->verifyCodeText(), QStringLiteral("ab12"));
    form->setPanel4Visible(false);
    form->setPanel5Visible(false);
    form->setPanel2Visible(false);
    EXPECT_TRUE(control<QFrame>(*form, "Panel4")->isHidden());
    EXPECT_TRUE(control<QFrame>(*form, "Panel5")->isHidden());
    EXPECT_FALSE(form->isPanel2Visible());
}

TEST_F(MainWindowCommands, Button11SubmitsTheCodeAndHidesTheVerificationPanels)
{
    control<QFrame>(*form, "Panel2")->show();
    control<QFrame>(*form, "Panel4")->show();
    control<QFrame>(*form, "Panel5")->show();
    control<QLineEdit>(*form, "Edit1")->setText(QStringLiteral("ab12"));
    form->run().currentStep = 20;
    control<QPushButton>(*form, "Button11")->click();
    EXPECT_TRUE(control<QFrame>(*form, "Panel2")->isHidden());
    EXPECT_TRUE(control<QFrame>(*form, "Panel4")->isHidden());
    EXPECT_TRUE(control<QFrame>(*form, "Panel5")->isHidden());
    EXPECT_EQ(control<QLineEdit>(*form, "Edit1")->text(), QString());
    EXPECT_EQ(form->run().currentStep.load(), 3);
}

TEST_F(MainWindowCommands, NewVersionLinkAppearsWithItsCaption)
{
    EXPECT_EQ(form->newVersionCaption(), QStringLiteral("有新版本"));
    form->showNewVersion(QStringLiteral("有新版本V4.1.0"));
    EXPECT_FALSE(control<QLabel>(*form, "Label13")->isHidden());
    EXPECT_EQ(control<QLabel>(*form, "Label13")->text(), QStringLiteral("有新版本V4.1.0"));
    EXPECT_GE(
        control<QLabel>(*form, "Label13")->width(), control<QLabel>(*form, "Label13")->sizeHint().width())
        << "the longer caption is not cut off";
}

// The version comes from the network: whatever it holds is shown as text.
TEST_F(MainWindowCommands, NewVersionCaptionIsNeverMarkup)
{
    const QString caption = QStringLiteral("有新版本V<b>4.1</b><img src=\"x\">");
    form->showNewVersion(caption);
    EXPECT_EQ(control<QLabel>(*form, "Label13")->textFormat(), Qt::PlainText);
    EXPECT_EQ(control<QLabel>(*form, "Label13")->text(), caption);
    QLabel literal(caption);
    literal.setFont(control<QLabel>(*form, "Label13")->font());
    literal.setTextFormat(Qt::PlainText);
    EXPECT_EQ(control<QLabel>(*form, "Label13")->sizeHint().width(), literal.sizeHint().width());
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
    form->table().addRowToTable(QStringLiteral("店一"), QStringLiteral("13800000000"),
        QStringLiteral("路一号"), QStringLiteral("四川 成都"), QStringLiteral("餐饮 "));
    FakeExportPrompts prompts;
    prompts.fileName = sandbox.root() + QStringLiteral("/out.") + QLatin1String(row.extension);
    form->setExportPrompts(&prompts);
    control<QPushButton>(*form, row.button)->click();
    ASSERT_TRUE(waitFor([&] { return !prompts.notices.isEmpty(); }, 20000));
    ASSERT_EQ(prompts.questions.size(), 1);
    EXPECT_EQ(prompts.questions.first().caption, QString::fromUtf8(row.caption));
    EXPECT_TRUE(prompts.notices.first().startsWith(QStringLiteral("已导出 1 条数据到")))
        << prompts.notices.first().toStdString();
    const QByteArray bytes = readAll(prompts.fileName);
    EXPECT_TRUE(bytes.startsWith(row.magic)) << bytes.left(40).toStdString();
    if (row.magic != "PK")
        EXPECT_TRUE(QString::fromUtf8(bytes).contains(QStringLiteral("店一")));
    EXPECT_EQ(form->vCard().contacts.count(), 0) << "the window keeps no contacts after an export";
    form->setExportPrompts(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Buttons, MainWindowExports,
    testing::Values(ExportRow { "Csv", "Button1", "导出到CSV", "csv", QByteArray() },
        ExportRow { "Excel", "Button3", "导出到Excel", "xlsx", "PK" },
        ExportRow { "Vcf", "Button6", "导出到vcf", "vcf", "BEGIN:VCARD" }),
    [](const testing::TestParamInfo<ExportRow> &info) { return std::string(info.param.name); });

// A long export runs beside the window: the click returns at once, the run
// may go on adding rows, and the file holds the rows of the moment of the click.
TEST_F(MainWindowCommands, LongExportLeavesTheWindowUsable)
{
    constexpr int rows = ExportController::ProgressThreshold + 2000;
    for (int i = 0; i < rows; ++i)
        form->table().addRowToTable(QStringLiteral("店%1").arg(i), QStringLiteral("13800000000"),
            QStringLiteral("路%1号").arg(i), QStringLiteral("四川 成都"), QStringLiteral("餐饮 "));
    FakeExportPrompts prompts;
    prompts.fileName = sandbox.root() + QStringLiteral("/long.csv");
    form->setExportPrompts(&prompts);
    control<QPushButton>(*form, "Button1")->click();
    EXPECT_TRUE(form->exports().isBusy());
    EXPECT_EQ(prompts.progressTotals, QList<int> { rows });
    form->table().addRowToTable(QStringLiteral("后来的店"), QStringLiteral("13800000001"),
        QStringLiteral("新路"), QStringLiteral("四川 成都"), QStringLiteral("餐饮 "));
    EXPECT_EQ(form->table().rowCount(), rows + 1);

    ASSERT_TRUE(waitFor([&] { return !form->exports().isBusy(); }, 60000));
    EXPECT_EQ(prompts.progressHidden, 1);
    ASSERT_EQ(prompts.notices.size(), 1);
    EXPECT_TRUE(prompts.notices.first().startsWith(QStringLiteral("已导出 %1 条数据到").arg(rows)));
    const QByteArray bytes = readAll(prompts.fileName);
    EXPECT_EQ(bytes.count("\r\n"), rows + 1);
    EXPECT_FALSE(QString::fromUtf8(bytes).contains(QStringLiteral("后来的店")));
    form->setExportPrompts(nullptr);
}

TEST_F(MainWindowCommands, LinkLabelsOpenTheMakersPages)
{
    UrlCatcher catcher;
    clickLabel(control<QLabel>(*form, "Label5"));
    clickLabel(control<QLabel>(*form, "guideLabel"));
    clickLabel(control<QLabel>(*form, "Label13"));
    EXPECT_EQ(catcher.urls,
        (QStringList { decodeStoredText(MakerSiteAddress()), decodeStoredText(GuideAddress()),
            decodeStoredText(DownloadAddress()) }));
    clickLabel(control<QLabel>(*form, "Label7"));
    EXPECT_EQ(catcher.urls.size(), 3) << "the help mark is no link";
}

// Timer2 drives the version check; a short interval brings its first tick now.
TEST_F(MainWindowCommands, Timer2AnnouncesANewVersion)
{
    server.route(
        "/version.txt", [](const MockRequest &) { return MockResponse::text("1=x\r\n2=4.1.0\r\n"); });
    ScopedEnv versionUrl("ORVANE_VERSION_URL", (server.origin() + "/version.txt").toUtf8());
    // The window takes the address as it starts.
    form.reset();
    form = std::make_unique<TForm1>();
    form->timer2().setInterval(50);
    EXPECT_TRUE(waitFor([&] { return !control<QLabel>(*form, "Label13")->isHidden(); }, 10000));
    EXPECT_EQ(control<QLabel>(*form, "Label13")->text(), QStringLiteral("有新版本V4.1.0"));
    EXPECT_EQ(form->http().readTimeoutMs(), 10000);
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
        form = std::make_unique<TForm1>();
        form->show();
    }
    void TearDown() override { form.reset(); }

    QWebEnginePage *page()
    {
        return qobject_cast<QWebEngineView *>(control<QWidget>(*form, "Chromium1"))->page();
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
    std::unique_ptr<TForm1> form;
};

TEST_P(MainWindowLivePage, PageIsVisibleAndRunsItsFramesAndTimers)
{
    const QString url = server.origin() + QStringLiteral("/live");
    form->browser().loadUrl(url);
    ASSERT_TRUE(waitFor([&] { return form->browser().url() == url; }));
    switch (GetParam().history) {
    case PanelHistory::NeverShown:
        break;
    case PanelHistory::ShownThenHidden:
        form->setPanel2Visible(true);
        pumpEvents(300);
        form->setPanel2Visible(false);
        break;
    case PanelHistory::Shown:
        form->setPanel2Visible(true);
        break;
    case PanelHistory::WindowMinimised:
        form->setWindowState(Qt::WindowMinimized);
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
    form->show();
    QWidget *list = control<QTableView>(*form, "StringGrid1")->viewport();
    const auto expectUnderTheList = [&] {
        EXPECT_EQ(
            control<QWidget>(*form, "Chromium1")->parentWidget(), control<QTableView>(*form, "StringGrid1"));
        EXPECT_TRUE(control<QWidget>(*form, "Chromium1")->isVisible());
        EXPECT_FALSE(control<QWidget>(*form, "Chromium1")->isEnabled())
            << "no clicks or keys for a page nobody sees";
        EXPECT_TRUE(list->geometry().contains(control<QWidget>(*form, "Chromium1")->geometry()));
        const QObjectList stack = control<QTableView>(*form, "StringGrid1")->children();
        EXPECT_LT(stack.indexOf(control<QWidget>(*form, "Chromium1")), stack.indexOf(list))
            << "the list must lie above the page";
    };
    expectUnderTheList();

    for (int round = 0; round < 2; ++round) {
        control<QPushButton>(*form, "Button2")->click();
        ASSERT_TRUE(form->isPanel2Visible());
        EXPECT_EQ(control<QWidget>(*form, "Chromium1")->parentWidget(), control<QFrame>(*form, "Panel2"));
        EXPECT_EQ(control<QWidget>(*form, "Chromium1")->geometry(), QRect(-11, 0, 551, 337));
        EXPECT_TRUE(control<QWidget>(*form, "Chromium1")->isVisible());
        EXPECT_TRUE(control<QWidget>(*form, "Chromium1")->isEnabled());
        const QObjectList stack = control<QFrame>(*form, "Panel2")->children();
        for (QWidget *part : { static_cast<QWidget *>(control<QFrame>(*form, "Panel3")),
                 static_cast<QWidget *>(control<QPushButton>(*form, "Button8")),
                 static_cast<QWidget *>(control<QFrame>(*form, "Panel4")),
                 static_cast<QWidget *>(control<QFrame>(*form, "Panel5")) })
            EXPECT_LT(stack.indexOf(control<QWidget>(*form, "Chromium1")), stack.indexOf(part))
                << part->objectName().toStdString();

        control<QPushButton>(*form, "Button2")->click();
        ASSERT_FALSE(form->isPanel2Visible());
        expectUnderTheList();
    }

    // Hiding the whole window leaves the page where the panel says.
    form->setPanel2Visible(true);
    form->hide();
    EXPECT_EQ(control<QWidget>(*form, "Chromium1")->parentWidget(), control<QFrame>(*form, "Panel2"));
    form->show();
    EXPECT_EQ(control<QWidget>(*form, "Chromium1")->parentWidget(), control<QFrame>(*form, "Panel2"));
}

} // namespace

#include "MainWindowTest.moc"
