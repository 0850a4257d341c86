#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kryzel {

// True when the zip file holds an entry that its central directory leaves out: a local
// header lies outside every range the directory names (each listed entry's header and
// data, the directory, the end records). Such a zip is damaged; a reader sees fewer
// entries than it holds, and rewriting it would lose the rest. A directory that names
// nothing allows nothing but its end record (and comment). Bytes before the first
// listed entry (a self-extractor's stub) count only when a local header starts the
// file. False for a 0-byte file, and wherever the layout cannot be read with
// certainty: the zip reader then decides.
bool zipLeavesOutEntries(const QString &path);

// The stretches [first, second) of an old form of a zip (open as oldFd) that its new
// form (open as newFd) no longer holds: each entry of the old form for which the new
// one has no entry of the same stored name, CRC and sizes (removed or replaced), up to
// the next entry, and then the old directory and end records, which name them. Empty
// when the new form holds every entry. False when either layout cannot be read with
// certainty.
bool zipDroppedRanges(int oldFd, int newFd, std::vector<std::pair<std::uint64_t, std::uint64_t>> &dropped);

// Whether the zip open as fd lists an entry under one of the names (UTF-8, as the
// engine gives names back: a stored name without the UTF-8 flag that is not UTF-8 is
// read as Windows-1252). False when the layout cannot be read with certainty, or a
// record carries a name of another kind (a Unicode path field): *listed is then left
// alone.
bool zipListsAnyOf(int fd, const std::vector<std::string> &names, bool *listed);

// After a change that wrote the directory anew and left the entries before `before`
// where they were (their local headers unchanged): each record of such an entry whose
// UTF-8 flag (general purpose bit 11) differs from what its record in `old` (the old
// directory's records, as they stood in the file) said gets its local header's flag
// again. libzip writes the flag anew from the name (an ASCII name loses it). The zip
// open as fd is `size` bytes long; a layout that cannot be read with certainty is left
// alone. False when a write failed.
bool zipAgreeUtf8Flags(int fd, std::uint64_t size, std::uint64_t before, const std::vector<unsigned char> &old);

} // namespace kryzel
