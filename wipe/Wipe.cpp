#include "wipe/Wipe.h"

#include "platform/EventLog.h"
#include "platform/Files.h"
#include "platform/MessageHook.h"
#include "platform/TempRecords.h"
#include "platform/Paths.h"
#include "platform/ProgressPhase.h"
#include "resources/Strings.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kryzel {
namespace {

constexpr unsigned char kPattern = 0x58; // 'X'
constexpr std::size_t kBlock = 8192;
constexpr std::size_t kMinBuffer = std::size_t(64) << 10;
constexpr std::size_t kMaxBuffer = std::size_t(256) << 10;
constexpr std::size_t kAlignment = 4096;
constexpr int kTempFilePasses = 2;
constexpr off_t kWritebackLag = off_t(32) << 20;
constexpr mode_t kOwnerWrite = S_IWUSR;
// How often, in all, the failed passes over one of the program's own copies are tried again.
constexpr int kOwnCopyRetries = 2;

void report(int firstId, int cause = 0)
{
    // The window that shows a message lives on the user-interface thread only.
    if (onUiThread())
        showMessage(firstId, cause);
}

// A failed step of a pass: the message that names it and the system's cause.
struct Failure
{
    int id = 0;
    int cause = 0;
};

// Whose file is wiped: the user's own tells each failure as it comes; the program's own
// copies try a failed pass again and tell only when the copy is kept readable.
enum class WipeKind { UsersFile, OwnCopy };

std::function<int(const QByteArray &)> &wipeFault()
{
    static std::function<int(const QByteArray &)> hook;
    return hook;
}

// True (errno set) when the test hook fails this write or flush.
bool faultAt(const QByteArray &native)
{
    const int error = wipeFault() ? wipeFault()(native) : 0;
    if (error != 0)
        errno = error;
    return error != 0;
}

struct FreeDeleter
{
    void operator()(unsigned char *p) const { std::free(p); }
};
using PatternBuffer = std::unique_ptr<unsigned char, FreeDeleter>;

// A buffer of whole blocks filled with the pattern: a sixteenth of the file, between
// 64 KiB and 256 KiB, and never larger than the file needs. Each write call passes a
// run of whole blocks from it; the bytes written are the same as block by block.
PatternBuffer makePatternBuffer(off_t size, std::size_t &bufferSize)
{
    const auto wholeBlocks = [](off_t bytes) {
        return std::size_t((bytes + off_t(kBlock) - 1) / off_t(kBlock)) * kBlock;
    };
    std::size_t wanted = std::clamp(wholeBlocks(size / 16), kMinBuffer, kMaxBuffer);
    wanted = std::max(kBlock, std::min(wanted, wholeBlocks(size)));
    void *memory = nullptr;
    if (::posix_memalign(&memory, kAlignment, wanted) != 0)
        return PatternBuffer();
    std::memset(memory, kPattern, wanted);
    bufferSize = wanted;
    return PatternBuffer(static_cast<unsigned char *>(memory));
}

enum class PassResult { Done, Failed, Stopped };

bool stopped(const WipeStop &stop)
{
    return stop && stop();
}

std::function<void(double)> &progressSink()
{
    static std::function<void(double)> sink;
    return sink;
}

// The thread whose wipes report; others (the shredder's) never touch the sink.
std::atomic<std::thread::id> &progressThread()
{
    static std::atomic<std::thread::id> id{};
    return id;
}

// Reports how far the wipe of one file is, on the thread that asked for the reports.
class PassProgress
{
public:
    explicit PassProgress(off_t size)
        : m_size(size), m_on(std::this_thread::get_id() == progressThread().load() && progressSink())
    {
    }
    void pass(int done, int count)
    {
        m_done = done;
        m_count = std::max(count, 1);
    }
    void wrote(off_t offset) const
    {
        if (m_on && m_size > 0)
            progressSink()(std::min(1.0, (m_done + double(offset) / double(m_size)) / m_count));
    }

private:
    const off_t m_size;
    const bool m_on;
    int m_done = 0;
    int m_count = 1;
};

PassResult writePattern(const QByteArray &native, int fd, const unsigned char *buffer, std::size_t bufferSize,
                        off_t size, const WipeStop &stop, const PassProgress *progress)
{
    off_t offset = 0;
    while (offset < size) {
        if (stopped(stop))
            return PassResult::Stopped;
        const std::size_t count = std::size_t(std::min<off_t>(off_t(bufferSize), size - offset));
        if (faultAt(native))
            return PassResult::Failed;
        const ssize_t written = ::pwrite(fd, buffer, count, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written == 0)
            errno = ENOSPC;
        if (written <= 0)
            return PassResult::Failed;
        // The write-back starts at once and the pass waits for what lies some way
        // back, so the bytes reported done are on the disk or on their way and the
        // closing flush is short. Errors are left to that flush.
        ::sync_file_range(fd, offset, written, SYNC_FILE_RANGE_WRITE);
        if (offset + written > kWritebackLag)
            ::sync_file_range(fd, 0, offset + written - kWritebackLag,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        offset += written; // every byte of the buffer is the pattern
        if (progress)
            progress->wrote(offset);
    }
    return PassResult::Done;
}

// Pushes the pass to the disk. A file system that cannot sync one file is synced whole.
bool flushToDisk(const QByteArray &native, int fd)
{
    if (faultAt(native))
        return false;
    if (syncFileData(fd))
        return true;
    if (errno != EINVAL)
        return false;
    if (::fsync(fd) == 0)
        return true;
    if (errno != EINVAL)
        return false;
    ::sync();
    return true;
}

// One pass: opens the very file that was looked up (never a link, never blocking),
// overwrites its first `size` bytes, flushes and closes it. A failure is described in
// `failure`, not reported; a stop request is no failure.
PassResult overwritePass(const QByteArray &native, const struct stat &found, const unsigned char *buffer,
                         std::size_t bufferSize, off_t size, const WipeStop &stop, const PassProgress *progress,
                         Failure *failure)
{
    const int fd = ::open(native.constData(),
                          O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *failure = {msg::OpenFile, errno};
        return PassResult::Failed;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != found.st_dev
        || st.st_ino != found.st_ino) {
        ::close(fd);
        *failure = {msg::OpenFile, 0};
        return PassResult::Failed;
    }
    const PassResult written = writePattern(native, fd, buffer, bufferSize, size, stop, progress);
    if (written == PassResult::Stopped) {
        ::close(fd);
        return written;
    }
    if (written != PassResult::Done || !flushToDisk(native, fd)) {
        *failure = {msg::WriteFile, errno};
        ::close(fd);
        return PassResult::Failed;
    }
    if (::close(fd) != 0 && errno != EINTR) {
        *failure = {msg::CloseFile, errno};
        return PassResult::Failed;
    }
    return PassResult::Done;
}

template<typename PassCount>
bool wipeNative(const QByteArray &native, PassCount passCount, WipeKind kind, const WipeStop &stop = {})
{
    struct stat found;
    if (::lstat(native.constData(), &found) != 0) {
        report(msg::FindFile, errno);
        return false;
    }
    if (S_ISLNK(found.st_mode)) {
        // The link itself goes; what it points to is never touched.
        if (::unlink(native.constData()) != 0) {
            report(msg::DeleteFile, errno);
            return false;
        }
        return true;
    }
    if (!S_ISREG(found.st_mode)) {
        // A folder cannot be deleted as a file; a FIFO, socket or device is left alone.
        report(msg::DeleteFile);
        return false;
    }
    if ((found.st_mode & kOwnerWrite) == 0)
        ::fchmodat(AT_FDCWD, native.constData(), (found.st_mode & 07777) | kOwnerWrite,
                   AT_SYMLINK_NOFOLLOW);

    const off_t size = found.st_size;
    std::size_t bufferSize = 0;
    PatternBuffer buffer = makePatternBuffer(size, bufferSize);
    if (!buffer) {
        report(msg::AllocateMemory);
        return false;
    }

    bool noPassCompleted = true;
    Failure failure;
    int retries = kind == WipeKind::OwnCopy ? kOwnCopyRetries : 0;
    PassProgress progress(size);
    if (size > 0) {
        for (int done = 0; done < passCount();) {
            if (stopped(stop))
                return false;
            progress.pass(done, passCount());
            Failure failed;
            const PassResult pass =
                overwritePass(native, found, buffer.get(), bufferSize, size, stop, &progress, &failed);
            if (pass == PassResult::Stopped)
                return false; // not wiped: the file stays for another time
            if (pass == PassResult::Failed) {
                failure = failed;
                if (kind == WipeKind::UsersFile)
                    report(failure.id, failure.cause);
                if (retries-- > 0)
                    continue;   // the same pass again
                break;
            }
            noPassCompleted = false;
            ++done;
        }
    }
    buffer.reset();
    if (stopped(stop))
        return false;

    if (failure.id != 0 && noPassCompleted) {
        // Deleting now would leave the old content readable on the disk: keep the file.
        if (kind == WipeKind::UsersFile)
            report(msg::DeleteFile);
        else
            report(failure.id, failure.cause);
        return false;
    }
    if (::unlink(native.constData()) != 0) {
        report(msg::DeleteFile, errno);
        return false;
    }
    return true;
}

bool matchesTempPattern(const char *name)
{
    static const QByteArray pattern = loadString(1007).toLatin1(); // "Kry*.tmp"
    const qsizetype star = pattern.indexOf('*');
    const QByteArray prefix = pattern.left(star);
    const QByteArray suffix = pattern.mid(star + 1);
    const std::size_t length = std::strlen(name);
    if (length < std::size_t(prefix.size() + suffix.size()))
        return false;
    return ::strncasecmp(name, prefix.constData(), std::size_t(prefix.size())) == 0
        && ::strcasecmp(name + length - std::size_t(suffix.size()), suffix.constData()) == 0;
}

// The registry of protected temporary files, by absolute path with the folder made
// canonical (the name itself is not resolved, so a link never stands for its target).
std::mutex gProtectedMutex;
QHash<QString, int> gProtected;

QString protectionKey(const QString &path)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QDir::cleanPath(folder);
    return QDir::cleanPath(canonical + QLatin1Char('/') + info.fileName());
}

} // namespace

void setWipeProgress(std::function<void(double)> sink)
{
    progressThread() = sink ? std::this_thread::get_id() : std::thread::id();
    progressSink() = std::move(sink);
}

void setWipeWriteFault(std::function<int(const QByteArray &nativePath)> hook)
{
    wipeFault() = std::move(hook);
}

bool WipeFile(const QString &path)
{
    return wipeNative(QFile::encodeName(path), [] { return settings().Passes.load(); }, WipeKind::UsersFile);
}

bool WipeFileWithPasses(const QString &path, int passes)
{
    return wipeNative(QFile::encodeName(path), [passes] { return passes; }, WipeKind::UsersFile);
}

int workingCopyPasses()
{
    return std::max(settings().Passes.load(), kTempFilePasses);
}

bool WipeWorkingCopy(const QString &path)
{
    return wipeNative(QFile::encodeName(path), [] { return workingCopyPasses(); }, WipeKind::OwnCopy);
}

bool WipeFile(const QByteArray &nativePath, const WipeStop &stop)
{
    return wipeNative(nativePath, [] { return settings().Passes.load(); }, WipeKind::UsersFile, stop);
}

bool WipeFileWithPasses(const QByteArray &nativePath, int passes, const WipeStop &stop)
{
    return wipeNative(nativePath, [passes] { return passes; }, WipeKind::UsersFile, stop);
}

namespace {

// Opens an entry of the folder without following a link or blocking; -1 on failure.
int openEntry(int dirFd, const char *name)
{
    return ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Takes the entry for a sweep: an exclusive flock that fails while any live holder
// keeps its shared one. Returns the descriptor holding it (-1: not taken); `held`
// tells whether another holder was the reason.
int takeForSweep(int dirFd, const char *name, bool *held)
{
    *held = false;
    const int fd = openEntry(dirFd, name);
    if (fd < 0)
        return -1;
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        *held = errno == EWOULDBLOCK;
        ::close(fd);
        return -1;
    }
    return fd;
}

// "Kry*.tmp" of a half-written "Kry*.tmp.XXXXXX": the working zip it was to replace.
QByteArray halfWrittenBase(const QByteArray &name)
{
    const char *tmp = ::strcasestr(name.constData(), ".tmp.");
    return tmp ? name.left(qsizetype(tmp - name.constData()) + 4) : QByteArray();
}

// Visits the entries of the private temporary folder whose names match and that are
// not protected. Links among them are removed, never followed; `visit` gets every
// other entry with its status. False when the folder could not be read to its end.
template<typename Match, typename Visit>
bool sweepTempFolder(Match match, Visit visit)
{
    const QString folder = tempFolder();
    if (folder.isEmpty())
        return true;
    const QByteArray nativeFolder = QFile::encodeName(folder);
    DIR *dir = ::opendir(nativeFolder.constData());
    if (!dir)
        return true;
    std::vector<QByteArray> names;
    while (const dirent *entry = ::readdir(dir)) {
        if (match(entry->d_name))
            names.emplace_back(entry->d_name);
    }
    const int dirFd = ::dirfd(dir);
    for (const QByteArray &name : names) {
        // Only names the program made are protected, and those it made are UTF-8.
        const QString shown = QFile::decodeName(name);
        if (QFile::encodeName(shown) == name && isTempFileProtected(folder + shown))
            continue;
        struct stat st;
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            if (::unlinkat(dirFd, name.constData(), 0) != 0)
                report(msg::DeleteFile, errno);
            continue;
        }
        // A half-written copy belongs to its working zip: live while that one is held.
        const QByteArray base = halfWrittenBase(name);
        if (!base.isEmpty() && base != name) {
            bool held = false;
            const int baseFd = takeForSweep(dirFd, base.constData(), &held);
            if (baseFd >= 0)
                ::close(baseFd);
            if (held)
                continue;
        }
        bool held = false;
        const int fd = (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) ? takeForSweep(dirFd, name.constData(), &held) : -1;
        if (held)
            continue;
        visit(nativeFolder + name, st);
        if (fd >= 0)
            ::close(fd);
    }
    return ::closedir(dir) == 0;
}

} // namespace

void WipeTempFiles()
{
    const uid_t user = ::getuid();
    const bool read = sweepTempFolder(matchesTempPattern, [user](const QByteArray &path, const struct stat &st) {
        if (S_ISREG(st.st_mode) && st.st_uid == user)
            wipeNative(path, [] { return kTempFilePasses; }, WipeKind::OwnCopy);
    });
    if (!read)
        report(msg::CleanUpFind);
}

namespace {

// "Kry" and six characters: a private subfolder as makeTempSubfolder makes them.
bool isPrivateSubfolderName(const char *name)
{
    return std::strlen(name) == 9 && std::strncmp(name, "Kry", 3) == 0;
}

// "Kry*.tmp." and more: the engine's file that was to replace a working zip.
bool isHalfWrittenName(const char *name)
{
    const char *tmp = ::strcasestr(name, ".tmp.");
    return ::strncasecmp(name, "Kry", 3) == 0 && tmp && tmp[5] != '\0';
}

constexpr int kMaxFolderDepth = 64;

// Walks what lies below a folder without following links, no deeper than kMaxFolderDepth:
// `entry(path, st)` for each thing that is not a folder, `leave(path)` for each folder once
// what it holds was walked, the folder itself last. Returns what the folder's `leave` returned;
// false when it lies too deep.
template <typename Entry, typename Leave>
bool walkFolder(const QByteArray &path, const Entry &entry, const Leave &leave, int depth = 0)
{
    std::vector<QByteArray> names;
    if (depth > kMaxFolderDepth)
        return false;
    // What could be read is walked even when the listing broke off.
    static_cast<void>(listFolder(path, &names));
    for (const QByteArray &name : names) {
        const QByteArray child = path + '/' + name;
        struct stat st;
        if (::lstat(child.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            walkFolder(child, entry, leave, depth + 1);
        else
            entry(child, st);
    }
    return leave(path);
}

// The bytes of the regular files below the folder, and how many they are.
void measureFolder(const QByteArray &path, qint64 *bytes, qint64 *files)
{
    static_cast<void>(walkFolder(
        path,
        [bytes, files](const QByteArray &, const struct stat &st) {
            if (S_ISREG(st.st_mode)) {
                *bytes += qint64(st.st_size);
                ++*files;
            }
        },
        [](const QByteArray &) { return true; }));
}

// Within a step's bar each file takes the share of its bytes (one more: an empty file
// takes a share too).
struct FolderShares
{
    double total = 0;
    double before = 0;
};

// Wipes the files below a folder and removes it; links are removed, never followed.
// A folder whose listing broke off stays.
bool wipeFolderAt(const QByteArray &path, int passes, FolderShares *shares = nullptr)
{
    const auto wipeEntry = [passes, shares](const QByteArray &child, const struct stat &st) {
        if (!S_ISREG(st.st_mode)) {
            ::unlink(child.constData());
        } else if (shares && shares->total > 0) {
            const double bytes = double(st.st_size) + 1.0;
            const ProgressPhase part(shares->before / shares->total, bytes / shares->total);
            static_cast<void>(wipeNative(child, [passes] { return passes; }, WipeKind::OwnCopy));
            shares->before += bytes;
        } else {
            static_cast<void>(wipeNative(child, [passes] { return passes; }, WipeKind::OwnCopy));
        }
    };
    const auto removeFolder = [](const QByteArray &folder) {
        return ::rmdir(folder.constData()) == 0 || errno == ENOENT;
    };
    return walkFolder(path, wipeEntry, removeFolder);
}

} // namespace

void WipeTempLeftovers()
{
    const uid_t user = ::getuid();
    // Plain files a process that died was writing outside the folder, as it noted them:
    // only the very file noted (same device and inode, the engine's kind of name).
    sweepTempFileRecords([user](const TempFileRecord &record) {
        const QByteArray name = record.path.mid(record.path.lastIndexOf('/') + 1);
        struct stat st;
        if (name.size() != 13 || !matchesTempPattern(name.constData())
            || ::lstat(record.path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != user
            || st.st_dev != record.device || st.st_ino != record.inode)
            return;
        (void)wipeNative(record.path, [] { return kTempFilePasses; }, WipeKind::OwnCopy);
        logEvent(QStringLiteral("leftover-wiped"), QFile::decodeName(record.path));
    });
    const auto match = [](const char *name) { return isPrivateSubfolderName(name) || isHalfWrittenName(name); };
    (void)sweepTempFolder(match, [user](const QByteArray &path, const struct stat &st) {
        if (st.st_uid != user)
            return;
        const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
        if (S_ISDIR(st.st_mode) && isPrivateSubfolderName(name.constData()))
            wipeFolderAt(path, kTempFilePasses);
        else if (S_ISREG(st.st_mode) && isHalfWrittenName(name.constData()))
            wipeNative(path, [] { return kTempFilePasses; }, WipeKind::OwnCopy);
    });
}

bool WipeFolder(const QByteArray &nativePath, int passes)
{
    QByteArray folder = nativePath;
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    struct stat st;
    if (folder.isEmpty() || ::lstat(folder.constData(), &st) != 0)
        return true;
    if (!S_ISDIR(st.st_mode))
        return false;
    if (!ProgressPhase::active())
        return wipeFolderAt(folder, passes);
    FolderShares shares;
    qint64 bytes = 0;
    qint64 files = 0;
    measureFolder(folder, &bytes, &files);
    shares.total = double(bytes) + double(files);
    return wipeFolderAt(folder, passes, &shares);
}

qint64 FolderBytes(const QByteArray &nativePath)
{
    struct stat st;
    qint64 bytes = 0;
    qint64 files = 0;
    if (!nativePath.isEmpty() && ::lstat(nativePath.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        measureFolder(nativePath, &bytes, &files);
    return bytes;
}

void protectTempFile(const QString &path)
{
    const QString key = protectionKey(path);
    std::lock_guard<std::mutex> lock(gProtectedMutex);
    ++gProtected[key];
}

void releaseTempFile(const QString &path)
{
    const QString key = protectionKey(path);
    std::lock_guard<std::mutex> lock(gProtectedMutex);
    const auto it = gProtected.find(key);
    if (it != gProtected.end() && --it.value() <= 0)
        gProtected.erase(it);
}

bool isTempFileProtected(const QString &path)
{
    const QString key = protectionKey(path);
    std::lock_guard<std::mutex> lock(gProtectedMutex);
    return gProtected.contains(key);
}

bool isHeldByFlock(const QString &path)
{
    bool held = false;
    const int fd = takeForSweep(AT_FDCWD, QFile::encodeName(path).constData(), &held);
    if (fd >= 0)
        ::close(fd);
    return held;
}

QString besideFilePrefix(const QString &path)
{
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".kryzel~");
}

void wipeLeftoversBeside(const QString &path)
{
    const QString prefixPath = besideFilePrefix(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(prefixPath).absolutePath());
    const QByteArray prefix = QFile::encodeName(QFileInfo(prefixPath).fileName());
    struct stat self;
    const bool selfKnown = ::stat(QFile::encodeName(path).constData(), &self) == 0;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    const uid_t user = ::getuid();
    // Only this user's regular files: nothing else is opened, let alone wiped.
    std::vector<QByteArray> names;
    while (const dirent *entry = ::readdir(dir)) {
        struct stat st;
        if (std::strncmp(entry->d_name, prefix.constData(), std::size_t(prefix.size())) == 0
            && ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && st.st_uid == user)
            names.emplace_back(entry->d_name);
    }
    // One name held by a live process: its change is under way, and all the names are its.
    for (const QByteArray &name : names) {
        bool held = false;
        const int fd = takeForSweep(dirFd, name.constData(), &held);
        if (fd >= 0)
            ::close(fd);
        if (held) {
            ::closedir(dir);
            return;
        }
    }
    for (const QByteArray &name : names) {
        struct stat st;
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || st.st_uid != user)
            continue;
        bool held = false;
        const int fd = takeForSweep(dirFd, name.constData(), &held);
        if (fd < 0)
            continue;   // held by a live process, or not ours to open
        const QByteArray leftover = folder + '/' + name;
        // The file itself, or one that has other names too: only this name goes.
        if ((selfKnown && st.st_dev == self.st_dev && st.st_ino == self.st_ino) || st.st_nlink > 1)
            ::unlinkat(dirFd, name.constData(), 0);
        else
            (void)wipeNative(leftover, [] { return workingCopyPasses(); }, WipeKind::OwnCopy);
        ::close(fd);
        logEvent(QStringLiteral("leftover-wiped"), QFile::decodeName(leftover));
    }
    ::closedir(dir);
}

TempFileProtection::TempFileProtection(const QString &path)
    : m_path(path)
{
    if (!m_path.isEmpty()) {
        protectTempFile(m_path);
        hold();
    }
}

void TempFileProtection::hold()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = openEntry(AT_FDCWD, QFile::encodeName(m_path).constData());
    if (m_fd >= 0 && ::flock(m_fd, LOCK_SH | LOCK_NB) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void TempFileProtection::renew()
{
    if (!m_path.isEmpty())
        hold();
}

TempFileProtection::~TempFileProtection()
{
    release();
}

TempFileProtection::TempFileProtection(TempFileProtection &&other) noexcept
    : m_path(std::move(other.m_path))
    , m_fd(other.m_fd)
{
    other.m_path.clear();
    other.m_fd = -1;
}

TempFileProtection &TempFileProtection::operator=(TempFileProtection &&other) noexcept
{
    if (this != &other) {
        release();
        m_path = std::move(other.m_path);
        m_fd = other.m_fd;
        other.m_path.clear();
        other.m_fd = -1;
    }
    return *this;
}

void TempFileProtection::release()
{
    if (!m_path.isEmpty())
        releaseTempFile(m_path);
    m_path.clear();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace kryzel
