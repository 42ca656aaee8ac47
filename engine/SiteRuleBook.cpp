/*
 * Keeps one rules set per site, keyed by the site's stored number. The set starts as the built-in
 * rules at construction. Each reload replaces it with the user's file from the sites folder when
 * that file loads, and with the built-in rules otherwise. Refusals are remembered as their user
 * text, so reload returns each one only on the first reload it appears in and again only after it
 * has gone away once.
 */
#include "engine/SiteRuleBook.h"

#include "data/AtomicFile.h"

#include <QDir>
#include <QFileInfo>

SiteRuleBook::SiteRuleBook(const QString &dataFolder)
    : m_dataFolder(dataFolder)
{
    // Filling every site here lets rules() answer before the first reload.
    for (const Site site : Sites::all())
        m_rules.insert(Sites::code(site), SiteRules::builtIn(site));
}

QString SiteRuleBook::userFolder(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("sites"));
}

QList<SiteRules::Refusal> SiteRuleBook::reload()
{
    QList<SiteRules::Refusal> fresh;
    QList<QString> problems;
    for (const Site site : Sites::all()) {
        const QString path = QDir(userFolder(m_dataFolder)).filePath(SiteRules::fileName(site));
        std::optional<SiteRules> own;
        // With no data folder, no file is looked at and every site runs on its built-in rules.
        if (!m_dataFolder.isEmpty() && QFileInfo::exists(path)) {
            SiteRules::Refusal refusal;
            own = SiteRules::load(path, site, &refusal);
            if (!own) {
                const QString problem = refusalText(refusal);
                problems.append(problem);
                // The match is on the full text, so the same refusal on the next reload is counted
                // in m_told but not returned again.
                if (!m_told.contains(problem))
                    fresh.append(refusal);
            }
        }
        m_rules.insert(Sites::code(site), own ? *own : SiteRules::builtIn(site));
    }
    // A problem that went away may come back later and is told again then.
    m_told = problems;
    return fresh;
}

const SiteRules &SiteRuleBook::rules(Site site) const
{
    const auto it = m_rules.constFind(Sites::code(site));
    // Only a site missing from the table, such as Site::None, reaches this fallback.
    return it != m_rules.constEnd() ? it.value() : SiteRules::builtIn(Site::Sogou);
}

bool SiteRuleBook::exportBuiltIn(const QString &folder, QString *error)
{
    if (!QFileInfo(folder).isDir()) {
        if (error)
            *error = QStringLiteral("%1 is not a folder").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    for (const Site site : Sites::all()) {
        const QString path = QDir(folder).filePath(SiteRules::fileName(site));
        QString why;
        // Export stops at the first file that fails, and the files written before it stay in
        // place.
        if (!AtomicFile::writeBytes(path, SiteRules::builtInBytes(site), &why)) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
            return false;
        }
    }
    return true;
}

QString SiteRuleBook::refusalText(const SiteRules::Refusal &refusal)
{
    const QString place = refusal.pointer.isEmpty() ? QStringLiteral("整个文件") : refusal.pointer;
    return QStringLiteral("站点规则文件 %1 未采用（位置 %2：%3），已改用内置规则。")
        .arg(QDir::toNativeSeparators(refusal.file), place, refusal.reason);
}
