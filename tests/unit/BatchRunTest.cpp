/*
 * Tests for BatchRun, which runs a collector sweep from BatchOptions without a window. It prints
 * one line per search and a closing summary, writes the CSV and VCF files when the run ends, and
 * reports one exit status through a callback. The fixture fills the options in SetUp, and a test
 * may change them before make(), which builds the BatchRun with callbacks that append to printed
 * and statuses. Tests then call start(), startAfterRuleCheck() or interrupt(), and play each map's
 * part through listing(), endSearch(), tick() and the fake clock. Most tests assert the exact
 * printed lines and the single status that arrives.
 */
#include "engine/BatchRun.h"

#include "engine/Lane.h"
#include "support/EngineFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

class BatchRunTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // Both output files are placed in this folder, so the rest of the setup needs it to exist.
        ASSERT_TRUE(m_out.isValid());
        options.sites = { Site::Sogou };
        options.regions = { QStringLiteral("辽宁 朝阳") };
        options.keywords = { QStringLiteral("餐饮"), QStringLiteral("酒店") };
        options.exclude = QStringLiteral("中介");
        // Each test gets fresh file paths inside its own temporary folder, so neither file exists
        // unless a test writes one first.
        options.csvFile = outFile(QStringLiteral("a.csv"));
        options.vcfFile = outFile(QStringLiteral("a.vcf"));
    }

    QString outFile(const QString &name) const { return QDir(m_out.path()).filePath(name); }

    // Calling this again replaces the earlier batch, as the last rule-check test does.
    BatchRun &make(bool headless = false)
    {
        options.headless = headless;
        batch = std::make_unique<BatchRun>(
            collector, options, [this](const QString &line) { printed.append(line); },
            [this](int status) { statuses.append(status); });
        return *batch;
    }

    // Dereferences without a check, so the site must be one of the started run's maps.
    Lane &lane(Site site = Site::Sogou) { return *collector.lane(site); }

    // A listing the map's driver hands over as it reads the list.
    void listing(const QString &title, const QString &address, Site site = Site::Sogou)
    {
        // Every listing has the same phone number, so listings here differ only by title and
        // address.
        lane(site).addListing(title, QStringLiteral("13904210001"), address);
    }

    // The search in progress on the map ends, by default as its driver ends
    // it once the last page has been read.
    void endSearch(SearchOutcome outcome = SearchOutcome::Done, Site site = Site::Sogou)
    {
        // Ends the search with empty SearchFacts; only the outcome matters to these tests.
        lane(site).endSearch(outcome, SearchFacts());
    }

    static QString readText(const QString &path)
    {
        QFile file(path);
        // A file that cannot be opened reads as empty text, so tests that need the file to exist
        // check that separately.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    BatchOptions options;
    std::unique_ptr<BatchRun> batch;
    QStringList printed;
    QList<int> statuses;

private:
    QTemporaryDir m_out;
};

// Traces one full sweep of 16 searches and the exact lines it prints.
TEST_F(BatchRunTest, SweepsEveryPairWithALinePerSearchAndWritesEveryFileAtTheEnd)
{
    make().start();
    ASSERT_EQ(seen.settingsShown.size(), 1);
    EXPECT_EQ(seen.settingsShown.first().firstSite(), Site::Sogou);
    EXPECT_EQ(seen.settingsShown.first().regions, QStringList { QStringLiteral("辽宁 朝阳") });
    // The two keywords reach the run's settings as one text joined by '|'.
    EXPECT_EQ(seen.settingsShown.first().keywordText, QStringLiteral("餐饮|酒店"));
    EXPECT_EQ(seen.settingsShown.first().exclude, QStringLiteral("中介"));
    ASSERT_TRUE(collector.isRunning());
    // Two keywords, each searched in the whole city and then in each area.
    const int searches = 2 * int(1 + chaoyangAreas.size());
    EXPECT_EQ(collector.searchTotal(), searches);
    // The start page must load before the tick that types the first search.
    loadStartPage();
    tick();

    // Search 1, the whole city for 餐饮, finds two new rows.
    listing(QStringLiteral("甲店"), QStringLiteral("一路"));
    listing(QStringLiteral("乙店"), QStringLiteral("二路"));
    endSearch();
    // Search 2 finds 甲店 again as a duplicate; the 中介 listing is dropped by the exclude word and
    // counts neither as a row nor as a duplicate.
    listing(QStringLiteral("甲店"), QStringLiteral("一路"));
    listing(QStringLiteral("房屋中介"), QStringLiteral("三路")); // excluded
    endSearch();
    // Search 3 ends with no results, so its line says 无结果.
    endSearch(SearchOutcome::NoResults);
    // The areas after 龙城区 find nothing new.
    for (qsizetype i = 2; i < chaoyangAreas.size(); ++i)
        endSearch();
    // Search 9 is 酒店 in the whole city; the loop after it ends six of its seven areas.
    listing(QStringLiteral("丙店"), QStringLiteral("四路"));
    endSearch();
    for (qsizetype i = 1; i < chaoyangAreas.size(); ++i)
        endSearch();
    // The status comes only once every search has ended, so the sixteenth search still holds it
    // back.
    EXPECT_TRUE(statuses.isEmpty()) << "one search is left";
    endSearch();

    EXPECT_EQ(statuses, QList<int> { BatchDone });
    EXPECT_EQ(collector.lastEnding(), RunEnding::Finished);
    QStringList expected { "Collecting from sogou: 16 searches (1 regions, 2 keywords)",
        "[1/16] 辽宁 朝阳 餐饮: 2 rows, 0 duplicates, 完成",
        "[2/16] 辽宁 朝阳 双塔区 餐饮: 0 rows, 1 duplicates, 完成",
        "[3/16] 辽宁 朝阳 龙城区 餐饮: 0 rows, 0 duplicates, 无结果" };
    // The third area is the fourth search of 餐饮.
    for (qsizetype i = 2; i < chaoyangAreas.size(); ++i)
        expected.append(QStringLiteral("[%1/16] 辽宁 朝阳 %2 餐饮: 0 rows, 0 duplicates, 完成")
                            .arg(i + 2)
                            .arg(chaoyangAreas.at(i)));
    expected.append(QStringLiteral("[9/16] 辽宁 朝阳 酒店: 1 rows, 0 duplicates, 完成"));
    // 酒店's areas come after its whole city, the ninth search.
    for (qsizetype i = 0; i < chaoyangAreas.size(); ++i)
        expected.append(QStringLiteral("[%1/16] 辽宁 朝阳 %2 酒店: 0 rows, 0 duplicates, 完成")
                            .arg(i + 10)
                            .arg(chaoyangAreas.at(i)));
    // Both files are written only after the last search line, each with all 3 rows; the totals are
    // 3 rows and 1 duplicate.
    expected += QStringList { "Wrote 3 rows to " + QDir::toNativeSeparators(options.csvFile),
        "Wrote 3 rows to " + QDir::toNativeSeparators(options.vcfFile),
        "Done: 16 of 16 searches, 3 rows, 1 duplicates, 2 of 2 files written" };
    EXPECT_EQ(printed, expected);
    const QString csv = readText(options.csvFile);
    EXPECT_TRUE(csv.contains(QStringLiteral("甲店"))) << csv.toStdString();
    // The keyword column holds the keyword with a trailing blank, like the row labels.
    EXPECT_TRUE(csv.contains(QStringLiteral("丙店,13904210001,四路,辽宁 朝阳,酒店 "))) << csv.toStdString();
    EXPECT_EQ(readText(options.vcfFile).count(QStringLiteral("BEGIN:VCARD")), 3);
}

// Headless, a verification is waited out for at most ten minutes and then ends the batch.
TEST_F(BatchRunTest, HeadlessVerificationWaitsTenMinutesThenWritesWhatThereIsAndEndsEarly)
{
    make(true).start();
    loadStartPage();
    tick();
    listing(QStringLiteral("甲店"), QStringLiteral("一路"));
    lane().showVerification(Verification::InPage);
    tick();
    // 9.9 minutes is under the limit, so nothing ends yet.
    clock.advanceMinutes(9.9);
    tick();
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_TRUE(printed.contains(
        QStringLiteral("搜狗地图 asks for a verification; waiting up to 10 minutes for it to pass")));
    // Gone for a moment: the next one gets its own ten minutes.
    lane().showVerification(Verification::None);
    // Clearing the verification resets the wait, so the second one gets a full ten minutes: 9.9 +
    // 0.1 = 10.
    tick();
    lane().showVerification(Verification::InPage);
    tick();
    clock.advanceMinutes(9.9);
    tick();
    EXPECT_TRUE(statuses.isEmpty());
    clock.advanceMinutes(0.1);
    tick();

    EXPECT_EQ(statuses, QList<int> { BatchEndedEarly });
    EXPECT_FALSE(collector.isRunning());
    EXPECT_TRUE(readText(options.csvFile).contains(QStringLiteral("甲店")));
    ASSERT_GE(printed.size(), 3);
    // The given-up search's line is fourth from the end.
    EXPECT_EQ(printed.at(printed.size() - 4),
        QStringLiteral("[1/16] 辽宁 朝阳 餐饮: 1 rows, 0 duplicates, 验证未通过"));
    EXPECT_EQ(printed.last(),
        QStringLiteral("Ended early (verification not solved within 10 minutes): 0 of 16 "
                       "searches, 1 rows, 0 duplicates, 2 of 2 files written"));
}

// With a window, the wait has no limit: ten ticks 30 minutes apart, five hours in all, still leave
// the run on its first search.
TEST_F(BatchRunTest, WithAWindowAVerificationWaitsForWhoeverSolvesIt)
{
    make(false).start();
    loadStartPage();
    tick();
    lane().showVerification(Verification::Code);
    for (int i = 0; i < 10; ++i) {
        clock.advanceMinutes(30);
        tick();
    }
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_TRUE(collector.isRunning());
    EXPECT_EQ(lane().searchNumber(), 1);
    // The prompt is printed once, not on every tick.
    EXPECT_EQ(printed.count(QStringLiteral("搜狗地图 asks for a verification: solve it in the window")), 1);
}

// Each map waits for its own verification, alone: the map whose
// verification does not pass is given up, the others sweep to their end, and
// the run ends early for it.
TEST_F(BatchRunTest, HeadlessVerificationGivesUpItsOwnMapOnlyAndTheOthersSweepOn)
{
    // Two maps with one keyword: 8 searches each, 16 in all.
    options.sites = { Site::Sogou, Site::So360 };
    options.keywords = { QStringLiteral("餐饮") };
    make(true).start();
    ASSERT_TRUE(collector.lane(Site::So360)->isActive());
    loadStartPage(Site::Sogou);
    loadStartPage(Site::So360);
    tick();
    lane(Site::Sogou).showVerification(Verification::InPage);
    tick();
    listing(QStringLiteral("甲店"), QStringLiteral("一路"), Site::So360);
    endSearch(SearchOutcome::Done, Site::So360);
    // Exactly ten minutes is enough to give Sogou's lane up.
    clock.advanceMinutes(10);
    tick();

    EXPECT_EQ(lane(Site::Sogou).state(), Lane::State::Ended);
    EXPECT_TRUE(printed.contains(
        QStringLiteral("搜狗地图: the verification did not pass within 10 minutes; the map is given up")));
    EXPECT_TRUE(
        printed.contains(QStringLiteral("[搜狗地图 1/8] 辽宁 朝阳 餐饮: 0 rows, 0 duplicates, 验证未通过")));
    ASSERT_TRUE(collector.isRunning()) << "360's lane goes on";
    EXPECT_TRUE(statuses.isEmpty());
    listing(QStringLiteral("乙店"), QStringLiteral("二路"), Site::So360);
    endSearch(SearchOutcome::Done, Site::So360);
    // After So360's first two searches, these six ends finish its eight.
    for (qsizetype i = 1; i < chaoyangAreas.size(); ++i) {
        EXPECT_TRUE(statuses.isEmpty()) << "360 has searches left";
        endSearch(SearchOutcome::NoResults, Site::So360);
    }

    // Finishing with one map given up gives BatchEndedEarly, and the collector records the run as
    // Stopped, not Finished.
    EXPECT_EQ(statuses, QList<int> { BatchEndedEarly });
    EXPECT_EQ(collector.lastEnding(), RunEnding::Stopped);
    EXPECT_TRUE(printed.contains(
        QStringLiteral("[360地图 3/8] 辽宁 朝阳 龙城区 餐饮: 0 rows, 0 duplicates, 无结果")));
    EXPECT_TRUE(printed.contains(
        QStringLiteral("[360地图 8/8] 辽宁 朝阳 凌源市 餐饮: 0 rows, 0 duplicates, 无结果")));
    // Every search of 360's is done; Sogou's given-up first search is not,
    // and its other seven never began.
    EXPECT_EQ(printed.last(),
        QStringLiteral("Ended early (verification not solved within 10 minutes): 8 of 16 searches, 2 rows, "
                       "0 duplicates, 2 of 2 files written"));
    const QString csv = readText(options.csvFile);
    EXPECT_TRUE(csv.contains(QStringLiteral("甲店")) && csv.contains(QStringLiteral("乙店")))
        << csv.toStdString();
}

TEST_F(BatchRunTest, InterruptWritesTheRowsSoFarAndEndsEarly)
{
    make().start();
    tick();
    listing(QStringLiteral("甲店"), QStringLiteral("一路"));
    endSearch();
    listing(QStringLiteral("乙店"), QStringLiteral("二路"));
    // The search in progress is not counted as done ("1 of 16"), but the row it had already found
    // is written.
    batch->interrupt(QStringLiteral("SIGTERM"));
    // Only the first interrupt counts: statuses holds a single entry, and the summary names
    // SIGTERM.
    batch->interrupt(QStringLiteral("SIGINT")); // a second one changes nothing

    EXPECT_EQ(statuses, QList<int> { BatchEndedEarly });
    // Interrupting leaves the page blank.
    EXPECT_EQ(browser.loads.last(), QStringLiteral("about:blank"));
    const QString csv = readText(options.csvFile);
    EXPECT_TRUE(csv.contains(QStringLiteral("甲店")) && csv.contains(QStringLiteral("乙店")))
        << csv.toStdString();
    EXPECT_EQ(printed.last(),
        QStringLiteral(
            "Ended early (SIGTERM): 1 of 16 searches, 2 rows, 0 duplicates, 2 of 2 files written"));
}

// Stopping the run from the collector, without any signal, also ends with BatchEndedEarly and
// "stopped" as the reason.
TEST_F(BatchRunTest, StopButtonOfTheWindowEndsItEarlyToo)
{
    make().start();
    listing(QStringLiteral("甲店"), QStringLiteral("一路"));
    collector.stopRun();
    EXPECT_EQ(statuses, QList<int> { BatchEndedEarly });
    EXPECT_TRUE(printed.last().startsWith(QStringLiteral("Ended early (stopped)")));
}

// Without rows every file asked for is still written, and replaces an older
// one, which would otherwise pass for this run's.
TEST_F(BatchRunTest, WithoutRowsEveryFileIsStillWrittenAndReplacesAnOldOne)
{
    {
        // A stale CSV left at the output path before the run starts.
        QFile old(options.csvFile);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older run's rows");
    }
    options.keywords = { QStringLiteral("餐饮") };
    make().start();
    tick();
    // All 8 searches find nothing, so the run finishes with zero rows.
    for (qsizetype i = 0; i < 1 + chaoyangAreas.size(); ++i)
        endSearch(SearchOutcome::NoResults);
    EXPECT_EQ(statuses, QList<int> { BatchDone });
    QFile csv(options.csvFile);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // The stale file is replaced by a UTF-8 BOM and the header row alone, ending in CRLF.
    EXPECT_EQ(csv.readAll(),
        QStringLiteral("\uFEFF编号,标题名称,联系方式,地址,区域,关键字,手机,固话,来源\r\n").toUtf8());
    ASSERT_TRUE(QFile::exists(options.vcfFile));
    // The VCF is created but holds no cards.
    EXPECT_TRUE(readText(options.vcfFile).isEmpty());
    EXPECT_TRUE(printed.contains("Wrote 0 rows to " + QDir::toNativeSeparators(options.csvFile)));
}

// A site whose pages its rules could not read ends the run with 5, unless
// something worse happened: a file not written (4) or the run cut short (3).
struct UnreadCase
{
    // Used both as the test's name and as its printed form.
    const char *name;
    bool fileFails;
    bool interrupted;
    // The status the batch must report for this combination.
    int status;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const UnreadCase &c, std::ostream *os)
{
    *os << c.name;
}

class BatchUnreadPagesTest : public BatchRunTest, public ::testing::WithParamInterface<UnreadCase>
{
};

TEST_P(BatchUnreadPagesTest, EndsWithFiveUnlessThreeOrFourSayMore)
{
    const UnreadCase &c = GetParam();
    options.keywords = { QStringLiteral("餐饮") };
    make().start();
    tick();
    listing(QStringLiteral("甲店"), QStringLiteral("一路"));
    endSearch();
    // The second search's page cannot be read, so the run is marked with 5.
    endSearch(SearchOutcome::Unrecognized);
    if (c.fileFails)
        ASSERT_TRUE(QDir().mkpath(options.csvFile));
    if (c.interrupted) {
        batch->interrupt(QStringLiteral("SIGTERM"));
    } else {
        // Without an interrupt, the other six areas also end unread.
        for (qsizetype i = 1; i < chaoyangAreas.size(); ++i)
            endSearch(SearchOutcome::Unrecognized);
    }
    EXPECT_EQ(statuses, QList<int> { c.status });
    EXPECT_TRUE(
        printed.contains(QStringLiteral("[2/8] 辽宁 朝阳 双塔区 餐饮: 0 rows, 0 duplicates, 页面无法识别")));
    // The summary names the unread pages whichever status wins.
    EXPECT_TRUE(printed.last().contains(QStringLiteral("页面无法识别"))) << printed.last().toStdString();
    // The VCF is written and holds 甲店, even when the CSV fails.
    EXPECT_TRUE(readText(options.vcfFile).contains(QStringLiteral("甲店")));
}

// Cases in order: unread pages alone give 5; a failed file raises it to 4; an interrupt raises it
// to 3.
INSTANTIATE_TEST_SUITE_P(Statuses, BatchUnreadPagesTest,
    ::testing::Values(UnreadCase { "PagesNotRead", false, false, BatchPagesUnrecognised },
        UnreadCase { "AndAFileNotWritten", true, false, BatchCannotWrite },
        UnreadCase { "AndStoppedEarly", false, true, BatchEndedEarly }),
    [](const ::testing::TestParamInfo<UnreadCase> &info) { return std::string(info.param.name); });

TEST_F(BatchRunTest, AFileThatCannotBeWrittenIsStatusFourAndTheOthersAreStillWritten)
{
    make().start();
    listing(QStringLiteral("甲店"), QStringLiteral("一路"));
    // The name was free when the run began; now a folder stands there.
    ASSERT_TRUE(QDir().mkpath(options.csvFile));
    batch->interrupt(QStringLiteral("SIGTERM"));
    EXPECT_EQ(statuses, QList<int> { BatchCannotWrite });
    EXPECT_TRUE(readText(options.vcfFile).contains(QStringLiteral("BEGIN:VCARD")));
    // The failure line is third from the end, and the VCF is still written.
    EXPECT_TRUE(printed.at(printed.size() - 3)
                    .startsWith("Could not write " + QDir::toNativeSeparators(options.csvFile)))
        << printed.join('\n').toStdString();
    EXPECT_TRUE(printed.last().endsWith(QStringLiteral("1 of 2 files written")));
}

// An interrupt before start() ends the batch at once.
TEST_F(BatchRunTest, ASignalBeforeTheBrowserIsReadyEndsAtOnceWithEmptyFiles)
{
    make();
    batch->interrupt(QStringLiteral("SIGINT"));
    EXPECT_EQ(statuses, QList<int> { BatchEndedEarly });
    // The CSV holds the header only: one newline.
    EXPECT_EQ(readText(options.csvFile).count(QLatin1Char('\n')), 1) << "the header only";
    // A batch that has already ended ignores start(), and no second status follows.
    batch->start();
    EXPECT_FALSE(collector.isRunning()) << "a finished batch starts nothing";
    EXPECT_EQ(statuses.size(), 1);
}

// The sweep waits for the look at the rules, which here reaches no server:
// each site's refusal is a line, and the run goes on as if nothing happened.
TEST_F(BatchRunTest, RuleCheckComesFirstAndOneThatFailsStillStartsTheSweep)
{
    // The sweep waits until the rule check has its answers.
    make().startAfterRuleCheck();
    EXPECT_FALSE(collector.isRunning());
    ASSERT_TRUE(collector.isCheckingRuleUpdates());
    // The fake client has no replies, so every rule download is refused.
    http.answerAll();

    ASSERT_TRUE(collector.isRunning());
    // One refusal line per site, then the "Collecting" line.
    ASSERT_EQ(printed.size(), Sites::all().size() + 1) << printed.join('\n').toStdString();
    // The server is asked for the first site's file; the others are not asked.
    const QString unreachable
        = QStringLiteral("无法下载 %1（no server answers）")
              .arg(SiteRuleUpdater::addressOf(collector.settings().sites.rulesUpdates, Site::Sogou));
    for (const Site site : Sites::all()) {
        // Only Sogou's file is requested; every other site's refusal carries the 未询问 prefix before
        // the same reason.
        const QString reason = site == Site::Sogou ? unreachable : QStringLiteral("未询问：") + unreachable;
        EXPECT_TRUE(printed.contains(SiteRuleUpdater::describe(
            SiteRuleUpdater::Result { site, SiteRuleUpdater::Outcome::Refused, 0, reason })))
            << printed.join('\n').toStdString();
    }
    EXPECT_TRUE(printed.last().startsWith(QStringLiteral("Collecting from sogou: 16 searches")));
    EXPECT_TRUE(statuses.isEmpty());
}

TEST_F(BatchRunTest, SignalDuringTheRuleCheckEndsAtOnceAndTheCheckStartsNothingLater)
{
    make().startAfterRuleCheck();
    // The interrupt ends the batch during the check, and the check's later answers start no run.
    batch->interrupt(QStringLiteral("SIGINT"));
    EXPECT_EQ(statuses, QList<int> { BatchEndedEarly });
    http.answerAll();
    EXPECT_FALSE(collector.isRunning());
    EXPECT_EQ(statuses.size(), 1);

    // A batch gone before its check ends is not called back.
    make().startAfterRuleCheck();
    // Destroying the batch before the check answers means no callback reaches it, and no run
    // starts.
    batch.reset();
    http.answerAll();
    EXPECT_FALSE(collector.isRunning());
}

} // namespace
