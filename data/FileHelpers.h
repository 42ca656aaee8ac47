#pragma once

#include <QString>

// What the program sets up on the disk at start: the data folder, and the
// copy of an embedded resource (the region table) in it.

// Creates one folder level; false when it already existed or creation failed.
bool ensureDirectory(const QString &path);

// Writes the embedded resource (type and name compared without case) to path,
// through a temporary file, so that path ends up whole or as it was.
bool saveResourceToFile(const QString &name, const QString &type, const QString &path);
