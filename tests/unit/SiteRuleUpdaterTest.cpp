/*
 * Tests SiteRuleUpdater, which fetches each site's rules file and its .minisig signature, stores
 * good updates and records their versions. UpdateScene runs a MockHttpServer on a server thread
 * that answers /rules/ paths from a mutex-guarded table. It builds settings pointing at that
 * server with the scene's own key, runs one check, and waits for finished. Kept takes a snapshot
 * of the update folder, the ledger's highest version, and what a freshly reloaded SiteRuleBook
 * would use, so the refusal rows can show a check left all of it as it was. Further tests use
 * FakeHttpClient to check that an unreachable server is asked once, that checks do not overlap and
 * can be abandoned, and how results are worded.
 */
#include "engine/SiteRuleUpdater.h"

#include "data/HttpClient.h"
#include "engine/RuleVersionLedger.h"
#include "engine/SiteRuleBook.h"
#include "engine/SiteRules.h"
#include "support/FakeHttpClient.h"
#include "support/MendedRules.h"
#include "support/MinisignSigner.h"
#include "support/MockHttpServer.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

using Outcome = SiteRuleUpdater::Outcome;
using Result = SiteRuleUpdater::Result;

// What the program runs on and keeps for one site: the update files stored,
// the highest version it has used, and the rules the book gives it.
struct Kept
{
    // Stored files by name, compared byte for byte; the file named versions.json is left out and
    // the ledger is compared through highest instead.
    QMap<QString, QByteArray> files;
    int highest = 0;
    // Version the book gives the site; 2 while the built-in rules are in use.
    int inUse = 0;
    QString source;

    // All four fields take part, so a check that only raised the ledger or only wrote a file still
    // fails the comparison.
    bool operator==(const Kept &other) const
    {
        return files == other.files && highest == other.highest && inUse == other.inUse
            && source == other.source;
    }
};

// Prints file sizes rather than contents to keep failure output short.
void PrintTo(const Kept &kept, std::ostream *os)
{
    *os << "{files:";
    for (auto it = kept.files.constBegin(); it != kept.files.constEnd(); ++it)
        *os << " " << it.key().toStdString() << "(" << it.value().size() << " bytes)";
    *os << ", highest " << kept.highest << ", in use " << kept.inUse << " from " << kept.source.toStdString()
        << "}";
}

// The maker's server on 127.0.0.1, the program's HTTP client, a maker's key
// pair of this test's own and a data folder: everything one check works with.
class UpdateScene
{
    // First, so that they outlive the server thread that reads them.
    QTemporaryDir m_dir;
    // Guards m_files, which the test thread fills while the server thread reads it in the route
    // handler.
    QMutex m_mutex;
    // Responses by exact request path; a path not in the table is answered with notFound.
    QHash<QByteArray, MockResponse> m_files;

public:
    UpdateScene()
    {
        ok = m_dir.isValid();
        address = server.origin() + QStringLiteral("/rules");
        // The handler looks up the table at request time, so responses served after construction,
        // or replaced between checks, are what the next check sees. The value is copied out under
        // the lock.
        server.route("/rules/", [this](const MockRequest &request) {
            QMutexLocker locker(&m_mutex);
            return m_files.value(request.path, MockResponse::notFound());
        });
    }

    // A later response for the same path replaces the earlier one; rows that publish after
    // takeVersion4 rely on this to swap version 4 for another file.
    void serve(const QByteArray &path, const MockResponse &response)
    {
        QMutexLocker locker(&m_mutex);
        m_files.insert(path, response);
    }
    void serveRules(Site site, const QByteArray &bytes)
    {
        // The request path is /rules/ followed by the site's file name, for example
        // /rules/360.json for So360.
        serve("/rules/" + SiteRules::fileName(site).toLatin1(), MockResponse::json(bytes));
    }
    void serveSignature(Site site, const QByteArray &signature)
    {
        serve("/rules/" + SiteRules::fileName(site).toLatin1() + ".minisig", MockResponse::text(signature));
    }
    // A file and its signature by the maker, as the maker publishes them.
    void publish(Site site, const QByteArray &bytes)
    {
        serveRules(site, bytes);
        serveSignature(site, maker.sign(bytes));
    }

    // Built again for every check, so a row that changes address (ServerDown) takes effect at the
    // next check.
    AppSettings settings() const
    {
        AppSettings settings;
        settings.sites = SiteTable::defaults();
        settings.sites.rulesUpdates = address;
        settings.rulesKey = maker.publicKeyLine();
        settings.dataFolder = dataFolder();
        return settings;
    }

    // One whole check, as the program makes it; empty when it did not end in time.
    QList<Result> check()
    {
        // The updater lives only for this call; results and told are filled by the signal lambdas
        // while qWaitFor runs the event loop.
        SiteRuleUpdater updater(http, settings());
        std::optional<QList<Result>> results;
        QList<Result> told;
        QObject::connect(
            &updater, &SiteRuleUpdater::siteChecked, [&told](const Result &r) { told.append(r); });
        QObject::connect(
            &updater, &SiteRuleUpdater::finished, [&results](const QList<Result> &all) { results = all; });
        // check returns true when a check was started.
        EXPECT_TRUE(updater.check());
        // Processes events until finished has been emitted or 60000 ms have passed.
        EXPECT_TRUE(QTest::qWaitFor([&results] { return results.has_value(); }, 60000));
        EXPECT_FALSE(updater.isChecking());
        // Each site gets one siteChecked signal, so the number told must match the final list.
        EXPECT_EQ(told.size(), results ? results->size() : 0) << "each site is told as it is done";
        // On timeout the list is empty, and of() then reports the missing site.
        return results.value_or(QList<Result>());
    }

    // Returns the first result for the site. ADD_FAILURE does not stop the test, so callers get a
    // default Result and their own expectations fail next.
    static Result of(const QList<Result> &results, Site site)
    {
        for (const Result &result : results) {
            if (result.site == site)
                return result;
        }
        ADD_FAILURE() << "no result for " << SiteRules::siteKey(site).toStdString();
        return Result();
    }

    QString dataFolder() const { return m_dir.path(); }
    QString updateFolder() const { return SiteRuleBook::updateFolder(dataFolder()); }

    // Reads what is on disk now and builds a new book with the maker's key, so inUse and source
    // are what a book made at this moment would use.
    Kept kept(Site site = Site::Sogou) const
    {
        Kept kept;
        const QDir folder(updateFolder());
        for (const QString &name : folder.entryList(QDir::Files)) {
            if (name == QLatin1String("versions.json"))
                continue;
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                kept.files.insert(name, file.readAll());
        }
        kept.highest = RuleVersionLedger(dataFolder()).highest(site);
        SiteRuleBook book(dataFolder(), maker.publicKeyLine());
        book.reload();
        kept.inUse = book.rules(site).version();
        kept.source = book.rules(site).source();
        return kept;
    }

    MockHttpServer server;
    HttpClient http;
    MinisignSigner maker;
    QString address;
    bool ok = false;
};

// Returns an empty array when the file cannot be opened, which then fails the byte comparison.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(SiteRuleUpdaterTest, GoodUpdateIsStoredWithItsSignatureRecordedAndUsedByTheBook)
{
    UpdateScene scene;
    ASSERT_TRUE(scene.ok);
    const QByteArray bytes = mendedRules(Site::Sogou, 3);
    const QByteArray signature = scene.maker.sign(bytes);
    scene.serveRules(Site::Sogou, bytes);
    scene.serveSignature(Site::Sogou, signature);

    const QList<Result> results = scene.check();
    // One result for every site, including the sites with nothing served.
    ASSERT_EQ(results.size(), Sites::all().size());
    const Result sogou = UpdateScene::of(results, Site::Sogou);
    EXPECT_EQ(sogou.outcome, Outcome::Taken) << sogou.reason.toStdString();
    EXPECT_EQ(sogou.version, 3);
    // The others have nothing on the server: each is asked for, twice, and
    // refused for what the server said.
    const Result gaode = UpdateScene::of(results, Site::Gaode);
    EXPECT_EQ(gaode.outcome, Outcome::Refused);
    EXPECT_TRUE(gaode.reason.contains(QStringLiteral("404"))) << gaode.reason.toStdString();

    // The good update is stored under the update folder as sogou.json, with its signature next to
    // it as sogou.json.minisig.
    const QString stored = QDir(scene.updateFolder()).filePath(QStringLiteral("sogou.json"));
    EXPECT_EQ(readFile(stored), bytes);
    EXPECT_EQ(readFile(stored + QStringLiteral(".minisig")), signature);
    // The ledger records version 3 for Sogou once the update is taken.
    EXPECT_EQ(RuleVersionLedger(scene.dataFolder()).recorded(Site::Sogou), 3);
    const Kept kept = scene.kept();
    EXPECT_EQ(kept.inUse, 3);
    EXPECT_EQ(kept.source, stored);

    // One request at a time, in the sites' order: a file, then its signature
    // only when the file came.
    QStringList expected;
    // Builds the expected request order: for Sogou its file then its .minisig; for every other
    // site its file path twice and no signature.
    for (const Site site : Sites::all()) {
        const QString path = QStringLiteral("/rules/") + SiteRules::fileName(site);
        expected << path << (site == Site::Sogou ? path + QStringLiteral(".minisig") : path);
    }
    QStringList asked;
    // The server keeps requests in arrival order, so the comparison checks order as well as paths.
    for (const MockRequest &request : scene.server.requests())
        asked.append(QString::fromLatin1(request.path));
    EXPECT_EQ(asked, expected);
}

// Each row puts something wrong on the server (after `before` has brought
// the program where the row needs it); the check refuses it, or finds
// nothing new, and changes nothing the program keeps or runs on.
struct RefusalRow
{
    // Name used for the generated test name.
    const char *name;
    // Optional set-up run before the snapshot; nullptr skips it.
    std::function<void(UpdateScene &)> before;
    std::function<void(UpdateScene &)> serve;
    // Refused for a bad file, or Unchanged when the file is good but not newer than what is in
    // use.
    Outcome outcome;
    // Text the reason must contain; an empty QString is contained in any string, so Unchanged rows
    // pass this check whatever the reason says.
    QString reasonPart;
};

void PrintTo(const RefusalRow &row, std::ostream *os)
{
    *os << row.name;
}

class RefusalTest : public ::testing::TestWithParam<RefusalRow>
{
protected:
    UpdateScene scene;
};

TEST_P(RefusalTest, ChangesNothingAndSaysWhy)
{
    const RefusalRow &row = GetParam();
    ASSERT_TRUE(scene.ok);
    if (row.before)
        row.before(scene);
    // The snapshot is taken after before() and before anything wrong is served, so the comparison
    // is with the state left by the earlier check.
    const Kept before = scene.kept();
    row.serve(scene);

    const Result sogou = UpdateScene::of(scene.check(), Site::Sogou);
    EXPECT_EQ(sogou.outcome, row.outcome) << sogou.reason.toStdString();
    EXPECT_TRUE(sogou.reason.contains(row.reasonPart))
        << sogou.reason.toStdString() << " does not say " << row.reasonPart.toStdString();
    // Any change to stored files, the ledger, or what the book uses fails here.
    EXPECT_EQ(scene.kept(), before);
}

// Brings Sogou to version 4 through a check, as a day earlier.
void takeVersion4(UpdateScene &scene)
{
    // A version 4 file signed by the maker, served where the check will look.
    scene.publish(Site::Sogou, mendedRules(Site::Sogou, 4));
    // ASSERT_EQ in a void helper returns only from the helper; gtest still records the fatal
    // failure.
    ASSERT_EQ(UpdateScene::of(scene.check(), Site::Sogou).outcome, Outcome::Taken);
}

// Replaces one line of a signature, counting lines split on newline from zero; index must be below
// the number of lines.
QByteArray withLine(const QByteArray &signature, int index, const QByteArray &line)
{
    QList<QByteArray> lines = signature.split('\n');
    lines[index] = line;
    return lines.join('\n');
}

INSTANTIATE_TEST_SUITE_P(Rows, RefusalTest,
    ::testing::Values(RefusalRow { "TamperedFile", nullptr,
                          [](UpdateScene &s) {
                              // The signature is made over these unchanged bytes while the served
                              // file differs in page/item, so the file no longer matches its
                              // signature.
                              const QByteArray signedBytes = mendedRules(Site::Sogou, 3);
                              s.serveRules(Site::Sogou, mendedRules(Site::Sogou, 3, [](QJsonObject &o) {
                                  QJsonObject page = o.value(QStringLiteral("page")).toObject();
                                  page.insert(QStringLiteral("item"), QStringLiteral("div.other"));
                                  o.insert(QStringLiteral("page"), page);
                              }));
                              s.serveSignature(Site::Sogou, s.maker.sign(signedBytes));
                          },
                          Outcome::Refused, QStringLiteral("签名无效：签名与文件不符") },
        RefusalRow { "TamperedTrustedComment", nullptr,
            [](UpdateScene &s) {
                const QByteArray bytes = mendedRules(Site::Sogou, 3);
                s.serveRules(Site::Sogou, bytes);
                // Line index 2 of a minisign signature holds the trusted comment. Changing its
                // timestamp leaves the file's signature valid but breaks the global signature over
                // the comment.
                s.serveSignature(Site::Sogou,
                    withLine(s.maker.sign(bytes, "timestamp:1700000000\tfile:sogou.json"), 2,
                        "trusted comment: timestamp:1800000000\tfile:sogou.json"));
            },
            Outcome::Refused, QStringLiteral("trusted comment 与签名不符") },
        RefusalRow { "SignedWithAnotherKey", nullptr,
            [](UpdateScene &s) {
                const QByteArray bytes = mendedRules(Site::Sogou, 3);
                s.serveRules(Site::Sogou, bytes);
                // A fresh signer's key, not the maker's public key line in the settings.
                s.serveSignature(Site::Sogou, MinisignSigner().sign(bytes));
            },
            Outcome::Refused, QStringLiteral("签名出自密钥") },
        RefusalRow { "OlderVersion", takeVersion4,
            [](UpdateScene &s) { s.publish(Site::Sogou, mendedRules(Site::Sogou, 3)); }, Outcome::Refused,
            QStringLiteral("第 3 版旧于已用过的第 4 版") },
        RefusalRow { "ReplayOfTheVersionInUse", takeVersion4,
            [](UpdateScene &s) { s.publish(Site::Sogou, mendedRules(Site::Sogou, 4)); }, Outcome::Unchanged,
            {} },
        // An older signed file after the update was deleted by hand: the
        // version taken is kept apart from the file.
        RefusalRow { "OlderVersionAfterTheUpdateWasDeleted",
            [](UpdateScene &s) {
                // Takes version 4, then deletes the stored file and its signature. The ledger
                // still holds 4, so version 3 is refused as a step back.
                takeVersion4(s);
                const QString stored = QDir(s.updateFolder()).filePath(QStringLiteral("sogou.json"));
                ASSERT_TRUE(QFile::remove(stored) && QFile::remove(stored + QStringLiteral(".minisig")));
            },
            [](UpdateScene &s) { s.publish(Site::Sogou, mendedRules(Site::Sogou, 3)); }, Outcome::Refused,
            QStringLiteral("第 3 版旧于已用过的第 4 版") },
        RefusalRow { "VersionOfTheBuiltInRules", nullptr,
            [](UpdateScene &s) { s.publish(Site::Sogou, mendedRules(Site::Sogou, 2)); }, Outcome::Unchanged,
            {} },
        RefusalRow { "FileForAnotherSite", nullptr,
            [](UpdateScene &s) { s.publish(Site::Sogou, mendedRules(Site::Gaode, 3)); }, Outcome::Refused,
            QStringLiteral("/site") },
        RefusalRow { "InvalidJson", nullptr,
            [](UpdateScene &s) { s.publish(Site::Sogou, "{\"site\": \"sogou\", \"version\": 2, "); },
            Outcome::Refused, QStringLiteral("不是有效的 JSON") },
        RefusalRow { "NotARulesFile", nullptr,
            [](UpdateScene &s) {
                // Well-formed JSON, correctly signed, but without its page object.
                s.publish(Site::Sogou,
                    mendedRules(Site::Sogou, 3, [](QJsonObject &o) { o.remove(QStringLiteral("page")); }));
            },
            Outcome::Refused, QStringLiteral("不符合规则格式") },
        RefusalRow { "OversizedReply", nullptr,
            [](UpdateScene &s) {
                // Appending maxFileBytes spaces pushes the reply past the limit while the file and
                // signature still match.
                s.publish(
                    Site::Sogou, mendedRules(Site::Sogou, 3) + QByteArray(SiteRules::maxFileBytes, ' '));
            },
            Outcome::Refused, QStringLiteral("回复过大") },
        RefusalRow { "OversizedReplyWithoutItsLength", nullptr,
            [](UpdateScene &s) {
                const QByteArray bytes
                    = mendedRules(Site::Sogou, 3) + QByteArray(SiteRules::maxFileBytes, ' ');
                MockResponse response = MockResponse::json(bytes);
                // With unsized set the reply goes out without its size given ahead, so the limit
                // must be found while reading; the oversized bytes are signed, leaving size as the
                // only fault.
                response.unsized = true;
                s.serve("/rules/sogou.json", response);
                s.serveSignature(Site::Sogou, s.maker.sign(bytes));
            },
            Outcome::Refused, QStringLiteral("回复过大") },
        RefusalRow { "NoSignature", nullptr,
            [](UpdateScene &s) { s.serveRules(Site::Sogou, mendedRules(Site::Sogou, 3)); }, Outcome::Refused,
            QStringLiteral("没有签名") },
        RefusalRow { "PageInsteadOfTheSignature", nullptr,
            [](UpdateScene &s) {
                s.serveRules(Site::Sogou, mendedRules(Site::Sogou, 3));
                // An HTML page at the signature path is read as a signature and fails
                // verification.
                s.serve("/rules/sogou.json.minisig", MockResponse::html("<html><body>moved</body></html>"));
            },
            Outcome::Refused, QStringLiteral("签名无效") },
        RefusalRow { "ServerError", nullptr,
            [](UpdateScene &s) {
                MockResponse broken = MockResponse::html("busy");
                broken.status = 503;
                // The file request itself gets status 503, and the reason names that status.
                s.serve("/rules/sogou.json", broken);
            },
            Outcome::Refused, QStringLiteral("503") },
        RefusalRow { "ServerDown", nullptr,
            [](UpdateScene &s) {
                // Listens on a free local port only to learn a port number. The probe is destroyed
                // when the lambda returns, so nothing listens there during the check.
                QTcpServer probe;
                ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
                s.address = QStringLiteral("http://127.0.0.1:%1/rules").arg(probe.serverPort());
            },
            Outcome::Refused, QStringLiteral("无法下载") }),
    [](const ::testing::TestParamInfo<RefusalRow> &info) { return std::string(info.param.name); });

// A server nobody reaches is asked once, not once per site: each would cost
// the client's whole bounds. Every site still hears why.
TEST(SiteRuleUpdaterTest, UnreachableServerIsAskedOnceForAllSites)
{
    // FakeHttpClient holds requests until answerAll; the .invalid host stands for a server that
    // cannot be reached.
    FakeHttpClient http;
    AppSettings settings;
    settings.sites = SiteTable::defaults();
    settings.sites.rulesUpdates = QStringLiteral("http://rules.invalid/sites");
    SiteRuleUpdater updater(http, settings);
    std::optional<QList<Result>> results;
    QObject::connect(
        &updater, &SiteRuleUpdater::finished, [&results](const QList<Result> &all) { results = all; });
    ASSERT_TRUE(updater.check());
    // Answers every request in flight, which here ends the whole check.
    http.answerAll();

    ASSERT_TRUE(results.has_value());
    ASSERT_EQ(results->size(), Sites::all().size());
    // addressOf builds the address of one site's file from the updates address; the first site's
    // file is the only one asked for.
    const QString first = SiteRuleUpdater::addressOf(settings.sites.rulesUpdates, Sites::all().first());
    // Two requests for the first site's file and none for any other site.
    EXPECT_EQ(http.requested, (QStringList { first, first }));
    for (const Result &result : *results) {
        EXPECT_EQ(result.outcome, Outcome::Refused);
        // Every site's reason names the address that could not be reached.
        EXPECT_TRUE(result.reason.contains(first)) << result.reason.toStdString();
    }
}

TEST(SiteRuleUpdaterTest, CheckUnderWayIsNotStartedTwiceAndAnAbandonedOneNeverEnds)
{
    FakeHttpClient http;
    AppSettings settings;
    settings.sites = SiteTable::defaults();
    SiteRuleUpdater updater(http, settings);
    int finished = 0;
    QObject::connect(&updater, &SiteRuleUpdater::finished, [&finished] { ++finished; });
    ASSERT_TRUE(updater.check());
    // A second check while one is running returns false and sends nothing.
    EXPECT_FALSE(updater.check());
    ASSERT_EQ(http.inFlight.size(), 1);
    // Exactly one request is in flight, so the check asks for one file at a time.
    const IHttpClient::RequestId request = http.inFlight.first().id;

    // abandon cancels the request in flight through the client and stops the check without
    // emitting finished.
    updater.abandon();
    EXPECT_FALSE(updater.isChecking());
    EXPECT_EQ(http.abandoned, QList<IHttpClient::RequestId> { request });
    EXPECT_TRUE(http.inFlight.isEmpty());
    EXPECT_EQ(finished, 0);
    // After abandoning, the updater accepts a new check.
    EXPECT_TRUE(updater.check()) << "a new check may start";
}

TEST(SiteRuleUpdaterTest, EachOutcomeIsSaidInTheWindowsWordsAndOnTheCommandLine)
{
    // A Result is made of site, outcome, version and reason, in that order.
    const Result taken { Site::Sogou, Outcome::Taken, 3, QString() };
    const Result unchanged { Site::So360, Outcome::Unchanged, 2, QString() };
    const Result refused { Site::Gaode, Outcome::Refused, 0, QStringLiteral("签名无效：签名与文件不符") };
    EXPECT_EQ(SiteRuleUpdater::describe(taken), QStringLiteral("搜狗地图的规则已更新到第 3 版"));
    EXPECT_EQ(SiteRuleUpdater::describe(unchanged),
        Sites::caption(Site::So360) + QStringLiteral("的规则已是最新（第 2 版）"));
    EXPECT_EQ(SiteRuleUpdater::describe(refused),
        Sites::caption(Site::Gaode) + QStringLiteral("的规则未更新：签名无效：签名与文件不符"));
    // Command-line text starts with the site key (sogou, 360, gaode); a refusal's reason is passed
    // through unchanged in both forms.
    EXPECT_EQ(SiteRuleUpdater::commandLineText(taken), QStringLiteral("sogou: taken version 3"));
    EXPECT_EQ(SiteRuleUpdater::commandLineText(unchanged), QStringLiteral("360: unchanged (version 2)"));
    EXPECT_EQ(SiteRuleUpdater::commandLineText(refused),
        QStringLiteral("gaode: refused: 签名无效：签名与文件不符"));
}

} // namespace
