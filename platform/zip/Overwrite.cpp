#include "platform/zip/Overwrite.h"

#include "platform/Files.h"
#include "platform/zip/ZipEngineCommon.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kryzel::zipengine {

// Every path that frees the blocks of a plain copy (a new form that failed, an old form
// after a rename, the rollback of an in-place add, an extraction's temporary file, the
// tail an in-place removal cuts off) overwrites them here first. Only what the file holds
// now is written: a write past its end takes a new block (on a full disk it fails) while
// the blocks written before keep their bytes. A piece that fails does not stop the rest,
// and every pass is flushed, failed or not: pages overwritten but not flushed are dropped
// at a cut or an unlink, and the disk keeps the old bytes.
bool overwriteRanges(int fd, const std::vector<Gap> &gaps, int passes, ZIPCMDSTRUCT *command, std::uint64_t *done,
                     std::uint64_t total)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        noteError(errno);
        return false;
    }
    const std::uint64_t size = std::uint64_t(st.st_size);
    std::vector<Gap> held;
    held.reserve(gaps.size());
    std::uint64_t largest = 0;
    for (const Gap &gap : gaps) {
        const std::uint64_t to = std::min(gap.to, size);
        if (gap.from < to) {
            held.push_back({gap.from, to});
            largest = std::max(largest, to - gap.from);
        }
    }
    if (largest == 0 || passes <= 0)
        return true;
    constexpr std::uint64_t kPiece = std::uint64_t(1) << 20;
    const std::vector<unsigned char> pattern(std::size_t(std::min(kPiece, largest)), 'X');
    bool ok = true;
    int cause = 0;
    for (int pass = 0; pass < passes; ++pass) {
        for (const Gap &gap : held) {
            for (std::uint64_t at = gap.from; at < gap.to;) {
                const std::size_t n = std::size_t(std::min<std::uint64_t>(pattern.size(), gap.to - at));
                const int fault = overwriteFault() ? overwriteFault()(at) : 0;
                if (fault != 0 || !writeAt(fd, pattern.data(), n, at)) {
                    ok = false;
                    cause = cause != 0 ? cause : (fault != 0 ? fault : tLastError);
                }
                at += n;
                *done += n;
                if (command && command->progress && total > 0)
                    command->progress(std::min(0.99, double(*done) / double(total)), command->progressContext);
            }
        }
        if (!syncFileData(fd)) {
            ok = false;
            cause = cause != 0 ? cause : errno;
        }
    }
    if (!ok)
        noteError(cause);
    return ok;
}

bool overwriteRange(int fd, std::uint64_t from, std::uint64_t to, int passes, ZIPCMDSTRUCT *command,
                    std::uint64_t *done, std::uint64_t total)
{
    return overwriteRanges(fd, {{from, to}}, passes, command, done, total);
}

bool overwriteWhole(int fd, int passes)
{
    std::uint64_t done = 0;
    return overwriteRanges(fd, {{0, UINT64_MAX}}, passes, nullptr, &done, 0);
}

// Overwrites whatever the file holds (a half-written copy may hold plain data) and
// removes it. The engine's own copies get the clean-up's two passes at least.
void discardTemp(int dirFd, const std::string &name, int fd, int passes)
{
    if (fd >= 0)
        (void)overwriteWhole(fd, std::max(passes, 2));
    ::unlinkat(dirFd, name.c_str(), 0);
}

// After a rename over the file open as `fd`: when no name holds its old form any more,
// that form is overwritten `passes` times (a private copy's blocks are not freed readable).
void wipeWhenUnlinked(int fd, int passes)
{
    struct stat st {};
    if (passes > 0 && fd >= 0 && ::fstat(fd, &st) == 0 && st.st_nlink == 0)
        (void)overwriteWhole(fd, passes);
}

} // namespace kryzel::zipengine

namespace kryzel {

bool zipOverwriteHeld(int fd, const std::vector<std::pair<std::uint64_t, std::uint64_t>> &ranges, int passes,
                      int *systemError)
{
    using namespace zipengine;
    const int before = tLastError;
    tLastError = 0;
    std::vector<Gap> gaps;
    gaps.reserve(ranges.size());
    for (const auto &[from, to] : ranges)
        gaps.push_back({from, to});
    std::uint64_t done = 0;
    const bool ok = overwriteRanges(fd, gaps, passes, nullptr, &done, 0);
    if (systemError)
        *systemError = ok ? 0 : (tLastError != 0 ? tLastError : EIO);
    tLastError = before;
    return ok;
}

} // namespace kryzel
