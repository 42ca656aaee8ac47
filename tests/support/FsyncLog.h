#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The fsync() calls this process makes while a log lives, each with what was
// synced and, for a folder, the names it held at that moment: what a power
// cut right after the call would find. Only one log lives at a time.
class FsyncLog
{
public:
    struct Sync
    {
        QString path;
        bool isFolder = false;
        QStringList entries; // a folder's names, hidden ones included
    };

    FsyncLog();
    ~FsyncLog();
    FsyncLog(const FsyncLog &) = delete;
    FsyncLog &operator=(const FsyncLog &) = delete;

    QList<Sync> syncs() const;
    // The syncs of this folder, in order.
    QList<Sync> folderSyncs(const QString &folder) const;
};
