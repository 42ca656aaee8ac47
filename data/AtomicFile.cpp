#include "data/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The process's umask as the kernel reports it (Linux 4.7 and later). umask()
// itself can only be read by setting it, which would race with files other
// threads create meanwhile; this read changes nothing and follows a umask
// changed since start-up. Without the line, a new file is for its owner only.
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (!line.startsWith("Umask:"))
                continue;
            bool ok = false;
            const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok)
                return mode_t(mask & 0777);
        }
    }
    return 077;
}

// What a new file gets: read and write for whom the umask lets have them, as
// a file the user made with any other program.
QFileDevice::Permissions newFilePermissions()
{
    const mode_t mode = 0666 & ~currentUmask();
    QFileDevice::Permissions permissions;
    if (mode & S_IRUSR)
        permissions |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
    if (mode & S_IWUSR)
        permissions |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
    if (mode & S_IRGRP)
        permissions |= QFileDevice::ReadGroup;
    if (mode & S_IWGRP)
        permissions |= QFileDevice::WriteGroup;
    if (mode & S_IROTH)
        permissions |= QFileDevice::ReadOther;
    if (mode & S_IWOTH)
        permissions |= QFileDevice::WriteOther;
    return permissions;
}

// The file keeps the permissions of the file it replaces; a new one gets
// those of the umask.
QFileDevice::Permissions permissionsFor(const QString &target)
{
    const QFileInfo existing(target);
    return existing.exists() ? existing.permissions() : newFilePermissions();
}

// The rename is a change of the folder, which is on the disk only once the
// folder is synced: without this, a power cut soon after can bring back the
// old file, or none, although the new one was reported written. A folder
// this user may write but not read cannot be opened to sync, and some file
// systems cannot sync a folder; there the file's own sync is all there is.
bool syncFolder(const QString &folder, QString *error)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    const QString why = synced ? QString() : systemError();
    ::close(fd);
    if (!synced)
        return fail(error, QStringLiteral("%1 could not be synced: %2").arg(folder, why));
    return true;
}
} // namespace

bool AtomicFile::write(const QString &fileName, const DeviceWriter &writer, QString *error)
{
    QSaveFile file(fileName);
    if (fileName.isEmpty() || !file.open(QIODevice::WriteOnly))
        return fail(error, fileName.isEmpty() ? QStringLiteral("no file name") : file.errorString());
    // QSaveFile copies an existing file's permissions by itself.
    if (!QFileInfo::exists(fileName))
        file.setPermissions(newFilePermissions());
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
    // QSaveFile writes through a link to the file it points to.
    return syncFolder(QFileInfo(QFileInfo(fileName).canonicalFilePath()).absolutePath(), error);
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
        return fail(error, systemError());
    written.close();
    QFile::setPermissions(temporaryPath, permissionsFor(fileName));

    // rename() replaces the target in one step; QFile::rename would refuse
    // an existing target.
    if (std::rename(QFile::encodeName(temporaryPath).constData(), QFile::encodeName(fileName).constData())
        != 0)
        return fail(error, systemError());
    reserved.setAutoRemove(false);
    return syncFolder(target.absolutePath(), error);
}
