#include "platform/zip/ZipEngine.h"

#include "platform/ByteOrder.h"
#include "platform/Cp1252.h"
#include "platform/Files.h"
#include "platform/SecretBytes.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace kryzel {
namespace {

// ---- CRC-32 (the zip polynomial) -------------------------------------------------

std::uint32_t crcUpdate(std::uint32_t crc, const unsigned char *data, std::size_t size)
{
    while (size > 0) {
        const uInt piece = uInt(std::min<std::size_t>(size, std::size_t(1) << 30));
        crc = std::uint32_t(::crc32(uLong(crc), data, piece));
        data += piece;
        size -= piece;
    }
    return crc;
}

// ---- names -----------------------------------------------------------------------

bool isAscii(const std::string &s)
{
    for (unsigned char c : s) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

bool isUtf8(const std::string &s)
{
    const QByteArray bytes(s.data(), qsizetype(s.size()));
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// A stored name as UTF-8: with the UTF-8 flag (or a Unicode path field) as it stands;
// without it as it stands where its bytes are valid UTF-8 (what Linux zip tools write),
// else as Windows-1252. libzip hands a flagged name back unchanged under strict
// decoding and converts an unflagged non-ASCII name, which tells the two apart.
std::string entryName(zip_t *za, zip_uint64_t index)
{
    const char *raw = zip_get_name(za, index, ZIP_FL_ENC_RAW);
    if (!raw)
        return std::string();
    const std::string rawName(raw);
    if (isAscii(rawName) || isUtf8(rawName))
        return rawName;
    const char *strict = zip_get_name(za, index, ZIP_FL_ENC_STRICT);
    if (strict && rawName == strict)
        return rawName;
    const QByteArray utf8 = fromCp1252(QByteArray(rawName.data(), qsizetype(rawName.size()))).toUtf8();
    return std::string(utf8.constData(), std::size_t(utf8.size()));
}

zip_int64_t locateEntry(zip_t *za, const std::string &name)
{
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        if (entryName(za, zip_uint64_t(i)) == name)
            return i;
    }
    return -1;
}

std::string baseName(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return std::string(".");
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// ---- reading an archive ----------------------------------------------------------

struct ReadArchive
{
    zip_t *za = nullptr;
    bool empty = false;      // a 0-byte file: an archive without entries
    struct stat st {};

    ReadArchive() = default;
    ReadArchive(const ReadArchive &) = delete;
    ReadArchive &operator=(const ReadArchive &) = delete;
    ~ReadArchive()
    {
        if (za)
            zip_discard(za);
    }
};

// Opens without blocking on a FIFO; only a regular file is an archive.
int openForReading(const char *path, ReadArchive &archive)
{
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return ZipEngineNotAZip;
    if (::fstat(fd, &archive.st) != 0 || !S_ISREG(archive.st.st_mode)) {
        ::close(fd);
        return ZipEngineNotAZip;
    }
    if (archive.st.st_size == 0) {
        ::close(fd);
        archive.empty = true;
        return ZipEngineOk;
    }
    int error = 0;
    archive.za = zip_fdopen(fd, 0, &error);
    if (!archive.za) {
        ::close(fd);     // zip_fdopen keeps its hands off the descriptor when it fails
        return ZipEngineNotAZip;
    }
    return ZipEngineOk;
}

struct EntryInfo
{
    std::string name;
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    std::time_t mtime = 0;
};

// The directory of the archive listed last, so that asking for each entry in turn
// reads the archive once. It is read again whenever the file has changed.
struct DirectoryCache
{
    std::mutex mutex;
    bool valid = false;
    std::string path;
    struct stat st {};
    std::vector<EntryInfo> entries;
};

DirectoryCache &directoryCache()
{
    static DirectoryCache cache;
    return cache;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
        && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
        && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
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

int countEntries(UNZIPCMDSTRUCT *command)
{
    DirectoryCache &cache = directoryCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    const int result = readDirectory(command->zipFile, cache);
    if (result != ZipEngineOk)
        return result;
    command->returnCount = std::int64_t(cache.entries.size());
    return ZipEngineOk;
}

int entryInfo(UNZIPCMDSTRUCT *command)
{
    if (!command->zipInfo)
        return ZipEngineBadCommand;
    DirectoryCache &cache = directoryCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    struct stat st {};
    const bool fresh = cache.valid && cache.path == command->zipFile
        && ::stat(command->zipFile, &st) == 0 && sameFile(st, cache.st);
    if (!fresh) {
        const int result = readDirectory(command->zipFile, cache);
        if (result != ZipEngineOk)
            return result;
    }
    if (command->index < 0 || std::uint64_t(command->index) >= cache.entries.size())
        return ZipEngineNoEntry;
    const EntryInfo &entry = cache.entries[std::size_t(command->index)];
    ZIPINFO &info = *command->zipInfo;
    info.uncompressedSize = entry.size;
    info.compressedSize = entry.compressedSize;
    formatDateTime(entry.mtime, info.dateTime);
    info.fileName = entry.name;
    return ZipEngineOk;
}

// ---- pushing written data to the disk -----------------------------------------------

// Starts the write-back of a file's data as it is written, a stretch at a time, and
// waits for the stretch a few back: the bytes reported done are on their way to the
// disk and the closing flush is short. Errors are left to that flush.
class Writeback
{
public:
    explicit Writeback(int fd) : m_fd(fd) {}

    void written(std::size_t bytes)
    {
        m_pending += bytes;
        if (m_pending < kStretch)
            return;
        ::sync_file_range(m_fd, off_t(m_start), off_t(m_pending), SYNC_FILE_RANGE_WRITE);
        m_stretches.push_back({m_start, m_pending});
        m_start += m_pending;
        m_pending = 0;
        if (m_stretches.size() > kDepth) {
            const auto [offset, length] = m_stretches.front();
            ::sync_file_range(m_fd, off_t(offset), off_t(length),
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
            m_stretches.erase(m_stretches.begin());
        }
    }

private:
    static constexpr std::uint64_t kStretch = std::uint64_t(8) << 20;
    static constexpr std::size_t kDepth = 4;
    int m_fd;
    std::uint64_t m_start = 0;
    std::uint64_t m_pending = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_stretches;
};

// ---- extraction ------------------------------------------------------------------

// Overwrites what was written with zeros and removes the file: a half-written copy of
// an entry may hold plain data.
void discardTemp(int dirFd, const std::string &name, int fd, std::uint64_t written)
{
    if (fd >= 0 && written > 0 && ::lseek(fd, 0, SEEK_SET) == 0) {
        static const unsigned char zeros[65536] = {};
        std::uint64_t left = written;
        while (left > 0) {
            const std::size_t chunk = left < sizeof zeros ? std::size_t(left) : sizeof zeros;
            if (!writeAll(fd, zeros, chunk))
                break;
            left -= chunk;
        }
        ::fdatasync(fd);
    }
    ::unlinkat(dirFd, name.c_str(), 0);
}

// Opens (creating when missing) each folder of the name below the target folder,
// without following links. Returns the descriptor of the last folder.
int openFolderChain(int rootFd, const std::vector<std::string> &folders)
{
    int current = ::dup(rootFd);
    for (const std::string &part : folders) {
        if (current < 0)
            return -1;
        int next = ::openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && ::mkdirat(current, part.c_str(), 0700) == 0)
            next = ::openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(current);
        current = next;
    }
    return current;
}

int extractEntry(UNZIPCMDSTRUCT *command)
{
    if (!command->fileSpec || !command->destination || !*command->destination)
        return ZipEngineBadCommand;
    const std::string name = zipUnquoteItem(command->fileSpec);
    if (!zipEntryNameIsSafe(name))
        return ZipEngineUnsafeName;

    // The folders of the name, and its file part (empty for a folder entry).
    std::vector<std::string> folders;
    std::string filePart;
    {
        std::size_t start = 0;
        while (true) {
            const std::size_t slash = name.find('/', start);
            const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            if (slash == std::string::npos) {
                filePart = part;
                break;
            }
            if (!part.empty() && part != ".")
                folders.push_back(part);
            start = slash + 1;
        }
    }
    if (filePart == "." )
        return ZipEngineUnsafeName;

    ReadArchive archive;
    if (openForReading(command->zipFile, archive) != ZipEngineOk)
        return ZipEngineNotAZip;
    if (archive.empty)
        return ZipEngineNoEntry;
    const zip_int64_t index = locateEntry(archive.za, name);
    if (index < 0)
        return ZipEngineNoEntry;
    zip_stat_t zs;
    zip_stat_init(&zs);
    if (zip_stat_index(archive.za, zip_uint64_t(index), 0, &zs) != 0)
        return ZipEngineReadEntry;
    // An entry this library cannot decrypt is refused before it is opened: the open
    // itself would fail in a way that leaks a descriptor.
    if ((zs.valid & ZIP_STAT_ENCRYPTION_METHOD) && zs.encryption_method != ZIP_EM_NONE
        && !zip_encryption_method_supported(zs.encryption_method, 0))
        return ZipEngineUnsupported;

    UniqueFd root(::open(command->destination, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0)
        return ZipEngineWriteFile;
    UniqueFd folder(openFolderChain(root.get(), folders));
    if (folder.get() < 0)
        return ZipEngineWriteFile;
    if (filePart.empty())
        return ZipEngineOk;     // a folder entry: its folders now exist

    zip_file_t *file = nullptr;
    if (command->decryptFlag && command->password)
        file = zip_fopen_index_encrypted(archive.za, zip_uint64_t(index), 0, command->password);
    else
        file = zip_fopen_index(archive.za, zip_uint64_t(index), 0);
    if (!file)
        return ZipEngineReadEntry;

    QByteArray temp;
    UniqueFd out = createPrivateTempFile(folder.get(), "Kry", ".tmp", &temp);
    const std::string tempName(temp.constData(), std::size_t(temp.size()));
    if (!out) {
        zip_fclose(file);
        return ZipEngineWriteFile;
    }

    std::vector<unsigned char> buffer(std::size_t(1) << 20);
    Writeback writeback(out.get());
    std::uint64_t written = 0;
    std::uint32_t crc = 0;
    int result = ZipEngineOk;
    while (true) {
        const zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
        if (n < 0) {
            result = ZipEngineReadEntry;
            break;
        }
        if (n == 0)
            break;
        crc = crcUpdate(crc, buffer.data(), std::size_t(n));
        if (!writeAll(out.get(), buffer.data(), std::size_t(n))) {
            result = ZipEngineWriteFile;
            break;
        }
        written += std::uint64_t(n);
        writeback.written(std::size_t(n));
        if (command->progress && (zs.valid & ZIP_STAT_SIZE) && zs.size > 0)
            command->progress(double(written) / double(zs.size), command->progressContext);
    }
    if (zip_fclose(file) != 0 && result == ZipEngineOk)
        result = ZipEngineReadEntry;
    if (result == ZipEngineOk) {
        const bool sizeOk = !(zs.valid & ZIP_STAT_SIZE) || written == zs.size;
        const bool crcOk = !(zs.valid & ZIP_STAT_CRC) || crc == zs.crc;
        if (!sizeOk || !crcOk)
            result = ZipEngineBadCrc;
    }
    if (result == ZipEngineOk) {
        if (zs.valid & ZIP_STAT_MTIME) {
            const struct timespec times[2] = {{0, UTIME_OMIT}, {zs.mtime, 0}};
            ::futimens(out.get(), times);
        }
        if (::fsync(out.get()) != 0)
            result = ZipEngineWriteFile;
    }
    if (result == ZipEngineOk
        && ::renameat(folder.get(), tempName.c_str(), folder.get(), filePart.c_str()) != 0)
        result = ZipEngineWriteFile;
    if (result != ZipEngineOk)
        discardTemp(folder.get(), tempName, out.get(), written);
    else if (command->progress)
        command->progress(1.0, command->progressContext);
    buffer.assign(buffer.size(), 0);
    return result;
}

// ---- writing an archive ----------------------------------------------------------

// Replaces the archive by a valid zip without entries (its end record alone), through
// a new file in the same folder renamed over it. libzip would remove the file instead.
int writeEmptyZip(const char *path, mode_t mode)
{
    const std::string folder = folderOf(path);
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return ZipEngineWriteZip;
    QByteArray temp;
    UniqueFd out = createPrivateTempFile(dir.get(), "Kry", ".tmp", &temp);
    const std::string tempName(temp.constData(), std::size_t(temp.size()));
    if (!out)
        return ZipEngineWriteZip;
    unsigned char endRecord[22] = {'P', 'K', 5, 6};
    const bool ok = writeAll(out.get(), endRecord, sizeof endRecord)
        && ::fchmod(out.get(), mode & 07777) == 0 && ::fsync(out.get()) == 0
        && ::renameat(dir.get(), tempName.c_str(), AT_FDCWD, path) == 0;
    if (!ok) {
        ::unlinkat(dir.get(), tempName.c_str(), 0);
        return ZipEngineWriteZip;
    }
    return ZipEngineOk;
}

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

    int openFlags = ZIP_CREATE;
    struct stat st {};
    if (::stat(command->zipFile, &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return ZipEngineNotAZip;
        if (st.st_size == 0)
            openFlags |= ZIP_TRUNCATE;    // an empty file is an archive without entries
    } else if (errno != ENOENT) {
        return ZipEngineNotAZip;
    }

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

    int error = 0;
    zip_t *za = zip_open(command->zipFile, openFlags, &error);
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
        const zip_flags_t nameFlags = !isAscii(name) && isUtf8(name) ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_GUESS;
        index = zip_file_add(za, name.c_str(), src, nameFlags);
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

// ---- removing the entry stored last, in place --------------------------------------

bool readAt(int fd, void *data, std::size_t size, std::uint64_t offset)
{
    std::size_t got = 0;
    return readFullAt(fd, data, size, offset, &got) && got == size;
}

bool writeAt(int fd, const void *data, std::size_t size, std::uint64_t offset)
{
    const auto *p = static_cast<const unsigned char *>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, p + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// Overwrites [from, to) with the wipe pattern, each pass flushed; progress follows the
// bytes written over all passes.
bool overwriteRange(int fd, std::uint64_t from, std::uint64_t to, int passes, ZIPCMDSTRUCT *command,
                    std::uint64_t *done, std::uint64_t total)
{
    if (to <= from)
        return true;
    constexpr std::size_t kPiece = std::size_t(1) << 20;
    const std::vector<unsigned char> pattern(std::min<std::uint64_t>(kPiece, to - from), 'X');
    for (int pass = 0; pass < passes; ++pass) {
        for (std::uint64_t at = from; at < to;) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(pattern.size(), to - at));
            if (!writeAt(fd, pattern.data(), n, at))
                return false;
            at += n;
            *done += n;
            if (command->progress && total > 0)
                command->progress(std::min(0.99, double(*done) / double(total)), command->progressContext);
        }
        if (!syncFileData(fd))
            return false;
    }
    return true;
}

std::function<bool(std::uint64_t)> &moveFault()
{
    static std::function<bool(std::uint64_t)> hook;
    return hook;
}

constexpr int kNotInPlace = -1;
constexpr std::size_t kEndRecordBytes = 22;

// The removal of an entry that other entries follow (see deleteEntryInPlace): the
// bytes of [from, to) are overwritten, the bytes of [to, directoryAt) moved to from,
// the new directory and end record (`fresh`: the directory's records, then the end
// record, whose directory offset is set here) written after them, the rest up to
// `end` overwritten and the file cut.
int moveEntriesDown(int fd, std::uint64_t from, std::uint64_t to, std::uint64_t directoryAt,
                    std::uint64_t directorySize, std::uint64_t end, std::vector<unsigned char> &fresh,
                    std::size_t freshDirectorySize, int passes, ZIPCMDSTRUCT *command)
{
    const std::uint64_t gap = to - from;
    const std::uint64_t newDirectoryAt = directoryAt - gap;
    const std::uint64_t newEnd = newDirectoryAt + fresh.size();
    const std::uint64_t total = gap * std::uint64_t(passes - 1) + (directoryAt - to) + (end - newEnd) * std::uint64_t(passes);
    std::uint64_t done = 0;
    storeLittle32(fresh.data() + freshDirectorySize + 16, std::uint32_t(newDirectoryAt));
    // 1. The entry's own bytes: all passes but the last, which the move makes.
    if (!overwriteRange(fd, from, to, passes - 1, command, &done, total))
        return ZipEngineWriteZip;
    // A move that fails half-way leaves entries that the old directory no longer
    // describes: its end record is spoilt, so that no reader takes the archive as whole
    // (and it is never saved as such).
    const auto damaged = [fd, directoryAt, directorySize] {
        const unsigned char spoilt[4] = {};
        (void)writeAt(fd, spoilt, sizeof spoilt, directoryAt + directorySize);
        (void)syncFileData(fd);
        return ZipEngineWriteZip;
    };
    // 2. The entries after it, moved down piece by piece (each piece is read before
    // anything is written over it).
    std::vector<unsigned char> piece(std::size_t(std::min<std::uint64_t>(std::uint64_t(1) << 20, directoryAt - to)));
    for (std::uint64_t at = to, pieces = 0; at < directoryAt; ++pieces) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(piece.size(), directoryAt - at));
        const bool fault = moveFault() && moveFault()(pieces);
        if (!readAt(fd, piece.data(), n, at) || fault || !writeAt(fd, piece.data(), n, at - gap)) {
            secureZero(piece.data(), piece.size());
            return damaged();
        }
        at += n;
        done += n;
        if (command->progress && total > 0)
            command->progress(std::min(0.99, double(done) / double(total)), command->progressContext);
    }
    secureZero(piece.data(), piece.size());
    // 3. The new directory after them; 4. the rest overwritten, the file cut.
    if (!writeAt(fd, fresh.data(), fresh.size(), newDirectoryAt) || !syncFileData(fd))
        return damaged();
    const bool overwritten = overwriteRange(fd, newEnd, end, passes, command, &done, total);
    if (::ftruncate(fd, off_t(newEnd)) != 0 || !syncFileData(fd) || !overwritten)
        return ZipEngineWriteZip;
    return ZipEngineOk;
}

// Whether the file system overwrites a file's blocks where they are, so that moving
// data within the file cannot run out of space half-way (copy-on-write systems can).
bool overwritesInPlace(int fd)
{
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:   // ext2, ext3 and ext4 alike
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        return true;
    default:
        return false;
    }
}

// Removes entry `index` (central-directory order) in place, its bytes and whatever the
// removal frees overwritten `passes` times (each pass flushed), without a second copy
// of the archive. The entry stored last: the new directory is first added after the
// old end (the archive is then valid without the entry), the entry and the old
// directory are overwritten, the new directory is written where the entry began, the
// added copy is overwritten too and the file cut after the new end; a failure leaves a
// valid archive, with the entry or without it. Any other entry: its bytes are
// overwritten (all passes but the last), the entries after it are moved down over it
// (the last pass), the new directory follows them, the rest is overwritten and cut;
// this only where blocks are overwritten in place (no copy-on-write), and a read or
// write error while the entries move leaves an archive that no longer lists.
// kNotInPlace when the archive is laid out otherwise (zip64, a comment that does not
// end the file, data after the directory): the caller rewrites it instead.
int deleteEntryInPlace(const char *path, zip_t *za, zip_uint64_t index, int passes, ZIPCMDSTRUCT *command)
{
    UniqueFd fd(::open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return kNotInPlace;
    const std::uint64_t end = std::uint64_t(st.st_size);
    constexpr std::size_t kEnd = kEndRecordBytes;
    if (end < kEnd)
        return kNotInPlace;
    // The end record, found from the back; the file must end with it and its comment.
    const std::size_t tailSize = std::size_t(std::min<std::uint64_t>(end, kEnd + 0xFFFF));
    std::vector<unsigned char> tail(tailSize);
    if (!readAt(fd.get(), tail.data(), tailSize, end - tailSize))
        return kNotInPlace;
    std::size_t at = tailSize - kEnd + 1;
    std::uint64_t endRecord = 0;
    bool found = false;
    while (at-- > 0) {
        const unsigned char *p = tail.data() + at;
        if (loadLittle32(p) == 0x06054b50 && at + kEnd + loadLittle16(p + 20) == tailSize) {
            endRecord = end - tailSize + at;
            found = true;
            break;
        }
    }
    if (!found)
        return kNotInPlace;
    const unsigned char *eocd = tail.data() + (endRecord - (end - tailSize));
    const std::uint16_t entries = loadLittle16(eocd + 10);
    const std::uint32_t directorySize = loadLittle32(eocd + 12);
    const std::uint32_t directoryAt = loadLittle32(eocd + 16);
    const std::size_t commentSize = loadLittle16(eocd + 20);
    if (loadLittle16(eocd + 4) != 0 || loadLittle16(eocd + 6) != 0 || loadLittle16(eocd + 8) != entries || entries == 0xFFFF
        || directoryAt == 0xFFFFFFFF || directorySize == 0xFFFFFFFF
        || std::uint64_t(directoryAt) + directorySize != endRecord
        || zip_uint64_t(entries) != zip_uint64_t(zip_get_num_entries(za, 0)) || index >= entries)
        return kNotInPlace;
    if (endRecord >= 20) {
        unsigned char locator[4];
        if (!readAt(fd.get(), locator, 4, endRecord - 20) || loadLittle32(locator) == 0x07064b50)
            return kNotInPlace;   // zip64
    }
    std::vector<unsigned char> directory(directorySize);
    if (!readAt(fd.get(), directory.data(), directorySize, directoryAt))
        return kNotInPlace;

    // The records, in order, and where the data after the removed entry's begins.
    std::size_t removedAt = 0;
    std::size_t removedSize = 0;
    std::uint32_t removedOffset = 0;
    std::vector<std::pair<std::size_t, std::uint32_t>> others;   // record position, data offset
    std::size_t pos = 0;
    for (zip_uint64_t i = 0; i < entries; ++i) {
        if (pos + 46 > directory.size() || loadLittle32(directory.data() + pos) != 0x02014b50)
            return kNotInPlace;
        const unsigned char *r = directory.data() + pos;
        const std::size_t size = 46 + std::size_t(loadLittle16(r + 28)) + loadLittle16(r + 30) + loadLittle16(r + 32);
        const std::uint32_t offset = loadLittle32(r + 42);
        if (pos + size > directory.size() || offset == 0xFFFFFFFF || loadLittle16(r + 34) != 0)
            return kNotInPlace;
        if (i == index) {
            const char *raw = zip_get_name(za, index, ZIP_FL_ENC_RAW);
            const std::size_t nameSize = loadLittle16(r + 28);
            if (!raw || std::strlen(raw) != nameSize || std::memcmp(raw, r + 46, nameSize) != 0)
                return kNotInPlace;
            removedAt = pos;
            removedSize = size;
            removedOffset = offset;
        } else {
            others.emplace_back(pos, offset);
        }
        pos += size;
    }
    if (pos != directory.size() || others.empty() || removedOffset >= directoryAt)
        return kNotInPlace;
    std::uint64_t nextOffset = directoryAt;   // where the data after the entry begins
    for (const auto &[at, offset] : others) {
        if (offset == removedOffset)
            return kNotInPlace;
        if (offset > removedOffset)
            nextOffset = std::min<std::uint64_t>(nextOffset, offset);
    }
    const bool storedLast = nextOffset == directoryAt;
    if (!storedLast && !overwritesInPlace(fd.get()))
        return kNotInPlace;
    unsigned char local[4];
    if (!readAt(fd.get(), local, 4, removedOffset) || loadLittle32(local) != 0x04034b50)
        return kNotInPlace;

    // The new directory and end record; the comment goes with them.
    std::vector<unsigned char> fresh;
    fresh.reserve(directory.size() - removedSize + kEnd + commentSize);
    fresh.insert(fresh.end(), directory.begin(), directory.begin() + std::ptrdiff_t(removedAt));
    fresh.insert(fresh.end(), directory.begin() + std::ptrdiff_t(removedAt + removedSize), directory.end());
    const std::uint32_t freshDirectorySize = std::uint32_t(fresh.size());
    fresh.insert(fresh.end(), eocd, eocd + kEnd + commentSize);
    unsigned char *freshEnd = fresh.data() + freshDirectorySize;
    storeLittle16(freshEnd + 8, std::uint16_t(entries - 1));
    storeLittle16(freshEnd + 10, std::uint16_t(entries - 1));
    storeLittle32(freshEnd + 12, freshDirectorySize);
    if (!storedLast) {
        // The records of the entries that move down name their new places.
        const std::uint64_t gap = nextOffset - removedOffset;
        for (const auto &[at, offset] : others) {
            if (offset > removedOffset)
                storeLittle32(fresh.data() + (at > removedAt ? at - removedSize : at) + 42, std::uint32_t(offset - gap));
        }
        return moveEntriesDown(fd.get(), removedOffset, nextOffset, directoryAt, directorySize, end, fresh,
                               freshDirectorySize, passes, command);
    }

    const std::uint64_t newEnd = removedOffset + fresh.size();
    const std::uint64_t total = (end - removedOffset + fresh.size()) * std::uint64_t(passes);
    std::uint64_t done = 0;
    // 1. The new directory after the old end: valid without the entry.
    storeLittle32(freshEnd + 16, std::uint32_t(std::min<std::uint64_t>(end, 0xFFFFFFFEu)));
    if (end > 0xFFFFFFFEu || !writeAt(fd.get(), fresh.data(), fresh.size(), end)) {
        (void)::ftruncate(fd.get(), off_t(end));
        return end > 0xFFFFFFFEu ? kNotInPlace : ZipEngineWriteZip;
    }
    // 2. The entry and the old directory overwritten.
    if (!overwriteRange(fd.get(), removedOffset, end, passes, command, &done, total))
        return ZipEngineWriteZip;
    // 3. The new directory where the entry began; 4. its first copy overwritten, the
    // file cut after the new end.
    storeLittle32(freshEnd + 16, removedOffset);
    if (!writeAt(fd.get(), fresh.data(), fresh.size(), removedOffset) || !syncFileData(fd.get()))
        return ZipEngineWriteZip;
    const bool overwritten = overwriteRange(fd.get(), end, end + fresh.size(), passes, command, &done, total);
    // Cut even when that failed: the new end is valid on its own.
    if (::ftruncate(fd.get(), off_t(newEnd)) != 0 || !syncFileData(fd.get()) || !overwritten)
        return ZipEngineWriteZip;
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
    int error = 0;
    zip_t *za = zip_open(command->zipFile, 0, &error);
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
        const int result = writeEmptyZip(command->zipFile, st.st_mode);
        if (result == ZipEngineOk)
            finished(command);
        return result;
    }
    if (command->overwritePasses > 0) {
        const int result = deleteEntryInPlace(command->zipFile, za, zip_uint64_t(index),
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

} // namespace

void setZipMoveFault(std::function<bool(std::uint64_t piece)> hook)
{
    moveFault() = std::move(hook);
}

bool zipEntryNameIsSafe(const std::string &name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = name.find_first_of("/\\", start);
        const std::size_t stop = end == std::string::npos ? name.size() : end;
        if (name.compare(start, stop - start, "..") == 0)
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

std::string zipUnquoteItem(const std::string &item)
{
    if (item.size() >= 2 && item.front() == '"' && item.back() == '"'
        && item.find(' ') != std::string::npos)
        return item.substr(1, item.size() - 2);
    return item;
}

ZipResult dunzip(UNZIPCMDSTRUCT *command)
{
    if (!command || command->structSize != UnzipCommandSize || !command->zipFile
        || !*command->zipFile)
        return ZipResult::BadCommand;
    switch (command->function) {
    case UnzipCountEntries:
        return ZipResult(countEntries(command));
    case UnzipEntryInfo:
        return ZipResult(entryInfo(command));
    case UnzipExtractEntry:
        return ZipResult(extractEntry(command));
    default:
        return ZipResult::BadCommand;
    }
}

ZipResult dzip(ZIPCMDSTRUCT *command)
{
    if (!command || command->structSize != ZipCommandSize || !command->zipFile
        || !*command->zipFile)
        return ZipResult::BadCommand;
    switch (command->function) {
    case ZipAddFile:
        return ZipResult(addFile(command));
    case ZipDeleteEntry:
        return ZipResult(deleteEntry(command));
    default:
        return ZipResult::BadCommand;
    }
}

} // namespace kryzel
