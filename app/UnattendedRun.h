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

// The unattended run without a window: the collector, its browser and the
// batch, and nothing of the main window. The browser's view is the one
// widget there is, shown but never on a screen (see showPageOffScreen).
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
    WebEngineBrowser &browser() { return *m_browser; }

private:
    void showPageOffScreen();

    const AppSettings m_settings;
    const BatchOptions m_options;
    Print m_print;
    std::unique_ptr<WebEngineBrowser> m_browser;
    std::unique_ptr<Collector> m_collector;
    std::unique_ptr<BatchRun> m_batch;
};
