#include "engine/SiteRuleBook.h"

#include "data/AtomicFile.h"
#include "data/MinisignVerifier.h"
#include "engine/RuleVersionLedger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

SiteRuleBook::SiteRuleBook(const QString &dataFolder, const QByteArray &updateKey)
    : m_dataFolder(dataFolder)
    , m_updateKey(updateKey)
{
    for (const Site site : Sites::all())
        m_rules.insert(Sites::code(site), SiteRules::builtIn(site));
}

QString SiteRuleBook::userFolder(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("sites"));
}

QString SiteRuleBook::updateFolder(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("sites-updates"));
}

QList<SiteRules::Refusal> SiteRuleBook::reload()
{
    QList<SiteRules::Refusal> fresh;
    QList<QString> problems;
    const RuleVersionLedger ledger(m_dataFolder);
    for (const Site site : Sites::all()) {
        QList<SiteRules::Refusal> refused;
        std::optional<SiteRules> chosen = ownRules(site, &refused);
        if (!chosen)
            chosen = updateRules(site, ledger, &refused);
        for (SiteRules::Refusal &refusal : refused) {
            if (chosen)
                refusal.instead = QStringLiteral("已改用下载的第 %1 版规则").arg(chosen->version());
            const QString problem = refusalText(refusal);
            problems.append(problem);
            if (!m_told.contains(problem))
                fresh.append(refusal);
        }
        m_rules.insert(Sites::code(site), chosen ? *chosen : SiteRules::builtIn(site));
    }
    // A problem that went away may come back later and is told again then.
    m_told = problems;
    return fresh;
}

std::optional<SiteRules> SiteRuleBook::ownRules(Site site, QList<SiteRules::Refusal> *refused) const
{
    const QString path = QDir(userFolder(m_dataFolder)).filePath(SiteRules::fileName(site));
    if (m_dataFolder.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    SiteRules::Refusal refusal;
    std::optional<SiteRules> own = SiteRules::load(path, site, &refusal);
    if (!own)
        refused->append(refusal);
    return own;
}

std::optional<SiteRules> SiteRuleBook::updateRules(
    Site site, const RuleVersionLedger &ledger, QList<SiteRules::Refusal> *refused) const
{
    const QString path = QDir(updateFolder(m_dataFolder)).filePath(SiteRules::fileName(site));
    if (m_dataFolder.isEmpty() || m_updateKey.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    const auto refuse = [&](const QString &pointer, const QString &reason) {
        refused->append(SiteRules::Refusal { path, pointer, reason });
        return std::nullopt;
    };

    // Checked again at every look: anyone who can write the data folder can
    // put a file here, and only the maker's signature makes it an update.
    QString why;
    const std::optional<MinisignVerifier::PublicKey> key
        = MinisignVerifier::parsePublicKey(m_updateKey, &why);
    if (!key)
        return refuse(QString(), QStringLiteral("更新公钥无效：%1").arg(why));
    QFile file(path);
    QFile signatureFile(path + QStringLiteral(".minisig"));
    if (!file.open(QIODevice::ReadOnly))
        return refuse(QString(), QStringLiteral("无法读取：%1").arg(file.errorString()));
    if (!signatureFile.open(QIODevice::ReadOnly))
        return refuse(QString(), QStringLiteral("签名文件无法读取：%1").arg(signatureFile.errorString()));
    // One byte past each limit is enough to know it is too large.
    const QByteArray bytes = file.read(SiteRules::maxFileBytes + 1);
    const QByteArray signature = signatureFile.read(MinisignVerifier::maxFileBytes + 1);
    if (!MinisignVerifier(*key).verify(bytes, signature, &why))
        return refuse(QString(), QStringLiteral("签名无效：%1").arg(why));

    SiteRules::Refusal refusal;
    std::optional<SiteRules> update = SiteRules::parse(bytes, site, path, &refusal);
    if (!update) {
        refused->append(refusal);
        return std::nullopt;
    }
    if (update->version() < ledger.recorded(site))
        return refuse(QStringLiteral("/version"),
            QStringLiteral("第 %1 版旧于已用过的第 %2 版").arg(update->version()).arg(ledger.recorded(site)));
    // A release whose own rules are as new or newer has outrun the update.
    if (update->version() <= SiteRules::builtIn(site).version())
        return std::nullopt;
    return update;
}

const SiteRules &SiteRuleBook::rules(Site site) const
{
    const auto it = m_rules.constFind(Sites::code(site));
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
    const QString instead = refusal.instead.isEmpty() ? QStringLiteral("已改用内置规则") : refusal.instead;
    return QStringLiteral("站点规则文件 %1 未采用（位置 %2：%3），%4。")
        .arg(QDir::toNativeSeparators(refusal.file), place, refusal.reason, instead);
}
