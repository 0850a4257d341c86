#pragma once

#include <QString>

namespace kryzel {

// True when the path names an existing regular file (a link counts by its target).
// A folder, FIFO, socket or device is not a file; "/" and "" are neither. A name is
// taken literally: no wildcards.
bool FileIsPresent(const QString &path);

// True when the path names an existing folder (a link counts by its target), except
// the root folder "/".
bool FolderIsPresent(const QString &path);

// Replaces the path by its absolute, cleaned form; a "file://" URL becomes its local
// path. An empty path or a URL of another kind stays unchanged.
void ResolveLongPath(QString &path);

} // namespace kryzel
