#include "engine/CommandLine.h"

#include "data/MyFunction.h"
#include "data/RegionTable.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

namespace {
// Options that only mean something in a batch, in the order the help lists them.
const char *const BatchOnly[]
    = { "region", "keyword", "exclude", "mobile-only", "require-contact", "csv", "xlsx", "vcf", "headless" };

QString quoted(const QString &text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// One output file: given at most once, and into a folder that exists.
bool takeOutput(const QCommandLineParser &parser, const QString &name, QString *file, QString *error)
{
    const QStringList values = parser.values(name);
    if (values.isEmpty())
        return true;
    if (values.size() > 1) {
        *error = QStringLiteral("--%1 is given more than once").arg(name);
        return false;
    }
    if (trimText(values.first()).isEmpty()) {
        *error = QStringLiteral("--%1 names no file").arg(name);
        return false;
    }
    const QFileInfo info(values.first());
    if (info.isDir()) {
        *error = QStringLiteral("--%1 %2 is a folder, not a file").arg(name, quoted(values.first()));
        return false;
    }
    if (!info.absoluteDir().exists()) {
        *error
            = QStringLiteral("--%1 %2: the folder %3 does not exist")
                  .arg(name, quoted(values.first()), quoted(QDir::toNativeSeparators(info.absolutePath())));
        return false;
    }
    *file = info.absoluteFilePath();
    return true;
}
} // namespace

ParsedCommandLine CommandLine::parse(const QStringList &arguments, const RegionLines &regionLines)
{
    QCommandLineParser parser;
    // "-site" reads as "--site", not as the four options s, i, t and e.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QString value = QStringLiteral("TEXT");
    parser.addOptions({
        { QStringLiteral("site"), QString(), QStringLiteral("SITE") },
        { QStringLiteral("region"), QString(), value },
        { QStringLiteral("keyword"), QString(), value },
        { QStringLiteral("exclude"), QString(), value },
        { QStringLiteral("mobile-only"), QString() },
        { QStringLiteral("require-contact"), QString() },
        { QStringLiteral("csv"), QString(), QStringLiteral("FILE") },
        { QStringLiteral("xlsx"), QString(), QStringLiteral("FILE") },
        { QStringLiteral("vcf"), QString(), QStringLiteral("FILE") },
        { QStringLiteral("headless"), QString() },
        { { QStringLiteral("h"), QStringLiteral("help") }, QString() },
        { { QStringLiteral("v"), QStringLiteral("version") }, QString() },
        { QStringLiteral("export-site-rules"), QString(), QStringLiteral("DIR") },
    });

    ParsedCommandLine result;
    const auto fail = [&result](const QString &error) {
        result.action = ParsedCommandLine::Action::Error;
        result.error = error;
        return result;
    };
    const bool parsed = parser.parse(arguments);
    // Asking for help is never an error, whatever else the line holds.
    if (parser.isSet(QStringLiteral("help"))) {
        result.action = ParsedCommandLine::Action::Help;
        return result;
    }
    if (!parsed)
        return fail(parser.errorText());
    if (parser.isSet(QStringLiteral("version"))) {
        result.action = ParsedCommandLine::Action::Version;
        return result;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(
            QStringLiteral("unexpected argument %1").arg(quoted(parser.positionalArguments().first())));

    if (parser.isSet(QStringLiteral("export-site-rules"))) {
        if (parser.isSet(QStringLiteral("site")))
            return fail(QStringLiteral("--export-site-rules goes without --site"));
        const QStringList folders = parser.values(QStringLiteral("export-site-rules"));
        const QFileInfo folder(folders.last());
        if (folders.size() > 1)
            return fail(QStringLiteral("--export-site-rules is given more than once"));
        if (!folder.isDir())
            return fail(QStringLiteral("--export-site-rules %1: no such folder").arg(quoted(folders.first())));
        result.action = ParsedCommandLine::Action::ExportSiteRules;
        result.folder = folder.absoluteFilePath();
        return result;
    }

    if (!parser.isSet(QStringLiteral("site"))) {
        for (const char *option : BatchOnly) {
            if (parser.isSet(QLatin1String(option)))
                return fail(QStringLiteral("--%1 needs --site").arg(QLatin1String(option)));
        }
        return result;
    }

    BatchOptions &options = result.options;
    const QStringList sites = parser.values(QStringLiteral("site"));
    if (sites.size() > 1)
        return fail(QStringLiteral("--site is given more than once"));
    options.site = Sites::fromCommandName(trimText(sites.first()));
    if (options.site == Site::None)
        return fail(QStringLiteral("unknown site %1 for --site (sogou, gaode, baidu, tengxun or 360)")
                        .arg(quoted(sites.first())));

    const QStringList keywords = parser.values(QStringLiteral("keyword"));
    if (keywords.isEmpty())
        return fail(QStringLiteral("no --keyword is given"));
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
        const QString city = RegionTable::normalizeCityText(region);
        if (city.isEmpty())
            return fail(
                QStringLiteral("--region %1 names no city (a province and a city, such as '辽宁 朝阳')")
                    .arg(quoted(region)));
        if (!linesRead) {
            QString error;
            if (!regionLines(&lines, &error))
                return fail(error);
            linesRead = true;
        }
        if (!RegionTable::knowsCity(city, lines))
            return fail(QStringLiteral("--region %1: the city %2 is not in the region table")
                            .arg(quoted(region), quoted(city)));
        options.regions.append(trimText(region));
    }

    QStringList excludes = parser.values(QStringLiteral("exclude"));
    options.exclude = excludes.join(QLatin1Char(' '));
    options.mobileOnly = parser.isSet(QStringLiteral("mobile-only"));
    options.requireContact = parser.isSet(QStringLiteral("require-contact"));
    options.headless = parser.isSet(QStringLiteral("headless"));

    QString error;
    if (!takeOutput(parser, QStringLiteral("csv"), &options.csvFile, &error)
        || !takeOutput(parser, QStringLiteral("xlsx"), &options.xlsxFile, &error)
        || !takeOutput(parser, QStringLiteral("vcf"), &options.vcfFile, &error))
        return fail(error);
    if (options.csvFile.isEmpty() && options.xlsxFile.isEmpty() && options.vcfFile.isEmpty())
        return fail(QStringLiteral("no output is given (--csv, --xlsx or --vcf)"));
    const std::pair<const char *, QString> outputs[]
        = { { "csv", options.csvFile }, { "xlsx", options.xlsxFile }, { "vcf", options.vcfFile } };
    for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 3; ++j) {
            if (!outputs[i].second.isEmpty() && outputs[i].second == outputs[j].second)
                return fail(QStringLiteral("--%1 and --%2 name the same file")
                                .arg(QLatin1String(outputs[i].first), QLatin1String(outputs[j].first)));
        }
    }

    result.action = ParsedCommandLine::Action::Batch;
    return result;
}

QString CommandLine::usageHint()
{
    return QStringLiteral("Try 'orvane --help' for the options.");
}

QString CommandLine::helpText()
{
    return QStringLiteral(
        "Usage: orvane [options]\n"
        "\n"
        "Without options the window opens. With --site the program collects unattended:\n"
        "for each region, for each keyword, the whole city and then each of its districts,\n"
        "into one table without duplicates, and writes it to the files asked for.\n"
        "\n"
        "  --site SITE         sogou, gaode, baidu, tengxun or 360\n"
        "  --region TEXT       a province and a city, such as \"辽宁 朝阳\" (repeatable)\n"
        "  --keyword TEXT      an industry keyword, such as \"餐饮\" (repeatable)\n"
        "  --exclude TEXT      words a listing's name must not contain, separated by blanks\n"
        "                      or commas; \"double quotes\" keep a phrase together\n"
        "  --mobile-only       keep only mobile numbers\n"
        "  --require-contact   drop listings without any contact\n"
        "  --csv FILE          write the table as CSV\n"
        "  --xlsx FILE         write the table as an Excel workbook\n"
        "  --vcf FILE          write the table as vCards (at least one of the three)\n"
        "  --headless          no window, and no display needed; a verification nobody\n"
        "                      solves within 10 minutes ends the run\n"
        "  --export-site-rules DIR\n"
        "                      write the built-in rules of the five sites into DIR, to\n"
        "                      edit and place in the data folder's sites/ folder\n"
        "  -h, --help          show this text\n"
        "  -v, --version       show the version\n"
        "\n"
        "Progress goes to standard error, one line per search, naming how it ended (完成,\n"
        "无结果, 页面无法识别, 验证未通过, 已停止). Ctrl+C or SIGTERM stops the run and\n"
        "writes what it has. Every file asked for is written, also without rows.\n"
        "\n"
        "Exit status: 0 every search ran; 2 bad arguments, or no display to show the window\n"
        "on (add --headless); 3 the run ended early (stopped, or a verification went\n"
        "unsolved); 4 an output could not be written; 5 a site showed pages its rules could\n"
        "not read (页面无法识别: it may have changed its pages, and its rules can be replaced\n"
        "in the data folder's sites/ folder). 3 and 4 win over 5.\n");
}
