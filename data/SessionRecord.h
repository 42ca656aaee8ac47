#pragma once

#include "data/ShopKey.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the session store keeps of a collection run and of its rows. Plain
// values, copied between the window's thread and the store's writer.

// One search of a run: the district (empty for the whole region), the
// keyword, the region, the map it runs on and its number among that map's
// searches. Files written before runs had
// several keywords and regions hold an empty keyword and no region: the
// run's own; files written before runs had several maps hold no map (0): the
// run's first.
struct SessionSearch
{
    QString district;
    QString keyword;
    QString region;
    int site = 0; // the map's code, 0 for the run's first
    // Which of its map's searches it is, counting from 1; 0 when not known
    // (older files).
    int number = 0;
    // The town or subdistrict of the district searched; empty for none.
    QString town;
    // The six-digit code whose towns split the search when the site cuts it
    // short; empty when it is not split.
    QString splitCode;

    bool operator==(const SessionSearch &other) const
    {
        return district == other.district && keyword == other.keyword && region == other.region
            && site == other.site && number == other.number && town == other.town
            && splitCode == other.splitCode;
    }
    bool operator!=(const SessionSearch &other) const { return !(*this == other); }
};

// How a run ended; Running while it has not (also when the process died).
enum class SessionEnding { Running, Finished, Stopped };

struct SessionRun
{
    qint64 id = 0;
    int site = 0; // the first map's code
    // Every map of the run by its code, in run order; from `site` in files
    // written before runs had several.
    QList<int> sites;
    QString region; // the first region
    // Every region of the run as typed, in run order; from `region` in files
    // written before they were kept.
    QStringList regions;
    QString keyword;
    QString exclude;
    bool mobileOnly = false;
    bool requireContact = false;
    qint64 startedAtMs = 0; // milliseconds since the epoch, UTC
    qint64 endedAtMs = 0; // 0 while running
    SessionEnding ending = SessionEnding::Running;
    qint64 clearedAtMs = 0; // when the window's table was emptied; 0 if never
    SessionSearch current; // the search in progress
    QList<SessionSearch> queue; // the searches still to do, in order
    int rowCount = 0;
    int duplicateCount = 0;
    // rowCount and duplicateCount when the current search began: what the
    // search had already seen when the run stopped.
    int searchStartRows = 0;
    int searchStartDuplicates = 0;
    // How many searches the run has in all; 0 when not known (older files).
    int searchTotal = 0;
    // When an area's search goes on in its towns ("auto", "always", "never";
    // empty in older files, which means "auto").
    QString towns;
    int parallel = 0; // how many maps went side by side at most; 0: not kept
    bool onlyNew = false; // the shops of earlier runs were left out
};

// One row the table accepted, as it shows it.
struct SessionRow
{
    int number = 0;
    QString title;
    QString contact;
    QString address;
    QString zone;
    QString industry;
    qint64 collectedAtMs = 0;
    int site = 0; // the map it came from first
    // Every map that showed the listing, as the table's "来源" cell names
    // them (joined by "、"); empty in files written before it was kept.
    QString sources;
};

// What the lasting list of shops seen keeps of a row the table accepted: a
// shop new to the list, with the keys the cross-map merge compares it by, or
// a shop of the list seen again. Id 0: no list is kept.
struct SeenShopRecord
{
    qint64 id = 0;
    bool isNew = false;
    ShopKey key; // a new shop's; title and place are the row's own
};

// What went wrong with the store, for the one notice to the user.
struct SessionProblem
{
    enum class Kind {
        None,
        Busy, // another program instance holds the data folder
        CannotOpen, // the file cannot be opened or created (also a new one after a damaged one)
        MovedAside, // the file was damaged; it was renamed and a new one made
    };
    Kind kind = Kind::None;
    QString file; // the database file
    QString reason; // why, as the system or SQLite says it
    QString movedTo; // where a damaged file now lies, if it was moved
    bool inMemory = false; // rows are no longer kept on disk
};

// How writing goes once the store is open. A write that fails is kept, with
// everything after it, and tried again until it goes through.
struct SessionWriteState
{
    bool failing = false; // the last attempt failed; what it held waits for the next
    QString file; // the database file
    QString reason; // why the last attempt failed, as SQLite or the system says it
    int filesReplaced = 0; // files found damaged while writing, each moved aside for a new one
    QString movedTo; // where the last of them now lies
};
