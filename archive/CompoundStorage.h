#pragma once

#include "wipe/Wipe.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace kryzel {

// The outcome of a compound-file operation: done, or failed with a text that begins
// "STG: " and names the element or file in quotes.
struct [[nodiscard]] StorageResult
{
    bool ok = true;
    QString error;
    // Done without a change: the caller chose to keep what was there.
    bool kept = false;

    explicit operator bool() const { return ok; }
    static StorageResult failure(const QString &text) { return {false, text}; }
    static StorageResult keptAsItWas() { return {true, QString(), true}; }
};

// Encrypted archives hidden inside a compound file (a Word or Excel document of the
// OLE kind, the carrier), over libgsf. The carrier's root holds the storage "Kryzel"
// (exact letter case) with one stream per archive, named after the archive's file
// name and holding its bytes unchanged.
//
// Every operation opens the carrier, works and closes it again, holding an advisory
// lock (flock: shared to read, exclusive to change) for its whole run. A change never
// edits the carrier in place: the whole document is copied, element by element with
// the class identifiers of the root and of every storage, into a new file in the
// carrier's folder (created exclusively), which is flushed and renamed over the
// carrier in one step. On any failure the carrier stays byte for byte as it was and
// the new file is removed. After every change the carrier's old form (which held every
// archive hidden in it then) is wiped once the new document is on the disk; `stop`
// (see WipeFile) may end that wipe early, leaving the old blocks unwiped.
//
// Each operation logs "hiding-<what>", "hiding-kept-<what>" or "hiding-not-<what>"
// with "<carrier path>|<stream name>" to the event log.
namespace CompoundStorage {

// The storage of the hidden archives.
QString storageName();
// The longest element name a compound file holds, in UTF-16 units.
constexpr int MaxNameLength = 31;

// Asked before something that is there is replaced (the hidden archive's name, or the
// path of the file); true replaces it, false keeps it and the operation changes
// nothing (its result is ok and kept). Without one, it is replaced.
using MayReplace = std::function<bool(const QString &existing)>;

// The names of the hidden archives in the storage's order; empty when the carrier has
// no storage "Kryzel" (one named so in another letter case is not ours).
StorageResult list(const QString &carrier, QStringList *names);

// Stores the archive file's bytes as the stream named after its file name; an existing
// archive of that name (in any letter case) is replaced once mayReplace allows it.
// Refused before anything is written: a name longer than 31 characters, and a carrier
// that holds an element named "Kryzel" in another letter case or as a stream.
StorageResult embed(const QString &carrier, const QString &archivePath, const MayReplace &mayReplace = {},
                    const WipeStop &stop = {});

// Copies the hidden archive `name` into `folder`/`name`; a file of that name is
// replaced once mayReplace allows it (the carrier itself never is). The name is
// refused when it is empty, ".", "..", or holds "/" or a NUL character.
StorageResult retrieve(const QString &carrier, const QString &name, const QString &folder,
                       const MayReplace &mayReplace = {});

// Removes the hidden archive `name` (an empty name too, when the carrier holds one)
// by rebuilding the carrier without it, and wipes the carrier's old form.
StorageResult remove(const QString &carrier, const QString &name, const WipeStop &stop = {});

} // namespace CompoundStorage

} // namespace kryzel
