#include "platform/zip/ZipEngineCommon.h"

#include "platform/Cp1252.h"
#include "platform/Files.h"
#include "platform/SecretBytes.h"

#include <QByteArray>
#include <QString>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

#include <unistd.h>

namespace kryzel::zipengine {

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

namespace {
std::atomic<std::uint64_t> gChanges{0};
} // namespace

std::uint64_t changeCount()
{
    return gChanges.load();
}

void noteChange()
{
    ++gChanges;
}

void noteError(int error)
{
    tLastError = error != 0 ? error : EIO;
}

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

std::function<int(std::uint64_t)> &overwriteFault()
{
    static std::function<int(std::uint64_t)> hook;
    return hook;
}

std::function<bool(std::uint64_t)> &moveFault()
{
    static std::function<bool(std::uint64_t)> hook;
    return hook;
}

// ---- whole reads and writes at an offset ---------------------------------------------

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

bool copyRange(int from, std::uint64_t fromAt, int to, std::uint64_t toAt, std::uint64_t size,
               const std::function<void(std::uint64_t copied)> &copied)
{
    constexpr std::uint64_t kStretch = std::uint64_t(64) << 20;
    std::uint64_t done = 0;
    while (done < size) {
        loff_t in = loff_t(fromAt + done);
        loff_t out = loff_t(toAt + done);
        const ssize_t n = ::copy_file_range(from, &in, to, &out, std::size_t(std::min(size - done, kStretch)), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::uint64_t(n);
        if (copied)
            copied(done);
    }
    if (done == size)
        return true;
    std::vector<unsigned char> piece(std::size_t(std::min<std::uint64_t>(size - done, std::uint64_t(1) << 20)));
    bool ok = true;
    while (ok && done < size) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(piece.size(), size - done));
        ok = readAt(from, piece.data(), n, fromAt + done) && writeAt(to, piece.data(), n, toAt + done);
        done += n;
        if (ok && copied)
            copied(done);
    }
    secureZero(piece.data(), piece.size());
    return ok;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
        && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
        && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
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

} // namespace kryzel::zipengine
