#pragma once

#include "platform/Files.h"
#include "platform/SecretBytes.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#include <sys/stat.h>

// Reading an archive: a file read through a cache of its blocks.
namespace kryzel::zipengine {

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

zip_int64_t readingSideCall(std::uint64_t &at, std::uint64_t size, std::time_t mtime, zip_error_t *error, void *data,
                            zip_uint64_t length, zip_source_cmd_t cmd);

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

int openForReading(const char *path, ReadArchive &archive);

} // namespace kryzel::zipengine
