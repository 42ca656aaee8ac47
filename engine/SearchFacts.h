#pragma once

// What one search saw of its result pages: enough to tell whether the site
// cut it short, as the sites do for any search past a few pages, however
// many places match.
struct SearchFacts
{
    int pagesRead = 0;
    int firstPageListings = 0;
    int lastPageListings = 0;
    int listingsRead = 0;
    // The search ended because the site brought no further page: none was
    // offered, or a turn left the list as it was.
    bool noFurtherPage = false;
    // The total the page stated, where the rules read one; -1 for none.
    int statedTotal = -1;
    // The rules' page cap ended the search.
    bool pageCapReached = false;

    // Cut short: the cap was reached; the page stated more than could be
    // read; or the site offered no further page after a last page as full
    // as the first (one page alone says nothing of how full a page is).
    bool cutShort() const
    {
        if (pageCapReached)
            return true;
        if (statedTotal > listingsRead)
            return true;
        return noFurtherPage && pagesRead >= 2 && firstPageListings > 0
            && lastPageListings >= firstPageListings;
    }
};
