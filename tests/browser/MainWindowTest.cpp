/*
 * Exercises the main window end to end under gtest: its controls against the layout table, its
 * data folder and region file, its buttons and shortcuts against a local mock HTTP server and the
 * real web engine, the page kept live under the result list, its fit on several screens, and what
 * it keeps between starts. The layout cases share one window built once per suite, while every
 * other fixture builds a fresh MainWindow per case. Each window is made inside a
 * DataFolderSandbox, so the per-user data variables already point at a temporary folder when the
 * window reads its settings. Screen cases check the process's primary screen and, when it differs,
 * run themselves again in a child process on an offscreen screen of the chosen size and scale,
 * then report that child's result.
 */
#include "app/MainWindow.h"

#include "BrowserTestSupport.h"
#include "app/ResultColumns.h"
#include "app/WebEngineBrowser.h"
#include "app/WindowLayout.h"
#include "data/GbkText.h"
#include "data/ProductInfo.h"
#include "data/ResultTable.h"
#include "engine/AppSettings.h"
#include "engine/CollectionRun.h"
#include "engine/Collector.h"
#include "engine/IBrowser.h"
#include "engine/ITimer.h"
#include "engine/Lane.h"
#include "engine/QtTimer.h"
#include "export/ExportController.h"
#include "export/VCardWriter.h"
#include "support/FakeExportPrompts.h"
#include "support/FakeUserQuestions.h"
#include "support/MockHttpServer.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace {

// Lowercase hex SHA-256 of the region file as it lies in the resources; the fresh-folder case and
// every fallback row compare the file the window wrote against it, so any change to the resource
// needs a new digest here.
const QByteArray kRegionSha256 = "deecfb6305dbf99e97f6c002debd7531b6ca8fef2303b3562f8dd83e619b02c1";

// A file that cannot be opened reads as an empty array, so a missing file simply compares unequal
// to the expected bytes instead of failing inside the helper.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QByteArray sha256Hex(const QByteArray &bytes)
{
    // toHex yields lowercase digits, the same form as kRegionSha256, so the two compare as plain
    // byte arrays.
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
        // The slot is named by string, so it must stay a slot called open taking a QUrl; once
        // registered, QDesktopServices::openUrl calls it for these two schemes instead of the
        // system handler.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    ~UrlCatcher() override
    {
        // Unregistering here keeps later cases of the same application from calling into a catcher
        // that no longer exists.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    // Every address handed over, as url.toString(), in the order the window opened them.
    QStringList urls;

public slots:
    void open(const QUrl &url) { urls.append(url.toString()); }
};

void clickLabel(QLabel *label)
{
    // The point (2, 2) lies inside any label at least three pixels across; sendEvent delivers both
    // events synchronously, so the label has handled the click when this returns.
    const QPointF at(2, 2);
    QMouseEvent press(
        QEvent::MouseButtonPress, at, label->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The release reports NoButton as the buttons still held, as after a real release of the left
    // button.
    QMouseEvent release(
        QEvent::MouseButtonRelease, at, label->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(label, &press);
    QCoreApplication::sendEvent(label, &release);
}

// The caption a person reads on the control.
QString captionOf(const QWidget *widget)
{
    // Buttons are tried first; a widget of any other kind yields an empty string, which a layout
    // row must then match through its caption or its start text.
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    // A choice's caption is its items, split by "|".
    if (const auto *choice = qobject_cast<const QComboBox *>(widget)) {
        // For items "a" and "b" the caption is "a|b"; a combo box with no items yields an empty
        // string.
        QStringList items;
        for (int i = 0; i < choice->count(); ++i)
            items.append(choice->itemText(i));
        return items.join(QLatin1Char('|'));
    }
    return QString();
}

// Every window in these tests keeps its data folder in a temporary place, so
// nothing lands in the account that runs the tests.
class DataFolderSandbox
{
public:
    // m_root is declared before both ScopedEnv members, so the temporary folder exists when their
    // values are built from its path; only the APPDATA folder is made, the XDG one is left for the
    // fallback cases to make when their row asks for it.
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
    // Declared first, so it is built first and removed last, after both variables have been
    // handled by their ScopedEnv members.
    QTemporaryDir m_root;
    ScopedEnv m_appData;
    ScopedEnv m_xdg;
};

// ---------------------------------------------------------------------------
// The controls as laid out, checked on one shared window.

} // namespace

namespace WindowLayout {
// Declared in the layout's own namespace so gtest finds it by argument-dependent lookup and names
// failing parameters by the control's name.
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
    // Picture needs a label holding a pixmap, while Label accepts any label, pictures included;
    // since QLabel derives from QFrame, a label without a frame shape also passes as Panel.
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
    case Kind::Choice:
        return qobject_cast<const QComboBox *>(widget) != nullptr;
    case Kind::Tabs:
        return qobject_cast<const QTabBar *>(widget) != nullptr;
    }
    // Reached only for a value outside the enumerators.
    return false;
}

// The texts the window puts into the maker's labels as it starts.
QString startText(const char *name)
{
    const QByteArray control(name);
    // Only the maker's three labels get start texts; any other name yields an empty string, which
    // captionOf must then return for that control.
    if (control == "makerNameLabel")
        return decodeStoredText(MakerNameText());
    if (control == "makerSiteLink")
        return decodeStoredText(MakerSiteAddress());
    if (control == "contactLineLabel")
        return decodeStoredText(ContactLineText());
    return QString();
}

// Where a control lies, in its window's coordinates.
QRect placeInWindow(const QWidget *widget)
{
    // Maps the top-left corner through every parent into the window's coordinates; the size stays
    // the widget's own.
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// Waits until the window has the size asked for and its grids have laid it out.
bool resizeAndSettle(QWidget &window, const QSize &size)
{
    // Returns whether the size was reached within five seconds; a size below the window's minimum
    // or above its maximum is clamped and never matches, so it returns false. The 100 ms of events
    // run either way, so the grids lay out the new size.
    window.resize(size);
    const bool resized = waitFor([&] { return window.size() == size; }, 5000);
    pumpEvents(100);
    return resized;
}

class SharedWindow : public testing::Test
{
public:
    static void SetUpTestSuite()
    {
        // The sandbox comes before the window, so the window reads the temporary data folder;
        // cases that resize this shared window put its size back so later cases start from the
        // same state.
        s_sandbox = new DataFolderSandbox;
        s_window = new MainWindow(AppSettings::fromEnvironment());
        // Laid out as on a desktop.
        s_window->show();
        waitFor([] { return s_window->isVisible(); }, 5000);
        pumpEvents(100);
    }
    static void TearDownTestSuite()
    {
        // The window goes before its sandbox, so nothing of the window is left when the temporary
        // folder is removed.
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
    // One row of the layout table per case; the widget is looked up by the row's object name.
    const WindowLayout::Control &row = GetParam();
    SCOPED_TRACE(row.purpose);
    QWidget *widget = control<QWidget>(window(), row.name);
    EXPECT_TRUE(isOfKind(widget, row.kind));
    ASSERT_NE(widget->parentWidget(), nullptr);
    // A Placed row is the page lying under the result list: its parent and its disabled state are
    // fixed, whatever the row's parent and Disabled flag say.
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
    // A row without a caption is one of the maker's labels, whose text the window fills in as it
    // starts.
    EXPECT_EQ(captionOf(widget), row.caption ? QString::fromUtf8(row.caption) : startText(row.name));
    // A row without a hint expects no tooltip at all.
    EXPECT_EQ(widget->toolTip(), QString::fromUtf8(row.hint ? row.hint : ""));
    // Checked is compared only for buttons; a push button that cannot be checked reports false and
    // so needs no flag.
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        EXPECT_EQ(button->isChecked(), bool(row.flags & WindowLayout::Checked));
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        EXPECT_EQ(edit->isReadOnly(), bool(row.flags & WindowLayout::ReadOnly));
    if (row.flags & WindowLayout::PlainText)
        EXPECT_EQ(qobject_cast<const QLabel *>(widget)->textFormat(), Qt::PlainText);

    const WindowLayout::Box &box = row.box;
    const QRect placed = widget->geometry();
    // Grid rows are compared with their cell in the parent's QGridLayout; getItemPosition is not a
    // const method, hence the const_cast.
    if (WindowLayout::inGrid(row)) {
        const auto *grid = qobject_cast<const QGridLayout *>(widget->parentWidget()->layout());
        ASSERT_NE(grid, nullptr) << "the parent lays out no grid";
        const int index = grid->indexOf(widget);
        ASSERT_GE(index, 0) << "not in its parent's grid";
        int row0 = -1, column = -1, rowSpan = 0, columnSpan = 0;
        const_cast<QGridLayout *>(grid)->getItemPosition(index, &row0, &column, &rowSpan, &columnSpan);
        EXPECT_EQ(row0, row.cell.row);
        EXPECT_EQ(column, row.cell.column);
        EXPECT_EQ(rowSpan, row.cell.rowSpan);
        EXPECT_EQ(columnSpan, row.cell.columnSpan);
        const Qt::Alignment alignment = grid->itemAt(index)->alignment();
        // The stretch is read on the last column and row the cell covers: a cell at column 2
        // spanning 3 columns is checked at column 4.
        const int lastColumn = row.cell.column + row.cell.columnSpan - 1;
        const int lastRow = row.cell.row + row.cell.rowSpan - 1;
        if (row.flags & WindowLayout::GrowsAcross)
            EXPECT_GT(grid->columnStretch(lastColumn), 0);
        if (row.flags & WindowLayout::GrowsDown)
            EXPECT_GT(grid->rowStretch(lastRow), 0);
        // Fill means no alignment and at least the box's size; Start means left and vertically
        // centred, at the box's width or the least width the widget needs, whichever is larger (a
        // zero box width skips that check); every other fit is centred at its size hint.
        switch (row.fit) {
        case Fit::Fill:
            EXPECT_EQ(alignment, Qt::Alignment());
            EXPECT_GE(placed.width(), box.width);
            EXPECT_GE(placed.height(), box.height);
            break;
        case Fit::Start:
            EXPECT_EQ(alignment, Qt::AlignLeft | Qt::AlignVCenter);
            if (box.width > 0)
                EXPECT_EQ(placed.width(), qMax(box.width, widget->minimumSizeHint().width()));
            break;
        default:
            EXPECT_EQ(alignment, Qt::AlignCenter);
            EXPECT_EQ(placed.size(), widget->sizeHint());
            break;
        }
        // Grid rows end here; the checks below are for controls placed by hand.
        return;
    }
    switch (row.fit) {
    case Fit::Corner:
        // For Corner, box.x counts from the parent's right edge: a parent 1000 wide with x 10 and
        // width 80 puts the control's left edge at 910.
        EXPECT_EQ(
            placed, QRect(widget->parentWidget()->width() - box.x - box.width, box.y, box.width, box.height));
        break;
    case Fit::Pinned:
        // For Pinned, a zero box width means the control takes its size hint instead of a fixed
        // size.
        EXPECT_EQ(placed.topLeft(), QPoint(box.x, box.y));
        if (box.width > 0)
            EXPECT_EQ(placed.size(), QSize(box.width, box.height));
        else
            EXPECT_EQ(placed.size(), widget->sizeHint()) << "as large as its text";
        break;
    default:
        break; // see PageLiesUnderTheListUntilThePanelIsShown
    }
}

// One case per row of the layout table, each named by its control name, so every name must be
// usable as a gtest case name.
INSTANTIATE_TEST_SUITE_P(Layout, MainWindowControls,
    testing::ValuesIn(WindowLayout::controls, WindowLayout::controls + WindowLayout::controlCount),
    [](const testing::TestParamInfo<WindowLayout::Control> &info) { return std::string(info.param.name); });

using MainWindowLayout = SharedWindow;

// Each name of the layout is one control's, and only that one's; and each
// control says what it is for.
TEST_F(MainWindowLayout, EachNameOfTheLayoutNamesOneControl)
{
    int named = 0;
    // Counts the window's descendants whose object name is in the layout table; a name taken by
    // two widgets raises the count, a name no widget carries lowers it.
    for (const QWidget *child : window().findChildren<QWidget *>()) {
        if (WindowLayout::find(child->objectName().toLatin1().constData()))
            ++named;
    }
    EXPECT_EQ(named, int(WindowLayout::controlCount));
    // A set of the table's names: a smaller set than the table means some name appears twice.
    std::set<std::string> names;
    for (std::size_t i = 0; i < WindowLayout::controlCount; ++i) {
        names.insert(WindowLayout::controls[i].name);
        EXPECT_GT(qstrlen(WindowLayout::controls[i].purpose), 0u) << WindowLayout::controls[i].name;
    }
    EXPECT_EQ(names.size(), WindowLayout::controlCount) << "each name once";
}

TEST_F(MainWindowLayout, TitleIsProductNameAndVersion)
{
    // Title is the decoded product name followed by the version; the two checks below also catch
    // an empty product name, which the first check alone would accept.
    EXPECT_EQ(window().windowTitle(), decodeStoredText(ProductNameText()) + QStringLiteral(" V4.0.0"));
    EXPECT_TRUE(window().windowTitle().endsWith(QStringLiteral(" V4.0.0")));
    EXPECT_FALSE(decodeStoredText(ProductNameText()).isEmpty());
}

// A window the user sizes, whose least size fits a 1366 x 768 laptop less
// its task bar (1280 x 680, of which a title bar takes up to 40 pixels).
TEST_F(MainWindowLayout, IsResizableAndItsLeastSizeFitsALaptop)
{
    // Least size below the largest in both directions, so the user can resize the window.
    EXPECT_LT(window().minimumSize().width(), window().maximumSize().width());
    EXPECT_LT(window().minimumSize().height(), window().maximumSize().height());
    EXPECT_LE(window().minimumSize().width(), 1280);
    // The height allowed is 680 less 40 for a title bar, so 640.
    EXPECT_LE(window().minimumSize().height(), 680 - 40);
    EXPECT_TRUE(window().windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(window().windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
}

// The banner is drawn to the label's own pixels, so that nothing scales it
// again on the way to the screen.
TEST_F(MainWindowLayout, BannerPictureIsLoadedAndDrawnToItsPlace)
{
    const QLabel *banner = control<QLabel>(window(), "bannerPicture");
    const QPixmap shown = banner->pixmap();
    ASSERT_FALSE(shown.isNull());
    // The pixmap's device-independent size is its pixel size divided by its pixel ratio; equal to
    // the label's size, it is shown without being scaled again.
    EXPECT_EQ(shown.deviceIndependentSize().toSize(), banner->size());
    EXPECT_EQ(banner->height(), 57) << "the picture's own height";
    EXPECT_EQ(banner->width(), window().width());
}

// The status of a sweep far into a long city and keyword, with the time
// left: cut in a narrow window, whole in a wide one, and always clear of its
// neighbours.
TEST_F(MainWindowLayout, StatusOfASweepStaysClearOfItsNeighboursAndKeepsCountAndKeyword)
{
    // The window shows each status line the collector announces.
    const auto announce = [](const QString &text) { emit window().collector().statusChanged(text); };
    // Two lines: a first line long enough to be cut in a narrow window, then the time left.
    const QString status
        = QStringLiteral("正在采集 113/124 鄂尔多斯 伊金霍洛旗 汽车美容装潢\n剩余约2小时35分钟");
    // Announced before resizing, so the label is laid out with this text at each size.
    announce(status);
    // The shared window's size, put back at the end for the cases that follow.
    const QSize before = window().size();
    const QLabel *label = control<QLabel>(window(), "statusLabel");

    ASSERT_TRUE(resizeAndSettle(window(), window().minimumSize()));
    const QRect place = placeInWindow(label);
    EXPECT_LT(place.right(), placeInWindow(control<QLabel>(window(), "makerNameLabel")).left())
        << "runs into the maker's name";
    EXPECT_LT(place.bottom(), placeInWindow(control<QLineEdit>(window(), "duplicateCountEdit")).top())
        << "runs into the duplicates box";
    // The label's bottom below the stop button's shows the second line sits beside the buttons as
    // well.
    EXPECT_GT(place.bottom(), placeInWindow(control<QPushButton>(window(), "stopButton")).bottom())
        << "two lines, both beside the buttons";
    EXPECT_GE(label->height(), 2 * label->fontMetrics().lineSpacing()) << "room for both lines";
    QStringList shown = label->text().split(QLatin1Char('\n'));
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown.first().startsWith(QStringLiteral("正在采集 113/124 "))) << shown.first().toStdString();
    EXPECT_TRUE(shown.first().endsWith(QStringLiteral("装潢"))) << shown.first().toStdString();
    // The first shown line is shorter than the original first line, whose length is the index of
    // the newline, so it was cut to fit.
    EXPECT_LT(shown.first().size(), status.indexOf(QLatin1Char('\n'))) << "cut to the label";
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown.first()), label->contentsRect().width());
    EXPECT_EQ(shown.last(), QStringLiteral("剩余约2小时35分钟"));
    // The whole status stays readable in the tooltip while the label shows the cut form.
    EXPECT_EQ(label->toolTip(), status);

    // A wide window has the room for the whole line: nothing cut, no tip.
    ASSERT_TRUE(resizeAndSettle(window(), QSize(1600, 1000)));
    EXPECT_EQ(label->text(), status);
    EXPECT_TRUE(label->toolTip().isEmpty());

    // A short status, whole, without a tip.
    announce(QStringLiteral("已完成"));
    EXPECT_EQ(label->text(), QStringLiteral("已完成"));
    EXPECT_TRUE(label->toolTip().isEmpty());
    // Puts back the four-space status the window starts with, which the start-check cases expect
    // on a fresh window.
    announce(QStringLiteral("    "));
    ASSERT_TRUE(resizeAndSettle(window(), before));
}

TEST_F(MainWindowLayout, LinksAndHintsLookTheirPart)
{
    EXPECT_EQ(
        control<QLabel>(window(), "vcfHelpMark")->toolTip(), QStringLiteral("vcf文件用于导入到手机通讯录"));
    EXPECT_EQ(control<QLabel>(window(), "vcfHelpMark")->cursor().shape(), Qt::WhatsThisCursor);
    EXPECT_TRUE(control<QLabel>(window(), "vcfHelpMark")->font().underline());
    EXPECT_EQ(control<QLabel>(window(), "makerSiteLink")->toolTip(), QStringLiteral("官网"));
    // Each of the three link labels has the hand cursor and an underlined font.
    for (QLabel *link : { control<QLabel>(window(), "makerSiteLink"), control<QLabel>(window(), "guideLink"),
             control<QLabel>(window(), "newVersionLink") }) {
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor) << link->objectName().toStdString();
        EXPECT_TRUE(link->font().underline()) << link->objectName().toStdString();
    }
    // Status and new-version texts draw in red, the maker's site link in blue.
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
    // The grid shows the window's own table model.
    EXPECT_EQ(grid->model(), &window().table());
    const QStringList headers
        = { QStringLiteral("编号"), QStringLiteral("标题名称"), QStringLiteral("联系方式"),
              QStringLiteral("地址"), QStringLiteral("区域"), QStringLiteral("关键字") };
    // Indexed by column less one, for columns 1 to 7; column 7 has a width but no header checked,
    // since the headers list holds only six.
    const int widths[] = { 40, 250, 250, 370, 90, 100, 180 };
    // Column 0 is hidden; the loop checks columns 1 to 7 are shown.
    EXPECT_TRUE(grid->isColumnHidden(0));
    int others = 0;
    for (int c = 1; c <= 7; ++c) {
        if (c <= 6)
            EXPECT_EQ(grid->model()->headerData(c, Qt::Horizontal).toString(), headers.at(c - 1)) << c;
        EXPECT_FALSE(grid->isColumnHidden(c)) << c;
        // The address column is left out of both the fixed width check and the sum of the other
        // widths.
        if (c == ResultTable::AddressColumn)
            continue;
        EXPECT_EQ(grid->columnWidth(c), widths[c - 1]) << c;
        others += widths[c - 1];
    }
    // The address takes the room the others leave.
    EXPECT_EQ(grid->columnWidth(ResultTable::AddressColumn),
        qMax(ResultColumns::addressMinimum, grid->viewport()->width() - others));
    // Fixed mode: the window sets the address width itself rather than the header stretching it.
    EXPECT_EQ(grid->horizontalHeader()->sectionResizeMode(ResultTable::AddressColumn), QHeaderView::Fixed);
    EXPECT_EQ(grid->horizontalHeader()->height(), 22);
    EXPECT_EQ(grid->selectionMode(), QAbstractItemView::NoSelection);
    // An empty table counts two grid rows, and no run has added rows.
    EXPECT_EQ(window().table().gridRowCount(), 2);
    EXPECT_EQ(window().collector().run().rowCount, 0);
}

// The user's widths survive the table's resets (emptied, or a kept run put
// back), and the address column gives up what a widened column takes.
TEST_F(MainWindowLayout, ColumnWidthsFollowTheUserAcrossTheTablesResets)
{
    const QSize before = window().size();
    ASSERT_TRUE(resizeAndSettle(window(), QSize(1600, 1000)));
    QTableView *grid = control<QTableView>(window(), "resultList");
    // At 1600 wide the address must have more than 20 pixels above its minimum, so it can give up
    // the 20 taken below.
    const int address = grid->columnWidth(ResultTable::AddressColumn);
    ASSERT_GT(address, ResultColumns::addressMinimum + 20);
    // Widening column 2 from 250 to 270 takes those 20 pixels from the address.
    grid->horizontalHeader()->resizeSection(2, 270);
    EXPECT_EQ(grid->columnWidth(ResultTable::AddressColumn), address - 20);
    // Putting rows back resets the model; the user's 270 and column 1's 40 must survive it, as
    // must the narrower address.
    window().table().restoreRows({ { "1", "德庄", "010 6525 3310", "a", "r", "k" } });
    EXPECT_EQ(grid->columnWidth(2), 270);
    EXPECT_EQ(grid->columnWidth(1), 40);
    EXPECT_EQ(grid->columnWidth(ResultTable::AddressColumn), address - 20);
    window().table().clear();
    EXPECT_EQ(grid->columnWidth(2), 270);
    // Back to 250, the address gets its 20 pixels back.
    grid->horizontalHeader()->resizeSection(2, 250);
    EXPECT_EQ(grid->columnWidth(ResultTable::AddressColumn), address);
    // The shared window's size is put back for the cases that follow.
    ASSERT_TRUE(resizeAndSettle(window(), before));
}

TEST_F(MainWindowLayout, TimersAreSetUpAsDesigned)
{
    // Each lane of a run ticks at its site's pace; none runs before a run.
    for (const Site site : Sites::all())
        EXPECT_EQ(window().collector().tickIntervalOf(site), 3000) << Sites::commandName(site).toStdString();
    EXPECT_TRUE(window().collector().lanes().empty());
    // The version check ticks every 180000 ms, three minutes, and its timer is on from the start.
    EXPECT_EQ(window().versionTimer().interval(), 180000);
    EXPECT_TRUE(window().versionTimer().isEnabled());
}

// ---------------------------------------------------------------------------
// The data folder and the region file, one fresh window per case.

class MainWindowDataFolder : public testing::Test
{
protected:
    // A fresh sandbox per case, so each window starts on an empty data folder.
    DataFolderSandbox sandbox;
};

TEST_F(MainWindowDataFolder, RegionFileIsWrittenIntoAppData)
{
    MainWindow window(AppSettings::fromEnvironment());
    // With APPDATA set, the data folder is a subfolder of it, and the collector's settings carry
    // the same folder.
    const QString folder = sandbox.appData() + QStringLiteral("/VintorDitu");
    EXPECT_EQ(window.dataFolder(), folder);
    EXPECT_EQ(window.collector().settings().dataFolder, folder);
    const QByteArray written = readAll(folder + QStringLiteral("/cityarea.txt"));
    EXPECT_EQ(sha256Hex(written), kRegionSha256);
    // The written file must equal the region file in the source tree byte for byte, as well as its
    // digest.
    EXPECT_EQ(written, readAll(QStringLiteral(ORVANE_SOURCE_DIR "/resources/cityarea.txt")));
}

TEST_F(MainWindowDataFolder, EditedRegionFileIsLeftAlone)
{
    const QString folder = sandbox.appData() + QStringLiteral("/VintorDitu");
    // mkdir makes one level only; the sandbox has already made the APPDATA folder above it.
    ASSERT_TRUE(QDir().mkdir(folder));
    const QByteArray edited = "110000 北京市\r\n110101 my own district\r\n";
    {
        QFile file(folder + QStringLiteral("/cityarea.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(edited);
    }
    MainWindow window(AppSettings::fromEnvironment());
    EXPECT_EQ(window.dataFolder(), folder);
    // A region file already present is not overwritten, even though its content differs from the
    // resource.
    EXPECT_EQ(readAll(folder + QStringLiteral("/cityarea.txt")), edited);
}

// A data folder that cannot be made (a file holds its name): the window still
// opens, and nothing is written.
TEST_F(MainWindowDataFolder, UnwritableDataFolderStillOpensTheWindow)
{
    // A plain file takes the data folder's name, so no folder of that name can be made.
    const QString blocked = sandbox.appData() + QStringLiteral("/VintorDitu");
    {
        QFile file(blocked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a folder");
    }
    MainWindow window(AppSettings::fromEnvironment());
    window.show();
    EXPECT_TRUE(waitFor([&] { return window.isVisible(); }, 5000));
    // The window still reports the blocked path as its data folder, and the file keeps its
    // content.
    EXPECT_EQ(window.dataFolder(), blocked);
    EXPECT_TRUE(QFileInfo(blocked).isFile());
    EXPECT_EQ(readAll(blocked), QByteArray("not a folder"));
}

// How APPDATA looks when the window starts: not set, set to an empty value, naming a folder that
// does not exist, or naming a plain file.
enum class AppDataSetting { Unset, Empty, MissingFolder, NamesAFile };

struct FallbackRow
{
    const char *name;
    AppDataSetting appData;
    // Whether the XDG data folder exists before the window starts; the sandbox does not make it.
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
    // Held in a unique_ptr so the variable's ScopedEnv outlives the switch and lasts to the end of
    // the case.
    std::unique_ptr<ScopedEnv> appData;
    switch (row.appData) {
    case AppDataSetting::Unset:
        // The ScopedEnv is made first so the variable is in its keeping, then removed outright, so
        // the window sees it unset rather than empty.
        appData = std::make_unique<ScopedEnv>("APPDATA", QByteArray());
        qunsetenv("APPDATA");
        break;
    case AppDataSetting::Empty:
        appData = std::make_unique<ScopedEnv>("APPDATA", QByteArray());
        break;
    case AppDataSetting::MissingFolder:
        // A path under the sandbox that does not exist; the last check shows the window does not
        // create it.
        appData
            = std::make_unique<ScopedEnv>("APPDATA", (sandbox.root() + QStringLiteral("/nowhere")).toUtf8());
        break;
    case AppDataSetting::NamesAFile: {
        const QString file = sandbox.root() + QStringLiteral("/plain-file");
        // Opening for writing creates the empty file that APPDATA then names.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        appData = std::make_unique<ScopedEnv>("APPDATA", file.toUtf8());
        break;
    }
    }
    // On a fresh account the XDG folder does not exist yet, and the window must make the whole
    // path itself.
    if (row.xdgExists)
        ASSERT_TRUE(QDir().mkpath(sandbox.xdg()));

    // Every row falls back to the XDG data folder, and the region file written there has the
    // resource's digest.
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
        // Root page for the runs: every site variable set below points at this server, so a
        // started run loads it.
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
        // A run's lanes start once the list of shops seen is read; the tests
        // below look at them right after the click.
        ASSERT_TRUE(waitFor([&] { return window->collector().seenShopCount() >= 0; }, 20000));
    }
    // The window goes first, ahead of the server and the sandbox it uses.
    void TearDown() override { window.reset(); }

    IBrowser &browser() { return window->webEngine(); }
    // The run's lane of that map is running.
    bool laneRuns(Site site)
    {
        // A lane that exists, is active and has an enabled timer; after a stop the lane stays but
        // no longer passes this.
        const Lane *lane = window->collector().lane(site);
        return lane && lane->isActive() && lane->timer() && lane->timer()->isEnabled();
    }
    bool waitForUrl(const QString &url)
    {
        return waitFor([&] { return browser().url() == url; }, 20000);
    }
    // isHidden rather than isVisible, so the answer holds even while the window itself is not
    // shown.
    bool panelShown() { return !control<QFrame>(*window, "verificationPanel")->isHidden(); }
    // Shows the window and makes it the one the keyboard types into.
    bool showActive()
    {
        window->show();
        QApplication::setActiveWindow(window.get());
        // Shortcuts and typed keys reach only the active window, so the keyboard cases wait for it
        // to become active.
        return QTest::qWaitForWindowActive(window.get());
    }
    // Presses the keys, as typed into the window.
    void press(const QKeySequence &keys)
    {
        // Keys go to the focused widget, or to the window when nothing has focus.
        QWidget *focus = QApplication::focusWidget();
        QTest::keySequence(focus ? focus : window.get(), keys);
    }

    // Members are built in this order, so the site variables are set before the window is made,
    // and the window is destroyed first.
    DataFolderSandbox sandbox;
    MockHttpServer server;
    std::vector<std::unique_ptr<ScopedEnv>> sites;
    std::unique_ptr<MainWindow> window;
};

// The browser panel's commands for looking behind the scenes: keyboard
// shortcuts only, no buttons. They show and hide the panel and nothing else:
// the collector still sees no verification.
const QKeySequence togglePanelKeys(QStringLiteral("Ctrl+Shift+B"));
const QKeySequence showPanelKeys(QStringLiteral("Ctrl+Shift+O"));
const QKeySequence blankPageKeys(QStringLiteral("Ctrl+Shift+X"));

TEST_F(MainWindowCommands, PanelShortcutTogglesTheBrowserPanel)
{
    ASSERT_TRUE(showActive());
    // The keyword box holds focus, so any key the shortcut failed to take would show up in its
    // text.
    control<QLineEdit>(*window, "keywordEdit")->setFocus();
    ASSERT_FALSE(panelShown());
    press(togglePanelKeys);
    EXPECT_TRUE(panelShown());
    // The panel shows, yet the collector's verification stays None.
    EXPECT_EQ(window->collector().verification(), Verification::None);
    press(togglePanelKeys);
    EXPECT_FALSE(panelShown());
    EXPECT_EQ(window->collector().verification(), Verification::None);
    EXPECT_EQ(control<QLineEdit>(*window, "keywordEdit")->text(), QString()) << "the keys typed nothing";
}

TEST_F(MainWindowCommands, ShowPanelShortcutShowsTheBrowserPanelEveryTime)
{
    ASSERT_TRUE(showActive());
    press(showPanelKeys);
    EXPECT_TRUE(panelShown());
    // Pressed again while shown, the panel stays shown instead of toggling off.
    press(showPanelKeys);
    EXPECT_TRUE(panelShown());
    EXPECT_FALSE(control<QFrame>(*window, "verificationBanner")->isHidden())
        << "the cover stays over the page";
    EXPECT_EQ(window->collector().verification(), Verification::None);
}

TEST_F(MainWindowCommands, BlankPageShortcutBlanksThePage)
{
    ASSERT_TRUE(showActive());
    const QString page = server.origin() + QStringLiteral("/page");
    browser().loadUrl(page);
    ASSERT_TRUE(waitForUrl(page));
    press(blankPageKeys);
    // The blank-page shortcut sends the page to about:blank.
    EXPECT_TRUE(waitForUrl(QStringLiteral("about:blank")));
}

// Tab goes through the boxes and buttons as they are read, the map choice
// first (the checked map; the arrow keys move between maps), and round again.
TEST_F(MainWindowCommands, TabGoesThroughTheControlsInReadingOrder)
{
    ASSERT_TRUE(showActive());
    // Focus starts on the default map's radio button, so the first Tab leaves the map choice.
    control<QRadioButton>(*window, "sogouRadio")->setFocus();
    const QStringList order = { QStringLiteral("townSplitChoice"), QStringLiteral("regionEdit"),
        QStringLiteral("keywordEdit"), QStringLiteral("excludeEdit"), QStringLiteral("mobileOnlyCheck"),
        QStringLiteral("requireContactCheck"), QStringLiteral("onlyNewCheck"), QStringLiteral("startButton"),
        QStringLiteral("rowCountEdit"), QStringLiteral("duplicateCountEdit"),
        QStringLiteral("knownCountEdit"), QStringLiteral("exportCsvButton"),
        QStringLiteral("exportExcelButton"), QStringLiteral("exportVcfButton"), QStringLiteral("clearButton"),
        QStringLiteral("historyButton"), QStringLiteral("sogouRadio") };
    QStringList visited;
    // One Tab per entry: seventeen presses come back round to the radio button.
    for (int i = 0; i < order.size(); ++i) {
        press(QKeySequence(Qt::Key_Tab));
        visited.append(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
    }
    EXPECT_EQ(visited, order);
    // Shift+Backtab goes back one, to the last button before the map choice.
    press(QKeySequence(Qt::SHIFT | Qt::Key_Backtab));
    EXPECT_EQ(QApplication::focusWidget(), control<QPushButton>(*window, "historyButton"));
}

struct EnterRow
{
    const char *name;
    const char *box;
};
void PrintTo(const EnterRow &row, std::ostream *os)
{
    *os << row.name;
}

class MainWindowEnter : public MainWindowCommands, public testing::WithParamInterface<EnterRow>
{
};

// Enter in the region or keyword box starts the run as the start button
// would, and only when the button could be pressed: not during a run.
TEST_P(MainWindowEnter, EnterStartsTheRunWhenStartCanBePressed)
{
    ASSERT_TRUE(showActive());
    // The box Enter is pressed in: the region box or the keyword box, by row.
    auto *box = control<QLineEdit>(*window, GetParam().box);
    control<QLineEdit>(*window, "regionEdit")->setText(QStringLiteral("四川 成都"));
    control<QLineEdit>(*window, "keywordEdit")->setText(QStringLiteral("餐饮"));
    box->setFocus();
    press(QKeySequence(Qt::Key_Return));
    // The run has started by the time the key press returns.
    ASSERT_TRUE(window->collector().isRunning());
    EXPECT_EQ(window->collector().run().settings.regions, QStringList { QStringLiteral("四川 成都") });
    EXPECT_FALSE(control<QPushButton>(*window, "startButton")->isEnabled());

    // A new keyword and Enter during the run: the run keeps its first keyword, so nothing started
    // again.
    control<QLineEdit>(*window, "keywordEdit")->setText(QStringLiteral("酒店"));
    box->setFocus();
    press(QKeySequence(Qt::Key_Enter));
    EXPECT_EQ(window->collector().run().settings.keywordText, QStringLiteral("餐饮")) << "started again";
    control<QPushButton>(*window, "stopButton")->click();
    ASSERT_FALSE(window->collector().isRunning());

    // An empty keyword: Enter starts nothing, as the button would not.
    control<QLineEdit>(*window, "keywordEdit")->clear();
    box->setFocus();
    press(QKeySequence(Qt::Key_Return));
    EXPECT_FALSE(window->collector().isRunning());
}

INSTANTIATE_TEST_SUITE_P(Boxes, MainWindowEnter,
    testing::Values(EnterRow { "Region", "regionEdit" }, EnterRow { "Keyword", "keywordEdit" }),
    [](const testing::TestParamInfo<EnterRow> &info) { return std::string(info.param.name); });

// The page's loads are counted by the page, its requests by the server.
TEST_F(MainWindowCommands, ReloadPageButtonReloadsTheCurrentPage)
{
    int loadEnds = 0;
    // Counts every loadFinished of the window's page.
    QObject::connect(
        window->webEngine().page(), &QWebEnginePage::loadFinished, window.get(), [&loadEnds] { ++loadEnds; });
    // A reload before any page was loaded must not fail.
    control<QPushButton>(*window, "reloadPageButton")
        ->click(); // before anything was loaded: must simply not fail
    pumpEvents(300);
    const QString page = server.origin() + QStringLiteral("/page");
    // Requests for /page as the server saw them.
    const auto pageRequests = [&] {
        int n = 0;
        for (const MockRequest &request : server.requests())
            n += request.path == "/page" ? 1 : 0;
        return n;
    };
    browser().loadUrl(page);
    ASSERT_TRUE(waitFor([&] { return pageRequests() == 1 && browser().url() == page; }));
    // Lets any late loadFinished of the first load arrive before the count is taken.
    pumpEvents(500);
    const int loadEndsBefore = loadEnds;
    control<QPushButton>(*window, "reloadPageButton")->click();
    // The reload shows as both a second request to the server and one more finished load.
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
    // The exports' contact cache, filled in the background from the table's rows.
    ContactCache &contacts = window->exports().contacts();
    ASSERT_TRUE(contacts.waitUntilIdle(30000));
    EXPECT_EQ(contacts.size(), 2);
    ContactFields fields;
    // Rows are indexed from zero here: index 1 is the second listing.
    ASSERT_TRUE(contacts.find(1, QStringLiteral("028-85550001"), &fields));
    EXPECT_EQ(fields.fixedColumn(), QStringLiteral("028-85550001"));

    // Putting rows back replaces the cache's content: one row, and its number is normalised, "010
    // 6525 3310" becoming "010-65253310".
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
    // City and keyword from the row: one of them empty or only blanks.
    control<QLineEdit>(*window, "regionEdit")->setText(QString::fromUtf8(GetParam().city));
    control<QLineEdit>(*window, "keywordEdit")->setText(QString::fromUtf8(GetParam().keyword));
    control<QPushButton>(*window, "startButton")->click();
    pumpEvents(200);
    // No lane, idle state, the start button as before, the stop button off and the start status in
    // place.
    EXPECT_TRUE(window->collector().lanes().empty());
    EXPECT_EQ(window->collector().state(), CollectorState::Idle);
    EXPECT_EQ(control<QPushButton>(*window, "startButton")->text(), QStringLiteral("开始采集"));
    EXPECT_TRUE(control<QPushButton>(*window, "startButton")->isEnabled());
    EXPECT_FALSE(control<QPushButton>(*window, "stopButton")->isEnabled());
    EXPECT_EQ(control<QLabel>(*window, "statusLabel")->text(), QStringLiteral("    "));
    // No request at all reached the server, so no site was loaded.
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
    // A fresh window checks the Sogou map.
    EXPECT_TRUE(control<QRadioButton>(*window, "sogouRadio")->isChecked()) << "Sogou is the default";
    control<QRadioButton>(*window, GetParam().radio)->setChecked(true);
    control<QLineEdit>(*window, "regionEdit")->setText(QStringLiteral("四川 成都"));
    control<QLineEdit>(*window, "keywordEdit")->setText(QStringLiteral("餐饮"));
    control<QPushButton>(*window, "startButton")->click();
    // The run takes its site from the checked radio button and makes a single lane, which runs.
    EXPECT_EQ(window->collector().run().settings.firstSite(), GetParam().site);
    ASSERT_EQ(window->collector().lanes().size(), 1u);
    EXPECT_TRUE(laneRuns(GetParam().site));
    control<QPushButton>(*window, "stopButton")->click();
    // After the stop the lane is kept, no longer running.
    ASSERT_NE(window->collector().lane(GetParam().site), nullptr) << "the lane stays after the run";
    EXPECT_FALSE(laneRuns(GetParam().site));
}

INSTANTIATE_TEST_SUITE_P(Sites, MainWindowSites,
    testing::Values(SiteRow { "Gaode", "gaodeRadio", Site::Gaode },
        SiteRow { "So360", "so360Radio", Site::So360 }, SiteRow { "Baidu", "baiduRadio", Site::Baidu },
        SiteRow { "Sogou", "sogouRadio", Site::Sogou }, SiteRow { "Tengxun", "tengxunRadio", Site::Tengxun }),
    [](const testing::TestParamInfo<SiteRow> &info) { return std::string(info.param.name); });

TEST_F(MainWindowCommands, StartStopAndClearMoveTheControlsThroughTheirStates)
{
    // The keyword is stored with a trailing space.
    window->table().addListing(QStringLiteral("店一"), QStringLiteral("13800000000"),
        QStringLiteral("路一号"), QStringLiteral("四川 成都"), QStringLiteral("餐饮 "));
    ASSERT_EQ(window->table().gridRowCount(), 2);
    // The row counter shows one row.
    ASSERT_EQ(control<QLineEdit>(*window, "rowCountEdit")->text(), QStringLiteral("1"));

    control<QLineEdit>(*window, "regionEdit")->setText(QStringLiteral("四川 成都"));
    control<QLineEdit>(*window, "keywordEdit")->setText(QStringLiteral("餐饮"));
    control<QPushButton>(*window, "startButton")->click();
    EXPECT_TRUE(laneRuns(Site::Sogou));
    EXPECT_TRUE(window->collector().isRunning());
    EXPECT_EQ(control<QPushButton>(*window, "startButton")->text(), QStringLiteral("正在采集"));
    EXPECT_FALSE(control<QPushButton>(*window, "startButton")->isEnabled());
    EXPECT_TRUE(control<QPushButton>(*window, "stopButton")->isEnabled());
    // The status shows search 1 of the run's total, followed by the city and the keyword.
    EXPECT_EQ(control<QLabel>(*window, "statusLabel")->text(),
        QStringLiteral("正在采集 1/%1 成都 餐饮").arg(window->collector().searchTotal()));
    // More than one search means the regions were read from the region file in the data folder.
    EXPECT_GT(window->collector().searchTotal(), 1) << "the region file in the data folder was read";
    // The run loads the mock server's root, since every site variable points there.
    EXPECT_TRUE(waitForUrl(server.origin() + QStringLiteral("/")));

    // Clear is ignored during a run: the row and the run's count stay.
    control<QPushButton>(*window, "clearButton")->click();
    EXPECT_EQ(window->table().cell(2, 1), QStringLiteral("店一")) << "no clearing during a run";
    EXPECT_EQ(window->collector().run().rowCount, 1);

    control<QPushButton>(*window, "stopButton")->click();
    EXPECT_FALSE(laneRuns(Site::Sogou));
    EXPECT_EQ(window->collector().state(), CollectorState::Idle);
    EXPECT_EQ(control<QPushButton>(*window, "startButton")->text(), QStringLiteral("开始采集"));
    EXPECT_TRUE(control<QPushButton>(*window, "startButton")->isEnabled());
    EXPECT_FALSE(control<QPushButton>(*window, "stopButton")->isEnabled());
    EXPECT_EQ(control<QLabel>(*window, "statusLabel")->text(), QStringLiteral("已完成"));
    // Stopping sends the page to about:blank.
    EXPECT_TRUE(waitForUrl(QStringLiteral("about:blank")));
    EXPECT_EQ(window->table().cell(2, 1), QStringLiteral("店一")) << "stopping keeps the rows";

    // Asked first; "否" keeps the rows.
    FakeUserQuestions questions;
    window->setQuestions(&questions);
    questions.answer = false;
    control<QPushButton>(*window, "clearButton")->click();
    // The question carries the row count: one row.
    EXPECT_EQ(questions.asked, QStringList { QStringLiteral("表格中有 1 行数据，确定清空吗？") });
    EXPECT_EQ(window->table().cell(2, 1), QStringLiteral("店一"));
    // Answered yes, the rows, the counts and the duplicate box are emptied and the status becomes
    // two spaces.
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
    ASSERT_TRUE(laneRuns(Site::Sogou));
    // close succeeds with a run going, and the window is hidden.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
}

// The panels show what the collector asks of the user: the page alone for a
// verification solved in it, the window's code entry over the site's own for
// a code.
TEST_F(MainWindowCommands, VerificationPanelsFollowTheCollector)
{
    Collector &collector = window->collector();
    // Shown means not hidden, so the check works without showing the window.
    const auto shown = [&](const char *name) { return !control<QFrame>(*window, name)->isHidden(); };
    // Code: the panel, the cover over the site's own entry, and the window's code entry all show.
    emit collector.verificationChanged(Site::Tengxun, Verification::Code);
    EXPECT_TRUE(shown("verificationPanel"));
    EXPECT_TRUE(shown("siteCodeEntryCover"));
    EXPECT_TRUE(shown("codeEntryPanel"));
    // InPage: the panel alone, with the page answered in place.
    emit collector.verificationChanged(Site::Tengxun, Verification::InPage);
    EXPECT_TRUE(shown("verificationPanel"));
    EXPECT_FALSE(shown("siteCodeEntryCover"));
    EXPECT_FALSE(shown("codeEntryPanel"));
    // None hides all three.
    emit collector.verificationChanged(Site::Tengxun, Verification::None);
    EXPECT_FALSE(shown("verificationPanel"));
    EXPECT_FALSE(shown("siteCodeEntryCover"));
    EXPECT_FALSE(shown("codeEntryPanel"));
}

// A code goes only to a site that asks for one (the Tengxun tests show the
// whole way); without one the code stays in the entry.
TEST_F(MainWindowCommands, SubmitCodeButtonKeepsTheCodeWhenNoSiteAsksForOne)
{
    // The signal alone shows the panel; the collector itself still has no verification, so no site
    // is waiting for a code.
    emit window->collector().verificationChanged(Site::Tengxun, Verification::Code);
    ASSERT_TRUE(panelShown());
    control<QLineEdit>(*window, "codeEdit")->setText(QStringLiteral("ab12"));
    control<QPushButton>(*window, "submitCodeButton")->click();
    // The code stays in the entry, and the collector's verification stays None.
    EXPECT_EQ(control<QLineEdit>(*window, "codeEdit")->text(), QStringLiteral("ab12"));
    EXPECT_EQ(window->collector().verification(), Verification::None);
}

TEST_F(MainWindowCommands, NewVersionLinkAppearsWithItsCaption)
{
    // The caption before any check has run.
    EXPECT_EQ(window->newVersionCaption(), QStringLiteral("有新版本"));
    window->showNewVersion(QStringLiteral("有新版本V4.1.0"));
    EXPECT_FALSE(control<QLabel>(*window, "newVersionLink")->isHidden());
    EXPECT_EQ(control<QLabel>(*window, "newVersionLink")->text(), QStringLiteral("有新版本V4.1.0"));
    // The label widens to its longer caption.
    EXPECT_GE(control<QLabel>(*window, "newVersionLink")->width(),
        control<QLabel>(*window, "newVersionLink")->sizeHint().width())
        << "the longer caption is not cut off";
}

// The version comes from the network: whatever it holds is shown as text.
TEST_F(MainWindowCommands, NewVersionCaptionIsNeverMarkup)
{
    const QString caption = QStringLiteral("有新版本V<b>4.1</b><img src=\"x\">");
    window->showNewVersion(caption);
    // The label takes the caption as plain text, so the markup is shown as written.
    EXPECT_EQ(control<QLabel>(*window, "newVersionLink")->textFormat(), Qt::PlainText);
    EXPECT_EQ(control<QLabel>(*window, "newVersionLink")->text(), caption);
    QLabel literal(caption);
    literal.setFont(control<QLabel>(*window, "newVersionLink")->font());
    literal.setTextFormat(Qt::PlainText);
    // Same width as a plain-text label with the same font and caption, so the text is drawn
    // literally, not rendered as markup.
    EXPECT_EQ(control<QLabel>(*window, "newVersionLink")->sizeHint().width(), literal.sizeHint().width());
}

struct ExportRow
{
    const char *name;
    const char *button;
    const char *caption;
    const char *extension;
    // For the CSV row the empty array matches any start, so only the content check applies.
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
    // The file name the fake prompt answers with, inside the sandbox.
    prompts.fileName = sandbox.root() + QStringLiteral("/out.") + QLatin1String(row.extension);
    window->setExportPrompts(&prompts);
    control<QPushButton>(*window, row.button)->click();
    // Waits up to 20 seconds for the notice that ends the export.
    ASSERT_TRUE(waitFor([&] { return !prompts.notices.isEmpty(); }, 20000));
    // Exactly one question, with the button's own caption.
    ASSERT_EQ(prompts.questions.size(), 1);
    EXPECT_EQ(prompts.questions.first().caption, QString::fromUtf8(row.caption));
    EXPECT_TRUE(prompts.notices.first().startsWith(QStringLiteral("已导出 1 条数据到")))
        << prompts.notices.first().toStdString();
    const QByteArray bytes = readAll(prompts.fileName);
    EXPECT_TRUE(bytes.startsWith(row.magic)) << bytes.left(40).toStdString();
    // An xlsx file is a zip archive, so its text is not searched for the shop's name.
    if (row.magic != "PK")
        EXPECT_TRUE(QString::fromUtf8(bytes).contains(QStringLiteral("店一")));
    // The window's vCard writer holds no contacts once the export is done.
    EXPECT_EQ(window->collector().vCardWriter().contacts.count(), 0)
        << "the window keeps no contacts after an export";
    // The fake prompts are detached before they go out of scope.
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
    // 2000 rows above the progress threshold, so the export shows progress and runs in the
    // background.
    constexpr int rows = ExportController::ProgressThreshold + 2000;
    for (int i = 0; i < rows; ++i)
        window->table().addListing(QStringLiteral("店%1").arg(i), QStringLiteral("13800000000"),
            QStringLiteral("路%1号").arg(i), QStringLiteral("四川 成都"), QStringLiteral("餐饮 "));
    FakeExportPrompts prompts;
    prompts.fileName = sandbox.root() + QStringLiteral("/long.csv");
    window->setExportPrompts(&prompts);
    control<QPushButton>(*window, "exportCsvButton")->click();
    // Still busy right after the click: the click returned before the file was written.
    EXPECT_TRUE(window->exports().isBusy());
    // One progress total, the row count at the moment of the click.
    EXPECT_EQ(prompts.progressTotals, QList<int> { rows });
    // A row added while the export runs is in the table, not in the file.
    window->table().addListing(QStringLiteral("后来的店"), QStringLiteral("13800000001"),
        QStringLiteral("新路"), QStringLiteral("四川 成都"), QStringLiteral("餐饮 "));
    EXPECT_EQ(window->table().rowCount(), rows + 1);

    // Waits up to a minute for the export to finish; the progress was hidden once and one notice
    // names the row count.
    ASSERT_TRUE(waitFor([&] { return !window->exports().isBusy(); }, 60000));
    EXPECT_EQ(prompts.progressHidden, 1);
    ASSERT_EQ(prompts.notices.size(), 1);
    EXPECT_TRUE(prompts.notices.first().startsWith(QStringLiteral("已导出 %1 条数据到").arg(rows)));
    const QByteArray bytes = readAll(prompts.fileName);
    // One line end more than the rows of the click, so the row added later is not among them, as
    // the next check also shows.
    EXPECT_EQ(bytes.count("\r\n"), rows + 1);
    EXPECT_FALSE(QString::fromUtf8(bytes).contains(QStringLiteral("后来的店")));
    // Detached before the fake goes out of scope.
    window->setExportPrompts(nullptr);
}

TEST_F(MainWindowCommands, LinkLabelsOpenTheMakersPages)
{
    // Catches the addresses, so no web browser opens.
    UrlCatcher catcher;
    clickLabel(control<QLabel>(*window, "makerSiteLink"));
    clickLabel(control<QLabel>(*window, "guideLink"));
    clickLabel(control<QLabel>(*window, "newVersionLink"));
    // The three links open their three addresses, in the order clicked.
    EXPECT_EQ(catcher.urls,
        (QStringList { decodeStoredText(MakerSiteAddress()), decodeStoredText(GuideAddress()),
            decodeStoredText(DownloadAddress()) }));
    clickLabel(control<QLabel>(*window, "vcfHelpMark"));
    // Clicking the help mark adds no address.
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
    // A 50 ms interval brings the first check almost at once instead of after minutes.
    window->versionTimer().setInterval(50);
    EXPECT_TRUE(waitFor([&] { return !control<QLabel>(*window, "newVersionLink")->isHidden(); }, 10000));
    EXPECT_EQ(control<QLabel>(*window, "newVersionLink")->text(), QStringLiteral("有新版本V4.1.0"));
    // The collector's HTTP reads time out after 10000 ms.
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

// What happened to the panel before counting: never shown, shown then hidden, shown, or the whole
// window minimised instead.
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
    // No site variables here; the live page is loaded directly, and the window is shown as a user
    // would see it.
    void SetUp() override
    {
        server.route("/live", [](const MockRequest &) { return MockResponse::html(kLivePage); });
        window = std::make_unique<MainWindow>(AppSettings::fromEnvironment());
        window->show();
    }
    void TearDown() override { window.reset(); }

    QWebEnginePage *page()
    {
        // The page of the window's web view, looked up by name.
        return qobject_cast<QWebEngineView *>(control<QWidget>(*window, "browserView"))->page();
    }

    QVariantMap evaluate(const QString &script)
    {
        QVariantMap result;
        bool done = false;
        // The callback fills the map and flags done; the script must end in an object expression
        // for toMap to yield keys, hence the "({})" after the reset.
        page()->runJavaScript(script, [&](const QVariant &value) {
            result = value.toMap();
            done = true;
        });
        // Waits up to ten seconds; the map stays empty if no answer came.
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
    IBrowser &browser = window->webEngine();
    // Loads the live page into the window's browser and waits for its address.
    browser.loadUrl(url);
    ASSERT_TRUE(waitFor([&] { return browser.url() == url; }));
    switch (GetParam().history) {
    case PanelHistory::NeverShown:
        break;
    case PanelHistory::ShownThenHidden:
        emit window->collector().verificationChanged(Site::Sogou, Verification::InPage);
        pumpEvents(300);
        emit window->collector().verificationChanged(Site::Sogou, Verification::None);
        break;
    case PanelHistory::Shown:
        emit window->collector().verificationChanged(Site::Sogou, Verification::InPage);
        break;
    case PanelHistory::WindowMinimised:
        window->setWindowState(Qt::WindowMinimized);
        break;
    }
    pumpEvents(300);
    // Resets the page's counters after the panel's history, so only the next four seconds count.
    evaluate(QStringLiteral("start = performance.now(); frames = 0; ticks = 0; ({})"));
    pumpEvents(4000);
    const QVariantMap seen = evaluate(QStringLiteral("({state: document.visibilityState, frames: frames, "
                                                     "ticks: ticks, elapsed: performance.now() - start})"));

    // Records the page's readings into the test's output, pass or fail.
    for (const char *key : { "state", "frames", "ticks", "elapsed" })
        RecordProperty(key, seen.value(QLatin1String(key)).toString().toStdString());
    const double elapsed = seen.value(QStringLiteral("elapsed")).toDouble();
    // More than three seconds must have passed in the page for the counts to mean anything.
    ASSERT_GT(elapsed, 3000.0);
    EXPECT_EQ(seen.value(QStringLiteral("state")).toString().toStdString(), "visible");
    // A page taken for a background one gets no frames at all and one timer
    // tick a second (a minute after five minutes).
    EXPECT_GE(seen.value(QStringLiteral("frames")).toDouble(), elapsed / 100) << "frames: too few";
    // At least 80 percent of the nominal ticks: 4000 ms elapsed at one tick per 100 ms needs 32 of
    // 40.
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
    // The list's viewport, a sibling of the page inside the table.
    QWidget *list = control<QTableView>(*window, "resultList")->viewport();
    const auto expectUnderTheList = [&] {
        EXPECT_EQ(control<QWidget>(*window, "browserView")->parentWidget(),
            control<QTableView>(*window, "resultList"));
        EXPECT_TRUE(control<QWidget>(*window, "browserView")->isVisible());
        EXPECT_FALSE(control<QWidget>(*window, "browserView")->isEnabled())
            << "no clicks or keys for a page nobody sees";
        // The page and the viewport share the table as parent, so their geometries compare in the
        // same coordinates.
        EXPECT_TRUE(list->geometry().contains(control<QWidget>(*window, "browserView")->geometry()));
        // Children are stacked in list order, later ones above; the page's smaller index puts it
        // under the list.
        const QObjectList stack = control<QTableView>(*window, "resultList")->children();
        EXPECT_LT(stack.indexOf(control<QWidget>(*window, "browserView")), stack.indexOf(list))
            << "the list must lie above the page";
    };
    expectUnderTheList();

    // Two rounds show that the panel still shows and hides the page after it was hidden once.
    for (int round = 0; round < 2; ++round) {
        // The same action the panel shortcut triggers.
        window->findChild<QAction *>(QStringLiteral("togglePanelAction"))->trigger();
        ASSERT_TRUE(panelShown());
        EXPECT_EQ(control<QWidget>(*window, "browserView")->parentWidget(),
            control<QFrame>(*window, "verificationPanel"));
        EXPECT_EQ(control<QWidget>(*window, "browserView")->geometry(), QRect(-11, 0, 551, 337));
        EXPECT_TRUE(control<QWidget>(*window, "browserView")->isVisible());
        EXPECT_TRUE(control<QWidget>(*window, "browserView")->isEnabled());
        const QObjectList stack = control<QFrame>(*window, "verificationPanel")->children();
        // The banner cover, the reload button, the site code cover and the code entry all lie
        // above the page.
        for (QWidget *part : { static_cast<QWidget *>(control<QFrame>(*window, "verificationBanner")),
                 static_cast<QWidget *>(control<QPushButton>(*window, "reloadPageButton")),
                 static_cast<QWidget *>(control<QFrame>(*window, "siteCodeEntryCover")),
                 static_cast<QWidget *>(control<QFrame>(*window, "codeEntryPanel")) })
            EXPECT_LT(stack.indexOf(control<QWidget>(*window, "browserView")), stack.indexOf(part))
                << part->objectName().toStdString();

        window->findChild<QAction *>(QStringLiteral("togglePanelAction"))->trigger();
        ASSERT_FALSE(panelShown());
        expectUnderTheList();
    }

    // Hiding the whole window leaves the page where the panel says.
    emit window->collector().verificationChanged(Site::Sogou, Verification::InPage);
    window->hide();
    EXPECT_EQ(control<QWidget>(*window, "browserView")->parentWidget(),
        control<QFrame>(*window, "verificationPanel"));
    window->show();
    EXPECT_EQ(control<QWidget>(*window, "browserView")->parentWidget(),
        control<QFrame>(*window, "verificationPanel"));
}

// ---------------------------------------------------------------------------
// The window on the screens it is used on: a laptop, a large monitor, and a
// screen at 150%. Qt takes its screens as it starts, so each case runs in a
// child process of this suite given a screen of its own (the offscreen
// platform's, of the size and scale asked); the parent reports the child's
// outcome.

struct Screen
{
    // Size in device pixels, and the scale the screen runs at.
    QSize pixels;
    qreal scale;
};

// Whether this process shows the screen asked for, so the case runs here.
// Otherwise runs the current case in a child process on that screen, expects
// it to pass, and returns false.
bool onScreen(const Screen &screen)
{
    // Device pixels are the logical size times the pixel ratio: a 1920 x 1080 screen at 1.5
    // reports 1280 x 720 with ratio 1.5, and 1280 x 720 times 1.5 gives back 1920 x 1080.
    const QScreen *primary = QGuiApplication::primaryScreen();
    const qreal ratio = primary ? primary->devicePixelRatio() : 0;
    if (primary && qFuzzyCompare(ratio, screen.scale)
        && (QSizeF(primary->size()) * ratio).toSize() == screen.pixels)
        return true;
    // The child process got this variable; a child whose screen still differs reports failure
    // instead of starting yet another child.
    if (qEnvironmentVariableIsSet("ORVANE_TEST_SCREEN")) {
        ADD_FAILURE() << "the child process did not get the screen asked for";
        return false;
    }
    // The folder lives to the end of this function, so the config file outlasts the child.
    QTemporaryDir folder;
    const QString config = folder.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // One screen at 96 dpi with a pixel ratio of 1.0, so the scale comes from QT_SCALE_FACTOR
    // alone.
    const QJsonObject one { { "name", "screen" }, { "x", 0 }, { "y", 0 }, { "width", screen.pixels.width() },
        { "height", screen.pixels.height() }, { "logicalDpi", 96 }, { "logicalBaseDpi", 96 },
        { "dpr", 1.0 } };
    file.write(QJsonDocument(QJsonObject { { "screens", QJsonArray { one } } }).toJson());
    file.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(screen.scale));
    environment.insert(QStringLiteral("ORVANE_TEST_SCREEN"), QStringLiteral("1"));
    // The running case's suite and case names, parameter prefix and suffix included, so the filter
    // picks this case alone.
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    child.setProcessEnvironment(environment);
    // Both output channels merged, so the failure message shows everything the child printed.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=%1.%2")
                .arg(QString::fromLatin1(test->test_suite_name()), QString::fromLatin1(test->name())) });
    // Waits up to two minutes for the child.
    const bool finished = child.waitForFinished(120000);
    const QByteArray output = child.readAll();
    // Requires the child's line for one passed test, so a filter that matched no case, which also
    // exits with 0, fails here.
    EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
        && output.contains("[  PASSED  ] 1 test."))
        << output.toStdString();
    // False in the parent, so the caller skips the case body it has just run in the child.
    return false;
}

struct ScreenRow
{
    const char *name;
    Screen screen;
    QSize window; // in the screen's points: at 150%, 1280 x 680 takes 1920 x 1020 pixels
};
void PrintTo(const ScreenRow &row, std::ostream *os)
{
    *os << row.name;
}

class MainWindowOnScreen : public testing::TestWithParam<ScreenRow>
{
protected:
    // Shows a fresh window on the row's screen; false when the case ran in a
    // child process instead.
    bool open()
    {
        // The sandbox and window are made only in the process that shows the right screen.
        if (!onScreen(GetParam().screen))
            return false;
        sandbox = std::make_unique<DataFolderSandbox>();
        window = std::make_unique<MainWindow>(AppSettings::fromEnvironment());
        window->show();
        EXPECT_TRUE(waitFor([this] { return window->isVisible(); }, 5000));
        pumpEvents(100);
        return true;
    }
    void TearDown() override
    {
        // The window goes before its sandbox.
        window.reset();
        sandbox.reset();
    }

    std::unique_ptr<DataFolderSandbox> sandbox;
    std::unique_ptr<MainWindow> window;
};

// What a control shows must fit in it: its text, or the least its style draws.
bool isWhole(const QWidget *widget, const WindowLayout::Control &row)
{
    // Text controls must be at least their size hint; edits at least the larger of their box width
    // and their least width; every other kind at least its minimum size hint.
    switch (row.kind) {
    case Kind::Label:
    case Kind::Button:
    case Kind::Radio:
    case Kind::Check:
        return widget->width() >= widget->sizeHint().width()
            && widget->height() >= widget->sizeHint().height();
    case Kind::Edit:
        return widget->width() >= qMax(row.box.width, widget->minimumSizeHint().width())
            && widget->height() >= widget->minimumSizeHint().height();
    default:
        return widget->width() >= widget->minimumSizeHint().width()
            && widget->height() >= widget->minimumSizeHint().height();
    }
}

// At the row's size and at the window's least size, with the longest texts
// the controls get: every control that shows lies inside the window, whole,
// and no two of the same parent overlap.
TEST_P(MainWindowOnScreen, EveryControlLiesWholeInsideTheWindowAndApart)
{
    if (!open())
        return;
    // The longest texts the controls get: a long status, a version caption, and a six-digit row
    // count.
    emit window->collector().statusChanged(
        QStringLiteral("正在采集 113/124 鄂尔多斯 伊金霍洛旗 汽车美容装潢\n剩余约2小时35分钟"));
    window->showNewVersion(QStringLiteral("有新版本V4.1.0"));
    control<QLineEdit>(*window, "rowCountEdit")->setText(QStringLiteral("100000"));
    // Checked first at the row's window size, then at the window's least size.
    for (const QSize size : { GetParam().window, window->minimumSize() }) {
        SCOPED_TRACE(testing::Message() << "window " << size.width() << " x " << size.height());
        ASSERT_TRUE(resizeAndSettle(*window, size));
        std::vector<std::pair<const WindowLayout::Control *, QRect>> shown;
        for (std::size_t i = 0; i < WindowLayout::controlCount; ++i) {
            const WindowLayout::Control &row = WindowLayout::controls[i];
            const QWidget *widget = control<QWidget>(*window, row.name);
            // Hidden controls are skipped and not counted.
            if (!widget->isVisible())
                continue;
            const QRect place = placeInWindow(widget);
            EXPECT_TRUE(window->rect().contains(place)) << row.name << " lies outside the window";
            // The status line is cut to its label, with the whole in the tip.
            if (qstrcmp(row.name, "statusLabel") != 0)
                EXPECT_TRUE(isWhole(widget, row)) << row.name << " is cut off";
            for (const auto &[other, otherPlace] : shown) {
                // Only controls whose layout rows name the same parent are checked for overlap.
                if (qstrcmp(other->parent, row.parent) == 0)
                    EXPECT_FALSE(place.intersects(otherPlace)) << row.name << " overlaps " << other->name;
            }
            shown.emplace_back(&row, place);
        }
        // At least 40 shown controls at each size.
        EXPECT_GE(shown.size(), 40u) << "the window's controls, not fewer";
    }
}

// The list takes every pixel the window gains, and its address column takes
// the width: no blank band right of the columns.
TEST_P(MainWindowOnScreen, TableGrowsWithTheWindow)
{
    if (!open())
        return;
    const QTableView *list = control<QTableView>(*window, "resultList");
    ASSERT_TRUE(resizeAndSettle(*window, window->minimumSize()));
    const QSize least = list->size();
    ASSERT_TRUE(resizeAndSettle(*window, GetParam().window));
    // The list grows by exactly what the window gains: from the least size to 1600 x 1000 it gains
    // the same difference.
    EXPECT_EQ(list->size(), least + (GetParam().window - window->minimumSize()));
    EXPECT_EQ(list->width(), window->width());
    int others = 0;
    // The width of every shown column other than the address.
    for (int column = 0; column < ResultTable::ColumnCount; ++column) {
        if (column != ResultTable::AddressColumn && !list->isColumnHidden(column))
            others += list->columnWidth(column);
    }
    EXPECT_GT(list->columnWidth(ResultTable::AddressColumn), ResultColumns::addressMinimum);
    // The address takes the rest of the viewport, and the header's length equals the viewport's
    // width.
    EXPECT_EQ(list->columnWidth(ResultTable::AddressColumn), list->viewport()->width() - others);
    EXPECT_EQ(list->horizontalHeader()->length(), list->viewport()->width());
}

// The buttons left from development ("Button2", "test2" and the like) are
// gone; every button that shows is one of the layout's.
TEST_P(MainWindowOnScreen, ShowsNoDiagnosticButton)
{
    if (!open())
        return;
    const QStringList diagnostic = { QStringLiteral("Button2"), QStringLiteral("Button7"),
        QStringLiteral("Button9"), QStringLiteral("Button10"), QStringLiteral("test2") };
    const QWidget *list = control<QTableView>(*window, "resultList");
    int shown = 0;
    for (const QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        // Every button is checked for those texts, hidden ones too.
        EXPECT_FALSE(diagnostic.contains(button->text())) << button->text().toStdString();
        // The list's own corner button belongs to the list.
        if (!button->isVisible() || (list->isAncestorOf(button) && button->objectName().isEmpty()))
            continue;
        ++shown;
        EXPECT_NE(WindowLayout::find(button->objectName().toLatin1().constData()), nullptr)
            << "a button the layout does not name: " << button->text().toStdString();
    }
    // Six maps, two check boxes and seven buttons: at least 15 named buttons shown.
    EXPECT_GE(shown, 6 + 2 + 7) << "the maps, the check boxes and the buttons, not fewer";
}

// A first start opens at the default size, whole on the screen.
TEST_P(MainWindowOnScreen, OpensWholeOnTheScreen)
{
    if (!open())
        return;
    // A first start opens at the default size, with its frame inside the screen's available area.
    EXPECT_EQ(window->size(), QSize(MainWindow::defaultWidth, MainWindow::defaultHeight));
    EXPECT_TRUE(window->screen()->availableGeometry().contains(window->frameGeometry()));
    // The least size fits within the row's window size.
    EXPECT_LE(window->minimumSize().width(), GetParam().window.width());
    EXPECT_LE(window->minimumSize().height(), GetParam().window.height());
}

// The banner picture is a gradient across and stripes along its length,
// drawn to the screen's own pixels: each column of it holds the stripe's
// colour and the gradient's, nothing blurred between them.
TEST_P(MainWindowOnScreen, BannerIsDrawnSharpInTheScreensPixels)
{
    if (!open())
        return;
    // Laid out at the row's size before the banner is read.
    ASSERT_TRUE(resizeAndSettle(*window, GetParam().window));
    const QLabel *banner = control<QLabel>(*window, "bannerPicture");
    const QPixmap shown = banner->pixmap();
    // The pixmap's pixel ratio is the screen's scale.
    EXPECT_DOUBLE_EQ(shown.devicePixelRatio(), GetParam().screen.scale);
    // Pixel size is the label's size times the scale: 57 points tall at 1.5 gives 85.5, rounded to
    // 86 pixels.
    EXPECT_EQ(shown.size(), (QSizeF(banner->size()) * GetParam().screen.scale).toSize());
    const QImage image = shown.toImage();
    // The first, middle and last columns of pixels: each holds exactly two colours, with no
    // blended pixel between them.
    for (const int x : { 0, image.width() / 2, image.width() - 1 }) {
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); ++y)
            colours.insert(image.pixel(x, y));
        EXPECT_EQ(colours.size(), 2u) << "column " << x;
    }
}

// A laptop, a large monitor and a 1920 x 1080 screen at 150%, whose window of 1280 x 680 points
// takes 1920 x 1020 pixels.
INSTANTIATE_TEST_SUITE_P(Screens, MainWindowOnScreen,
    testing::Values(ScreenRow { "Laptop1280x680", { QSize(1366, 768), 1.0 }, QSize(1280, 680) },
        ScreenRow { "Monitor1600x1000", { QSize(1920, 1200), 1.0 }, QSize(1600, 1000) },
        ScreenRow { "Scaled150", { QSize(1920, 1080), 1.5 }, QSize(1280, 680) }),
    [](const testing::TestParamInfo<ScreenRow> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// What the window keeps between starts, put back only when it fits the
// screen: its place and size, and the list's column widths.

struct KeptRow
{
    const char *name;
    QRect place; // where the first window was left
    int nameColumn; // the width the user gave "标题名称"
    bool maximised; // the first window was left maximised
    // Whether the second window opens at the first window's place.
    bool placeBack;
    // Whether the second window gets the first window's column width back.
    bool widthsBack;
};
void PrintTo(const KeptRow &row, std::ostream *os)
{
    *os << row.name;
}

class MainWindowKept : public testing::TestWithParam<KeptRow>
{
};

TEST_P(MainWindowKept, PutsBackOnlyWhatFitsTheScreen)
{
    // One 1920 x 1080 screen at scale 1.0 for every row.
    const Screen screen { QSize(1920, 1080), 1.0 };
    if (!onScreen(screen))
        return;
    const KeptRow &row = GetParam();
    // One sandbox for both windows, so the second reads the file the first wrote on closing.
    DataFolderSandbox sandbox;
    {
        // The block ends the first window's life before the second starts.
        MainWindow first(AppSettings::fromEnvironment());
        first.show();
        ASSERT_TRUE(waitFor([&] { return first.isVisible(); }, 5000));
        first.setGeometry(row.place);
        ASSERT_TRUE(waitFor([&] { return first.geometry() == row.place; }, 5000));
        // Maximised after the geometry is set, so the first window's normal geometry is the row's
        // place.
        if (row.maximised) {
            first.showMaximized();
            ASSERT_TRUE(waitFor([&] { return first.isMaximized(); }, 5000));
        }
        // Column 2 gets the row's width.
        control<QTableView>(first, "resultList")->horizontalHeader()->resizeSection(2, row.nameColumn);
        // Closing writes the kept file into the data folder.
        EXPECT_TRUE(first.close());
        EXPECT_TRUE(QFileInfo::exists(
            first.dataFolder() + QLatin1Char('/') + QLatin1String(MainWindow::keptFileName)));
    }

    MainWindow second(AppSettings::fromEnvironment());
    second.show();
    ASSERT_TRUE(waitFor([&] { return second.isVisible(); }, 5000));
    pumpEvents(100);
    // Maximised again only if it was left maximised and its place fits the screen.
    EXPECT_EQ(second.isMaximized(), row.maximised && row.placeBack);
    if (row.placeBack) {
        EXPECT_EQ(second.normalGeometry(), row.place);
    } else {
        // A place that does not fit gives the default size, whole on the screen.
        EXPECT_EQ(second.size(), QSize(MainWindow::defaultWidth, MainWindow::defaultHeight));
        EXPECT_TRUE(second.screen()->availableGeometry().contains(second.frameGeometry()));
    }
    const QTableView *list = control<QTableView>(second, "resultList");
    // Column 2 gets the kept width back or the default 250, while column 3 stays at 250 either
    // way.
    EXPECT_EQ(list->columnWidth(2), row.widthsBack ? row.nameColumn : 250);
    EXPECT_EQ(list->columnWidth(3), 250);
}

// 2400 x 1300 is larger than the screen; 1200 plus 1200 runs past the 1920-pixel width; an
// 1800-pixel column is wider than the screen, so its widths are not put back though the place
// fits.
INSTANTIATE_TEST_SUITE_P(Places, MainWindowKept,
    testing::Values(KeptRow { "FitsTheScreen", QRect(100, 50, 1400, 800), 300, false, true, true },
        KeptRow { "Maximised", QRect(100, 50, 1400, 800), 300, true, true, true },
        KeptRow { "LargerThanTheScreen", QRect(0, 0, 2400, 1300), 300, false, false, true },
        KeptRow { "PartlyOffTheScreen", QRect(1200, 500, 1200, 700), 300, false, false, true },
        KeptRow { "ColumnsWiderThanTheScreen", QRect(100, 50, 1400, 800), 1800, false, true, false }),
    [](const testing::TestParamInfo<KeptRow> &info) { return std::string(info.param.name); });

} // namespace

#include "MainWindowTest.moc"
