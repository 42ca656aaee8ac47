#pragma once

#include "engine/RunSettings.h"
#include "engine/Site.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// What an unattended run is asked to do.
struct BatchOptions
{
    // The maps in run order, each once (--site all: the five).
    QList<Site> sites;
    QStringList regions; // as given, in order
    QStringList keywords; // trimmed, in order
    QString exclude; // in the exclusion box's syntax
    bool mobileOnly = false;
    bool requireContact = false;
    // When an area's search goes on in its towns.
    TownSplit towns = TownSplit::Auto;
    // How many maps go at once, each in a lane of its own.
    int parallel = 5;
    // Leave out the shops collected in an earlier run.
    bool onlyNew = false;
    // Absolute paths; empty when that format is not asked for.
    QString csvFile;
    QString xlsxFile;
    QString vcfFile;
    bool headless = false;
};

struct ParsedCommandLine
{
    enum class Action {
        Window,
        Batch,
        Help,
        Version,
        ExportSiteRules,
        ListRuns,
        ExportRun,
        UpdateSiteRules,
        ForgetShops,
        Error
    };
    Action action = Action::Window;
    BatchOptions options;
    QString folder; // for ExportSiteRules: where the files go
    qint64 runId = 0; // for ExportRun: the kept run, its files in options
    QString error; // for Error: what is wrong, naming the argument
};

// The program's arguments. Without any it opens the window; with --site it
// runs a batch. Everything is checked before anything starts, so that a bad
// argument costs no time and leaves no file behind.
class CommandLine
{
public:
    // Reads the region table when a region is to be checked: false with a
    // message when it cannot.
    using RegionLines = std::function<bool(QStringList *lines, QString *error)>;

    // `arguments` as main() got them, the program's name first.
    static ParsedCommandLine parse(const QStringList &arguments, const RegionLines &regionLines);
    static QString helpText();
    // One line for an error message to end with.
    static QString usageHint();
};
