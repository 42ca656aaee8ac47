#pragma once

#include "engine/IPagePool.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class QWebEngineProfile;
class WebEngineBrowser;

// The pages of Qt WebEngine that the lanes of a run drive, all of one
// browser profile. The first is made at once, so that the engine is up
// before a run asks for a page; a page a lane gives back goes blank and
// serves the next lane that asks. Every page is a page of its own with a
// render process of its own.
class WebPagePool final : public QObject, public IPagePool
{
    Q_OBJECT

public:
    // storagePath: where cookies, local storage and the HTTP cache persist
    // (AppSettings::profileFolder).
    explicit WebPagePool(const QString &storagePath, QObject *parent = nullptr);
    ~WebPagePool() override;

    bool isReady() const override;
    IBrowser *openPage(Site site, IBrowserEvents &events) override;
    void closePage(IBrowser *page) override;

    // The page made first; a run of one map drives it.
    WebEngineBrowser &first() const;
    // Every page made so far, in the order made.
    QList<WebEngineBrowser *> pages() const;
    // The page a lane of that map drives now; null when none does.
    WebEngineBrowser *pageOf(Site site) const;
    // The map whose lane drives the page; Site::None for an idle page.
    Site siteOf(const WebEngineBrowser *page) const;

signals:
    // The first page has loaded its blank page: the engine is up. Once.
    void ready();

    // A page was made; the front gives its view a place.
    void pageAdded(WebEngineBrowser *page);
    // A lane took the page, or gave it back (Site::None).
    void pageAssigned(WebEngineBrowser *page, Site site);

private:
    struct Slot
    {
        std::unique_ptr<WebEngineBrowser> page;
        Site site = Site::None;
    };
    WebEngineBrowser *addPage();

    QWebEngineProfile *m_profile = nullptr;
    std::vector<Slot> m_slots;
};
