#pragma once

#include <QString>

// How the window shows a run: the start and stop buttons, the status line and
// the two count boxes. The stall checks read the count boxes back to see
// whether a search still brings listings.
class IRunDisplay
{
public:
    virtual ~IRunDisplay() = default;

    virtual QString resultCountText() const = 0; // resultCountEdit
    virtual void setResultCountText(const QString &text) = 0;
    virtual QString dupCountText() const = 0; // dupCountEdit
    virtual void setDupCountText(const QString &text) = 0;

    virtual QString startCaption() const = 0; // caiji
    virtual void setStartCaption(const QString &caption) = 0;
    virtual void setStartEnabled(bool enabled) = 0;
    virtual bool isStopEnabled() const = 0; // stopBtn: enabled while a run is on
    virtual void setStopEnabled(bool enabled) = 0;
    virtual void setStatusText(const QString &text) = 0; // statusLabel
};
