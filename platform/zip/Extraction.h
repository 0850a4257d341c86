#pragma once

#include "platform/zip/ZipEngine.h"

// Extracting entries, one at a time or in a batch (see beginZipExtraction).
namespace kryzel::zipengine {

int extractEntry(UNZIPCMDSTRUCT *command);

} // namespace kryzel::zipengine
