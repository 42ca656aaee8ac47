#pragma once

#include "engine/Site.h"
#include "engine/SiteRules.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

class RuleVersionLedger;

// Which rules each site runs on: a file of the site's name in the data
// folder's `sites/` folder, when it passes every check; else the maker's
// update in `sites-updates/`, when its signature verifies against the update
// key, it passes every check, it is no older than the highest version taken
// and newer than the built-in rules; else the built-in rules. A file that
// does not pass is refused as a whole and said so once.
class SiteRuleBook
{
public:
    // Built-in rules until the first reload(). `updateKey` is the minisign
    // key updates are signed with (the base64 line of a .pub file); without
    // one no update is used.
    explicit SiteRuleBook(const QString &dataFolder, const QByteArray &updateKey = QByteArray());

    // The folder a user's own rules go into.
    static QString userFolder(const QString &dataFolder);
    // The folder the maker's updates are kept in, each beside its signature.
    static QString updateFolder(const QString &dataFolder);

    // Looks at the files again. Returns the refusals not told before (each
    // file's problem once, until the file changes).
    QList<SiteRules::Refusal> reload();
    const SiteRules &rules(Site site) const;

    // Writes the five built-in files into `folder`, each whole or not at all.
    static bool exportBuiltIn(const QString &folder, QString *error);
    // What a refusal says to the user: the file, the place and the reason,
    // and what is used instead.
    static QString refusalText(const SiteRules::Refusal &refusal);

private:
    std::optional<SiteRules> ownRules(Site site, QList<SiteRules::Refusal> *refused) const;
    std::optional<SiteRules> updateRules(
        Site site, const RuleVersionLedger &ledger, QList<SiteRules::Refusal> *refused) const;

    QString m_dataFolder;
    QByteArray m_updateKey;
    QHash<int, SiteRules> m_rules;
    QList<QString> m_told;
};
