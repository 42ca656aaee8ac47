#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class QIODevice;

// Every file the program writes goes through here: the bytes go to a
// temporary file beside the target, are flushed to the disk, and only then
// is the temporary file renamed over the target, and the folder synced so
// that the rename is on the disk too. A crash, a power cut, a full disk or a
// failed writer therefore leaves the earlier file (or no file) and never a
// half-written one that later runs would take as complete. A replaced file
// keeps its permissions; a new one gets those the user's umask leaves.
class AtomicFile final
{
public:
    // Writes into an open device; returns false (with *error set when it can)
    // to drop the temporary file and leave the target as it was.
    using DeviceWriter = std::function<bool(QIODevice &device, QString *error)>;
    // For libraries that only write to a path of their own choosing (they
    // create and close the file themselves).
    using PathWriter = std::function<bool(const QString &temporaryPath, QString *error)>;

    static bool write(const QString &fileName, const DeviceWriter &writer, QString *error = nullptr);
    static bool writeBytes(const QString &fileName, const QByteArray &bytes, QString *error = nullptr);
    static bool writeThroughPath(const QString &fileName, const PathWriter &writer, QString *error = nullptr);
};
