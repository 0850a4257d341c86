#pragma once

#include <QString>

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

} // namespace kryzel
