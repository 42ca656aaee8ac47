/*
 * Checks how CommandLine::parse turns the program's arguments into a ParsedCommandLine: the action
 * it picks, what a batch or a run export carries, and the error text when it refuses. The fixture
 * runs every parse with a temporary folder put in place of "@". It also passes a region reader
 * that counts its calls and hands back RegionTable::shippedLines(), so tests can say whether and
 * how often the region table was read. A table of cases covers each action and each way a batch or
 * an export is refused. The fixed tests then check a full batch, site order, export ids, relative
 * paths, a failing region reader and the site name and code mappings.
 */
#include "engine/CommandLine.h"

#include "data/RegionTable.h"
#include "engine/CollectionRun.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

namespace {

using Action = ParsedCommandLine::Action;

// The arguments after the program's name; "@" stands for a folder that exists.
struct ArgumentsCase
{
    // Shown by PrintTo and used as the generated test name, so it must be a valid, unique gtest
    // name within the table.
    const char *name;
    QStringList arguments;
    Action action;
    // Checked only when action is Error, as a plain substring of the message; the other cases
    // leave it empty.
    QString errorNames; // a part of the message that names what is wrong
};

// gtest finds this overload by lookup in the struct's namespace, so a failing case prints its name
// rather than the struct's raw bytes.
void PrintTo(const ArgumentsCase &c, std::ostream *os)
{
    *os << c.name;
}

class CommandLineTest : public ::testing::Test
{
protected:
    // Without a real folder every "@" would expand to an unusable path, and the output checks
    // would test nothing.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    ParsedCommandLine parse(QStringList arguments)
    {
        // Every "@" in an argument becomes the folder's path, so "@/a.csv" names a file in an
        // existing folder and a lone "@" names the folder itself.
        for (QString &argument : arguments)
            argument.replace(QLatin1Char('@'), m_dir.path());
        // The program's name goes first because parse is given the whole argument list, as main
        // receives it. The reader below never fails, so region errors here come from the region
        // text itself.
        return CommandLine::parse(
            QStringList { QStringLiteral("orvane") } + arguments, [this](QStringList *lines, QString *) {
                // Counted so that tests can check the table is read once per batch, and not at all
                // for a run export.
                ++regionReads;
                *lines = RegionTable::shippedLines();
                return true;
            });
    }

    QString folder() const { return m_dir.path(); }
    // Starts at zero for each test, because gtest builds a new fixture for every test.
    int regionReads = 0;

private:
    // The folder and everything in it are removed when the fixture is destroyed.
    QTemporaryDir m_dir;
};

// Gives each table case the fixture's parse, its folder and its read counter.
class ArgumentsTest : public CommandLineTest, public ::testing::WithParamInterface<ArgumentsCase>
{
};

// The parse error is streamed on a wrong action so that an unexpected refusal shows its reason.
// For expected refusals, the message must also name the culprit.
TEST_P(ArgumentsTest, AreTakenOrRefusedNamingTheBadOne)
{
    const ParsedCommandLine parsed = parse(GetParam().arguments);
    EXPECT_EQ(parsed.action, GetParam().action) << parsed.error.toStdString();
    if (GetParam().action == Action::Error) {
        EXPECT_TRUE(parsed.error.contains(GetParam().errorNames))
            << parsed.error.toStdString() << " does not name " << GetParam().errorNames.toStdString();
    }
}

// A batch that is valid as it is; each case changes one thing.
QStringList batch(const QStringList &more = {})
{
    // One site, one region and one keyword, with no output; the NoOutput case shows that this
    // alone is refused, naming --csv.
    return QStringList { "--site", "sogou", "--region", "辽宁 朝阳", "--keyword", "餐饮" } + more;
}

// Some cases to note: "-h" still wins when an unknown option comes before it. Option names are
// also taken with one dash. A site given again in another case and with blanks is a duplicate.
// "all" next to a named site is refused. A region needs a city that the table knows, though a city
// without districts or a municipality is enough. Two outputs naming one file are refused. Run ids
// must be whole numbers above zero. Run export and site-rule options refuse batch options and each
// other.
INSTANTIATE_TEST_SUITE_P(Cases, ArgumentsTest,
    ::testing::Values(ArgumentsCase { "NothingOpensTheWindow", {}, Action::Window, {} },
        ArgumentsCase { "Help", { "--help" }, Action::Help, {} },
        ArgumentsCase { "HelpWinsOverABadArgument", { "--bogus", "-h" }, Action::Help, {} },
        ArgumentsCase { "Version", { "--version" }, Action::Version, {} },
        ArgumentsCase { "UpdateSiteRules", { "--update-site-rules" }, Action::UpdateSiteRules, {} },
        ArgumentsCase { "UpdateSiteRulesWithASite", batch({ "--csv", "@/a.csv", "--update-site-rules" }),
            Action::Error, "--site" },
        ArgumentsCase { "UpdateSiteRulesWithABatchOption", { "--update-site-rules", "--keyword", "餐饮" },
            Action::Error, "--keyword" },
        ArgumentsCase { "UpdateSiteRulesWithExport", { "--update-site-rules", "--export-site-rules", "@" },
            Action::Error, "--export-site-rules" },
        ArgumentsCase { "UpdateSiteRulesWithListRuns", { "--list-runs", "--update-site-rules" },
            Action::Error, "--list-runs" },
        ArgumentsCase { "UpdateSiteRulesWithAnExportOfARun",
            { "--update-site-rules", "--export-run", "3", "--csv", "@/a.csv" }, Action::Error,
            "--export-run" },
        ArgumentsCase { "ExportSiteRulesWithListRuns", { "--export-site-rules", "@", "--list-runs" },
            Action::Error, "--list-runs" },
        ArgumentsCase { "ExportSiteRulesWithAnOutput", { "--export-site-rules", "@", "--csv", "@/a.csv" },
            Action::Error, "--csv" },
        ArgumentsCase { "UpdateSiteRulesTakesNoValue", { "--update-site-rules=now" }, Action::Error,
            "update-site-rules" },
        ArgumentsCase { "ValidBatch", batch({ "--csv", "@/out.csv" }), Action::Batch, {} },
        ArgumentsCase { "CityWithoutDistrictsIsValid",
            { "--site", "gaode", "--region", "广东 东莞", "--keyword", "餐饮", "--vcf", "@/a.vcf" },
            Action::Batch, {} },
        ArgumentsCase { "Municipality",
            { "--site", "360", "--region", "北京", "--keyword", "餐饮", "--xlsx", "@/a.xlsx" }, Action::Batch,
            {} },
        ArgumentsCase { "SingleDashLongOptions",
            { "-site", "baidu", "-region", "辽宁 朝阳", "-keyword", "餐饮", "-csv", "@/a.csv" },
            Action::Batch, {} },
        ArgumentsCase { "UnknownOption", batch({ "--csv", "@/a.csv", "--bogus" }), Action::Error, "bogus" },
        ArgumentsCase { "MissingValue", batch({ "--csv" }), Action::Error, "--csv" },
        ArgumentsCase { "StrayArgument", batch({ "--csv", "@/a.csv", "stray" }), Action::Error, "stray" },
        ArgumentsCase { "BatchOptionWithoutSite", { "--csv", "@/a.csv" }, Action::Error, "--csv" },
        ArgumentsCase { "UnknownSite",
            { "--site", "google", "--region", "辽宁 朝阳", "--keyword", "餐饮", "--csv", "@/a.csv" },
            Action::Error, "'google'" },
        ArgumentsCase { "TwoSites", batch({ "--site", "gaode", "--csv", "@/a.csv" }), Action::Batch, {} },
        ArgumentsCase {
            "SameSiteTwice", batch({ "--site", " Sogou ", "--csv", "@/a.csv" }), Action::Error, "sogou" },
        ArgumentsCase { "AllAndOneOfTheFive", batch({ "--site", "all", "--csv", "@/a.csv" }), Action::Error,
            "--site sogou" },
        ArgumentsCase {
            "UnknownSecondSite", batch({ "--site", "bing", "--csv", "@/a.csv" }), Action::Error, "'bing'" },
        ArgumentsCase { "NoRegion", { "--site", "sogou", "--keyword", "餐饮", "--csv", "@/a.csv" },
            Action::Error, "--region" },
        ArgumentsCase {
            "BlankRegion", batch({ "--region", "  ", "--csv", "@/a.csv" }), Action::Error, "--region" },
        ArgumentsCase { "RegionWithoutCity", batch({ "--region", "四川成都市区域", "--csv", "@/a.csv" }),
            Action::Error, "四川成都市区域" },
        ArgumentsCase { "CityNotInTheTable", batch({ "--region", "辽宁 朝阳镇", "--csv", "@/a.csv" }),
            Action::Error, "朝阳镇" },
        ArgumentsCase { "NoKeyword", { "--site", "sogou", "--region", "辽宁 朝阳", "--csv", "@/a.csv" },
            Action::Error, "--keyword" },
        ArgumentsCase {
            "EmptyKeyword", batch({ "--keyword", "", "--csv", "@/a.csv" }), Action::Error, "--keyword" },
        ArgumentsCase { "NoOutput", batch(), Action::Error, "--csv" },
        ArgumentsCase {
            "OutputFolderMissing", batch({ "--xlsx", "@/missing/out.xlsx" }), Action::Error, "missing" },
        ArgumentsCase { "OutputIsAFolder", batch({ "--vcf", "@" }), Action::Error, "--vcf" },
        ArgumentsCase {
            "OutputTwice", batch({ "--csv", "@/a.csv", "--csv", "@/b.csv" }), Action::Error, "--csv" },
        ArgumentsCase {
            "OneFileForTwoFormats", batch({ "--csv", "@/a", "--xlsx", "@/a" }), Action::Error, "same file" },
        ArgumentsCase { "ListRuns", { "--list-runs" }, Action::ListRuns, {} },
        ArgumentsCase { "ListRunsWithABatch", batch({ "--list-runs", "--csv", "@/a.csv" }), Action::Error,
            "--list-runs" },
        ArgumentsCase { "ListRunsWithAnExport", { "--list-runs", "--export-run", "3", "--csv", "@/a.csv" },
            Action::Error, "--export-run" },
        ArgumentsCase { "ExportRun", { "--export-run", "12", "--csv", "@/a.csv", "--vcf", "@/a.vcf" },
            Action::ExportRun, {} },
        ArgumentsCase { "ExportRunWithoutOutput", { "--export-run", "12" }, Action::Error, "--csv" },
        ArgumentsCase {
            "ExportRunIdNotANumber", { "--export-run", "12a", "--csv", "@/a.csv" }, Action::Error, "'12a'" },
        ArgumentsCase {
            "ExportRunIdZero", { "--export-run", "0", "--csv", "@/a.csv" }, Action::Error, "'0'" },
        ArgumentsCase { "ExportRunIdMissing", { "--export-run" }, Action::Error, "--export-run" },
        ArgumentsCase { "ExportRunTwice", { "--export-run", "1", "--export-run", "2", "--csv", "@/a.csv" },
            Action::Error, "more than once" },
        ArgumentsCase { "ExportRunWithASite", batch({ "--export-run", "1", "--csv", "@/a.csv" }),
            Action::Error, "--site" },
        ArgumentsCase { "ExportRunWithABatchOption",
            { "--export-run", "1", "--mobile-only", "--csv", "@/a.csv" }, Action::Error, "--mobile-only" },
        ArgumentsCase { "ExportRunOutputFolderMissing", { "--export-run", "1", "--xlsx", "@/missing/a.xlsx" },
            Action::Error, "missing" },
        ArgumentsCase { "ExportRunOneFileForTwoFormats",
            { "--export-run", "1", "--csv", "@/a", "--vcf", "@/a" }, Action::Error, "same file" }),
    [](const ::testing::TestParamInfo<ArgumentsCase> &info) { return std::string(info.param.name); });

// One batch using every option: it checks trimming, order, joining and the three flags together.
TEST_F(CommandLineTest, BatchCarriesEverythingInTheOrderGiven)
{
    // The outputs go into "out", and that folder must exist, or the batch would be refused as in
    // OutputFolderMissing.
    QDir(folder()).mkdir(QStringLiteral("out"));
    const ParsedCommandLine parsed = parse(
        { "--site", "Tengxun", "--region", " 辽宁 朝阳 ", "--keyword", "餐饮", "--region", "广东 东莞",
            "--keyword", " 酒|店 ", "--exclude", "\"二手 车\"", "--exclude", "中介", "--mobile-only",
            "--require-contact", "--csv", "@/out/a.csv", "--xlsx", "@/out/a.xlsx", "--headless" });
    ASSERT_EQ(parsed.action, Action::Batch) << parsed.error.toStdString();
    const BatchOptions &o = parsed.options;
    // A site name written with a capital still matches.
    EXPECT_EQ(o.sites, (QList<Site> { Site::Tengxun }));
    // Regions are trimmed of outer blanks and kept in the order given.
    EXPECT_EQ(o.regions, (QStringList { "辽宁 朝阳", "广东 东莞" }));
    // A keyword is taken whole: a bar in it is part of it.
    EXPECT_EQ(o.keywords, (QStringList { "餐饮", "酒|店" }));
    // The excludes are joined by one blank in the order given, and their quotes are kept as
    // written.
    EXPECT_EQ(o.exclude, QStringLiteral("\"二手 车\" 中介"));
    EXPECT_TRUE(o.mobileOnly);
    EXPECT_TRUE(o.requireContact);
    EXPECT_TRUE(o.headless);
    // Outputs come back as full paths inside the folder; a format that was not asked for stays
    // empty.
    EXPECT_EQ(o.csvFile, QDir(folder()).filePath(QStringLiteral("out/a.csv")));
    EXPECT_EQ(o.xlsxFile, QDir(folder()).filePath(QStringLiteral("out/a.xlsx")));
    EXPECT_TRUE(o.vcfFile.isEmpty());
    // Two regions were given, yet the reader ran once.
    EXPECT_EQ(regionReads, 1) << "the region table is read once for all regions";
}

TEST_F(CommandLineTest, SitesRunInTheOrderGivenAndAllIsTheFiveInMapOrder)
{
    // Builds one --site option per name and adds the rest of a valid batch.
    const auto sitesOf = [this](const QStringList &names) {
        QStringList arguments;
        for (const QString &name : names)
            arguments << "--site" << name;
        const ParsedCommandLine parsed = parse(
            arguments + QStringList { "--region", "辽宁 朝阳", "--keyword", "餐饮", "--csv", "@/a.csv" });
        EXPECT_EQ(parsed.action, Action::Batch) << parsed.error.toStdString();
        return parsed.options.sites;
    };
    // Named sites keep the order given, not the enum's order.
    EXPECT_EQ(sitesOf({ "360", "baidu" }), (QList<Site> { Site::So360, Site::Baidu }));
    // "all" is matched whatever its case and stands for all five sites, in this fixed order.
    EXPECT_EQ(sitesOf({ "ALL" }),
        (QList<Site> { Site::Sogou, Site::Gaode, Site::Baidu, Site::Tengxun, Site::So360 }));
}

// A run export takes no region, so the region reader must not run.
TEST_F(CommandLineTest, ExportRunCarriesTheIdAndItsFilesWithoutReadingRegions)
{
    const ParsedCommandLine parsed
        = parse({ "--export-run", " 42 ", "--xlsx", "@/a.xlsx", "--csv", "@/b.csv", "--vcf", "@/c.vcf" });
    ASSERT_EQ(parsed.action, Action::ExportRun) << parsed.error.toStdString();
    EXPECT_EQ(parsed.runId, 42);
    // Each output lands in its own field, whatever order the options came in.
    EXPECT_EQ(parsed.options.xlsxFile, QDir(folder()).filePath(QStringLiteral("a.xlsx")));
    EXPECT_EQ(parsed.options.csvFile, QDir(folder()).filePath(QStringLiteral("b.csv")));
    EXPECT_EQ(parsed.options.vcfFile, QDir(folder()).filePath(QStringLiteral("c.vcf")));
    EXPECT_EQ(regionReads, 0);
}

TEST_F(CommandLineTest, RelativeOutputIsMadeAbsoluteAgainstTheWorkingFolder)
{
    // Remembers the working folder. The temporary folder is removed at teardown, so the process
    // must not be left inside it.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder()));
    const ParsedCommandLine parsed = parse(batch({ "--csv", "out.csv" }));
    // Restored straight after parse and before any ASSERT, since an ASSERT that fails returns at
    // once and would skip this.
    QDir::setCurrent(before);
    ASSERT_EQ(parsed.action, Action::Batch) << parsed.error.toStdString();
    // canonicalFilePath resolves links, so the two paths compare equal even if the temporary
    // folder's path passes through a symbolic link.
    EXPECT_EQ(QFileInfo(QFileInfo(parsed.options.csvFile).absolutePath()).canonicalFilePath(),
        QFileInfo(folder()).canonicalFilePath());
    EXPECT_TRUE(QFileInfo(parsed.options.csvFile).isAbsolute());
}

// A reader that fails must make the whole parse fail, with the reader's own text as the error.
TEST_F(CommandLineTest, UnreadableRegionTableIsTheError)
{
    // Calls CommandLine::parse directly to give it a failing reader, so the program's name and the
    // output path are written out by hand here.
    const ParsedCommandLine parsed
        = CommandLine::parse({ "orvane", "--site", "sogou", "--region", "辽宁 朝阳", "--keyword", "餐饮",
                                 "--csv", folder() + QStringLiteral("/a.csv") },
            [](QStringList *, QString *error) {
                *error = QStringLiteral("无法打开地区文件");
                return false;
            });
    EXPECT_EQ(parsed.action, Action::Error);
    EXPECT_EQ(parsed.error, QStringLiteral("无法打开地区文件"));
}

// Each command name maps to a site and back, and each site's stored code maps back to the same
// site.
TEST_F(CommandLineTest, SiteNamesAndCodesMatch)
{
    for (const char *name : { "sogou", "gaode", "baidu", "tengxun", "360" }) {
        const Site site = Sites::fromCommandName(QLatin1String(name));
        EXPECT_NE(site, Site::None) << name;
        EXPECT_EQ(Sites::commandName(site), QLatin1String(name));
        // The number the session store keeps reads back as the same site.
        EXPECT_EQ(Sites::fromCode(Sites::code(site)), site) << name;
    }
    // An unknown name gives Site::None rather than a guess.
    EXPECT_EQ(Sites::fromCommandName(QStringLiteral("amap")), Site::None);
    // Name matching ignores case.
    EXPECT_EQ(Sites::fromCommandName(QStringLiteral("SOGOU")), Site::Sogou);
    // A code that no site has gives Site::None.
    EXPECT_EQ(Sites::fromCode(9), Site::None);
}

} // namespace
