#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace kryzel {

// Asked before each pass and between the writes of a pass; true stops the wipe there.
// A stopped wipe keeps the file (it was not wiped) and reports nothing.
using WipeStop = std::function<bool()>;

// Overwrites a file in place with the pattern byte 'X' `Passes` times (the setting is
// read again before each pass), flushing each pass to the disk, and then deletes it.
// A pass counts only when all its writes and its flush succeeded; when passes were
// asked and none completed, the file is kept. Links are removed, never followed;
// FIFOs, sockets and devices are left alone. Failures are reported on the
// user-interface thread only. Returns true when the entry is gone and none of its
// content is left readable (at least one pass completed, or there was nothing to
// overwrite or no pass asked); false when it is missing, kept or could not be deleted.
[[nodiscard]] bool WipeFile(const QString &path);

// The same with the pass count given (0 or less: deleted without overwriting).
[[nodiscard]] bool WipeFileWithPasses(const QString &path, int passes);

// For tests: asked with the file's path before each write and each flush of a pass; a
// non-zero error number fails that step with it. An empty function ends the faults.
void setWipeWriteFault(std::function<int(const QByteArray &nativePath)> hook);

// Called with the share of the passes done (0 to 1) as a file is overwritten, for the
// wipes of the thread that set it only (the shredder's report nothing); an empty
// function stops the reports.
void setWipeProgress(std::function<void(double)> sink);

// The passes for the program's own plain copies (working zips, extracted copies,
// move copies, transfer files): the Passes setting, but never fewer than the exit
// clean-up's 2. Passes governs only the user's own files.
int workingCopyPasses();
// Wipes one of the program's own plain copies with workingCopyPasses(). A failed pass
// is tried again without a word; only a copy kept readable in the end is reported, once,
// with the cause of its last failure. The sweeps and WipeFolder wipe the same way.
[[nodiscard]] bool WipeWorkingCopy(const QString &path);

// The same for a path given as the bytes the file system holds (a name need not be
// UTF-8), with an optional stop request; false when stopped.
[[nodiscard]] bool WipeFile(const QByteArray &nativePath, const WipeStop &stop = {});
[[nodiscard]] bool WipeFileWithPasses(const QByteArray &nativePath, int passes, const WipeStop &stop = {});

// Wipes every regular file below the folder with the passes given, removes links and
// other entries without following them, then removes the folders. Names are taken as
// bytes. True when the folder is gone.
// Within a step's bar (a ProgressPhase) each file takes the share of its bytes.
[[nodiscard]] bool WipeFolder(const QByteArray &nativePath, int passes);
// The bytes of the regular files below the folder (0 when it is missing).
qint64 FolderBytes(const QByteArray &nativePath);

// Wipes, with 2 passes, this user's regular files named "Kry*.tmp" (letter case not
// counting) directly in the private temporary folder, except the protected ones, and
// removes links of that name.
void WipeTempFiles();

// Wipes, with 2 passes, what windows and the zip engine leave in the private temporary
// folder when the program ends abnormally: this user's private subfolders "KryXXXXXX"
// (their files wiped, then removed) and half-written "Kry*.tmp.*" files, except the
// protected ones. Links are removed, never followed.
void WipeTempLeftovers();

// Temporary files that something still needs (a working zip of an open window, the
// copy kept after a failed save) are protected from WipeTempFiles. Protecting is
// counted: each protectTempFile needs its releaseTempFile. Safe from any thread.
// The sweeps also leave alone whatever another open file description holds with
// flock (TempFileProtection does), so no process removes another's live files.
void protectTempFile(const QString &path);
void releaseTempFile(const QString &path);
bool isTempFileProtected(const QString &path);

// Protects a temporary file or private folder for as long as it lives, and holds it
// (a shared flock) against the sweeps of every process.
class TempFileProtection
{
public:
    TempFileProtection() = default;
    explicit TempFileProtection(const QString &path);
    ~TempFileProtection();
    TempFileProtection(TempFileProtection &&other) noexcept;
    TempFileProtection &operator=(TempFileProtection &&other) noexcept;
    TempFileProtection(const TempFileProtection &) = delete;
    TempFileProtection &operator=(const TempFileProtection &) = delete;

    const QString &path() const { return m_path; }
    // Holds the file now at the path again (after a library replaced it by rename).
    void renew();
    // Ends the protection now (for instance just before the owner wipes the file).
    void release();

private:
    void hold();

    QString m_path;
    int m_fd = -1;
};

// The names of the files the program keeps for a while beside an archive or document
// it changes (a second link to the old form, the new form being written): the path's
// folder, a dot, its file name and a marker no one else uses. Ends in "~".
QString besideFilePrefix(const QString &path);
// Wipes what a process that died left beside the file under such names: regular files
// of this user that no live process holds (flock); a second name of the file itself
// only loses that name. Logs "leftover-wiped" with each path.
void wipeLeftoversBeside(const QString &path);

// True when another open file description holds the entry with flock: a live file
// of some process. Exposed for the tests.
bool isHeldByFlock(const QString &path);

} // namespace kryzel
