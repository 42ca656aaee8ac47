#pragma once

#include "engine/IPagePool.h"
#include "support/FakeBrowser.h"

#include <memory>
#include <vector>

// Pages for the lanes as the real pool gives them: the first one exists from
// the start, a lane takes an idle page or a new one, and a page given back
// goes blank and serves the next lane.
class FakePagePool final : public IPagePool
{
public:
    FakePagePool() { m_pages.push_back(Slot { std::make_unique<FakeBrowser>() }); }

    bool ready = true;
    // Maps for whose lanes no page can be had, though the engine is up.
    QList<Site> refused;

    bool isReady() const override { return ready; }
    IBrowser *openPage(Site site, IBrowserEvents &events) override
    {
        if (!ready || refused.contains(site))
            return nullptr;
        for (Slot &slot : m_pages) {
            if (slot.site == Site::None) {
                slot.site = site;
                slot.events = &events;
                return slot.page.get();
            }
        }
        m_pages.push_back(Slot { std::make_unique<FakeBrowser>(), site, &events });
        return m_pages.back().page.get();
    }
    void closePage(IBrowser *page) override
    {
        for (Slot &slot : m_pages) {
            if (slot.page.get() == page) {
                slot.page->loadUrl(QStringLiteral("about:blank"));
                // The blank document has no page script to take what the
                // lane's documents were sent and never answered.
                slot.page->commands.clear();
                slot.site = Site::None;
                slot.events = nullptr;
            }
        }
    }

    FakeBrowser &first() { return *m_pages.front().page; }
    // The page a lane of that map drives now, and where its events go; null
    // when no lane of that map runs.
    FakeBrowser *pageOf(Site site)
    {
        for (Slot &slot : m_pages) {
            if (slot.site == site)
                return slot.page.get();
        }
        return nullptr;
    }
    IBrowserEvents *eventsOf(Site site)
    {
        for (Slot &slot : m_pages) {
            if (slot.site == site)
                return slot.events;
        }
        return nullptr;
    }
    int pageCount() const { return int(m_pages.size()); }

private:
    struct Slot
    {
        std::unique_ptr<FakeBrowser> page;
        Site site = Site::None;
        IBrowserEvents *events = nullptr;
    };
    std::vector<Slot> m_pages;
};
