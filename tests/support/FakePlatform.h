#pragma once

#include "engine/Collector.h"
#include "support/FakeBrowser.h"
#include "support/FakeClock.h"
#include "support/FakeHttpClient.h"
#include "support/FakeSessionStore.h"
#include "support/FakeTimer.h"

#include <memory>

// The collector's platform as fakes: the collector owns them once take()
// has handed them over, and the test keeps hold of them by reference.
class FakePlatform
{
private:
    std::unique_ptr<FakeTimer> m_timer = std::make_unique<FakeTimer>();
    std::unique_ptr<FakeHttpClient> m_http = std::make_unique<FakeHttpClient>();
    std::unique_ptr<FakeSessionStore> m_store = std::make_unique<FakeSessionStore>();
    std::unique_ptr<FakeClock> m_clock = std::make_unique<FakeClock>();

public:
    FakeBrowser browser;
    FakeTimer &timer1 = *m_timer;
    FakeHttpClient &http = *m_http;
    FakeSessionStore &store = *m_store;
    FakeClock &clock = *m_clock;

    // Once only: afterwards the collector owns them. A store given here
    // (the real one) takes the fake store's place.
    Collector::Platform take(std::unique_ptr<ISessionStore> realStore = nullptr)
    {
        std::unique_ptr<ISessionStore> sessionStore = realStore ? std::move(realStore) : std::move(m_store);
        return Collector::Platform { browser, std::move(m_timer), std::move(m_http), std::move(sessionStore),
            std::move(m_clock) };
    }
};
