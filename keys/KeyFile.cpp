/*
 * Reads a key from a file, up to a limit, into SecretBytes through a KeyFileAccess. ReadKeyFile
 * calls find, open, allocate, read, close and endFind in that order. Each failed step shows a
 * message, but the cleanup steps still run, and any failure leaves the key empty. find keeps the
 * stat result that open requires to show a regular file; open then checks the descriptor again and
 * takes a non-blocking exclusive lock. The read buffer is zeroed when it goes out of scope.
 */
#include "keys/KeyFile.h"

#include "platform/MessageHook.h"
#include "resources/Strings.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <unistd.h>

namespace kryzel {
namespace {

// A buffer whose bytes are zeroed when it goes.
struct WipedBuffer
{
    std::vector<unsigned char> bytes;
    // The bytes are zeroed before the vector frees them, so the copy read from the file does not
    // stay in freed memory.
    ~WipedBuffer()
    {
        if (!bytes.empty())
            secureZero(bytes.data(), bytes.size());
    }
};

} // namespace

KeyFileAccess::~KeyFileAccess()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool KeyFileAccess::find(const QString &path)
{
    m_haveFound = false;
    if (path.isEmpty())
        return false;
    // stat follows a symbolic link, so m_found describes the link's target.
    if (::stat(QFile::encodeName(path).constData(), &m_found) != 0)
        return false;
    m_haveFound = true;
    return true;
}

bool KeyFileAccess::open(const QString &path, qint64 *size)
{
    // A folder, FIFO, socket or device is never opened: opening some of them blocks or
    // acts on a device.
    if (!m_haveFound || !S_ISREG(m_found.st_mode))
        return false;
    // O_NONBLOCK keeps open from waiting if the path became a FIFO after find; the fstat below
    // checks the file actually opened.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // No sharing: a file another program has locked is refused. Where locks are not
    // available at all, the file is read without one.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    *size = qint64(st.st_size);
    return true;
}

qint64 KeyFileAccess::read(unsigned char *buffer, qint64 count)
{
    qint64 done = 0;
    while (done < count) {
        // Reads on after short reads until count bytes are in or the file ends; an interrupted
        // read is retried.
        const ssize_t n = ::read(m_fd, buffer + done, std::size_t(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

bool KeyFileAccess::close()
{
    // m_fd is set to -1 before the close, so neither a later close nor the destructor closes the
    // descriptor again.
    const int fd = m_fd;
    m_fd = -1;
    return fd < 0 || ::close(fd) == 0;
}

bool KeyFileAccess::endFind()
{
    m_haveFound = false;
    return true;
}

bool KeyFileAccess::allocate(std::vector<unsigned char> &buffer, std::size_t size)
{
    try {
        buffer.assign(size, 0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

bool ReadKeyFile(const QString &path, int limit, SecretBytes *key, KeyFileAccess *access)
{
    KeyFileAccess standard;
    if (!access)
        access = &standard;
    key->clear();
    if (!access->find(path)) {
        showMessage(msg::FindFile);
        return false;
    }
    bool failed = false;
    qint64 size = 0;
    if (!access->open(path, &size)) {
        failed = true;
        showMessage(msg::OpenFile);
    } else {
        // Reads at most limit bytes, and a negative limit reads nothing. Example: with limit 64, a
        // 100-byte file gives 64 bytes and a 10-byte file gives 10.
        const qint64 n = qMax<qint64>(0, qMin<qint64>(qint64(limit), size));
        WipedBuffer buffer;
        if (!access->allocate(buffer.bytes, std::size_t(n))) {
            failed = true;
            showMessage(msg::AllocateMemory);
        } else if (access->read(buffer.bytes.data(), n) != n) {
            failed = true;
            showMessage(msg::ReadFile);
        } else if (n > 0) {
            key->assign(buffer.bytes.data(), std::size_t(n));
        }
        // close and endFind run even after an earlier step failed, so the descriptor and the find
        // state are always released.
        if (!access->close()) {
            failed = true;
            showMessage(msg::CloseFile);
        }
    }
    if (!access->endFind()) {
        failed = true;
        showMessage(msg::CleanUpFind);
    }
    if (failed)
        key->clear();
    return !failed;
}

} // namespace kryzel
