#pragma once

#include "engine/Collector.h"
#include "support/FakeClock.h"
#include "support/FakeHttpClient.h"
#include "support/FakePagePool.h"
#include "support/FakeSessionStore.h"
#include "support/FakeTimer.h"

#include <memory>

// The collector's platform as fakes: the collector owns them once take()
// has handed them over, and the test keeps hold of them by reference.
class FakePlatform
{
private:
    std::unique_ptr<FakeHttpClient> m_http = std::make_unique<FakeHttpClient>();
    std::unique_ptr<FakeSessionStore> m_store = std::make_unique<FakeSessionStore>();
    std::unique_ptr<FakeClock> m_clock = std::make_unique<FakeClock>();

public:
    FakePagePool pages;
    FakeBrowser &browser = pages.first();
    // The lanes' timers, alive and in the order made.
    std::shared_ptr<FakeTimers> timers = std::make_shared<FakeTimers>();
    FakeHttpClient &http = *m_http;
    FakeSessionStore &store = *m_store;
    FakeClock &clock = *m_clock;

    // Once only: afterwards the collector owns them. A store given here
    // (the real one) takes the fake store's place.
    Collector::Platform take(std::unique_ptr<ISessionStore> realStore = nullptr)
    {
        std::unique_ptr<ISessionStore> sessionStore = realStore ? std::move(realStore) : std::move(m_store);
        std::shared_ptr<FakeTimers> registry = timers;
        return Collector::Platform { pages, [registry] { return std::make_unique<FakeTimer>(registry); },
            std::move(m_http), std::move(sessionStore), std::move(m_clock) };
    }
};
