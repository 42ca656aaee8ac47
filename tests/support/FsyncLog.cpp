/*
 * Replaces the C library's fsync so that, while an FsyncLog lives, each call is recorded under a
 * mutex and then passed to the real fsync; syncs returns a copy of the records.
 */
#include "support/FsyncLog.h"

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

namespace {
std::mutex g_mutex;
std::atomic<bool> g_logging { false };
QList<FsyncLog::Sync> g_syncs;

QString pathOf(int fd)
{
    return QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
}
} // namespace

// Takes the place of the C library's fsync() for the whole test program, and
// passes every call on to it. The code under test cannot tell.
extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    // Looked up once, on the first call, as the next fsync in symbol search order.
    static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    if (g_logging) {
        FsyncLog::Sync sync;
        sync.path = pathOf(fd);
        const QFileInfo info(sync.path);
        sync.isFolder = info.isDir();
        // The folder is listed before the real sync runs, so the entries are the names that sync
        // covered.
        if (sync.isFolder)
            sync.entries = QDir(sync.path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        std::lock_guard<std::mutex> lock(g_mutex);
        g_syncs.append(sync);
    }
    return real(fd);
}

FsyncLog::FsyncLog()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_syncs.clear();
    // The list is cleared before logging starts, so each log sees only its own calls.
    g_logging = true;
}

FsyncLog::~FsyncLog()
{
    g_logging = false;
}

QList<FsyncLog::Sync> FsyncLog::syncs() const
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_syncs;
}

QList<FsyncLog::Sync> FsyncLog::folderSyncs(const QString &folder) const
{
    // Canonical paths let a relative or symlinked folder match the path read from /proc.
    const QString wanted = QFileInfo(folder).canonicalFilePath();
    QList<Sync> result;
    for (const Sync &sync : syncs()) {
        if (sync.isFolder && QFileInfo(sync.path).canonicalFilePath() == wanted)
            result.append(sync);
    }
    return result;
}
