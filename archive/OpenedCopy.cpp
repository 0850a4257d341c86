/*
 * Notes an extracted copy's identity and state right after extraction; once its opener ends,
 * openerEnded decides, through unchanged, whether to leave it in place, wipe it, or log a failed
 * wipe.
 */
#include "archive/OpenedCopy.h"

#include "platform/EventLog.h"
#include "platform/Files.h"
#include "wipe/Wipe.h"

#include <QFile>

#include <sys/stat.h>

namespace kryzel {
namespace {

qint64 nanoseconds(const struct timespec &t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool statRegular(const QString &path, struct stat *st)
{
    // lstat does not follow links, so a symbolic link at the path counts as not a regular file and
    // is never taken for the copy.
    return ::lstat(QFile::encodeName(path).constData(), st) == 0 && S_ISREG(st->st_mode);
}

} // namespace

OpenedCopy::OpenedCopy(const QString &path)
    : m_path(path)
{
    struct stat st;
    if (!statRegular(path, &st))
        return;
    // Only a regular file found here is noted; otherwise unchanged stays false and the copy is
    // always kept.
    m_noted = true;
    m_device = st.st_dev;
    m_inode = st.st_ino;
    m_size = st.st_size;
    m_mtime = nanoseconds(st.st_mtim);
    m_ctime = nanoseconds(st.st_ctim);
}

bool OpenedCopy::unchanged() const
{
    struct stat st;
    return m_noted && statRegular(m_path, &st) && st.st_dev == m_device && st.st_ino == m_inode
        && st.st_size == m_size && nanoseconds(st.st_mtim) == m_mtime && nanoseconds(st.st_ctim) == m_ctime;
}

OpenedCopy::Outcome OpenedCopy::openerEnded(bool programTook) const
{
    if (programTook || !unchanged())
        return Outcome::Kept;
    // The wipe counts as done when it reports success or when nothing is left at the path.
    if (WipeWorkingCopy(m_path) || !pathExists(m_path))
        return Outcome::Wiped;
    logEvent(QStringLiteral("wipe-failed"), m_path);
    return Outcome::WipeFailed;
}

} // namespace kryzel
