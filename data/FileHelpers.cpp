#include "data/FileHelpers.h"

#include "data/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool ensureDirectory(const QString &path)
{
    if (QFileInfo(path).isDir())
        return false;
    return QDir().mkdir(path);
}

// The resources live in a static library: nothing else would pull them into
// the program. Must stay outside any namespace for the macro to link.
static void initDataResources()
{
    Q_INIT_RESOURCE(data);
}

namespace {
// The entry of folder whose name equals name without regard to case; empty if none.
QString findWithoutCase(const QString &folder, const QString &name)
{
    if (name.isEmpty())
        return QString();
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return folder + QLatin1Char('/') + entry;
    }
    return QString();
}
} // namespace

bool saveResourceToFile(const QString &name, const QString &type, const QString &path)
{
    static const bool registered = (initDataResources(), true);
    Q_UNUSED(registered);
    const QString folder = findWithoutCase(QStringLiteral(":"), type);
    const QString resourcePath = folder.isEmpty() ? QString() : findWithoutCase(folder, name);
    if (resourcePath.isEmpty())
        return false;
    QFile resource(resourcePath);
    if (!resource.open(QIODevice::ReadOnly))
        return false;
    // Whole or not at all: a half copy would be kept as the region table for good.
    return AtomicFile::writeBytes(path, resource.readAll());
}
