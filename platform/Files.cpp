/*
 * Thin wrappers over POSIX file calls, built around UniqueFd, which closes its descriptor when it
 * is replaced or destroyed. They retry interrupted calls, continue after short reads and writes,
 * check what was actually opened through fstat rather than trusting the name, and create
 * owner-only files with random names. Paths are turned into bytes with QFile::encodeName before
 * each system call. The predicates and path helpers near the end (extension, existence, identity,
 * resolving) need no open descriptor.
 */
#include "platform/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kryzel {

void UniqueFd::reset(int fd)
{
    // Closes the old descriptor before taking the new one; reset() with no argument just closes.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

bool UniqueFd::close()
{
    // The descriptor is released first, so that the destructor will not close it a second time; an
    // empty object gives false.
    const int fd = release();
    if (fd < 0)
        return false;
    // After EINTR the descriptor is gone on Linux; the data may still be in doubt.
    return ::close(fd) == 0;
}

UniqueFd openRegularFile(const QString &path, struct stat *st)
{
    if (path.isEmpty())
        return UniqueFd();
    // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer; on Linux
    // it has no effect on reads from a regular file. The type is checked on the opened descriptor,
    // so what is read is the very object that was checked.
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd && (::fstat(fd.get(), st) != 0 || !S_ISREG(st->st_mode)))
        fd.reset();
    return fd;
}

UniqueFd createTargetFile(const QString &path, const struct stat &source)
{
    if (path.isEmpty())
        return UniqueFd();
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    // This check comes before open, because O_TRUNC would empty the source if the target were the
    // same inode under another name or link.
    if (::stat(native.constData(), &st) == 0 && st.st_dev == source.st_dev && st.st_ino == source.st_ino)
        return UniqueFd();
    UniqueFd fd(::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600));
    if (fd && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)))
        fd.reset();
    return fd;
}

bool writeAll(int fd, const void *data, std::size_t size)
{
    const auto *p = static_cast<const unsigned char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write that takes nothing would loop forever, so it is reported as ENOSPC.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

namespace {

// Calls read(p, wanted) until size bytes are in or the file ends, retrying interrupted
// calls; false on a read error. *got holds the bytes read either way.
template <typename Read>
bool readLoop(void *data, std::size_t size, std::size_t *got, Read read)
{
    auto *p = static_cast<unsigned char *>(data);
    *got = 0;
    while (*got < size) {
        // Each call asks only for the bytes still missing. A short count just loops, and only a
        // return of 0 (end of file) stops early.
        const ssize_t n = read(p + *got, size - *got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        *got += std::size_t(n);
    }
    return true;
}

} // namespace

bool readFull(int fd, void *data, std::size_t size, std::size_t *got)
{
    return readLoop(data, size, got, [fd](unsigned char *p, std::size_t n) { return ::read(fd, p, n); });
}

bool readFullAt(int fd, void *data, std::size_t size, std::uint64_t offset, std::size_t *got)
{
    return readLoop(data, size, got, [fd, offset, got](unsigned char *p, std::size_t n) {
        // Reading at offset + *got makes each call continue where the previous one stopped. pread
        // leaves the descriptor's position alone.
        return ::pread(fd, p, n, off_t(offset + *got));
    });
}

bool syncFile(int fd)
{
    int rc;
    do
        rc = ::fsync(fd);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool syncFileData(int fd)
{
    int rc;
    do
        rc = ::fdatasync(fd);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool syncFolder(const QString &folder)
{
    // The folder must be opened itself; syncing it makes the rename or new entry inside it
    // durable.
    UniqueFd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return false;
    // Some file systems cannot sync a folder; their renames are as safe as they get.
    return syncFile(fd.get()) || errno == EINVAL;
}

UniqueFd createPrivateTempFile(int dirFd, const QByteArray &prefix, const QByteArray &suffix, QByteArray *name,
                               struct stat *st)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Only EEXIST, a name collision, leads to another try, up to 100 tries; any other error ends
    // the loop at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray candidate = prefix;
        // Six letters from one draw of the system's generator (one system call, not six).
        quint64 bits = QRandomGenerator::system()->generate64();
        for (int i = 0; i < 6; ++i) {
            // Each step takes the remainder modulo 62 (the alphabet's size, without its
            // terminating NUL) as a base-62 digit. Six digits use about 36 of the 64 random bits,
            // giving 62^6, about 5.7e10, possible names.
            candidate += kLetters[bits % (sizeof kLetters - 1)];
            bits /= sizeof kLetters - 1;
        }
        candidate += suffix;
        // O_EXCL together with O_NOFOLLOW fails on any existing name, a symbolic link included, so
        // the file returned is always newly created by this call.
        UniqueFd fd(::openat(dirFd, candidate.constData(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd) {
            // 0600 whatever the umask
            if (!st)
                ::fchmod(fd.get(), 0600);
            else if (::fstat(fd.get(), st) != 0) {
                ::unlinkat(dirFd, candidate.constData(), 0);
                return UniqueFd();
            }
            else if ((st->st_mode & 07777) != 0600 && ::fchmod(fd.get(), 0600) == 0)
                st->st_mode = (st->st_mode & ~mode_t(07777)) | 0600;
            if (name)
                *name = candidate;
            return fd;
        }
        if (errno != EEXIST)
            break;
    }
    return UniqueFd();
}

UniqueFd createPrivateTempFile(const QString &folder, const QString &prefix, const QString &suffix, QString *path)
{
    // The folder is opened once, and the name is created relative to that descriptor.
    UniqueFd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return UniqueFd();
    QByteArray name;
    UniqueFd fd = createPrivateTempFile(dir.get(), QFile::encodeName(prefix), QFile::encodeName(suffix), &name);
    // A "/" is added only when the folder does not already end with one, so that "/tmp" and
    // "/tmp/" give the same path.
    if (fd && path) {
        QString base = folder;
        if (!base.endsWith(QLatin1Char('/')))
            base += QLatin1Char('/');
        *path = base + QFile::decodeName(name);
    }
    return fd;
}

bool listFolder(const QByteArray &folder, std::vector<QByteArray> *names)
{
    names->clear();
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return false;
    // readdir returns null both at the end and on an error; errno is cleared before each call, so
    // a non-zero errno after the loop means an error.
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names->emplace_back(entry->d_name);
        errno = 0;
    }
    const bool complete = errno == 0;
    return ::closedir(dir) == 0 && complete;
}

QString fileExtension(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // "/a.b/c" has its last dot before the last slash, so it has no extension; "x.tar.gz" gives
    // ".gz" and "name." gives nothing. A name that starts with a dot, such as "/home/.bashrc",
    // gives ".bashrc".
    if (dot < 0 || dot < slash || dot == path.size() - 1)
        return QString();
    return path.mid(dot);
}

bool hasExtension(const QString &path, const QString &extension, Qt::CaseSensitivity cs)
{
    const QString ext = fileExtension(path);
    return !ext.isEmpty() && ext.compare(extension, cs) == 0;
}

bool pathExists(const QString &path)
{
    struct stat st;
    // lstat does not follow a final link, so a dangling link still counts as present.
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool sameFile(const QString &a, const QString &b)
{
    struct stat sa, sb;
    // stat follows links, so a link and its target count as the same file, and a missing path
    // gives false.
    if (a.isEmpty() || b.isEmpty() || ::stat(QFile::encodeName(a).constData(), &sa) != 0
        || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

bool statPath(const QString &path, struct stat *st)
{
    if (path.isEmpty())
        return false;
    return ::stat(QFile::encodeName(path).constData(), st) == 0;
}

bool isRoot(const QString &path)
{
    // Cleaning makes "//" and "/." count as the root too.
    return QDir::cleanPath(path) == QLatin1String("/");
}

} // namespace

bool FileIsPresent(const QString &path)
{
    struct stat st;
    return statPath(path, &st) && S_ISREG(st.st_mode);
}

bool FolderIsPresent(const QString &path)
{
    struct stat st;
    return !isRoot(path) && statPath(path, &st) && S_ISDIR(st.st_mode);
}

void ResolveLongPath(QString &path)
{
    if (path.isEmpty())
        return;
    QString local = path;
    // The prefix is matched in any letter case. Only a valid URL that refers to a local file is
    // resolved; any other leaves the path unchanged.
    if (local.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(local);
        if (!url.isValid() || !url.isLocalFile())
            return;
        local = url.toLocalFile();
        if (local.isEmpty())
            return;
    } else if (local.contains(QLatin1String("://"))) {
        return;
    }
    // A relative path is resolved against the current working folder and then cleaned: "a/../b"
    // becomes "<cwd>/b". Links are not resolved.
    path = QDir::cleanPath(QFileInfo(local).absoluteFilePath());
}

} // namespace kryzel
