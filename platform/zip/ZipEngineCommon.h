#pragma once

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <sys/stat.h>

// What the zip engine's parts share: the cause of a failure, the writes and flushes the
// tests' fault hooks may fail, whole reads and writes at an offset, the CRC, names.
namespace kryzel::zipengine {

std::uint32_t crcUpdate(std::uint32_t crc, const unsigned char *data, std::size_t size);

// The system's error number of the last step that failed on this thread (0: none).
extern thread_local int tLastError;
void noteError(int error);

// Counts the changes of archives made through the engine (in this process): a reading
// kept from before a change is looked at again.
std::uint64_t changeCount();
void noteChange();

// The tests' fault hooks (see setZipWriteFault, setZipSyncFault, setZipMoveFault,
// setZipOverwriteFault).
std::function<int(std::uint64_t)> &writeFault();
std::function<int()> &syncFault();
std::function<bool(std::uint64_t)> &moveFault();
std::function<int(std::uint64_t)> &overwriteFault();
bool faultableWriteAt(int fd, const void *data, std::size_t size, std::uint64_t offset);
bool faultableSync(int fd);

// All `size` bytes or false, the cause noted.
bool readAt(int fd, void *data, std::size_t size, std::uint64_t offset);
bool writeAt(int fd, const void *data, std::size_t size, std::uint64_t offset);

// Copies `size` bytes of one file at `fromAt` into another at `toAt`, by the kernel where
// it can; `copied` (when given) hears how many so far.
bool copyRange(int from, std::uint64_t fromAt, int to, std::uint64_t toAt, std::uint64_t size,
               const std::function<void(std::uint64_t copied)> &copied = {});

bool sameFile(const struct stat &a, const struct stat &b);

bool isAscii(const std::string &s);
bool isUtf8(const std::string &s);
std::string entryName(zip_t *za, zip_uint64_t index);
zip_int64_t locateEntry(zip_t *za, const std::string &name);
std::string baseName(const std::string &path);
std::string folderOf(const std::string &path);

} // namespace kryzel::zipengine
