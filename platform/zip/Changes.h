#pragma once

#include "platform/zip/ZipEngine.h"

// The changes dzip makes: files added, entries deleted, one or several in one writing.
namespace kryzel::zipengine {

int addFile(ZIPCMDSTRUCT *command);
int addFiles(ZIPCMDSTRUCT *command);
int deleteEntry(ZIPCMDSTRUCT *command);
int deleteEntries(ZIPCMDSTRUCT *command);

} // namespace kryzel::zipengine
