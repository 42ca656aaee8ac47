#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class SessionConnection;

// The session file's format: its tables as each version has them, the steps
// that bring a file of an older version up to date, and the check that a
// file is one this program wrote. The version is SQLite's user_version.
class SessionSchema final
{
public:
    static constexpr int Version = 5;
    // The version whose rows keep the maps they came from.
    static constexpr int RowSourcesSince = 3;
    // The version whose files keep the highest run id given.
    static constexpr int RunIdsKeptSince = 4;
    // The version whose files keep the list of shops seen.
    static constexpr int SeenShopsSince = 5;

    enum class Verdict {
        Sound, // a new file, or one of a version this program knows, as that version made it
        Damaged, // not a sound session file: it goes aside
        Newer, // a later program's, with its two tables: left alone
        Failed, // a read went wrong; the connection's error says how
    };
    // Whether the file is one this program can take. Reads only.
    static Verdict check(SessionConnection &connection, int version, QString *reason);
    // Makes the tables of a new file (version 0), or brings a file of an
    // older version up to this one, in one transaction: a file is at one
    // version or the next, never half-way.
    static bool bringUpToDate(SessionConnection &connection, int version);

    // The columns of the runs table as a file of that version has them,
    // joined for a statement.
    static QString runColumns(int version);
    // The columns of the list of shops seen in their order, true for those
    // that hold integers and false for texts: a list with a value of another
    // kind is damage, found as it is read.
    static QList<bool> seenShopIntegerColumns();
};
