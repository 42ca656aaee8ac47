/*
 * Runs one update check as a chain of asynchronous downloads. check() queues every site and
 * checkNext asks for a site's rules file. onRules then asks for that file's signature, onSignature
 * hands both to judge, and judge verifies, parses, compares against the version ledger and stores.
 * A site that gets through ends in one conclude call, which drops it from the queue, records its
 * result and emits siteChecked; an empty queue ends the check with finished. Only one request is
 * in flight at a time, and its id is held in m_request so abandon can cut it off.
 */
#include "engine/SiteRuleUpdater.h"

#include "data/AtomicFile.h"
#include "data/MinisignVerifier.h"
#include "engine/RuleVersionLedger.h"
#include "engine/SiteRuleBook.h"
#include "engine/SiteRules.h"

#include <QDir>
#include <optional>

SiteRuleUpdater::SiteRuleUpdater(IHttpClient &http, const AppSettings &settings, QObject *parent)
    : QObject(parent)
    , m_http(http)
    , m_address(settings.sites.rulesUpdates)
    , m_key(settings.rulesKey)
    , m_dataFolder(settings.dataFolder)
{ }

SiteRuleUpdater::~SiteRuleUpdater()
{
    // Cuts off a request still in flight, whose callback captures this.
    abandon();
}

QString SiteRuleUpdater::addressOf(const QString &folder, Site site)
{
    // This is a plain join with '/': folder "updates" and Site::Baidu give "updates/baidu.json".
    return folder + QLatin1Char('/') + SiteRules::fileName(site);
}

QString SiteRuleUpdater::describe(const Result &result)
{
    const QString site = Sites::caption(result.site);
    switch (result.outcome) {
    case Outcome::Taken:
        return QStringLiteral("%1的规则已更新到第 %2 版").arg(site).arg(result.version);
    case Outcome::Unchanged:
        return QStringLiteral("%1的规则已是最新（第 %2 版）").arg(site).arg(result.version);
    case Outcome::Refused:
        // Refused falls out of the switch to the common line, which carries the reason.
        break;
    }
    return QStringLiteral("%1的规则未更新：%2").arg(site, result.reason);
}

QString SiteRuleUpdater::commandLineText(const Result &result)
{
    // Uses the command-line key rather than the caption, so a line reads "baidu: refused: ...".
    const QString site = SiteRules::siteKey(result.site);
    switch (result.outcome) {
    case Outcome::Taken:
        return QStringLiteral("%1: taken version %2").arg(site).arg(result.version);
    case Outcome::Unchanged:
        return QStringLiteral("%1: unchanged (version %2)").arg(site).arg(result.version);
    case Outcome::Refused:
        break;
    }
    return QStringLiteral("%1: refused: %2").arg(site, result.reason);
}

bool SiteRuleUpdater::check()
{
    // A second call during a check starts nothing, and the running check keeps its queue and
    // results.
    if (m_checking)
        return false;
    m_checking = true;
    // Each check starts from every site and forgets the previous check's results and unreachable
    // server.
    m_queue = Sites::all();
    m_results.clear();
    m_unreachable.clear();
    checkNext();
    return true;
}

void SiteRuleUpdater::abandon()
{
    if (m_request != 0)
        m_http.abandon(m_request);
    m_request = 0;
    m_queue.clear();
    m_rulesBytes.clear();
    // With m_checking false, a checkNext still on the stack stops without emitting finished.
    m_checking = false;
}

void SiteRuleUpdater::checkNext()
{
    // conclude removes the site from the queue, so a pass that refuses a site moves on to the next
    // one. A started download returns from here instead, and its callback resumes the loop.
    while (m_checking && !m_queue.isEmpty()) {
        const Site site = m_queue.first();
        // A server that did not answer one site will not answer the next
        // within the same minute; each would cost the client's whole bounds.
        if (!m_unreachable.isEmpty()) {
            // Example: if baidu's file got no HTTP status at all, tengxun and 360 after it are
            // refused at once, without a request, with "未询问：" followed by baidu's reason.
            conclude(Result { site, Outcome::Refused, 0, QStringLiteral("未询问：%1").arg(m_unreachable) });
            continue;
        }
        m_request = m_http.getBytes(addressOf(m_address, site), attempts, SiteRules::maxFileBytes,
            [this, site](const IHttpClient::Download &download) {
                // Cleared first, so an abandon from a siteChecked handler does not try to cut off
                // a request that has already answered.
                m_request = 0;
                // A false return means the signature request is now in flight, and its own
                // callback continues the chain.
                if (onRules(site, download))
                    checkNext();
            });
        return;
    }
    // Reached with m_checking false when abandon ran during the loop, and then finished is not
    // emitted.
    if (!m_checking)
        return;
    m_checking = false;
    emit finished(m_results);
}

QString SiteRuleUpdater::downloadFailure(const QString &address, const IHttpClient::Download &download) const
{
    if (download.outcome == IHttpClient::Download::Outcome::TooLarge)
        return QStringLiteral("%1 的回复过大（%2）").arg(address, download.error);
    return QStringLiteral("无法下载 %1（%2）").arg(address, download.error);
}

bool SiteRuleUpdater::onRules(Site site, const IHttpClient::Download &download)
{
    const QString address = addressOf(m_address, site);
    if (download.outcome != IHttpClient::Download::Outcome::Ok) {
        const QString reason = downloadFailure(address, download);
        // Failed with status 0 is taken as no answer from the server at all, unlike an HTTP error
        // status, and it stops the remaining sites from being asked.
        if (download.outcome == IHttpClient::Download::Outcome::Failed && download.status == 0)
            m_unreachable = reason;
        conclude(Result { site, Outcome::Refused, 0, reason });
        return true;
    }
    // The bytes are held until the signature arrives; with one site in flight, one buffer is
    // enough.
    m_rulesBytes = download.body;
    m_request = m_http.getBytes(address + QStringLiteral(".minisig"), attempts,
        MinisignVerifier::maxFileBytes, [this, site](const IHttpClient::Download &signature) {
            m_request = 0;
            onSignature(site, signature);
            checkNext();
        });
    return false;
}

void SiteRuleUpdater::onSignature(Site site, const IHttpClient::Download &download)
{
    // Taking the bytes out empties the buffer on every path, so nothing of this site is kept
    // afterwards.
    const QByteArray bytes = std::exchange(m_rulesBytes, QByteArray());
    if (download.outcome != IHttpClient::Download::Outcome::Ok) {
        const QString address = addressOf(m_address, site) + QStringLiteral(".minisig");
        const QString reason = downloadFailure(address, download);
        if (download.outcome == IHttpClient::Download::Outcome::Failed && download.status == 0)
            m_unreachable = reason;
        conclude(Result { site, Outcome::Refused, 0, QStringLiteral("没有签名：%1").arg(reason) });
        return;
    }
    judge(site, bytes, download.body);
}

void SiteRuleUpdater::judge(Site site, const QByteArray &bytes, const QByteArray &signature)
{
    // The signature first: nothing of a file from the network is read
    // before it is known to be the maker's.
    QString why;
    // The key is parsed again on every judge, so an invalid key refuses each site with the same
    // reason.
    const std::optional<MinisignVerifier::PublicKey> key = MinisignVerifier::parsePublicKey(m_key, &why);
    if (!key) {
        conclude(Result { site, Outcome::Refused, 0, QStringLiteral("更新公钥无效：%1").arg(why) });
        return;
    }
    if (!MinisignVerifier(*key).verify(bytes, signature, &why)) {
        conclude(Result { site, Outcome::Refused, 0, QStringLiteral("签名无效：%1").arg(why) });
        return;
    }
    SiteRules::Refusal refusal;
    const std::optional<SiteRules> rules
        = SiteRules::parse(bytes, site, addressOf(m_address, site), &refusal);
    if (!rules) {
        // Example: the pointer "/page/title" gives "规则无效：/page/title：" followed by the reason;
        // with no pointer, only the reason follows the prefix.
        const QString place = refusal.pointer.isEmpty() ? QString() : refusal.pointer + QStringLiteral("：");
        conclude(Result {
            site, Outcome::Refused, 0, QStringLiteral("规则无效：%1%2").arg(place, refusal.reason) });
        return;
    }

    const int version = rules->version();
    RuleVersionLedger ledger(m_dataFolder);
    // The built-in version counts as used too: once recorded, a later
    // release that ships older rules does not take an older update either.
    ledger.raise(site, SiteRules::builtIn(site).version());
    // Example: with built-in version 3 and nothing higher recorded, a server file of version 2 is
    // Refused, version 3 is Unchanged, and version 4 is stored and Taken, after which 4 is the
    // highest.
    const int highest = ledger.highest(site);
    if (version < highest) {
        conclude(Result { site, Outcome::Refused, version,
            QStringLiteral("第 %1 版旧于已用过的第 %2 版").arg(version).arg(highest) });
        return;
    }
    if (version == highest) {
        conclude(Result { site, Outcome::Unchanged, version, QString() });
        return;
    }
    QString error;
    if (!store(site, version, bytes, signature, &error)) {
        conclude(Result { site, Outcome::Refused, version, QStringLiteral("无法保存：%1").arg(error) });
        return;
    }
    conclude(Result { site, Outcome::Taken, version, QString() });
}

bool SiteRuleUpdater::store(
    Site site, int version, const QByteArray &bytes, const QByteArray &signature, QString *error)
{
    if (m_dataFolder.isEmpty()) {
        *error = QStringLiteral("没有数据文件夹");
        return false;
    }
    const QString folder = SiteRuleBook::updateFolder(m_dataFolder);
    // mkpath also succeeds when the folder already exists, so only a folder that cannot be made
    // stops the store.
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("无法建立文件夹 %1").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    // The file, then its signature, then the version: a pair cut off half
    // way does not verify and is not used, and since the version is not yet
    // recorded the same file is taken again at the next check.
    const QString path = QDir(folder).filePath(SiteRules::fileName(site));
    return AtomicFile::writeBytes(path, bytes, error)
        && AtomicFile::writeBytes(path + QStringLiteral(".minisig"), signature, error)
        && RuleVersionLedger(m_dataFolder).raise(site, version, error);
}

void SiteRuleUpdater::conclude(const Result &result)
{
    // Removing the site by value lets checkNext's loop advance after a refusal made inside it.
    m_queue.removeOne(result.site);
    m_results.append(result);
    emit siteChecked(result);
}
