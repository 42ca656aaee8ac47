#include "data/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// The file keeps the permissions of the file it replaces, as QSaveFile's do;
// a new one gets rw-r--r-- (QSaveFile's would follow the umask, which cannot
// be read without setting it, and the export writes on a worker thread).
void takePermissions(const QString &temporaryPath, const QString &target)
{
    const QFileInfo existing(target);
    const QFileDevice::Permissions permissions = existing.exists()
        ? existing.permissions()
        : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QFile::setPermissions(temporaryPath, permissions);
}
} // namespace

bool AtomicFile::write(const QString &fileName, const DeviceWriter &writer, QString *error)
{
    QSaveFile file(fileName);
    if (fileName.isEmpty() || !file.open(QIODevice::WriteOnly))
        return fail(error, fileName.isEmpty() ? QStringLiteral("no file name") : file.errorString());
    QString why;
    if (!writer(file, &why)) {
        file.cancelWriting();
        return fail(error, why.isEmpty() ? file.errorString() : why);
    }
    // The last bytes still sit in the write buffer. commit() would flush
    // them too, but takes a flush that the disk cut short for a success and
    // puts the truncated file in place; flushed here, the shortfall fails.
    if (!file.flush()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(error, why);
    }
    // commit() syncs the data to the disk and renames; a write error that
    // happened on the way makes it fail.
    if (!file.commit())
        return fail(error, file.errorString());
    return true;
}

bool AtomicFile::writeBytes(const QString &fileName, const QByteArray &bytes, QString *error)
{
    return write(
        fileName,
        [&bytes](QIODevice &device, QString *why) {
            if (device.write(bytes) == bytes.size())
                return true;
            *why = device.errorString();
            return false;
        },
        error);
}

bool AtomicFile::writeThroughPath(const QString &fileName, const PathWriter &writer, QString *error)
{
    if (fileName.isEmpty())
        return fail(error, QStringLiteral("no file name"));
    const QFileInfo target(fileName);
    if (target.isDir())
        return fail(error, QStringLiteral("%1 is a folder").arg(fileName));

    // Only reserves a unique name beside the target; the writer recreates it.
    QTemporaryFile reserved(
        target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!reserved.open())
        return fail(error, reserved.errorString());
    const QString temporaryPath = reserved.fileName();
    reserved.close();

    QString why;
    if (!writer(temporaryPath, &why))
        return fail(error, why.isEmpty() ? QStringLiteral("the file could not be written") : why);

    // The writer closed its file, which does not put the data on the disk.
    QFile written(temporaryPath);
    if (!written.open(QIODevice::ReadWrite))
        return fail(error, written.errorString());
    if (::fsync(written.handle()) != 0)
        return fail(error, QString::fromLocal8Bit(std::strerror(errno)));
    written.close();
    takePermissions(temporaryPath, fileName);

    // rename() replaces the target in one step; QFile::rename would refuse
    // an existing target.
    if (std::rename(QFile::encodeName(temporaryPath).constData(), QFile::encodeName(fileName).constData())
        != 0)
        return fail(error, QString::fromLocal8Bit(std::strerror(errno)));
    reserved.setAutoRemove(false);
    return true;
}
