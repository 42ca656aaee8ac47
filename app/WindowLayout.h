#pragma once

#include <cstddef>

// The main window's controls as they were drawn: what each one is, in which
// parent, where, how large and with which caption. The window builds itself
// from this table and its test checks the built window against it, so a
// control is described here and nowhere else.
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
};

// How the window fits the control once built, beyond its drawn box.
enum class Fit {
    Box, // exactly the drawn box
    Text, // at the drawn place, as large as its text: the window's face is
          // not the one the layout was drawn for
    TextCentred, // as large as its text, centred on the drawn box's height
    AfterName, // as large as its text, at the drawn place or, when the
               // maker's name before it is wider than drawn, right after it
    Top, // across the window at its top, the drawn height
    Bottom, // across the window at its bottom, the drawn height
    Client, // all of the window between the top and bottom strips
    Placed, // moved by the window as the browser panel is shown and hidden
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

// The state a control starts in.
enum Flag : unsigned {
    Hidden = 1,
    Disabled = 2,
    Checked = 4,
    ReadOnly = 8,
    PlainText = 16, // its caption is never taken for markup
};

struct Control
{
    const char *name; // objectName, the name the code and the tests use
    const char *purpose; // what the control is for
    Kind kind;
    const char *parent; // objectName of the parent; "Form1" for the window
    int x;
    int y;
    int width;
    int height;
    const char *caption; // UTF-8; null for none, or for text set as the window starts
    Look look;
    Fit fit;
    unsigned flags;
    const char *hint; // the tool tip; null for none
};

// In the order of creation, which is also the stacking order among siblings.
extern const Control controls[];
extern const std::size_t controlCount;

// The control of that name; null when there is none.
const Control *find(const char *name);

} // namespace WindowLayout
