#pragma once

#include "data/IHttpClient.h"
#include "engine/AppSettings.h"
#include "engine/Site.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

// Fetches the maker's mended site rules: for each site, <address>/<site>.json
// and its minisign signature <address>/<site>.json.minisig, one request at a
// time through the program's HTTP client. A file is taken only when its
// signature verifies against the update key, it passes every check of a
// rules file, it is the site's own, and its version is above every version of
// the site the program has used (RuleVersionLedger). It is then stored with
// its signature in the data folder's sites-updates/ folder, each file whole,
// and the rules book uses it from the next run on. Anything else changes
// nothing.
class SiteRuleUpdater final : public QObject
{
    Q_OBJECT

public:
    static constexpr int attempts = 2;

    enum class Outcome {
        Taken, // a newer version is stored
        Unchanged, // the server has the version the program has already
        Refused, // not fetched, not verified, not valid, older, or not stored
    };
    struct Result
    {
        Site site = Site::None;
        Outcome outcome = Outcome::Refused;
        int version = 0; // the file's version, when it got that far
        QString reason; // why it was refused
    };

    // The address, the key and the data folder come from `settings`.
    SiteRuleUpdater(IHttpClient &http, const AppSettings &settings, QObject *parent = nullptr);
    ~SiteRuleUpdater() override;

    SiteRuleUpdater(const SiteRuleUpdater &) = delete;
    SiteRuleUpdater &operator=(const SiteRuleUpdater &) = delete;

    // Looks at every site's file on the server, in the command line's order;
    // siteChecked tells each site's result as it comes, finished all of them.
    // False, with nothing started, while a check is under way.
    bool check();
    bool isChecking() const { return m_checking; }
    // The request in flight is cut off and the check ends without finished.
    void abandon();

    // Where the site's update lies on the server.
    static QString addressOf(const QString &folder, Site site);
    // What a result says in the log and the window ("搜狗地图的规则已更新到第 3 版").
    static QString describe(const Result &result);
    // The line `orvane --update-site-rules` prints for it ("sogou: taken
    // version 3", "sogou: unchanged (version 3)", "sogou: refused: ...").
    static QString commandLineText(const Result &result);

signals:
    void siteChecked(const SiteRuleUpdater::Result &result);
    void finished(const QList<SiteRuleUpdater::Result> &results);

private:
    // Asks for the next site's file, or ends the check when none is left.
    void checkNext();
    // True when the site is done with; false while its signature is asked for.
    bool onRules(Site site, const IHttpClient::Download &download);
    void onSignature(Site site, const IHttpClient::Download &download);
    void judge(Site site, const QByteArray &bytes, const QByteArray &signature);
    // Takes the verified file: stored, then recorded as the highest version.
    bool store(Site site, int version, const QByteArray &bytes, const QByteArray &signature, QString *error);
    // The site's result, told.
    void conclude(const Result &result);
    QString downloadFailure(const QString &address, const IHttpClient::Download &download) const;

    IHttpClient &m_http;
    const QString m_address;
    const QByteArray m_key;
    const QString m_dataFolder;
    bool m_checking = false;
    QList<Site> m_queue;
    QList<Result> m_results;
    QByteArray m_rulesBytes;
    // Set once no server answered: the sites after it are not asked for.
    QString m_unreachable;
    IHttpClient::RequestId m_request = 0;
};
