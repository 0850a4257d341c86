#pragma once

#include "archive/ZipAdapter.h"

#include <vector>

namespace kryzel {

// The archive list's comparison: Item1 against Item2 by column 0 Name, 1 TimeStamp,
// 2 Uncompressed, 3 Compressed or 4 Saved. Below 0 when Item1 goes first, above 0 when
// after, 0 when equal; the ReverseSort setting flips the sign. A missing row or a column
// outside 0-4 compares equal. A value that cannot be read (a time stamp that is no valid
// date, a row without a Saved text) compares equal and sets *failed.
//
// Names compare as bytes (UTF-8, unsigned; a prefix first). Time stamps compare by
// date only; two-digit years 80-99 are 1980-1999 and 00-79 are 2000-2079, the range of
// zip dates. Sizes compare as unsigned 64-bit numbers; Saved is read as a signed 32-bit
// number and compared as an unsigned one, so a negative percentage counts as larger.
int CompareArchiveItems(const ArchiveItem *item1, const ArchiveItem *item2, int column,
                        bool *failed = nullptr);

// Sorts the rows by the column with CompareArchiveItems, keeping the order of rows that
// compare equal. False when any comparison failed.
[[nodiscard]] bool SortArchiveItems(std::vector<ArchiveItem> &rows, int column);

} // namespace kryzel
