#include "wipe/ShredderThread.h"

#include "platform/EventLog.h"
#include "platform/Settings.h"
#include "wipe/Wipe.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <map>
#include <optional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kryzel {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// "Lowest normal priority" on Linux: a nice value of 10 for this thread only.
constexpr int kNice = 10;

// What tells that a file has not changed: its identity, size and both times.
struct Signature
{
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};

    static Signature of(const struct stat &st)
    {
        return Signature{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    }
    bool sameFile(const struct stat &st) const { return dev == st.st_dev && ino == st.st_ino; }
    bool operator==(const Signature &o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec
            && mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec
            && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

// A file of the folder the thread has seen and not wiped yet.
struct Pending
{
    Signature signature;
    Clock::time_point since;          // seen with this signature since
    Clock::time_point retryAt{};      // after a failed wipe, not before
    milliseconds backoff{0};
    bool heldOpen = false;            // found open elsewhere at the last look
};

// The folder's change notification plus the stop wake-up, waited on together.
class FolderWatch
{
public:
    FolderWatch() : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~FolderWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderWatch(const FolderWatch &) = delete;
    FolderWatch &operator=(const FolderWatch &) = delete;

    // Watches the folder when it exists; true while a watch is in place.
    bool ensure(const QByteArray &folder)
    {
        if (m_fd < 0)
            return false;
        if (m_wd < 0) {
            // Only what ends a write or brings a name in: a file still being written
            // wakes the thread when it is due, not on every write.
            constexpr uint32_t mask = IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF
                                    | IN_MOVE_SELF | IN_ONLYDIR;
            m_wd = ::inotify_add_watch(m_fd, folder.constData(), mask);
        }
        return m_wd >= 0;
    }

    // Sleeps until the folder changes, the wake descriptor is written, or the timeout
    // (negative: none) has passed.
    void wait(int wakeFd, int timeoutMs)
    {
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {m_fd, POLLIN, 0}};
        const nfds_t count = m_fd >= 0 && m_wd >= 0 ? 2 : 1;
        if (::poll(fds, count, timeoutMs) <= 0)
            return;
        if (fds[0].revents & POLLIN) {
            uint64_t wakes;
            static_cast<void>(::read(wakeFd, &wakes, sizeof wakes));
        }
        if (count == 2 && (fds[1].revents & POLLIN))
            drain();
    }

private:
    void drain()
    {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                    // The folder went away or was moved: watch it anew by its name.
                    if (m_wd >= 0 && !(event->mask & IN_IGNORED))
                        ::inotify_rm_watch(m_fd, m_wd);
                    m_wd = -1;
                }
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

    int m_fd = -1;
    int m_wd = -1;
};

int timeoutUntil(Clock::time_point due)
{
    const auto left = std::chrono::ceil<milliseconds>(due - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 24LL * 3600 * 1000));
}

bool lstatAt(int dirFd, const char *name, struct stat &st)
{
    return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// True when some open file description other than a fresh one of ours holds the file:
// a write lease is granted only to the file's sole opener. Where leases are not to be
// had (another owner, a file system without them) the settle rule alone decides.
bool openElsewhere(int dirFd, const char *name, const struct stat &seen)
{
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool busy = false;
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_dev == seen.st_dev && st.st_ino == seen.st_ino) {
        // Should an open break the lease in the instant it is held, the notice comes as
        // a signal that is ignored by default, not as the default SIGIO that ends us.
        ::fcntl(fd, F_SETSIG, SIGURG);
        if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0)
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
        else
            busy = errno == EAGAIN || errno == EBUSY;
    }
    ::close(fd);
    return busy;
}

} // namespace

TShredderThread::TShredderThread(std::atomic<bool> &idle, const QString &folderPath, Timing timing)
    : m_idle(idle)
    , m_folderPath(folderPath.endsWith(QLatin1Char('/')) ? folderPath : folderPath + QLatin1Char('/'))
    , m_timing(timing)
    , m_wipe([this](const QByteArray &path, int passes) {
        // Whether the file is gone afterwards tells the outcome.
        static_cast<void>(WipeFileWithPasses(path, passes, [this] { return stopRequested(); }));
    })
    , m_wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    m_idle.store(false);
    setObjectName(QStringLiteral("ShredderThread"));
}

TShredderThread::~TShredderThread()
{
    if (isRunning()) {
        Terminate();
        wait();
    }
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void TShredderThread::Terminate()
{
    m_stop.store(true);
    requestInterruption();
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        ssize_t rc;
        do
            rc = ::write(m_wakeFd, &one, sizeof one);
        while (rc < 0 && errno == EINTR);
    }
}

bool TShredderThread::stopRequested() const
{
    return m_stop.load() || isInterruptionRequested();
}

void TShredderThread::run()
{
    // However the work ends, the last act says that no shredder runs any more.
    struct IdleOnExit
    {
        std::atomic<bool> &idle;
        ~IdleOnExit() { idle.store(true); }
    } idleOnExit{m_idle};

    ::setpriority(PRIO_PROCESS, ::gettid(), kNice);
    try {
        Execute();
    } catch (...) {
        // Nothing may escape the thread; the scanning simply ends.
    }
}

void TShredderThread::Execute()
{
    const QByteArray folder = QFile::encodeName(m_folderPath);
    const int wakeFd = m_wakeFd;
    FolderWatch watch;
    std::map<QByteArray, Pending> pending;

    while (!stopRequested()) {
        // Watch first, then scan, so no change between the two is missed.
        const bool watching = watch.ensure(folder);
        DIR *dir = ::opendir(folder.constData());
        if (!dir) {
            pending.clear();
            watch.wait(wakeFd, int(m_timing.folderRetry.count()));
            continue;
        }
        std::vector<QByteArray> names;
        while (const dirent *entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        }
        std::sort(names.begin(), names.end());
        const int dirFd = ::dirfd(dir);

        std::optional<Clock::time_point> nextDue;
        std::map<QByteArray, Pending> seen;
        for (const QByteArray &name : names) {
            if (stopRequested())
                break;
            struct stat st;
            if (!lstatAt(dirFd, name.constData(), st))
                continue;
            // The name as it is on the disk; its text form is only for the log.
            const QByteArray nativePath = folder + name;
            const QString path = m_folderPath + QFile::decodeName(name);
            const bool link = S_ISLNK(st.st_mode);
            if (!link && !S_ISREG(st.st_mode))
                continue; // folders, FIFOs, sockets and devices are not the shredder's
            const Signature signature = Signature::of(st);
            const Clock::time_point now = Clock::now();
            Pending item{signature, now};
            if (const auto found = pending.find(name);
                found != pending.end() && found->second.signature == signature)
                item = found->second;
            // A link goes at once (the link only); a file once it has settled.
            const Clock::time_point due = link ? now : std::max(item.since + m_timing.settle, item.retryAt);
            if (now < due) {
                nextDue = nextDue ? std::min(*nextDue, due) : due;
                seen.emplace(name, item);
                continue;
            }
            if (!link && openElsewhere(dirFd, name.constData(), st)) {
                // Still held open by someone (perhaps still writing): looked at again
                // once it has stayed closed and unchanged for the settle time.
                if (!item.heldOpen)
                    logEvent(QStringLiteral("shredder-busy"), path);
                item.heldOpen = true;
                item.since = now;
                const Clock::time_point again = now + m_timing.settle;
                nextDue = nextDue ? std::min(*nextDue, again) : again;
                seen.emplace(name, item);
                continue;
            }
            item.heldOpen = false;
            m_wipe(nativePath, settings().Passes.load());
            struct stat after;
            if (!lstatAt(dirFd, name.constData(), after) || !signature.sameFile(after)) {
                logEvent(QStringLiteral("shredder-wiped"), path);
                continue;
            }
            if (stopRequested()) {
                // Stopped in the middle: not a failure, the file waits for the next run.
                logEvent(QStringLiteral("shredder-stopped"), path);
                break;
            }
            logEvent(QStringLiteral("shredder-failed"), path);
            // Tried again when it changes, else after a growing pause; what the
            // attempt itself changed (times, mode) does not count as a change.
            item.signature = Signature::of(after);
            item.since = Clock::now();
            item.backoff = item.backoff.count() == 0 ? m_timing.firstRetry
                                                      : std::min(item.backoff * 2, m_timing.maxRetry);
            item.retryAt = item.since + item.backoff;
            nextDue = nextDue ? std::min(*nextDue, item.retryAt) : item.retryAt;
            seen.emplace(name, item);
        }
        ::closedir(dir); // its failure is nobody's business
        pending.swap(seen);
        if (stopRequested())
            break;

        int timeout = -1;
        if (nextDue)
            timeout = timeoutUntil(*nextDue);
        if (!watching)
            timeout = timeout < 0 ? int(m_timing.folderRetry.count())
                                  : std::min(timeout, int(m_timing.folderRetry.count()));
        watch.wait(wakeFd, timeout);
    }
}

} // namespace kryzel
