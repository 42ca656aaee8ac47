#include "app/MainWindow.h"

#include "app/ExportDialogs.h"
#include "app/HistoryDialog.h"
#include "app/QuestionDialogs.h"
#include "app/ResultColumns.h"
#include "app/WebEngineBrowser.h"
#include "app/WebPagePool.h"
#include "app/WindowLayout.h"
#include "data/GbkText.h"
#include "data/ProductInfo.h"
#include "data/ResultTable.h"
#include "engine/Collector.h"
#include "engine/QtTimer.h"
#include "engine/RuleUpdateSchedule.h"
#include "engine/RunHistory.h"
#include "engine/RunSettings.h"
#include "engine/VersionCheck.h"
#include "export/ExportController.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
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
#include <QSettings>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTabBar>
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
        // As wide as the window makes it, at the picture's own height; the
        // window draws the picture to its size (drawBanner).
        auto *picture = new QLabel(parent);
        picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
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
    case Kind::Choice: {
        auto *choice = new QComboBox(parent);
        choice->addItems(caption.split(QLatin1Char('|')));
        return choice;
    }
    case Kind::Tabs: {
        auto *tabs = new QTabBar(parent);
        tabs->setDrawBase(false);
        tabs->setExpanding(false);
        return tabs;
    }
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

// The grid of the control's parent, made with the parent's first control.
// The window's strips and the banner's title lie edge to edge; the control
// panel keeps a margin and its groups apart; inside a group the controls
// keep the style's usual room.
QGridLayout *gridOf(QWidget *parent, WindowLayout::Kind parentKind)
{
    if (auto *grid = qobject_cast<QGridLayout *>(parent->layout()))
        return grid;
    auto *grid = new QGridLayout(parent);
    if (parent->isWindow() || parentKind == WindowLayout::Kind::Picture) {
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(0);
    } else if (parentKind == WindowLayout::Kind::RaisedPanel) {
        grid->setContentsMargins(6, 4, 8, 6);
        grid->setHorizontalSpacing(28);
        grid->setVerticalSpacing(4);
    } else {
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(6);
        grid->setVerticalSpacing(5);
    }
    // A child laid out by the grid asks its parent for the room the grid needs.
    grid->setSizeConstraint(QLayout::SetMinimumSize);
    return grid;
}

// Puts the control into its parent's grid, or at its pixels.
void applyPlace(QWidget *widget, const WindowLayout::Control &control, WindowLayout::Kind parentKind)
{
    using WindowLayout::Fit;
    const WindowLayout::Box &box = control.box;
    switch (control.fit) {
    case Fit::Fill:
        widget->setMinimumSize(box.width, box.height);
        break;
    case Fit::Start:
    case Fit::Centre:
        if (box.width > 0)
            widget->setFixedWidth(qMax(box.width, widget->minimumSizeHint().width()));
        if (box.height > 0)
            widget->setFixedHeight(qMax(box.height, widget->minimumSizeHint().height()));
        break;
    case Fit::Corner:
        // Moved along its parent's right edge by placeCorners; the parent
        // is never smaller than the control.
        widget->resize(box.width, box.height);
        widget->parentWidget()->setMinimumSize(
            qMax(widget->parentWidget()->minimumWidth(), box.x + box.width),
            qMax(widget->parentWidget()->minimumHeight(), box.y + box.height));
        return;
    case Fit::Pinned:
        if (box.width > 0 && box.height > 0) {
            widget->setGeometry(box.x, box.y, box.width, box.height);
        } else {
            widget->move(box.x, box.y);
            widget->adjustSize();
        }
        return;
    case Fit::Placed:
        return;
    }
    const Qt::Alignment alignment = control.fit == Fit::Start ? Qt::AlignLeft | Qt::AlignVCenter
        : control.fit == Fit::Centre                          ? Qt::AlignCenter
                                                              : Qt::Alignment();
    QGridLayout *grid = gridOf(widget->parentWidget(), parentKind);
    const WindowLayout::Cell &cell = control.cell;
    grid->addWidget(widget, cell.row, cell.column, cell.rowSpan, cell.columnSpan, alignment);
    if (control.flags & WindowLayout::GrowsAcross)
        grid->setColumnStretch(cell.column + cell.columnSpan - 1, 1);
    if (control.flags & WindowLayout::GrowsDown)
        grid->setRowStretch(cell.row + cell.rowSpan - 1, 1);
}

// A grid where nothing grows keeps its controls at their own sizes, packed
// to the top left: an empty last row and column take the spare room.
void packGrids(const QList<QGridLayout *> &grids)
{
    for (QGridLayout *grid : grids) {
        bool across = false;
        for (int column = 0; column < grid->columnCount(); ++column)
            across = across || grid->columnStretch(column) > 0;
        bool down = false;
        for (int row = 0; row < grid->rowCount(); ++row)
            down = down || grid->rowStretch(row) > 0;
        if (!across)
            grid->setColumnStretch(grid->columnCount(), 1);
        if (!down)
            grid->setRowStretch(grid->rowCount(), 1);
    }
}

// The banner picture is a gradient across and stripes along its length: drawn
// to the label's pixels smoothly across and by nearest pixel up and down, the
// stripes stay sharp at any scale and the gradient shows no steps.
QPixmap bannerOfSize(const QImage &picture, const QSize &size, qreal ratio)
{
    const QSize pixels = (QSizeF(size) * ratio).toSize();
    if (picture.isNull() || pixels.isEmpty())
        return QPixmap();
    const QImage across
        = picture.scaled(pixels.width(), picture.height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPixmap drawn = QPixmap::fromImage(across.scaled(pixels, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    drawn.setDevicePixelRatio(ratio);
    return drawn;
}

// Room kept on the screen for the title bar, which a window's geometry does
// not count.
constexpr int kTitleBarAllowance = 40;

} // namespace

MainWindow::MainWindow(const AppSettings &settings, Mode mode, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_settings(settings)
    , m_mode(mode)
    , m_pages(std::make_unique<WebPagePool>(settings.profileFolder))
{
    initGuiResources();
    setObjectName(QStringLiteral("mainWindow"));
    setFont(fontOfPixels(kFontPixels));

    m_collector = std::make_unique<Collector>(m_settings, Collector::realPlatform(*m_pages));

    buildControls();
    setUpGrid();
    setUpBrowserPanel();

    m_versionCheck = std::make_unique<VersionCheck>(*this, m_collector->http(), m_settings.sites.versionText);
    m_ruleUpdateSchedule = std::make_unique<RuleUpdateSchedule>(
        m_collector->clock(), [this] { m_collector->checkRuleUpdates(); });
    m_versionTimer = std::make_unique<QtTimer>();
    m_versionTimer->setInterval(VersionCheck::timerIntervalMs);
    m_versionTimer->setHandler([this] {
        m_versionCheck->tick();
        m_ruleUpdateSchedule->tick();
    });
    // An unattended run looks for rule updates once as it starts, and has
    // nothing to do with the version.
    m_versionTimer->setEnabled(m_mode == Mode::Window);
    m_exportDialogs = std::make_unique<ExportDialogs>(this);
    m_exports = std::make_unique<ExportController>(m_exportDialogs.get(), m_collector->vCardWriter());
    m_prompts = m_exportDialogs.get();
    m_questionDialogs = std::make_unique<QuestionDialogs>(this);
    m_questions = m_questionDialogs.get();
    m_exports->contacts().follow(m_collector->table());

    bindHandlers();
    addShortcuts();
    followCollector();
    setUpWindow();
    placeWindow();

    m_collector->openSession(m_mode == Mode::Window);
    // The notice and the question come once the window shows the rows the
    // question is about, and once the browser has its first, blank page: a
    // site asked for while that page is still on its way loads without
    // telling it did, and the resumed run would wait for it for ever. An
    // unattended run starts then for the same reason; its notices come with
    // its first tick.
    auto asked = std::make_shared<bool>(false);
    const auto whenReady = [this, asked] {
        if (*asked)
            return;
        *asked = true;
        if (m_mode == Mode::Window)
            m_collector->frontReady();
        if (m_onReady)
            m_onReady();
    };
    connect(m_pages.get(), &WebPagePool::ready, this, whenReady);
    // An engine that never gets its page up still lets the user hear of it.
    QTimer::singleShot(10000, this, whenReady);
}

MainWindow::~MainWindow()
{
    m_versionTimer->setEnabled(false);
    // A control still sends events while it is being deleted, and the filter
    // looks at other controls that may already be gone by then.
    for (QObject *watched : std::as_const(m_watched))
        watched->removeEventFilter(this);
    m_columns.reset();
    // The lanes give their pages back as the collector goes; nothing is left
    // to show them in.
    disconnect(m_pages.get(), nullptr, this, nullptr);
    // The controls go first, while the logic they call into still exists.
    const auto widgets = findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *widget : widgets)
        delete widget;
    m_exports.reset();
    m_versionCheck.reset();
    m_collector.reset();
}

ResultTable &MainWindow::table()
{
    return m_collector->table();
}

void MainWindow::buildControls()
{
    QHash<QByteArray, QWidget *> built { { QByteArrayLiteral("mainWindow"), this } };
    QHash<QByteArray, WindowLayout::Kind> kinds;
    QList<QGridLayout *> grids;
    for (std::size_t i = 0; i < WindowLayout::controlCount; ++i) {
        const WindowLayout::Control &control = WindowLayout::controls[i];
        QWidget *parent = built.value(control.parent);
        if (!parent)
            qFatal(
                "The layout puts %s into %s, which comes later or not at all", control.name, control.parent);
        QWidget *widget = makeControl(control, parent, m_pages->first().widget());
        widget->setObjectName(QLatin1String(control.name));
        applyLook(widget, control.look);
        if (control.hint)
            widget->setToolTip(QString::fromUtf8(control.hint));
        applyFlags(widget, control.flags);
        applyPlace(widget, control, kinds.value(control.parent, WindowLayout::Kind::Panel));
        if (auto *grid = qobject_cast<QGridLayout *>(parent->layout()); grid && !grids.contains(grid))
            grids.append(grid);
        built.insert(control.name, widget);
        kinds.insert(control.name, control.kind);
    }
    packGrids(grids);

    // Each control the code works with, by its name in the layout; a control
    // missing there, or of another kind, stops the program at once.
#define BIND(member) member = control<std::remove_pointer_t<decltype(member)>>(#member)
    BIND(bannerPicture);
    BIND(resultList);
    BIND(verificationPanel);
    BIND(reloadPageButton);
    BIND(siteCodeEntryCover);
    BIND(codeEntryPanel);
    BIND(codeEdit);
    BIND(submitCodeButton);
    BIND(controlPanel);
    BIND(gaodeRadio);
    BIND(so360Radio);
    BIND(baiduRadio);
    BIND(sogouRadio);
    BIND(tengxunRadio);
    BIND(allMapsRadio);
    BIND(regionEdit);
    BIND(keywordEdit);
    BIND(excludeEdit);
    BIND(mobileOnlyCheck);
    BIND(requireContactCheck);
    BIND(onlyNewCheck);
    BIND(townSplitChoice);
    BIND(pageTabs);
    BIND(knownCountEdit);
    BIND(startButton);
    BIND(stopButton);
    BIND(statusLabel);
    BIND(rowCountEdit);
    BIND(duplicateCountEdit);
    BIND(exportCsvButton);
    BIND(exportExcelButton);
    BIND(exportVcfButton);
    BIND(clearButton);
    BIND(historyButton);
    BIND(makerNameLabel);
    BIND(makerSiteLink);
    BIND(contactLineLabel);
    BIND(guideLink);
    BIND(newVersionLink);
#undef BIND
    // The page is nobody's child until placeBrowser gives it a place.
    browserView = m_pages->first().widget();

    m_banner = QImage(QStringLiteral(":/gui/banner.png"));
    bannerPicture->setFixedHeight(m_banner.height());
    watch(bannerPicture);
    drawBanner();
    // The status keeps room for two lines (the second is the time left),
    // so that the panel does not jump as the run goes on, and is never
    // narrower than a count and a short place name; what is wider than the
    // label is cut in fitStatus.
    statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    statusLabel->setMinimumWidth(
        statusLabel->fontMetrics().horizontalAdvance(QStringLiteral("正在采集 888/888 伊金霍洛旗 餐饮")));
    statusLabel->setFixedHeight(2 * statusLabel->fontMetrics().lineSpacing());
    statusLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_status = statusLabel->text();
    watch(statusLabel);
}

template <typename T> T *MainWindow::control(const char *name) const
{
    T *widget = findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("The window has no %s of the kind its code expects", name);
    return widget;
}

void MainWindow::setUpGrid()
{
    ResultTable &table = m_collector->table();
    resultList->setModel(&table);
    resultList->verticalHeader()->hide();
    resultList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    resultList->verticalHeader()->setDefaultSectionSize(kDataRowHeight);
    resultList->horizontalHeader()->setFixedHeight(kHeaderRowHeight);
    resultList->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    resultList->horizontalHeader()->setHighlightSections(false);
    resultList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    resultList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    resultList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // No cell of the table shows as selected.
    resultList->setSelectionMode(QAbstractItemView::NoSelection);
    resultList->setFocusPolicy(Qt::NoFocus);
    resultList->setWordWrap(false);
    m_columns = std::make_unique<ResultColumns>(*resultList, table);
}

void MainWindow::setUpBrowserPanel()
{
    // The panel lies over the list's own parts.
    verificationPanel->raise();
    watch(verificationPanel);
    watch(resultList);
    watch(resultList->viewport());
    placeCorners();
    placeBrowser();
    // A lane that needs a page of its own gets one made for it.
    connect(m_pages.get(), &WebPagePool::pageAdded, this, [this] { placeBrowser(); });
    connect(m_pages.get(), &WebPagePool::pageAssigned, this, [this] { showPageTabs(); });
    // The user may look at any map's page; the panel then shows that one.
    connect(pageTabs, &QTabBar::currentChanged, this, [this](int tab) {
        if (tab < 0)
            return;
        m_panelSite = Sites::fromCode(pageTabs->tabData(tab).toInt());
        const Verification kind = m_collector->verification(m_panelSite);
        siteCodeEntryCover->setVisible(kind == Verification::Code);
        codeEntryPanel->setVisible(kind == Verification::Code);
        placeBrowser();
    });
}

// The sites paint their result lists from timers and animation frames, which
// Chromium runs slowly or not at all in a page whose view is hidden. So the
// view is never hidden: while the browser panel is, the view lies under the
// result list, which covers it whole, and it moves into the panel, under the
// panel's own parts, whenever the panel is shown.
void MainWindow::placeBrowser()
{
    static const WindowLayout::Control &page = *WindowLayout::find("browserView");
    const QSize size(page.box.width, page.box.height);
    WebEngineBrowser *shown = panelPage();
    for (WebEngineBrowser *browser : m_pages->pages()) {
        QWidget *view = browser->widget();
        if (browser == shown && !verificationPanel->isHidden()) {
            if (view->parentWidget() != verificationPanel) {
                view->setParent(verificationPanel);
                view->lower();
            }
            view->setGeometry(QRect(QPoint(page.box.x, page.box.y), size));
            // Clicks and keys reach the page only while the user can see it.
            view->setEnabled(true);
        } else {
            if (view->parentWidget() != resultList)
                view->setParent(resultList);
            view->lower();
            const QRect list = resultList->viewport()->geometry();
            view->setGeometry(QRect(list.topLeft(), size).intersected(list));
            view->setEnabled(false);
        }
        // A widget given a new parent starts out hidden.
        view->show();
    }
    browserView = shown->widget();
}

WebEngineBrowser *MainWindow::panelPage() const
{
    WebEngineBrowser *page = m_pages->pageOf(m_panelSite);
    return page ? page : &m_pages->first();
}

WebEngineBrowser &MainWindow::webEngine()
{
    return m_pages->first();
}

void MainWindow::bindHandlers()
{
    connect(startButton, &QPushButton::clicked, this, &MainWindow::startRun);
    connect(stopButton, &QPushButton::clicked, this, [this] { m_collector->stopRun(); });
    connect(clearButton, &QPushButton::clicked, this, &MainWindow::clearTable);
    connect(historyButton, &QPushButton::clicked, this, &MainWindow::showHistory);
    // Each export writes the table as it is at the click; collecting goes on.
    const auto exportAs = [this](ExportFormat format) {
        m_exports->exportTable(
            format, m_collector->table().snapshot(), keywordEdit->text(), regionEdit->text());
    };
    connect(exportCsvButton, &QPushButton::clicked, this, [exportAs] { exportAs(ExportFormat::Csv); });
    connect(exportExcelButton, &QPushButton::clicked, this, [exportAs] { exportAs(ExportFormat::Xlsx); });
    connect(exportVcfButton, &QPushButton::clicked, this, [exportAs] { exportAs(ExportFormat::Vcf); });
    connect(reloadPageButton, &QPushButton::clicked, this, &MainWindow::reloadPage);
    connect(submitCodeButton, &QPushButton::clicked, this, &MainWindow::submitCode);
    // Enter in the region or keyword box starts the run, as the button would.
    for (QLineEdit *box : { regionEdit, keywordEdit }) {
        connect(box, &QLineEdit::returnPressed, this, [this] {
            if (startButton->isEnabled())
                startRun();
        });
    }
    for (QLabel *link : { makerSiteLink, guideLink, newVersionLink })
        watch(link);
}

void MainWindow::followCollector()
{
    Collector *collector = m_collector.get();
    connect(collector, &Collector::stateChanged, this, &MainWindow::showState);
    connect(collector, &Collector::statusChanged, this, &MainWindow::showStatus);
    connect(collector, &Collector::countsChanged, this, &MainWindow::showCounts);
    connect(collector, &Collector::verificationChanged, this, &MainWindow::showVerification);
    connect(collector, &Collector::settingsPresented, this, &MainWindow::showSettings);
    connect(collector, &Collector::message, this, &MainWindow::showMessage);
    connect(collector, &Collector::notice, this, &MainWindow::showNotice);
    connect(collector, &Collector::resumeOffered, this, &MainWindow::askResume);
    connect(collector, &Collector::logLine, this, [this](const QString &line) { log(line); });
}

void MainWindow::watch(QObject *watched)
{
    watched->installEventFilter(this);
    m_watched.append(watched);
}

void MainWindow::addShortcuts()
{
    struct Shortcut
    {
        const char *name;
        const char *text;
        QKeySequence keys;
        std::function<void()> run;
    };
    const Shortcut shortcuts[] = {
        { "togglePanelAction", "显示或隐藏浏览器面板", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B),
            [this] { togglePanel(); } },
        { "showPanelAction", "显示浏览器面板", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O),
            [this] { showPanel(); } },
        { "blankPageAction", "清空浏览器页面", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_X),
            [this] { panelPage()->loadUrl(QStringLiteral("about:blank")); } },
    };
    for (const Shortcut &shortcut : shortcuts) {
        auto *action = new QAction(QString::fromUtf8(shortcut.text), this);
        action->setObjectName(QLatin1String(shortcut.name));
        action->setShortcut(shortcut.keys);
        connect(action, &QAction::triggered, this, shortcut.run);
        addAction(action);
    }
}

void MainWindow::placeCorners()
{
    for (std::size_t i = 0; i < WindowLayout::controlCount; ++i) {
        const WindowLayout::Control &corner = WindowLayout::controls[i];
        if (corner.fit != WindowLayout::Fit::Corner)
            continue;
        auto *widget = control<QWidget>(corner.name);
        widget->move(widget->parentWidget()->width() - corner.box.x - corner.box.width, corner.box.y);
    }
}

void MainWindow::drawBanner()
{
    bannerPicture->setPixmap(
        bannerOfSize(m_banner, bannerPicture->size(), bannerPicture->devicePixelRatioF()));
}

QString MainWindow::keptFile() const
{
    return m_settings.dataFolder + QLatin1Char('/') + QLatin1String(keptFileName);
}

void MainWindow::placeWindow()
{
    // The grids set the window's least size as they first lay it out.
    layout()->activate();
    const QSettings kept(keptFile(), QSettings::IniFormat);
    const QRect place = kept.value(QStringLiteral("window/geometry")).toRect();
    const QScreen *home = nullptr;
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (place.isValid() && screen->availableGeometry().contains(place))
            home = screen;
    }
    const QSize least = minimumSize();
    if (home && place.width() >= least.width() && place.height() >= least.height()) {
        setGeometry(place);
        if (kept.value(QStringLiteral("window/maximized")).toBool())
            setWindowState(windowState() | Qt::WindowMaximized);
    } else if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect room = screen->availableGeometry().adjusted(0, 0, 0, -kTitleBarAllowance);
        resize(QSize(defaultWidth, defaultHeight).boundedTo(room.size()).expandedTo(least));
        move(room.center() - rect().center());
    } else {
        resize(defaultWidth, defaultHeight);
    }
    const QScreen *shownOn = home ? home : QGuiApplication::primaryScreen();
    QList<int> widths;
    for (const QString &width : kept.value(QStringLiteral("table/columnWidths")).toStringList())
        widths.append(width.toInt());
    m_columns->restore(widths, shownOn ? shownOn->availableGeometry().width() : defaultWidth);
}

void MainWindow::keepWindow() const
{
    QSettings kept(keptFile(), QSettings::IniFormat);
    kept.setValue(QStringLiteral("window/geometry"), normalGeometry());
    kept.setValue(QStringLiteral("window/maximized"), isMaximized());
    QStringList widths;
    for (const int width : m_columns->widths())
        widths.append(QString::number(width));
    kept.setValue(QStringLiteral("table/columnWidths"), widths);
    kept.sync();
}

void MainWindow::setUpWindow()
{
    setWindowTitle(decodeStoredText(ProductNameText()) + QStringLiteral(" V") + appVersion());

    makerNameLabel->setText(decodeStoredText(MakerNameText()));
    makerSiteLink->setText(decodeStoredText(MakerSiteAddress()));
    contactLineLabel->setText(decodeStoredText(ContactLineText()));
}

void MainWindow::startRun()
{
    std::optional<RunSettings> settings
        = RunSettings::fromBoxes(selectedSites(), regionEdit->text(), keywordEdit->text(),
            excludeEdit->text(), mobileOnlyCheck->isChecked(), requireContactCheck->isChecked());
    if (!settings)
        return;
    settings->towns = TownSplits::all().value(townSplitChoice->currentIndex(), TownSplit::Auto);
    settings->onlyNew = onlyNewCheck->isChecked();
    m_collector->startRun(*settings);
}

void MainWindow::reloadPage()
{
    panelPage()->reload();
}

void MainWindow::togglePanel()
{
    verificationPanel->setVisible(verificationPanel->isHidden());
}

void MainWindow::showPanel()
{
    verificationPanel->show();
    verificationPanel->repaint();
}

void MainWindow::submitCode()
{
    if (m_collector->submitVerificationCode(codeEdit->text()))
        codeEdit->clear();
}

void MainWindow::setExportPrompts(IExportPrompts *prompts)
{
    m_prompts = prompts ? prompts : m_exportDialogs.get();
    m_exports->setPrompts(m_prompts);
}

void MainWindow::setQuestions(IUserQuestions *questions)
{
    m_questions = questions ? questions : m_questionDialogs.get();
}

HistoryDialog *MainWindow::historyDialog() const
{
    return m_history;
}

void MainWindow::clearTable()
{
    // While a run is on the table is not emptied, so there is nothing to ask.
    if (m_collector->isRunning())
        return;
    if (m_collector->history().confirmClear(*m_questions))
        m_collector->clearTable();
}

void MainWindow::showHistory()
{
    if (!m_history) {
        // Not modal: the run, if one is on, goes on while the list is open.
        m_history = new HistoryDialog(*m_collector, *m_exports, *m_questions, *m_prompts, this);
        m_history->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_history, &QObject::destroyed, this, [this] { m_history = nullptr; });
    } else {
        m_history->refresh();
    }
    m_history->show();
    m_history->raise();
    m_history->activateWindow();
}

// The site radio buttons with their sites, in the window's order.
std::array<std::pair<QRadioButton *, Site>, 5> MainWindow::siteRadios() const
{
    return { { { gaodeRadio, Site::Gaode }, { so360Radio, Site::So360 }, { baiduRadio, Site::Baidu },
        { sogouRadio, Site::Sogou }, { tengxunRadio, Site::Tengxun } } };
}

QList<Site> MainWindow::selectedSites() const
{
    if (allMapsRadio->isChecked())
        return Sites::all();
    for (const auto &[radio, site] : siteRadios()) {
        if (radio->isChecked())
            return QList<Site> { site };
    }
    return {};
}

void MainWindow::showState(CollectorState state)
{
    const bool idle = state == CollectorState::Idle;
    startButton->setText(idle ? QStringLiteral("开始采集") : QStringLiteral("正在采集"));
    startButton->setEnabled(idle);
    stopButton->setEnabled(!idle && state != CollectorState::Stopping);
}

void MainWindow::showCounts()
{
    rowCountEdit->setText(m_collector->rowCountText());
    duplicateCountEdit->setText(m_collector->duplicateCountText());
    knownCountEdit->setText(m_collector->knownCountText());
}

void MainWindow::showVerification(Site site, Verification kind)
{
    // The panel shows the page of the map that asks; when that one is done,
    // the page of another that still asks, if any.
    if (kind == Verification::None && site == m_panelSite) {
        for (const Site other : Sites::all()) {
            if (m_collector->verification(other) != Verification::None) {
                site = other;
                kind = m_collector->verification(other);
                break;
            }
        }
    }
    if (kind == Verification::None && site != m_panelSite)
        return;
    m_panelSite = site;
    verificationPanel->setVisible(kind != Verification::None);
    siteCodeEntryCover->setVisible(kind == Verification::Code);
    codeEntryPanel->setVisible(kind == Verification::Code);
    placeBrowser();
    showPageTabs();
}

void MainWindow::showPageTabs()
{
    const QSignalBlocker quiet(pageTabs);
    while (pageTabs->count() > 0)
        pageTabs->removeTab(0);
    for (const Site site : Sites::all()) {
        if (!m_pages->pageOf(site))
            continue;
        const bool asks = m_collector->verification(site) != Verification::None;
        // The map that asks is marked, also while another one's page is shown.
        const int tab = pageTabs->addTab(Sites::caption(site) + (asks ? QStringLiteral(" ●") : QString()));
        pageTabs->setTabData(tab, Sites::code(site));
        pageTabs->setTabTextColor(
            tab, asks ? QColor(Qt::red) : pageTabs->palette().color(QPalette::WindowText));
        if (site == m_panelSite)
            pageTabs->setCurrentIndex(tab);
    }
}

void MainWindow::showSettings(const RunSettings &settings)
{
    if (settings.sites.size() > 1) {
        allMapsRadio->setChecked(true);
    } else {
        for (const auto &[radio, site] : siteRadios()) {
            if (site == settings.firstSite())
                radio->setChecked(true);
        }
    }
    regionEdit->setText(settings.regions.value(0));
    keywordEdit->setText(settings.keywordText);
    excludeEdit->setText(settings.exclude);
    mobileOnlyCheck->setChecked(settings.mobileOnly);
    requireContactCheck->setChecked(settings.requireContact);
    onlyNewCheck->setChecked(settings.onlyNew);
    townSplitChoice->setCurrentIndex(int(TownSplits::all().indexOf(settings.towns)));
}

void MainWindow::showStatus(const QString &text)
{
    m_status = text;
    fitStatus();
}

void MainWindow::fitStatus()
{
    // A line wider than the label loses the middle of what follows its first
    // two words ("正在采集 3/12"), so that the count and the keyword stay in
    // sight; the whole text is in the tip.
    const int room = statusLabel->contentsRect().width();
    const QFontMetrics metrics(statusLabel->font());
    QStringList lines = m_status.split(QLatin1Char('\n'));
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
    statusLabel->setToolTip(cut ? m_status : QString());
}

QString MainWindow::newVersionCaption() const
{
    return newVersionLink->text();
}

void MainWindow::showNewVersion(const QString &caption)
{
    newVersionLink->setText(caption);
    newVersionLink->adjustSize();
    newVersionLink->show();
}

void MainWindow::openUrl(const QString &url)
{
    QDesktopServices::openUrl(QUrl(url));
}

void MainWindow::showMessage(const QString &text)
{
    if (m_messageSink) {
        m_messageSink(text);
        return;
    }
    QMessageBox::information(this, QStringLiteral("提示"), text);
}

void MainWindow::log(const QString &line)
{
    qCDebug(lcMemoLog).noquote() << line;
}

void MainWindow::askResume(const QString &question)
{
    QMessageBox box(
        QMessageBox::Question, QStringLiteral("提示"), question, QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::Yes);
    // Named here rather than left to Qt's translation, which may not be
    // installed and would add a mnemonic ("是(&Y)") besides.
    box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
    box.button(QMessageBox::No)->setText(QStringLiteral("否"));
    m_collector->answerResume(box.exec() == QMessageBox::Yes);
}

void MainWindow::showNotice(const QString &text)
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

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_onClose) {
        // An unattended run ends by its own path, which writes its files first.
        event->ignore();
        m_onClose();
        return;
    }
    // Closing is always allowed, also in the middle of a run, and never waits
    // for an answer.
    m_collector->abandonFetches();
    m_collector->abandonRuleCheck();
    m_versionCheck->abandon();
    keepWindow();
    event->accept();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Hide and show events also come when the whole window is hidden or
    // shown; only the panel's own state decides where the page lies.
    if (watched == verificationPanel && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        const bool inPanel = browserView->parentWidget() == verificationPanel;
        if (inPanel == verificationPanel->isHidden())
            placeBrowser();
    }
    // The list takes its final place as the window first shows, without a
    // move or resize of its own; the page follows it then too.
    if (watched == resultList->viewport()
        && (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show)
        && verificationPanel->isHidden())
        placeBrowser();
    if (event->type() == QEvent::Resize) {
        if (watched == resultList)
            placeCorners();
        else if (watched == bannerPicture)
            drawBanner();
        else if (watched == statusLabel)
            fitStatus();
    }
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched == makerSiteLink)
            m_versionCheck->openMakerSite();
        else if (watched == guideLink)
            m_versionCheck->openGuide();
        else if (watched == newVersionLink)
            m_versionCheck->openDownloadPage();
    }
    return QWidget::eventFilter(watched, event);
}
