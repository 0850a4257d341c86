#include "platform/zip/RewriteTarget.h"

#include "platform/zip/ZipEngine.h"
#include "platform/zip/ZipEngineCommon.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kryzel::zipengine {
namespace {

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

} // namespace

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
int writeEmptyZip(const char *path, mode_t mode, int copyPasses)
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

} // namespace kryzel::zipengine
