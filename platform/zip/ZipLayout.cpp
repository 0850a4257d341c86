#include "platform/zip/ZipLayout.h"

#include "platform/ByteOrder.h"
#include "platform/Cp1252.h"
#include "platform/Files.h"
#include "platform/zip/ZipEngineCommon.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace kryzel {
namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kDirectoryRecord = 0x02014b50;
constexpr std::uint32_t kEndRecord = 0x06054b50;
constexpr std::uint32_t kZip64EndRecord = 0x06064b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint64_t kEndRecordBytes = 22;
constexpr std::uint64_t kLocalHeaderBytes = 30;
constexpr std::uint16_t kUtf8Flag = 0x0800;   // general purpose bit 11: the name is UTF-8

std::uint64_t loadLittle64(const unsigned char *p)
{
    return std::uint64_t(loadLittle32(p)) | std::uint64_t(loadLittle32(p + 4)) << 32;
}

bool readAt(int fd, void *data, std::size_t size, std::uint64_t offset)
{
    std::size_t got = 0;
    return readFullAt(fd, data, size, offset, &got) && got == size;
}

// What the end records say.
struct Directory
{
    std::uint64_t endRecord = 0;     // where the end record starts
    std::uint64_t tailEnd = 0;       // the end of its comment
    std::uint64_t tailStart = 0;     // the first byte of the end records (zip64 included)
    std::uint64_t entries = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    bool allZero = false;            // counts, size and offset all 0, one disk
};

// The end record, found from the back: the last one whose comment reaches the end of
// the file, else the last one that fits.
bool findEndRecord(int fd, std::uint64_t fileSize, Directory &dir)
{
    if (fileSize < kEndRecordBytes)
        return false;
    const std::size_t tailSize = std::size_t(std::min<std::uint64_t>(fileSize, kEndRecordBytes + 0xFFFF));
    std::vector<unsigned char> tail(tailSize);
    if (!readAt(fd, tail.data(), tailSize, fileSize - tailSize))
        return false;
    const std::uint64_t base = fileSize - tailSize;
    std::size_t found = tailSize;
    for (std::size_t at = tailSize - kEndRecordBytes + 1; at-- > 0;) {
        if (loadLittle32(tail.data() + at) != kEndRecord)
            continue;
        if (at + kEndRecordBytes + loadLittle16(tail.data() + at + 20) == tailSize) {
            found = at;
            break;
        }
        if (found == tailSize)
            found = at;
    }
    if (found == tailSize)
        return false;
    const unsigned char *e = tail.data() + found;
    dir.endRecord = base + found;
    dir.tailStart = dir.endRecord;
    dir.tailEnd = std::min<std::uint64_t>(fileSize, dir.endRecord + kEndRecordBytes + loadLittle16(e + 20));
    dir.entries = loadLittle16(e + 10);
    dir.size = loadLittle32(e + 12);
    dir.offset = loadLittle32(e + 16);
    dir.allZero = true;
    for (int at = 4; at < 20; at += 2)
        dir.allZero = dir.allZero && loadLittle16(e + at) == 0;
    return true;
}

// The zip64 end record, where the locator before the end record names one.
bool readZip64(int fd, std::uint64_t fileSize, Directory &dir)
{
    if (dir.endRecord < 20)
        return true;
    unsigned char locator[20];
    if (!readAt(fd, locator, sizeof locator, dir.endRecord - 20) || loadLittle32(locator) != kZip64Locator)
        return true;
    const std::uint64_t at = loadLittle64(locator + 8);
    unsigned char record[56];
    if (at > fileSize || fileSize - at < sizeof record || !readAt(fd, record, sizeof record, at)
        || loadLittle32(record) != kZip64EndRecord)
        return false;
    dir.entries = loadLittle64(record + 32);
    dir.size = loadLittle64(record + 40);
    dir.offset = loadLittle64(record + 48);
    dir.tailStart = std::min(at, dir.endRecord - 20);
    dir.allZero = false;
    return true;
}

using Range = std::pair<std::uint64_t, std::uint64_t>;   // [first, second)

// One record of the central directory: where its entry begins and what it holds.
struct Record
{
    std::uint64_t at = 0;       // where the record lies in the file
    std::uint16_t flags = 0;    // general purpose flags
    std::uint64_t offset = 0;
    std::uint64_t compressed = 0;
    std::uint64_t uncompressed = 0;
    std::uint32_t crc = 0;
    std::string name;   // as stored
    bool utf8 = false;          // general purpose bit 11
    bool unicodePath = false;   // a Unicode path extra field names it otherwise
};

// The records the directory lists, values too large for their field taken from the zip64
// extra field. False when a record is not where the directory says or names a place
// outside the file.
bool readRecords(int fd, std::uint64_t fileSize, const Directory &dir, std::vector<Record> &out)
{
    std::vector<unsigned char> records(std::size_t(dir.size));
    if (!readAt(fd, records.data(), records.size(), dir.offset))
        return false;
    out.reserve(std::size_t(std::min<std::uint64_t>(dir.entries, records.size() / 46)));
    std::size_t pos = 0;
    for (std::uint64_t i = 0; i < dir.entries; ++i) {
        if (pos + 46 > records.size() || loadLittle32(records.data() + pos) != kDirectoryRecord)
            return false;
        const unsigned char *r = records.data() + pos;
        const std::size_t nameSize = loadLittle16(r + 28);
        const std::size_t extraSize = loadLittle16(r + 30);
        const std::size_t size = 46 + nameSize + extraSize + loadLittle16(r + 32);
        if (pos + size > records.size())
            return false;
        Record record;
        record.at = dir.offset + pos;
        record.flags = loadLittle16(r + 8);
        record.crc = loadLittle32(r + 16);
        record.uncompressed = loadLittle32(r + 24);
        record.compressed = loadLittle32(r + 20);
        record.offset = loadLittle32(r + 42);
        record.name.assign(reinterpret_cast<const char *>(r + 46), nameSize);
        record.utf8 = (record.flags & kUtf8Flag) != 0;
        // Values too large for their field stand in the zip64 extra field, in this order.
        const unsigned char *extra = r + 46 + nameSize;
        for (std::size_t e = 0; e + 4 <= extraSize;) {
            const std::uint16_t id = loadLittle16(extra + e);
            const std::size_t length = loadLittle16(extra + e + 2);
            if (e + 4 + length > extraSize)
                break;
            if (id == 0x7075)
                record.unicodePath = true;
            if (id == 0x0001) {
                const unsigned char *v = extra + e + 4;
                const unsigned char *stop = v + length;
                for (std::uint64_t *field : {&record.uncompressed, &record.compressed, &record.offset}) {
                    if (*field != 0xFFFFFFFF)
                        continue;
                    if (stop - v < 8)
                        break;
                    *field = loadLittle64(v);
                    v += 8;
                }
            }
            e += 4 + length;
        }
        if (record.offset > fileSize || fileSize - record.offset < kLocalHeaderBytes)
            return false;
        out.push_back(std::move(record));
        pos += size;
    }
    return true;
}

// The directory of the zip open as fd, `fileSize` bytes long, as its end records give
// it; false where it cannot be read with certainty.
bool readDirectory(int fd, std::uint64_t fileSize, Directory &dir)
{
    if (!findEndRecord(fd, fileSize, dir))
        return false;
    if (dir.entries == 0 && dir.size == 0)
        return true;
    return readZip64(fd, fileSize, dir) && dir.offset <= dir.tailStart && dir.size <= dir.tailStart - dir.offset
        && dir.size <= (std::uint64_t(1) << 32);
}

// Each listed entry's local header and data. False when a record or header is not
// where the directory says.
bool entryRanges(int fd, std::uint64_t fileSize, const Directory &dir, std::vector<Range> &ranges)
{
    std::vector<Record> records;
    if (!readRecords(fd, fileSize, dir, records))
        return false;
    for (const Record &record : records)
        ranges.emplace_back(record.offset, record.compressed);
    // The local headers in file order, read together where they lie close (a piece of
    // at most 1 MiB holds many small entries' headers): each range becomes the header
    // and the data.
    std::sort(ranges.begin(), ranges.end());
    constexpr std::uint64_t kPiece = std::uint64_t(1) << 20;
    std::vector<unsigned char> piece;
    std::uint64_t pieceAt = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const std::uint64_t offset = ranges[i].first;
        if (piece.empty() || offset < pieceAt || offset + kLocalHeaderBytes > pieceAt + piece.size()) {
            std::size_t last = i;
            while (last + 1 < ranges.size() && ranges[last + 1].first + kLocalHeaderBytes <= offset + kPiece)
                ++last;
            piece.resize(std::size_t(ranges[last].first + kLocalHeaderBytes - offset));
            pieceAt = offset;
            if (!readAt(fd, piece.data(), piece.size(), pieceAt))
                return false;
        }
        const unsigned char *local = piece.data() + (offset - pieceAt);
        if (loadLittle32(local) != kLocalHeader)
            return false;
        const std::uint64_t header = kLocalHeaderBytes + loadLittle16(local + 26) + loadLittle16(local + 28);
        const std::uint64_t end = offset + header + std::min(ranges[i].second, fileSize);
        ranges[i].second = std::min(end, fileSize);
    }
    return true;
}

// Whether [from, to) holds a local header that fits in it whole, with a name.
bool gapHoldsLocalHeader(int fd, std::uint64_t from, std::uint64_t to)
{
    if (to - from < kLocalHeaderBytes)
        return false;
    constexpr std::size_t kPiece = std::size_t(1) << 20;
    std::vector<unsigned char> piece;
    for (std::uint64_t at = from; at + kLocalHeaderBytes <= to;) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(kPiece, to - at));
        piece.resize(n);
        if (!readAt(fd, piece.data(), n, at))
            return false;
        for (std::size_t i = 0; i + kLocalHeaderBytes <= n; ++i) {
            if (loadLittle32(piece.data() + i) != kLocalHeader)
                continue;
            const std::uint64_t nameSize = loadLittle16(piece.data() + i + 26);
            if (nameSize > 0 && at + i + kLocalHeaderBytes + nameSize <= to)
                return true;
        }
        if (n < kPiece)
            break;
        at += n - (kLocalHeaderBytes - 1);   // a header across two pieces is seen whole
    }
    return false;
}

} // namespace

bool zipLeavesOutEntries(const QString &path)
{
    struct stat st {};
    UniqueFd fd(openRegularFile(path, &st));
    if (!fd || st.st_size == 0)
        return false;
    const std::uint64_t fileSize = std::uint64_t(st.st_size);
    Directory dir;
    if (!readDirectory(fd.get(), fileSize, dir))
        return false;
    if (dir.entries == 0 && dir.size == 0) {
        // Names nothing: anything but the end record and its comment was left out.
        return !dir.allZero || dir.endRecord != 0 || dir.tailEnd != fileSize;
    }

    std::vector<Range> ranges;
    if (!entryRanges(fd.get(), fileSize, dir, ranges))
        return false;
    std::sort(ranges.begin(), ranges.end());
    // A local header that starts the file, ahead of every listed entry.
    unsigned char first[4];
    if ((ranges.empty() || ranges.front().first > 0) && readAt(fd.get(), first, 4, 0)
        && loadLittle32(first) == kLocalHeader)
        return true;
    ranges.emplace_back(dir.offset, dir.offset + dir.size);
    ranges.emplace_back(dir.tailStart, dir.tailEnd);
    std::sort(ranges.begin(), ranges.end());
    // The gaps between the named ranges, from the first listed entry on.
    std::uint64_t covered = ranges.front().first;
    for (const Range &range : ranges) {
        if (range.first > covered && gapHoldsLocalHeader(fd.get(), covered, range.first))
            return true;
        covered = std::max(covered, range.second);
    }
    return covered < fileSize && gapHoldsLocalHeader(fd.get(), covered, fileSize);
}

} // namespace kryzel

namespace kryzel {

bool zipDroppedRanges(int oldFd, int newFd, std::vector<std::pair<std::uint64_t, std::uint64_t>> &dropped)
{
    dropped.clear();
    struct stat oldSt {};
    struct stat newSt {};
    if (::fstat(oldFd, &oldSt) != 0 || ::fstat(newFd, &newSt) != 0)
        return false;
    const std::uint64_t oldSize = std::uint64_t(oldSt.st_size);
    const std::uint64_t newSize = std::uint64_t(newSt.st_size);
    if (oldSize == 0)
        return true;
    Directory oldDir;
    Directory newDir;
    if (!readDirectory(oldFd, oldSize, oldDir))
        return false;
    if (newSize > 0 && !readDirectory(newFd, newSize, newDir))
        return false;
    // A new form whose directory begins with the old one's records, byte for byte (new
    // entries added after the last), holds every entry where it was.
    if (newSize > 0 && oldDir.entries <= newDir.entries && oldDir.size <= newDir.size && oldDir.size > 0) {
        std::vector<unsigned char> oldBytes(std::size_t(oldDir.size));
        std::vector<unsigned char> newBytes(std::size_t(oldDir.size));
        if (readAt(oldFd, oldBytes.data(), oldBytes.size(), oldDir.offset)
            && readAt(newFd, newBytes.data(), newBytes.size(), newDir.offset) && oldBytes == newBytes) {
            std::vector<Record> oldRecords;
            if (!readRecords(oldFd, oldSize, oldDir, oldRecords))
                return false;
            return true;
        }
    }
    std::vector<Record> oldRecords;
    std::vector<Record> newRecords;
    if (!readRecords(oldFd, oldSize, oldDir, oldRecords))
        return false;
    if (newSize > 0 && !readRecords(newFd, newSize, newDir, newRecords))
        return false;
    // What the new form holds, by stored name, CRC and sizes (two entries may share them).
    struct Key
    {
        const Record *record;
        bool operator==(const Key &other) const
        {
            const Record &a = *record;
            const Record &b = *other.record;
            return a.crc == b.crc && a.compressed == b.compressed && a.uncompressed == b.uncompressed
                && a.name == b.name;
        }
    };
    struct KeyHash
    {
        std::size_t operator()(const Key &key) const
        {
            const Record &r = *key.record;
            return std::hash<std::string>()(r.name) ^ (std::size_t(r.crc) * 0x9E3779B97F4A7C15ull)
                ^ std::size_t(r.compressed * 31 + r.uncompressed);
        }
    };
    std::unordered_map<Key, std::size_t, KeyHash> held;
    held.reserve(newRecords.size());
    for (const Record &record : newRecords)
        ++held[Key{&record}];
    std::vector<bool> gone(oldRecords.size(), false);
    bool any = false;
    for (std::size_t i = 0; i < oldRecords.size(); ++i) {
        const auto it = held.find(Key{&oldRecords[i]});
        if (it != held.end() && it->second > 0) {
            --it->second;
            continue;
        }
        gone[i] = true;
        any = true;
    }
    if (!any)
        return true;
    // Each entry that went reaches to the next entry's start (a data descriptor included),
    // or to the directory; the directory and end records name them all.
    std::vector<std::uint64_t> starts;
    starts.reserve(oldRecords.size() + 1);
    for (const Record &record : oldRecords)
        starts.push_back(record.offset);
    starts.push_back(std::min(oldDir.offset, oldDir.tailStart));
    std::sort(starts.begin(), starts.end());
    for (std::size_t i = 0; i < oldRecords.size(); ++i) {
        if (!gone[i])
            continue;
        const std::uint64_t from = oldRecords[i].offset;
        const auto next = std::upper_bound(starts.begin(), starts.end(), from);
        const std::uint64_t to = next != starts.end() ? *next : oldSize;
        dropped.emplace_back(from, std::max(to, std::min(oldSize, from + kLocalHeaderBytes)));
    }
    dropped.emplace_back(std::min(oldDir.offset, oldDir.tailStart), oldSize);
    std::sort(dropped.begin(), dropped.end());
    return true;
}

} // namespace kryzel

namespace kryzel {

bool zipListsAnyOf(int fd, const std::vector<std::string> &names, bool *listed)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    const std::uint64_t size = std::uint64_t(st.st_size);
    Directory dir;
    std::vector<Record> records;
    if (size == 0 || !readDirectory(fd, size, dir) || !readRecords(fd, size, dir, records))
        return false;
    for (const Record &record : records) {
        if (record.unicodePath)
            return false;
        std::string name = record.name;
        if (!record.utf8 && !zipengine::isUtf8(name)) {
            const QByteArray utf8 = fromCp1252(QByteArray(name.data(), qsizetype(name.size()))).toUtf8();
            name.assign(utf8.constData(), std::size_t(utf8.size()));
        }
        if (std::find(names.begin(), names.end(), name) != names.end()) {
            *listed = true;
            return true;
        }
    }
    *listed = false;
    return true;
}

} // namespace kryzel

namespace kryzel {

bool zipAgreeUtf8Flags(int fd, std::uint64_t size, std::uint64_t before, const std::vector<unsigned char> &old)
{
    // The flags the records had, by the place of their entries.
    std::unordered_map<std::uint64_t, std::uint16_t> had;
    for (std::size_t pos = 0; pos + 46 <= old.size() && loadLittle32(old.data() + pos) == kDirectoryRecord;) {
        const unsigned char *r = old.data() + pos;
        had.emplace(loadLittle32(r + 42), loadLittle16(r + 8));
        pos += 46 + std::size_t(loadLittle16(r + 28)) + loadLittle16(r + 30) + loadLittle16(r + 32);
    }
    Directory dir;
    std::vector<Record> records;
    if (size == 0 || !readDirectory(fd, size, dir) || !readRecords(fd, size, dir, records))
        return true;
    for (const Record &record : records) {
        const auto it = had.find(record.offset);
        if (record.offset + kLocalHeaderBytes > before || it == had.end()
            || ((it->second ^ record.flags) & kUtf8Flag) == 0)
            continue;
        unsigned char local[kLocalHeaderBytes];
        if (!readAt(fd, local, sizeof local, record.offset) || loadLittle32(local) != kLocalHeader)
            continue;
        const std::uint16_t localFlag = loadLittle16(local + 6) & kUtf8Flag;
        if ((record.flags & kUtf8Flag) == localFlag)
            continue;
        unsigned char flags[2];
        storeLittle16(flags, std::uint16_t((record.flags & ~kUtf8Flag) | localFlag));
        if (!zipengine::faultableWriteAt(fd, flags, sizeof flags, record.at + 8))
            return false;
    }
    return true;
}

} // namespace kryzel
