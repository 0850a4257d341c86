#include "platform/TempRecords.h"

#include "platform/Files.h"
#include "platform/Paths.h"

#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kryzel {
namespace {

constexpr char kPrefix[] = "records.";

std::atomic<bool> gUnnamed{true};

QByteArray randomLetters()
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray letters;
    quint64 bits = QRandomGenerator::system()->generate64();
    for (int i = 0; i < 6; ++i) {
        letters += kLetters[bits % (sizeof kLetters - 1)];
        bits /= sizeof kLetters - 1;
    }
    return letters;
}

// Whether the name in the folder is the file of that status (and the file has a name).
bool namesFile(int dirFd, const QByteArray &name, const struct stat &st)
{
    struct stat named {};
    return ::fstatat(dirFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == st.st_dev
        && named.st_ino == st.st_ino;
}

// This process's record file: made at a note, held (a shared flock) while it lives, a
// note added at its end, rewritten whole when notes go, removed once nothing is noted in
// it. A line cut short by a crash reads as no record: its file had no data yet.
struct RecordFile
{
    std::mutex mutex;
    int dirFd = -1;
    UniqueFd fd;
    QByteArray name;
    QString folder;
    QByteArray tmpdir;   // TMPDIR when the folder was last looked at
    std::uint64_t next = 1;
    std::uint64_t end = 0;   // the file's length
    std::map<std::uint64_t, QByteArray> lines;

    ~RecordFile()
    {
        if (fd && lines.empty())
            ::unlinkat(dirFd, name.constData(), 0);
        if (dirFd >= 0)
            ::close(dirFd);
    }

    bool open()
    {
        // The file open under the TMPDIR it was made for: no need to look at the folder
        // again (the file goes, and the folder is looked at, once nothing is noted).
        const QByteArray base = qgetenv("TMPDIR");
        if (fd && base == tmpdir)
            return true;
        tmpdir = base;
        const QString now = tempFolder();
        if (now.isEmpty())
            return false;
        if (fd && now == folder)
            return true;
        if (!fd && now == folder && dirFd >= 0)
            return make();
        // The temporary folder is another now (TMPDIR changed): a record file there.
        if (fd && lines.empty())
            ::unlinkat(dirFd, name.constData(), 0);
        fd.reset();
        lines.clear();
        if (dirFd >= 0)
            ::close(dirFd);
        folder = now;
        dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0)
            return false;
        return make();
    }

    // The record file, made locked under a new name: a sweep never sees it unheld.
    bool make()
    {
        QByteArray made;
        UniqueFd locked = gUnnamed.load() ? makeUnnamed(&made) : UniqueFd();
        if (!locked && !makeNamed(&locked, &made))
            return false;
        fd = std::move(locked);
        name = made;
        end = 0;
        return true;
    }

    // Made without a name, locked, then linked under a free one. Invalid where the system
    // cannot (no unnamed files there, or no /proc).
    UniqueFd makeUnnamed(QByteArray *made) const
    {
        UniqueFd file(::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (!file || ::fchmod(file.get(), 0600) != 0 || ::flock(file.get(), LOCK_SH | LOCK_NB) != 0)
            return UniqueFd();
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(file.get());
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray candidate = kPrefix + randomLetters();
            if (::linkat(AT_FDCWD, self.constData(), dirFd, candidate.constData(), AT_SYMLINK_FOLLOW) == 0) {
                *made = candidate;
                return file;
            }
            if (errno != EEXIST)
                break;
        }
        return UniqueFd();
    }

    // Made under its name, then locked: a sweep that took it in between removes it, so it
    // is kept only when its name still names it once locked.
    bool makeNamed(UniqueFd *locked, QByteArray *made) const
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            QByteArray candidate;
            UniqueFd file = createPrivateTempFile(dirFd, kPrefix, QByteArray(), &candidate);
            if (!file)
                return false;
            struct stat st {};
            if (::fstat(file.get(), &st) != 0) {
                ::unlinkat(dirFd, candidate.constData(), 0);
                return false;
            }
            if (::flock(file.get(), LOCK_SH | LOCK_NB) == 0) {
                if (namesFile(dirFd, candidate, st)) {
                    *locked = std::move(file);
                    *made = candidate;
                    return true;
                }
            } else if (errno != EWOULDBLOCK) {
                if (namesFile(dirFd, candidate, st))
                    ::unlinkat(dirFd, candidate.constData(), 0);
                return false;
            }
            // A sweep has it: gone, or going once the sweep lets it go.
        }
        return false;
    }

    bool append(const QByteArray &line)
    {
        if (::pwrite(fd.get(), line.constData(), std::size_t(line.size()), off_t(end)) != line.size())
            return false;
        end += std::uint64_t(line.size());
        return true;
    }

    bool write()
    {
        QByteArray text;
        for (const auto &[token, line] : lines)
            text += line;
        if (!text.isEmpty() && ::pwrite(fd.get(), text.constData(), std::size_t(text.size()), 0) != text.size())
            return false;
        end = std::uint64_t(text.size());
        return ::ftruncate(fd.get(), off_t(text.size())) == 0;
    }
};

RecordFile &recordFile()
{
    static RecordFile file;
    return file;
}

} // namespace

QByteArray folderPathOf(int dirFd)
{
    char buffer[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(dirFd);
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    if (n <= 0 || std::size_t(n) >= sizeof buffer || buffer[0] != '/')
        return QByteArray();
    return QByteArray(buffer, qsizetype(n));
}

namespace {

bool parseLine(const QByteArray &line, TempFileRecord *record)
{
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    record->device = dev_t(parts[0].toULongLong(&deviceOk));
    record->inode = ino_t(parts[1].toULongLong(&inodeOk));
    record->path = QByteArray::fromHex(parts[2]);
    return deviceOk && inodeOk && record->path.startsWith('/');
}

} // namespace

std::uint64_t noteTempFile(int dirFd, const QByteArray &name, int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? noteTempFile(folderPathOf(dirFd), name, st) : 0;
}

std::uint64_t noteTempFile(const QByteArray &folder, const QByteArray &name, const struct stat &st)
{
    if (folder.isEmpty() || !folder.startsWith('/'))
        return 0;
    const QByteArray path = (folder == "/" ? folder : folder + '/') + name;
    RecordFile &file = recordFile();
    std::lock_guard<std::mutex> lock(file.mutex);
    if (!file.open())
        return 0;
    const std::uint64_t token = file.next++;
    const QByteArray line = QByteArray::number(qulonglong(st.st_dev)) + ' '
        + QByteArray::number(qulonglong(st.st_ino)) + ' ' + path.toHex() + '\n';
    if (!file.append(line)) {
        (void)file.write();   // no part of the line stays
        return 0;
    }
    file.lines[token] = line;
    return token;
}

void forgetTempFile(std::uint64_t token)
{
    forgetTempFiles({token});
}

void forgetTempFiles(const std::vector<std::uint64_t> &tokens)
{
    RecordFile &file = recordFile();
    std::lock_guard<std::mutex> lock(file.mutex);
    std::size_t erased = 0;
    for (const std::uint64_t token : tokens)
        erased += token == 0 ? 0 : file.lines.erase(token);
    if (erased == 0 || !file.fd)
        return;
    if (!file.lines.empty()) {
        (void)file.write();
        return;
    }
    // Nothing under way: no record file stays in the folder.
    ::unlinkat(file.dirFd, file.name.constData(), 0);
    file.fd.reset();
}

void setUnnamedRecordFiles(bool allowed)
{
    gUnnamed = allowed;
}

void sweepTempFileRecords(const std::function<void(const TempFileRecord &)> &visit)
{
    const QString folder = tempFolder();
    if (folder.isEmpty())
        return;
    const QByteArray native = QFile::encodeName(folder);
    std::vector<QByteArray> names;
    if (!listFolder(native, &names) && names.empty())
        return;
    UniqueFd dir(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return;
    const uid_t user = ::getuid();
    for (const QByteArray &name : names) {
        if (!name.startsWith(kPrefix) || name.size() != qsizetype(sizeof kPrefix - 1 + 6))
            continue;
        UniqueFd fd(::openat(dir.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != user)
            continue;
        // A live process holds its own; one that let its file go removed it first.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || !namesFile(dir.get(), name, st))
            continue;
        QByteArray text;
        char buffer[65536];
        std::size_t got = 0;
        std::uint64_t at = 0;
        while (readFullAt(fd.get(), buffer, sizeof buffer, at, &got) && got > 0) {
            text.append(buffer, qsizetype(got));
            at += got;
            if (got < sizeof buffer)
                break;
        }
        for (const QByteArray &line : text.split('\n')) {
            TempFileRecord record;
            if (parseLine(line.trimmed(), &record))
                visit(record);
        }
        ::unlinkat(dir.get(), name.constData(), 0);
    }
}

} // namespace kryzel
