/*
 * Hides archive files as streams inside a named storage of a compound document, and lists,
 * retrieves and removes them, reading and writing the document through libgsf's msole infile and
 * outfile. Each operation first opens the document through Carrier, which resolves its canonical
 * path, takes a non-blocking flock (shared for reading, exclusive for changes), checks that the
 * name still leads to the locked inode and parses the root. list and retrieve read the storage in
 * place. embed and remove describe their edit in a Change that Rebuilder applies while copying
 * every element into a new sibling file. Rebuilder then renames that file over the document and
 * wipes the old form through a second hard link. The CompoundStorage functions at the end are the
 * entry points; embed, retrieve and remove log each outcome.
 */
#include "archive/CompoundStorage.h"

#include "platform/EventLog.h"
#include "wipe/Wipe.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kryzel {
namespace {

// One 1 MiB buffer size is used for all stream copies. A 2.5 MiB stream is read as 1 MiB, 1 MiB
// and 0.5 MiB.
constexpr std::size_t kChunk = std::size_t(1) << 20;
// How many times Carrier::open retries when the path keeps leading to a file other than the one it
// locked.
constexpr int kOpenTries = 8;
// copyChildren fails beyond this depth, so a document nested too deeply, or crafted that way,
// cannot exhaust the stack.
constexpr int kMaxDepth = 64;
// Attempts to find a free random name for the old form's hard link before giving up.
constexpr int kNameTries = 100;

void initialiseGsf()
{
    static std::once_flag once;
    // call_once runs gsf_init exactly once per process, even when operations start from several
    // threads.
    std::call_once(once, [] { gsf_init(); });
}

StorageResult stgError(const QString &what, const QString &name)
{
    // Failures read as: STG: <what> - "<name>".
    return StorageResult::failure(QStringLiteral("STG: ") + what + QStringLiteral(" - \"") + name
                                  + QLatin1Char('"'));
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString takeError(GError *&error, const char *fallback)
{
    const QString text = error && error->message ? QString::fromUtf8(error->message)
                                                 : QString::fromLatin1(fallback);
    // The error is freed here, so callers never own a GError after this call.
    g_clear_error(&error);
    return text;
}

QString outputError(GsfOutput *output, const char *fallback)
{
    // The output keeps its own error, so nothing is freed here, unlike takeError.
    const GError *error = output ? gsf_output_error(output) : nullptr;
    return error && error->message ? QString::fromUtf8(error->message) : QString::fromLatin1(fallback);
}

struct GObjectUnref
{
    void operator()(gpointer p) const
    {
        if (p)
            g_object_unref(p);
    }
};
using InputPtr = std::unique_ptr<GsfInput, GObjectUnref>;
using InfilePtr = std::unique_ptr<GsfInfile, GObjectUnref>;
using OutputPtr = std::unique_ptr<GsfOutput, GObjectUnref>;

class UniqueFd
{
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Closes now; false when closing reported an error.
    bool close()
    {
        const int fd = std::exchange(m_fd, -1);
        // The descriptor is given up before close, so it is never closed twice. An EINTR result
        // counts as closed.
        return fd < 0 || ::close(fd) == 0 || errno == EINTR;
    }

private:
    int m_fd;
};

struct FileCloser
{
    void operator()(FILE *f) const
    {
        if (f)
            std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

bool pathExistsNative(const QByteArray &path)
{
    struct stat st;
    // lstat means a dangling symlink still counts as an existing path.
    return ::lstat(path.constData(), &st) == 0;
}

bool syncFolder(const QString &folder)
{
    UniqueFd dir(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // An fsync on the folder makes a preceding rename durable. EINVAL, for folders that cannot be
    // synced, counts as success, but a folder that cannot be opened fails.
    return dir && (::fsync(dir.get()) == 0 || errno == EINVAL);
}

bool writeAllFd(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        // Partial writes and interrupted calls loop until every byte is out.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A zero-byte write sets ENOSPC, so errnoText(errno) in the caller has a real cause to
            // show.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// A new file (mode 0600) beside the given one, named after it with our marker and
// "new." and six random characters, created exclusively and held (flock) while it is
// written; removed again when it goes out of scope unless kept.
class SiblingFile
{
public:
    StorageResult create(const QString &folder, const QString &besideOf)
    {
        QByteArray name = native(besideFilePrefix(besideOf)) + "new.XXXXXX";
        // mkostemp replaces the XXXXXX, creates the file exclusively with mode 0600 and opens it.
        // The same name is never reused, and a leftover file is never overwritten.
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return stgError(errnoText(errno), folder);
        (void)::flock(fd, LOCK_EX | LOCK_NB);
        // The result of the flock above is ignored; the file is written whether or not the lock
        // was granted.
        m_fd = UniqueFd(fd);
        m_path = name;
        return {};
    }
    ~SiblingFile()
    {
        // The descriptor is closed before the unlink. A file that was not kept is removed even on
        // an early return.
        m_fd.reset();
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
    }
    int fd() const { return m_fd.get(); }
    const QByteArray &path() const { return m_path; }
    bool close() { return m_fd.close(); }
    // The file has been renamed into place: nothing to remove any more.
    void keep() { m_path.clear(); }

private:
    UniqueFd m_fd;
    QByteArray m_path;
};

// Pushes the written file to the disk and closes it.
StorageResult finishFile(SiblingFile &file, const QString &shownPath)
{
    // The data is synced before the close and the later rename, so the name never points at a file
    // whose contents could be lost. EINVAL counts as success.
    if (::fsync(file.fd()) != 0 && errno != EINVAL)
        return stgError(errnoText(errno), shownPath);
    if (!file.close())
        return stgError(errnoText(errno), shownPath);
    return {};
}

bool isStorage(GsfInput *element)
{
    // An infile child with a negative child count is a stream, not a storage.
    return GSF_IS_INFILE(element) && gsf_infile_num_children(GSF_INFILE(element)) >= 0;
}

// One element of a storage, opened.
struct Child
{
    QString name;
    InputPtr input;
    bool storage = false;
};

StorageResult openChild(GsfInfile *dir, int index, Child *child)
{
    const char *name = gsf_infile_name_by_index(dir, index);
    // A child with no name gets an empty name rather than failing, so dropName can still match it.
    child->name = name ? QString::fromUtf8(name) : QString();
    child->input.reset(gsf_infile_child_by_index(dir, index));
    if (!child->input)
        return stgError(QStringLiteral("The element cannot be opened; the file is damaged"), child->name);
    child->storage = isStorage(child->input.get());
    return {};
}

// The index of the storage named exactly `name` directly in dir, or -1.
StorageResult findStorage(GsfInfile *dir, const QString &name, int *found)
{
    *found = -1;
    const int n = gsf_infile_num_children(dir);
    // A stream with the same name is skipped; the first storage of that exact name wins. No match
    // is success with index -1.
    for (int i = 0; i < n; ++i) {
        const char *childName = gsf_infile_name_by_index(dir, i);
        if (!childName || QString::fromUtf8(childName) != name)
            continue;
        Child child;
        if (StorageResult r = openChild(dir, i, &child); !r)
            return r;
        if (child.storage) {
            *found = i;
            return {};
        }
    }
    return {};
}

// Reads a stream from first to last byte in chunks through the buffer and hands each
// chunk to `write`, which returns its own failure.
template <typename Write>
StorageResult readChunks(Child &stream, char *buffer, Write &&write)
{
    GsfInput *in = stream.input.get();
    // The loop reads exactly the size the input reports. A short read fails as damage instead of
    // producing a truncated copy.
    gsf_off_t remaining = gsf_input_size(in);
    while (remaining > 0) {
        const std::size_t n = std::size_t(std::min<gsf_off_t>(remaining, gsf_off_t(kChunk)));
        if (!gsf_input_read(in, n, reinterpret_cast<guint8 *>(buffer)))
            return stgError(QStringLiteral("The element cannot be read; the file is damaged"), stream.name);
        if (StorageResult r = write(buffer, n); !r)
            return r;
        remaining -= gsf_off_t(n);
    }
    return {};
}

// Opens the storage "Kryzel" of the root; `ours` stays empty when there is none.
StorageResult openOurs(GsfInfile *root, Child *ours)
{
    int index = -1;
    if (StorageResult r = findStorage(root, CompoundStorage::storageName(), &index); !r)
        return r;
    // A missing storage is success with ours->input left empty; each caller decides whether that
    // is an error.
    return index < 0 ? StorageResult() : openChild(root, index, ours);
}

// Opens the hidden archive named exactly `name` in the storage "Kryzel".
StorageResult openHidden(GsfInfile *root, const QString &name, Child *stream)
{
    Child ours;
    if (StorageResult r = openOurs(root, &ours); !r)
        return r;
    if (!ours.input)
        return stgError(QStringLiteral("The storage cannot be found"), CompoundStorage::storageName());
    GsfInfile *storage = GSF_INFILE(ours.input.get());
    // The match is exact in letter case. A storage of the same name is passed over in favour of a
    // later stream.
    for (int i = 0, n = gsf_infile_num_children(storage); i < n; ++i) {
        const char *childName = gsf_infile_name_by_index(storage, i);
        if (!childName || QString::fromUtf8(childName) != name)
            continue;
        if (StorageResult r = openChild(storage, i, stream); !r)
            return r;
        if (!stream->storage)
            return {};
    }
    return stgError(QStringLiteral("The element cannot be found"), name);
}

// The carrier, opened for one operation and locked against other Kryzel windows.
class Carrier
{
public:
    StorageResult open(const QString &path, bool change)
    {
        initialiseGsf();
        m_shown = path;
        // A missing file gives an empty canonical path, reported as ENOENT. Working on the
        // canonical path means the lock, the rebuild and the rename all act on the real file
        // behind any symlink.
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (canonical.isEmpty())
            return stgError(errnoText(ENOENT), path);
        m_path = canonical;
        const QByteArray name = native(canonical);
        for (int attempt = 0;; ++attempt) {
            // O_NONBLOCK keeps the open from hanging on a FIFO before S_ISREG rejects it.
            UniqueFd fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            if (!fd)
                return stgError(errnoText(errno), path);
            if (::fstat(fd.get(), &m_info) != 0)
                return stgError(errnoText(errno), path);
            if (!S_ISREG(m_info.st_mode))
                return stgError(QStringLiteral("The file is no compound file"), path);
            // The non-blocking lock fails at once when another holder exists: shared for reading,
            // exclusive for a change, so two changes or a change and a read never overlap.
            if (::flock(fd.get(), (change ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
                if (errno == EWOULDBLOCK)
                    return stgError(QStringLiteral("The file is in use by another window or program"), path);
                return stgError(errnoText(errno), path);
            }
            // The lock holds only if the name still leads to the file that was locked
            // (another window may have just put a rebuilt document in its place).
            struct stat now;
            if (::stat(name.constData(), &now) == 0 && now.st_dev == m_info.st_dev
                && now.st_ino == m_info.st_ino) {
                // On a mismatch, fd goes out of scope at the end of this pass, releasing that lock
                // before the next try.
                m_fd = std::move(fd);
                break;
            }
            if (attempt + 1 >= kOpenTries)
                return stgError(QStringLiteral("The file keeps being replaced"), path);
        }
        // What a process that died while rebuilding this document left beside it.
        wipeLeftoversBeside(m_path);
        // The write checks are made only for a change, so a read-only document can still be listed
        // and read from.
        if (change) {
            if (StorageResult r = checkWritable(); !r)
                return r;
        }
        return openRoot();
    }

    GsfInfile *root() const { return m_root.get(); }
    const struct stat &info() const { return m_info; }
    const QString &path() const { return m_path; }
    const QString &shownPath() const { return m_shown; }

    ~Carrier()
    {
        // The root reads through the input, so it is released first.
        m_root.reset();
        m_input.reset();
    }

private:
    // A document or folder marked read-only is left alone, also for a user the system
    // would let write it.
    StorageResult checkWritable() const
    {
        // Any write bit (0222) must be set. A mode of 0444 is refused even though access() alone
        // would let root write it.
        if ((m_info.st_mode & 0222) == 0 || ::access(native(m_path).constData(), W_OK) != 0)
            return stgError(QStringLiteral("Access denied: the file is read-only"), m_shown);
        const QString folder = folderOf(m_path);
        struct stat st;
        // The folder needs write and search permission because the rebuild creates a sibling file
        // there and renames it over the document.
        if (::stat(native(folder).constData(), &st) != 0 || (st.st_mode & 0222) == 0
            || ::access(native(folder).constData(), W_OK | X_OK) != 0)
            return stgError(QStringLiteral("Access denied: the folder is read-only"), folder);
        return {};
    }

    StorageResult openRoot()
    {
        // A duplicate shares the locked open file description, so libgsf can close its stream
        // while m_fd keeps the lock held.
        const int copy = ::fcntl(m_fd.get(), F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            return stgError(errnoText(errno), m_shown);
        FILE *file = ::fdopen(copy, "rb");
        if (!file) {
            ::close(copy);
            return stgError(errnoText(errno), m_shown);
        }
        // The input owns the stream from here and closes it when freed.
        m_input.reset(gsf_input_stdio_new_FILE(native(m_path).constData(), file, FALSE));
        if (!m_input) {
            std::fclose(file);
            return stgError(QStringLiteral("The file cannot be read"), m_shown);
        }
        GError *error = nullptr;
        m_root.reset(gsf_infile_msole_new(m_input.get(), &error));
        if (!m_root)
            return stgError(QStringLiteral("The file is no compound file (")
                                + takeError(error, "unknown format") + QLatin1Char(')'),
                            m_shown);
        g_clear_error(&error);
        return {};
    }

    QString m_shown;
    QString m_path;
    struct stat m_info = {};
    UniqueFd m_fd;
    InputPtr m_input;
    InfilePtr m_root;
};

// What a rebuild changes inside the storage "Kryzel".
struct Change
{
    // Elements of "Kryzel" dropped: the one named exactly so (an empty name too), or
    // (embed) in any case.
    std::optional<QString> dropName;
    // Set by embed, which matches names case-insensitively, and left false by remove, which needs
    // the exact name.
    bool dropAnyCase = false;
    // The stream added to "Kryzel" (embed), read from this file until its end.
    QString addName;
    // -1 means nothing is added; otherwise the descriptor is read from its current offset to end
    // of file.
    int addFd = -1;
    // The path shown in errors about reading the added file.
    QString addShown;
    // Set while copying: an element was left out.
    bool dropped = false;
    // Stops the wipe of the old form between passes.
    WipeStop stop;
};

class Rebuilder
{
public:
    // The buffer is allocated once and reused for every stream copied and for the added file.
    Rebuilder(Carrier &carrier, Change &change)
        : m_carrier(carrier), m_change(change), m_buffer(new char[kChunk])
    {
    }

    StorageResult run()
    {
        const QString folder = folderOf(m_carrier.path());
        SiblingFile target;
        // The new document is built beside the old one so that the final rename stays within one
        // file system.
        if (StorageResult r = target.create(folder, m_carrier.path()); !r)
            return r;
        if (StorageResult r = writeDocument(target); !r)
            return r;
        const struct stat &old = m_carrier.info();
        // The new document takes over the old one's owner and permissions.
        if (::geteuid() == 0)
            (void)::fchown(target.fd(), old.st_uid, old.st_gid);
        // The mask 07777 keeps the permission, setuid, setgid and sticky bits of the old mode and
        // drops the file type.
        if (::fchmod(target.fd(), old.st_mode & 07777) != 0)
            return stgError(errnoText(errno), m_carrier.shownPath());
        if (StorageResult r = finishFile(target, m_carrier.shownPath()); !r)
            return r;

        // Nothing to take out was found: the document stays as it was.
        if (m_change.dropName && m_change.addFd < 0 && !m_change.dropped)
            return stgError(QStringLiteral("The element cannot be found"), *m_change.dropName);

        // The old form (with every archive it held, also one that stays) is kept
        // reachable under a second name so it can be wiped once the new document is in
        // place; a file with other links is someone else's too.
        QByteArray oldForm;
        // The link is made before the rename, so the old inode is still reachable after its name
        // moves to the new file.
        if (old.st_nlink == 1)
            oldForm = linkOldForm();
        const QByteArray carrierName = native(m_carrier.path());
        if (::rename(target.path().constData(), carrierName.constData()) != 0) {
            const int error = errno;
            // When the rename fails, the original is untouched and only the extra link is removed.
            if (!oldForm.isEmpty())
                ::unlink(oldForm.constData());
            return stgError(errnoText(error), m_carrier.shownPath());
        }
        // From here the sibling's name is the document's, so it must no longer be unlinked.
        target.keep();
        if (!syncFolder(folder)) {
            // The new name may not survive a power cut yet: the old blocks must.
            if (!oldForm.isEmpty()) {
                ::unlink(oldForm.constData());
                logEvent(QStringLiteral("wipe-failed"), QFile::decodeName(oldForm));
            }
            return {};
        }
        // The second name is removed only when the wipe reports failure and the file is still
        // there.
        if (!oldForm.isEmpty() && !WipeFile(oldForm, m_change.stop) && pathExistsNative(oldForm)) {
            // Stopped or failed: the second name goes, the new document is in place.
            ::unlink(oldForm.constData());
            logEvent(QStringLiteral("wipe-failed"), QFile::decodeName(oldForm));
        }
        return {};
    }

private:
    QByteArray linkOldForm()
    {
        const QByteArray from = native(m_carrier.path());
        for (int i = 0; i < kNameTries; ++i) {
            const QByteArray name = native(besideFilePrefix(m_carrier.path())) + "old."
                + QByteArray::number(QRandomGenerator::global()->generate() % 1000000u).rightJustified(6, '0');
            if (::link(from.constData(), name.constData()) == 0)
                return name;
            // Only a name clash is retried. Any other error returns an empty name, and run() then
            // skips the wipe.
            if (errno != EEXIST)
                break;
        }
        return QByteArray();
    }

    StorageResult writeDocument(SiblingFile &target)
    {
        // Duplicating lets fclose below close only the copy. target.fd() stays open for the
        // fchown, fchmod and fsync in run().
        const int copy = ::fcntl(target.fd(), F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            return stgError(errnoText(errno), m_carrier.shownPath());
        FilePtr file(::fdopen(copy, "wb"));
        if (!file) {
            ::close(copy);
            return stgError(errnoText(errno), m_carrier.shownPath());
        }
        // A 64 KiB stdio buffer batches libgsf's small writes.
        std::setvbuf(file.get(), nullptr, _IOFBF, std::size_t(1) << 16);
        // TRUE keeps the FILE open when the sink is freed; file alone owns it, and its close is
        // checked below.
        OutputPtr sink(gsf_output_stdio_new_FILE(target.path().constData(), file.get(), TRUE));
        if (!sink)
            return stgError(QStringLiteral("The file cannot be written"), m_carrier.shownPath());
        OutputPtr root(GSF_OUTPUT(gsf_outfile_msole_new(sink.get())));
        if (!root)
            return stgError(QStringLiteral("The file cannot be written"), m_carrier.shownPath());

        StorageResult result = copyClassId(GSF_INFILE(m_carrier.root()), root.get());
        if (result)
            result = copyChildren(m_carrier.root(), GSF_OUTFILE(root.get()), 0);
        // m_addedIntoStorage is still false only when the copy met no storage of ours, so the
        // first embed creates it here with the stream inside.
        if (result && m_change.addFd >= 0 && !m_addedIntoStorage) {
            // No storage "Kryzel" yet: the first embed makes it.
            OutputPtr storage(gsf_outfile_new_child(GSF_OUTFILE(root.get()),
                                                    CompoundStorage::storageName().toUtf8().constData(), TRUE));
            result = storage ? addStream(GSF_OUTFILE(storage.get())) : stgError(outputError(root.get(),
                                  "The storage cannot be created"), CompoundStorage::storageName());
            if (result)
                result = closeOutput(storage.get(), CompoundStorage::storageName());
        }
        // Both closes run before any result is checked, so the outputs are closed even after a
        // copy failure.
        const bool rootClosed = gsf_output_close(root.get());
        // Closing the root closes the sink too.
        const bool sinkClosed = gsf_output_is_closed(sink.get()) || gsf_output_close(sink.get());
        if (!result)
            return result;
        if (!rootClosed)
            return stgError(outputError(root.get(), "The file cannot be written"), m_carrier.shownPath());
        if (!sinkClosed)
            return stgError(outputError(sink.get(), "The file cannot be written"), m_carrier.shownPath());
        if (std::fflush(file.get()) != 0 || std::ferror(file.get()))
            return stgError(errnoText(errno), m_carrier.shownPath());
        // release() hands the FILE over so fclose runs once and its result can be checked; a
        // failed close means data may not have reached the file.
        FILE *raw = file.release();
        if (std::fclose(raw) != 0)
            return stgError(errnoText(errno), m_carrier.shownPath());
        return {};
    }

    static StorageResult copyClassId(GsfInfile *from, GsfOutput *to)
    {
        guint8 id[16] = {};
        // The 16-byte class id is copied when the source has one. Its absence is not an error, so
        // this never fails.
        if (GSF_IS_INFILE_MSOLE(from) && gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(from), id))
            gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(to), id);
        return {};
    }

    static StorageResult closeOutput(GsfOutput *output, const QString &name)
    {
        if (!gsf_output_close(output))
            return stgError(outputError(output, "The element cannot be written"), name);
        return {};
    }

    StorageResult copyChildren(GsfInfile *from, GsfOutfile *to, int depth)
    {
        if (depth > kMaxDepth)
            return stgError(QStringLiteral("Storages are nested too deeply"), m_carrier.shownPath());
        const int n = gsf_infile_num_children(from);
        for (int i = 0; i < n; ++i) {
            Child child;
            if (StorageResult r = openChild(from, i, &child); !r)
                return r;
            // The storage of ours is recognised only directly under the root, by exact name and
            // only when it is a storage.
            const bool ours = depth == 0 && child.storage && child.name == CompoundStorage::storageName();
            // Only elements directly inside the storage of ours can be dropped; depth 1 together
            // with m_inOurs picks out exactly those.
            if (depth == 1 && m_inOurs && dropped(child.name)) {
                m_change.dropped = true;
                continue;
            }
            if (StorageResult r = copyElement(child, to, depth, ours); !r)
                return r;
        }
        return {};
    }

    bool dropped(const QString &name) const
    {
        if (!m_change.dropName)
            return false;
        // Embed drops any case variant: adding "backup.zip" replaces "Backup.ZIP". Remove drops
        // only the exact name.
        return m_change.dropAnyCase ? name.compare(*m_change.dropName, Qt::CaseInsensitive) == 0
                                    : name == *m_change.dropName;
    }

    StorageResult copyElement(Child &child, GsfOutfile *to, int depth, bool ours)
    {
        OutputPtr out(gsf_outfile_new_child(to, child.name.toUtf8().constData(), child.storage));
        if (!out)
            return stgError(outputError(GSF_OUTPUT(to), "The element cannot be created"), child.name);
        StorageResult result;
        if (child.storage) {
            result = copyClassId(GSF_INFILE(child.input.get()), out.get());
            const bool wasInOurs = m_inOurs;
            // The flag marks the children of this storage. Restoring it afterwards gives later
            // siblings their parent's setting again.
            m_inOurs = ours;
            if (result)
                result = copyChildren(GSF_INFILE(child.input.get()), GSF_OUTFILE(out.get()), depth + 1);
            // The new stream goes in after the storage's existing children have been copied, so a
            // dropped old copy cannot follow it.
            if (result && ours && m_change.addFd >= 0) {
                result = addStream(GSF_OUTFILE(out.get()));
                m_addedIntoStorage = true;
            }
            m_inOurs = wasInOurs;
        } else {
            result = copyStream(child, out.get());
        }
        if (!result) {
            // The output is closed on failure, but the earlier error is the one returned.
            gsf_output_close(out.get());
            return result;
        }
        return closeOutput(out.get(), child.name);
    }

    StorageResult copyStream(Child &child, GsfOutput *out)
    {
        return readChunks(child, m_buffer.get(), [&](const char *data, std::size_t n) {
            if (!gsf_output_write(out, n, reinterpret_cast<const guint8 *>(data)))
                return stgError(outputError(out, "The element cannot be written"), child.name);
            return StorageResult();
        });
    }

    StorageResult addStream(GsfOutfile *storage)
    {
        OutputPtr out(gsf_outfile_new_child(storage, m_change.addName.toUtf8().constData(), FALSE));
        if (!out)
            return stgError(outputError(GSF_OUTPUT(storage), "The element cannot be created"), m_change.addName);
        for (;;) {
            // The read loop ends only at end of file; EINTR retries and other errors fail with the
            // archive's path.
            const ssize_t n = ::read(m_change.addFd, m_buffer.get(), kChunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                const int error = errno;
                gsf_output_close(out.get());
                return stgError(errnoText(error), m_change.addShown);
            }
            if (n == 0)
                break;
            if (!gsf_output_write(out.get(), std::size_t(n), reinterpret_cast<const guint8 *>(m_buffer.get()))) {
                const QString text = outputError(out.get(), "The element cannot be written");
                gsf_output_close(out.get());
                return stgError(text, m_change.addName);
            }
        }
        return closeOutput(out.get(), m_change.addName);
    }

    Carrier &m_carrier;
    Change &m_change;
    std::unique_ptr<char[]> m_buffer;
    bool m_inOurs = false;
    bool m_addedIntoStorage = false;
};

// A name read from the carrier becomes a file name only when it cannot lead anywhere
// but into the chosen folder.
bool safeFileName(const QString &name)
{
    // "", ".", "..", any "/" and NUL are refused, so "../x" or "a/b" cannot write outside the
    // folder.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

StorageResult nameTooLong(const QString &name)
{
    // The length is counted in QString units against MaxNameLength.
    if (name.size() > CompoundStorage::MaxNameLength)
        return StorageResult::failure(QStringLiteral("STG: Name greater than 31 characters - \"") + name
                                      + QLatin1Char('"'));
    return {};
}

StorageResult logged(StorageResult result, const char *what, const QString &carrier, const QString &name)
{
    // The event kind is "hiding-" plus "kept-" when left as it was, "not-" on failure, or nothing
    // on success, then the verb, as in "hiding-not-retrieved". The detail is "carrier|name".
    const QString kind = QStringLiteral("hiding-") + (result.kept ? QStringLiteral("kept-")
                                                      : result ? QString() : QStringLiteral("not-"))
        + QString::fromLatin1(what);
    logEvent(kind, carrier + QLatin1Char('|') + name);
    return result;
}

StorageResult doList(const QString &carrierPath, QStringList *names)
{
    Carrier carrier;
    if (StorageResult r = carrier.open(carrierPath, false); !r)
        return r;
    Child ours;
    // With no storage of ours, r is success and names stays empty.
    if (StorageResult r = openOurs(carrier.root(), &ours); !r || !ours.input)
        return r;
    GsfInfile *storage = GSF_INFILE(ours.input.get());
    const int n = gsf_infile_num_children(storage);
    for (int i = 0; i < n; ++i) {
        Child child;
        if (StorageResult r = openChild(storage, i, &child); !r)
            return r;
        // Only streams are listed; storages nested inside are skipped.
        if (!child.storage)
            names->append(child.name);
    }
    return {};
}

StorageResult doEmbed(const QString &carrierPath, const QString &archivePath, const QString &name,
                      const CompoundStorage::MayReplace &mayReplace, const WipeStop &stop)
{
    if (StorageResult r = nameTooLong(name); !r)
        return r;
    // The archive is opened and checked before the carrier is locked, so a bad archive path fails
    // without touching the document.
    UniqueFd archive(::open(native(archivePath).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!archive)
        return stgError(errnoText(errno), archivePath);
    struct stat st;
    if (::fstat(archive.get(), &st) != 0)
        return stgError(errnoText(errno), archivePath);
    if (!S_ISREG(st.st_mode))
        return stgError(QStringLiteral("The archive is not a file"), archivePath);

    Carrier carrier;
    if (StorageResult r = carrier.open(carrierPath, true); !r)
        return r;
    // The document cannot hold a second element that differs only in letter case.
    const int n = gsf_infile_num_children(carrier.root());
    // Any root element matching the storage name in any letter case must be exactly the storage of
    // ours, or the embed is refused.
    for (int i = 0; i < n; ++i) {
        const char *raw = gsf_infile_name_by_index(carrier.root(), i);
        const QString element = raw ? QString::fromUtf8(raw) : QString();
        if (element.compare(CompoundStorage::storageName(), Qt::CaseInsensitive) != 0)
            continue;
        Child child;
        if (StorageResult r = openChild(carrier.root(), i, &child); !r)
            return r;
        if (element != CompoundStorage::storageName() || !child.storage)
            return stgError(QStringLiteral("The file holds an element \"%1\" that is not Kryzel's storage, "
                                           "so no archive can be hidden in it").arg(element),
                            carrierPath);
    }
    // A hidden archive of that name (in any letter case) is replaced only when allowed.
    Child ours;
    if (StorageResult r = openOurs(carrier.root(), &ours); !r)
        return r;
    // With no MayReplace callback, an existing archive of the name is replaced without asking. The
    // callback is asked once for each name that matches in any case.
    if (ours.input && mayReplace) {
        GsfInfile *storage = GSF_INFILE(ours.input.get());
        for (int i = 0, count = gsf_infile_num_children(storage); i < count; ++i) {
            const char *raw = gsf_infile_name_by_index(storage, i);
            const QString element = raw ? QString::fromUtf8(raw) : QString();
            if (element.compare(name, Qt::CaseInsensitive) == 0 && !mayReplace(element))
                return StorageResult::keptAsItWas();
        }
    }
    // Releases the storage opened for the check before the rebuild walks the root again.
    ours = Child();
    Change change;
    change.dropName = name;
    change.dropAnyCase = true;
    change.addName = name;
    change.addFd = archive.get();
    change.addShown = archivePath;
    change.stop = stop;
    return Rebuilder(carrier, change).run();
}

StorageResult doRemove(const QString &carrierPath, const QString &name, const WipeStop &stop)
{
    Carrier carrier;
    if (StorageResult r = carrier.open(carrierPath, true); !r)
        return r;
    Child stream;
    // A missing name fails here, before any sibling file is written.
    if (StorageResult r = openHidden(carrier.root(), name, &stream); !r)
        return r;
    Change change;
    change.dropName = name;
    change.stop = stop;
    return Rebuilder(carrier, change).run();
}

StorageResult doRetrieve(const QString &carrierPath, const QString &name, const QString &folder,
                         const CompoundStorage::MayReplace &mayReplace)
{
    if (!safeFileName(name))
        return stgError(QStringLiteral("The name cannot be used as a file name"), name);
    Carrier carrier;
    if (StorageResult r = carrier.open(carrierPath, false); !r)
        return r;
    Child stream;
    if (StorageResult r = openHidden(carrier.root(), name, &stream); !r)
        return r;

    // A slash is added only when the folder lacks one: "/tmp" and "/tmp/" both give "/tmp/a.zip"
    // for "a.zip".
    const QString targetPath = folder + (folder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + name;
    struct stat st;
    // Same device and inode means the target is the carrier itself, or a link to it, which the
    // rename would replace.
    if (::stat(native(targetPath).constData(), &st) == 0 && st.st_dev == carrier.info().st_dev
        && st.st_ino == carrier.info().st_ino)
        return stgError(QStringLiteral("The archive cannot take the place of the document it is hidden in"),
                        targetPath);
    if (mayReplace && pathExistsNative(native(targetPath)) && !mayReplace(targetPath))
        return StorageResult::keptAsItWas();
    SiblingFile target;
    // The copy goes into a 0600 sibling and is renamed over the target only once complete, so a
    // failure leaves any existing file as it was.
    if (StorageResult r = target.create(folder, targetPath); !r)
        return r;
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    const StorageResult copied = readChunks(stream, buffer.get(), [&](const char *data, std::size_t n) {
        return writeAllFd(target.fd(), data, n) ? StorageResult() : stgError(errnoText(errno), targetPath);
    });
    if (!copied)
        return copied;
    if (StorageResult r = finishFile(target, targetPath); !r)
        return r;
    if (::rename(target.path().constData(), native(targetPath).constData()) != 0)
        return stgError(errnoText(errno), targetPath);
    target.keep();
    // The folder sync result is not checked; the archive is already in place.
    syncFolder(folder);
    return {};
}

} // namespace

namespace CompoundStorage {

QString storageName()
{
    return QStringLiteral("Kryzel");
}

StorageResult list(const QString &carrier, QStringList *names)
{
    // The list is cleared both before and after a failure, so a caller never sees names from an
    // earlier call or a partial list.
    names->clear();
    StorageResult result = doList(carrier, names);
    if (!result)
        names->clear();
    return result;
}

StorageResult embed(const QString &carrier, const QString &archivePath, const MayReplace &mayReplace,
                    const WipeStop &stop)
{
    // The hidden stream is named after the archive's file name, without its folder.
    const QString name = QFileInfo(archivePath).fileName();
    return logged(doEmbed(carrier, archivePath, name, mayReplace, stop), "embedded", carrier, name);
}

StorageResult retrieve(const QString &carrier, const QString &name, const QString &folder,
                       const MayReplace &mayReplace)
{
    return logged(doRetrieve(carrier, name, folder, mayReplace), "retrieved", carrier, name);
}

StorageResult remove(const QString &carrier, const QString &name, const WipeStop &stop)
{
    return logged(doRemove(carrier, name, stop), "deleted", carrier, name);
}

} // namespace CompoundStorage

} // namespace kryzel
