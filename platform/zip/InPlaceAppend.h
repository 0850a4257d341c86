#pragma once

#include <zip.h>

#include <functional>

// New entries written after the last one of an archive, in place.
namespace kryzel::zipengine {

int appendInPlace(const char *path, int passes, const std::function<bool(zip_t *, bool newOnly)> &put);

} // namespace kryzel::zipengine
