#pragma once

#include "engine/sites/CapturedRequests.h"
#include "engine/sites/PagedListDriver.h"

#include <QList>
#include <QString>

// Drives the Baidu map site. Its result pages come from the site's own
// search requests: those are captured from the page's resource reports and
// fetched again here, one per tick, and their places become the rows. The
// page is typed, read and turned as any paged list; its own list gives the
// rows only of a page whose answer was not captured.
class BaiduDriver final : public PagedListDriver
{
public:
    explicit BaiduDriver(DriverContext &context);

    void startSearch() override;
    // Records the address of one of the site's own search requests.
    void resourceReceived(const QString &url) override;
    QStringList relayedResources() const override;

    // The addresses recorded and not fetched yet.
    CapturedRequests &capturedRequests() { return m_captured; }
    // The places of one of the site's answers, read where the rules say;
    // none for a status answer or one that is no JSON.
    QList<PageListing> answerListings(const QString &answer) const;

protected:
    bool tickFirst() override;
    void takePage(const PageList &page, std::function<void()> taken) override;
    // A search ends only once every answer captured for it has been read.
    bool endWaits() const override { return !m_captured.isEmpty(); }

private:
    CapturedRequests m_captured;
    // Answers read since the last page was taken.
    int m_answersRead = 0;
};
