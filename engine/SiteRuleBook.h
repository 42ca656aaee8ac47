#pragma once

#include "engine/Site.h"
#include "engine/SiteRules.h"

#include <QHash>
#include <QList>
#include <QString>

// Which rules each site runs on: a file of the site's name in the data
// folder's `sites/` folder, when it passes every check, else the built-in
// rules. A file that does not pass is refused as a whole and said so once.
class SiteRuleBook
{
public:
    // Built-in rules until the first reload().
    explicit SiteRuleBook(const QString &dataFolder);

    // The folder a user's own rules go into.
    static QString userFolder(const QString &dataFolder);

    // Looks at the files again. Returns the refusals not told before (each
    // file's problem once, until the file changes).
    QList<SiteRules::Refusal> reload();
    const SiteRules &rules(Site site) const;

    // Writes the five built-in files into `folder`, each whole or not at all.
    static bool exportBuiltIn(const QString &folder, QString *error);
    // What a refusal says to the user: the file, the place and the reason,
    // and that the built-in rules are used instead.
    static QString refusalText(const SiteRules::Refusal &refusal);

private:
    QString m_dataFolder;
    QHash<int, SiteRules> m_rules;
    QList<QString> m_told;
};
