#include "app/UnattendedRun.h"

#include "app/WebEngineBrowser.h"
#include "app/WebPagePool.h"
#include "app/WindowLayout.h"
#include "engine/BatchRun.h"
#include "engine/Collector.h"

#include <QTimer>
#include <QWidget>

UnattendedRun::UnattendedRun(const AppSettings &settings, const BatchOptions &options, Print print)
    : m_settings(settings)
    , m_options(options)
    , m_print(std::move(print))
    , m_pages(std::make_unique<WebPagePool>(settings.profileFolder))
{
    m_collector = std::make_unique<Collector>(m_settings, Collector::realPlatform(*m_pages));
    for (WebEngineBrowser *page : m_pages->pages())
        showPageOffScreen(page);
    connect(m_pages.get(), &WebPagePool::pageAdded, this, &UnattendedRun::showPageOffScreen);
    // Nobody is there to answer: messages and notices become lines.
    connect(m_collector.get(), &Collector::message, this, [this](const QString &text) { m_print(text); });
    connect(m_collector.get(), &Collector::notice, this, [this](const QString &text) { m_print(text); });
    // A run the last session left unfinished is kept for the window; this
    // run keeps to its own rows.
    m_collector->openSession(false);
}

UnattendedRun::~UnattendedRun()
{
    m_batch.reset();
    m_collector.reset();
}

WebEngineBrowser &UnattendedRun::browser()
{
    return m_pages->first();
}

// The sites paint their result lists from animation frames. Chromium gives a
// page those only while its view is shown: a page told it is visible
// (QWebEnginePage::setVisible) behind a view that is not gets none, and a
// page without a view gets them but lays itself out in no room at all. So
// the view is shown, as large as in the window, but never on any screen.
void UnattendedRun::showPageOffScreen(WebEngineBrowser *browser)
{
    static const WindowLayout::Control &page = *WindowLayout::find("browserView");
    QWidget *view = browser->widget();
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->resize(page.box.width, page.box.height);
    view->show();
}

void UnattendedRun::start(std::function<void(int)> finished)
{
    m_batch = std::make_unique<BatchRun>(*m_collector, m_options, m_print, std::move(finished));
    // A site asked for while the first, blank page is still on its way
    // loads without telling it did; so the batch starts once that page is
    // there, or after ten seconds of an engine that never brings it.
    auto started = std::make_shared<bool>(false);
    const auto begin = [this, started] {
        if (*started)
            return;
        *started = true;
        m_batch->startAfterRuleCheck();
    };
    connect(m_pages.get(), &WebPagePool::ready, this, begin);
    if (m_pages->isReady())
        begin();
    QTimer::singleShot(10000, this, begin);
}

void UnattendedRun::interrupt(const QString &reason)
{
    if (m_batch)
        m_batch->interrupt(reason);
}

bool UnattendedRun::isFinished() const
{
    return m_batch && m_batch->isFinished();
}

int UnattendedRun::exitStatus() const
{
    return m_batch ? m_batch->exitStatus() : BatchEndedEarly;
}
