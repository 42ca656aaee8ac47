#include "engine/AppSettings.h"

#include "data/FileHelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

AppSettings AppSettings::fromEnvironment()
{
    AppSettings settings;
    settings.sites = SiteTable::fromEnvironment();
    settings.dataFolder = dataFolderFromEnvironment();
    settings.profileFolder = profileFolderFromEnvironment();
    if (const int tickMs = qEnvironmentVariableIntValue("ORVANE_TEST_TICK_MS"); tickMs > 0)
        settings.tickMs = tickMs;
    const QString answer = qEnvironmentVariable("ORVANE_TEST_RESUME_ANSWER").trimmed().toLower();
    if (answer == QLatin1String("yes") || answer == QLatin1String("no"))
        settings.resumeAnswer = answer == QLatin1String("yes");
    if (const QByteArray key = qgetenv("ORVANE_RULES_PUBKEY").trimmed(); !key.isEmpty())
        settings.rulesKey = key;
    return settings;
}

QString AppSettings::dataFolderFromEnvironment()
{
    QString base = qEnvironmentVariable("APPDATA");
    if (base.isEmpty() || !QFileInfo(base).isDir())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir::cleanPath(base + QStringLiteral("/VintorDitu"));
}

QString AppSettings::profileFolderFromEnvironment()
{
    // Qt reads XDG_CACHE_HOME and falls back to ~/.cache itself, but passes a
    // relative XDG_CACHE_HOME on as it is: the profile would land under the
    // working folder again. The XDG rule is to ignore such a value.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(base + QStringLiteral("/orvane"));
}

void AppSettings::makeDataFolder(const QString &folder)
{
    // Unlike a drive root, the desktop's data folder may not exist yet on a
    // fresh account, so the parent is made whole; the folder itself is one
    // level, as it always was.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    ensureDirectory(folder);
}
