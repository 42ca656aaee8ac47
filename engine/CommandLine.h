#pragma once

#include "engine/Site.h"

#include <QString>
#include <QStringList>
#include <functional>

// What an unattended run is asked to do.
struct BatchOptions
{
    Site site = Site::None;
    QStringList regions; // as given, in order
    QStringList keywords; // trimmed, in order
    QString exclude; // in the exclusion box's syntax
    bool mobileOnly = false;
    bool requireContact = false;
    // Absolute paths; empty when that format is not asked for.
    QString csvFile;
    QString xlsxFile;
    QString vcfFile;
    bool headless = false;
};

struct ParsedCommandLine
{
    enum class Action { Window, Batch, Help, Version, ExportSiteRules, Error };
    Action action = Action::Window;
    BatchOptions options;
    QString folder; // for ExportSiteRules: where the files go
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
