#pragma once

#include "archive/ZipAdapter.h"
#include "platform/SecretBytes.h"
#include "wipe/Wipe.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include <sys/types.h>

namespace kryzel {

// What closing an archive did with its contents.
enum class SaveOutcome {
    NotNeeded,        // nothing to write: unchanged, or the opening failed
    Saved,            // the archive file holds the contents
    Recovered,        // not written; keptPath is a ".kzd" that the same key opens
    KeptWorkingZip,   // neither could be written; keptPath is the working zip
    NotKept,          // not written, and the working zip no longer lists whole: nothing
                      // kept (the archive file and the sources waiting for it are as they were)
};

struct SaveReport
{
    SaveOutcome outcome = SaveOutcome::NotNeeded;
    QString keptPath;
    int cause = 0;   // the system's error number of the failed write (0: none given)
};

// The steps of writing an archive file, for the fault hook of the tests.
enum class SaveStep { Create, Write, Sync, Rename, RecoveryCreate };

// One open archive without its window: a ".kzd" archive decrypted into a private
// working zip, or a ".zip" archive worked on in place. It opens, changes and saves the
// archive, keeps the contents when a save fails, wipes the sources of adds only once
// they are safe in the archive file, and holds a private folder for its own copies.
// User-interface thread only; failures are reported through showMessage.
class ArchiveSession
{
public:
    // The kind comes from the path's extension (".kzd" in any letter case: encrypted). An
    // encrypted session makes its working zip at once; ready() tells whether it could.
    explicit ArchiveSession(const QString &path);
    ~ArchiveSession();
    ArchiveSession(const ArchiveSession &) = delete;
    ArchiveSession &operator=(const ArchiveSession &) = delete;

    bool encrypted() const { return m_encrypted; }
    const QString &workingPath() const { return m_working; }
    const QString &originalPath() const { return m_original; }
    QString archivePath() const { return m_encrypted ? m_original : m_working; }
    bool ready() const { return !m_working.isEmpty(); }
    bool isOpen() const { return m_opened; }
    // Something was added, deleted or moved since the opening.
    bool changed() const { return m_changed; }
    // The size of the work a save has: the working zip's length in bytes (0: none).
    qint64 workingSize() const;

    // Decrypts (encrypted archives, with the key) and lists the archive into rows.
    // A new archive opens empty. False when it failed; the working zip is then wiped.
    [[nodiscard]] bool open(const SecretBytes &key, std::vector<ArchiveItem> &rows);
    // Lists the working zip again; the rows stay as they were when it fails.
    [[nodiscard]] bool list(std::vector<ArchiveItem> &rows);

    // True when the path is the archive's own file or its working zip.
    bool isOwnFile(const QString &path) const;

    enum class [[nodiscard]] AddResult { Added, Failed, OwnFile };
    // Adds a file under the given stored name (empty: its file name). A copy made by
    // this session (ownCopy) is wiped at once after a successful add.
    [[nodiscard]] AddResult add(const QString &filePath, const QString &entryName = QString(),
                                bool ownCopy = false);
    // Wipes a source of an add once it is safe: at once for a ".zip" archive (the add
    // closed the zip), after the archive file was written for a ".kzd" archive. A source
    // whose entry is deleted or replaced before then is not wiped.
    void wipeSourceWhenSafe(const QString &filePath, const QString &entryName = QString());
    const QStringList &pendingWipes() const { return m_pendingNames; }

    // Adds the files in one change of the zip, each under entryNames[i] when given and
    // not empty (else its file name); the result for each file, in order. A file that
    // cannot be read is left out and the others go in; a change that fails adds none.
    [[nodiscard]] std::vector<AddResult> add(const QStringList &filePaths, const QStringList &entryNames = {});

    // Removes the entry listed at index (-1: the first of that name).
    [[nodiscard]] bool remove(const QString &entryName, qint64 index = -1);
    // Deletes the entries in one change of the zip; true for each entry deleted. Where
    // indexes[i] is given and not -1, entry i is the one listed at that place.
    [[nodiscard]] std::vector<bool> remove(const QStringList &entryNames, const std::vector<qint64> &indexes = {});
    // Extracts the entry listed at index (-1: the first of that name) into the folder.
    [[nodiscard]] bool extract(const QString &entryName, const QString &targetFolder, qint64 index = -1) const;

    // Moves the named entries of another session here under their stored names; where
    // indexes[i] is given and not -1, entry i is the one listed at that place.
    // mayReplace is asked before an entry of that name here is replaced (false: the
    // entry stays where it is); stop ends the move early. An entry leaves the source
    // only when it was added here and, for an encrypted archive, written back with the
    // key: a process that dies after the move loses nothing.
    struct MoveReport
    {
        QStringList moved;
        QStringList failed;   // could not be taken out or added; still in the source
        std::vector<UnreadableEntries> unreadable;   // of those, the ones the zip library cannot read
    };
    MoveReport moveFrom(ArchiveSession &source, const QStringList &names, const SecretBytes &key,
                        const std::function<bool(const QString &name)> &mayReplace,
                        const std::function<bool()> &stop,
                        const std::function<void(int done, int count)> &progress,
                        const std::vector<qint64> &indexes = {});

    // A private folder (0700, in the temporary folder) for this session's own copies;
    // empty (after message 1145 when tell) when none can be made.
    QString privateFolder(bool tell = true);
    void dropPrivateFolder();

    // Ends the session: writes an encrypted archive back when it changed or is new
    // (saveOnClose false: the opening failed, nothing is written), adding the marker to
    // an archive without entries, then wipes the working zip and the pending sources.
    // A failed write keeps the contents (see SaveReport). Every later call is a no-op.
    // The close's progress runs over all of it: what it writes, the working zip's passes,
    // the pending sources, then the private folder's copies, each part by its bytes.
    [[nodiscard]] SaveReport close(const SecretBytes &key, bool saveOnClose);
    // The bytes a close goes through: the working zip of an encrypted archive and the
    // copies in the private folder.
    qint64 closingSize() const;

    // The folder where the contents of archives that could not be saved are kept.
    static QString recoveredFolder();

    // Tests make a step of the next saves fail (the hook returns true) or end the
    // process there. An empty function removes the hook.
    static void setSaveFault(std::function<bool(SaveStep)> hook);

private:
    struct PendingWipe
    {
        QString path;
        QString entry;   // the name it is stored under
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        qint64 mtime = 0;
    };
    // Runs a change of the zip: keeps the previous copy until the changed zip lists
    // again, restores it when not (reporting failId), and wipes it afterwards when the
    // working zip is protected. The change gets the zip to work on (for a plain zip a
    // second name of it, renamed back afterwards) and returns false when it failed.
    // inPlace: the engine changes the protected zip where it lies when it can, leaving
    // no old copy to wipe (the bar gives it the whole step).
    // addedBytes: the size of the files an add brings in, the part of the engine's work
    // its progress follows.
    bool change(const std::function<bool(const QString &zip)> &operation, int failId, bool inPlace = false,
                double addedBytes = 0);
    bool listWhole(std::vector<ArchiveItem> &rows);
    void rememberNames(const std::vector<ArchiveItem> &rows);
    void forgetNames()
    {
        m_names.clear();
        m_namesKnown = false;
    }
    bool zipLists();
    bool addMarker();
    bool writeArchive(const SecretBytes &key);
    bool saveNow(const SecretBytes &key);
    bool flushZip() const;
    SaveReport closeContents(const SecretBytes &key, bool saveOnClose);
    SaveReport keepContents(const SecretBytes &key);
    void removeStaleTemporaries() const;
    void wipeWorkingZip();
    void runPendingWipes();
    void forgetPending(const QString &entryName);
    std::vector<PendingWipe> takePending(const QString &entryName);
    static void wipeIfUnchanged(const PendingWipe &wipe);

    bool m_encrypted = false;
    bool m_opened = false;
    bool m_hadFile = false;
    bool m_changed = false;
    bool m_closed = false;
    qint64 m_entryCount = -1;   // as last read from the working zip; -1: not known
    QSet<QString> m_names;      // the names of the last listing, while the zip is unchanged
    bool m_namesKnown = false;
    QString m_working;
    QString m_original;
    QString m_privateFolder;
    TempFileProtection m_protection;
    TempFileProtection m_folderProtection;
    std::vector<PendingWipe> m_pending;
    QStringList m_pendingNames;
};

} // namespace kryzel
