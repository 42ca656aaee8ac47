#pragma once

#include "engine/SiteTable.h"

#include <QString>
#include <optional>

// What the program takes from its environment, read once at start-up and
// handed to whatever needs it: nothing deeper down reads the environment.
struct AppSettings
{
    SiteTable sites;
    // The per-user data folder: $APPDATA/VintorDitu when APPDATA names a
    // folder, else VintorDitu in the desktop's data folder.
    QString dataFolder;
    // The browser's profile (cookies, cached pages): $XDG_CACHE_HOME/orvane,
    // else ~/.cache/orvane. Not under the working folder, which for a program
    // started from the menu is the home folder or "/", and "/" is not
    // writable; and not in the data folder, since it is a cache the user may
    // throw away.
    QString profileFolder;
    // The run tick of every site; 0 keeps each site's own (its rules say
    // how often its pages are looked at). Only tests set it
    // (ORVANE_TEST_TICK_MS).
    int tickMs = 0;
    // ORVANE_TEST_RESUME_ANSWER ("yes" or "no"): the resume question is
    // answered without being shown, for a program the tests start as a child
    // process and cannot click in. Unset in use.
    std::optional<bool> resumeAnswer;

    static AppSettings fromEnvironment();
    // The data folder as fromEnvironment finds it, without making it.
    static QString dataFolderFromEnvironment();
    // The profile folder as fromEnvironment finds it, without making it.
    static QString profileFolderFromEnvironment();
    // Makes the data folder (its parents too when it lies in the desktop's
    // data folder, which a fresh account may not have yet).
    static void makeDataFolder(const QString &folder);
};
