#pragma once

#include "data/ResultTable.h"
#include "engine/AppSettings.h"
#include "engine/CollectionRun.h"
#include "engine/Collector.h"
#include "support/CollectorSignals.h"
#include "support/FakePlatform.h"

#include <QCoreApplication>
#include <QElapsedTimer>

// A collector wired to fakes of the pages, the HTTP client, the timers, the
// session store and the clock, with the real sites' addresses and the given
// data folder, and a record of what it tells its front.
struct EngineParts
{
    static AppSettings settingsFor(const QString &dataFolder)
    {
        AppSettings settings;
        settings.sites = SiteTable::defaults();
        settings.dataFolder = dataFolder;
        return settings;
    }

    // `realStore`: a store to use instead of the fake one, whose record then
    // stays empty.
    explicit EngineParts(const QString &dataFolder, std::unique_ptr<ISessionStore> realStore = nullptr)
        : EngineParts(settingsFor(dataFolder), std::move(realStore))
    { }

    // With settings of the test's own, such as sites aimed elsewhere.
    explicit EngineParts(const AppSettings &settings, std::unique_ptr<ISessionStore> realStore = nullptr)
        : collector(settings, platform.take(std::move(realStore)))
    { }

    // Opens the session store as the window does as it starts. The list of
    // shops seen it reads comes back later, through the event loop, which
    // runs before anyone can press start; a real store reads it on its
    // writer's thread.
    void openSession(bool putBack = true)
    {
        collector.openSession(putBack);
        QElapsedTimer waited;
        waited.start();
        do
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        while (collector.seenShopCount() < 0 && waited.elapsed() < 10000);
    }

    // The timers of the lanes running, in the order they were made.
    std::vector<FakeTimer *> runningTimers() const
    {
        std::vector<FakeTimer *> running;
        for (FakeTimer *timer : platform.timers->all) {
            if (timer->isEnabled())
                running.push_back(timer);
        }
        return running;
    }
    // One tick of every lane running, the clock moved on by the first one's
    // interval; false when no lane runs.
    bool fireTimers()
    {
        const std::vector<FakeTimer *> running = runningTimers();
        if (running.empty())
            return false;
        clock.ms += running.front()->interval();
        for (FakeTimer *timer : running) {
            if (timer->isEnabled())
                timer->fire();
        }
        return true;
    }

    FakePlatform platform;
    FakePagePool &pages = platform.pages;
    FakeBrowser &browser = platform.browser;
    FakeHttpClient &http = platform.http;
    FakeSessionStore &store = platform.store;
    FakeClock &clock = platform.clock;
    Collector collector;
    CollectionRun &run = collector.run();
    ResultTable &table = collector.table();
    CollectorSignals seen { collector };
};
