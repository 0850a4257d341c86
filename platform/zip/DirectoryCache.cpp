#include "platform/zip/DirectoryCache.h"

#include "platform/zip/BlockReading.h"
#include "platform/zip/ZipEngineCommon.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace kryzel::zipengine {
namespace {

struct EntryInfo
{
    std::string name;
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    std::time_t mtime = 0;
};

// The directory of the archive listed last, so that counting the entries and asking
// for each in turn reads the archive once. It is read again whenever the file has
// changed; a walk through the entries in order (each index the one after the call
// before) is checked at its count, not at every entry.
struct DirectoryCache
{
    std::mutex mutex;
    bool valid = false;
    std::string path;
    struct stat st {};
    std::vector<EntryInfo> entries;
    std::int64_t next = -1;   // the index a walk asks for next
};

DirectoryCache &directoryCache()
{
    static DirectoryCache cache;
    return cache;
}

// Reads the directory into the cache; the caller holds the cache's lock.
int readDirectory(const char *path, DirectoryCache &cache)
{
    cache.valid = false;
    cache.entries.clear();
    ReadArchive archive;
    const int result = openForReading(path, archive);
    if (result != ZipEngineOk)
        return result;
    if (archive.za) {
        const zip_int64_t count = zip_get_num_entries(archive.za, 0);
        if (count < 0)
            return ZipEngineNotAZip;
        cache.entries.reserve(std::size_t(count));
        for (zip_int64_t i = 0; i < count; ++i) {
            zip_stat_t zs;
            zip_stat_init(&zs);
            if (zip_stat_index(archive.za, zip_uint64_t(i), 0, &zs) != 0) {
                cache.entries.clear();
                return ZipEngineNotAZip;
            }
            EntryInfo info;
            info.name = entryName(archive.za, zip_uint64_t(i));
            info.size = (zs.valid & ZIP_STAT_SIZE) ? zs.size : 0;
            info.compressedSize = (zs.valid & ZIP_STAT_COMP_SIZE) ? zs.comp_size : 0;
            info.mtime = (zs.valid & ZIP_STAT_MTIME) ? zs.mtime : 0;
            cache.entries.push_back(std::move(info));
        }
    }
    cache.path = path;
    cache.st = archive.st;
    cache.valid = true;
    return ZipEngineOk;
}

void formatDateTime(std::time_t t, char (&out)[18])
{
    struct tm tm {};
    if (!localtime_r(&t, &tm)) {
        std::snprintf(out, sizeof out, "00/00/00 00:00:00");
        return;
    }
    const auto two = [](int v) { return unsigned(v < 0 ? -v : v) % 100u; };
    std::snprintf(out, sizeof out, "%02u/%02u/%02u %02u:%02u:%02u", two(tm.tm_mon + 1),
                  two(tm.tm_mday), two(tm.tm_year), two(tm.tm_hour), two(tm.tm_min),
                  two(tm.tm_sec));
}

// Whether the cache holds the directory of the file at path as it is now.
bool cacheIsFresh(const DirectoryCache &cache, const char *path)
{
    struct stat st {};
    return cache.valid && cache.path == path && ::stat(path, &st) == 0 && sameFile(st, cache.st);
}

} // namespace

void forgetDirectory()
{
    DirectoryCache &cache = directoryCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.valid = false;
    cache.next = -1;
}

int countEntries(UNZIPCMDSTRUCT *command)
{
    DirectoryCache &cache = directoryCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.next = -1;
    if (!cacheIsFresh(cache, command->zipFile)) {
        const int result = readDirectory(command->zipFile, cache);
        if (result != ZipEngineOk)
            return result;
    }
    command->returnCount = std::int64_t(cache.entries.size());
    cache.next = 0;
    return ZipEngineOk;
}

int entryInfo(UNZIPCMDSTRUCT *command)
{
    if (!command->zipInfo)
        return ZipEngineBadCommand;
    DirectoryCache &cache = directoryCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    const bool walking = cache.valid && cache.path == command->zipFile && command->index == cache.next;
    cache.next = -1;
    if (!walking && !cacheIsFresh(cache, command->zipFile)) {
        const int result = readDirectory(command->zipFile, cache);
        if (result != ZipEngineOk)
            return result;
    }
    if (command->index < 0 || std::uint64_t(command->index) >= cache.entries.size())
        return ZipEngineNoEntry;
    cache.next = command->index + 1;
    const EntryInfo &entry = cache.entries[std::size_t(command->index)];
    ZIPINFO &info = *command->zipInfo;
    info.uncompressedSize = entry.size;
    info.compressedSize = entry.compressedSize;
    formatDateTime(entry.mtime, info.dateTime);
    info.fileName = entry.name;
    return ZipEngineOk;
}

} // namespace kryzel::zipengine
