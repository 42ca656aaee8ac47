#pragma once

#include "data/SessionRecord.h"

#include <QString>

// What keeping runs across sessions needs from the main window, beyond the
// controls the run itself reads.
class ISessionWindow
{
public:
    virtual ~ISessionWindow() = default;

    // Puts a kept run's site, region, keyword, exclusion words and the two
    // filter boxes back into the controls.
    virtual void showRunSettings(const SessionRun &run) = 0;
    // A question captioned "提示" with Yes and No, Yes the default; true for Yes.
    virtual bool askResume(const QString &question) = 0;
    // A notice captioned "提示" that leaves the window working while it is up:
    // a run goes on behind it.
    virtual void showNotice(const QString &text) = 0;
};
