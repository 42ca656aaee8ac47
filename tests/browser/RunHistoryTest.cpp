#include "BrowserTestSupport.h"
#include "data/SqliteSessionStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The program started from a shell without a display, for the history's
// commands, which need neither a display nor the browser.
struct Finished
{
    int status = -1;
    QString out;
    QString err;
};

class RunHistoryCommands : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_appData.isValid());
        ASSERT_TRUE(m_work.isValid());
        ASSERT_TRUE(QDir().mkpath(dataFolder()));
    }

    QString dataFolder() const { return QDir(m_appData.path()).filePath(QStringLiteral("VintorDitu")); }
    QString work(const QString &name) const { return QDir(m_work.path()).filePath(name); }

    Finished orvane(const QStringList &arguments)
    {
        QProcess process;
        process.setProgram(QStringLiteral(ORVANE_EXECUTABLE));
        process.setArguments(arguments);
        process.setWorkingDirectory(m_work.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("APPDATA"), m_appData.path());
        for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
            env.remove(QLatin1String(name));
        process.setProcessEnvironment(env);
        process.start();
        Finished result;
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        result.err = QString::fromLocal8Bit(process.readAllStandardError());
        return result;
    }

    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Two runs: one finished with three rows on two maps, then one whose
    // process died with one row.
    void keepRuns(SqliteSessionStore &store)
    {
        ASSERT_TRUE(store.open(dataFolder()));
        SessionRun run;
        run.site = 4;
        run.sites = { 4, 1 };
        run.region = QStringLiteral("辽宁 朝阳");
        run.regions = { run.region, QStringLiteral("北京") };
        run.keyword = QStringLiteral("餐饮");
        run.startedAtMs = QDateTime(QDate(2026, 3, 5), QTime(9, 7)).toMSecsSinceEpoch();
        QList<SessionRow> rows;
        for (int n = 1; n <= 3; ++n) {
            rows.append(SessionRow { n, QStringLiteral("店%1, \"分店\"").arg(n),
                QStringLiteral("1390421000%1").arg(n), QStringLiteral("朝阳大街%1号").arg(n), run.region,
                QStringLiteral("餐饮 "), 0, 4 });
        }
        m_finished = store.beginRun(run, rows);
        store.endRun(m_finished, SessionEnding::Finished, run.startedAtMs + 60000);
        run.sites = { 3 };
        run.site = 3;
        run.regions = { run.region };
        run.startedAtMs += 3600000;
        m_died = store.beginRun(run, { rows.first() });
        store.sync();
    }

    qint64 m_finished = 0;
    qint64 m_died = 0;

private:
    QTemporaryDir m_appData;
    QTemporaryDir m_work;
};

TEST_F(RunHistoryCommands, ListRunsPrintsOneLinePerRunNewestFirst)
{
    const Finished none = orvane({ "--list-runs" });
    EXPECT_EQ(none.status, 0) << none.err.toStdString();
    EXPECT_TRUE(none.out.isEmpty()) << "no run kept yet";

    {
        SqliteSessionStore store;
        keepRuns(store);
        // While a program holds the folder, its unfinished run is the one
        // it collects now.
        const Finished held = orvane({ "--list-runs" });
        EXPECT_EQ(held.status, 0) << held.err.toStdString();
        EXPECT_EQ(held.out.split(QLatin1Char('\n')).value(0).section(QLatin1Char('\t'), 6),
            QStringLiteral("进行中"));
    }
    const Finished listed = orvane({ "--list-runs" });
    ASSERT_EQ(listed.status, 0) << listed.err.toStdString();
    EXPECT_EQ(listed.out,
        QStringLiteral("%1\t2026-03-05 10:07\t百度地图\t辽宁 朝阳\t餐饮\t1\t中断\n"
                       "%2\t2026-03-05 09:07\t搜狗地图、高德地图\t辽宁 朝阳、北京\t餐饮\t3\t完成\n")
            .arg(m_died)
            .arg(m_finished));
}

TEST_F(RunHistoryCommands, ExportRunWritesEachFileAskedForAndFollowsTheExitStatuses)
{
    {
        SqliteSessionStore store;
        keepRuns(store);
    }
    const Finished written = orvane({ "--export-run", QString::number(m_finished), "--csv", "kept.csv",
        "--xlsx", "kept.xlsx", "--vcf", "kept.vcf" });
    ASSERT_EQ(written.status, 0) << written.err.toStdString();
    const QByteArray bytes = readAll(work(QStringLiteral("kept.csv")));
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << "the byte-order mark Excel needs";
    const QString csv = QString::fromUtf8(bytes).remove(QChar(0xfeff));
    EXPECT_TRUE(csv.startsWith(QStringLiteral("编号,标题名称,联系方式,地址,区域,关键字,手机,固话\r\n")))
        << csv.toStdString();
    EXPECT_TRUE(csv.contains(
        QStringLiteral("3,\"店3, \"\"分店\"\"\",13904210003,朝阳大街3号,辽宁 朝阳,餐饮 ,13904210003,\r\n")))
        << csv.toStdString();
    EXPECT_EQ(csv.count(QStringLiteral("\r\n")), 4);
    EXPECT_TRUE(readAll(work(QStringLiteral("kept.xlsx"))).startsWith("PK"));
    EXPECT_EQ(
        QString::fromUtf8(readAll(work(QStringLiteral("kept.vcf")))).count(QStringLiteral("BEGIN:VCARD")), 3);

    const Finished unknown = orvane({ "--export-run", QString::number(m_finished + 50), "--csv", "x.csv" });
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(unknown.err.contains(QString::number(m_finished + 50))) << unknown.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(work(QStringLiteral("x.csv"))));

    const Finished bad = orvane({ "--export-run", "abc", "--csv", "x.csv" });
    EXPECT_EQ(bad.status, 2);

    // A file that cannot be written does not keep the others from being
    // written. /proc takes no new files, not even from root.
    const Finished partly = orvane({ "--export-run", QString::number(m_died), "--csv",
        QStringLiteral("/proc/orvane-kept-run.csv"), "--vcf", "died.vcf" });
    EXPECT_EQ(partly.status, 4) << partly.err.toStdString();
    EXPECT_TRUE(partly.err.contains(QStringLiteral("/proc/orvane-kept-run.csv"))) << partly.err.toStdString();
    EXPECT_EQ(
        QString::fromUtf8(readAll(work(QStringLiteral("died.vcf")))).count(QStringLiteral("BEGIN:VCARD")), 1);
}

} // namespace
