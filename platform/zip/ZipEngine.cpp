#include "platform/zip/ZipEngine.h"

#include "platform/ByteOrder.h"
#include "platform/Cp1252.h"
#include "platform/Files.h"
#include "platform/SecretBytes.h"
#include "platform/TempRecords.h"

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
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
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

// ---- the cause of a failure -----------------------------------------------------------

// The system's error number of the last step that failed on this thread (0: none).
thread_local int tLastError = 0;

void noteError(int error)
{
    tLastError = error != 0 ? error : EIO;
}

bool writeAt(int fd, const void *data, std::size_t size, std::uint64_t offset);

std::function<int(std::uint64_t)> &writeFault()
{
    static std::function<int(std::uint64_t)> hook;
    return hook;
}

// A write of the engine's own to a new or changed archive, or to an extracted file,
// where the tests' fault hook may fail it.
bool faultableWriteAt(int fd, const void *data, std::size_t size, std::uint64_t offset)
{
    if (writeFault()) {
        if (const int error = writeFault()(offset)) {
            noteError(error);
            errno = error;
            return false;
        }
    }
    return writeAt(fd, data, size, offset);
}

std::function<int()> &syncFault()
{
    static std::function<int()> hook;
    return hook;
}

// The flush of a new form of an archive before it takes the old one's place, where the
// tests' fault hook may fail it.
bool faultableSync(int fd)
{
    if (syncFault()) {
        if (const int error = syncFault()()) {
            noteError(error);
            errno = error;
            return false;
        }
    }
    if (::fsync(fd) == 0)
        return true;
    noteError(errno);
    return false;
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

// Seek, tell and stat of a source reading a file of `size` bytes (changed at mtime)
// from `at` on; the sources below answer those three commands through it.
zip_int64_t readingSideCall(std::uint64_t &at, std::uint64_t size, std::time_t mtime, zip_error_t *error, void *data,
                            zip_uint64_t length, zip_source_cmd_t cmd)
{
    switch (cmd) {
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t to = zip_source_seek_compute_offset(at, size, data, length, error);
        if (to < 0)
            return -1;
        at = std::uint64_t(to);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return zip_int64_t(at);
    case ZIP_SOURCE_STAT: {
        auto *st = static_cast<zip_stat_t *>(data);
        zip_stat_init(st);
        st->size = size;
        st->mtime = mtime;
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(*st);
    }
    default:
        zip_error_set(error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// libzip reads a directory a field at a time and an entry a few kilobytes at a time:
// reads of a file are served from aligned blocks of it kept for the reads that follow,
// in whichever order the entries are taken. The blocks are wiped when let go.
class BlockCache
{
public:
    static constexpr std::uint64_t kBlock = std::uint64_t(32) << 10;

    BlockCache() = default;
    BlockCache(const BlockCache &) = delete;
    BlockCache &operator=(const BlockCache &) = delete;
    ~BlockCache() { forget(); }

    void forget()
    {
        for (Block &b : m_blocks) {
            secureZero(b.bytes.data(), b.bytes.size());
            b.bytes.clear();
            b.at = UINT64_MAX;
        }
    }

    // Up to `want` bytes at `at` of the file open as fd, `size` bytes long (fewer at its
    // end); false when it cannot be read.
    bool read(int fd, std::uint64_t size, void *data, std::size_t want, std::uint64_t at, std::size_t *got)
    {
        *got = 0;
        want = std::size_t(std::min<std::uint64_t>(want, at < size ? size - at : 0));
        if (want >= kBlock)
            return readFullAt(fd, data, want, at, got);
        auto *out = static_cast<unsigned char *>(data);
        while (*got < want) {
            const Block *b = block(fd, size, at + *got);
            if (!b)
                return false;
            const std::uint64_t from = at + *got - b->at;
            const std::size_t n = std::size_t(std::min<std::uint64_t>(want - *got, b->bytes.size() - from));
            std::memcpy(out + *got, b->bytes.data() + from, n);
            *got += n;
        }
        return true;
    }

private:
    struct Block
    {
        std::uint64_t at = UINT64_MAX;   // where in the file (a multiple of kBlock)
        std::uint64_t used = 0;          // when last read from
        std::vector<unsigned char> bytes;
    };

    const Block *block(int fd, std::uint64_t size, std::uint64_t at)
    {
        const std::uint64_t start = at - at % kBlock;
        Block *oldest = &m_blocks[0];
        for (Block &b : m_blocks) {
            if (b.at == start) {
                b.used = ++m_clock;
                return &b;
            }
            if (b.used < oldest->used)
                oldest = &b;
        }
        oldest->bytes.resize(std::size_t(std::min(kBlock, size - start)));
        std::size_t got = 0;
        const bool read = readFullAt(fd, oldest->bytes.data(), oldest->bytes.size(), start, &got);
        if (!read || got != oldest->bytes.size()) {
            if (read)
                errno = EIO;   // the file was cut short under us
            oldest->at = UINT64_MAX;
            return nullptr;
        }
        oldest->at = start;
        oldest->used = ++m_clock;
        return oldest;
    }

    std::array<Block, 4> m_blocks;
    std::uint64_t m_clock = 0;
};

// The archive as libzip reads it, through a block cache. Owns the descriptor.
struct BlockReader
{
    UniqueFd fd;
    std::uint64_t size = 0;
    std::time_t mtime = 0;
    std::uint64_t readAt = 0;
    BlockCache cache;
    zip_error_t error;

    BlockReader() { zip_error_init(&error); }
    BlockReader(const BlockReader &) = delete;
    BlockReader &operator=(const BlockReader &) = delete;
    ~BlockReader() { zip_error_fini(&error); }
};

zip_int64_t blockReaderCall(void *userdata, void *data, zip_uint64_t length, zip_source_cmd_t cmd)
{
    auto *r = static_cast<BlockReader *>(userdata);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        r->readAt = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        std::size_t got = 0;
        if (!r->cache.read(r->fd.get(), r->size, data, std::size_t(length), r->readAt, &got)) {
            noteError(errno);
            zip_error_set(&r->error, ZIP_ER_READ, errno);
            return -1;
        }
        r->readAt += got;
        return zip_int64_t(got);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_TELL:
    case ZIP_SOURCE_STAT:
        return readingSideCall(r->readAt, r->size, r->mtime, &r->error, data, length, cmd);
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&r->error, data, length);
    case ZIP_SOURCE_FREE:
        delete r;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_SEEK,
                                              ZIP_SOURCE_TELL, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_SUPPORTS, -1);
    default:
        zip_error_set(&r->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// Opens without blocking on a FIFO; only a regular file is an archive.
int openForReading(const char *path, ReadArchive &archive)
{
    UniqueFd fd(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd || ::fstat(fd.get(), &archive.st) != 0 || !S_ISREG(archive.st.st_mode))
        return ZipEngineNotAZip;
    if (archive.st.st_size == 0) {
        archive.empty = true;
        return ZipEngineOk;
    }
    auto reader = std::make_unique<BlockReader>();
    reader->fd = std::move(fd);
    reader->size = std::uint64_t(archive.st.st_size);
    reader->mtime = archive.st.st_mtim.tv_sec;
    zip_error_t error;
    zip_error_init(&error);
    // The source owns the reader from here on (freed with it).
    zip_source_t *source = zip_source_function_create(blockReaderCall, reader.get(), &error);
    if (source)
        reader.release();
    archive.za = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive.za) {
        if (source)
            zip_source_free(source);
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

// Whether the cache holds the directory of the file at path as it is now.
bool cacheIsFresh(const DirectoryCache &cache, const char *path)
{
    struct stat st {};
    return cache.valid && cache.path == path && ::stat(path, &st) == 0 && sameFile(st, cache.st);
}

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

// ---- pushing written data to the disk -----------------------------------------------

// Starts the write-back of a file's data as it is written (one run of bytes from
// `start` on), a stretch at a time, and waits for the stretch a few back: the bytes
// reported done are on their way to the disk and the closing flush is short. Errors are
// left to that flush.
class Writeback
{
public:
    explicit Writeback(int fd, std::uint64_t start = 0) : m_fd(fd), m_start(start) {}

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
    std::uint64_t m_start;
    std::uint64_t m_pending = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_stretches;
};

// ---- extraction ------------------------------------------------------------------

bool overwriteWhole(int fd, std::uint64_t size, int passes);

// Overwrites what was written (and whatever else the file holds) and removes the file:
// a half-written copy may hold plain data. The engine's own copies get the clean-up's
// two passes at least.
void discardTemp(int dirFd, const std::string &name, int fd, std::uint64_t written, int passes = 2)
{
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0)
        written = std::max(written, std::uint64_t(st.st_size));
    if (fd >= 0 && written > 0)
        (void)overwriteWhole(fd, written, std::max(passes, 2));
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

// Extractions inside a batch (beginZipExtraction to endZipExtraction) share the
// archive's reading and its name index, and leave the flush of what they wrote to the
// batch's end: one flush of each file system written to instead of one per file.
// A file extracted in a batch keeps its temporary name until its data is on the disk:
// every kFiles files or kBytes bytes the file systems written to are flushed once and
// the files waiting get their names, so that no name ever points at data a power cut
// would lose.
struct PendingName
{
    std::shared_ptr<const UniqueFd> folder;
    std::string temporary;
    std::string final;
    std::uint64_t noted = 0;
    std::string landing;   // the folder's key and the final name: see pendingLandings
};

struct ExtractionBatch
{
    // Each flush costs a commit of the file system's journal (milliseconds): the fewer
    // the better, as long as a power cut can cost only a bounded run of names.
    static constexpr std::size_t kFiles = 2048;
    static constexpr std::uint64_t kBytes = std::uint64_t(256) << 20;
    bool active = false;
    bool failed = false;
    std::string path;
    struct stat st {};
    std::unique_ptr<ReadArchive> archive;
    std::unordered_map<std::string, zip_int64_t> names;
    std::vector<std::pair<dev_t, UniqueFd>> folders;   // one per file system written to
    std::vector<PendingName> pending;
    std::unordered_set<std::string> pendingLandings;   // the names the files waiting will get
    std::uint64_t pendingBytes = 0;
    int cause = 0;   // the system's error number of a failure (0: none given)
    // The folder the last entry went to (entries of one folder follow each other), by
    // the target folder and the folders of the name, with its path for the records;
    // the files waiting there share it.
    std::string folderKey;
    std::shared_ptr<const UniqueFd> folder;
    QByteArray folderPath;

    void forgetFolder()
    {
        folder.reset();
        folderKey.clear();
        folderPath.clear();
    }

    void drop()
    {
        archive.reset();
        names.clear();
        path.clear();
    }
};

ExtractionBatch &extractionBatch()
{
    thread_local ExtractionBatch batch;
    return batch;
}

// The batch's reading of the archive, made afresh when the file changed; null when it
// cannot be read.
ReadArchive *batchArchive(ExtractionBatch &batch, const char *path, int *result)
{
    struct stat st {};
    if (batch.archive && batch.path == path && ::stat(path, &st) == 0 && sameFile(st, batch.st))
        return batch.archive.get();
    batch.drop();
    auto archive = std::make_unique<ReadArchive>();
    *result = openForReading(path, *archive);
    if (*result != ZipEngineOk)
        return nullptr;
    if (archive->za) {
        const zip_int64_t count = zip_get_num_entries(archive->za, 0);
        for (zip_int64_t i = 0; i < count; ++i)
            batch.names.emplace(entryName(archive->za, zip_uint64_t(i)), i);   // the first of a name wins
    }
    batch.path = path;
    batch.st = archive->st;
    batch.archive = std::move(archive);
    return batch.archive.get();
}

// Remembers a folder written to, so that the batch's end flushes its file system.
void rememberWritten(ExtractionBatch &batch, int folderFd)
{
    struct stat st {};
    if (::fstat(folderFd, &st) != 0) {
        batch.failed = true;
        return;
    }
    for (const auto &[device, fd] : batch.folders) {
        if (device == st.st_dev)
            return;
    }
    UniqueFd copy(::dup(folderFd));
    if (!copy)
        batch.failed = true;
    else
        batch.folders.emplace_back(st.st_dev, std::move(copy));
}

// Flushes every file system written to; false when a flush failed.
bool flushWritten(ExtractionBatch &batch)
{
    bool ok = true;
    for (const auto &[device, fd] : batch.folders) {
        if (::syncfs(fd.get()) != 0) {
            noteError(errno);
            ok = false;
        }
    }
    return ok;
}

// Gives the files waiting their names once their data is on the disk. When the flush
// fails they are overwritten and removed instead, and the batch has failed.
void settlePending(ExtractionBatch &batch)
{
    if (batch.pending.empty())
        return;
    const bool flushed = flushWritten(batch);
    std::vector<std::uint64_t> settled;
    settled.reserve(batch.pending.size());
    for (PendingName &name : batch.pending) {
        const int folder = name.folder->get();
        if (!flushed || ::renameat(folder, name.temporary.c_str(), folder, name.final.c_str()) != 0) {
            noteError(errno);
            UniqueFd fd(::openat(folder, name.temporary.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
            if (batch.cause == 0)
                batch.cause = tLastError;
            discardTemp(folder, name.temporary, fd.get(), 0);
            batch.failed = true;
        }
        settled.push_back(name.noted);
    }
    forgetTempFiles(settled);
    batch.pending.clear();
    batch.pendingLandings.clear();
    batch.pendingBytes = 0;
}

// Where an entry lands below a target folder: the folders of its name, its file part
// (empty for a folder entry), and the key of its folder in a run.
struct Landing
{
    std::vector<std::string> folders;
    std::string filePart;
    std::string folderKey;
};

// False for a name that must not be written (see zipEntryNameIsSafe).
bool landingOf(const std::string &name, const char *destination, Landing &landing)
{
    if (!zipEntryNameIsSafe(name))
        return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = name.find('/', start);
        std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (slash == std::string::npos) {
            landing.filePart = std::move(part);
            break;
        }
        if (!part.empty() && part != ".")
            landing.folders.push_back(std::move(part));
        start = slash + 1;
    }
    if (landing.filePart == ".")
        return false;
    landing.folderKey = destination;
    for (const std::string &part : landing.folders) {
        landing.folderKey += '\0';
        landing.folderKey += part;
    }
    return true;
}

int extractEntry(UNZIPCMDSTRUCT *command)
{
    if (!command->fileSpec || !command->destination || !*command->destination)
        return ZipEngineBadCommand;
    const std::string name = zipUnquoteItem(command->fileSpec);
    Landing landing;
    if (!landingOf(name, command->destination, landing))
        return ZipEngineUnsafeName;
    const std::vector<std::string> &folders = landing.folders;
    const std::string &filePart = landing.filePart;
    const std::string &folderKey = landing.folderKey;

    ExtractionBatch &batch = extractionBatch();
    ReadArchive single;
    ReadArchive *reading = &single;
    zip_int64_t index = -1;
    if (batch.active) {
        int opened = ZipEngineOk;
        reading = batchArchive(batch, command->zipFile, &opened);
        if (!reading)
            return ZipEngineNotAZip;
        if (reading->empty)
            return ZipEngineNoEntry;
        if (command->index < 0) {
            const auto found = batch.names.find(name);
            index = found == batch.names.end() ? -1 : found->second;
        }
    } else {
        if (openForReading(command->zipFile, single) != ZipEngineOk)
            return ZipEngineNotAZip;
        if (single.empty)
            return ZipEngineNoEntry;
        if (command->index < 0)
            index = locateEntry(single.za, name);
    }
    ReadArchive &archive = *reading;
    // An entry asked for by its place must bear the name (two may share one).
    if (command->index >= 0 && command->index < zip_get_num_entries(archive.za, 0)
        && entryName(archive.za, zip_uint64_t(command->index)) == name)
        index = command->index;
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
    if ((zs.valid & ZIP_STAT_ENCRYPTION_METHOD) && zs.encryption_method != ZIP_EM_NONE
        && !(command->decryptFlag && command->password))
        return ZipEngineOwnPassword;
    if ((zs.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(zs.comp_method, 0))
        return ZipEngineMethod;

    // The entry's folder, opened (and made) afresh, or in a run the one the entry before
    // went to when it is the same.
    UniqueFd ownFolder;
    int folder = batch.active && batch.folder && batch.folderKey == folderKey ? batch.folder->get() : -1;
    if (folder < 0) {
        UniqueFd root(::open(command->destination, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (root.get() < 0)
            return ZipEngineWriteFile;
        ownFolder = UniqueFd(openFolderChain(root.get(), folders));
        if (!ownFolder)
            return ZipEngineWriteFile;
        folder = ownFolder.get();
        if (batch.active) {
            rememberWritten(batch, folder);
            batch.folder = std::make_shared<const UniqueFd>(std::move(ownFolder));
            batch.folderKey = folderKey;
            batch.folderPath = folderPathOf(folder);
        }
    }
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
    struct stat tempSt {};
    UniqueFd out = createPrivateTempFile(folder, "Kry", ".tmp", &temp, &tempSt);
    const std::string tempName(temp.constData(), std::size_t(temp.size()));
    if (!out) {
        noteError(errno);
        zip_fclose(file);
        return ZipEngineWriteFile;
    }
    // Noted before any plain byte goes in, so that a later start finds it if this
    // process dies before it has its name.
    const std::uint64_t noted = noteTempFile(batch.active ? batch.folderPath : folderPathOf(folder), temp, tempSt);
    if (noted == 0) {
        noteError(errno);
        ::unlinkat(folder, tempName.c_str(), 0);
        zip_fclose(file);
        return ZipEngineWriteFile;
    }

    // Sized to the entry (at most 1 MiB) and not filled beforehand: only what the
    // reads put in it is cleared at the end.
    constexpr std::uint64_t kMostBuffer = std::uint64_t(1) << 20;
    const std::size_t bufferSize = std::size_t(
        (zs.valid & ZIP_STAT_SIZE) ? std::clamp<std::uint64_t>(zs.size, 1, kMostBuffer) : kMostBuffer);
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[bufferSize]);
    std::size_t used = 0;
    Writeback writeback(out.get());
    std::uint64_t written = 0;
    std::uint32_t crc = 0;
    int result = ZipEngineOk;
    while (true) {
        const zip_int64_t n = zip_fread(file, buffer.get(), bufferSize);
        if (n < 0) {
            used = bufferSize;   // a failed read may have left part of its data
            result = ZipEngineReadEntry;
            break;
        }
        if (n == 0)
            break;
        used = std::max(used, std::size_t(n));
        crc = crcUpdate(crc, buffer.get(), std::size_t(n));
        if (!faultableWriteAt(out.get(), buffer.get(), std::size_t(n), written)) {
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
        // In a run the file keeps its temporary name until a flush of many has put its
        // data on the disk (see ExtractionBatch); alone it is flushed now.
        if (!batch.active && ::fsync(out.get()) != 0) {
            noteError(errno);
            result = ZipEngineWriteFile;
        }
    }
    if (result == ZipEngineOk && batch.active) {
        std::string pendingLanding = folderKey + '\0' + filePart;
        batch.pendingLandings.insert(pendingLanding);
        batch.pending.push_back({batch.folder, tempName, filePart, noted, std::move(pendingLanding)});
        batch.pendingBytes += written;
        if (batch.pending.size() >= ExtractionBatch::kFiles || batch.pendingBytes >= ExtractionBatch::kBytes)
            settlePending(batch);
    } else if (result == ZipEngineOk && ::renameat(folder, tempName.c_str(), folder, filePart.c_str()) != 0) {
        noteError(errno);
        result = ZipEngineWriteFile;
    }
    if (result != ZipEngineOk) {
        discardTemp(folder, tempName, out.get(), written);
        forgetTempFile(noted);
    } else if (!batch.active) {
        forgetTempFile(noted);
    }
    if (result == ZipEngineOk && command->progress)
        command->progress(1.0, command->progressContext);
    secureZero(buffer.get(), used);
    return result;
}

// ---- writing an archive ----------------------------------------------------------

// libzip writes a directory a field at a time: writes that follow each other are
// gathered and go to the file together. No copy is kept once it is let go.
struct GatheredWrites
{
    static constexpr std::size_t kGathered = std::size_t(1) << 20;
    std::vector<unsigned char> pending;
    std::uint64_t pendingAt = 0;

    GatheredWrites() = default;
    GatheredWrites(const GatheredWrites &) = delete;
    GatheredWrites &operator=(const GatheredWrites &) = delete;
    ~GatheredWrites() { drop(); }

    void drop()
    {
        secureZero(pending.data(), pending.size());
        pending.clear();
    }
    bool flush(int fd)
    {
        const bool ok = pending.empty() || faultableWriteAt(fd, pending.data(), pending.size(), pendingAt);
        drop();
        return ok;
    }
    bool write(int fd, const void *data, std::size_t length, std::uint64_t at)
    {
        if (!pending.empty() && pendingAt + pending.size() != at && !flush(fd))
            return false;
        if (pending.size() + length > kGathered && !flush(fd))
            return false;
        if (length >= kGathered)
            return faultableWriteAt(fd, data, length, at);
        if (pending.empty()) {
            pending.reserve(kGathered);
            pendingAt = at;
        }
        const auto *bytes = static_cast<const unsigned char *>(data);
        pending.insert(pending.end(), bytes, bytes + length);
        return true;
    }
};

// After a rename over the file open as `fd`: when no name holds its old form any more,
// that form is overwritten `passes` times (a private copy's blocks are not freed readable).
void wipeWhenUnlinked(int fd, int passes)
{
    struct stat st {};
    if (passes > 0 && fd >= 0 && ::fstat(fd, &st) == 0 && st.st_nlink == 0 && st.st_size > 0)
        (void)overwriteWhole(fd, std::uint64_t(st.st_size), passes);
}

// The archive as libzip reads it and writes it anew, in place of libzip's own file
// source (which removes its new copy unwiped when the writing fails): the reading side
// is the file as it was; the new form is written to "<name>.XXXXXX" beside it (0600,
// then the old file's mode) and renamed over it on commit. A failed writing overwrites
// the new form before removing it; after the rename the old form, when no other name
// holds it, is overwritten `passes` times.
struct RewriteTarget
{
    UniqueFd dir;
    UniqueFd old;                    // the archive as it was (none when new)
    std::string name;                // the archive's name in dir
    std::uint64_t size = 0;
    std::time_t mtime = 0;
    mode_t mode = 0600;
    int passes = 0;
    std::uint64_t readAt = 0;
    BlockCache cache;
    UniqueFd out;
    QByteArray outName;
    std::uint64_t writeAt = 0;
    std::uint64_t writeEnd = 0;
    GatheredWrites gathered;
    zip_error_t error;

    RewriteTarget() { zip_error_init(&error); }
    ~RewriteTarget()
    {
        rollback();
        zip_error_fini(&error);
    }
    RewriteTarget(const RewriteTarget &) = delete;
    RewriteTarget &operator=(const RewriteTarget &) = delete;

    void rollback()
    {
        gathered.drop();
        if (!out)
            return;
        discardTemp(dir.get(), outName.toStdString(), out.get(), writeEnd, passes);
        out.reset();
    }
};

zip_int64_t rewriteTargetCall(void *userdata, void *data, zip_uint64_t length, zip_source_cmd_t cmd)
{
    auto *t = static_cast<RewriteTarget *>(userdata);
    const auto fail = [t](int code, int system) {
        noteError(system);
        zip_error_set(&t->error, code, system);
        return zip_int64_t(-1);
    };
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        t->readAt = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        std::size_t got = 0;
        const std::uint64_t left = t->readAt < t->size ? t->size - t->readAt : 0;
        const std::size_t want = std::size_t(std::min<std::uint64_t>(length, left));
        if (!t->cache.read(t->old.get(), t->size, data, want, t->readAt, &got))
            return fail(ZIP_ER_READ, errno);
        t->readAt += got;
        return zip_int64_t(got);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT:
        if (!t->old) {
            // libzip makes a new archive of a file that is not there.
            zip_error_set(&t->error, ZIP_ER_READ, ENOENT);
            return -1;
        }
        [[fallthrough]];
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_TELL:
        return readingSideCall(t->readAt, t->size, t->mtime, &t->error, data, length, cmd);
    case ZIP_SOURCE_BEGIN_WRITE: {
        t->rollback();
        t->out = createPrivateTempFile(t->dir.get(), QByteArray::fromStdString(t->name) + '.', QByteArray(),
                                       &t->outName);
        if (!t->out)
            return fail(ZIP_ER_TMPOPEN, errno);
        ::fchmod(t->out.get(), t->mode & 07777);
        t->writeAt = t->writeEnd = 0;
        return 0;
    }
    case ZIP_SOURCE_WRITE:
        if (!t->out || !t->gathered.write(t->out.get(), data, std::size_t(length), t->writeAt))
            return fail(ZIP_ER_WRITE, errno);
        t->writeAt += length;
        t->writeEnd = std::max(t->writeEnd, t->writeAt);
        return zip_int64_t(length);
    case ZIP_SOURCE_SEEK_WRITE: {
        const zip_int64_t at = zip_source_seek_compute_offset(t->writeAt, t->writeEnd, data, length, &t->error);
        if (at < 0)
            return -1;
        t->writeAt = std::uint64_t(at);
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
        return zip_int64_t(t->writeAt);
    case ZIP_SOURCE_COMMIT_WRITE:
        // The new form is on the disk before it takes the old one's place (whose blocks a
        // private copy then overwrites).
        if (!t->out || !t->gathered.flush(t->out.get()) || !faultableSync(t->out.get())
            || ::renameat(t->dir.get(), t->outName.constData(), t->dir.get(), t->name.c_str()) != 0) {
            const int error = errno;
            t->rollback();
            return fail(ZIP_ER_RENAME, error);
        }
        t->out.reset();
        wipeWhenUnlinked(t->old.get(), t->passes);
        return 0;
    case ZIP_SOURCE_ROLLBACK_WRITE:
        t->rollback();
        return 0;
    case ZIP_SOURCE_REMOVE:
        // An archive is never removed: one without entries is written as such.
        zip_error_set(&t->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&t->error, data, length);
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_STAT,
            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE,
            ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
            ZIP_SOURCE_REMOVE, -1);
    default:
        zip_error_set(&t->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// Opens the archive at `path` (zip_open's flags) to be changed and written anew through
// `target`, which must outlive the archive; null when it cannot be opened.
zip_t *openRewritable(const char *path, int flags, int copyPasses, RewriteTarget &target)
{
    target.dir = UniqueFd(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!target.dir) {
        noteError(errno);
        return nullptr;
    }
    target.name = baseName(path);
    target.passes = copyPasses;
    target.old = UniqueFd(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (target.old) {
        if (::fstat(target.old.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return nullptr;
        target.size = std::uint64_t(st.st_size);
        target.mtime = st.st_mtim.tv_sec;
        target.mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        noteError(errno);
        return nullptr;
    } else {
        // A new archive gets the mode a newly made file gets.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        target.mode = 0666 & ~mask;
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_function_create(rewriteTargetCall, &target, &error);
    zip_t *za = source ? zip_open_from_source(source, flags, &error) : nullptr;
    zip_error_fini(&error);
    if (!za && source)
        zip_source_free(source);
    return za;
}

// Replaces the archive by a valid zip without entries (its end record alone), through
// a new file in the same folder renamed over it. libzip would remove the file instead.
// The old form of a private copy (copyPasses > 0) that no other name holds is overwritten.
int writeEmptyZip(const char *path, mode_t mode, int copyPasses = 0)
{
    const std::string folder = folderOf(path);
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return ZipEngineWriteZip;
    UniqueFd old(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    QByteArray temp;
    UniqueFd out = createPrivateTempFile(dir.get(), "Kry", ".tmp", &temp);
    const std::string tempName(temp.constData(), std::size_t(temp.size()));
    if (!out) {
        noteError(errno);
        return ZipEngineWriteZip;
    }
    unsigned char endRecord[22] = {'P', 'K', 5, 6};
    const bool ok = faultableWriteAt(out.get(), endRecord, sizeof endRecord, 0)
        && ::fchmod(out.get(), mode & 07777) == 0 && ::fsync(out.get()) == 0
        && ::renameat(dir.get(), tempName.c_str(), AT_FDCWD, path) == 0;
    if (!ok) {
        noteError(errno);
        ::unlinkat(dir.get(), tempName.c_str(), 0);
        return ZipEngineWriteZip;
    }
    wipeWhenUnlinked(old.get(), copyPasses);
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

// ---- removing entries in place ------------------------------------------------------

bool readAt(int fd, void *data, std::size_t size, std::uint64_t offset)
{
    std::size_t got = 0;
    if (readFullAt(fd, data, size, offset, &got) && got == size)
        return true;
    noteError(got == size ? errno : EIO);
    return false;
}

bool writeAt(int fd, const void *data, std::size_t size, std::uint64_t offset)
{
    const auto *p = static_cast<const unsigned char *>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, p + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            noteError(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

// A stretch of the file that a removal frees: [from, to).
struct Gap
{
    std::uint64_t from;
    std::uint64_t to;
};

// Overwrites the stretches with the wipe pattern, each pass over them all flushed;
// progress follows the bytes written over all passes.
bool overwriteRanges(int fd, const std::vector<Gap> &gaps, int passes, ZIPCMDSTRUCT *command, std::uint64_t *done,
                     std::uint64_t total)
{
    constexpr std::uint64_t kPiece = std::uint64_t(1) << 20;
    std::uint64_t largest = 0;
    for (const Gap &gap : gaps)
        largest = std::max(largest, gap.to > gap.from ? gap.to - gap.from : 0);
    if (largest == 0)
        return true;
    const std::vector<unsigned char> pattern(std::size_t(std::min(kPiece, largest)), 'X');
    for (int pass = 0; pass < passes; ++pass) {
        for (const Gap &gap : gaps) {
            for (std::uint64_t at = gap.from; at < gap.to;) {
                const std::size_t n = std::size_t(std::min<std::uint64_t>(pattern.size(), gap.to - at));
                if (!writeAt(fd, pattern.data(), n, at))
                    return false;
                at += n;
                *done += n;
                if (command && command->progress && total > 0)
                    command->progress(std::min(0.99, double(*done) / double(total)), command->progressContext);
            }
        }
        if (!syncFileData(fd)) {
            noteError(errno);
            return false;
        }
    }
    return true;
}

bool overwriteRange(int fd, std::uint64_t from, std::uint64_t to, int passes, ZIPCMDSTRUCT *command,
                    std::uint64_t *done, std::uint64_t total)
{
    return overwriteRanges(fd, {{from, to}}, passes, command, done, total);
}

bool overwriteWhole(int fd, std::uint64_t size, int passes)
{
    std::uint64_t done = 0;
    return overwriteRanges(fd, {{0, size}}, passes, nullptr, &done, 0);
}

std::function<bool(std::uint64_t)> &moveFault()
{
    static std::function<bool(std::uint64_t)> hook;
    return hook;
}

constexpr int kNotInPlace = -1;
constexpr std::size_t kEndRecordBytes = 22;

// The removal of entries that other entries follow (see deleteEntriesInPlace): the
// bytes of the gaps (in file order, apart) are overwritten, the bytes between and after
// them up to directoryAt moved down over them in order, the new directory and end record
// (`fresh`: the directory's records, then the end record, whose directory offset is set
// here) written after them, the rest up to `end` overwritten and the file cut.
int moveEntriesDown(int fd, const std::vector<Gap> &gaps, std::uint64_t directoryAt, std::uint64_t directorySize,
                    std::uint64_t end, std::vector<unsigned char> &fresh, std::size_t freshDirectorySize, int passes,
                    ZIPCMDSTRUCT *command)
{
    std::uint64_t freed = 0;
    for (const Gap &gap : gaps)
        freed += gap.to - gap.from;
    const std::uint64_t newDirectoryAt = directoryAt - freed;
    const std::uint64_t newEnd = newDirectoryAt + fresh.size();
    const std::uint64_t moved = directoryAt - gaps.front().from - freed;
    const std::uint64_t total = freed * std::uint64_t(passes - 1) + moved + (end - newEnd) * std::uint64_t(passes);
    std::uint64_t done = 0;
    storeLittle32(fresh.data() + freshDirectorySize + 16, std::uint32_t(newDirectoryAt));
    // 1. The entries' own bytes: all passes but the last, which the move makes.
    if (!overwriteRanges(fd, gaps, passes - 1, command, &done, total))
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
    // 2. The entries after each gap, moved down by all the gaps before them, piece by
    // piece (each piece is read before anything is written over it). They land one
    // after the other from the first gap on, pushed to the disk as they go.
    Writeback writeback(fd, gaps.front().from);
    std::vector<unsigned char> piece(std::size_t(std::min<std::uint64_t>(std::uint64_t(1) << 20, std::max<std::uint64_t>(moved, 1))));
    std::uint64_t shift = 0;
    std::uint64_t pieces = 0;
    for (std::size_t g = 0; g < gaps.size(); ++g) {
        shift += gaps[g].to - gaps[g].from;
        const std::uint64_t stop = g + 1 < gaps.size() ? gaps[g + 1].from : directoryAt;
        for (std::uint64_t at = gaps[g].to; at < stop; ++pieces) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(piece.size(), stop - at));
            const bool fault = moveFault() && moveFault()(pieces);
            if (fault)
                noteError(EIO);
            if (!readAt(fd, piece.data(), n, at) || fault || !writeAt(fd, piece.data(), n, at - shift)) {
                secureZero(piece.data(), piece.size());
                return damaged();
            }
            writeback.written(n);
            at += n;
            done += n;
            if (command->progress && total > 0)
                command->progress(std::min(0.99, double(done) / double(total)), command->progressContext);
        }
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

// Removes the entries of `indexes` (central-directory order, each once) in place, their
// bytes and whatever the removal frees overwritten `passes` times (each pass flushed),
// without a second copy of the archive. Entries stored last, one after the other: the
// new directory is first added after the old end (the archive is then valid without
// them), the entries and the old directory are overwritten, the new directory is
// written where the first of them began, the added copy is overwritten too and the file
// cut after the new end; a failure leaves a valid archive, with the entries or without
// them. Entries that others follow: their bytes are overwritten (all passes but the
// last), the entries after them are moved down over them in order (the last pass), the
// new directory follows them, the rest is overwritten and cut; this only where blocks
// are overwritten in place (no copy-on-write), and a read or write error while the
// entries move leaves an archive that no longer lists. No passes: `path` is a scratch
// copy that its owner flushes and renames, so nothing is overwritten or flushed here.
// kNotInPlace when the archive is laid out otherwise (zip64, a comment that does not
// end the file, data after the directory, entries sharing data): the caller rewrites it
// instead.
int deleteEntriesInPlace(const char *path, zip_t *za, const std::vector<zip_uint64_t> &indexes, int passes,
                         ZIPCMDSTRUCT *command)
{
    UniqueFd fd(::open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return kNotInPlace;
    const std::uint64_t end = std::uint64_t(st.st_size);
    constexpr std::size_t kEnd = kEndRecordBytes;
    if (end < kEnd || indexes.empty())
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
        || zip_uint64_t(entries) != zip_uint64_t(zip_get_num_entries(za, 0)))
        return kNotInPlace;
    std::vector<bool> doomed(entries, false);
    for (const zip_uint64_t index : indexes) {
        if (index >= entries || doomed[index])
            return kNotInPlace;
        doomed[index] = true;
    }
    if (endRecord >= 20) {
        unsigned char locator[4];
        if (!readAt(fd.get(), locator, 4, endRecord - 20) || loadLittle32(locator) == 0x07064b50)
            return kNotInPlace;   // zip64
    }
    std::vector<unsigned char> directory(directorySize);
    if (!readAt(fd.get(), directory.data(), directorySize, directoryAt))
        return kNotInPlace;

    // The records, in order: where each begins, its size, where its data begins.
    struct Record
    {
        std::size_t at;
        std::size_t size;
        std::uint32_t offset;
        bool doomed;
    };
    std::vector<Record> records;
    records.reserve(entries);
    std::size_t pos = 0;
    for (zip_uint64_t i = 0; i < entries; ++i) {
        if (pos + 46 > directory.size() || loadLittle32(directory.data() + pos) != 0x02014b50)
            return kNotInPlace;
        const unsigned char *r = directory.data() + pos;
        const std::size_t size = 46 + std::size_t(loadLittle16(r + 28)) + loadLittle16(r + 30) + loadLittle16(r + 32);
        const std::uint32_t offset = loadLittle32(r + 42);
        if (pos + size > directory.size() || offset == 0xFFFFFFFF || offset >= directoryAt || loadLittle16(r + 34) != 0)
            return kNotInPlace;
        if (doomed[i]) {
            const char *raw = zip_get_name(za, i, ZIP_FL_ENC_RAW);
            const std::size_t nameSize = loadLittle16(r + 28);
            if (!raw || std::strlen(raw) != nameSize || std::memcmp(raw, r + 46, nameSize) != 0)
                return kNotInPlace;
        }
        records.push_back({pos, size, offset, doomed[i]});
        pos += size;
    }
    if (pos != directory.size() || indexes.size() >= records.size())
        return kNotInPlace;
    // The entries in file order; each reaches to the next one's data (or the directory).
    // Only entries that share no data with another go.
    std::vector<const Record *> stored;
    for (const Record &record : records)
        stored.push_back(&record);
    std::sort(stored.begin(), stored.end(), [](const Record *a, const Record *b) { return a->offset < b->offset; });
    std::vector<Gap> gaps;   // the doomed entries' stretches, neighbours joined
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (i > 0 && stored[i]->offset == stored[i - 1]->offset && (stored[i]->doomed || stored[i - 1]->doomed))
            return kNotInPlace;
        if (!stored[i]->doomed)
            continue;
        const std::uint64_t from = stored[i]->offset;
        const std::uint64_t to = i + 1 < stored.size() ? stored[i + 1]->offset : directoryAt;
        unsigned char local[4];
        if (!readAt(fd.get(), local, 4, from) || loadLittle32(local) != 0x04034b50)
            return kNotInPlace;
        if (!gaps.empty() && gaps.back().to == from)
            gaps.back().to = to;
        else
            gaps.push_back({from, to});
    }
    const bool storedLast = gaps.size() == 1 && gaps.front().to == directoryAt;
    if (!storedLast && !overwritesInPlace(fd.get()))
        return kNotInPlace;

    // The new directory and end record; the comment goes with them. The records of the
    // entries that move down name their new places.
    std::vector<unsigned char> fresh;
    fresh.reserve(directory.size() + kEnd + commentSize);
    for (const Record &record : records) {
        if (record.doomed)
            continue;
        const std::size_t place = fresh.size();
        fresh.insert(fresh.end(), directory.begin() + std::ptrdiff_t(record.at),
                     directory.begin() + std::ptrdiff_t(record.at + record.size));
        std::uint64_t shift = 0;
        for (const Gap &gap : gaps) {
            if (gap.from < record.offset)
                shift += gap.to - gap.from;
        }
        storeLittle32(fresh.data() + place + 42, std::uint32_t(record.offset - shift));
    }
    const std::uint32_t freshDirectorySize = std::uint32_t(fresh.size());
    fresh.insert(fresh.end(), eocd, eocd + kEnd + commentSize);
    unsigned char *freshEnd = fresh.data() + freshDirectorySize;
    const std::uint16_t left = std::uint16_t(entries - indexes.size());
    storeLittle16(freshEnd + 8, left);
    storeLittle16(freshEnd + 10, left);
    storeLittle32(freshEnd + 12, freshDirectorySize);
    if (!storedLast)
        return moveEntriesDown(fd.get(), gaps, directoryAt, directorySize, end, fresh, freshDirectorySize, passes,
                               command);

    const std::uint64_t removedOffset = gaps.front().from;
    const std::uint64_t newEnd = removedOffset + fresh.size();
    if (passes == 0) {
        storeLittle32(freshEnd + 16, std::uint32_t(removedOffset));
        if (!writeAt(fd.get(), fresh.data(), fresh.size(), removedOffset))
            return ZipEngineWriteZip;
        if (::ftruncate(fd.get(), off_t(newEnd)) != 0) {
            noteError(errno);
            return ZipEngineWriteZip;
        }
        return ZipEngineOk;
    }
    const std::uint64_t total = (end - removedOffset + fresh.size()) * std::uint64_t(passes);
    std::uint64_t done = 0;
    // 1. The new directory after the old end: valid without the entries.
    storeLittle32(freshEnd + 16, std::uint32_t(std::min<std::uint64_t>(end, 0xFFFFFFFEu)));
    if (end > 0xFFFFFFFEu || !writeAt(fd.get(), fresh.data(), fresh.size(), end)) {
        (void)::ftruncate(fd.get(), off_t(end));
        return end > 0xFFFFFFFEu ? kNotInPlace : ZipEngineWriteZip;
    }
    // 2. The entries and the old directory overwritten.
    if (!overwriteRange(fd.get(), removedOffset, end, passes, command, &done, total))
        return ZipEngineWriteZip;
    // 3. The new directory where the first entry began; 4. its first copy overwritten, the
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


// ---- new entries written after the last one, in place ------------------------------

// The archive as libzip reads and writes it when new entries go after the last one: the
// reading side is the file as it is; the writing side accepts only a write that keeps
// everything before the central directory (libzip's "cloning"), overwrites the old
// directory and end record, and keeps them in memory so that a failed write puts them
// back. A full rewrite is refused (refused is then set) and left to the usual way.
struct AppendTarget
{
    int fd = -1;
    std::uint64_t size = 0;          // the file as it was
    std::uint64_t directoryAt = 0;   // where the old directory begins
    std::time_t mtime = 0;
    std::uint64_t readAt = 0;
    bool writing = false;
    bool refused = false;
    std::uint64_t writeAt = 0;
    std::uint64_t writeEnd = 0;
    std::vector<unsigned char> saved;   // [directoryAt, size) as it was
    int passes = 1;                     // over what a failed writing wrote past the old end
    GatheredWrites pending;
    BlockCache cache;
    zip_error_t error;

    AppendTarget() = default;
    AppendTarget(const AppendTarget &) = delete;
    AppendTarget &operator=(const AppendTarget &) = delete;

    bool flush() { return pending.flush(fd); }
};

zip_int64_t appendTargetCall(void *userdata, void *data, zip_uint64_t length, zip_source_cmd_t cmd)
{
    auto *t = static_cast<AppendTarget *>(userdata);
    const auto fail = [t](int code) {
        noteError(errno);
        zip_error_set(&t->error, code, errno);
        return zip_int64_t(-1);
    };
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        t->readAt = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        if (!t->flush())
            return fail(ZIP_ER_WRITE);
        std::size_t got = 0;
        const std::uint64_t left = t->readAt < t->size ? t->size - t->readAt : 0;
        const std::size_t want = std::size_t(std::min<std::uint64_t>(length, left));
        // What is read once the writing began may have been written: it is read afresh.
        const bool read = t->writing ? want == 0 || readFullAt(t->fd, data, want, t->readAt, &got)
                                     : t->cache.read(t->fd, t->size, data, want, t->readAt, &got);
        if (!read)
            return fail(ZIP_ER_READ);
        t->readAt += got;
        return zip_int64_t(got);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_TELL:
    case ZIP_SOURCE_STAT:
        return readingSideCall(t->readAt, t->size, t->mtime, &t->error, data, length, cmd);
    case ZIP_SOURCE_BEGIN_WRITE:
        t->refused = true;
        return fail(ZIP_ER_OPNOTSUPP);
    case ZIP_SOURCE_BEGIN_WRITE_CLONING: {
        // Everything before the old directory stays; nothing else is allowed.
        if (length != t->directoryAt) {
            t->refused = true;
            return fail(ZIP_ER_OPNOTSUPP);
        }
        t->saved.resize(std::size_t(t->size - t->directoryAt));
        if (!readAt(t->fd, t->saved.data(), t->saved.size(), t->directoryAt))
            return fail(ZIP_ER_READ);
        t->writing = true;
        t->writeAt = t->writeEnd = t->directoryAt;
        t->cache.forget();
        return 0;
    }
    case ZIP_SOURCE_WRITE: {
        if (!t->writing || !t->pending.write(t->fd, data, std::size_t(length), t->writeAt))
            return fail(ZIP_ER_WRITE);
        t->writeAt += length;
        t->writeEnd = std::max(t->writeEnd, t->writeAt);
        return zip_int64_t(length);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
        const zip_int64_t at = zip_source_seek_compute_offset(t->writeAt, t->writeEnd, data, length, &t->error);
        if (at < 0 || std::uint64_t(at) < t->directoryAt)
            return at < 0 ? -1 : fail(ZIP_ER_SEEK);
        t->writeAt = std::uint64_t(at);
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
        return zip_int64_t(t->writeAt);
    case ZIP_SOURCE_COMMIT_WRITE:
        if (!t->flush() || ::ftruncate(t->fd, off_t(t->writeEnd)) != 0)
            return fail(ZIP_ER_WRITE);
        t->writing = false;
        return 0;
    case ZIP_SOURCE_ROLLBACK_WRITE:
        // The old directory and end record back where they were, what was written past
        // the old end overwritten, the file cut to its old end: the archive as it was.
        if (t->writing) {
            t->pending.drop();
            (void)writeAt(t->fd, t->saved.data(), t->saved.size(), t->directoryAt);
            struct stat st {};
            const std::uint64_t end = ::fstat(t->fd, &st) == 0 ? std::max(t->writeEnd, std::uint64_t(st.st_size))
                                                                : t->writeEnd;
            if (end > t->size) {
                std::uint64_t done = 0;
                (void)overwriteRanges(t->fd, {{t->size, end}}, std::max(t->passes, 1), nullptr, &done, 0);
            }
            (void)::ftruncate(t->fd, off_t(t->size));
            (void)syncFileData(t->fd);
            t->writing = false;
        }
        return 0;
    case ZIP_SOURCE_REMOVE:
        return fail(ZIP_ER_OPNOTSUPP);
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&t->error, data, length);
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_STAT,
            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE,
            ZIP_SOURCE_BEGIN_WRITE_CLONING, ZIP_SOURCE_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
            ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
    default:
        return fail(ZIP_ER_OPNOTSUPP);
    }
}

// Where the central directory of a plain (not zip64) archive begins, when the file ends
// with its end record and comment and the directory ends at that record; 0 otherwise.
std::uint64_t plainDirectoryStart(int fd, std::uint64_t end)
{
    if (end < kEndRecordBytes)
        return 0;
    const std::size_t tailSize = std::size_t(std::min<std::uint64_t>(end, kEndRecordBytes + 0xFFFF));
    std::vector<unsigned char> tail(tailSize);
    if (!readAt(fd, tail.data(), tailSize, end - tailSize))
        return 0;
    for (std::size_t at = tailSize - kEndRecordBytes + 1; at-- > 0;) {
        const unsigned char *p = tail.data() + at;
        if (loadLittle32(p) != 0x06054b50 || at + kEndRecordBytes + loadLittle16(p + 20) != tailSize)
            continue;
        const std::uint64_t endRecord = end - tailSize + at;
        const std::uint32_t size = loadLittle32(p + 12);
        const std::uint32_t offset = loadLittle32(p + 16);
        if (loadLittle16(p + 4) != 0 || loadLittle16(p + 6) != 0 || loadLittle16(p + 8) != loadLittle16(p + 10)
            || loadLittle16(p + 10) == 0xFFFF || offset == 0xFFFFFFFF || size == 0xFFFFFFFF
            || std::uint64_t(offset) + size != endRecord || offset == 0)
            return 0;
        if (endRecord >= 20) {
            unsigned char locator[4];
            if (!readAt(fd, locator, 4, endRecord - 20) || loadLittle32(locator) == 0x07064b50)
                return 0;   // zip64
        }
        return offset;
    }
    return 0;
}

// Writes new entries after the last one of the archive at `path`, where blocks are
// overwritten in place: put() adds them to the archive it is given (false: it could not,
// or a name is not new). kNotInPlace when the archive is laid out otherwise or the
// writing would be a rewrite (nothing was written); ZipEngineWriteZip when the writing
// failed (the old directory is put back, the file cut to its old end).
int appendInPlace(const char *path, int passes, const std::function<bool(zip_t *, bool newOnly)> &put)
{
    UniqueFd fd(::open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !overwritesInPlace(fd.get()))
        return kNotInPlace;
    AppendTarget target;
    target.fd = fd.get();
    target.passes = passes;
    target.size = std::uint64_t(st.st_size);
    target.mtime = st.st_mtim.tv_sec;
    target.directoryAt = plainDirectoryStart(fd.get(), target.size);
    if (target.directoryAt == 0)
        return kNotInPlace;
    zip_error_init(&target.error);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_function_create(appendTargetCall, &target, &error);
    zip_t *za = source ? zip_open_from_source(source, 0, &error) : nullptr;
    zip_error_fini(&error);
    if (!za) {
        if (source)
            zip_source_free(source);
        zip_error_fini(&target.error);
        return kNotInPlace;
    }
    if (!put(za, true)) {
        zip_discard(za);
        zip_error_fini(&target.error);
        return kNotInPlace;
    }
    const bool closed = zip_close(za) == 0;
    if (!closed)
        zip_discard(za);
    zip_error_fini(&target.error);
    if (closed)
        return ZipEngineOk;
    return target.refused ? kNotInPlace : ZipEngineWriteZip;
}

// Copies the first `size` bytes of one file into another (from their starts), by the
// kernel where it can.
bool copyBytes(int from, int to, std::uint64_t size)
{
    std::uint64_t done = 0;
    while (done < size) {
        loff_t in = loff_t(done);
        loff_t out = loff_t(done);
        const ssize_t n = ::copy_file_range(from, &in, to, &out, std::size_t(std::min<std::uint64_t>(size - done, 1u << 30)), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::uint64_t(n);
    }
    if (done == size)
        return true;
    std::vector<unsigned char> piece(std::size_t(1) << 20);
    while (done < size) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(piece.size(), size - done));
        if (!readAt(from, piece.data(), n, done) || !writeAt(to, piece.data(), n, done))
            return false;
        done += n;
    }
    return true;
}

// Changes a copy of the zip at `path` (the zip's name with a suffix, beside it), which
// then takes its place: the zip is whole at every moment, and what the change keeps is
// copied in one go rather than entry by entry. `change` gets the copy's path; whatever
// it returns but ZipEngineOk leaves the zip as it was (the copy goes).
int changeCopy(const char *path, const struct stat &st, const std::function<int(const char *copy)> &change)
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
    int result = copyBytes(source.get(), copy.get(), std::uint64_t(st.st_size))
            && ::fchmod(copy.get(), st.st_mode & 07777) == 0
        ? change(tempPath.c_str())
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

    if (zipExists && st.st_size > 0 && (command->overwritePasses > 0 || !command->encryptFlag)) {
        // A private copy takes new names where it lies; a plain zip in a copy of it.
        const int result = command->overwritePasses > 0
            ? appendInPlace(command->zipFile, command->overwritePasses, putItems)
            : changeCopy(command->zipFile, st, [&](const char *copy) { return appendInPlace(copy, 1, putItems); });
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
        // Any other zip: the entries go from a copy of it, the rest moving down there;
        // when that cannot be, the library rewrites it.
        result = changeCopy(command->zipFile, st, [&](const char *copy) {
            const int removed = deleteEntriesInPlace(copy, za, doomed, 0, command);
            return removed == ZipEngineOk ? removed : kNotInPlace;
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
} // namespace

bool zipTargetExists(const char *destination, const std::string &entryName)
{
    Landing landing;
    if (!destination || !*destination || !landingOf(entryName, destination, landing) || landing.filePart.empty())
        return false;
    ExtractionBatch &batch = extractionBatch();
    if (batch.active) {
        // A file of this run still under its temporary name counts as there.
        if (batch.pendingLandings.count(landing.folderKey + '\0' + landing.filePart) > 0)
            return true;
        struct stat st {};
        if (batch.folder && batch.folderKey == landing.folderKey)
            return ::fstatat(batch.folder->get(), landing.filePart.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
    std::string path(destination);
    if (path.back() != '/')
        path += '/';
    for (const std::string &part : landing.folders)
        path += part + '/';
    path += landing.filePart;
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void beginZipExtraction()
{
    ExtractionBatch &batch = extractionBatch();
    settlePending(batch);
    batch.cause = 0;
    batch.drop();
    batch.forgetFolder();
    batch.folders.clear();
    batch.failed = false;
    batch.active = true;
}

bool endZipExtraction(int *systemError)
{
    tLastError = 0;
    ExtractionBatch &batch = extractionBatch();
    // The last files' data, then their names.
    settlePending(batch);
    bool ok = !batch.failed && flushWritten(batch);
    batch.drop();
    batch.forgetFolder();
    batch.folders.clear();
    batch.failed = false;
    batch.active = false;
    if (systemError)
        *systemError = ok ? 0 : (batch.cause != 0 ? batch.cause : tLastError);
    batch.cause = 0;
    return ok;
}

void setZipMoveFault(std::function<bool(std::uint64_t piece)> hook)
{
    moveFault() = std::move(hook);
}

void setZipSyncFault(std::function<int()> hook)
{
    syncFault() = std::move(hook);
}

void setZipWriteFault(std::function<int(std::uint64_t offset)> hook)
{
    writeFault() = std::move(hook);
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
    case UnzipExtractEntry: {
        tLastError = 0;
        const int result = extractEntry(command);
        command->systemError = result == ZipEngineOk ? 0 : tLastError;
        return ZipResult(result);
    }
    default:
        return ZipResult::BadCommand;
    }
}

ZipResult dzip(ZIPCMDSTRUCT *command)
{
    if (!command || command->structSize != ZipCommandSize || !command->zipFile
        || !*command->zipFile)
        return ZipResult::BadCommand;
    tLastError = 0;
    int result = ZipEngineBadCommand;
    // A walk through the listed entries starts again with a fresh count.
    forgetDirectory();
    switch (command->function) {
    case ZipAddFile:
        result = command->itemCount > 0 ? addFiles(command) : addFile(command);
        break;
    case ZipDeleteEntry:
        result = command->itemCount > 0 ? deleteEntries(command) : deleteEntry(command);
        break;
    default:
        return ZipResult::BadCommand;
    }
    command->systemError = result == ZipEngineOk ? 0 : tLastError;
    return ZipResult(result);
}

} // namespace kryzel
