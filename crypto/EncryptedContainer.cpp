#include "crypto/EncryptedContainer.h"

#include "crypto/Cipher.h"
#include "platform/MessageHook.h"
#include "resources/Strings.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kryzel {
namespace {

constexpr unsigned char kMagic[7] = {'K', 'r', 'y', 'z', 'e', 'l', '3'};
constexpr std::uint64_t kMaxPlainLength = 0xFFFFFFFFu;

// Bytes read and written per call; a multiple of the block size.
constexpr std::size_t kChunkBytes = std::size_t(8) << 20;
// Fewer blocks than this per thread are not worth a thread.
constexpr std::size_t kBlocksPerThread = 16384;
constexpr unsigned kMaxThreads = 64;

class FileHandle
{
public:
    explicit FileHandle(int fd = -1) : m_fd(fd) {}
    ~FileHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // Closes now; false when closing reported an error.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// Plain data passes through it, so whatever part of it was used is zeroed before it
// is freed.
class SecureBuffer
{
public:
    explicit SecureBuffer(std::size_t size) : m_data(new unsigned char[size]), m_size(size) {}
    ~SecureBuffer() { ::explicit_bzero(m_data.get(), m_used); }
    unsigned char *data() { return m_data.get(); }
    std::size_t size() const { return m_size; }
    void markUsed(std::size_t bytes) { m_used = std::max(m_used, std::min(bytes, m_size)); }

private:
    std::unique_ptr<unsigned char[]> m_data;
    std::size_t m_size;
    std::size_t m_used = 0;
};

// Keys a schedule for one operation and zeroes it when the operation ends.
struct ScopedCipher
{
    ScopedCipher(const unsigned char *key, int keyLength) { state->SetCipherKey(key, keyLength); }
    std::unique_ptr<CipherState> state = std::make_unique<CipherState>();
};

// Opens an existing regular file for reading; never blocks on a FIFO.
int openSource(const QString &path, struct stat *st)
{
    if (path.isEmpty())
        return -1;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Creates or truncates a regular file for writing. The source is held exclusively
// while it is open, so a target that is the source itself cannot be opened.
int createTarget(const QString &path, const struct stat &source)
{
    if (path.isEmpty())
        return -1;
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::stat(native.constData(), &st) == 0 && st.st_dev == source.st_dev && st.st_ino == source.st_ino)
        return -1;
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until size bytes are in or the file ends; false on a read error. *got holds
// the bytes read either way.
bool readFully(int fd, unsigned char *buffer, std::size_t size, std::size_t *got)
{
    *got = 0;
    while (*got < size) {
        const ssize_t n = ::read(fd, buffer + *got, size - *got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        *got += static_cast<std::size_t>(n);
    }
    return true;
}

enum class WriteResult { Written, Failed, NothingWritten };

WriteResult writeFully(int fd, const void *data, std::size_t size)
{
    const unsigned char *p = static_cast<const unsigned char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return WriteResult::Failed;
        }
        if (n == 0)
            return WriteResult::NothingWritten;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return WriteResult::Written;
}

// Writes and reports a failed write with 1133; a write that takes nothing fails
// silently. False when it failed.
bool writeChecked(int fd, const void *data, std::size_t size)
{
    switch (writeFully(fd, data, size)) {
    case WriteResult::Written:
        return true;
    case WriteResult::Failed:
        showMessage(msg::WriteFile);
        return false;
    case WriteResult::NothingWritten:
        return false;
    }
    return false;
}

void storeLength(unsigned char *p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

std::uint32_t loadLength(const unsigned char *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
        | (std::uint32_t(p[3]) << 24);
}

// Enciphers or deciphers whole blocks in place, spread over the cores. Every block is
// independent and the schedule is only read, so the bytes are the same as on one
// thread.
void cryptBlocks(const CipherState &state, bool decipher, unsigned char *data, std::size_t blocks)
{
    auto run = [&state, decipher](unsigned char *p, std::size_t n) {
        if (decipher)
            state.decipherBlocks(p, n);
        else
            state.encipherBlocks(p, n);
    };
    unsigned cores = std::thread::hardware_concurrency();
    cores = std::clamp(cores, 1u, kMaxThreads);
    const std::size_t threads = std::min<std::size_t>(cores, blocks / kBlocksPerThread);
    if (threads <= 1) {
        run(data, blocks);
        return;
    }
    const std::size_t share = (blocks + threads - 1) / threads;
    std::vector<std::thread> workers;
    workers.reserve(threads - 1);
    for (std::size_t start = share; start < blocks; start += share) {
        unsigned char *p = data + start * 8;
        const std::size_t n = std::min(share, blocks - start);
        try {
            workers.emplace_back(run, p, n);
        } catch (const std::system_error &) {
            run(p, n); // no thread to be had: do this share here
        }
    }
    run(data, std::min(share, blocks));
    for (std::thread &t : workers)
        t.join();
}

// Pads the last partial block of got bytes with zeros; returns the number of blocks.
std::size_t padToBlocks(unsigned char *buffer, std::size_t got)
{
    const std::size_t blocks = (got + 7) / 8;
    std::memset(buffer + got, 0, blocks * 8 - got);
    return blocks;
}

// Flushes and closes the target, then closes the source. A failed flush means the
// data may not be on the disk: reported as a failed write.
void finish(FileHandle &target, FileHandle &source, bool *failed)
{
    if (::fsync(target.get()) != 0) {
        if (!*failed)
            showMessage(msg::WriteFile);
        *failed = true;
    }
    if (!target.close())
        showMessage(msg::CloseFile);
    if (!source.close())
        showMessage(msg::CloseFile);
}

} // namespace

int EncryptFileToContainer(const QString &sourcePath, const QString &targetPath,
                           const unsigned char *key, int keyLength)
{
    if (!key || keyLength < 1)
        return 1;
    const ScopedCipher cipher(key, keyLength);

    struct stat st;
    FileHandle source(openSource(sourcePath, &st));
    if (!source) {
        showMessage(msg::OpenFile);
        return 1;
    }
    if (st.st_size <= 0)
        return 1;
    if (static_cast<std::uint64_t>(st.st_size) > kMaxPlainLength) {
        // PlainLength cannot describe it: no container is made.
        showMessage(msg::CreateFile);
        return 1;
    }
    const std::uint32_t plainLength = static_cast<std::uint32_t>(st.st_size);

    FileHandle target(createTarget(targetPath, st));
    if (!target) {
        showMessage(msg::CreateFile);
        return 1;
    }

    bool failed = false;
    const QByteArray name = QFile::encodeName(QFileInfo(sourcePath).fileName());
    unsigned char field[4];
    failed |= !writeChecked(target.get(), kMagic, sizeof kMagic);
    storeLength(field, static_cast<std::uint32_t>(name.size()));
    failed |= !writeChecked(target.get(), field, sizeof field);
    if (!name.isEmpty())
        failed |= !writeChecked(target.get(), name.constData(), static_cast<std::size_t>(name.size()));
    storeLength(field, plainLength);
    failed |= !writeChecked(target.get(), field, sizeof field);

    if (!failed) {
        const std::size_t paddedLength = (std::size_t(plainLength) + 7) / 8 * 8;
        SecureBuffer buffer(std::min(kChunkBytes, paddedLength));
        std::size_t remaining = plainLength;
        while (remaining > 0 && !failed) {
            const std::size_t want = std::min(remaining, buffer.size());
            std::size_t got = 0;
            const bool readOk = readFully(source.get(), buffer.data(), want, &got);
            buffer.markUsed(got + 7);
            if (got > 0) {
                const std::size_t blocks = padToBlocks(buffer.data(), got);
                cryptBlocks(*cipher.state, false, buffer.data(), blocks);
                failed = !writeChecked(target.get(), buffer.data(), blocks * 8);
            }
            if (!failed && !readOk) {
                showMessage(msg::ReadFile);
                failed = true;
            } else if (got < want) {
                failed = true; // the source is shorter than its size said
            }
            remaining -= got;
        }
    }

    finish(target, source, &failed);
    return failed ? 1 : 0;
}

int DecryptContainerToFile(const QString &sourcePath, const QString &targetPath,
                           const unsigned char *key, int keyLength)
{
    if (!key || keyLength < 1)
        return 1;
    const ScopedCipher cipher(key, keyLength);

    struct stat st;
    FileHandle source(openSource(sourcePath, &st));
    if (!source) {
        showMessage(msg::OpenFile);
        return 1;
    }

    unsigned char header[7];
    std::size_t got = 0;
    if (!readFully(source.get(), header, sizeof kMagic, &got) || got < sizeof kMagic) {
        showMessage(msg::ReadFile);
        return 1;
    }
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0)
        return 1;

    // The name is not needed: skip it, after checking that the file holds all of it.
    if (!readFully(source.get(), header, 4, &got) || got < 4) {
        showMessage(msg::ReadFile);
        return 1;
    }
    const std::uint64_t nameLength = loadLength(header);
    const std::uint64_t afterLength = sizeof kMagic + 4;
    if (static_cast<std::uint64_t>(st.st_size) < afterLength + nameLength
        || ::lseek(source.get(), static_cast<off_t>(afterLength + nameLength), SEEK_SET) < 0) {
        showMessage(msg::ReadFile);
        return 1;
    }

    FileHandle target(createTarget(targetPath, st));
    if (!target) {
        showMessage(msg::CreateFile);
        return 1;
    }

    bool failed = false;
    std::uint32_t plainLength = 0;
    if (!readFully(source.get(), header, 4, &got)) {
        showMessage(msg::ReadFile);
        failed = true;
    } else if (got < 4) {
        failed = true;
    } else {
        plainLength = loadLength(header);
    }

    if (!failed && plainLength > 0) {
        const std::size_t paddedLength = (std::size_t(plainLength) + 7) / 8 * 8;
        // PlainLength is not trusted: the buffer is no larger than what the file holds.
        const std::uint64_t blocksAt = afterLength + nameLength + 4;
        const std::uint64_t held = static_cast<std::uint64_t>(st.st_size) > blocksAt
            ? (static_cast<std::uint64_t>(st.st_size) - blocksAt + 7) / 8 * 8 : 8;
        SecureBuffer buffer(std::min<std::uint64_t>({kChunkBytes, paddedLength, std::max<std::uint64_t>(held, 8)}));
        std::size_t remaining = paddedLength;
        std::size_t plainLeft = plainLength;
        while (remaining > 0 && !failed) {
            const std::size_t want = std::min(remaining, buffer.size());
            const bool readOk = readFully(source.get(), buffer.data(), want, &got);
            buffer.markUsed(got + 7);
            if (got > 0) {
                // A block cut short is deciphered as if its missing bytes were zero.
                const std::size_t blocks = padToBlocks(buffer.data(), got);
                cryptBlocks(*cipher.state, true, buffer.data(), blocks);
                const std::size_t out = std::min(blocks * 8, plainLeft);
                failed = !writeChecked(target.get(), buffer.data(), out);
                plainLeft -= out;
            }
            if (!failed && !readOk) {
                showMessage(msg::ReadFile);
                failed = true;
            } else if (got < want) {
                // The container ends early, or its last block is cut short.
                failed = true;
            }
            remaining -= got;
        }
    }

    finish(target, source, &failed);
    return failed ? 1 : 0;
}

int EncryptFileToContainer(const QString &sourcePath, const QString &targetPath, const SecretBytes &key)
{
    return EncryptFileToContainer(sourcePath, targetPath, key.data(), static_cast<int>(key.size()));
}

int DecryptContainerToFile(const QString &sourcePath, const QString &targetPath, const SecretBytes &key)
{
    return DecryptContainerToFile(sourcePath, targetPath, key.data(), static_cast<int>(key.size()));
}

} // namespace kryzel
