#pragma once

// The result table's counters: the grid row of the last listing written (the
// next one goes into the row after it) and the listings refused as
// duplicates. They belong to the collection run, whose stall checks, resume
// and session record go by them; the table moves them on.
struct TableCounters
{
    int rowCount = 0;
    int duplicateCount = 0;
};
