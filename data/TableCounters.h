#pragma once

// The result table's counters: the grid row of the last listing written (the
// next one goes into the row after it), the listings refused as duplicates,
// and those left out as shops collected in an earlier run ("已有", with only
// new shops wanted). They belong to the collection run, whose stall checks,
// resume and session record go by them; the table moves them on.
struct TableCounters
{
    int rowCount = 0;
    int duplicateCount = 0;
    int seenBeforeCount = 0;
};
