#include "crypto/EncryptedContainer.h"

#include "crypto/Cipher.h"
#include "crypto/ContainerPadding.h"
#include "platform/Files.h"
#include "platform/MessageHook.h"
#include "resources/Strings.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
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
constexpr std::size_t kChunkBytes = ContainerChunkBytes;
static_assert(kChunkBytes % 8 == 0);
// Chunks in flight: one being read and enciphered, the others being written.
constexpr int kBuffers = 3;
// Chunks whose write-back may still be running while the next ones are written.
constexpr int kWritebackDepth = 4;
// Fewer blocks than this per thread are not worth a thread.
constexpr std::size_t kBlocksPerThread = 16384;
// Blocks a thread takes at a time.
constexpr std::size_t kBlocksPerPiece = 16384;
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
    static const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
    const std::size_t threads = std::min<std::size_t>(cores, blocks / kBlocksPerThread);
    if (threads <= 1) {
        run(data, blocks);
        return;
    }
    // The threads take small pieces in turn, so one that the system holds back delays
    // the chunk by a piece at most.
    std::atomic<std::size_t> next{0};
    auto work = [&next, &run, data, blocks] {
        while (true) {
            const std::size_t start = next.fetch_add(kBlocksPerPiece);
            if (start >= blocks)
                return;
            run(data + start * 8, std::min(kBlocksPerPiece, blocks - start));
        }
    };
    std::vector<std::thread> workers;
    workers.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error &) {
            break; // fewer threads: the others take the pieces
        }
    }
    work();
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

// Writes the chunks handed to it on a thread of its own, so that reading and
// enciphering the next chunk overlaps the writing of this one. With pushToDisk the
// write-back of each chunk starts at once and the writer waits for a few chunks back,
// so the bytes reported done are on their way to the disk and the closing flush is
// short. Buffers, reports and messages stay on the calling thread; a failed write
// stops the writing of the chunks after it.
class ChunkWriter
{
public:
    ChunkWriter(int fd, std::size_t bufferSize, bool pushToDisk,
                std::function<void(std::uint64_t written)> progress)
        : m_fd(fd), m_pushToDisk(pushToDisk), m_progress(std::move(progress))
    {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        m_offset = at > 0 ? std::uint64_t(at) : 0;
        for (int i = 0; i < kBuffers; ++i) {
            m_buffers.push_back(std::make_unique<SecureBuffer>(bufferSize));
            m_free.push_back(m_buffers.back().get());
        }
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error &) {
            m_inline = true; // no thread to be had: each chunk is written when handed over
        }
    }
    ~ChunkWriter() { finish(); }
    ChunkWriter(const ChunkWriter &) = delete;
    ChunkWriter &operator=(const ChunkWriter &) = delete;

    // A buffer to fill; waits while every buffer is in flight.
    SecureBuffer &acquire()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (m_free.empty()) {
            m_changed.wait(lock);
            reportLocked(lock);
        }
        SecureBuffer *buffer = m_free.back();
        m_free.pop_back();
        return *buffer;
    }

    // Hands the first bytes of an acquired buffer over for writing.
    void submit(SecureBuffer &buffer, std::size_t bytes)
    {
        if (m_inline) {
            write(&buffer, bytes);
            std::unique_lock<std::mutex> lock(m_mutex);
            m_free.push_back(&buffer);
            reportLocked(lock);
            return;
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        m_queue.push_back({&buffer, bytes});
        m_changed.notify_all();
        reportLocked(lock);
    }

    // True once a write failed.
    bool failed() const { return m_failed.load(); }

    // Waits until every chunk handed over is written. False when a write failed.
    bool finish()
    {
        if (m_thread.joinable()) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_closing = true;
                m_changed.notify_all();
                while (!m_queue.empty() || m_busy) {
                    m_changed.wait(lock);
                    reportLocked(lock);
                }
            }
            m_thread.join();
            std::unique_lock<std::mutex> lock(m_mutex);
            reportLocked(lock);
        }
        return !m_failed.load();
    }

private:
    struct Chunk
    {
        SecureBuffer *buffer;
        std::size_t bytes;
    };

    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (true) {
            while (m_queue.empty() && !m_closing)
                m_changed.wait(lock);
            if (m_queue.empty())
                return;
            const Chunk chunk = m_queue.front();
            m_queue.pop_front();
            m_busy = true;
            lock.unlock();
            write(chunk.buffer, chunk.bytes);
            lock.lock();
            m_busy = false;
            m_free.push_back(chunk.buffer);
            m_changed.notify_all();
        }
    }

    // On the writer's thread (or the caller's when there is none).
    void write(SecureBuffer *buffer, std::size_t bytes)
    {
        if (m_failed.load() || bytes == 0)
            return;
        if (!writeAll(m_fd, buffer->data(), bytes)) {
            m_failed = true;
            return;
        }
        if (m_pushToDisk) {
            ::sync_file_range(m_fd, off_t(m_offset), off_t(bytes), SYNC_FILE_RANGE_WRITE);
            m_ranges.push_back({m_offset, bytes});
            if (m_ranges.size() > std::size_t(kWritebackDepth)) {
                const Range &old = m_ranges.front();
                // Errors are left to the closing flush, which reports them.
                ::sync_file_range(m_fd, off_t(old.offset), off_t(old.bytes),
                                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
                m_ranges.pop_front();
            }
        }
        m_offset += bytes;
        m_written += bytes;
    }

    void reportLocked(std::unique_lock<std::mutex> &lock)
    {
        const std::uint64_t written = m_written.load();
        if (!m_progress || written == m_reported)
            return;
        m_reported = written;
        lock.unlock();
        m_progress(written);
        lock.lock();
    }

    struct Range
    {
        std::uint64_t offset;
        std::size_t bytes;
    };

    const int m_fd;
    const bool m_pushToDisk;
    const std::function<void(std::uint64_t)> m_progress;
    std::vector<std::unique_ptr<SecureBuffer>> m_buffers;
    std::vector<SecureBuffer *> m_free;
    std::deque<Chunk> m_queue;
    std::deque<Range> m_ranges;          // the writer's own
    std::uint64_t m_offset = 0;          // the writer's own
    std::atomic<std::uint64_t> m_written{0};
    std::atomic<bool> m_failed{false};
    std::uint64_t m_reported = 0;        // the caller's own
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_busy = false;
    bool m_closing = false;
    bool m_inline = false;
    std::thread m_thread;
};

// Flushes and closes the target, then closes the source. A failed flush means the
// data may not be on the disk: reported as a failed write.
void finish(UniqueFd &target, UniqueFd &source, bool *failed, bool flush = true)
{
    if (flush && !syncFile(target.get())) {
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

bool EncryptFileToContainer(const QString &sourcePath, const QString &targetPath,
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
        ChunkWriter writer(target.get(), std::min(kChunkBytes, paddedLength), true,
                           [plainLength](std::uint64_t written) {
                               reportProgress(std::min<std::uint64_t>(written, plainLength), plainLength);
                           });
        std::size_t remaining = plainLength;
        bool readFailed = false;
        while (remaining > 0 && !readFailed && !writer.failed()) {
            SecureBuffer &buffer = writer.acquire();
            const std::size_t want = std::min(remaining, buffer.size());
            std::size_t got = 0;
            const bool readOk = readFull(source.get(), buffer.data(), want, &got);
            buffer.markUsed(got + 7);
            std::size_t bytes = 0;
            if (got > 0) {
                const std::size_t blocks = padToBlocks(buffer.data(), got);
                cryptBlocks(*cipher.state, false, buffer.data(), blocks);
                bytes = blocks * 8;
            }
            writer.submit(buffer, bytes);
            if (!readOk || got < want)
                readFailed = true;
            remaining -= got;
            // A failed write before it is what is reported; a source shorter than its
            // size said fails silently.
            if (!readOk && writer.finish())
                showMessage(msg::ReadFile);
        }
        if (!writer.finish())
            showMessage(msg::WriteFile);
        failed = readFailed || writer.failed();
    }

    finish(target, source, &failed);
    return !failed;
}

namespace {

ContainerResult decryptContainer(const QString &sourcePath, const QString &targetPath,
                                 const unsigned char *key, int keyLength, bool flushTarget)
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
        const std::size_t bufferSize = std::size_t(
            std::min<std::uint64_t>({kChunkBytes, paddedLength, std::max<std::uint64_t>(held, 8)}));
        // The share done follows the bytes written, which end at PlainLength.
        ChunkWriter writer(target.get(), bufferSize, flushTarget, [plainLength](std::uint64_t written) {
            reportProgress(std::min<std::uint64_t>(written, plainLength), plainLength);
        });
        std::size_t remaining = paddedLength;
        std::size_t plainLeft = plainLength;
        while (remaining > 0 && result == ContainerResult::Ok && !writer.failed()) {
            SecureBuffer &buffer = writer.acquire();
            const std::size_t want = std::min(remaining, buffer.size());
            const bool readOk = readFull(source.get(), buffer.data(), want, &got);
            buffer.markUsed(got + 7);
            std::size_t out = 0;
            if (got > 0) {
                // A block cut short is deciphered as if its missing bytes were zero.
                const std::size_t blocks = padToBlocks(buffer.data(), got);
                cryptBlocks(*cipher.state, true, buffer.data(), blocks);
                out = std::min(blocks * 8, plainLeft);
                if (got == want && !containerPaddingIsZero(buffer.data() + out, blocks * 8 - out)) {
                    result = ContainerResult::Corrupt;   // a wrong key or damage: the last chunk is not written
                    out = 0;
                }
                plainLeft -= out;
            }
            writer.submit(buffer, out);
            if (!readOk) {
                // A failed write before it is what is reported.
                if (writer.finish())
                    showMessage(msg::ReadFile);
                result = ContainerResult::Failed;
            } else if (got < want) {
                // The container ends early, or its last block is cut short.
                result = ContainerResult::CutShort;
            }
            remaining -= got;
        }
        if (!writer.finish()) {
            showMessage(msg::WriteFile);
            result = ContainerResult::Failed;
        }
    }

    bool failed = result != ContainerResult::Ok;
    const bool wasFailed = failed;
    finish(target, source, &failed, flushTarget);
    if (failed && !wasFailed)
        result = ContainerResult::Failed;
    return result;
}

} // namespace

ContainerResult DecryptContainer(const QString &sourcePath, const QString &targetPath,
                                 const unsigned char *key, int keyLength)
{
    return decryptContainer(sourcePath, targetPath, key, keyLength, true);
}

ContainerResult DecryptContainerUnflushed(const QString &sourcePath, const QString &targetPath,
                                          const SecretBytes &key)
{
    return decryptContainer(sourcePath, targetPath, key.data(), static_cast<int>(key.size()), false);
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

bool DecryptContainerToFile(const QString &sourcePath, const QString &targetPath,
                               const unsigned char *key, int keyLength)
{
    return DecryptContainer(sourcePath, targetPath, key, keyLength) == ContainerResult::Ok;
}

bool EncryptFileToContainer(const QString &sourcePath, const QString &targetPath, const SecretBytes &key)
{
    return EncryptFileToContainer(sourcePath, targetPath, key.data(), static_cast<int>(key.size()));
}

bool DecryptContainerToFile(const QString &sourcePath, const QString &targetPath, const SecretBytes &key)
{
    return DecryptContainerToFile(sourcePath, targetPath, key.data(), static_cast<int>(key.size()));
}

} // namespace kryzel
