#include "app/Unit1.h"

#include "app/ExportDialogs.h"
#include "app/QtTimer.h"
#include "app/WebEngineBrowser.h"
#include "data/HttpClient.h"
#include "data/MyFunction.h"
#include "data/ResultTable.h"
#include "data/SqliteSessionStore.h"
#include "engine/CollectionRun.h"
#include "engine/IBrowser.h"
#include "engine/PageBridge.h"
#include "engine/RunController.h"
#include "engine/SessionRecorder.h"
#include "engine/SteadyClock.h"
#include "engine/dituTengxun.h"
#include "export/ExportController.h"
#include "export/VersionCheck.h"
#include "export/vCard.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

// The diagnostic log is for a developer's eyes only; enable it with
// QT_LOGGING_RULES="orvane.memolog.debug=true".
Q_LOGGING_CATEGORY(lcMemoLog, "orvane.memolog", QtWarningMsg)

// Resources compiled into a static library are only linked in when named.
static void initGuiResources()
{
    Q_INIT_RESOURCE(gui);
}

namespace {
// Tahoma, the face the layout was drawn for, does not exist on Linux and has
// no Chinese glyphs anyway; this face has both and comes with the run script.
const QString kFontFamily = QStringLiteral("Noto Sans CJK SC");
constexpr int kFontPixels = 11;

constexpr int kBannerHeight = 57;
constexpr int kPanel1Height = 154;
constexpr int kHeaderRowHeight = 22;
constexpr int kDataRowHeight = 22;
constexpr int kStatusX = 542;
constexpr int kStatusY = 32;

const QColor kCream(255, 251, 240);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);
const QColor kBlue(0, 0, 255);

QFont fontOfPixels(int pixels)
{
    QFont font(kFontFamily);
    font.setPixelSize(pixels);
    return font;
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

void setUnderlined(QWidget *widget)
{
    QFont font = widget->font();
    font.setUnderline(true);
    widget->setFont(font);
}

template <typename T> T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Labels take the size of their text, as the ones the layout was drawn with
// did; only the position is fixed.
QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, int x, int y)
{
    auto *label = named(new QLabel(text, parent), name);
    label->move(x, y);
    label->adjustSize();
    return label;
}

QPushButton *makeButton(
    QWidget *parent, const char *name, const QString &text, int x, int y, int w = 75, int h = 25)
{
    auto *button = named(new QPushButton(text, parent), name);
    button->setGeometry(x, y, w, h);
    button->setAutoDefault(false);
    return button;
}

QLineEdit *makeEdit(QWidget *parent, const char *name, int x, int y, int w, int h = 21)
{
    auto *edit = named(new QLineEdit(parent), name);
    edit->setGeometry(x, y, w, h);
    return edit;
}

QRadioButton *makeRadio(
    QWidget *parent, const char *name, const QString &text, int x, int y, int w, int h = 17)
{
    auto *radio = named(new QRadioButton(text, parent), name);
    radio->setGeometry(x, y, w, h);
    return radio;
}

QCheckBox *makeCheck(QWidget *parent, const char *name, const QString &text, int x, int y, int w, int h = 17)
{
    auto *check = named(new QCheckBox(text, parent), name);
    check->setGeometry(x, y, w, h);
    return check;
}

// A panel without a bevel; opaque, because the browser panel's parts are
// laid over the page to hide it.
QFrame *makePanel(QWidget *parent, const char *name, int x, int y, int w, int h)
{
    auto *panel = named(new QFrame(parent), name);
    panel->setFrameShape(QFrame::NoFrame);
    panel->setAutoFillBackground(true);
    panel->setGeometry(x, y, w, h);
    return panel;
}

} // namespace

TForm1::TForm1(Mode mode, QWidget *parent)
    : QWidget(parent,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_run(std::make_unique<CollectionRun>())
    , m_clock(std::make_unique<SteadyClock>())
    , m_http(std::make_unique<HttpClient>())
    , m_vCard(std::make_unique<TvCard>())
    , m_mode(mode)
{
    initGuiResources();
    setObjectName(QStringLiteral("Form1"));
    setFont(fontOfPixels(kFontPixels));
    setFixedSize(designWidth, designHeight);

    m_table = std::make_unique<ResultTable>(*m_run, *this);
    m_browser = std::make_unique<WebEngineBrowser>();
    IdHTTP1 = m_http.get();
    vCard1 = m_vCard.get();

    createBanner();
    createResultArea();
    createControlPanel();
    createDiagnostics();

    m_timer1 = std::make_unique<QtTimer>(3000, false, [this] { m_controller->Timer1Timer(); });
    Timer1 = m_timer1.get();
    m_controller
        = std::make_unique<RunController>(*m_run, *this, *m_browser, *m_http, *m_timer1, *m_table, *m_clock);
    m_bridge = std::make_unique<PageBridge>(*m_controller);
    m_browser->setEvents(m_bridge.get());
    m_versionCheck = std::make_unique<VersionCheck>(*this, *m_http);
    m_timer2 = std::make_unique<QtTimer>(
        VersionCheck::timer2IntervalMs, true, [this] { m_versionCheck->Timer2Timer(); });
    Timer2 = m_timer2.get();
    m_exportDialogs = std::make_unique<ExportDialogs>(this);
    m_exports = std::make_unique<ExportController>(m_exportDialogs.get(), *m_vCard);
    m_exports->contacts().follow(*m_table);

    bindHandlers();
    FormCreate();

    // Test knob: a shorter run tick for a program the tests start as a child
    // process, which they cannot reach the way they set Timer1 in their own.
    if (const int tickMs = qEnvironmentVariableIntValue("ORVANE_TEST_TICK_MS"); tickMs > 0)
        m_timer1->setInterval(tickMs);

    m_store = std::make_unique<SqliteSessionStore>();
    m_session = std::make_unique<SessionRecorder>(*m_store, *m_controller, *this);
    m_controller->setSession(m_session.get());
    m_session->open(m_dataFolder, m_mode == Mode::Window);
    // The notice and the question come once the window shows the rows the
    // question is about, and once the browser has its first, blank page: a
    // site asked for while that page is still on its way loads without
    // telling it did, and the resumed run would wait for it for ever. An
    // unattended run starts then for the same reason; its notices come with
    // its first tick.
    auto asked = std::make_shared<bool>(false);
    const auto afterShow = [this, asked] {
        if (*asked)
            return;
        *asked = true;
        if (m_mode == Mode::Window)
            m_session->afterShow();
        if (m_onReady)
            m_onReady();
    };
    if (auto *view = qobject_cast<QWebEngineView *>(Chromium1))
        connect(view->page(), &QWebEnginePage::loadFinished, this, afterShow, Qt::SingleShotConnection);
    // An engine that never gets its page up still lets the user hear of it.
    QTimer::singleShot(10000, this, afterShow);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TForm1::~TForm1()
{
    m_timer1->setEnabled(false);
    m_timer2->setEnabled(false);
    m_browser->setEvents(nullptr);
    Panel2->removeEventFilter(this);
    StringGrid1->viewport()->removeEventFilter(this);
    // The controls go first, while the logic they call into still exists.
    const auto widgets = findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *widget : widgets)
        delete widget;
}

void TForm1::createBanner()
{
    Image1 = named(new QLabel(this), "Image1");
    Image1->setScaledContents(true);
    Image1->setPixmap(QPixmap(QStringLiteral(":/gui/banner.png")));
    Image1->setGeometry(0, 0, designWidth, kBannerHeight);

    Label16 = named(
        new QLabel(QStringLiteral("电子地图综合服务搜索/位置大数据采集/地图定位/精准高效"), this), "Label16");
    QFont font = fontOfPixels(32);
    font.setItalic(true);
    Label16->setFont(font);
    setTextColor(Label16, Qt::white);
    Label16->adjustSize();
    // The face's line is taller than the designed 39 pixels; keep the text
    // centred on the strip where the designed box was.
    Label16->move(122, 9 + 39 / 2 - Label16->height() / 2);
}

void TForm1::createResultArea()
{
    StringGrid1 = named(new QTableView(this), "StringGrid1");
    StringGrid1->setModel(m_table.get());
    StringGrid1->setGeometry(0, kBannerHeight, 1121, 416);
    StringGrid1->verticalHeader()->hide();
    StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StringGrid1->verticalHeader()->setDefaultSectionSize(kDataRowHeight);
    StringGrid1->horizontalHeader()->setFixedHeight(kHeaderRowHeight);
    StringGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    StringGrid1->horizontalHeader()->setHighlightSections(false);
    StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // No cell of the table shows as selected.
    StringGrid1->setSelectionMode(QAbstractItemView::NoSelection);
    StringGrid1->setFocusPolicy(Qt::NoFocus);
    StringGrid1->setWordWrap(false);
    connect(m_table.get(), &QAbstractItemModel::headerDataChanged, this, [this] { applyColumnWidths(); });
    connect(m_table.get(), &QAbstractItemModel::modelReset, this, [this] { applyColumnWidths(); });
    applyColumnWidths();

    // The browser panel lies inside the grid, over its right-hand part.
    Panel2 = makePanel(StringGrid1, "Panel2", 530, -36, 551, 377);
    QPalette cream = Panel2->palette();
    cream.setColor(QPalette::Window, kCream);
    Panel2->setPalette(cream);

    // The page lives outside the panel while the panel is hidden, see placeBrowser.
    Chromium1 = named(m_browser->widget(), "Chromium1");

    Button8 = makeButton(Panel2, "Button8", QStringLiteral("刷新页面"), 236, 343);

    Panel3 = makePanel(Panel2, "Panel3", 0, 0, 551, 129);
    Label14 = makeLabel(Panel3, "Label14", QStringLiteral("请求频繁，请输入验证"), 148, 67);
    Label14->setFont(fontOfPixels(13));
    Label14->adjustSize();

    Panel4 = makePanel(Panel2, "Panel4", 200, 98, 351, 279);
    Panel4->hide();

    Panel5 = makePanel(Panel2, "Panel5", 0, 232, 551, 140);
    Edit1 = makeEdit(Panel5, "Edit1", 11, 12, 92);
    Button11 = makeButton(Panel5, "Button11", QStringLiteral("提交"), 121, 12, 57, 19);
    Label15 = makeLabel(Panel5, "Label15", QStringLiteral("（点击验证码可切换验证码）"), 11, 49);
    Panel5->hide();

    Panel2->hide();
    Panel2->raise();
    Panel2->installEventFilter(this);
    StringGrid1->viewport()->installEventFilter(this);
    placeBrowser();
}

// The sites paint their result lists from timers and animation frames, which
// Chromium runs slowly or not at all in a page whose view is hidden. So the
// view is never hidden: while the browser panel is, the view lies under the
// grid's list, which covers it whole, and it moves into the panel, under the
// panel's own parts, whenever the panel is shown.
void TForm1::placeBrowser()
{
    constexpr int width = 551;
    constexpr int height = 337;
    if (!Panel2->isHidden()) {
        if (Chromium1->parentWidget() != Panel2) {
            Chromium1->setParent(Panel2);
            Chromium1->lower();
        }
        Chromium1->setGeometry(-11, 0, width, height);
        // Clicks and keys reach the page only while the user can see it.
        Chromium1->setEnabled(true);
    } else {
        if (Chromium1->parentWidget() != StringGrid1)
            Chromium1->setParent(StringGrid1);
        Chromium1->lower();
        const QRect list = StringGrid1->viewport()->geometry();
        Chromium1->setGeometry(QRect(list.topLeft(), QSize(width, height)).intersected(list));
        Chromium1->setEnabled(false);
    }
    // A widget given a new parent starts out hidden.
    Chromium1->show();
}

void TForm1::createControlPanel()
{
    Panel1 = named(new QFrame(this), "Panel1");
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    Panel1->setGeometry(0, 472, 1121, kPanel1Height);
    QWidget *p = Panel1;

    GaodeRadioBtn = makeRadio(p, "GaodeRadioBtn", QStringLiteral("高德地图"), 3, 6, 69);
    RadioBtn360 = makeRadio(p, "RadioBtn360", QStringLiteral("360地图"), 74, 6, 59);
    BaiduRadioBtn = makeRadio(p, "BaiduRadioBtn", QStringLiteral("百度地图"), 139, 6, 64);
    SogouRadioBtn = makeRadio(p, "SogouRadioBtn", QStringLiteral("搜狗地图"), 209, 6, 64);
    TengxunRadioBtn = makeRadio(p, "TengxunRadioBtn", QStringLiteral("腾讯地图"), 280, 6, 65);
    SogouRadioBtn->setChecked(true);

    cityEdit = makeEdit(p, "cityEdit", 3, 32, 121);
    Label1 = makeLabel(p, "Label1", QStringLiteral("输入省份 城市，如“四川  成都”"), 127, 35);
    keywordEdit = makeEdit(p, "keywordEdit", 3, 57, 121);
    Label2 = makeLabel(p, "Label2", QStringLiteral("输入行业关键词，如“餐饮”"), 127, 60);
    excludeEdit = makeEdit(p, "excludeEdit", 3, 82, 121);
    Label12 = makeLabel(p, "Label12", QStringLiteral("排除的关键词，多个词的用空格分开"), 127, 85);
    CheckBox1 = makeCheck(p, "CheckBox1", QStringLiteral("只采集带手机号的数据"), 3, 109, 141);
    CheckBox2 = makeCheck(p, "CheckBox2", QStringLiteral("过滤没有联系方式的数据"), 150, 109, 150);

    caiji = makeButton(p, "caiji", QStringLiteral("开始采集"), 354, 30);
    stopBtn = makeButton(p, "stopBtn", QStringLiteral("停止采集"), 449, 30);
    stopBtn->setEnabled(false);
    statusLabel = makeLabel(p, "statusLabel", QStringLiteral("    "), kStatusX, kStatusY);
    setTextColor(statusLabel, kRed);

    Label3 = makeLabel(p, "Label3", QStringLiteral("成功采集条数："), 354, 64);
    resultCountEdit = makeEdit(p, "resultCountEdit", 435, 61, 52);
    resultCountEdit->setReadOnly(true);
    Label11 = makeLabel(p, "Label11", QStringLiteral("去重条数："), 502, 65);
    dupCountEdit = makeEdit(p, "dupCountEdit", 559, 61, 52);

    Button1 = makeButton(p, "Button1", QStringLiteral("导出到CSV"), 354, 95);
    Button3 = makeButton(p, "Button3", QStringLiteral("导出到Excel"), 439, 95);
    Button6 = makeButton(p, "Button6", QStringLiteral("导出到vcf"), 521, 95);
    Label7 = makeLabel(p, "Label7", QStringLiteral("??"), 611, 100);
    Label7->setFont(fontOfPixels(13));
    setUnderlined(Label7);
    setTextColor(Label7, kGreen);
    Label7->setCursor(Qt::WhatsThisCursor);
    Label7->setToolTip(QStringLiteral("vcf文件用于导入到手机通讯录"));
    Label7->adjustSize();

    clearBtn = makeButton(p, "clearBtn", QStringLiteral("清空"), 354, 126, 40);

    Label4 = makeLabel(p, "Label4", QString(), 699, 31);
    Label5 = makeLabel(p, "Label5", QString(), 759, 31);
    setUnderlined(Label5);
    setTextColor(Label5, kBlue);
    Label5->setCursor(Qt::PointingHandCursor);
    Label5->setToolTip(QStringLiteral("官网"));
    Label6 = makeLabel(p, "Label6", QString(), 699, 54);

    guideLabel = makeLabel(p, "guideLabel", QStringLiteral("软件使用手册"), 699, 77);
    setUnderlined(guideLabel);
    setTextColor(guideLabel, kBlue);
    guideLabel->setCursor(Qt::PointingHandCursor);
    guideLabel->adjustSize();
    guideLabel->hide();

    Label13 = makeLabel(p, "Label13", QStringLiteral("有新版本"), 699, 106);
    // Its caption carries text from the network: never let it be read as markup.
    Label13->setTextFormat(Qt::PlainText);
    setUnderlined(Label13);
    setTextColor(Label13, kRed);
    Label13->setCursor(Qt::PointingHandCursor);
    Label13->adjustSize();
    Label13->hide();

    Button5 = makeButton(p, "Button5", QStringLiteral("test2"), 1127, 80);
}

void TForm1::createDiagnostics()
{
    Button2 = makeButton(this, "Button2", QStringLiteral("Button2"), 1119, 193);
    Button7 = makeButton(this, "Button7", QStringLiteral("Button7"), 1136, 223);
    Button9 = makeButton(this, "Button9", QStringLiteral("Button9"), 1127, 249);
    Button10 = makeButton(this, "Button10", QStringLiteral("Button10"), 1136, 280);
}

void TForm1::bindHandlers()
{
    connect(caiji, &QPushButton::clicked, this, [this] { m_controller->caijiClick(); });
    connect(stopBtn, &QPushButton::clicked, this, [this] { m_controller->stopBtnClick(); });
    connect(clearBtn, &QPushButton::clicked, this, [this] { m_controller->clearBtnClick(); });
    // Each export writes the table as it is at the click; collecting goes on.
    const auto exportAs = [this](ExportFormat format) {
        m_exports->exportTable(format, m_table->snapshot(), keywordEdit->text(), cityEdit->text());
    };
    connect(Button1, &QPushButton::clicked, this, [exportAs] { exportAs(ExportFormat::Csv); });
    connect(Button3, &QPushButton::clicked, this, [exportAs] { exportAs(ExportFormat::Xlsx); });
    connect(Button6, &QPushButton::clicked, this, [exportAs] { exportAs(ExportFormat::Vcf); });
    connect(Button8, &QPushButton::clicked, this, &TForm1::Button8Click);
    connect(Button11, &QPushButton::clicked, this, &TForm1::Button11Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button10, &QPushButton::clicked, this, &TForm1::Button10Click);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    for (QLabel *link : { Label5, guideLabel, Label13 })
        link->installEventFilter(this);
}

void TForm1::applyColumnWidths()
{
    for (int column = 0; column < ResultTable::ColumnCount; ++column) {
        const int width = m_table->columnWidth(column);
        if (width < 0) {
            StringGrid1->hideColumn(column);
        } else {
            StringGrid1->showColumn(column);
            StringGrid1->setColumnWidth(column, width);
        }
    }
}

void TForm1::alignControls()
{
    const int w = width();
    const int h = height();
    Image1->setGeometry(0, 0, w, kBannerHeight);
    Panel1->setGeometry(0, h - kPanel1Height, w, kPanel1Height);
    StringGrid1->setGeometry(0, kBannerHeight, w, qMax(0, h - kBannerHeight - kPanel1Height));
}

void TForm1::placeMakerLabels()
{
    Label4->adjustSize();
    Label5->adjustSize();
    Label6->adjustSize();
    // The maker's name is wider in this face than the layout allowed for;
    // keep the address after it instead of over it.
    Label5->move(qMax(759, Label4->geometry().right() + 7), 31);
}

void TForm1::FormCreate()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const int screenHeight = screen->geometry().height();
        if (screenHeight < 800)
            setFixedHeight(screenHeight - 200);
    }
    setWindowTitle(decodeStoredText(ProductNameText()) + QStringLiteral(" V") + appVersion());

    Label4->setText(decodeStoredText(MakerNameText()));
    Label5->setText(decodeStoredText(MakerSiteAddress()));
    Label6->setText(decodeStoredText(ContactLineText()));
    placeMakerLabels();

    m_table->InitDataQQTable();
    m_run->rowCount = 0;
    if (m_dataFolder.isEmpty())
        initDataFolder();
    alignControls();

    const QString regionFile = m_dataFolder + QStringLiteral("/cityarea.txt");
    if (!QFileInfo::exists(regionFile))
        saveResourceToFile(QStringLiteral("cityarea"), QStringLiteral("prd"), regionFile);
}

QString TForm1::dataFolderPath(bool make)
{
    QString base = qEnvironmentVariable("APPDATA");
    if (base.isEmpty() || !QFileInfo(base).isDir()) {
        // The per-user data folder of this desktop; unlike a drive root it may
        // not exist yet on a fresh account, so it is made whole.
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (make)
            QDir().mkpath(base);
    }
    const QString path = QDir::cleanPath(base + QStringLiteral("/VintorDitu"));
    if (make)
        ensureDirectory(path);
    return path;
}

void TForm1::initDataFolder()
{
    m_dataFolder = dataFolderPath(true);
    m_controller->setDataFolder(m_dataFolder);
}

void TForm1::closeBrowserWindow()
{
    m_controller->closeBrowserWindow();
}

void TForm1::Button8Click()
{
    if (m_browser->exists())
        m_browser->reload();
}

void TForm1::Button2Click()
{
    Panel2->setVisible(Panel2->isHidden());
}

void TForm1::Button10Click()
{
    Panel2->show();
    Panel2->repaint();
}

void TForm1::Button5Click()
{
    closeBrowserWindow();
}

void TForm1::Button11Click()
{
    m_controller->tengxun().Button11Click();
}

void TForm1::setExportPrompts(IExportPrompts *prompts)
{
    m_exports->setPrompts(prompts ? prompts : m_exportDialogs.get());
}

IBrowser &TForm1::browser()
{
    return *m_browser;
}

QString TForm1::cityText() const
{
    return cityEdit->text();
}

QString TForm1::keywordText() const
{
    return keywordEdit->text();
}

QString TForm1::excludeText() const
{
    return excludeEdit->text();
}

bool TForm1::mobileOnly() const
{
    return CheckBox1->isChecked();
}

bool TForm1::requireContact() const
{
    return CheckBox2->isChecked();
}

QString TForm1::resultCountText() const
{
    return resultCountEdit->text();
}

void TForm1::setResultCountText(const QString &text)
{
    resultCountEdit->setText(text);
}

QString TForm1::dupCountText() const
{
    return dupCountEdit->text();
}

void TForm1::setDupCountText(const QString &text)
{
    dupCountEdit->setText(text);
}

int TForm1::selectedProvider() const
{
    const std::pair<const QRadioButton *, int> order[] = {
        { GaodeRadioBtn, ProviderGaode },
        { RadioBtn360, Provider360 },
        { BaiduRadioBtn, ProviderBaidu },
        { SogouRadioBtn, ProviderSogou },
        { TengxunRadioBtn, ProviderTengxun },
    };
    for (const auto &[radio, code] : order) {
        if (radio->isChecked())
            return code;
    }
    return ProviderNone;
}

QString TForm1::startCaption() const
{
    return caiji->text();
}

void TForm1::setStartCaption(const QString &caption)
{
    caiji->setText(caption);
}

void TForm1::setStartEnabled(bool enabled)
{
    caiji->setEnabled(enabled);
}

bool TForm1::isStopEnabled() const
{
    return stopBtn->isEnabled();
}

void TForm1::setStopEnabled(bool enabled)
{
    stopBtn->setEnabled(enabled);
}

void TForm1::setStatusText(const QString &text)
{
    // The label has the room up to the maker's name beside it. A line that
    // would run into it loses the middle of what follows its first two words
    // ("正在采集 3/12"), so that the count and the keyword stay in sight; the
    // whole text is in the tip.
    const int room = Label4->x() - kStatusX - 3;
    const QFontMetrics metrics(statusLabel->font());
    QStringList lines = text.split(QLatin1Char('\n'));
    bool cut = false;
    for (QString &line : lines) {
        if (metrics.horizontalAdvance(line) <= room)
            continue;
        cut = true;
        const int head = int(line.indexOf(QLatin1Char(' '), line.indexOf(QLatin1Char(' ')) + 1)) + 1;
        const QString kept = line.left(head);
        line = kept
            + metrics.elidedText(line.mid(head), Qt::ElideMiddle, room - metrics.horizontalAdvance(kept));
    }
    statusLabel->setText(lines.join(QLatin1Char('\n')));
    statusLabel->setToolTip(cut ? text : QString());
    statusLabel->adjustSize();
    // A second line (the time left) lifts the label clear of the count box below.
    statusLabel->move(kStatusX, qMin(kStatusY, dupCountEdit->y() - 1 - statusLabel->height()));
}

bool TForm1::isPanel2Visible() const
{
    return !Panel2->isHidden();
}

void TForm1::setPanel2Visible(bool visible)
{
    Panel2->setVisible(visible);
}

void TForm1::setPanel4Visible(bool visible)
{
    Panel4->setVisible(visible);
}

void TForm1::setPanel5Visible(bool visible)
{
    Panel5->setVisible(visible);
}

QString TForm1::verifyCodeText() const
{
    return Edit1->text();
}

void TForm1::setVerifyCodeText(const QString &text)
{
    Edit1->setText(text);
}

QString TForm1::newVersionCaption() const
{
    return Label13->text();
}

void TForm1::showNewVersion(const QString &caption)
{
    Label13->setText(caption);
    Label13->adjustSize();
    Label13->show();
}

void TForm1::openUrl(const QString &url)
{
    QDesktopServices::openUrl(QUrl(url));
}

void TForm1::showMessage(const QString &text)
{
    if (m_messageSink) {
        m_messageSink(text);
        return;
    }
    QMessageBox::information(this, QStringLiteral("提示"), text);
}

void TForm1::addMemoLog(const QString &line, int level)
{
    qCDebug(lcMemoLog).noquote() << level << line;
}

void TForm1::showRunSettings(const SessionRun &run)
{
    const std::pair<QRadioButton *, int> sites[] = {
        { GaodeRadioBtn, ProviderGaode },
        { RadioBtn360, Provider360 },
        { BaiduRadioBtn, ProviderBaidu },
        { SogouRadioBtn, ProviderSogou },
        { TengxunRadioBtn, ProviderTengxun },
    };
    for (const auto &[radio, code] : sites) {
        if (code == run.site)
            radio->setChecked(true);
    }
    cityEdit->setText(run.region);
    keywordEdit->setText(run.keyword);
    excludeEdit->setText(run.exclude);
    CheckBox1->setChecked(run.mobileOnly);
    CheckBox2->setChecked(run.requireContact);
}

bool TForm1::askResume(const QString &question)
{
    // Test knob: "yes" or "no" answers without a box, for a program the
    // tests start as a child process and cannot click in.
    const QString answer = qEnvironmentVariable("ORVANE_TEST_RESUME_ANSWER").trimmed().toLower();
    if (answer == QLatin1String("yes") || answer == QLatin1String("no"))
        return answer == QLatin1String("yes");
    QMessageBox box(
        QMessageBox::Question, QStringLiteral("提示"), question, QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

void TForm1::showNotice(const QString &text)
{
    if (m_messageSink) {
        m_messageSink(text);
        return;
    }
    // Not modal: the run goes on behind it, and nothing waits for the click.
    auto *box
        = new QMessageBox(QMessageBox::Information, QStringLiteral("提示"), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("sessionNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (m_onClose) {
        // An unattended run ends by its own path, which writes its files first.
        event->ignore();
        m_onClose();
        return;
    }
    // Closing is always allowed, also in the middle of a run, and never waits
    // for an answer.
    m_controller->abandonFetch();
    m_versionCheck->abandon();
    event->accept();
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (Panel1)
        alignControls();
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // Hide and show events also come when the whole window is hidden or
    // shown; only the panel's own state decides where the page lies.
    if (watched == Panel2 && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        const bool inPanel = Chromium1->parentWidget() == Panel2;
        if (inPanel == Panel2->isHidden())
            placeBrowser();
    }
    if (watched == StringGrid1->viewport()
        && (event->type() == QEvent::Resize || event->type() == QEvent::Move) && Panel2->isHidden())
        placeBrowser();
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched == Label5)
            m_versionCheck->Label5Click();
        else if (watched == guideLabel)
            m_versionCheck->guideLabelClick();
        else if (watched == Label13)
            m_versionCheck->Label13Click();
    }
    return QWidget::eventFilter(watched, event);
}
