#pragma once

#include "platform/SecretBytes.h"
#include "platform/zip/ZipEngineCommon.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kryzel::zipengine {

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

} // namespace kryzel::zipengine
