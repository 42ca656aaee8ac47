#pragma once

#include "engine/CollectorState.h"
#include "engine/SearchOutcome.h"

#include <QJsonObject>
#include <QString>
#include <functional>

class IBrowser;
class SiteRules;
struct SearchEntry;
struct SearchFacts;
struct SiteTable;

// What a site driver works through: one lane of a run, with its own page.
// A driver gets its rules and its origins, the search in progress, its page,
// native requests, and a way to hand over listings and end the search; it
// never sees the run's state or the other lanes.
class DriverContext
{
public:
    virtual ~DriverContext() = default;

    virtual const SiteRules &rules() const = 0;
    // Where the sites live (the driver's own origin, and for Gaode its wait page's).
    virtual const SiteTable &sites() const = 0;
    // The data folder, for the region table.
    virtual QString dataFolder() const = 0;
    // The search in progress.
    virtual const SearchEntry &search() const = 0;
    // The lane's page: loads, its address, back and reload, resources.
    virtual IBrowser &page() = 0;
    // A command for the page script; the page's answer comes back as a
    // PageReport to the driver. The command carries its id.
    virtual void sendPageCommand(const QJsonObject &command) = 0;
    // The lane's native request: one at a time, two attempts; `done` gets the
    // body (empty after two failures), unless the search ends first.
    virtual void fetch(const QString &address, std::function<void(const QString &body)> done) = 0;
    // A listing of the search in progress for the result table.
    virtual void addListing(const QString &title, const QString &phone, const QString &address) = 0;
    // The search in progress is over; the next one starts at the lane's next tick.
    virtual void endSearch(SearchOutcome outcome, const SearchFacts &facts) = 0;
    // The site wants a person (the lane waits, alone), or no longer does.
    virtual void showVerification(Verification kind) = 0;
    virtual Verification verification() const = 0;
    // A notice for the user ("提示").
    virtual void tellUser(const QString &text) = 0;
    virtual qint64 nowMs() const = 0;
    virtual void log(const QString &line) = 0;
};
