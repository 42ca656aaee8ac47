#include "app/Unit1.h"

#include "app/ExportDialogs.h"
#include "app/QtTimer.h"
#include "app/WebEngineBrowser.h"
#include "app/WindowLayout.h"
#include "data/HttpClient.h"
#include "data/MyFunction.h"
#include "data/ResultTable.h"
#include "data/SqliteSessionStore.h"
#include "engine/CollectionRun.h"
#include "engine/IBrowser.h"
#include "engine/PageBridge.h"
#include "engine/RunController.h"
#include "engine/RunTableRules.h"
#include "engine/SessionRecorder.h"
#include "engine/SiteTable.h"
#include "engine/SteadyClock.h"
#include "engine/dituTengxun.h"
#include "export/ExportController.h"
#include "export/VCardWriter.h"
#include "export/VersionCheck.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHash>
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
#include <type_traits>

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

constexpr int kHeaderRowHeight = 22;
constexpr int kDataRowHeight = 22;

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

// A widget of the kind the layout names; the page comes from the browser.
QWidget *makeControl(const WindowLayout::Control &control, QWidget *parent, QWidget *page)
{
    using WindowLayout::Kind;
    const QString caption = QString::fromUtf8(control.caption ? control.caption : "");
    switch (control.kind) {
    case Kind::Picture: {
        auto *picture = new QLabel(parent);
        picture->setScaledContents(true);
        return picture;
    }
    case Kind::Label:
        return new QLabel(caption, parent);
    case Kind::Grid:
        return new QTableView(parent);
    case Kind::Panel: {
        // Opaque, because the browser panel's parts are laid over the page to hide it.
        auto *panel = new QFrame(parent);
        panel->setFrameShape(QFrame::NoFrame);
        panel->setAutoFillBackground(true);
        return panel;
    }
    case Kind::RaisedPanel: {
        auto *panel = new QFrame(parent);
        panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
        panel->setLineWidth(1);
        return panel;
    }
    case Kind::Page:
        return page; // placed by the window, see placeBrowser
    case Kind::Button: {
        auto *button = new QPushButton(caption, parent);
        button->setAutoDefault(false);
        return button;
    }
    case Kind::Edit:
        return new QLineEdit(caption, parent);
    case Kind::Radio:
        return new QRadioButton(caption, parent);
    case Kind::Check:
        return new QCheckBox(caption, parent);
    }
    return nullptr;
}

void applyLook(QWidget *widget, WindowLayout::Look look)
{
    using WindowLayout::Look;
    switch (look) {
    case Look::Plain:
        break;
    case Look::BannerTitle: {
        QFont font = fontOfPixels(32);
        font.setItalic(true);
        widget->setFont(font);
        setTextColor(widget, Qt::white);
        break;
    }
    case Look::Large:
        widget->setFont(fontOfPixels(13));
        break;
    case Look::Alert:
        setTextColor(widget, QColor(255, 0, 0));
        break;
    case Look::Link:
    case Look::AlertLink:
        setUnderlined(widget);
        setTextColor(widget, look == Look::Link ? QColor(0, 0, 255) : QColor(255, 0, 0));
        widget->setCursor(Qt::PointingHandCursor);
        break;
    case Look::HelpMark:
        widget->setFont(fontOfPixels(13));
        setUnderlined(widget);
        setTextColor(widget, QColor(0, 128, 0));
        widget->setCursor(Qt::WhatsThisCursor);
        break;
    case Look::Cream: {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, QColor(255, 251, 240));
        widget->setPalette(palette);
        break;
    }
    }
}

void applyFlags(QWidget *widget, unsigned flags)
{
    using namespace WindowLayout;
    if (flags & Disabled)
        widget->setEnabled(false);
    if (auto *radio = qobject_cast<QRadioButton *>(widget); radio && (flags & Checked))
        radio->setChecked(true);
    if (auto *check = qobject_cast<QCheckBox *>(widget); check && (flags & Checked))
        check->setChecked(true);
    if (auto *edit = qobject_cast<QLineEdit *>(widget); edit && (flags & ReadOnly))
        edit->setReadOnly(true);
    if (auto *label = qobject_cast<QLabel *>(widget); label && (flags & PlainText))
        label->setTextFormat(Qt::PlainText);
    if (flags & Hidden)
        widget->hide();
}

void applyPlace(QWidget *widget, const WindowLayout::Control &control)
{
    using WindowLayout::Fit;
    switch (control.fit) {
    case Fit::Box:
    case Fit::Top:
    case Fit::Bottom:
    case Fit::Client:
        // The strips are fitted to the window by alignControls.
        widget->setGeometry(control.x, control.y, control.width, control.height);
        break;
    case Fit::Text:
    case Fit::AfterName:
        widget->move(control.x, control.y);
        widget->adjustSize();
        break;
    case Fit::TextCentred:
        // The face's line is taller than the drawn box; the text stays
        // centred on the strip where the box was.
        widget->adjustSize();
        widget->move(control.x, control.y + control.height / 2 - widget->height() / 2);
        break;
    case Fit::Placed:
        break;
    }
}

} // namespace

TForm1::TForm1(Mode mode, QWidget *parent)
    : QWidget(parent,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_run(std::make_unique<CollectionRun>())
    , m_clock(std::make_unique<SteadyClock>())
    , m_http(std::make_unique<HttpClient>())
    , m_vCard(std::make_unique<VCardWriter>())
    , m_mode(mode)
{
    initGuiResources();
    setObjectName(QStringLiteral("Form1"));
    setFont(fontOfPixels(kFontPixels));
    setFixedSize(designWidth, designHeight);

    m_tableRules = std::make_unique<RunTableRules>(*m_run, *this, *this);
    m_table = std::make_unique<ResultTable>(*m_run, *m_tableRules);
    m_browser = std::make_unique<WebEngineBrowser>();

    buildControls();
    setUpGrid();
    setUpBrowserPanel();

    m_timer1 = std::make_unique<QtTimer>(3000, false, [this] { m_controller->Timer1Timer(); });
    m_controller = std::make_unique<RunController>(
        *m_run, RunWindow { *this, *this, *this, *this }, *m_browser, *m_http, *m_timer1, *m_table, *m_clock);
    m_bridge = std::make_unique<PageBridge>(*m_controller);
    m_browser->setEvents(m_bridge.get());
    m_versionCheck = std::make_unique<VersionCheck>(*this, *m_http, SiteTable::current().versionText);
    m_timer2 = std::make_unique<QtTimer>(
        VersionCheck::timer2IntervalMs, true, [this] { m_versionCheck->Timer2Timer(); });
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
    // A control still sends events while it is being deleted, and the filter
    // looks at other controls that may already be gone by then.
    for (QObject *watched : std::as_const(m_watched))
        watched->removeEventFilter(this);
    // The controls go first, while the logic they call into still exists.
    const auto widgets = findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *widget : widgets)
        delete widget;
}

void TForm1::buildControls()
{
    QHash<QByteArray, QWidget *> built { { QByteArrayLiteral("Form1"), this } };
    for (std::size_t i = 0; i < WindowLayout::controlCount; ++i) {
        const WindowLayout::Control &control = WindowLayout::controls[i];
        QWidget *parent = built.value(control.parent);
        if (!parent)
            qFatal(
                "The layout puts %s into %s, which comes later or not at all", control.name, control.parent);
        QWidget *widget = makeControl(control, parent, m_browser->widget());
        widget->setObjectName(QLatin1String(control.name));
        applyLook(widget, control.look);
        if (control.hint)
            widget->setToolTip(QString::fromUtf8(control.hint));
        applyFlags(widget, control.flags);
        applyPlace(widget, control);
        built.insert(control.name, widget);
    }

    // Each control the code works with, by its name in the layout; a control
    // missing there, or of another kind, stops the program at once.
#define BIND(member) member = control<std::remove_pointer_t<decltype(member)>>(#member)
    BIND(Image1);
    BIND(StringGrid1);
    BIND(Panel2);
    BIND(Button8);
    BIND(Panel4);
    BIND(Panel5);
    BIND(Edit1);
    BIND(Button11);
    BIND(Panel1);
    BIND(GaodeRadioBtn);
    BIND(RadioBtn360);
    BIND(BaiduRadioBtn);
    BIND(SogouRadioBtn);
    BIND(TengxunRadioBtn);
    BIND(cityEdit);
    BIND(keywordEdit);
    BIND(excludeEdit);
    BIND(CheckBox1);
    BIND(CheckBox2);
    BIND(caiji);
    BIND(stopBtn);
    BIND(statusLabel);
    BIND(resultCountEdit);
    BIND(dupCountEdit);
    BIND(Button1);
    BIND(Button3);
    BIND(Button6);
    BIND(clearBtn);
    BIND(Label4);
    BIND(Label5);
    BIND(Label6);
    BIND(guideLabel);
    BIND(Label13);
    BIND(Button2);
    BIND(Button10);
    BIND(Button5);
#undef BIND
    // The page is nobody's child until placeBrowser gives it a place.
    Chromium1 = m_browser->widget();

    Image1->setPixmap(QPixmap(QStringLiteral(":/gui/banner.png")));
}

template <typename T> T *TForm1::control(const char *name) const
{
    T *widget = findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("The window has no %s of the kind its code expects", name);
    return widget;
}

void TForm1::setUpGrid()
{
    StringGrid1->setModel(m_table.get());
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
}

void TForm1::setUpBrowserPanel()
{
    // The panel lies over the grid's own parts.
    Panel2->raise();
    watch(Panel2);
    watch(StringGrid1->viewport());
    placeBrowser();
}

// The sites paint their result lists from timers and animation frames, which
// Chromium runs slowly or not at all in a page whose view is hidden. So the
// view is never hidden: while the browser panel is, the view lies under the
// grid's list, which covers it whole, and it moves into the panel, under the
// panel's own parts, whenever the panel is shown.
void TForm1::placeBrowser()
{
    static const WindowLayout::Control &page = *WindowLayout::find("Chromium1");
    const QSize size(page.width, page.height);
    if (!Panel2->isHidden()) {
        if (Chromium1->parentWidget() != Panel2) {
            Chromium1->setParent(Panel2);
            Chromium1->lower();
        }
        Chromium1->setGeometry(QRect(QPoint(page.x, page.y), size));
        // Clicks and keys reach the page only while the user can see it.
        Chromium1->setEnabled(true);
    } else {
        if (Chromium1->parentWidget() != StringGrid1)
            Chromium1->setParent(StringGrid1);
        Chromium1->lower();
        const QRect list = StringGrid1->viewport()->geometry();
        Chromium1->setGeometry(QRect(list.topLeft(), size).intersected(list));
        Chromium1->setEnabled(false);
    }
    // A widget given a new parent starts out hidden.
    Chromium1->show();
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
        watch(link);
}

void TForm1::watch(QObject *watched)
{
    watched->installEventFilter(this);
    m_watched.append(watched);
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
    // As the layout's strips were aligned: the top and bottom ones across the
    // window at their drawn heights, the client one over all between them.
    using WindowLayout::Fit;
    int top = 0;
    int bottom = height();
    for (const Fit fit : { Fit::Top, Fit::Bottom, Fit::Client }) {
        for (std::size_t i = 0; i < WindowLayout::controlCount; ++i) {
            const WindowLayout::Control &strip = WindowLayout::controls[i];
            if (strip.fit != fit)
                continue;
            auto *widget = control<QWidget>(strip.name);
            if (fit == Fit::Top) {
                widget->setGeometry(0, top, width(), strip.height);
                top += strip.height;
            } else if (fit == Fit::Bottom) {
                bottom -= strip.height;
                widget->setGeometry(0, bottom, width(), strip.height);
            } else {
                widget->setGeometry(0, top, width(), qMax(0, bottom - top));
            }
        }
    }
}

void TForm1::placeMakerLabels()
{
    Label4->adjustSize();
    Label5->adjustSize();
    Label6->adjustSize();
    // The maker's name is wider in this face than the layout allowed for;
    // keep the address after it instead of over it.
    static const WindowLayout::Control &address = *WindowLayout::find("Label5");
    Label5->move(qMax(address.x, Label4->geometry().right() + 7), address.y);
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

// The site radio buttons with their sites, in the window's order.
std::array<std::pair<QRadioButton *, int>, 5> TForm1::siteRadios() const
{
    return { { { GaodeRadioBtn, ProviderGaode }, { RadioBtn360, Provider360 },
        { BaiduRadioBtn, ProviderBaidu }, { SogouRadioBtn, ProviderSogou },
        { TengxunRadioBtn, ProviderTengxun } } };
}

int TForm1::selectedProvider() const
{
    for (const auto &[radio, code] : siteRadios()) {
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
    static const WindowLayout::Control &place = *WindowLayout::find("statusLabel");
    // The label has the room up to the maker's name beside it. A line that
    // would run into it loses the middle of what follows its first two words
    // ("正在采集 3/12"), so that the count and the keyword stay in sight; the
    // whole text is in the tip.
    const int room = Label4->x() - place.x - 3;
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
    statusLabel->move(place.x, qMin(place.y, dupCountEdit->y() - 1 - statusLabel->height()));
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
    for (const auto &[radio, code] : siteRadios()) {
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
    // The list takes its final place as the window first shows, without a
    // move or resize of its own; the page follows it then too.
    if (watched == StringGrid1->viewport()
        && (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show)
        && Panel2->isHidden())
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
