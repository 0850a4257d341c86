#include "platform/zip/Changes.h"

#include "platform/Files.h"
#include "platform/SecretBytes.h"
#include "platform/zip/InPlaceAppend.h"
#include "platform/zip/InPlaceRemoval.h"
#include "platform/zip/RewriteTarget.h"
#include "platform/zip/ZipEngineCommon.h"
#include "platform/zip/ZipLayout.h"

#include <QByteArray>

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kryzel::zipengine {
namespace {

void reportProgress(zip_t *, double done, void *context)
{
    const auto *command = static_cast<const ZIPCMDSTRUCT *>(context);
    command->progress(done, command->progressContext);
}

// The end of a change that succeeded is reported whole.
void finished(ZIPCMDSTRUCT *command)
{
    if (command->progress)
        command->progress(1.0, command->progressContext);
}

// zip_close reports how far it got while it writes the archive.
void watchProgress(zip_t *za, ZIPCMDSTRUCT *command)
{
    if (command->progress)
        zip_register_progress_callback_with_state(za, 0.01, reportProgress, nullptr, command);
}

// Whether deflating a file is worth its time. Samples spread over a large file are
// deflated at the level asked for; a file whose samples shrink by less than 1 % (data
// already compressed or encrypted) is stored, as zip tools store what does not shrink.
bool worthDeflating(int fd, std::uint64_t size, int level)
{
    constexpr std::size_t kSample = std::size_t(128) << 10;
    constexpr std::uint64_t kSamples = 8;
    if (size < kSample * kSamples * 4)
        return true;
    std::vector<unsigned char> in(kSample);
    std::vector<unsigned char> out(compressBound(uLong(kSample)));
    std::uint64_t total = 0;
    std::uint64_t packed = 0;
    bool sampled = true;
    for (std::uint64_t i = 0; i < kSamples && sampled; ++i) {
        const std::uint64_t offset = (size / kSamples * i) & ~std::uint64_t(4095);
        std::size_t got = 0;
        if (!readFullAt(fd, in.data(), kSample, offset, &got))
            got = 0;
        uLongf outLength = uLongf(out.size());
        sampled = got == kSample && ::compress2(out.data(), &outLength, in.data(), uLong(got), level) == Z_OK;
        total += got;
        packed += outLength;
    }
    secureZero(in.data(), in.size());
    secureZero(out.data(), out.size());
    return !sampled || packed * 100 < total * 99;
}

// How a new entry's name is stored.
zip_flags_t addNameFlags(const std::string &name)
{
    return !isAscii(name) && isUtf8(name) ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_GUESS;
}

// The flags to open a zip that files are added to: created when missing, an empty file
// taken as an archive without entries. False when the path is no regular file (st is
// zeroed when there is no file yet).
bool openFlagsForAdd(const char *zipFile, struct stat &st, int &openFlags)
{
    openFlags = ZIP_CREATE;
    st = {};
    if (::stat(zipFile, &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return false;
        if (st.st_size == 0)
            openFlags |= ZIP_TRUNCATE;
        return true;
    }
    return errno == ENOENT;
}

// ---- several items in one writing --------------------------------------------------

// A file to add, read through libzip's own file source; the bytes it hands over are
// counted so that the progress follows the data added, not the entries written.
struct CountedSource
{
    zip_source_t *inner = nullptr;
    std::uint64_t *read = nullptr;   // bytes of all added files read so far
    std::uint64_t total = 0;         // bytes of all added files
    ZIPCMDSTRUCT *command = nullptr;
    zip_error_t error;
    // The share of the change those bytes stand for: [from, from + width).
    double from = 0;
    double width = 1;
};

// The work of reading or writing one record of the directory, in bytes of data: the
// progress of a change gives the directory's reading and writing their share.
constexpr double kDirectoryRecordWork = 2048;

zip_int64_t countedSourceCall(void *userdata, void *data, zip_uint64_t length, zip_source_cmd_t cmd)
{
    auto *source = static_cast<CountedSource *>(userdata);
    const auto failed = [source] {
        zip_error_set(&source->error, zip_error_code_zip(zip_source_error(source->inner)),
                      zip_error_code_system(zip_source_error(source->inner)));
        return zip_int64_t(-1);
    };
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        return zip_source_open(source->inner) < 0 ? failed() : 0;
    case ZIP_SOURCE_READ: {
        const zip_int64_t n = zip_source_read(source->inner, data, length);
        if (n < 0)
            return failed();
        *source->read += std::uint64_t(n);
        if (source->command->progress && source->total > 0)
            source->command->progress(
                std::min(0.99, source->from + source->width * double(*source->read) / double(source->total)),
                source->command->progressContext);
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        return zip_source_close(source->inner) < 0 ? failed() : 0;
    case ZIP_SOURCE_STAT:
        return zip_source_stat(source->inner, static_cast<zip_stat_t *>(data)) < 0 ? failed() : 0;
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES:
        return zip_source_get_file_attributes(source->inner, static_cast<zip_file_attributes_t *>(data)) < 0
            ? failed()
            : 0;
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
        zip_source_free(source->inner);
        zip_error_fini(&source->error);
        delete source;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    default:
        zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

void setItemResult(ZIPCMDSTRUCT *command, std::int32_t i, int result)
{
    if (command->itemResults)
        command->itemResults[i] = result;
}

void setAllItemResults(ZIPCMDSTRUCT *command, int result)
{
    for (std::int32_t i = 0; i < command->itemCount; ++i)
        setItemResult(command, i, result);
}

// Changes the zip at `path` through a copy (the zip's name with a suffix, beside it),
// which then takes its place: the zip is whole at every moment. `fill` gets the zip
// (open for reading), the empty copy (open) and the copy's path, and writes the copy;
// whatever it returns but ZipEngineOk leaves the zip as it was (the copy goes).
int changeCopy(const char *path, const struct stat &st,
               const std::function<int(int source, int copy, const char *copyPath)> &fill)
{
    const std::string folder = folderOf(path);
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    UniqueFd source(::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir || !source)
        return kNotInPlace;
    QByteArray temp;
    const std::string prefix = baseName(path) + ".";
    UniqueFd copy = createPrivateTempFile(dir.get(), QByteArray(prefix.data(), qsizetype(prefix.size())), QByteArray(),
                                          &temp);
    if (!copy)
        return kNotInPlace;
    const std::string tempName(temp.constData(), std::size_t(temp.size()));
    const std::string tempPath = (folder == "/" ? std::string() : folder) + "/" + tempName;
    int result = ::fchmod(copy.get(), st.st_mode & 07777) == 0 ? fill(source.get(), copy.get(), tempPath.c_str())
                                                                 : kNotInPlace;
    // The changed copy is on the disk before it takes the zip's place.
    if (result == ZipEngineOk
        && (!faultableSync(copy.get()) || ::renameat(dir.get(), tempName.c_str(), AT_FDCWD, path) != 0)) {
        noteError(errno);
        result = ZipEngineWriteZip;
    }
    if (result != ZipEngineOk)
        ::unlinkat(dir.get(), tempName.c_str(), 0);
    return result;
}

} // namespace

int addFile(ZIPCMDSTRUCT *command)
{
    if (!command->itemList)
        return ZipEngineBadCommand;
    if (command->encryptFlag && (!command->password || !*command->password))
        return ZipEngineBadCommand;
    const std::string sourcePath = zipUnquoteItem(command->itemList);
    const std::string name = command->entryName ? std::string(command->entryName) : baseName(sourcePath);
    if (name.empty() || name.back() == '/')
        return command->entryName ? ZipEngineBadCommand : ZipEngineSourceFile;

    int openFlags = 0;
    struct stat st {};
    if (!openFlagsForAdd(command->zipFile, st, openFlags))
        return ZipEngineNotAZip;

    const int sourceFd = ::open(sourcePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (sourceFd < 0)
        return ZipEngineSourceFile;
    struct stat sourceSt {};
    const bool zipExists = st.st_ino != 0;
    if (::fstat(sourceFd, &sourceSt) != 0 || !S_ISREG(sourceSt.st_mode)
        || (zipExists && sourceSt.st_dev == st.st_dev && sourceSt.st_ino == st.st_ino)) {
        ::close(sourceFd);
        return ZipEngineSourceFile;
    }
    const int level = command->compressionLevel > 9 ? 9 : command->compressionLevel;
    const bool deflate = level > 0 && worthDeflating(sourceFd, std::uint64_t(sourceSt.st_size), level);
    std::FILE *source = ::fdopen(sourceFd, "rb");
    if (!source) {
        ::close(sourceFd);
        return ZipEngineSourceFile;
    }

    RewriteTarget target;
    zip_t *za = openRewritable(command->zipFile, openFlags, command->copyPasses, target);
    if (!za) {
        std::fclose(source);
        return ZipEngineNotAZip;
    }
    zip_source_t *src = zip_source_filep(za, source, 0, -1);
    if (!src) {
        std::fclose(source);
        zip_discard(za);
        return ZipEngineSourceFile;
    }
    zip_int64_t index = locateEntry(za, name);
    if (index >= 0) {
        if (zip_file_replace(za, zip_uint64_t(index), src, 0) != 0)
            index = -1;
    } else {
        index = zip_file_add(za, name.c_str(), src, addNameFlags(name));
    }
    if (index < 0) {
        zip_source_free(src);
        zip_discard(za);
        return ZipEngineWriteZip;
    }
    const zip_uint64_t entry = zip_uint64_t(index);
    bool ok = !deflate ? zip_set_file_compression(za, entry, ZIP_CM_STORE, 0) == 0
                       : zip_set_file_compression(za, entry, ZIP_CM_DEFLATE, zip_uint32_t(level)) == 0;
    if (ok) {
        ok = command->encryptFlag
            ? zip_file_set_encryption(za, entry, ZIP_EM_TRAD_PKWARE, command->password) == 0
            : zip_file_set_encryption(za, entry, ZIP_EM_NONE, nullptr) == 0;
    }
    if (ok)
        watchProgress(za, command);
    if (!ok || zip_close(za) != 0) {
        zip_discard(za);
        return ZipEngineWriteZip;
    }
    finished(command);
    return ZipEngineOk;
}

int deleteEntry(ZIPCMDSTRUCT *command)
{
    if (!command->itemList)
        return ZipEngineBadCommand;
    const std::string name = zipUnquoteItem(command->itemList);
    struct stat st {};
    if (::stat(command->zipFile, &st) != 0 || !S_ISREG(st.st_mode))
        return ZipEngineNotAZip;
    if (st.st_size == 0)
        return ZipEngineNoEntry;
    RewriteTarget target;
    zip_t *za = openRewritable(command->zipFile, 0, command->copyPasses, target);
    if (!za)
        return ZipEngineNotAZip;
    zip_int64_t index = locateEntry(za, name);
    if (command->entryIndex >= 0) {
        const bool named = command->entryIndex < zip_get_num_entries(za, 0)
            && entryName(za, zip_uint64_t(command->entryIndex)) == name;
        index = named ? command->entryIndex : -1;
    }
    if (index < 0) {
        zip_discard(za);
        return ZipEngineNoEntry;
    }
    if (zip_get_num_entries(za, 0) == 1) {
        zip_discard(za);
        const int result = writeEmptyZip(command->zipFile, st.st_mode, command->copyPasses);
        if (result == ZipEngineOk)
            finished(command);
        return result;
    }
    if (command->overwritePasses > 0) {
        const int result = deleteEntriesInPlace(command->zipFile, za, {zip_uint64_t(index)},
                                                command->overwritePasses, command);
        if (result != kNotInPlace) {
            zip_discard(za);
            if (result == ZipEngineOk)
                finished(command);
            return result;
        }
    }
    watchProgress(za, command);
    if (zip_delete(za, zip_uint64_t(index)) != 0 || zip_close(za) != 0) {
        zip_discard(za);
        return ZipEngineWriteZip;
    }
    finished(command);
    return ZipEngineOk;
}

// Adds every item in one writing of the archive (see ZIPCMDSTRUCT::items). On a private
// copy (overwritePasses > 0) where blocks are overwritten in place, new names go after
// the last entry without a rewrite; elsewhere libzip rewrites the archive once.
int addFiles(ZIPCMDSTRUCT *command)
{
    if (!command->items || (command->encryptFlag && (!command->password || !*command->password)))
        return ZipEngineBadCommand;
    int openFlags = 0;
    struct stat st {};
    if (!openFlagsForAdd(command->zipFile, st, openFlags))
        return ZipEngineNotAZip;
    const bool zipExists = st.st_ino != 0;
    const int level = command->compressionLevel > 9 ? 9 : command->compressionLevel;

    // Each file opened first: one that cannot be is left out.
    struct Item
    {
        std::int32_t at;
        std::string name;
        UniqueFd fd;
        std::uint64_t size;
        bool deflate;
    };
    std::vector<Item> items;
    std::uint64_t total = 0;
    for (std::int32_t i = 0; i < command->itemCount; ++i) {
        setItemResult(command, i, ZipEngineSourceFile);
        if (!command->items[i]) {
            setItemResult(command, i, ZipEngineBadCommand);
            continue;
        }
        const std::string sourcePath = zipUnquoteItem(command->items[i]);
        const char *stored = command->entryNames && command->entryNames[i] ? command->entryNames[i] : nullptr;
        const std::string name = stored ? std::string(stored) : baseName(sourcePath);
        if (name.empty() || name.back() == '/') {
            setItemResult(command, i, stored ? ZipEngineBadCommand : ZipEngineSourceFile);
            continue;
        }
        UniqueFd fd(::open(sourcePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        struct stat sourceSt {};
        if (!fd || ::fstat(fd.get(), &sourceSt) != 0 || !S_ISREG(sourceSt.st_mode)
            || (zipExists && sourceSt.st_dev == st.st_dev && sourceSt.st_ino == st.st_ino))
            continue;
        const bool deflate = level > 0 && worthDeflating(fd.get(), std::uint64_t(sourceSt.st_size), level);
        total += std::uint64_t(sourceSt.st_size);
        items.push_back({i, name, std::move(fd), std::uint64_t(sourceSt.st_size), deflate});
    }
    if (items.empty())
        return ZipEngineSourceFile;

    // Puts every item into the open archive; false when one could not be. newOnly: only
    // names the archive does not hold yet (else false at once, nothing put).
    std::uint64_t read = 0;
    const auto putItems = [&](zip_t *za, bool newOnly) {
        read = 0;
        // The archive's names, read once: the first entry of a name is the one replaced.
        std::unordered_map<std::string, zip_int64_t> held;
        const zip_int64_t count = zip_get_num_entries(za, 0);
        held.reserve(std::size_t(std::max<zip_int64_t>(count, 0)));
        for (zip_int64_t i = 0; i < count; ++i)
            held.emplace(entryName(za, zip_uint64_t(i)), i);
        // The directory was read; the files' bytes follow, then its writing.
        const double directory = double(count) * kDirectoryRecordWork;
        const double work = 2 * directory + double(total) + 1.0;
        if (command->progress)
            command->progress(directory / work, command->progressContext);
        if (newOnly) {
            std::unordered_set<std::string> names;
            for (const Item &item : items) {
                if (held.count(item.name) || !names.insert(item.name).second)
                    return false;
            }
        }
        for (Item &item : items) {
            // A descriptor of its own, read from the start, for each writing.
            const int copy = ::dup(item.fd.get());
            std::FILE *file = copy >= 0 && ::lseek(copy, 0, SEEK_SET) == 0 ? ::fdopen(copy, "rb") : nullptr;
            if (!file) {
                if (copy >= 0)
                    ::close(copy);
                return false;
            }
            zip_error_t sourceError;
            zip_error_init(&sourceError);
            zip_source_t *inner = zip_source_filep_create(file, 0, -1, &sourceError);
            zip_error_fini(&sourceError);
            if (!inner) {
                std::fclose(file);
                return false;
            }
            auto *counted = new CountedSource{inner, &read, total, command, {}, directory / work,
                                              double(total) / work};
            zip_error_init(&counted->error);
            zip_source_t *src = zip_source_function(za, countedSourceCall, counted);
            if (!src) {
                zip_source_free(inner);
                zip_error_fini(&counted->error);
                delete counted;
                return false;
            }
            const auto there = held.find(item.name);
            zip_int64_t index = there != held.end() ? there->second : -1;
            if (index >= 0) {
                if (zip_file_replace(za, zip_uint64_t(index), src, 0) != 0)
                    index = -1;
            } else {
                index = zip_file_add(za, item.name.c_str(), src, addNameFlags(item.name));
                if (index >= 0)
                    held.emplace(item.name, index);   // a later item of this name replaces it
            }
            if (index < 0) {
                zip_source_free(src);
                return false;
            }
            const zip_uint64_t entry = zip_uint64_t(index);
            bool ok = !item.deflate ? zip_set_file_compression(za, entry, ZIP_CM_STORE, 0) == 0
                                    : zip_set_file_compression(za, entry, ZIP_CM_DEFLATE, zip_uint32_t(level)) == 0;
            if (ok) {
                ok = command->encryptFlag
                    ? zip_file_set_encryption(za, entry, ZIP_EM_TRAD_PKWARE, command->password) == 0
                    : zip_file_set_encryption(za, entry, ZIP_EM_NONE, nullptr) == 0;
            }
            if (!ok)
                return false;
        }
        return true;
    };
    const auto succeeded = [&] {
        for (const Item &item : items)
            setItemResult(command, item.at, ZipEngineOk);
        finished(command);
        return ZipEngineOk;
    };
    const auto writeFailed = [&] {
        setAllItemResults(command, ZipEngineWriteZip);
        return ZipEngineWriteZip;
    };

    // A plain zip takes only new names in a copy: one that would replace an entry is
    // written anew at once, never copied whole first (a copy that goes would free the
    // replaced entry's bytes unwritten over).
    const auto onlyNewNames = [&] {
        std::vector<std::string> names;
        for (const Item &item : items) {
            if (std::find(names.begin(), names.end(), item.name) != names.end())
                return false;
            names.push_back(item.name);
        }
        const UniqueFd fd(::open(command->zipFile, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        bool listed = true;
        return fd && zipListsAnyOf(fd.get(), names, &listed) && !listed;
    };
    if (zipExists && st.st_size > 0
        && (command->overwritePasses > 0 || (!command->encryptFlag && onlyNewNames()))) {
        // A private copy takes new names where it lies; a plain zip in a copy of it.
        const int result = command->overwritePasses > 0
            ? appendInPlace(command->zipFile, command->overwritePasses, putItems)
            : changeCopy(command->zipFile, st, [&](int source, int copy, const char *copyPath) {
                  // What the zip holds is copied in one go, the new entries then go after it.
                  return copyRange(source, 0, copy, 0, std::uint64_t(st.st_size)) ? appendInPlace(copyPath, 1, putItems)
                                                                                   : kNotInPlace;
              });
        if (result == ZipEngineOk)
            return succeeded();
        if (result != kNotInPlace)
            return writeFailed();
    }

    RewriteTarget target;
    zip_t *za = openRewritable(command->zipFile, openFlags, command->copyPasses, target);
    if (!za) {
        setAllItemResults(command, ZipEngineNotAZip);
        return ZipEngineNotAZip;
    }
    if (!putItems(za, false) || zip_close(za) != 0) {
        zip_discard(za);
        return writeFailed();
    }
    return succeeded();
}

// Deletes every named entry in one writing of the archive (see ZIPCMDSTRUCT::items):
// one in-place removal of them all from a private copy, a zip without entries when all
// go, one rewrite otherwise.
int deleteEntries(ZIPCMDSTRUCT *command)
{
    if (!command->items)
        return ZipEngineBadCommand;
    setAllItemResults(command, ZipEngineNoEntry);
    struct stat st {};
    if (::stat(command->zipFile, &st) != 0 || !S_ISREG(st.st_mode)) {
        setAllItemResults(command, ZipEngineNotAZip);
        return ZipEngineNotAZip;
    }
    if (st.st_size == 0)
        return ZipEngineNoEntry;
    RewriteTarget target;
    zip_t *za = openRewritable(command->zipFile, 0, command->copyPasses, target);
    if (!za) {
        setAllItemResults(command, ZipEngineNotAZip);
        return ZipEngineNotAZip;
    }
    const zip_int64_t count = zip_get_num_entries(za, 0);
    // The entries of each name in directory order: a name given twice takes the first
    // two, as two removals one after the other would.
    std::unordered_map<std::string, std::vector<zip_uint64_t>> names;
    for (zip_int64_t i = 0; i < count; ++i)
        names[entryName(za, zip_uint64_t(i))].push_back(zip_uint64_t(i));
    // Items given by their place go first, so that a name's other entries are left to
    // the items given by name alone.
    std::vector<bool> gone(std::size_t(count), false);
    std::vector<zip_uint64_t> doomed;
    std::vector<std::int32_t> found;
    const auto take = [&](std::int32_t i, zip_uint64_t index) {
        gone[index] = true;
        found.push_back(i);
        doomed.push_back(index);
    };
    for (std::int32_t i = 0; i < command->itemCount; ++i) {
        if (!command->items[i]) {
            setItemResult(command, i, ZipEngineBadCommand);
            continue;
        }
        const std::int64_t place = command->entryIndexes ? command->entryIndexes[i] : -1;
        if (place >= 0 && place < count && !gone[std::size_t(place)]
            && entryName(za, zip_uint64_t(place)) == zipUnquoteItem(command->items[i]))
            take(i, zip_uint64_t(place));
    }
    std::unordered_map<std::string, std::size_t> taken;
    for (std::int32_t i = 0; i < command->itemCount; ++i) {
        if (!command->items[i] || (command->entryIndexes && command->entryIndexes[i] >= 0))
            continue;
        const std::string name = zipUnquoteItem(command->items[i]);
        const auto it = names.find(name);
        if (it == names.end())
            continue;
        std::size_t &next = taken[name];
        while (next < it->second.size() && gone[it->second[next]])
            ++next;
        if (next < it->second.size())
            take(i, it->second[next++]);
    }
    if (doomed.empty()) {
        zip_discard(za);
        return ZipEngineNoEntry;
    }
    int result = ZipEngineOk;
    bool done = false;
    if (zip_int64_t(doomed.size()) == count) {
        zip_discard(za);
        za = nullptr;
        result = writeEmptyZip(command->zipFile, st.st_mode, command->copyPasses);
        done = true;
    } else if (command->overwritePasses > 0) {
        result = deleteEntriesInPlace(command->zipFile, za, doomed, command->overwritePasses, command);
        done = result != kNotInPlace;
    } else {
        // Any other zip: a copy of what stays takes its place (the entries' bytes never
        // reach it); when that cannot be, the library rewrites it.
        result = changeCopy(command->zipFile, st, [&](int source, int copy, const char *) {
            return copyWithoutEntries(source, copy, za, doomed, command);
        });
        done = result != kNotInPlace;   // a copy that could not be flushed or renamed is final
    }
    if (!done) {
        watchProgress(za, command);
        bool ok = true;
        for (zip_uint64_t index : doomed)
            ok = ok && zip_delete(za, index) == 0;
        result = ok && zip_close(za) == 0 ? ZipEngineOk : ZipEngineWriteZip;
        if (result == ZipEngineOk)
            za = nullptr;
    }
    if (za)
        zip_discard(za);
    if (result != ZipEngineOk) {
        setAllItemResults(command, result);
        return result;
    }
    for (std::int32_t i : found)
        setItemResult(command, i, ZipEngineOk);
    finished(command);
    return ZipEngineOk;
}

} // namespace kryzel::zipengine
