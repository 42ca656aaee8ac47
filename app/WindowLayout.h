#pragma once

#include <cstddef>

// The main window's controls: what each one is, in which parent, where in
// that parent's grid and with which caption. The window builds itself from
// this table and its test checks the built window against it, so a control
// is described here and nowhere else: a new control is one more row.
namespace WindowLayout {

enum class Kind {
    Picture, // a label showing a picture
    Label,
    Grid, // the result table's view
    Panel, // a plain panel without a bevel
    RaisedPanel, // a panel with a raised bevel
    Page, // the embedded browser's view, made by the browser
    Button,
    Edit,
    Radio,
    Check,
    Choice, // a drop-down list of the caption's choices, separated by "|"
    Tabs, // a row of tabs, one per page of the browser panel
};

// How a control takes its place.
enum class Fit {
    // In a cell of the parent's grid: the whole cell.
    Fill,
    // In a cell of the parent's grid: its own size, at the cell's left and
    // centred in its height.
    Start,
    // In a cell of the parent's grid: its own size, in the cell's middle.
    Centre,
    // Over the parent's top right corner, outside any grid: `box.x` pixels
    // left of the parent's right edge, at `box.y`, `box.width` x
    // `box.height` large.
    Corner,
    // At `box` in its parent, outside any grid (0 for a width or height:
    // as large as its text). The browser panel's parts are pinned so: they
    // lie over parts of the page, which the site lays out for the page's one
    // size.
    Pinned,
    // Moved by the window as the browser panel is shown and hidden; `box`
    // is its place in the panel.
    Placed,
};

// Looks beyond the window's plain face.
enum class Look {
    Plain,
    BannerTitle, // white, 32 pixels, italic, over the banner picture
    Large, // 13 pixels
    Alert, // red
    Link, // blue, underlined, a hand cursor
    AlertLink, // red, underlined, a hand cursor
    HelpMark, // green, 13 pixels, underlined, the what's-this cursor
    Cream, // a cream background
};

// The state a control starts in, and how its grid gives it room.
enum Flag : unsigned {
    Hidden = 1,
    Disabled = 2,
    Checked = 4,
    ReadOnly = 8,
    PlainText = 16, // its caption is never taken for markup
    // Its column (the last one it spans) takes the grid's spare width. A
    // grid where no control grows across keeps its columns at their own
    // widths, packed to the left; likewise for rows, packed to the top.
    GrowsAcross = 32,
    GrowsDown = 64, // its row (the last one it spans) takes the spare height
};

// A cell of the parent's grid.
struct Cell
{
    int row;
    int column;
    int rowSpan;
    int columnSpan;
};

// Pixels: the place of a Corner, Pinned or Placed control. For a control in
// a grid only the size counts: one that fills its cell is at least that
// large, one that keeps its own size is that large, or as large as its text
// needs if that is more; 0 leaves it as its text and style make it.
struct Box
{
    int x;
    int y;
    int width;
    int height;
};

struct Control
{
    const char *name; // objectName, the name the code and the tests use
    const char *purpose; // what the control is for
    Kind kind;
    const char *parent; // objectName of the parent; "mainWindow" for the main window
    Fit fit;
    Cell cell; // Fill, Start and Centre only
    Box box;
    const char *caption; // UTF-8; null for none, or for text set as the window starts
    Look look;
    unsigned flags;
    const char *hint; // the tool tip; null for none
};

// In the order of creation, which is also the stacking order among siblings
// and the order the Tab key goes through them.
extern const Control controls[];
extern const std::size_t controlCount;

// The control of that name; null when there is none.
const Control *find(const char *name);

// Whether the control is laid out by its parent's grid.
bool inGrid(const Control &control);

} // namespace WindowLayout
