#include "app/MainWindow.h"

#include "app/ExportDialogs.h"
#include "app/HistoryDialog.h"
#include "app/QuestionDialogs.h"
#include "app/WebEngineBrowser.h"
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

MainWindow::MainWindow(const AppSettings &settings, Mode mode, QWidget *parent)
    : QWidget(parent,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_settings(settings)
    , m_mode(mode)
    , m_browser(std::make_unique<WebEngineBrowser>(settings.profileFolder))
{
    initGuiResources();
    setObjectName(QStringLiteral("mainWindow"));
    setFont(fontOfPixels(kFontPixels));
    setFixedSize(designWidth, designHeight);

    m_collector = std::make_unique<Collector>(m_settings, Collector::realPlatform(*m_browser));
    m_browser->setEvents(&m_collector->browserEvents());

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
    followCollector();
    setUpWindow();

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
    connect(m_browser.get(), &WebEngineBrowser::firstPageLoaded, this, whenReady);
    // An engine that never gets its page up still lets the user hear of it.
    QTimer::singleShot(10000, this, whenReady);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

MainWindow::~MainWindow()
{
    m_versionTimer->setEnabled(false);
    m_browser->setEvents(nullptr);
    // A control still sends events while it is being deleted, and the filter
    // looks at other controls that may already be gone by then.
    for (QObject *watched : std::as_const(m_watched))
        watched->removeEventFilter(this);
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
    BIND(togglePanelButton);
    BIND(showPanelButton);
    BIND(blankPageButton);
#undef BIND
    // The page is nobody's child until placeBrowser gives it a place.
    browserView = m_browser->widget();

    bannerPicture->setPixmap(QPixmap(QStringLiteral(":/gui/banner.png")));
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
    resultList->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    resultList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    resultList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    resultList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // No cell of the table shows as selected.
    resultList->setSelectionMode(QAbstractItemView::NoSelection);
    resultList->setFocusPolicy(Qt::NoFocus);
    resultList->setWordWrap(false);
    connect(&table, &QAbstractItemModel::headerDataChanged, this, [this] { applyColumnWidths(); });
    connect(&table, &QAbstractItemModel::modelReset, this, [this] { applyColumnWidths(); });
    applyColumnWidths();
}

void MainWindow::setUpBrowserPanel()
{
    // The panel lies over the list's own parts.
    verificationPanel->raise();
    watch(verificationPanel);
    watch(resultList->viewport());
    placeBrowser();
}

// The sites paint their result lists from timers and animation frames, which
// Chromium runs slowly or not at all in a page whose view is hidden. So the
// view is never hidden: while the browser panel is, the view lies under the
// result list, which covers it whole, and it moves into the panel, under the
// panel's own parts, whenever the panel is shown.
void MainWindow::placeBrowser()
{
    static const WindowLayout::Control &page = *WindowLayout::find("browserView");
    const QSize size(page.width, page.height);
    if (!verificationPanel->isHidden()) {
        if (browserView->parentWidget() != verificationPanel) {
            browserView->setParent(verificationPanel);
            browserView->lower();
        }
        browserView->setGeometry(QRect(QPoint(page.x, page.y), size));
        // Clicks and keys reach the page only while the user can see it.
        browserView->setEnabled(true);
    } else {
        if (browserView->parentWidget() != resultList)
            browserView->setParent(resultList);
        browserView->lower();
        const QRect list = resultList->viewport()->geometry();
        browserView->setGeometry(QRect(list.topLeft(), size).intersected(list));
        browserView->setEnabled(false);
    }
    // A widget given a new parent starts out hidden.
    browserView->show();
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
    connect(togglePanelButton, &QPushButton::clicked, this, &MainWindow::togglePanel);
    connect(showPanelButton, &QPushButton::clicked, this, &MainWindow::showPanel);
    connect(blankPageButton, &QPushButton::clicked, this, [this] { m_collector->blankPage(); });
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

void MainWindow::applyColumnWidths()
{
    const ResultTable &table = m_collector->table();
    for (int column = 0; column < ResultTable::ColumnCount; ++column) {
        const int width = table.columnWidth(column);
        if (width < 0) {
            resultList->hideColumn(column);
        } else {
            resultList->showColumn(column);
            resultList->setColumnWidth(column, width);
        }
    }
}

void MainWindow::alignControls()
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

void MainWindow::placeMakerLabels()
{
    makerNameLabel->adjustSize();
    makerSiteLink->adjustSize();
    contactLineLabel->adjustSize();
    // The maker's name is wider in this face than the layout allowed for;
    // keep the address after it instead of over it.
    static const WindowLayout::Control &address = *WindowLayout::find("makerSiteLink");
    makerSiteLink->move(qMax(address.x, makerNameLabel->geometry().right() + 7), address.y);
}

void MainWindow::setUpWindow()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const int screenHeight = screen->geometry().height();
        if (screenHeight < 800)
            setFixedHeight(screenHeight - 200);
    }
    setWindowTitle(decodeStoredText(ProductNameText()) + QStringLiteral(" V") + appVersion());

    makerNameLabel->setText(decodeStoredText(MakerNameText()));
    makerSiteLink->setText(decodeStoredText(MakerSiteAddress()));
    contactLineLabel->setText(decodeStoredText(ContactLineText()));
    placeMakerLabels();
    alignControls();
}

void MainWindow::startRun()
{
    const std::optional<RunSettings> settings
        = RunSettings::fromBoxes(selectedSites(), regionEdit->text(), keywordEdit->text(),
            excludeEdit->text(), mobileOnlyCheck->isChecked(), requireContactCheck->isChecked());
    if (settings)
        m_collector->startRun(*settings);
}

void MainWindow::reloadPage()
{
    if (m_browser->exists())
        m_browser->reload();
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
}

void MainWindow::showVerification(Verification kind)
{
    verificationPanel->setVisible(kind != Verification::None);
    siteCodeEntryCover->setVisible(kind == Verification::Code);
    codeEntryPanel->setVisible(kind == Verification::Code);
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
}

void MainWindow::showStatus(const QString &text)
{
    static const WindowLayout::Control &place = *WindowLayout::find("statusLabel");
    // The label has the room up to the maker's name beside it. A line that
    // would run into it loses the middle of what follows its first two words
    // ("正在采集 3/12"), so that the count and the keyword stay in sight; the
    // whole text is in the tip.
    const int room = makerNameLabel->x() - place.x - 3;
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
    statusLabel->move(place.x, qMin(place.y, duplicateCountEdit->y() - 1 - statusLabel->height()));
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
    m_collector->abandonFetch();
    m_collector->abandonRuleCheck();
    m_versionCheck->abandon();
    event->accept();
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (controlPanel)
        alignControls();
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
