#pragma once

#include "engine/Site.h"

#include <QHash>
#include <QString>

// The highest version of each site's rules the program has used: what it
// has taken from the maker's server, and what it ships with. Kept in the
// data folder as sites-updates/versions.json ({"sogou": 3, ...}), beside the
// updates but apart from them, so that it stays when an update file is
// deleted or replaced: an update is taken only above it, and a stored one
// below it is not used, so no older signed file can roll a site back.
class RuleVersionLedger
{
public:
    // Reads the file as it is now; a missing or unreadable one records
    // nothing, and the built-in versions still count.
    explicit RuleVersionLedger(const QString &dataFolder);

    static QString filePath(const QString &dataFolder);

    // The highest version recorded for the site; 0 when none is.
    int recorded(Site site) const;
    // The highest the program has used: the recorded one, or the built-in
    // rules' version when that is higher.
    int highest(Site site) const;
    // Records `version` when it is above the recorded one, writing the file
    // whole. False, with the reason, when it cannot be written; nothing is
    // recorded then.
    bool raise(Site site, int version, QString *error = nullptr);

private:
    QString m_dataFolder;
    QHash<QString, int> m_versions; // by the rules' site key
};
