/*
 * Keeps each site's recorded rules version in memory, read once from versions.json, and rewrites
 * the whole file when raise records a higher one. The map changes only after the write succeeds,
 * so it matches the file even when writing fails. The built-in version counts only in highest and
 * is not stored.
 */
#include "engine/RuleVersionLedger.h"

#include "data/AtomicFile.h"
#include "engine/SiteRuleBook.h"
#include "engine/SiteRules.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Five names and five numbers; anything much larger is not this file.
constexpr qint64 kMaxFileBytes = 64 * 1024;
} // namespace

RuleVersionLedger::RuleVersionLedger(const QString &dataFolder)
    : m_dataFolder(dataFolder)
{
    if (dataFolder.isEmpty())
        return;
    QFile file(filePath(dataFolder));
    if (!file.open(QIODevice::ReadOnly))
        return;
    // At most 64 KiB are read. Text that is not a JSON object, including a truncated file, gives
    // an empty object, so nothing is recorded.
    const QJsonObject object = QJsonDocument::fromJson(file.read(kMaxFileBytes)).object();
    for (const Site site : Sites::all()) {
        const QString key = SiteRules::siteKey(site);
        // Only keys of known sites are read. A value that is missing, not a number, or not above 0
        // is skipped, so recorded gives 0 for it.
        const int version = object.value(key).toInt();
        if (version > 0)
            m_versions.insert(key, version);
    }
}

QString RuleVersionLedger::filePath(const QString &dataFolder)
{
    return QDir(SiteRuleBook::updateFolder(dataFolder)).filePath(QStringLiteral("versions.json"));
}

int RuleVersionLedger::recorded(Site site) const
{
    return m_versions.value(SiteRules::siteKey(site));
}

int RuleVersionLedger::highest(Site site) const
{
    return qMax(recorded(site), SiteRules::builtIn(site).version());
}

bool RuleVersionLedger::raise(Site site, int version, QString *error)
{
    // A version at or below the recorded one succeeds without writing: with 3 recorded, raising to
    // 2 or 3 returns true and leaves the file as it is.
    if (version <= recorded(site))
        return true;
    if (m_dataFolder.isEmpty()) {
        if (error)
            *error = QStringLiteral("没有数据文件夹");
        return false;
    }
    QJsonObject object;
    for (auto it = m_versions.constBegin(); it != m_versions.constEnd(); ++it)
        object.insert(it.key(), it.value());
    object.insert(SiteRules::siteKey(site), version);
    const QString folder = SiteRuleBook::updateFolder(m_dataFolder);
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("无法建立文件夹 %1").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    if (!AtomicFile::writeBytes(filePath(m_dataFolder), QJsonDocument(object).toJson(), error))
        return false;
    m_versions.insert(SiteRules::siteKey(site), version);
    return true;
}
