#include "engine/AppSettings.h"

#include "data/MyFunction.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

AppSettings AppSettings::fromEnvironment()
{
    AppSettings settings;
    settings.sites = SiteTable::fromEnvironment();
    settings.dataFolder = dataFolderFromEnvironment();
    if (const int tickMs = qEnvironmentVariableIntValue("ORVANE_TEST_TICK_MS"); tickMs > 0)
        settings.tickMs = tickMs;
    const QString answer = qEnvironmentVariable("ORVANE_TEST_RESUME_ANSWER").trimmed().toLower();
    if (answer == QLatin1String("yes") || answer == QLatin1String("no"))
        settings.resumeAnswer = answer == QLatin1String("yes");
    return settings;
}

QString AppSettings::dataFolderFromEnvironment()
{
    QString base = qEnvironmentVariable("APPDATA");
    if (base.isEmpty() || !QFileInfo(base).isDir())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir::cleanPath(base + QStringLiteral("/VintorDitu"));
}

void AppSettings::makeDataFolder(const QString &folder)
{
    // Unlike a drive root, the desktop's data folder may not exist yet on a
    // fresh account, so the parent is made whole; the folder itself is one
    // level, as it always was.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    ensureDirectory(folder);
}
