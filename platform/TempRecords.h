#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

// Plain files the program writes outside its private temporary folder for a while (an
// entry being extracted under a temporary name beside its final one) are noted in a
// record file of the process in that folder, "records.XXXXXX", held with flock while the
// process lives. What a process that died left noted is found by the sweep of a later
// one: no file is ever taken by its name alone.

namespace kryzel {

// Notes the file `name` in the folder open as dirFd, itself open as fd. Returns a token
// for forgetTempFile; 0 when it could not be noted (the file is then not to be written).
[[nodiscard]] std::uint64_t noteTempFile(int dirFd, const QByteArray &name, int fd);
// The same for a folder whose path (as folderPathOf gave it) the caller already has,
// and a file whose status it has.
[[nodiscard]] std::uint64_t noteTempFile(const QByteArray &folder, const QByteArray &name, const struct stat &st);
// The path of the folder open as dirFd, as the system knows it now; empty when unknown.
QByteArray folderPathOf(int dirFd);
// The file is gone or has its final name: no longer noted.
void forgetTempFile(std::uint64_t token);
// The same for many files at once (one writing of the record file).
void forgetTempFiles(const std::vector<std::uint64_t> &tokens);

struct TempFileRecord
{
    QByteArray path;
    dev_t device = 0;
    ino_t inode = 0;
};

// Test hook: false makes record files the way used where the system cannot make an
// unnamed file (named first, then locked and checked).
void setUnnamedRecordFiles(bool allowed);

// Visits the records of every record file that no live process holds (this user's, in
// the private temporary folder), then removes those record files.
void sweepTempFileRecords(const std::function<void(const TempFileRecord &)> &visit);

} // namespace kryzel
