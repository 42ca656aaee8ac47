#pragma once

#include "engine/AppSettings.h"
#include "engine/CommandLine.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class BatchRun;
class Collector;
class WebEngineBrowser;
class WebPagePool;

// The unattended run without a window: the collector, its pages and the
// batch, and nothing of the main window. The pages' views are the only
// widgets there are, shown but never on a screen (see showPageOffScreen).
class UnattendedRun final : public QObject
{
    Q_OBJECT

public:
    using Print = std::function<void(const QString &line)>;

    UnattendedRun(const AppSettings &settings, const BatchOptions &options, Print print);
    ~UnattendedRun() override;

    // Starts the batch once the browser is up (the finish handler of the
    // batch gets the exit status).
    void start(std::function<void(int exitStatus)> finished);
    // Ends the run early: what the table holds is written.
    void interrupt(const QString &reason);
    bool isFinished() const;
    int exitStatus() const;

    Collector &collector() { return *m_collector; }
    // The page made first, which a run of one map drives.
    WebEngineBrowser &browser();
    WebPagePool &pages() { return *m_pages; }

private:
    void showPageOffScreen(WebEngineBrowser *page);

    const AppSettings m_settings;
    const BatchOptions m_options;
    Print m_print;
    std::unique_ptr<WebPagePool> m_pages;
    std::unique_ptr<Collector> m_collector;
    std::unique_ptr<BatchRun> m_batch;
};
