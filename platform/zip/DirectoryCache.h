#pragma once

#include "platform/zip/ZipEngine.h"

// The listing: the entries' count and information, read from a cached directory.
namespace kryzel::zipengine {

int countEntries(UNZIPCMDSTRUCT *command);
int entryInfo(UNZIPCMDSTRUCT *command);
// Lets the cached directory go: the next walk through the entries reads it afresh.
void forgetDirectory();

} // namespace kryzel::zipengine
