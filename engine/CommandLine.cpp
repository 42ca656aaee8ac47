/*
 * Turns the program's arguments into one ParsedCommandLine that names a single action, plus the
 * options or error that action needs. The checks run in a fixed order: help first, then parse
 * errors, version, stray arguments, one task at most, each standalone task in turn, and last the
 * batch started by --site. takeOutput and takeOutputs check the output files for both --export-run
 * and a batch. The region table is fetched through the regionLines callback, at most once and only
 * when a region needs checking. usageHint and helpText return fixed text for the caller to print.
 */
#include "engine/CommandLine.h"

#include "data/RegionTable.h"
#include "data/TextHelpers.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

namespace {
// Options that only mean something in a batch, in the order the help lists them.
const char *const BatchOnly[] = { "region", "keyword", "exclude", "mobile-only", "require-contact", "towns",
    "parallel", "only-new", "csv", "xlsx", "vcf", "headless" };

// Wraps a value in single quotes so that blanks inside it stay visible in error messages. Quotes
// inside the value are kept as they are.
QString quoted(const QString &text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// One output file: given at most once, and into a folder that exists.
bool takeOutput(const QCommandLineParser &parser, const QString &name, QString *file, QString *error)
{
    // When the option is absent this returns true and leaves *file as it was. Only a repeated,
    // blank, folder-naming or folder-less value fails.
    const QStringList values = parser.values(name);
    if (values.isEmpty())
        return true;
    if (values.size() > 1) {
        *error = QStringLiteral("--%1 is given more than once").arg(name);
        return false;
    }
    // A value of only blanks counts as no file at all, so "--csv ' '" fails here rather than
    // naming a file called by blanks.
    if (trimText(values.first()).isEmpty()) {
        *error = QStringLiteral("--%1 names no file").arg(name);
        return false;
    }
    const QFileInfo info(values.first());
    if (info.isDir()) {
        *error = QStringLiteral("--%1 %2 is a folder, not a file").arg(name, quoted(values.first()));
        return false;
    }
    // For example, --csv out/a.csv where out does not exist fails here and names the folder by its
    // absolute path, written with the platform's separators.
    if (!info.absoluteDir().exists()) {
        *error
            = QStringLiteral("--%1 %2: the folder %3 does not exist")
                  .arg(name, quoted(values.first()), quoted(QDir::toNativeSeparators(info.absolutePath())));
        return false;
    }
    *file = info.absoluteFilePath();
    return true;
}

// The files of a batch or of a kept run: at least one, each its own.
bool takeOutputs(const QCommandLineParser &parser, BatchOptions *options, QString *error)
{
    // Stops at the first option that fails, so *error holds only that option's message.
    if (!takeOutput(parser, QStringLiteral("csv"), &options->csvFile, error)
        || !takeOutput(parser, QStringLiteral("xlsx"), &options->xlsxFile, error)
        || !takeOutput(parser, QStringLiteral("vcf"), &options->vcfFile, error))
        return false;
    // At least one of the three files must be given. Each file that is given has already passed
    // the checks in takeOutput.
    if (options->csvFile.isEmpty() && options->xlsxFile.isEmpty() && options->vcfFile.isEmpty()) {
        *error = QStringLiteral("no output is given (--csv, --xlsx or --vcf)");
        return false;
    }
    // The pairs are built after the paths are made absolute. "--csv a.txt --vcf a.txt" therefore
    // names the same full path twice and fails.
    const std::pair<const char *, QString> outputs[]
        = { { "csv", options->csvFile }, { "xlsx", options->xlsxFile }, { "vcf", options->vcfFile } };
    for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 3; ++j) {
            // Options that were not given are empty, and skipping them keeps two absent files from
            // counting as the same file. The strings are compared exactly.
            if (!outputs[i].second.isEmpty() && outputs[i].second == outputs[j].second) {
                *error = QStringLiteral("--%1 and --%2 name the same file")
                             .arg(QLatin1String(outputs[i].first), QLatin1String(outputs[j].first));
                return false;
            }
        }
    }
    return true;
}
} // namespace

ParsedCommandLine CommandLine::parse(const QStringList &arguments, const RegionLines &regionLines)
{
    QCommandLineParser parser;
    // "-site" reads as "--site", not as the four options s, i, t and e.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // The placeholder shown for options that take free text.
    const QString value = QStringLiteral("TEXT");
    parser.addOptions({
        { QStringLiteral("site"), QString(), QStringLiteral("SITE") },
        { QStringLiteral("region"), QString(), value },
        { QStringLiteral("keyword"), QString(), value },
        { QStringLiteral("exclude"), QString(), value },
        { QStringLiteral("mobile-only"), QString() },
        { QStringLiteral("require-contact"), QString() },
        { QStringLiteral("towns"), QString(), QStringLiteral("WHEN") },
        { QStringLiteral("parallel"), QString(), QStringLiteral("N") },
        { QStringLiteral("only-new"), QString() },
        { QStringLiteral("forget-shops"), QString() },
        { QStringLiteral("csv"), QString(), QStringLiteral("FILE") },
        { QStringLiteral("xlsx"), QString(), QStringLiteral("FILE") },
        { QStringLiteral("vcf"), QString(), QStringLiteral("FILE") },
        { QStringLiteral("headless"), QString() },
        { { QStringLiteral("h"), QStringLiteral("help") }, QString() },
        { { QStringLiteral("v"), QStringLiteral("version") }, QString() },
        { QStringLiteral("export-site-rules"), QString(), QStringLiteral("DIR") },
        { QStringLiteral("list-runs"), QString() },
        { QStringLiteral("export-run"), QString(), QStringLiteral("ID") },
        { QStringLiteral("update-site-rules"), QString() },
    });

    ParsedCommandLine result;
    // Marks the result as an error with the given message and returns it, so each check can end
    // parsing in a single return.
    const auto fail = [&result](const QString &error) {
        result.action = ParsedCommandLine::Action::Error;
        result.error = error;
        return result;
    };
    // The outcome is kept but not acted on yet, so --help can still win over a malformed line.
    const bool parsed = parser.parse(arguments);
    // Asking for help is never an error, whatever else the line holds.
    if (parser.isSet(QStringLiteral("help"))) {
        result.action = ParsedCommandLine::Action::Help;
        return result;
    }
    // Errors are checked before version, so "-v --bogus" is an error and not a version request.
    if (!parsed)
        return fail(parser.errorText());
    if (parser.isSet(QStringLiteral("version"))) {
        result.action = ParsedCommandLine::Action::Version;
        return result;
    }
    // Only the first stray argument is named. Any more are never reported.
    if (!parser.positionalArguments().isEmpty())
        return fail(
            QStringLiteral("unexpected argument %1").arg(quoted(parser.positionalArguments().first())));

    // Each of these is a task of its own: two on one line would leave one of
    // them silently undone.
    QStringList tasks;
    // The order here decides the wording. "--list-runs --site gaode" collects [--list-runs,
    // --site] and reports "--list-runs goes without --site".
    for (const char *task :
        { "update-site-rules", "export-site-rules", "list-runs", "export-run", "forget-shops", "site" }) {
        if (parser.isSet(QLatin1String(task)))
            tasks.append(QStringLiteral("--") + QLatin1String(task));
    }
    if (tasks.size() > 1)
        return fail(QStringLiteral("%1 goes without %2").arg(tasks.at(0), tasks.at(1)));

    if (parser.isSet(QStringLiteral("update-site-rules"))) {
        if (parser.isSet(QStringLiteral("site")))
            return fail(QStringLiteral("--update-site-rules goes without --site"));
        if (parser.isSet(QStringLiteral("export-site-rules")))
            return fail(QStringLiteral("--update-site-rules goes without --export-site-rules"));
        for (const char *option : BatchOnly) {
            if (parser.isSet(QLatin1String(option)))
                return fail(
                    QStringLiteral("--update-site-rules goes without --%1").arg(QLatin1String(option)));
        }
        result.action = ParsedCommandLine::Action::UpdateSiteRules;
        return result;
    }

    if (parser.isSet(QStringLiteral("export-site-rules"))) {
        if (parser.isSet(QStringLiteral("site")))
            return fail(QStringLiteral("--export-site-rules goes without --site"));
        // The option is set, so the list has at least one entry and last() has something to
        // return.
        const QStringList folders = parser.values(QStringLiteral("export-site-rules"));
        const QFileInfo folder(folders.last());
        if (folders.size() > 1)
            return fail(QStringLiteral("--export-site-rules is given more than once"));
        // The folder must already exist. Nothing here creates it.
        if (!folder.isDir())
            return fail(
                QStringLiteral("--export-site-rules %1: no such folder").arg(quoted(folders.first())));
        for (const char *option : BatchOnly) {
            if (parser.isSet(QLatin1String(option)))
                return fail(
                    QStringLiteral("--export-site-rules goes without --%1").arg(QLatin1String(option)));
        }
        result.action = ParsedCommandLine::Action::ExportSiteRules;
        result.folder = folder.absoluteFilePath();
        return result;
    }

    if (parser.isSet(QStringLiteral("list-runs"))) {
        // optionNames lists every option as it was typed. Any option other than --list-runs fails
        // here, while repeating --list-runs itself passes.
        for (const QString &option : parser.optionNames()) {
            if (option != QLatin1String("list-runs"))
                return fail(QStringLiteral("--list-runs goes without --%1").arg(option));
        }
        result.action = ParsedCommandLine::Action::ListRuns;
        return result;
    }

    if (parser.isSet(QStringLiteral("forget-shops"))) {
        // Same rule as --list-runs: no other option may come with it.
        for (const QString &option : parser.optionNames()) {
            if (option != QLatin1String("forget-shops"))
                return fail(QStringLiteral("--forget-shops goes without --%1").arg(option));
        }
        result.action = ParsedCommandLine::Action::ForgetShops;
        return result;
    }

    if (parser.isSet(QStringLiteral("export-run"))) {
        // A kept run is written as it was kept: nothing of a batch applies.
        if (parser.isSet(QStringLiteral("site")))
            return fail(QStringLiteral("--export-run goes without --site"));
        // The three output options are the only batch options allowed, since they say where the
        // kept run is written.
        for (const char *option : BatchOnly) {
            const QLatin1String name(option);
            if (parser.isSet(name) && name != QLatin1String("csv") && name != QLatin1String("xlsx")
                && name != QLatin1String("vcf"))
                return fail(QStringLiteral("--export-run goes without --%1").arg(name));
        }
        const QStringList ids = parser.values(QStringLiteral("export-run"));
        if (ids.size() > 1)
            return fail(QStringLiteral("--export-run is given more than once"));
        bool ok = false;
        // The id is trimmed and read as a 64-bit number. "abc", "0" and "-3" all fail, while " 12
        // " gives 12.
        result.runId = trimText(ids.first()).toLongLong(&ok);
        if (!ok || result.runId <= 0)
            return fail(QStringLiteral("--export-run %1 is not the id of a run (--list-runs shows them)")
                            .arg(quoted(ids.first())));
        QString error;
        // The files go into result.options, the same fields a batch uses.
        if (!takeOutputs(parser, &result.options, &error))
            return fail(error);
        result.action = ParsedCommandLine::Action::ExportRun;
        return result;
    }

    // With no task and no --site, any batch option is a mistake. A line with no options at all
    // returns the result with the action it was constructed with.
    if (!parser.isSet(QStringLiteral("site"))) {
        for (const char *option : BatchOnly) {
            if (parser.isSet(QLatin1String(option)))
                return fail(QStringLiteral("--%1 needs --site").arg(QLatin1String(option)));
        }
        return result;
    }

    BatchOptions &options = result.options;
    // Each --site value is either one site or "all" in any letter case, which expands to
    // Sites::all(). The order of the values is kept.
    for (const QString &name : parser.values(QStringLiteral("site"))) {
        const QList<Site> named = trimText(name).compare(QLatin1String("all"), Qt::CaseInsensitive) == 0
            ? Sites::all()
            : QList<Site> { Sites::fromCommandName(trimText(name)) };
        // Site::None stands for a name that fromCommandName did not know.
        if (named.contains(Site::None))
            return fail(
                QStringLiteral("unknown site %1 for --site (sogou, gaode, baidu, tengxun, 360 or all)")
                    .arg(quoted(name)));
        for (const Site site : named) {
            // Duplicates across values are caught too: "--site all --site gaode" fails at the
            // second value because "all" already added that site.
            if (options.sites.contains(site))
                return fail(
                    QStringLiteral("--site %1 is given more than once").arg(Sites::commandName(site)));
            options.sites.append(site);
        }
    }

    const QStringList keywords = parser.values(QStringLiteral("keyword"));
    if (keywords.isEmpty())
        return fail(QStringLiteral("no --keyword is given"));
    // Keywords are stored trimmed. A value of only blanks fails instead of being dropped.
    for (const QString &keyword : keywords) {
        if (trimText(keyword).isEmpty())
            return fail(QStringLiteral("--keyword %1 is empty").arg(quoted(keyword)));
        options.keywords.append(trimText(keyword));
    }

    const QStringList regions = parser.values(QStringLiteral("region"));
    if (regions.isEmpty())
        return fail(QStringLiteral("no --region is given"));
    QStringList lines;
    bool linesRead = false;
    for (const QString &region : regions) {
        if (trimText(region).isEmpty())
            return fail(QStringLiteral("--region %1 is empty").arg(quoted(region)));
        // The untrimmed value goes to normalizeCityText. An empty result means no city could be
        // read from it.
        const QString city = RegionTable::normalizeCityText(region);
        if (city.isEmpty())
            return fail(
                QStringLiteral("--region %1 names no city (a province and a city, such as '辽宁 朝阳')")
                    .arg(quoted(region)));
        // The table is read only once, and only after the first region passes the text checks. A
        // bad region text therefore fails without the table being read, and a failed read ends
        // parsing with the callback's error.
        if (!linesRead) {
            QString error;
            if (!regionLines(&lines, &error))
                return fail(error);
            linesRead = true;
        }
        if (!RegionTable::knowsCity(city, lines))
            return fail(QStringLiteral("--region %1: the city %2 is not in the region table")
                            .arg(quoted(region), quoted(city)));
        // Stores the trimmed text as typed, not the normalized city.
        options.regions.append(trimText(region));
    }

    QStringList excludes = parser.values(QStringLiteral("exclude"));
    // Several --exclude values become one space-joined string. For example, "a b" and "c" give "a
    // b c", and splitting them is left to whoever reads options.exclude.
    options.exclude = excludes.join(QLatin1Char(' '));
    options.mobileOnly = parser.isSet(QStringLiteral("mobile-only"));
    options.requireContact = parser.isSet(QStringLiteral("require-contact"));
    options.headless = parser.isSet(QStringLiteral("headless"));
    options.onlyNew = parser.isSet(QStringLiteral("only-new"));

    const QStringList towns = parser.values(QStringLiteral("towns"));
    if (towns.size() > 1)
        return fail(QStringLiteral("--towns is given more than once"));
    // When --towns is absent, options.towns keeps the value BatchOptions starts with.
    if (!towns.isEmpty()) {
        // The value is trimmed before lookup. A name that fromCommandName does not know gives no
        // value and fails.
        const std::optional<TownSplit> split = TownSplits::fromCommandName(trimText(towns.first()));
        if (!split)
            return fail(QStringLiteral("--towns %1: auto, always or never").arg(quoted(towns.first())));
        options.towns = *split;
    }
    const QStringList parallel = parser.values(QStringLiteral("parallel"));
    if (parallel.size() > 1)
        return fail(QStringLiteral("--parallel is given more than once"));
    if (!parallel.isEmpty()) {
        bool ok = false;
        // Only a lower bound is checked. "0" and "two" fail, while " 3 " gives 3.
        options.parallel = trimText(parallel.first()).toInt(&ok);
        if (!ok || options.parallel < 1)
            return fail(QStringLiteral("--parallel %1 is not a number of maps (1 or more)")
                            .arg(quoted(parallel.first())));
    }

    QString error;
    // The output files are checked last, so any error in the search options is reported before a
    // file error.
    if (!takeOutputs(parser, &options, &error))
        return fail(error);

    // Reached only when every check above passed, with options fully filled.
    result.action = ParsedCommandLine::Action::Batch;
    return result;
}

QString CommandLine::usageHint()
{
    // The program name is fixed in this text, whatever name the program was started under.
    return QStringLiteral("Try 'orvane --help' for the options.");
}

QString CommandLine::helpText()
{
    // The text is written by hand and not built from the options added in parse. A changed option
    // or exit status therefore has to be changed here as well.
    return QStringLiteral(
        "Usage: orvane [options]\n"
        "\n"
        "Without options the window opens. With --site the program collects unattended:\n"
        "on each map, for each region, for each keyword, the whole city and then each of\n"
        "its county-level areas (and their towns where a site shows only part of an\n"
        "area), into one table without duplicates, and writes it to the files asked for.\n"
        "\n"
        "  --site SITE         sogou, gaode, baidu, tengxun or 360 (repeatable: the maps\n"
        "                      are collected side by side); all stands for the five;\n"
        "                      a shop found on several maps is one row, its 来源 naming them\n"
        "  --region TEXT       a province and a city, such as \"辽宁 朝阳\" (repeatable)\n"
        "  --keyword TEXT      an industry keyword, such as \"餐饮\" (repeatable)\n"
        "  --exclude TEXT      words a listing's name must not contain, separated by blanks\n"
        "                      or commas; \"double quotes\" keep a phrase together\n"
        "  --mobile-only       keep only mobile numbers\n"
        "  --require-contact   drop listings without any contact\n"
        "  --towns WHEN        when an area's search goes on in each of its towns and\n"
        "                      subdistricts: auto (where the site showed only part of the\n"
        "                      area; the default), always, or never\n"
        "  --parallel N        how many maps are collected at once (default 5); the others\n"
        "                      wait their turn\n"
        "  --only-new          leave out the shops collected in any earlier run (on any\n"
        "                      map), counting them apart\n"
        "  --csv FILE          write the table as CSV\n"
        "  --xlsx FILE         write the table as an Excel workbook\n"
        "  --vcf FILE          write the table as vCards (at least one of the three)\n"
        "  --headless          no window, and no display needed; a verification nobody\n"
        "                      solves within 10 minutes ends the run\n"
        "  --export-site-rules DIR\n"
        "                      write the built-in rules of the five sites into DIR, to\n"
        "                      edit and place in the data folder's sites/ folder\n"
        "  --list-runs         list the runs kept in the data folder, newest first, one\n"
        "                      line each, tab separated: id, start time, maps, regions,\n"
        "                      keywords, rows, how it ended (完成, 已停止, 中断, 进行中)\n"
        "  --export-run ID     write the kept run ID to the files given with --csv, --xlsx\n"
        "                      and --vcf (at least one); neither needs a display\n"
        "  --forget-shops      forget every shop collected so far, so that the next\n"
        "                      --only-new run starts afresh, and exit\n"
        "  --update-site-rules\n"
        "                      look for the maker's signed updates of the sites' rules\n"
        "                      now, say per site what became of it, and exit: 0 when\n"
        "                      no site's check failed, else 4\n"
        "  -h, --help          show this text\n"
        "  -v, --version       show the version\n"
        "\n"
        "Progress goes to standard error, one line per search, naming how it ended (完成,\n"
        "无结果, 页面无法识别, 验证未通过, 已停止). Ctrl+C or SIGTERM stops the run and\n"
        "writes what it has. Every file asked for is written, also without rows.\n"
        "\n"
        "Exit status: 0 every search ran; 2 bad arguments, no kept run of that id or a data\n"
        "folder whose runs cannot be read, or no display to show the window on (add\n"
        "--headless); 3 the run ended early (stopped, or a verification went\n"
        "unsolved); 4 an output could not be written; 5 a site showed pages its rules could\n"
        "not read (页面无法识别: it may have changed its pages, and its rules can be replaced\n"
        "in the data folder's sites/ folder). 3 and 4 win over 5.\n");
}
