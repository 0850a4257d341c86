#pragma once

#include "platform/zip/ZipEngine.h"

#include <cstdint>
#include <string>
#include <vector>

// Overwriting what a change frees: stretches of a file, a whole file, a copy that goes.
namespace kryzel::zipengine {

// A stretch of the file that a removal frees: [from, to).
struct Gap
{
    std::uint64_t from;
    std::uint64_t to;
};

// Overwrites the stretches, as far as the file holds them now, `passes` times with the
// wipe pattern; every pass is flushed, and a piece that fails does not stop the rest.
// False (the cause noted) when a write or a flush failed. Progress follows the bytes
// written over all passes.
bool overwriteRanges(int fd, const std::vector<Gap> &gaps, int passes, ZIPCMDSTRUCT *command, std::uint64_t *done,
                     std::uint64_t total);
bool overwriteRange(int fd, std::uint64_t from, std::uint64_t to, int passes, ZIPCMDSTRUCT *command,
                    std::uint64_t *done, std::uint64_t total);
// The whole file, as it is now.
bool overwriteWhole(int fd, int passes);
void discardTemp(int dirFd, const std::string &name, int fd, int passes = 2);
void wipeWhenUnlinked(int fd, int passes);

} // namespace kryzel::zipengine
