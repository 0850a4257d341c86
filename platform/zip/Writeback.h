#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <fcntl.h>

namespace kryzel::zipengine {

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

} // namespace kryzel::zipengine
