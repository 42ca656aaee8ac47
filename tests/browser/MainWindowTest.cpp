#include "BrowserTestSupport.h"
#include "app/QtTimer.h"
#include "app/Unit1.h"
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
#include <gtest/gtest.h>
#include <memory>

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

struct ControlRow
{
    const char *name;
    QWidget *(*member)(TForm1 &);
    const char *parent;
    QString caption;
    bool visible;
    bool enabled;
    int x;
    int y; // x < -1000: the position is not fixed by the layout alone
};
void PrintTo(const ControlRow &row, std::ostream *os)
{
    *os << row.name;
}

#define MEMBER(m) [](TForm1 &f) -> QWidget * { return f.m; }
#define ROW(m, parent, caption, visible, enabled, x, y)                                                      \
    ControlRow                                                                                               \
    {                                                                                                        \
#m, MEMBER(m), parent, caption, visible, enabled, x, y                                               \
    }
constexpr int Free = -10000;

const ControlRow kControls[] = {
    ROW(Image1, "Form1", QString(), true, true, 0, 0),
    ROW(Label16, "Form1", QStringLiteral("电子地图综合服务搜索/位置大数据采集/地图定位/精准高效"), true, true,
        122, Free),
    ROW(StringGrid1, "Form1", QString(), true, true, 0, 57),
    ROW(Panel2, "StringGrid1", QString(), false, true, 530, -36),
    // Under the grid's list until the panel is shown (see MainWindowLivePage).
    ROW(Chromium1, "StringGrid1", QString(), true, false, Free, Free),
    ROW(Button8, "Panel2", QStringLiteral("刷新页面"), true, true, 236, 343),
    ROW(Panel3, "Panel2", QString(), true, true, 0, 0),
    ROW(Label14, "Panel3", QStringLiteral("请求频繁，请输入验证"), true, true, 148, 67),
    ROW(Panel4, "Panel2", QString(), false, true, 200, 98),
    ROW(Panel5, "Panel2", QString(), false, true, 0, 232),
    ROW(Edit1, "Panel5", QString(), true, true, 11, 12),
    ROW(Button11, "Panel5", QStringLiteral("提交"), true, true, 121, 12),
    ROW(Label15, "Panel5", QStringLiteral("（点击验证码可切换验证码）"), true, true, 11, 49),
    ROW(Panel1, "Form1", QString(), true, true, 0, Free),
    ROW(GaodeRadioBtn, "Panel1", QStringLiteral("高德地图"), true, true, 3, 6),
    ROW(RadioBtn360, "Panel1", QStringLiteral("360地图"), true, true, 74, 6),
    ROW(BaiduRadioBtn, "Panel1", QStringLiteral("百度地图"), true, true, 139, 6),
    ROW(SogouRadioBtn, "Panel1", QStringLiteral("搜狗地图"), true, true, 209, 6),
    ROW(TengxunRadioBtn, "Panel1", QStringLiteral("腾讯地图"), true, true, 280, 6),
    ROW(cityEdit, "Panel1", QString(), true, true, 3, 32),
    ROW(Label1, "Panel1", QStringLiteral("输入省份 城市，如“四川  成都”"), true, true, 127, 35),
    ROW(keywordEdit, "Panel1", QString(), true, true, 3, 57),
    ROW(Label2, "Panel1", QStringLiteral("输入行业关键词，如“餐饮”"), true, true, 127, 60),
    ROW(excludeEdit, "Panel1", QString(), true, true, 3, 82),
    ROW(Label12, "Panel1", QStringLiteral("排除的关键词，多个词的用空格分开"), true, true, 127, 85),
    ROW(CheckBox1, "Panel1", QStringLiteral("只采集带手机号的数据"), true, true, 3, 109),
    ROW(CheckBox2, "Panel1", QStringLiteral("过滤没有联系方式的数据"), true, true, 150, 109),
    ROW(caiji, "Panel1", QStringLiteral("开始采集"), true, true, 354, 30),
    ROW(stopBtn, "Panel1", QStringLiteral("停止采集"), true, false, 449, 30),
    ROW(statusLabel, "Panel1", QStringLiteral("    "), true, true, 542, 32),
    ROW(Label3, "Panel1", QStringLiteral("成功采集条数："), true, true, 354, 64),
    ROW(resultCountEdit, "Panel1", QString(), true, true, 435, 61),
    ROW(Label11, "Panel1", QStringLiteral("去重条数："), true, true, 502, 65),
    ROW(dupCountEdit, "Panel1", QString(), true, true, 559, 61),
    ROW(Button1, "Panel1", QStringLiteral("导出到CSV"), true, true, 354, 95),
    ROW(Button3, "Panel1", QStringLiteral("导出到Excel"), true, true, 439, 95),
    ROW(Button6, "Panel1", QStringLiteral("导出到vcf"), true, true, 521, 95),
    ROW(Label7, "Panel1", QStringLiteral("??"), true, true, 611, 100),
    ROW(clearBtn, "Panel1", QStringLiteral("清空"), true, true, 354, 126),
    ROW(Label4, "Panel1", decodeStoredText(MakerNameText()), true, true, 699, 31),
    ROW(Label5, "Panel1", decodeStoredText(MakerSiteAddress()), true, true, Free, 31),
    ROW(Label6, "Panel1", decodeStoredText(ContactLineText()), true, true, 699, 54),
    ROW(guideLabel, "Panel1", QStringLiteral("软件使用手册"), false, true, 699, 77),
    ROW(Label13, "Panel1", QStringLiteral("有新版本"), false, true, 699, 106),
    ROW(Button2, "Form1", QStringLiteral("Button2"), true, true, 1119, 193),
    ROW(Button7, "Form1", QStringLiteral("Button7"), true, true, 1136, 223),
    ROW(Button9, "Form1", QStringLiteral("Button9"), true, true, 1127, 249),
    ROW(Button10, "Form1", QStringLiteral("Button10"), true, true, 1136, 280),
    ROW(Button5, "Panel1", QStringLiteral("test2"), true, true, 1127, 80),
};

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

class MainWindowControls : public SharedWindow, public testing::WithParamInterface<ControlRow>
{
};

TEST_P(MainWindowControls, ExistsWithCaptionParentAndInitialState)
{
    const ControlRow &row = GetParam();
    QWidget *byName = form().findChild<QWidget *>(QString::fromLatin1(row.name));
    ASSERT_NE(byName, nullptr) << "no control named " << row.name;
    EXPECT_EQ(row.member(form()), byName) << "the member and the named control differ";
    ASSERT_NE(byName->parentWidget(), nullptr);
    EXPECT_EQ(byName->parentWidget()->objectName(), QString::fromLatin1(row.parent));
    EXPECT_EQ(captionOf(byName), row.caption);
    EXPECT_EQ(!byName->isHidden(), row.visible);
    EXPECT_EQ(byName->isEnabled(), row.enabled);
    EXPECT_EQ(byName->x(), row.x == Free ? byName->x() : row.x);
    EXPECT_EQ(byName->y(), row.y == Free ? byName->y() : row.y);
}

INSTANTIATE_TEST_SUITE_P(Layout, MainWindowControls, testing::ValuesIn(kControls),
    [](const testing::TestParamInfo<ControlRow> &info) { return std::string(info.param.name); });

using MainWindowLayout = SharedWindow;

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

TEST_F(MainWindowLayout, GridFillsTheHeightBetweenBannerAndControlPanel)
{
    const int h = form().height();
    EXPECT_EQ(form().Panel1->geometry(), QRect(0, h - 154, TForm1::designWidth, 154));
    EXPECT_EQ(form().StringGrid1->geometry(), QRect(0, 57, TForm1::designWidth, h - 57 - 154));
    EXPECT_EQ(form().Image1->geometry(), QRect(0, 0, TForm1::designWidth, 57));
}

TEST_F(MainWindowLayout, BannerPictureIsLoaded)
{
    const QPixmap banner = form().Image1->pixmap();
    ASSERT_FALSE(banner.isNull());
    EXPECT_EQ(banner.size(), QSize(1121, 57));
}

TEST_F(MainWindowLayout, MakerLabelsDoNotOverlap)
{
    EXPECT_GE(form().Label5->x(), 759);
    EXPECT_GT(form().Label5->x(), form().Label4->geometry().right());
}

// The status of a sweep far into a long city and keyword, with the time left.
TEST_F(MainWindowLayout, StatusOfASweepStaysClearOfItsNeighboursAndKeepsCountAndKeyword)
{
    const QString status
        = QStringLiteral("正在采集 113/124 鄂尔多斯 伊金霍洛旗 汽车美容装潢\n剩余约2小时35分钟");
    form().setStatusText(status);
    const QRect label = form().statusLabel->geometry();
    EXPECT_LT(label.right(), form().Label4->x()) << "runs into the maker's name";
    EXPECT_LT(label.bottom(), form().dupCountEdit->y()) << "runs into the duplicates box";
    EXPECT_GT(label.bottom(), form().stopBtn->y()) << "two lines, both beside the buttons";
    const QStringList shown = form().statusLabel->text().split(QLatin1Char('\n'));
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown.first().startsWith(QStringLiteral("正在采集 113/124 "))) << shown.first().toStdString();
    EXPECT_TRUE(shown.first().endsWith(QStringLiteral("装潢"))) << shown.first().toStdString();
    EXPECT_EQ(shown.last(), QStringLiteral("剩余约2小时35分钟"));
    EXPECT_EQ(form().statusLabel->toolTip(), status);

    // A short status stands where the layout puts it, whole, without a tip.
    form().setStatusText(QStringLiteral("已完成"));
    EXPECT_EQ(form().statusLabel->pos(), QPoint(542, 32));
    EXPECT_EQ(form().statusLabel->text(), QStringLiteral("已完成"));
    EXPECT_TRUE(form().statusLabel->toolTip().isEmpty());
    form().setStatusText(QStringLiteral("    "));
}

TEST_F(MainWindowLayout, LinksAndHintsLookTheirPart)
{
    EXPECT_EQ(form().Label7->toolTip(), QStringLiteral("vcf文件用于导入到手机通讯录"));
    EXPECT_EQ(form().Label7->cursor().shape(), Qt::WhatsThisCursor);
    EXPECT_TRUE(form().Label7->font().underline());
    EXPECT_EQ(form().Label5->toolTip(), QStringLiteral("官网"));
    for (QLabel *link : { form().Label5, form().guideLabel, form().Label13 }) {
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor) << link->objectName().toStdString();
        EXPECT_TRUE(link->font().underline()) << link->objectName().toStdString();
    }
    EXPECT_EQ(form().statusLabel->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(form().Label13->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(form().Label5->palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_TRUE(form().resultCountEdit->isReadOnly());
    EXPECT_FALSE(form().dupCountEdit->isReadOnly());
}

TEST_F(MainWindowLayout, GridHasTheDesignedHeaderAndColumns)
{
    QTableView *grid = form().StringGrid1;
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
    EXPECT_EQ(form().Timer1->interval(), 3000);
    EXPECT_FALSE(form().Timer1->isEnabled());
    EXPECT_EQ(form().Timer2->interval(), 180000);
    EXPECT_TRUE(form().Timer2->isEnabled());
}

struct ProviderRow
{
    const char *name;
    QRadioButton *(*radio)(TForm1 &);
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
    GetParam().radio(form())->setChecked(true);
    EXPECT_EQ(form().selectedProvider(), GetParam().code);
    form().SogouRadioBtn->setChecked(true);
}

INSTANTIATE_TEST_SUITE_P(Sites, MainWindowProviders,
    testing::Values(ProviderRow { "Gaode", [](TForm1 &f) { return f.GaodeRadioBtn; }, ProviderGaode },
        ProviderRow { "So360", [](TForm1 &f) { return f.RadioBtn360; }, Provider360 },
        ProviderRow { "Baidu", [](TForm1 &f) { return f.BaiduRadioBtn; }, ProviderBaidu },
        ProviderRow { "Sogou", [](TForm1 &f) { return f.SogouRadioBtn; }, ProviderSogou },
        ProviderRow { "Tengxun", [](TForm1 &f) { return f.TengxunRadioBtn; }, ProviderTengxun }),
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
    form->Button2->click();
    EXPECT_TRUE(form->isPanel2Visible());
    EXPECT_FALSE(form->Panel2->isHidden());
    form->Button2->click();
    EXPECT_FALSE(form->isPanel2Visible());
}

TEST_F(MainWindowCommands, Button10ShowsTheBrowserPanelEveryTime)
{
    form->Button10->click();
    EXPECT_TRUE(form->isPanel2Visible());
    form->Button10->click();
    EXPECT_TRUE(form->isPanel2Visible());
    EXPECT_FALSE(form->Panel3->isHidden()) << "the cover stays over the page";
}

TEST_F(MainWindowCommands, Button5BlanksThePage)
{
    const QString page = server.origin() + QStringLiteral("/page");
    form->browser().loadUrl(page);
    ASSERT_TRUE(waitForUrl(page));
    form->Button5->click();
    EXPECT_TRUE(waitForUrl(QStringLiteral("about:blank")));
}

// Every load end of the main frame moves a starting run's step on by one, so
// the step counts the loads; the server counts the page's requests.
TEST_F(MainWindowCommands, Button8ReloadsTheCurrentPage)
{
    form->Button8->click(); // before anything was loaded: must simply not fail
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
    form->Button8->click();
    EXPECT_TRUE(waitFor([&] { return pageRequests() == 2; }));
    EXPECT_TRUE(waitFor([&] { return form->run().currentStep.load() == -9; }));
    EXPECT_EQ(form->browser().url(), page);
}

// The window has its exports read the numbers of the table's rows in the
// background as they come, and again when rows are put back.
TEST_F(MainWindowCommands, ExportsFindTheNumbersOfTheTableReadAhead)
{
    form->table().addRowToTable(QStringLiteral("老码头"), QStringLiteral("13812345678"), QStringLiteral("路1号"),
                                QStringLiteral("四川 成都"), QStringLiteral("火锅"));
    form->table().addRowToTable(QStringLiteral("小龙坎"), QStringLiteral("028-85550001"), QStringLiteral("路2号"),
                                QStringLiteral("四川 成都"), QStringLiteral("火锅"));
    ContactCache &contacts = form->exports().contacts();
    ASSERT_TRUE(contacts.waitUntilIdle(30000));
    EXPECT_EQ(contacts.size(), 2);
    ContactFields fields;
    ASSERT_TRUE(contacts.find(1, QStringLiteral("028-85550001"), &fields));
    EXPECT_EQ(QString::fromUtf8(fields.fixedColumn()), QStringLiteral("028-85550001"));

    form->table().restoreRows({ { "1", "德庄", "010 6525 3310", "a", "r", "k" } });
    ASSERT_TRUE(contacts.waitUntilIdle(30000));
    EXPECT_EQ(contacts.size(), 1);
    ASSERT_TRUE(contacts.find(0, QStringLiteral("010 6525 3310"), &fields));
    EXPECT_EQ(QString::fromUtf8(fields.fixedColumn()), QStringLiteral("010-65253310"));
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
    form->cityEdit->setText(QString::fromUtf8(GetParam().city));
    form->keywordEdit->setText(QString::fromUtf8(GetParam().keyword));
    form->caiji->click();
    pumpEvents(200);
    EXPECT_FALSE(form->Timer1->isEnabled());
    EXPECT_EQ(form->caiji->text(), QStringLiteral("开始采集"));
    EXPECT_TRUE(form->caiji->isEnabled());
    EXPECT_FALSE(form->stopBtn->isEnabled());
    EXPECT_EQ(form->statusLabel->text(), QStringLiteral("    "));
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
    ASSERT_EQ(form->resultCountEdit->text(), QStringLiteral("1"));

    form->cityEdit->setText(QStringLiteral("四川 成都"));
    form->keywordEdit->setText(QStringLiteral("餐饮"));
    form->caiji->click();
    EXPECT_TRUE(form->Timer1->isEnabled());
    EXPECT_EQ(form->caiji->text(), QStringLiteral("正在采集"));
    EXPECT_FALSE(form->caiji->isEnabled());
    EXPECT_TRUE(form->stopBtn->isEnabled());
    EXPECT_EQ(form->statusLabel->text(),
        QStringLiteral("正在采集 1/%1 成都 餐饮").arg(form->run().plannedSearches.size() + 1));
    EXPECT_EQ(form->run().ProviderCode.load(), int(ProviderSogou));
    EXPECT_FALSE(form->run().plannedSearches.isEmpty()) << "the region file in the data folder was read";
    EXPECT_TRUE(waitForUrl(server.origin() + QStringLiteral("/")));

    form->clearBtn->click();
    EXPECT_EQ(form->table().cell(2, 1), QStringLiteral("店一")) << "no clearing during a run";
    EXPECT_EQ(form->run().rowCount, 1);

    form->stopBtn->click();
    EXPECT_FALSE(form->Timer1->isEnabled());
    EXPECT_EQ(form->Timer1->interval(), 3000);
    EXPECT_EQ(form->caiji->text(), QStringLiteral("开始采集"));
    EXPECT_TRUE(form->caiji->isEnabled());
    EXPECT_FALSE(form->stopBtn->isEnabled());
    EXPECT_EQ(form->statusLabel->text(), QStringLiteral("已完成"));
    EXPECT_TRUE(waitForUrl(QStringLiteral("about:blank")));
    EXPECT_EQ(form->table().cell(2, 1), QStringLiteral("店一")) << "stopping keeps the rows";

    form->clearBtn->click();
    EXPECT_EQ(form->table().gridRowCount(), 2);
    EXPECT_EQ(form->table().cell(2, 1), QString());
    EXPECT_EQ(form->run().rowCount, 0);
    EXPECT_EQ(form->resultCountEdit->text(), QString());
    EXPECT_EQ(form->dupCountEdit->text(), QString());
    EXPECT_EQ(form->statusLabel->text(), QStringLiteral("  "));
}

TEST_F(MainWindowCommands, WindowClosesInTheMiddleOfARun)
{
    form->cityEdit->setText(QStringLiteral("四川 成都"));
    form->keywordEdit->setText(QStringLiteral("餐饮"));
    form->show();
    form->caiji->click();
    ASSERT_TRUE(form->Timer1->isEnabled());
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->isVisible());
}

TEST_F(MainWindowCommands, VerificationPanelsFollowTheWindowState)
{
    form->setPanel2Visible(true);
    form->setPanel4Visible(true);
    form->setPanel5Visible(true);
    EXPECT_FALSE(form->Panel4->isHidden());
    EXPECT_FALSE(form->Panel5->isHidden());
    form->setVerifyCodeText(QStringLiteral("ab12"));
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("ab12"));
    EXPECT_EQ(form->verifyCodeText(), QStringLiteral("ab12"));
    form->setPanel4Visible(false);
    form->setPanel5Visible(false);
    form->setPanel2Visible(false);
    EXPECT_TRUE(form->Panel4->isHidden());
    EXPECT_TRUE(form->Panel5->isHidden());
    EXPECT_FALSE(form->isPanel2Visible());
}

TEST_F(MainWindowCommands, Button11SubmitsTheCodeAndHidesTheVerificationPanels)
{
    form->Panel2->show();
    form->Panel4->show();
    form->Panel5->show();
    form->Edit1->setText(QStringLiteral("ab12"));
    form->run().currentStep = 20;
    form->Button11->click();
    EXPECT_TRUE(form->Panel2->isHidden());
    EXPECT_TRUE(form->Panel4->isHidden());
    EXPECT_TRUE(form->Panel5->isHidden());
    EXPECT_EQ(form->Edit1->text(), QString());
    EXPECT_EQ(form->run().currentStep.load(), 3);
}

TEST_F(MainWindowCommands, NewVersionLinkAppearsWithItsCaption)
{
    EXPECT_EQ(form->newVersionCaption(), QStringLiteral("有新版本"));
    form->showNewVersion(QStringLiteral("有新版本V4.1.0"));
    EXPECT_FALSE(form->Label13->isHidden());
    EXPECT_EQ(form->Label13->text(), QStringLiteral("有新版本V4.1.0"));
    EXPECT_GE(form->Label13->width(), form->Label13->sizeHint().width())
        << "the longer caption is not cut off";
}

// The version comes from the network: whatever it holds is shown as text.
TEST_F(MainWindowCommands, NewVersionCaptionIsNeverMarkup)
{
    const QString caption = QStringLiteral("有新版本V<b>4.1</b><img src=\"x\">");
    form->showNewVersion(caption);
    EXPECT_EQ(form->Label13->textFormat(), Qt::PlainText);
    EXPECT_EQ(form->Label13->text(), caption);
    QLabel literal(caption);
    literal.setFont(form->Label13->font());
    literal.setTextFormat(Qt::PlainText);
    EXPECT_EQ(form->Label13->sizeHint().width(), literal.sizeHint().width());
}

struct ExportRow
{
    const char *name;
    QPushButton *(*button)(TForm1 &);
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
    row.button(*form)->click();
    ASSERT_TRUE(waitFor([&] { return !prompts.notices.isEmpty(); }, 20000));
    ASSERT_EQ(prompts.questions.size(), 1);
    EXPECT_EQ(prompts.questions.first().caption, QString::fromUtf8(row.caption));
    EXPECT_TRUE(prompts.notices.first().startsWith(QStringLiteral("已导出 1 条数据到")))
        << prompts.notices.first().toStdString();
    const QByteArray bytes = readAll(prompts.fileName);
    EXPECT_TRUE(bytes.startsWith(row.magic)) << bytes.left(40).toStdString();
    if (row.magic != "PK")
        EXPECT_TRUE(QString::fromUtf8(bytes).contains(QStringLiteral("店一")));
    EXPECT_EQ(form->vCard1->vContacts.Count(), 0) << "the window keeps no contacts after an export";
    form->setExportPrompts(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Buttons, MainWindowExports,
    testing::Values(
        ExportRow { "Csv", [](TForm1 &f) { return f.Button1; }, "导出到CSV", "csv", QByteArray() },
        ExportRow { "Excel", [](TForm1 &f) { return f.Button3; }, "导出到Excel", "xlsx", "PK" },
        ExportRow { "Vcf", [](TForm1 &f) { return f.Button6; }, "导出到vcf", "vcf", "BEGIN:VCARD" }),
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
    form->Button1->click();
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
    clickLabel(form->Label5);
    clickLabel(form->guideLabel);
    clickLabel(form->Label13);
    EXPECT_EQ(catcher.urls,
        (QStringList { decodeStoredText(MakerSiteAddress()), decodeStoredText(GuideAddress()),
            decodeStoredText(DownloadAddress()) }));
    clickLabel(form->Label7);
    EXPECT_EQ(catcher.urls.size(), 3) << "the help mark is no link";
}

// Timer2 drives the version check; a short interval brings its first tick now.
TEST_F(MainWindowCommands, Timer2AnnouncesANewVersion)
{
    server.route(
        "/version.txt", [](const MockRequest &) { return MockResponse::text("1=x\r\n2=4.1.0\r\n"); });
    ScopedEnv versionUrl("ORVANE_VERSION_URL", (server.origin() + "/version.txt").toUtf8());
    form->Timer2->setInterval(50);
    EXPECT_TRUE(waitFor([&] { return !form->Label13->isHidden(); }, 10000));
    EXPECT_EQ(form->Label13->text(), QStringLiteral("有新版本V4.1.0"));
    EXPECT_EQ(form->IdHTTP1->readTimeoutMs(), 10000);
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

    QWebEnginePage *page() { return qobject_cast<QWebEngineView *>(form->Chromium1)->page(); }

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
    QWidget *list = form->StringGrid1->viewport();
    const auto expectUnderTheList = [&] {
        EXPECT_EQ(form->Chromium1->parentWidget(), form->StringGrid1);
        EXPECT_TRUE(form->Chromium1->isVisible());
        EXPECT_FALSE(form->Chromium1->isEnabled()) << "no clicks or keys for a page nobody sees";
        EXPECT_TRUE(list->geometry().contains(form->Chromium1->geometry()));
        const QObjectList stack = form->StringGrid1->children();
        EXPECT_LT(stack.indexOf(form->Chromium1), stack.indexOf(list)) << "the list must lie above the page";
    };
    expectUnderTheList();

    for (int round = 0; round < 2; ++round) {
        form->Button2->click();
        ASSERT_TRUE(form->isPanel2Visible());
        EXPECT_EQ(form->Chromium1->parentWidget(), form->Panel2);
        EXPECT_EQ(form->Chromium1->geometry(), QRect(-11, 0, 551, 337));
        EXPECT_TRUE(form->Chromium1->isVisible());
        EXPECT_TRUE(form->Chromium1->isEnabled());
        const QObjectList stack = form->Panel2->children();
        for (QWidget *part : { static_cast<QWidget *>(form->Panel3), static_cast<QWidget *>(form->Button8),
                 static_cast<QWidget *>(form->Panel4), static_cast<QWidget *>(form->Panel5) })
            EXPECT_LT(stack.indexOf(form->Chromium1), stack.indexOf(part))
                << part->objectName().toStdString();

        form->Button2->click();
        ASSERT_FALSE(form->isPanel2Visible());
        expectUnderTheList();
    }

    // Hiding the whole window leaves the page where the panel says.
    form->setPanel2Visible(true);
    form->hide();
    EXPECT_EQ(form->Chromium1->parentWidget(), form->Panel2);
    form->show();
    EXPECT_EQ(form->Chromium1->parentWidget(), form->Panel2);
}

} // namespace

#include "MainWindowTest.moc"
