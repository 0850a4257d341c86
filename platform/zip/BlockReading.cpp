/*
 * Feeds a regular archive file to libzip through a function source whose callback reads through a
 * BlockCache. openForReading checks the file, hands a BlockReader to the source and opens it
 * read-only. Seek, tell and stat share readingSideCall, which moves the same read position that
 * reads advance.
 */
#include "platform/zip/BlockReading.h"

#include "platform/zip/ZipEngine.h"
#include "platform/zip/ZipEngineCommon.h"

#include <memory>

#include <fcntl.h>

namespace kryzel::zipengine {

// Seek, tell and stat of a source reading a file of `size` bytes (changed at mtime)
// from `at` on; the sources below answer those three commands through it.
zip_int64_t readingSideCall(std::uint64_t &at, std::uint64_t size, std::time_t mtime, zip_error_t *error, void *data,
                            zip_uint64_t length, zip_source_cmd_t cmd)
{
    switch (cmd) {
    case ZIP_SOURCE_SEEK: {
        // libzip works out the target from the offset and whence in data; a negative result means
        // an invalid seek, and its error is already set.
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
        // libzip expects the size of the filled stat structure as the result.
        return sizeof(*st);
    }
    default:
        zip_error_set(error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

namespace {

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
        // Each open restarts reading at the start of the file.
        r->readAt = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        std::size_t got = 0;
        if (!r->cache.read(r->fd.get(), r->size, data, std::size_t(length), r->readAt, &got)) {
            noteError(errno);
            // The failing errno is both noted for the engine and kept for libzip's
            // ZIP_SOURCE_ERROR query.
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
        // readAt is passed by reference, so a seek here moves where the next read starts.
        return readingSideCall(r->readAt, r->size, r->mtime, &r->error, data, length, cmd);
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&r->error, data, length);
    case ZIP_SOURCE_FREE:
        // Freeing the source deletes the reader, and with it the descriptor it owns.
        delete r;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // Lists the commands handled above; -1 ends the list.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_SEEK,
                                              ZIP_SOURCE_TELL, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_SUPPORTS, -1);
    default:
        zip_error_set(&r->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

// Opens without blocking on a FIFO; only a regular file is an archive.
int openForReading(const char *path, ReadArchive &archive)
{
    // O_NONBLOCK keeps opening a FIFO from hanging; fstat then rejects anything that is not a
    // regular file.
    UniqueFd fd(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd || ::fstat(fd.get(), &archive.st) != 0 || !S_ISREG(archive.st.st_mode))
        return ZipEngineNotAZip;
    // A zero-length file never reaches libzip; it is flagged empty and za is left untouched.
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
    // Ownership passes only once the source exists; otherwise the unique_ptr still deletes the
    // reader.
    if (source)
        reader.release();
    archive.za = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive.za) {
        // A failed open leaves the source with the caller, and freeing it also frees the reader.
        if (source)
            zip_source_free(source);
        return ZipEngineNotAZip;
    }
    return ZipEngineOk;
}

} // namespace kryzel::zipengine
