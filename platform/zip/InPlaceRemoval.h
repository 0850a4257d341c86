#pragma once

#include "platform/zip/ZipEngine.h"

#include <zip.h>

#include <cstddef>
#include <vector>

// Removing entries in place, without a second copy of the archive.
namespace kryzel::zipengine {

// What a change in place (or in a copy) returns when the archive is not laid out for
// it: the caller rewrites the archive instead.
constexpr int kNotInPlace = -1;
// The end record without its comment.
constexpr std::size_t kEndRecordBytes = 22;

bool overwritesInPlace(int fd);
int deleteEntriesInPlace(const char *path, zip_t *za, const std::vector<zip_uint64_t> &indexes, int passes,
                         ZIPCMDSTRUCT *command);
int copyWithoutEntries(int source, int copy, zip_t *za, const std::vector<zip_uint64_t> &indexes,
                       ZIPCMDSTRUCT *command);

} // namespace kryzel::zipengine
