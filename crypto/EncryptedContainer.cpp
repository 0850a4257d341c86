#include "crypto/EncryptedContainer.h"

#include "crypto/Cipher.h"
#include "platform/Files.h"
#include "platform/MessageHook.h"
#include "resources/Strings.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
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
constexpr std::uint64_t kMaxPlainLength = std::uint64_t(MaxContainerPlainLength);

// Bytes read and written per call; a multiple of the block size.
constexpr std::size_t kChunkBytes = std::size_t(8) << 20;
// Fewer blocks than this per thread are not worth a thread.
constexpr std::size_t kBlocksPerThread = 16384;
constexpr unsigned kMaxThreads = 64;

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

// Writes and reports a failed write with 1133. False when it failed.
bool writeChecked(int fd, const void *data, std::size_t size)
{
    if (writeAll(fd, data, size))
        return true;
    showMessage(msg::WriteFile);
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
void finish(UniqueFd &target, UniqueFd &source, bool *failed)
{
    if (!syncFile(target.get())) {
        if (!*failed)
            showMessage(msg::WriteFile);
        *failed = true;
    }
    if (!target.close())
        showMessage(msg::CloseFile);
    if (!source.close())
        showMessage(msg::CloseFile);
}

std::function<void(double)> &progressSink()
{
    static std::function<void(double)> sink;
    return sink;
}

void reportProgress(std::uint64_t done, std::uint64_t total)
{
    if (progressSink() && total > 0)
        progressSink()(double(done) / double(total));
}

} // namespace

void setContainerProgress(std::function<void(double)> sink)
{
    progressSink() = std::move(sink);
}

bool TryEncryptFileToContainer(const QString &sourcePath, const QString &targetPath,
                               const unsigned char *key, int keyLength)
{
    if (!key || keyLength < 1)
        return false;
    const ScopedCipher cipher(key, keyLength);

    struct stat st;
    UniqueFd source(openRegularFile(sourcePath, &st));
    if (!source) {
        showMessage(msg::OpenFile);
        return false;
    }
    if (st.st_size <= 0)
        return false;
    if (static_cast<std::uint64_t>(st.st_size) > kMaxPlainLength) {
        // PlainLength cannot describe it: no container is made.
        showMessage(msg::CreateFile);
        return false;
    }
    const std::uint32_t plainLength = static_cast<std::uint32_t>(st.st_size);

    UniqueFd target(createTargetFile(targetPath, st));
    if (!target) {
        showMessage(msg::CreateFile);
        return false;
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
            const bool readOk = readFull(source.get(), buffer.data(), want, &got);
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
            reportProgress(plainLength - remaining, plainLength);
        }
    }

    finish(target, source, &failed);
    return !failed;
}

ContainerResult DecryptContainer(const QString &sourcePath, const QString &targetPath,
                                 const unsigned char *key, int keyLength)
{
    if (!key || keyLength < 1)
        return ContainerResult::Failed;
    const ScopedCipher cipher(key, keyLength);

    struct stat st;
    UniqueFd source(openRegularFile(sourcePath, &st));
    if (!source) {
        showMessage(msg::OpenFile);
        return ContainerResult::Failed;
    }

    unsigned char header[7];
    std::size_t got = 0;
    if (!readFull(source.get(), header, sizeof kMagic, &got) || got < sizeof kMagic) {
        showMessage(msg::ReadFile);
        return ContainerResult::Failed;
    }
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0)
        return ContainerResult::NotContainer;

    // The name is not needed: skip it, after checking that the file holds all of it.
    if (!readFull(source.get(), header, 4, &got) || got < 4) {
        showMessage(msg::ReadFile);
        return ContainerResult::Failed;
    }
    const std::uint64_t nameLength = loadLength(header);
    const std::uint64_t afterLength = sizeof kMagic + 4;
    if (static_cast<std::uint64_t>(st.st_size) < afterLength + nameLength
        || ::lseek(source.get(), static_cast<off_t>(afterLength + nameLength), SEEK_SET) < 0) {
        showMessage(msg::ReadFile);
        return ContainerResult::Failed;
    }
    const std::uint64_t blocksAt = afterLength + nameLength + 4;
    const std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);

    UniqueFd target(createTargetFile(targetPath, st));
    if (!target) {
        showMessage(msg::CreateFile);
        return ContainerResult::Failed;
    }

    ContainerResult result = ContainerResult::Ok;
    std::uint32_t plainLength = 0;
    if (!readFull(source.get(), header, 4, &got)) {
        showMessage(msg::ReadFile);
        result = ContainerResult::Failed;
    } else if (got < 4) {
        result = ContainerResult::CutShort;
    } else {
        plainLength = loadLength(header);
        if (plainLength == 0 && fileSize > blocksAt)
            result = ContainerResult::Corrupt;   // says empty, yet blocks follow
    }

    if (result == ContainerResult::Ok && plainLength > 0) {
        const std::size_t paddedLength = (std::size_t(plainLength) + 7) / 8 * 8;
        // PlainLength is not trusted: the buffer is no larger than what the file holds.
        const std::uint64_t held = fileSize > blocksAt ? (fileSize - blocksAt + 7) / 8 * 8 : 8;
        SecureBuffer buffer(std::min<std::uint64_t>({kChunkBytes, paddedLength, std::max<std::uint64_t>(held, 8)}));
        std::size_t remaining = paddedLength;
        std::size_t plainLeft = plainLength;
        while (remaining > 0 && result == ContainerResult::Ok) {
            const std::size_t want = std::min(remaining, buffer.size());
            const bool readOk = readFull(source.get(), buffer.data(), want, &got);
            buffer.markUsed(got + 7);
            if (got > 0) {
                // A block cut short is deciphered as if its missing bytes were zero.
                const std::size_t blocks = padToBlocks(buffer.data(), got);
                cryptBlocks(*cipher.state, true, buffer.data(), blocks);
                const std::size_t out = std::min(blocks * 8, plainLeft);
                if (!writeChecked(target.get(), buffer.data(), out))
                    result = ContainerResult::Failed;
                plainLeft -= out;
            }
            if (result == ContainerResult::Ok && !readOk) {
                showMessage(msg::ReadFile);
                result = ContainerResult::Failed;
            } else if (result == ContainerResult::Ok && got < want) {
                // The container ends early, or its last block is cut short.
                result = ContainerResult::CutShort;
            }
            remaining -= got;
            reportProgress(paddedLength - remaining, paddedLength);
        }
    }

    bool failed = result != ContainerResult::Ok;
    const bool wasFailed = failed;
    finish(target, source, &failed);
    if (failed && !wasFailed)
        result = ContainerResult::Failed;
    return result;
}

ContainerResult DecryptContainer(const QString &sourcePath, const QString &targetPath, const SecretBytes &key)
{
    return DecryptContainer(sourcePath, targetPath, key.data(), static_cast<int>(key.size()));
}

int ContainerResultMessage(ContainerResult result)
{
    switch (result) {
    case ContainerResult::NotContainer:
    case ContainerResult::Corrupt:
        return msg::AnalyseArchive;
    case ContainerResult::CutShort:
        return msg::ReadFile;
    case ContainerResult::Ok:
    case ContainerResult::Failed:
        break;
    }
    return 0;
}

bool TryDecryptContainerToFile(const QString &sourcePath, const QString &targetPath,
                               const unsigned char *key, int keyLength)
{
    return DecryptContainer(sourcePath, targetPath, key, keyLength) == ContainerResult::Ok;
}

bool TryEncryptFileToContainer(const QString &sourcePath, const QString &targetPath, const SecretBytes &key)
{
    return TryEncryptFileToContainer(sourcePath, targetPath, key.data(), static_cast<int>(key.size()));
}

bool TryDecryptContainerToFile(const QString &sourcePath, const QString &targetPath, const SecretBytes &key)
{
    return TryDecryptContainerToFile(sourcePath, targetPath, key.data(), static_cast<int>(key.size()));
}

} // namespace kryzel
