#pragma once

#include <QStringList>

// What the result table goes by without deciding it: the filters the user
// set for the run, and whether a run is on. Asked at every listing, so a
// filter switched during a run counts from the next listing.
class ITableRules
{
public:
    virtual ~ITableRules() = default;

    // Keep only the mobile numbers of a listing; one without any is dropped.
    virtual bool mobileOnly() const = 0;
    // Drop a listing whose contact text is blank.
    virtual bool requireContact() const = 0;
    // A listing whose name contains one of these words is dropped.
    virtual QStringList excludeWords() const = 0;
    // The table is not emptied while a run is on.
    virtual bool isRunning() const = 0;
};
