#include "platform/zip/InPlaceAppend.h"

#include "platform/ByteOrder.h"
#include "platform/Files.h"
#include "platform/zip/BlockReading.h"
#include "platform/zip/GatheredWrites.h"
#include "platform/zip/InPlaceRemoval.h"
#include "platform/zip/Overwrite.h"
#include "platform/zip/ZipEngine.h"
#include "platform/zip/ZipEngineCommon.h"
#include "platform/zip/ZipLayout.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kryzel::zipengine {
namespace {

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
        // The entries before the new ones keep their local headers: their records in the
        // new directory keep those headers' UTF-8 flag.
        if (!t->flush() || !zipAgreeUtf8Flags(t->fd, t->writeEnd, t->directoryAt, t->saved)
            || ::ftruncate(t->fd, off_t(t->writeEnd)) != 0)
            return fail(ZIP_ER_WRITE);
        t->writing = false;
        return 0;
    case ZIP_SOURCE_ROLLBACK_WRITE:
        // The old directory and end record back where they were, what was written past
        // the old end overwritten, the file cut to its old end: the archive as it was.
        if (t->writing) {
            t->pending.drop();
            (void)writeAt(t->fd, t->saved.data(), t->saved.size(), t->directoryAt);
            std::uint64_t done = 0;
            (void)overwriteRanges(t->fd, {{t->size, UINT64_MAX}}, std::max(t->passes, 1), nullptr, &done, 0);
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

} // namespace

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

} // namespace kryzel::zipengine
