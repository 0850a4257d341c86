#include "platform/zip/Overwrite.h"

#include "platform/Files.h"
#include "platform/zip/ZipEngineCommon.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kryzel::zipengine {

// Overwrites the stretches with the wipe pattern, each pass over them all flushed;
// progress follows the bytes written over all passes.
bool overwriteRanges(int fd, const std::vector<Gap> &gaps, int passes, ZIPCMDSTRUCT *command, std::uint64_t *done,
                     std::uint64_t total)
{
    constexpr std::uint64_t kPiece = std::uint64_t(1) << 20;
    std::uint64_t largest = 0;
    for (const Gap &gap : gaps)
        largest = std::max(largest, gap.to > gap.from ? gap.to - gap.from : 0);
    if (largest == 0)
        return true;
    const std::vector<unsigned char> pattern(std::size_t(std::min(kPiece, largest)), 'X');
    for (int pass = 0; pass < passes; ++pass) {
        for (const Gap &gap : gaps) {
            for (std::uint64_t at = gap.from; at < gap.to;) {
                const std::size_t n = std::size_t(std::min<std::uint64_t>(pattern.size(), gap.to - at));
                if (!writeAt(fd, pattern.data(), n, at))
                    return false;
                at += n;
                *done += n;
                if (command && command->progress && total > 0)
                    command->progress(std::min(0.99, double(*done) / double(total)), command->progressContext);
            }
        }
        if (!syncFileData(fd)) {
            noteError(errno);
            return false;
        }
    }
    return true;
}

bool overwriteRange(int fd, std::uint64_t from, std::uint64_t to, int passes, ZIPCMDSTRUCT *command,
                    std::uint64_t *done, std::uint64_t total)
{
    return overwriteRanges(fd, {{from, to}}, passes, command, done, total);
}

bool overwriteWhole(int fd, std::uint64_t size, int passes)
{
    std::uint64_t done = 0;
    return overwriteRanges(fd, {{0, size}}, passes, nullptr, &done, 0);
}

// Overwrites what was written (and whatever else the file holds) and removes the file:
// a half-written copy may hold plain data. The engine's own copies get the clean-up's
// two passes at least.
void discardTemp(int dirFd, const std::string &name, int fd, std::uint64_t written, int passes)
{
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0)
        written = std::max(written, std::uint64_t(st.st_size));
    if (fd >= 0 && written > 0)
        (void)overwriteWhole(fd, written, std::max(passes, 2));
    ::unlinkat(dirFd, name.c_str(), 0);
}

// After a rename over the file open as `fd`: when no name holds its old form any more,
// that form is overwritten `passes` times (a private copy's blocks are not freed readable).
void wipeWhenUnlinked(int fd, int passes)
{
    struct stat st {};
    if (passes > 0 && fd >= 0 && ::fstat(fd, &st) == 0 && st.st_nlink == 0 && st.st_size > 0)
        (void)overwriteWhole(fd, std::uint64_t(st.st_size), passes);
}

} // namespace kryzel::zipengine
