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

// The same for a path given as the bytes the file system holds (a name need not be
// UTF-8), with an optional stop request; false when stopped.
[[nodiscard]] bool WipeFile(const QByteArray &nativePath, const WipeStop &stop = {});
[[nodiscard]] bool WipeFileWithPasses(const QByteArray &nativePath, int passes, const WipeStop &stop = {});

// Wipes every regular file below the folder with the passes given, removes links and
// other entries without following them, then removes the folders. Names are taken as
// bytes. True when the folder is gone.
bool WipeFolder(const QByteArray &nativePath, int passes);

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
void protectTempFile(const QString &path);
void releaseTempFile(const QString &path);
bool isTempFileProtected(const QString &path);

// Protects a temporary file for as long as it lives.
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
    // Ends the protection now (for instance just before the owner wipes the file).
    void release();

private:
    QString m_path;
};

} // namespace kryzel
