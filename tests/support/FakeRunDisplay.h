/*
 * Each setter stores its argument in a public field and each getter returns it, so a test can
 * preset what the collector reads and check what it showed. The count boxes start empty, the
 * status line holds four spaces.
 */
#pragma once

#include "engine/IRunDisplay.h"

// The run's buttons, status line and count boxes as plain fields, as the
// window starts.
class FakeRunDisplay final : public IRunDisplay
{
public:
    QString resultCount;
    QString dupCount;
    QString startButtonCaption = QStringLiteral("开始采集");
    bool startEnabled = true;
    bool stopEnabled = false;
    QString status = QStringLiteral("    ");

    QString resultCountText() const override { return resultCount; }
    void setResultCountText(const QString &text) override { resultCount = text; }
    QString dupCountText() const override { return dupCount; }
    void setDupCountText(const QString &text) override { dupCount = text; }
    QString startCaption() const override { return startButtonCaption; }
    void setStartCaption(const QString &caption) override { startButtonCaption = caption; }
    void setStartEnabled(bool enabled) override { startEnabled = enabled; }
    // Of the two enabled flags, only the stop button's can be read back; startEnabled is only
    // written.
    bool isStopEnabled() const override { return stopEnabled; }
    void setStopEnabled(bool enabled) override { stopEnabled = enabled; }
    void setStatusText(const QString &text) override { status = text; }
};
