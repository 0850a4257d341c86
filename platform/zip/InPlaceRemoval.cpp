#include "platform/zip/InPlaceRemoval.h"

#include "platform/ByteOrder.h"
#include "platform/Files.h"
#include "platform/SecretBytes.h"
#include "platform/zip/Overwrite.h"
#include "platform/zip/Writeback.h"
#include "platform/zip/ZipEngineCommon.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace kryzel::zipengine {
namespace {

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

} // namespace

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

namespace {

// What a removal changes (see planRemoval).
struct RemovalPlan
{
    std::vector<Gap> gaps;
    std::uint64_t directoryAt = 0;
    std::uint64_t directorySize = 0;
    std::uint64_t end = 0;   // the file's size
    std::vector<unsigned char> fresh;
    std::size_t freshDirectorySize = 0;
    bool storedLast = false;   // one stretch, reaching to the directory
};

// What a removal of the entries of `indexes` (central-directory order, each once) from
// the zip open as fd changes: the stretches they leave (file order, neighbours joined),
// each reaching to the next entry's data or the directory, and the new directory and end
// record (`fresh`: the records of the entries that stay, naming their places once the
// stretches are gone, then the end record, whose directory offset the writer sets; the
// comment goes with it). kNotInPlace when the zip is laid out otherwise (zip64, a comment
// that does not end the file, data after the directory, entries sharing data).
int planRemoval(int fd, zip_t *za, const std::vector<zip_uint64_t> &indexes, RemovalPlan &plan)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return kNotInPlace;
    const std::uint64_t end = std::uint64_t(st.st_size);
    constexpr std::size_t kEnd = kEndRecordBytes;
    if (end < kEnd || indexes.empty())
        return kNotInPlace;
    // The end record, found from the back; the file must end with it and its comment.
    const std::size_t tailSize = std::size_t(std::min<std::uint64_t>(end, kEnd + 0xFFFF));
    std::vector<unsigned char> tail(tailSize);
    if (!readAt(fd, tail.data(), tailSize, end - tailSize))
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
        if (!readAt(fd, locator, 4, endRecord - 20) || loadLittle32(locator) == 0x07064b50)
            return kNotInPlace;   // zip64
    }
    std::vector<unsigned char> directory(directorySize);
    if (!readAt(fd, directory.data(), directorySize, directoryAt))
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
        if (!readAt(fd, local, 4, from) || loadLittle32(local) != 0x04034b50)
            return kNotInPlace;
        if (!gaps.empty() && gaps.back().to == from)
            gaps.back().to = to;
        else
            gaps.push_back({from, to});
    }
    const bool storedLast = gaps.size() == 1 && gaps.front().to == directoryAt;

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
    plan.gaps = std::move(gaps);
    plan.directoryAt = directoryAt;
    plan.directorySize = directorySize;
    plan.end = end;
    plan.fresh = std::move(fresh);
    plan.freshDirectorySize = freshDirectorySize;
    plan.storedLast = storedLast;
    return ZipEngineOk;
}

} // namespace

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
// entries move leaves an archive that no longer lists. kNotInPlace when the archive is
// laid out otherwise (see planRemoval): the caller rewrites it instead.
int deleteEntriesInPlace(const char *path, zip_t *za, const std::vector<zip_uint64_t> &indexes, int passes,
                         ZIPCMDSTRUCT *command)
{
    UniqueFd fd(::open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    RemovalPlan plan;
    if (!fd || passes <= 0 || planRemoval(fd.get(), za, indexes, plan) != ZipEngineOk
        || (!plan.storedLast && !overwritesInPlace(fd.get())))
        return kNotInPlace;
    const std::vector<Gap> &gaps = plan.gaps;
    const std::uint64_t end = plan.end;
    std::vector<unsigned char> &fresh = plan.fresh;
    unsigned char *freshEnd = fresh.data() + plan.freshDirectorySize;
    if (!plan.storedLast)
        return moveEntriesDown(fd.get(), gaps, plan.directoryAt, plan.directorySize, end, fresh,
                               plan.freshDirectorySize, passes, command);

    const std::uint64_t removedOffset = gaps.front().from;
    const std::uint64_t newEnd = removedOffset + fresh.size();
    const std::uint64_t total = (end - removedOffset + fresh.size()) * std::uint64_t(passes);
    std::uint64_t done = 0;
    // 1. The new directory after the old end: valid without the entries.
    storeLittle32(freshEnd + 16, std::uint32_t(std::min<std::uint64_t>(end, 0xFFFFFFFEu)));
    if (end > 0xFFFFFFFEu || !writeAt(fd.get(), fresh.data(), fresh.size(), end)) {
        // What part of it went in names the entries: overwritten before the cut.
        (void)overwriteRange(fd.get(), end, UINT64_MAX, passes, nullptr, &done, 0);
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

// Writes into `copy` (an empty file) the zip open as `source` without the entries of
// `indexes`: what stays, moved down over what goes, then the new directory. The
// entries' bytes never reach the copy. kNotInPlace when the zip is laid out otherwise
// (see planRemoval) or a write failed.
int copyWithoutEntries(int source, int copy, zip_t *za, const std::vector<zip_uint64_t> &indexes,
                       ZIPCMDSTRUCT *command)
{
    RemovalPlan plan;
    if (planRemoval(source, za, indexes, plan) != ZipEngineOk)
        return kNotInPlace;
    std::uint64_t freed = 0;
    for (const Gap &gap : plan.gaps)
        freed += gap.to - gap.from;
    const std::uint64_t total = plan.directoryAt - freed;
    std::uint64_t out = 0;
    std::uint64_t from = 0;
    for (std::size_t g = 0; g <= plan.gaps.size(); ++g) {
        const std::uint64_t stop = g < plan.gaps.size() ? plan.gaps[g].from : plan.directoryAt;
        if (!copyRange(source, from, copy, out, stop - from, [&](std::uint64_t copied) {
                if (command->progress && total > 0)
                    command->progress(std::min(0.99, double(out + copied) / double(total)), command->progressContext);
            }))
            return kNotInPlace;
        out += stop - from;
        if (g < plan.gaps.size())
            from = plan.gaps[g].to;
    }
    storeLittle32(plan.fresh.data() + plan.freshDirectorySize + 16, std::uint32_t(out));
    return writeAt(copy, plan.fresh.data(), plan.fresh.size(), out) ? ZipEngineOk : kNotInPlace;
}

} // namespace kryzel::zipengine
