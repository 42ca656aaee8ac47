#include "BaiduMockSite.h"
#include "EndToEnd.h"
#include "GaodeMockSite.h"
#include "MockLargeCity.h"
#include "So360MockSite.h"
#include "SogouMockSite.h"
#include "TengxunMockSite.h"
#include "app/MainWindow.h"
#include "data/SqliteSessionStore.h"
#include "engine/SiteRuleBook.h"
#include "engine/SiteRules.h"
#include "support/ToolReaders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

constexpr int TickMs = 300;
const QString Region = QStringLiteral("辽宁 朝阳");

// The program started as a process of its own, the way a script runs it.
class BatchProcess
{
public:
    // ownGroup: the program leads a process group of its own, as a command
    // started from a terminal does, so that a signal can reach the whole group.
    BatchProcess(const QStringList &arguments, const QString &workDir, bool ownGroup = false)
    {
        if (ownGroup)
            m_process.setChildProcessModifier([] { ::setsid(); });
        m_process.setProgram(QStringLiteral(ORVANE_EXECUTABLE));
        m_process.setArguments(arguments);
        m_process.setWorkingDirectory(workDir);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ORVANE_TEST_TICK_MS"), QString::number(TickMs));
        m_process.setProcessEnvironment(env);
        QObject::connect(&m_process, &QProcess::readyReadStandardError,
            [this] { m_stderr += m_process.readAllStandardError(); });
        m_process.start();
    }
    ~BatchProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    bool waitForEnd(int timeoutMs = 180000)
    {
        return waitFor([this] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
    }
    // Lines written to standard error so far.
    QStringList lines() const
    {
        return QString::fromLocal8Bit(m_stderr).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QString output() const { return QString::fromLocal8Bit(m_stderr); }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_stderr;
};

// A table as "n|title|contact|address|region|keyword" lines, the way
// gridRows() gives the window's.
using Rows = QStringList;

// Two tables collected one after the other into one: the second's rows
// whose name and address the first already has are duplicates, and the
// rest are numbered on.
Rows joined(const Rows &first, const Rows &second)
{
    Rows result;
    QSet<QString> seen;
    for (const QString &row : first + second) {
        const QStringList cells = row.split(QLatin1Char('|'));
        const QString key = cells.at(1) + QChar(0) + cells.at(3);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        result.append(
            (QStringList { QString::number(result.size() + 1) } + cells.mid(1)).join(QLatin1Char('|')));
    }
    return result;
}

// The rows of a written table as read back by an independent reader, with
// the columns the window shows, found by their titles.
Rows rowsOf(const QList<QStringList> &records)
{
    if (records.isEmpty())
        return {};
    const QStringList header = records.first();
    QList<int> columns;
    for (const char *title : { "编号", "标题名称", "联系方式", "地址", "区域", "关键字" }) {
        columns.append(int(header.indexOf(QString::fromUtf8(title))));
        EXPECT_GE(columns.last(), 0) << "no column " << title;
    }
    Rows rows;
    for (const QStringList &record : records.mid(1)) {
        QStringList cells;
        for (int column : columns)
            cells.append(record.value(column));
        rows.append(cells.join(QLatin1Char('|')));
    }
    return rows;
}

Rows csvRows(const QString &file)
{
    QList<QStringList> records;
    for (const QJsonValue &record : ToolReaders::csv(file).object().value(QStringLiteral("rows")).toArray()) {
        QStringList cells;
        for (const QJsonValue &cell : record.toArray())
            cells.append(cell.toString());
        records.append(cells);
    }
    return rowsOf(records);
}

Rows xlsxRows(const QString &file)
{
    QList<QStringList> records;
    for (const QJsonValue &record :
        ToolReaders::xlsx(file).object().value(QStringLiteral("rows")).toArray()) {
        QStringList cells;
        for (const QJsonValue &cell : record.toArray())
            cells.append(
                cell.isObject() ? cell.toObject().value(QStringLiteral("text")).toString() : QString());
        records.append(cells);
    }
    return rowsOf(records);
}

// The name of every card, in file order.
QStringList vcfNames(const QString &file)
{
    QStringList names;
    for (const QJsonValue &card : ToolReaders::vcf(file).array()) {
        for (const QJsonValue &property : card.toArray()) {
            if (property.toArray().at(0).toString() == QLatin1String("fn"))
                names.append(property.toArray().at(2).toString());
        }
    }
    return names;
}

int sumOf(const QStringList &lines, const QString &what)
{
    static const QRegularExpression count(QStringLiteral(": (\\d+) rows, (\\d+) duplicates"));
    int sum = 0;
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = count.match(line);
        if (m.hasMatch() && line.startsWith(QLatin1Char('[')))
            sum += m.captured(what == QLatin1String("rows") ? 1 : 2).toInt();
    }
    return sum;
}

class BatchModeTest : public EndToEndTest
{
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        ASSERT_TRUE(m_work.isValid());
        ASSERT_TRUE(QDir(m_work.path()).mkpath(QStringLiteral("out")));
        m_site = std::make_unique<SogouMockSite>(server());
        setEnv("ORVANE_SITE_SOGOU", server().origin());
    }

    QString workDir() const { return m_work.path(); }
    QString out(const QString &name) const
    {
        return QDir(m_work.path()).filePath(QStringLiteral("out/") + name);
    }

    std::unique_ptr<BatchProcess> startBatch(const QStringList &arguments, bool ownGroup = false)
    {
        return std::make_unique<BatchProcess>(arguments, workDir(), ownGroup);
    }

    // The rows a run by hand in the window leaves for one keyword.
    Rows runInWindow(const QString &keyword)
    {
        if (!m_windowOpen) {
            createWindow();
            m_windowOpen = true;
        }
        startRun(control<QRadioButton>(window(), "sogouRadio"), Region, keyword, TickMs);
        EXPECT_TRUE(waitForRunEnd());
        return gridRows();
    }

    std::unique_ptr<SogouMockSite> m_site;

private:
    QTemporaryDir m_work;
    bool m_windowOpen = false;
};

TEST_F(BatchModeTest, TwoKeywordsGiveTheRowsOfTheTwoRunsByHandInOneFilePerFormat)
{
    const Rows restaurants = runInWindow(QStringLiteral("餐饮"));
    const Rows hotels = runInWindow(QStringLiteral("酒店"));
    ASSERT_FALSE(restaurants.isEmpty());
    ASSERT_FALSE(hotels.isEmpty());
    const Rows expected = joined(restaurants, hotels);
    ASSERT_LT(expected.size(), restaurants.size() + hotels.size()) << "the keywords share a listing";

    // The same two keywords in the keyword box make one sweep of the same rows.
    const Rows byBox = runInWindow(QStringLiteral("餐饮|酒店"));
    EXPECT_EQ(byBox, expected);
    closeWindow();

    // Without a window there is no view on screen at all, and the pages
    // paint their lists late, from timers and animation frames, as today's
    // sites do: the page must run them all the same.
    m_site->setStartPage(siteStyles[2].page.value());

    const auto batch
        = startBatch({ "--site", "sogou", "--region", Region, "--keyword", "餐饮", "--keyword", "酒店",
            "--csv", out("城市.csv"), "--xlsx", out("城市.xlsx"), "--vcf", out("城市.vcf"), "--headless" });
    ASSERT_TRUE(batch->waitForEnd()) << batch->output().toStdString();
    EXPECT_EQ(batch->process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(batch->process().exitCode(), 0) << batch->output().toStdString();

    const QStringList lines = batch->lines();
    const QStringList progress = lines.filter(QRegularExpression(QStringLiteral("^\\[\\d+/16\\] ")));
    EXPECT_EQ(progress.size(), 16) << batch->output().toStdString();
    EXPECT_TRUE(progress.value(0).startsWith(QStringLiteral("[1/16] 辽宁 朝阳 餐饮: ")));
    EXPECT_TRUE(progress.value(15).startsWith(QStringLiteral("[16/16] 辽宁 朝阳 凌源市 酒店: ")));
    EXPECT_EQ(sumOf(progress, QStringLiteral("rows")), expected.size());
    EXPECT_TRUE(
        lines.last().startsWith(QStringLiteral("Done: 16 of 16 searches, %1 rows, ").arg(expected.size())))
        << lines.last().toStdString();

    EXPECT_EQ(csvRows(out("城市.csv")), expected);
    EXPECT_EQ(xlsxRows(out("城市.xlsx")), expected);
    QStringList titles;
    for (const QString &row : expected)
        titles.append(row.section(QLatin1Char('|'), 1, 1));
    EXPECT_EQ(vcfNames(out("城市.vcf")), titles);
    // Nothing but the three files, each whole: no temporary left beside them.
    EXPECT_EQ(QDir(out(QString())).entryList(QDir::Files, QDir::Name),
        (QStringList { "城市.csv", "城市.vcf", "城市.xlsx" }));
}

// The telephone lines of every listing one mock map gives for a search.
QStringList mockPhones(const QString &map, const QString &search, MockCity city = MockCity::Small)
{
    QStringList phones;
    if (map == QStringLiteral("搜狗地图")) {
        for (const auto &listing : SogouMockSite::listingsFor(search, city))
            phones.append(listing.phone);
    } else if (map == QStringLiteral("高德地图")) {
        // Gaode's records name their city: those of another, or of none,
        // are not the region's.
        for (const auto &place : GaodeMockSite::listingsFor(search, city)) {
            if (place.cityCode == QStringLiteral("211300"))
                phones.append(place.telephone);
        }
    } else if (map == QStringLiteral("百度地图")) {
        for (const auto &page : BaiduMockSite::pagesFor(search, city)) {
            for (const auto &place : page)
                phones.append(place.tel);
        }
        for (const auto &place : BaiduMockSite::nearbyFor(search, city))
            phones.append(place.tel);
    } else if (map == QStringLiteral("腾讯地图")) {
        for (const auto &listing : TengxunMockSite::listingsFor(search, city))
            phones.append(listing.phone());
    } else if (map == QStringLiteral("360地图")) {
        for (const auto &listing : So360MockSite::listingsFor(search, city))
            phones.append(listing.phone);
    }
    return phones;
}

// One all-maps run's file and progress.
struct AllMapsRun
{
    QList<QStringList> rows; // without the header
    QMap<QString, QStringList> searches; // by map: the searches its progress lines name
    int rowsSaid = 0; // the sum of the progress lines' rows
};

// The five maps side by side (and, with --parallel 1, one after another).
class AllMapsBatchTest : public BatchModeTest
{
protected:
    void SetUp() override
    {
        BatchModeTest::SetUp();
        m_gaode = std::make_unique<GaodeMockSite>(m_gaodeServer);
        m_baidu = std::make_unique<BaiduMockSite>(m_baiduServer);
        m_tengxun = std::make_unique<TengxunMockSite>(m_tengxunServer);
        m_so360 = std::make_unique<So360MockSite>(m_so360Server);
        setEnv("ORVANE_SITE_GAODE", m_gaode->origin());
        setEnv("ORVANE_SITE_GAODE_WAIT", m_gaode->waitOrigin());
        setEnv("ORVANE_SITE_BAIDU", m_baiduServer.origin());
        setEnv("ORVANE_SITE_TENGXUN", m_tengxunServer.origin());
        setEnv("ORVANE_SITE_360", m_so360Server.origin());
    }

    AllMapsRun runAllMaps(const QString &file, const QStringList &more = {})
    {
        AllMapsRun run;
        const auto batch = startBatch(QStringList { "--site", "all", "--region", Region, "--keyword", "餐饮",
                                          "--csv", out(file), "--headless" }
            + more);
        EXPECT_TRUE(batch->waitForEnd(600000)) << batch->output().toStdString();
        EXPECT_EQ(batch->process().exitCode(), 0) << batch->output().toStdString();
        const QStringList lines = batch->lines();
        EXPECT_EQ(
            lines.filter(QStringLiteral("Collecting from sogou, gaode, baidu, tengxun, 360: 40 searches"))
                .size(),
            1)
            << batch->output().toStdString();
        EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Done: 40 of 40 searches, ")))
            << lines.last().toStdString();
        static const QRegularExpression progress(QStringLiteral("^\\[(\\S+) \\d+/8\\] (.+): (\\d+) rows, "));
        for (const QString &line : lines) {
            const auto match = progress.match(line);
            if (!match.hasMatch())
                continue;
            run.searches[match.captured(1)].append(match.captured(2));
            run.rowsSaid += match.captured(3).toInt();
        }
        const QJsonArray records
            = ToolReaders::csv(out(file)).object().value(QStringLiteral("rows")).toArray();
        for (const QJsonValue &record : records) {
            QStringList cells;
            for (const QJsonValue &cell : record.toArray())
                cells.append(cell.toString());
            run.rows.append(cells);
        }
        EXPECT_EQ(run.rows.value(0).value(8), QStringLiteral("来源"));
        if (!run.rows.isEmpty())
            run.rows.removeFirst();
        return run;
    }

    // What a row is whatever the order its listings came in: its numbers and
    // its maps. Which listing's name or address a merged row keeps depends
    // on which came first.
    static QStringList shape(const AllMapsRun &run)
    {
        QStringList shapes;
        for (const QStringList &row : run.rows) {
            QStringList numbers = numbersIn(row.value(6) + QLatin1Char(' ') + row.value(7)).values();
            numbers.sort();
            shapes.append(numbers.join(QLatin1Char(' ')) + QLatin1Char('|') + row.value(8));
        }
        shapes.sort();
        return shapes;
    }

    // Every listing a map offered for the searches it said lies in a row
    // that names that map.
    static void expectEveryListingInARowNamingItsMap(const AllMapsRun &run, MockCity city)
    {
        for (auto map = run.searches.cbegin(); map != run.searches.cend(); ++map) {
            EXPECT_EQ(map.value().size(), 8) << map.key().toStdString();
            for (const QString &search : map.value()) {
                for (const QString &phone : mockPhones(map.key(), search, city)) {
                    const QSet<QString> numbers = numbersIn(phone);
                    if (numbers.isEmpty())
                        continue;
                    bool named = false;
                    for (const QStringList &row : run.rows) {
                        named = named
                            || (row.value(8).contains(map.key())
                                && numbersIn(row.value(6) + QLatin1Char(' ') + row.value(7))
                                       .intersects(numbers));
                    }
                    EXPECT_TRUE(named) << map.key().toStdString() << " " << search.toStdString() << " "
                                       << phone.toStdString();
                }
            }
        }
    }

    static const QStringList &maps()
    {
        static const QStringList all { "搜狗地图", "高德地图", "百度地图", "腾讯地图", "360地图" };
        return all;
    }

    MockHttpServer m_gaodeServer, m_baiduServer, m_tengxunServer, m_so360Server;
    std::unique_ptr<GaodeMockSite> m_gaode;
    std::unique_ptr<BaiduMockSite> m_baidu;
    std::unique_ptr<TengxunMockSite> m_tengxun;
    std::unique_ptr<So360MockSite> m_so360;
};

// The five maps side by side write the rows of the five one after another,
// and each row names every map that listed its shop, in map order, whichever
// map's page came first.
TEST_F(AllMapsBatchTest, SideBySideGiveTheRowsOfTheMapsOneAfterAnotherEachNamingItsMaps)
{
    const AllMapsRun inTurn = runAllMaps(QStringLiteral("一个个.csv"), { "--parallel", "1" });
    const AllMapsRun sideBySide = runAllMaps(QStringLiteral("并行.csv"));

    for (const AllMapsRun *run : { &inTurn, &sideBySide }) {
        ASSERT_FALSE(run->rows.isEmpty());
        EXPECT_EQ(run->rows.size(), run->rowsSaid);
        EXPECT_EQ(QStringList(run->searches.keys()).size(), 5);
        QSet<QString> firstMaps;
        for (const QStringList &row : run->rows) {
            const QStringList sources = row.value(8).split(QStringLiteral("、"));
            int previous = -1;
            for (const QString &source : sources) {
                const int at = int(maps().indexOf(source));
                EXPECT_GT(at, previous) << row.join('|').toStdString();
                previous = at;
            }
            firstMaps.insert(sources.first());
        }
        EXPECT_EQ(firstMaps.size(), 5) << "every map brought rows of its own";

        expectEveryListingInARowNamingItsMap(*run, MockCity::Small);
    }
    EXPECT_EQ(shape(sideBySide), shape(inTurn));
}

// The large city: dozens of listings a search over several pages, each site
// answering late and painting its lists late. Every map's lane takes every
// page its site shows, from its first search on, and each shop is one row
// naming every map that listed it.
TEST_F(AllMapsBatchTest, LargeCityEveryListingOfEveryMapLiesInARowNamingThatMap)
{
    m_site->setLargeCity(true);
    m_gaode->setLargeCity(true);
    m_baidu->setLargeCity(true);
    m_tengxun->setLargeCity(true);
    m_so360->setLargeCity(true);
    const AllMapsRun run = runAllMaps(QStringLiteral("大城市.csv"));

    ASSERT_EQ(QStringList(run.searches.keys()).size(), 5) << "every map's searches were said";
    EXPECT_EQ(run.rows.size(), run.rowsSaid);
    expectEveryListingInARowNamingItsMap(run, MockCity::Large);
    // Each shop any map listed is one row of its own: none lost, none split,
    // none merged into another's.
    QSet<QString> shops;
    for (const Site site : Sites::all()) {
        for (const QString &search : run.searches.value(Sites::caption(site))) {
            for (const MockLargeCity::Shop &shop : MockLargeCity::shopsFor(site, search))
                shops.insert(shop.name);
        }
    }
    QStringList names;
    for (const QStringList &row : run.rows)
        names.append(row.value(1));
    QStringList expected = shops.values();
    expected.sort();
    names.sort();
    EXPECT_EQ(names, expected);
}

struct StopCase
{
    const char *name;
    bool wholeGroup; // Ctrl+C in a terminal: every process of the group, the browser's own included
    int signal;
    const char *signalName;
};

void PrintTo(const StopCase &c, std::ostream *os)
{
    *os << c.name;
}

class BatchStopTest : public BatchModeTest, public ::testing::WithParamInterface<StopCase>
{
};

TEST_P(BatchStopTest, SignalInTheMiddleWritesTheRowsSoFarAndEndsWithThree)
{
    const auto batch = startBatch({ "--site", "sogou", "--region", Region, "--keyword", "餐饮", "--keyword",
                                      "酒店", "--csv", out("a.csv"), "--headless" },
        GetParam().wholeGroup);
    ASSERT_TRUE(waitFor([&] { return batch->output().contains(QStringLiteral("[2/16]")); }, 120000))
        << batch->output().toStdString();
    const pid_t pid = pid_t(batch->process().processId());
    ASSERT_EQ(::kill(GetParam().wholeGroup ? -pid : pid, GetParam().signal), 0);
    ASSERT_TRUE(batch->waitForEnd(60000));
    EXPECT_EQ(batch->process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(batch->process().exitCode(), 3) << batch->output().toStdString();

    const QStringList lines = batch->lines();
    EXPECT_TRUE(lines.last().startsWith(
        QStringLiteral("Ended early (%1): ").arg(QLatin1String(GetParam().signalName))))
        << lines.last().toStdString();
    const Rows written = csvRows(out("a.csv"));
    EXPECT_EQ(written.size(), sumOf(lines, QStringLiteral("rows"))) << batch->output().toStdString();
    // The first two searches are all in, numbered from 1 in the order collected.
    QStringList firstSearches;
    QSet<QString> seen;
    for (const QString &query :
        { QStringLiteral("辽宁 朝阳  餐饮 "), QStringLiteral("辽宁 朝阳 双塔区 餐饮 ") }) {
        for (const SogouMockSite::Listing &l : SogouMockSite::listingsFor(query)) {
            if (!seen.contains(l.title)) {
                seen.insert(l.title);
                firstSearches.append(l.title);
            }
        }
    }
    ASSERT_GE(written.size(), firstSearches.size());
    for (int i = 0; i < written.size(); ++i) {
        EXPECT_EQ(written.at(i).section(QLatin1Char('|'), 0, 0), QString::number(i + 1));
        if (i < firstSearches.size())
            EXPECT_EQ(written.at(i).section(QLatin1Char('|'), 1, 1), firstSearches.at(i));
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, BatchStopTest,
    ::testing::Values(StopCase { "SigtermToTheProgram", false, SIGTERM, "SIGTERM" },
        StopCase { "CtrlCToTheWholeProcessGroup", true, SIGINT, "SIGINT" }),
    [](const ::testing::TestParamInfo<StopCase> &info) { return std::string(info.param.name); });

TEST_F(BatchModeTest, AnOutputThatCannotBeWrittenEndsWithFourAndTheOthersAreWritten)
{
    const auto batch = startBatch({ "--site", "sogou", "--region", Region, "--keyword", "餐饮", "--csv",
        out("a.csv"), "--vcf", out("a.vcf"), "--headless" });
    ASSERT_TRUE(waitFor([&] { return batch->output().contains(QStringLiteral("[1/8]")); }, 120000))
        << batch->output().toStdString();
    // The name was free when the run began; now a folder stands there.
    ASSERT_TRUE(QDir().mkpath(out("a.csv")));
    ASSERT_TRUE(batch->waitForEnd());
    EXPECT_EQ(batch->process().exitCode(), 4) << batch->output().toStdString();
    EXPECT_TRUE(batch->output().contains(QStringLiteral("Could not write ") + out("a.csv")));
    EXPECT_FALSE(vcfNames(out("a.vcf")).isEmpty());
    EXPECT_TRUE(batch->lines().last().startsWith(QStringLiteral("Done: 8 of 8 searches")));
}

// A site that changed its pages ends the batch with 5, each search named as
// unread, and still writes its (empty) file; the rules file a user puts into
// the data folder mends it for the next night's run.
TEST_F(BatchModeTest, ChangedSiteEndsWithFiveUntilARulesFileMendsIt)
{
    m_site->setEntryClass("rstItem");
    const QStringList arguments { "--site", "sogou", "--region", Region, "--keyword", "餐饮", "--csv",
        out("a.csv"), "--headless" };
    const auto unread = startBatch(arguments);
    ASSERT_TRUE(unread->waitForEnd()) << unread->output().toStdString();
    EXPECT_EQ(unread->process().exitCode(), 5) << unread->output().toStdString();
    const QStringList progress = unread->lines().filter(QRegularExpression(QStringLiteral("^\\[\\d/8\\] ")));
    EXPECT_EQ(progress.size(), 8) << unread->output().toStdString();
    // The areas the site has nothing for still say so; the others cannot be read.
    EXPECT_EQ(progress.filter(QStringLiteral("页面无法识别")).size(), 3) << unread->output().toStdString();
    EXPECT_EQ(progress.filter(QStringLiteral("无结果")).size(), 5) << unread->output().toStdString();
    EXPECT_TRUE(QFileInfo::exists(out("a.csv")));
    EXPECT_TRUE(csvRows(out("a.csv")).isEmpty());

    const QString folder = SiteRuleBook::userFolder(dataFolder());
    ASSERT_TRUE(QDir().mkpath(folder));
    QByteArray rules = SiteRules::builtInBytes(Site::Sogou);
    rules.replace("rstOne", "rstItem");
    QFile file(QDir(folder).filePath(SiteRules::fileName(Site::Sogou)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(rules), rules.size());
    file.close();

    const auto mended = startBatch(arguments);
    ASSERT_TRUE(mended->waitForEnd()) << mended->output().toStdString();
    EXPECT_EQ(mended->process().exitCode(), 0) << mended->output().toStdString();
    EXPECT_EQ(csvRows(out("a.csv")).size(), sumOf(mended->lines(), QStringLiteral("rows")));
    EXPECT_GE(
        csvRows(out("a.csv")).size(), SogouMockSite::listingsFor(QStringLiteral("辽宁 朝阳  餐饮 ")).size());
}

// The weekly run of the same city: with --only-new the second batch writes
// the shops the site gained since the first, and nothing else; a third, with
// nothing new, writes the header alone and still ends with 0. Forgetting the
// shops seen makes the next run take every shop again.
TEST_F(BatchModeTest, OnlyNewWritesTheShopsGainedSinceThenAndForgettingStartsAfresh)
{
    const auto batchTo = [this](const QString &file, const QStringList &more = {}) {
        const auto batch = startBatch(QStringList { "--site", "sogou", "--region", Region, "--keyword",
                                          "餐饮", "--csv", out(file), "--headless" }
            + more);
        EXPECT_TRUE(batch->waitForEnd()) << batch->output().toStdString();
        EXPECT_EQ(batch->process().exitCode(), 0) << batch->output().toStdString();
        return batch->lines();
    };
    const auto titles = [](const Rows &rows) {
        QStringList names;
        for (const QString &row : rows)
            names.append(row.section(QLatin1Char('|'), 1, 1));
        names.sort();
        return names;
    };

    batchTo(QStringLiteral("第一周.csv"));
    const Rows firstWeek = csvRows(out(QStringLiteral("第一周.csv")));
    ASSERT_FALSE(firstWeek.isEmpty());

    m_site->gainShops(QStringLiteral("双塔区"),
        { { QStringLiteral("新开火锅"), QStringLiteral("13904217771"), QStringLiteral("双塔区新街1号") },
            { QStringLiteral("新开面馆"), QStringLiteral("0421-2777772"),
                QStringLiteral("双塔区新街2号") } });
    const QStringList second = batchTo(QStringLiteral("第二周.csv"), { "--only-new" });
    EXPECT_EQ(titles(csvRows(out(QStringLiteral("第二周.csv")))), (QStringList { "新开火锅", "新开面馆" }));
    EXPECT_TRUE(
        second.last().contains(QStringLiteral("2 rows")) && second.last().contains(QStringLiteral("已有 ")))
        << second.last().toStdString();
    EXPECT_FALSE(second.last().contains(QStringLiteral("已有 0,"))) << second.last().toStdString();

    batchTo(QStringLiteral("第三周.csv"), { "--only-new" });
    const QJsonArray thirdRecords = ToolReaders::csv(out(QStringLiteral("第三周.csv")))
                                        .object()
                                        .value(QStringLiteral("rows"))
                                        .toArray();
    ASSERT_EQ(thirdRecords.size(), 1) << "the header alone";
    EXPECT_EQ(thirdRecords.first().toArray().at(1).toString(), QStringLiteral("标题名称"));

    QProcess forget;
    forget.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    forget.start(QStringLiteral(ORVANE_EXECUTABLE), { "--forget-shops" });
    ASSERT_TRUE(forget.waitForFinished(60000));
    EXPECT_EQ(forget.exitCode(), 0) << forget.readAllStandardError().toStdString();
    batchTo(QStringLiteral("重来.csv"), { "--only-new" });
    EXPECT_EQ(titles(csvRows(out(QStringLiteral("重来.csv")))).size(), firstWeek.size() + 2);
}

struct BadArgumentsCase
{
    const char *name;
    QStringList arguments; // "@" stands for the test's output folder
    QString named; // what the message must name
};

void PrintTo(const BadArgumentsCase &c, std::ostream *os)
{
    *os << c.name;
}

class BatchArgumentsTest : public BatchModeTest, public ::testing::WithParamInterface<BadArgumentsCase>
{
};

TEST_P(BatchArgumentsTest, BadArgumentEndsWithTwoBeforeAnythingStarts)
{
    QStringList arguments = GetParam().arguments;
    for (QString &argument : arguments)
        argument.replace(QLatin1Char('@'), out(QString()));
    const auto batch = startBatch(arguments);
    ASSERT_TRUE(batch->waitForEnd(30000));
    EXPECT_EQ(batch->process().exitCode(), 2);
    const QStringList lines = batch->lines();
    ASSERT_EQ(lines.size(), 2) << batch->output().toStdString();
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("orvane: ")));
    EXPECT_TRUE(lines.first().contains(GetParam().named)) << lines.first().toStdString();
    EXPECT_TRUE(lines.last().contains(QStringLiteral("--help")));
    // Nothing started: no page asked for, no session, no file.
    EXPECT_TRUE(server().requests().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QDir(dataFolder()).filePath(SqliteSessionStore::fileName())));
    EXPECT_TRUE(QDir(out(QString())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(QDir(workDir()).entryList({ QStringLiteral("cache") }, QDir::Dirs).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(profileFolder()));
}

QStringList batchWith(const QStringList &changed)
{
    QStringList arguments { "--site", "sogou", "--region", "辽宁 朝阳", "--keyword", "餐饮", "--csv",
        "@/a.csv" };
    for (int i = 0; i + 1 < changed.size(); i += 2) {
        const int at = int(arguments.indexOf(changed.at(i)));
        if (at >= 0)
            arguments[at + 1] = changed.at(i + 1);
        else
            arguments << changed.at(i) << changed.at(i + 1);
    }
    return arguments;
}

INSTANTIATE_TEST_SUITE_P(Cases, BatchArgumentsTest,
    ::testing::Values(BadArgumentsCase { "UnknownSite", batchWith({ "--site", "bing" }), "'bing'" },
        BadArgumentsCase { "CityNotInTheRegionTable", batchWith({ "--region", "辽宁 朝阳镇" }), "朝阳镇" },
        BadArgumentsCase { "EmptyKeyword", batchWith({ "--keyword", " " }), "--keyword" },
        BadArgumentsCase { "OutputFolderMissing", batchWith({ "--csv", "@/no/such/a.csv" }), "no/such" },
        BadArgumentsCase {
            "NoOutput", { "--site", "sogou", "--region", "辽宁 朝阳", "--keyword", "餐饮" }, "--xlsx" },
        BadArgumentsCase { "UnknownOption", batchWith({ "--fast", "yes" }), "fast" }),
    [](const ::testing::TestParamInfo<BadArgumentsCase> &info) { return std::string(info.param.name); });

} // namespace
