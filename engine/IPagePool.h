#pragma once

#include "engine/Site.h"

class IBrowser;
class IBrowserEvents;

// The pages the lanes of a run drive, given by the front: the window shows
// each in a tab of its browser panel, the unattended run keeps them shown off
// any screen. Every page has its own render process, so one that dies takes
// no other lane with it.
class IPagePool
{
public:
    virtual ~IPagePool() = default;

    // Whether pages can be given yet: the browser engine is up.
    virtual bool isReady() const = 0;
    // A page for a lane of that map, its events going to `events`; null when
    // the engine cannot give one.
    virtual IBrowser *openPage(Site site, IBrowserEvents &events) = 0;
    // The lane is done with its page: it goes blank and may serve another lane.
    virtual void closePage(IBrowser *page) = 0;
};
