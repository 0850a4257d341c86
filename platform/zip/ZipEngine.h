#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The zip engine: two entry points, each driven by one command record, over libzip.
// dzip writes archives (add a file, delete an entry), dunzip reads them (count the
// entries, information on one entry, extract one entry). Both return a ZipResult, Ok
// on success.
//
// Texts in the records are zero-terminated UTF-8 (file names on this system) and stay
// valid until the call returns; a null pointer means no text. Entry names come back as
// UTF-8: a stored name with the UTF-8 flag is taken as UTF-8, one without it as UTF-8
// where its bytes are valid UTF-8, else as Windows-1252. An item that holds a blank is
// handed over in double quotes, and the engine takes the text inside them.

namespace kryzel {

// Operation codes of UNZIPCMDSTRUCT::function.
enum : std::int32_t {
    UnzipCountEntries = 1,
    UnzipEntryInfo = 2,
    UnzipExtractEntry = 8,
};

// Operation codes of ZIPCMDSTRUCT::function.
enum : std::int32_t {
    ZipDeleteEntry = 2,
    ZipAddFile = 4,
    ZipNoOperation = 6,
};

// The values the records carry in structSize.
enum : std::int32_t {
    UnzipCommandSize = 142,
    ZipCommandSize = 188,
};

// What the engine reports on one entry (operation UnzipEntryInfo).
struct ZIPINFO
{
    std::uint64_t uncompressedSize = 0;
    std::uint64_t compressedSize = 0;
    // "MM/DD/YY hh:mm:ss" in local time: month, day and year at characters 1-2, 4-5, 7-8.
    char dateTime[18] = {};
    std::string fileName;    // UTF-8
};

struct UNZIPCMDSTRUCT
{
    std::int32_t structSize = 0;
    std::int32_t function = 0;
    const char *zipFile = nullptr;       // the archive's path
    ZIPINFO *zipInfo = nullptr;          // filled by UnzipEntryInfo
    const char *fileSpec = nullptr;      // UnzipExtractEntry: the entry's name
    std::int64_t index = 0;              // UnzipEntryInfo: the entry's index from 0;
                                         // UnzipExtractEntry: >= 0 the entry at that place,
                                         // which must bear the name; -1 the first of it
    const char *destination = nullptr;   // UnzipExtractEntry: the target folder
    std::int64_t returnCount = 0;        // UnzipCountEntries: the number of entries
    std::int32_t decryptFlag = 0;        // 1: entries are read with the password
    const char *password = nullptr;
    // UnzipExtractEntry: called with the share of the entry written so far (0 to 1).
    void (*progress)(double done, void *context) = nullptr;
    void *progressContext = nullptr;
    // Set by the engine when the extraction failed: the system's error number of the step
    // that failed (0: none was given).
    std::int32_t systemError = 0;
};

struct ZIPCMDSTRUCT
{
    std::int32_t structSize = 0;
    std::int32_t function = 0;
    const char *zipFile = nullptr;       // the archive's path
    const char *itemList = nullptr;      // ZipAddFile: the file's path; ZipDeleteEntry: the name
    std::int32_t compressionLevel = 0;   // 0 stores, 1-9 deflates at that level (a large file
                                         // that does not shrink is stored)
    std::int32_t encryptFlag = 0;        // 1: the added file is protected with the password
    const char *password = nullptr;
    // ZipAddFile: the name to store the file under (folders included); none: its file name.
    const char *entryName = nullptr;
    // ZipAddFile, ZipDeleteEntry: called with the share of the archive written so far.
    void (*progress)(double done, void *context) = nullptr;
    void *progressContext = nullptr;
    // ZipDeleteEntry: the entry at this place of the directory (from 0), which must bear
    // the name given (two entries may share one); -1: the first entry of that name.
    std::int64_t entryIndex = -1;
    // ZipDeleteEntry on a private copy whose removed bytes must not stay readable: the
    // entries (one, or the items) are removed in place, what they leave behind
    // overwritten this many times (each pass flushed), instead of the whole archive being
    // rewritten. Entries stored last go this way everywhere, any failure leaving a valid
    // archive; ones that others follow only where the file system overwrites blocks in
    // place (ext2-4, XFS, tmpfs), the others moving down over them; a read or write error
    // during that move leaves an archive that no longer lists (its end record spoilt).
    // Zip64 archives are rewritten. 0: always rewritten.
    // ZipAddFile with items: > 0 marks such a private copy, whose new entries (names it
    // does not hold yet) are written after the last one where blocks are overwritten in
    // place, the directory rewritten after them; a failure puts the old directory back.
    std::int32_t overwritePasses = 0;
    // ZipAddFile, ZipDeleteEntry: itemCount > 0 changes several items in one writing of
    // the archive, in place of itemList and entryName: the files items[i] (stored under
    // entryNames[i] when that array and its text are given), or the entries of those
    // names. itemResults[i] (when given) gets each item's own result; an item that
    // cannot be added or found is left out and the others still go in. The call's
    // result is ZipEngineOk when the archive was written with the others; when the
    // writing fails, nothing changed and every item carries that result. The progress
    // of an add follows the bytes of the files added.
    const char *const *items = nullptr;
    const char *const *entryNames = nullptr;
    // ZipDeleteEntry with items: where given and entryIndexes[i] >= 0, item i is the
    // entry at that place of the directory, which must bear its name (as entryIndex).
    const std::int64_t *entryIndexes = nullptr;
    std::int32_t itemCount = 0;
    std::int32_t *itemResults = nullptr;
    // > 0: the zip is a private plain copy. When the engine writes the archive anew (a
    // new file beside it, renamed over it), the old form that no other name still holds
    // is overwritten this many times after the rename. Whatever the value, a new form
    // that fails is overwritten (at least twice) before it is removed.
    std::int32_t copyPasses = 0;
    // Set by the engine when the change failed: the system's error number of the step
    // that failed (0: none was given).
    std::int32_t systemError = 0;
};

// The engine's result numbers, as its steps return them; 0 is success.
enum : int {
    ZipEngineOk = 0,
    ZipEngineBadCommand = 1,     // wrong size, unknown operation, missing text
    ZipEngineNotAZip = 2,        // the file cannot be opened or read as a zip archive
    ZipEngineNoEntry = 3,        // no entry of that name or index
    ZipEngineUnsafeName = 4,     // the name would leave the target folder
    ZipEngineSourceFile = 5,     // the file to add cannot be opened as a regular file
    ZipEngineReadEntry = 6,      // an entry's data could not be read whole
    ZipEngineBadCrc = 7,         // an entry's data did not match its size and CRC
    ZipEngineWriteFile = 8,      // writing the target file or folder failed
    ZipEngineWriteZip = 9,       // changing the archive failed; it stays as it was (in
                                 // place: see ZIPCMDSTRUCT::overwritePasses)
    ZipEngineUnsupported = 10,   // the entry's encryption method cannot be read here
    ZipEngineOwnPassword = 11,   // the entry has a password of its own: none was given, or
                                 // the one given fails its check
    ZipEngineMethod = 12,        // the entry's compression method cannot be read here
};

// What an entry point did: the engine's result number, typed.
enum class [[nodiscard]] ZipResult : std::int32_t {
    Ok = ZipEngineOk,
    BadCommand = ZipEngineBadCommand,
    NotAZip = ZipEngineNotAZip,
    NoEntry = ZipEngineNoEntry,
    UnsafeName = ZipEngineUnsafeName,
    SourceFile = ZipEngineSourceFile,
    ReadEntry = ZipEngineReadEntry,
    BadCrc = ZipEngineBadCrc,
    WriteFile = ZipEngineWriteFile,
    WriteZip = ZipEngineWriteZip,
    Unsupported = ZipEngineUnsupported,
    OwnPassword = ZipEngineOwnPassword,
    Method = ZipEngineMethod,
};

ZipResult dzip(ZIPCMDSTRUCT *command);

// Extractions on this thread between the two calls read each archive's directory once
// (afresh when a change through the engine changed the file) and are not flushed one
// by one: the end flushes every file system written to, once. False when that flush
// failed (what was extracted may not be on the disk).
// A file extracted in such a run keeps a temporary name until a flush of many has put
// its data on the disk, and gets its name then (at the latest at the end).
void beginZipExtraction();
// systemError (when given) gets the cause of a failure (0: none given).
[[nodiscard]] bool endZipExtraction(int *systemError = nullptr);
// Whether something has the name the entry would be extracted to below destination (a
// link is not followed); in a run, also a file of the run that does not have its name
// yet. A folder the run made holds nothing but the run's files. False for a name that
// would not be extracted.
[[nodiscard]] bool zipTargetExists(const char *destination, const std::string &entryName);

// Overwrites the stretches [first, second) of the file open as fd, as far as the file
// holds them now (never past its end), `passes` times with the wipe pattern. A piece
// that cannot be written does not stop the rest, and every pass is flushed whether or
// not its writes all went, so that a cut or a removal after it never drops overwritten
// bytes. False when a write or a flush failed; systemError (when given) gets its cause.
// The engine frees the blocks of its own plain copies only after this.
[[nodiscard]] bool zipOverwriteHeld(int fd, const std::vector<std::pair<std::uint64_t, std::uint64_t>> &ranges,
                                    int passes, int *systemError = nullptr);

// For tests: asked before each piece (at most 1 MiB, at the place given) that an
// overwrite of a plain copy writes; a non-zero error number fails that write with it.
// An empty function ends the faults.
void setZipOverwriteFault(std::function<int(std::uint64_t offset)> hook);
// For tests: asked before each 1 MiB piece that an in-place removal moves is written
// (pieces counted from 0); true fails that write as an I/O error would. An empty
// function ends the faults.
void setZipMoveFault(std::function<bool(std::uint64_t piece)> hook);
// For tests: asked before the flush of a new form of an archive that is to take the old
// one's place, and before each flush of the file systems an extraction run wrote to; a
// non-zero error number fails the flush with it. An empty function ends the faults.
void setZipSyncFault(std::function<int()> hook);
// For tests: asked before each write the engine makes to a new form of an archive, to
// new entries written in place, or to an extracted file (with the place in that file);
// a non-zero error number fails that write with it. An empty function ends the faults.
void setZipWriteFault(std::function<int(std::uint64_t offset)> hook);
ZipResult dunzip(UNZIPCMDSTRUCT *command);

// True when a stored name may be written below a target folder: not empty, not
// absolute, and no part of it (split at "/" and "\") is "..".
bool zipEntryNameIsSafe(const std::string &name);

// The item as the engine reads it: a text with a blank that starts and ends with a
// double quote loses those two quotes; any other text stays as it is.
std::string zipUnquoteItem(const std::string &item);

} // namespace kryzel
