#pragma once

#include <QByteArray>

// How a mock site builds its pages. Today's sites differ in how many frames
// their start page carries (and a sandboxed frame's load end never reaches
// the program), and they paint their result lists late, from a timer and
// then an animation frame, which Chromium runs slowly or not at all in a page
// it takes for a background page.
struct MockStartPage
{
    int frames = 2;
    bool sandboxLastFrame = false;
    bool paintLate = false;

    // The page with {{FRAMES}} replaced by the frames (addresses under
    // /frame/) and /*{{PAINT}}*/ by the function paint(draw), which draws at
    // once or late.
    QByteArray render(QByteArray html) const;
};
