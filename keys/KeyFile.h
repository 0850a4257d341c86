#pragma once

#include "platform/SecretBytes.h"

#include <QString>

#include <sys/stat.h>

#include <cstddef>
#include <vector>

namespace kryzel {

// The steps of reading a key file, each one system call; tests replace single steps.
class KeyFileAccess
{
public:
    virtual ~KeyFileAccess();

    // Looks the file up, following a link. False when it cannot be found.
    virtual bool find(const QString &path);
    // Opens what was found for reading: a regular file only, without blocking, and not
    // while another program holds a lock on it. Gives the file's size.
    virtual bool open(const QString &path, qint64 *size);
    // Reads count bytes from the start; gives how many arrived, -1 on an error.
    virtual qint64 read(unsigned char *buffer, qint64 count);
    virtual bool close();
    // Ends the look-up (nothing is held for it here).
    virtual bool endFind();
    // Makes room for the key's bytes.
    virtual bool allocate(std::vector<unsigned char> &buffer, std::size_t size);

protected:
    struct stat m_found {};
    bool m_haveFound = false;
    int m_fd = -1;
};

// Takes a key file's first bytes: limit bytes, fewer when the file is shorter, none for
// an empty file. Each failed step reports its message (1127 not found, 1130 not opened,
// 1151 no memory, 1148 not read, 1136 not closed, 1142 look-up not ended) in that
// order of steps; the result is false when a step failed, and *key is then empty.
[[nodiscard]] bool ReadKeyFile(const QString &path, int limit, SecretBytes *key, KeyFileAccess *access = nullptr);

} // namespace kryzel
