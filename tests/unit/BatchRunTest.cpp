#include "engine/BatchRun.h"

#include "export/VCardWriter.h"
#include "support/EngineFixture.h"
#include "support/FakeSessionWindow.h"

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
        ASSERT_TRUE(m_out.isValid());
        sessionWindow.controls = &inputs;
        options.site = ProviderSogou;
        options.regions = { QStringLiteral("辽宁 朝阳") };
        options.keywords = { QStringLiteral("餐饮"), QStringLiteral("酒店") };
        options.exclude = QStringLiteral("中介");
        options.csvFile = outFile(QStringLiteral("a.csv"));
        options.vcfFile = outFile(QStringLiteral("a.vcf"));
    }

    QString outFile(const QString &name) const { return QDir(m_out.path()).filePath(name); }

    BatchRun &make(bool headless = false)
    {
        options.headless = headless;
        batch = std::make_unique<BatchRun>(
            controller, sessionWindow, vCardWriter, options,
            [this](const QString &line) { printed.append(line); },
            [this](int status) { statuses.append(status); });
        return *batch;
    }

    void listing(const QString &title, const QString &address)
    {
        bridge.processMessage(
            QStringLiteral("setDataRow"), { title, QStringLiteral("13904210001"), address });
    }

    // The search in progress ends as the stall check would end it.
    void endSearch() { controller.sogou().completedQuery(); }

    static QString readText(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    FakeSessionWindow sessionWindow;
    VCardWriter vCardWriter;
    BatchOptions options;
    std::unique_ptr<BatchRun> batch;
    QStringList printed;
    QList<int> statuses;

private:
    QTemporaryDir m_out;
};

TEST_F(BatchRunTest, SweepsEveryPairWithALinePerSearchAndWritesEveryFileAtTheEnd)
{
    make().start();
    EXPECT_EQ(inputs.provider, ProviderSogou);
    EXPECT_EQ(inputs.city, QStringLiteral("辽宁 朝阳"));
    EXPECT_EQ(inputs.keyword, QStringLiteral("餐饮|酒店"));
    EXPECT_EQ(inputs.exclude, QStringLiteral("中介"));
    ASSERT_TRUE(display.stopEnabled);
    EXPECT_EQ(run.searchTotal, 6);
    tick();

    listing(QStringLiteral("甲店"), QStringLiteral("一路"));
    listing(QStringLiteral("乙店"), QStringLiteral("二路"));
    endSearch();
    listing(QStringLiteral("甲店"), QStringLiteral("一路"));
    listing(QStringLiteral("房屋中介"), QStringLiteral("三路")); // excluded
    endSearch();
    endSearch();
    listing(QStringLiteral("丙店"), QStringLiteral("四路"));
    endSearch();
    endSearch();
    EXPECT_TRUE(statuses.isEmpty()) << "one search is left";
    endSearch();

    EXPECT_EQ(statuses, QList<int> { BatchDone });
    EXPECT_EQ(run.currentStep, 999);
    EXPECT_EQ(printed,
        (QStringList { "Collecting from sogou: 6 searches (1 regions, 2 keywords)",
            "[1/6] 辽宁 朝阳 餐饮: 2 rows, 0 duplicates", "[2/6] 辽宁 朝阳 双塔区 餐饮: 0 rows, 1 duplicates",
            "[3/6] 辽宁 朝阳 龙城区 餐饮: 0 rows, 0 duplicates", "[4/6] 辽宁 朝阳 酒店: 1 rows, 0 duplicates",
            "[5/6] 辽宁 朝阳 双塔区 酒店: 0 rows, 0 duplicates",
            "[6/6] 辽宁 朝阳 龙城区 酒店: 0 rows, 0 duplicates",
            "Wrote 3 rows to " + QDir::toNativeSeparators(options.csvFile),
            "Wrote 3 rows to " + QDir::toNativeSeparators(options.vcfFile),
            "Done: 6 of 6 searches, 3 rows, 1 duplicates, 2 of 2 files written" }));
    const QString csv = readText(options.csvFile);
    EXPECT_TRUE(csv.contains(QStringLiteral("甲店"))) << csv.toStdString();
    EXPECT_TRUE(csv.contains(QStringLiteral("丙店,13904210001,四路,辽宁 朝阳,酒店 "))) << csv.toStdString();
    EXPECT_EQ(readText(options.vcfFile).count(QStringLiteral("BEGIN:VCARD")), 3);
}

TEST_F(BatchRunTest, HeadlessVerificationWaitsTenMinutesThenWritesWhatThereIsAndEndsEarly)
{
    make(true).start();
    tick();
    listing(QStringLiteral("甲店"), QStringLiteral("一路"));
    panels.panel2 = true;
    tick();
    clock.advanceMinutes(9.9);
    tick();
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_TRUE(printed.contains(
        QStringLiteral("The site asks for a verification; waiting up to 10 minutes for it to pass")));
    // Gone for a moment: the next one gets its own ten minutes.
    panels.panel2 = false;
    tick();
    panels.panel2 = true;
    tick();
    clock.advanceMinutes(9.9);
    tick();
    EXPECT_TRUE(statuses.isEmpty());
    clock.advanceMinutes(0.1);
    tick();

    EXPECT_EQ(statuses, QList<int> { BatchEndedEarly });
    EXPECT_FALSE(display.stopEnabled);
    EXPECT_TRUE(readText(options.csvFile).contains(QStringLiteral("甲店")));
    ASSERT_GE(printed.size(), 3);
    EXPECT_EQ(printed.at(printed.size() - 4),
        QStringLiteral("[1/6] 辽宁 朝阳 餐饮: 1 rows, 0 duplicates (stopped)"));
    EXPECT_EQ(printed.last(),
        QStringLiteral("Ended early (verification not solved within 10 minutes): 0 of 6 "
                       "searches, 1 rows, 0 duplicates, 2 of 2 files written"));
}

TEST_F(BatchRunTest, WithAWindowAVerificationWaitsForWhoeverSolvesIt)
{
    make(false).start();
    panels.panel2 = true;
    for (int i = 0; i < 10; ++i) {
        clock.advanceMinutes(30);
        tick();
    }
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_TRUE(display.stopEnabled);
    EXPECT_EQ(printed.count(QStringLiteral("The site asks for a verification: solve it in the window")), 1);
}

TEST_F(BatchRunTest, InterruptWritesTheRowsSoFarAndEndsEarly)
{
    make().start();
    tick();
    listing(QStringLiteral("甲店"), QStringLiteral("一路"));
    endSearch();
    listing(QStringLiteral("乙店"), QStringLiteral("二路"));
    batch->interrupt(QStringLiteral("SIGTERM"));
    batch->interrupt(QStringLiteral("SIGINT")); // a second one changes nothing

    EXPECT_EQ(statuses, QList<int> { BatchEndedEarly });
    EXPECT_EQ(browser.loads.last(), QStringLiteral("about:blank"));
    const QString csv = readText(options.csvFile);
    EXPECT_TRUE(csv.contains(QStringLiteral("甲店")) && csv.contains(QStringLiteral("乙店")))
        << csv.toStdString();
    EXPECT_EQ(printed.last(),
        QStringLiteral("Ended early (SIGTERM): 1 of 6 searches, 2 rows, 0 duplicates, 2 of 2 files written"));
}

TEST_F(BatchRunTest, StopButtonOfTheWindowEndsItEarlyToo)
{
    make().start();
    listing(QStringLiteral("甲店"), QStringLiteral("一路"));
    controller.stopBtnClick();
    EXPECT_EQ(statuses, QList<int> { BatchEndedEarly });
    EXPECT_TRUE(printed.last().startsWith(QStringLiteral("Ended early (stopped)")));
}

TEST_F(BatchRunTest, WithoutRowsNoFileIsWrittenAndAnOldOneStays)
{
    {
        QFile old(options.csvFile);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("kept");
    }
    options.keywords = { QStringLiteral("餐饮") };
    make().start();
    tick();
    for (int i = 0; i < 3; ++i)
        endSearch();
    EXPECT_EQ(statuses, QList<int> { BatchDone });
    EXPECT_EQ(readText(options.csvFile), QStringLiteral("kept"));
    EXPECT_FALSE(QFile::exists(options.vcfFile));
    EXPECT_TRUE(
        printed.contains("No rows: " + QDir::toNativeSeparators(options.csvFile) + " is not written"));
}

TEST_F(BatchRunTest, AFileThatCannotBeWrittenIsStatusFourAndTheOthersAreStillWritten)
{
    make().start();
    listing(QStringLiteral("甲店"), QStringLiteral("一路"));
    // The name was free when the run began; now a folder stands there.
    ASSERT_TRUE(QDir().mkpath(options.csvFile));
    batch->interrupt(QStringLiteral("SIGTERM"));
    EXPECT_EQ(statuses, QList<int> { BatchCannotWrite });
    EXPECT_TRUE(readText(options.vcfFile).contains(QStringLiteral("BEGIN:VCARD")));
    EXPECT_TRUE(printed.at(printed.size() - 3)
                    .startsWith("Could not write " + QDir::toNativeSeparators(options.csvFile)))
        << printed.join('\n').toStdString();
    EXPECT_TRUE(printed.last().endsWith(QStringLiteral("1 of 2 files written")));
}

TEST_F(BatchRunTest, ASignalBeforeTheBrowserIsReadyEndsAtOnceWithNothingToWrite)
{
    make();
    batch->interrupt(QStringLiteral("SIGINT"));
    EXPECT_EQ(statuses, QList<int> { BatchEndedEarly });
    EXPECT_FALSE(QFile::exists(options.csvFile));
    batch->start();
    EXPECT_FALSE(display.stopEnabled) << "a finished batch starts nothing";
    EXPECT_EQ(statuses.size(), 1);
}

} // namespace
