#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/stat.h>

namespace kryzel {

// A file descriptor owned by one object: closed when replaced or destroyed.
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd &&other) noexcept : m_fd(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1);
    // Closes now; false when closing reported an error (the data may not be written).
    [[nodiscard]] bool close();

private:
    int m_fd = -1;
};

// Writes all bytes, going on after short writes and interrupted calls. False when a
// write failed (errno tells why) or the file took nothing.
[[nodiscard]] bool writeAll(int fd, const void *data, std::size_t size);

// Reads until size bytes are in or the file ends; false on a read error. *got holds
// the bytes read either way.
[[nodiscard]] bool readFull(int fd, void *data, std::size_t size, std::size_t *got);
// The same at a given place in the file (the file position stays where it was).
[[nodiscard]] bool readFullAt(int fd, void *data, std::size_t size, std::uint64_t offset, std::size_t *got);

// Opens an existing regular file for reading (after links); a FIFO or device is
// refused without ever blocking the open. *st describes it. Invalid on failure.
[[nodiscard]] UniqueFd openRegularFile(const QString &path, struct stat *st);
// Creates or truncates a private (0600) regular file for writing; refuses the file that
// `source` describes, by whatever name, so a copy never truncates its own source.
[[nodiscard]] UniqueFd createTargetFile(const QString &path, const struct stat &source);

// Flushes the file's data and its size to the disk.
[[nodiscard]] bool syncFile(int fd);
// Flushes the file's data (and what is needed to read it back) without its times.
[[nodiscard]] bool syncFileData(int fd);
// Flushes a folder, so that a rename or a new name in it survives a power cut.
[[nodiscard]] bool syncFolder(const QString &folder);

// A new private file (mode 0600, never following a link) in the folder opened as dirFd,
// named prefix + six random characters + suffix. *name gets the name, *st (when given)
// the file's status. Invalid on failure.
[[nodiscard]] UniqueFd createPrivateTempFile(int dirFd, const QByteArray &prefix, const QByteArray &suffix,
                                             QByteArray *name, struct stat *st = nullptr);
// The same in the folder of the given path ("folder/" ends it); *path gets the full path.
[[nodiscard]] UniqueFd createPrivateTempFile(const QString &folder, const QString &prefix,
                                             const QString &suffix, QString *path);

// The names of a folder's entries as the file system holds them (bytes, never turned
// into text, so a name that is not UTF-8 is kept), without "." and "..". False when
// the folder could not be opened or read to its end; *names holds what was read.
[[nodiscard]] bool listFolder(const QByteArray &folder, std::vector<QByteArray> *names);

// The extension of a path: the text from the last "." of its file name to the end,
// the dot included. A name without a dot, or one that ends in ".", has none.
QString fileExtension(const QString &path);
// The program's one extension test: true when the path's extension is the given one,
// letter case not counting (".KZD" is ".kzd"), unless told otherwise.
bool hasExtension(const QString &path, const QString &extension,
                  Qt::CaseSensitivity cs = Qt::CaseInsensitive);

// True when something (even a dangling link) is at the path.
bool pathExists(const QString &path);

// True when the two paths name one existing file (same device and inode).
bool sameFile(const QString &a, const QString &b);

// True when the path names an existing regular file (a link counts by its target).
// A folder, FIFO, socket or device is not a file; "/" and "" are neither. A name is
// taken literally: no wildcards.
bool FileIsPresent(const QString &path);

// True when the path names an existing folder (a link counts by its target), except
// the root folder "/".
bool FolderIsPresent(const QString &path);

// Replaces the path by its absolute, cleaned form; a "file://" URL becomes its local
// path. An empty path or a URL of another kind stays unchanged.
void ResolveLongPath(QString &path);

} // namespace kryzel
