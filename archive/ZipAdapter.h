#pragma once

#include "platform/zip/ZipEngine.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace kryzel {

// One listed entry: the five columns of an archive window's list.
struct ArchiveItem
{
    QString Name;            // "Name", the row's caption
    QString TimeStamp;       // "TimeStamp", as the engine gives it ("MM/DD/YY hh:mm:ss")
    QString Uncompressed;    // "Uncompressed", unsigned decimal
    QString Compressed;      // "Compressed", unsigned decimal
    QString Saved;           // "Saved", e.g. "75%" or "-20%"; empty when HasSaved is false
    bool HasSaved = false;   // false: the row has no fifth cell (a size is 0)
    quint64 UncompressedSize = 0;
    quint64 CompressedSize = 0;
    qint64 Index = -1;       // the entry's place in the zip's directory, from 0
};

// The four operations on one zip file: a plain ".zip" archive, or the working zip of a
// ".kzd" archive (encrypted true: every entry is protected with the archive password).
// Each shows its own failure message and returns true when it succeeded.

// Refills rows with the zip's entries. When the listing fails the rows stay as they
// were; when the information on one entry fails, the rows read so far stay and the
// result is true.
[[nodiscard]] bool ListArchive(const QString &zipPath, std::vector<ArchiveItem> &rows, bool encrypted);

// Adds an existing file under its file name, replacing an entry of that name. True
// once the zip was written and closed.
[[nodiscard]] bool AddToZip(const QString &zipPath, const QString &filePath, bool encrypted);
// The same under the given stored name (folders included), replacing an entry of it.
[[nodiscard]] bool AddToZip(const QString &zipPath, const QString &filePath, const QString &entryName,
                               bool encrypted);

// Adds several files in one writing of the zip: each under entryNames[i] when given and
// not empty, else under its file name. done[i] tells whether file i went in; each that
// did not gets message 1166 (a file that cannot be read is left out, the others still
// go in). True when all went in. An encrypted archive's zip is a private copy: new
// names go after its last entry in place where they can (mayAppendInPlace false: never;
// the zip is then rewritten and its old form left for the caller).
[[nodiscard]] bool AddManyToZip(const QString &zipPath, const QStringList &filePaths, const QStringList &entryNames,
                                bool encrypted, std::vector<bool> &done, bool mayAppendInPlace = true);

// Deletes several entries in one change of the zip; done[i] tells whether entry i went.
// Where indexes[i] is given and not -1, entry i is the one listed at that place (it must
// bear the name). Each that did not go gets message 1172. True when all went.
[[nodiscard]] bool DeleteManyFromZip(const QString &zipPath, const QStringList &entryNames, bool encrypted,
                                     std::vector<bool> &done, const std::vector<qint64> &indexes = {});

// Writes the entry, under its name, into the zip file's own folder, replacing a file of
// that name there only once the entry was read whole and its CRC matched.
[[nodiscard]] bool ExtractFromZip(const QString &zipPath, const QString &entryName, bool encrypted);

// The same, into the given target folder; where index is not -1, the entry listed at
// that place (it must bear the name), else the first of that name.
[[nodiscard]] bool ExtractFromZip(const QString &zipPath, const QString &entryName, bool encrypted,
                                   const QString &targetFolder, qint64 index = -1);
// Whether something (a link included) has the name the entry would get in the target
// folder; within an ExtractionRun, also a file the run extracted that has not got its
// name yet.
[[nodiscard]] bool ExtractionTargetExists(const QString &targetFolder, const QString &entryName);

// Why entries of a zip made elsewhere could not be read here.
enum class UnreadableCause {
    OwnPassword,   // the entry has a password of its own (or one this library cannot use)
    Method,        // the entry uses a compression method this library cannot read
};
struct UnreadableEntries
{
    UnreadableCause cause;
    QStringList names;   // in the order met
};

// Extractions while one lives (on this thread) read the zip's directory once and are
// flushed together at the end: no per-file flush. Each extracted file still appears
// under its name only once read whole and checked. An entry that cannot be read for
// one of the causes above gets no message of its own: the run gathers them by cause,
// for its caller to tell once.
class ExtractionRun
{
public:
    ExtractionRun();
    ~ExtractionRun();
    ExtractionRun(const ExtractionRun &) = delete;
    ExtractionRun &operator=(const ExtractionRun &) = delete;
    // Flushes what was extracted; false (after message 1169) when that failed.
    [[nodiscard]] bool finish();
    // The entries refused so far, one group per cause, in the order the causes came.
    const std::vector<UnreadableEntries> &unreadable() const { return m_unreadable; }
    void noteUnreadable(UnreadableCause cause, const QString &name);
    // Folders found usable in this run are not looked at again for each entry.
    bool knowsUsable(const QString &folder) const { return m_usable.contains(folder); }
    void noteUsable(const QString &folder) { m_usable.insert(folder); }

private:
    bool m_open = true;
    ExtractionRun *m_outer = nullptr;
    std::vector<UnreadableEntries> m_unreadable;
    QSet<QString> m_usable;
};

// The cause the system gave for this thread's last failed extraction (its error number,
// as for a full disk; 0: none given, as for a damaged entry).
int lastZipFailureCause();

// Deletes the entry: the one listed at index when it is not -1 (it must bear the name),
// else the first of that name. Deleting the last entry leaves a valid zip without
// entries.
[[nodiscard]] bool DeleteFromZip(const QString &zipPath, const QString &entryName, bool encrypted,
                                 qint64 index = -1);

// The records as the operations start them: the fixed values, and for an encrypted
// archive the flag and the archive password (valid until the next Init call).
void InitUnzipCommand(UNZIPCMDSTRUCT &command, bool encrypted);
void InitZipCommand(ZIPCMDSTRUCT &command, bool encrypted);

// The folder part of a path: up to and including its last "/"; empty without one.
QString ArchiveFolder(const QString &path);

// An item with a blank goes to the engine in double quotes; any other as it stands.
QString QuoteZipItem(const QString &item);

// 100 - (compressed / uncompressed) * 100 in double precision, truncated toward zero,
// with "%"; empty when either size is 0.
QString SavedText(quint64 uncompressed, quint64 compressed);

// The engine the operations call. Tests put a recording fake in its place; a default
// (empty) value puts the real engine back.
struct ZipEngineCalls
{
    std::function<ZipResult(ZIPCMDSTRUCT *)> dzip;
    std::function<ZipResult(UNZIPCMDSTRUCT *)> dunzip;
};
void setZipEngine(ZipEngineCalls calls);

// Called with the share of one add, extract or delete done so far (0 to 1) while the
// engine works on a long file; an empty function stops the reports.
void setZipProgress(std::function<void(double)> sink);

} // namespace kryzel
