/*
 * Appends one text line per event to the file named by KRYZEL_EVENT_LOG, or does nothing when that
 * variable is unset or empty. The variable is read on every call, and the file is opened, written
 * and closed each time under a mutex shared by the process's threads.
 */
#include "platform/EventLog.h"

#include <QByteArray>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace kryzel {

void logEvent(const QString &kind, const QString &detail)
{
    static std::mutex mutex;
    const QByteArray path = qgetenv("KRYZEL_EVENT_LOG");
    if (path.isEmpty())
        return;
    QString line = kind;
    if (!detail.isEmpty())
        line += QLatin1Char(' ') + QString(detail).replace(QLatin1String("\r\n"), QLatin1String("\\n"))
                                                  .replace(QLatin1Char('\n'), QLatin1String("\\n"));
    const QByteArray bytes = line.toUtf8() + '\n';
    std::lock_guard<std::mutex> lock(mutex);
    // O_APPEND makes each write land at the file's current end even when other processes append
    // too, and a new log is created as owner-only (0600).
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // One write per line keeps lines whole when two processes share the log.
    ssize_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // Any error other than EINTR, or a write that takes no bytes, ends the loop, leaving a
        // partial line behind.
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
}

} // namespace kryzel
