/*
 * Keeps the run's pages in a vector of slots, each pairing a page with the site a lane drives it
 * for, where Site::None means idle. openPage hands out the first idle slot or makes a new page,
 * closePage blanks a page and marks it idle again, and the lookups scan the slots in the order
 * made. Every page belongs to its slot; the profile is the pool's child object.
 */
#include "app/WebPagePool.h"

#include "app/WebEngineBrowser.h"

#include <QWebEngineProfile>

WebPagePool::WebPagePool(const QString &storagePath, QObject *parent)
    : QObject(parent)
    , m_profile(WebEngineBrowser::makeProfile(storagePath, this))
{
    // Only this first page reports the blank load as ready; pages made later by openPage are not
    // connected to it.
    WebEngineBrowser *page = addPage();
    connect(page, &WebEngineBrowser::firstPageLoaded, this, &WebPagePool::ready);
}

WebPagePool::~WebPagePool()
{
    // The pages go before the profile they belong to.
    m_slots.clear();
}

WebEngineBrowser *WebPagePool::addPage()
{
    // Each page shares the pool's profile, so none owns a profile of its own, and it starts idle.
    m_slots.push_back(Slot { std::make_unique<WebEngineBrowser>(m_profile), Site::None });
    WebEngineBrowser *page = m_slots.back().page.get();
    emit pageAdded(page);
    return page;
}

bool WebPagePool::isReady() const
{
    // A page asked for a site before its first, blank page has loaded loads
    // it right after that one (WebEngineBrowser::loadUrl).
    return true;
}

IBrowser *WebPagePool::openPage(Site site, IBrowserEvents &events)
{
    Slot *idle = nullptr;
    // The earliest-made idle slot wins: with A busy and B and C idle, B is handed out.
    for (Slot &slot : m_slots) {
        if (slot.site == Site::None) {
            idle = &slot;
            break;
        }
    }
    // The slot pointer is taken after addPage because push_back may move the slots; each page
    // keeps its address behind its unique_ptr.
    if (!idle) {
        addPage();
        idle = &m_slots.back();
    }
    idle->site = site;
    // The page keeps a pointer to events, so the sink must outlive the lane's use, up to
    // closePage.
    idle->page->setEvents(&events);
    emit pageAssigned(idle->page.get(), site);
    return idle->page.get();
}

void WebPagePool::closePage(IBrowser *page)
{
    for (Slot &slot : m_slots) {
        // A page the pool did not make matches no slot and is ignored.
        if (slot.page.get() != page)
            continue;
        // Whatever the blank page does is nobody's concern any more.
        slot.page->setEvents(nullptr);
        slot.page->setResourceFilter({});
        slot.page->loadUrl(QStringLiteral("about:blank"));
        slot.site = Site::None;
        emit pageAssigned(slot.page.get(), Site::None);
        return;
    }
}

WebEngineBrowser &WebPagePool::first() const
{
    // The constructor always adds a slot and only the destructor removes them, so front() exists.
    return *m_slots.front().page;
}

QList<WebEngineBrowser *> WebPagePool::pages() const
{
    QList<WebEngineBrowser *> pages;
    for (const Slot &slot : m_slots)
        pages.append(slot.page.get());
    return pages;
}

WebEngineBrowser *WebPagePool::pageOf(Site site) const
{
    for (const Slot &slot : m_slots) {
        // Site::None never matches, so an idle page is never reported as a lane's page.
        if (slot.site == site && site != Site::None)
            return slot.page.get();
    }
    return nullptr;
}

Site WebPagePool::siteOf(const WebEngineBrowser *page) const
{
    for (const Slot &slot : m_slots) {
        if (slot.page.get() == page)
            return slot.site;
    }
    return Site::None;
}
