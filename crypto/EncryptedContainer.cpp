#include "crypto/EncryptedContainer.h"

#include "crypto/Cipher.h"
#include "crypto/ContainerPadding.h"
#include "platform/ByteOrder.h"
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

// Bytes read, enciphered and written as one piece; a multiple of the block size.
constexpr std::size_t kChunkBytes = ContainerChunkBytes;
static_assert(kChunkBytes % 8 == 0);
// Chunks in flight per worker: one being worked on, one waiting to be written.
constexpr std::size_t kSlotsPerWorker = 2;
constexpr std::uint64_t kWritebackWindow = ContainerWritebackBytes;
constexpr unsigned kMaxWorkers = 64;
constexpr std::uint64_t kPageBytes = 4096;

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
    showMessage(msg::WriteFile, errno);
    return false;
}

// Pads the last partial block of got bytes with zeros; returns the number of blocks.
std::size_t padToBlocks(unsigned char *buffer, std::size_t got)
{
    const std::size_t blocks = (got + 7) / 8;
    std::memset(buffer + got, 0, blocks * 8 - got);
    return blocks;
}

// A chunk taken from the pipeline: want bytes were asked of the source, got bytes
// came (enciphered or deciphered in whole blocks, the last one padded with zeros), ok
// is false when the read failed.
struct Chunk
{
    SecureBuffer *buffer = nullptr;
    std::size_t want = 0;
    std::size_t got = 0;
    bool ok = true;
};

// Moves the chunks of one operation through the cores. Worker threads each take the
// next chunk, read it from its place in the source and encipher or decipher it; the
// calling thread takes the chunks in order and hands them to a writer thread, which
// only writes them, in that order. With pushToDisk a pusher thread starts the
// write-back of what is written and waits for it some way back, so the bytes reported
// done are on their way to the disk and the closing flush is short; the writer waits
// for it only when a whole window of written bytes is not yet on the disk. Buffers,
// reports and messages stay on the calling thread. A failed write or write-back stops
// the writing of the chunks after it. Where no thread can be had, the work runs on the
// calling thread.
class ChunkPipeline
{
public:
    ChunkPipeline(const CipherState &cipher, bool decipher, int sourceFd, std::uint64_t sourceOffset,
                  std::uint64_t toRead, int targetFd, std::size_t chunkBytes, bool pushToDisk,
                  std::function<void(std::uint64_t written)> progress)
        : m_cipher(cipher), m_decipher(decipher), m_sourceFd(sourceFd), m_sourceOffset(sourceOffset),
          m_toRead(toRead), m_chunkBytes(chunkBytes), m_chunkCount((toRead + chunkBytes - 1) / chunkBytes),
          m_fd(targetFd), m_progress(std::move(progress))
    {
        const off_t at = ::lseek(targetFd, 0, SEEK_CUR);
        m_start = at > 0 ? std::uint64_t(at) : 0;
        m_pushed = m_start / kPageBytes * kPageBytes;
        m_settled = m_pushed;
        static const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers);
        const std::size_t workers = std::size_t(std::min<std::uint64_t>(cores, m_chunkCount));
        const std::size_t slotCount = std::max<std::size_t>(workers * kSlotsPerWorker, 2);
        for (std::size_t i = 0; i < slotCount; ++i) {
            m_buffers.push_back(std::make_unique<SecureBuffer>(chunkBytes));
            m_slots.push_back({});
        }
        if (pushToDisk) {
            try {
                m_pusher = std::thread([this] { pushChunks(); });
                m_pushing = true;
            } catch (const std::system_error &) {
                // the closing flush does it all
            }
        }
        try {
            m_writer = std::thread([this] { writeChunks(); });
        } catch (const std::system_error &) {
            m_inlineWriter = true; // each chunk is written when handed over
        }
        // One chunk is not worth a thread: the calling thread works it.
        for (std::size_t i = 0; workers > 1 && i < workers; ++i) {
            try {
                m_workers.emplace_back([this] { work(); });
            } catch (const std::system_error &) {
                break; // fewer workers: the others take the chunks
            }
        }
    }
    ~ChunkPipeline() { finish(); }
    ChunkPipeline(const ChunkPipeline &) = delete;
    ChunkPipeline &operator=(const ChunkPipeline &) = delete;

    // The next chunk, in order; false when none is left. Every chunk taken is handed
    // back through submit. After a chunk that failed or came short none follows.
    bool next(Chunk *chunk)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_taken >= m_chunkCount || m_readEnded)
            return false;
        const std::uint64_t index = m_taken;
        Slot &slot = m_slots[index % m_slots.size()];
        if (m_workers.empty()) {
            while (index >= m_released + m_slots.size()) {
                m_callerWake.wait(lock);
                reportLocked(lock);
            }
            lock.unlock();
            const Slot done = workChunk(index);
            lock.lock();
            slot = done;
        } else {
            while (!(slot.ready && slot.index == index)) {
                m_callerWake.wait(lock);
                reportLocked(lock);
            }
        }
        slot.ready = false;
        ++m_taken;
        *chunk = {m_buffers[index % m_slots.size()].get(), slot.want, slot.got, slot.ok};
        if (!slot.ok || slot.got < slot.want)
            m_readEnded = true;
        return true;
    }

    // Hands the first bytes of a taken chunk over for writing.
    void submit(const Chunk &chunk, std::size_t bytes)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_inlineWriter) {
            waitForWindowLocked(lock, bytes);
            lock.unlock();
            write(chunk.buffer, bytes);
            lock.lock();
            release();
        } else {
            m_queue.push_back({chunk.buffer, bytes});
            ++m_submitted;
            m_writerWake.notify_one();
        }
        reportLocked(lock);
    }

    // True once a write failed.
    bool failed() const { return m_failed.load(); }
    // The system's error number of the write that failed (0: none).
    int error() const { return m_error.load(); }

    // Stops the workers and waits until every chunk handed over is written, reporting
    // each as it lands. False when a write failed.
    bool finish()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_workerWake.notify_all();
        while (m_writer.joinable() && m_released < m_submitted) {
            m_callerWake.wait(lock);
            reportLocked(lock);
        }
        m_closing = true;
        m_writerWake.notify_one();
        lock.unlock();
        for (std::thread &worker : m_workers)
            if (worker.joinable())
                worker.join();
        if (m_writer.joinable())
            m_writer.join();
        // What is still on its way to the disk is left to the closing flush.
        lock.lock();
        m_pusherStop = true;
        m_pusherWake.notify_one();
        lock.unlock();
        if (m_pusher.joinable())
            m_pusher.join();
        lock.lock();
        reportLocked(lock);
        return !m_failed.load();
    }

private:
    struct Slot
    {
        std::uint64_t index = 0;
        std::size_t want = 0;
        std::size_t got = 0;
        bool ok = true;
        bool ready = false;
    };

    struct Pending
    {
        SecureBuffer *buffer;
        std::size_t bytes;
    };

    // Reads chunk index into its slot's buffer and works it, on a worker or on the
    // calling thread when there is none. The slot's buffer is this thread's until the
    // slot is marked ready.
    Slot workChunk(std::uint64_t index) const
    {
        SecureBuffer &buffer = *m_buffers[index % m_slots.size()];
        const std::uint64_t start = index * m_chunkBytes;
        Slot slot;
        slot.index = index;
        slot.want = std::size_t(std::min<std::uint64_t>(m_chunkBytes, m_toRead - start));
        slot.ok = readFullAt(m_sourceFd, buffer.data(), slot.want, m_sourceOffset + start, &slot.got);
        buffer.markUsed(slot.got + 7);
        if (slot.got > 0) {
            const std::size_t blocks = padToBlocks(buffer.data(), slot.got);
            if (m_decipher)
                m_cipher.decipherBlocks(buffer.data(), blocks);
            else
                m_cipher.encipherBlocks(buffer.data(), blocks);
        }
        slot.ready = true;
        return slot;
    }

    void work()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (true) {
            // A chunk's slot is free once the chunk a round before it is written; no
            // chunk is taken after one that failed or came short.
            while (!m_stopping && m_claimed < m_claimEnd && m_claimed >= m_released + m_slots.size())
                m_workerWake.wait(lock);
            if (m_stopping || m_claimed >= m_claimEnd)
                return;
            const std::uint64_t index = m_claimed++;
            lock.unlock();
            const Slot done = workChunk(index);
            lock.lock();
            m_slots[index % m_slots.size()] = done;
            if (!done.ok || done.got < done.want)
                m_claimEnd = std::min(m_claimEnd, index + 1);
            m_callerWake.notify_one();
        }
    }

    void writeChunks()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (true) {
            while (m_queue.empty() && !m_closing)
                m_writerWake.wait(lock);
            if (m_queue.empty())
                return;
            const Pending chunk = m_queue.front();
            m_queue.pop_front();
            waitForWindowLocked(lock, chunk.bytes);
            lock.unlock();
            write(chunk.buffer, chunk.bytes);
            lock.lock();
            release();
        }
    }

    // A written chunk's slot is free again.
    void release()
    {
        ++m_released;
        m_workerWake.notify_one();
        m_callerWake.notify_one();
        if (m_pushing)
            m_pusherWake.notify_one();
    }

    // Before bytes more are written: waits while a whole window of written bytes is not
    // yet on the disk, so the share reported done stays near what the disk holds.
    void waitForWindowLocked(std::unique_lock<std::mutex> &lock, std::size_t bytes)
    {
        if (!m_pushing)
            return;
        while (!m_failed.load() && !m_pusherStop && m_start + m_written + bytes > m_settled + kWritebackWindow) {
            m_writerWaits = true;
            m_pusherWake.notify_one();
            m_writerWake.wait(lock);
        }
        m_writerWaits = false;
    }

    // Starts the write-back of every whole page written, and waits for the ranges that
    // lie half a window back (or any, when the writer waits for room). The wait tells a
    // failed write-back to this file once only, so a failure here fails the writing: the
    // closing flush may no longer see it.
    void pushChunks()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_pusherStop && !m_failed.load()) {
            const std::uint64_t written = (m_start + m_written) / kPageBytes * kPageBytes;
            if (written > m_pushed) {
                const Range range{m_pushed, written - m_pushed};
                m_pushed = written;
                lock.unlock();
                const bool ok = syncRange(range, SYNC_FILE_RANGE_WRITE);
                const int error = ok ? 0 : errno;
                lock.lock();
                m_ranges.push_back(range);
                if (!ok)
                    fail(error);
            } else if (!m_ranges.empty()
                       && (m_writerWaits || m_pushed - m_ranges.front().offset > kWritebackWindow / 2)) {
                const Range range = m_ranges.front();
                lock.unlock();
                const bool ok = syncRange(range, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE
                                                     | SYNC_FILE_RANGE_WAIT_AFTER);
                const int error = ok ? 0 : errno;
                lock.lock();
                m_ranges.pop_front();
                m_settled = range.offset + range.bytes;
                if (!ok)
                    fail(error);
                m_writerWake.notify_one();
            } else {
                m_pusherWake.wait(lock);
            }
        }
        m_writerWake.notify_one();
    }

    struct Range
    {
        std::uint64_t offset;
        std::uint64_t bytes;
    };

    // False when the file system told of a failed write-back; one that cannot push a
    // range leaves it to the closing flush.
    bool syncRange(const Range &range, unsigned flags) const
    {
        int rc;
        do
            rc = ::sync_file_range(m_fd, off_t(range.offset), off_t(range.bytes), flags);
        while (rc != 0 && errno == EINTR);
        return rc == 0 || errno == EINVAL || errno == ENOSYS || errno == ESPIPE || errno == EOPNOTSUPP;
    }

    // On the writer's thread (or the caller's when there is none).
    void write(SecureBuffer *buffer, std::size_t bytes)
    {
        if (m_failed.load() || bytes == 0)
            return;
        if (!writeAll(m_fd, buffer->data(), bytes)) {
            fail(errno);
            return;
        }
        m_written += bytes;
    }

    // The first failure's cause is kept: the thread that meets it may not be the one that tells.
    void fail(int error)
    {
        int none = 0;
        m_error.compare_exchange_strong(none, error != 0 ? error : EIO);
        m_failed = true;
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

    const CipherState &m_cipher;
    const bool m_decipher;
    const int m_sourceFd;
    const std::uint64_t m_sourceOffset;
    const std::uint64_t m_toRead;
    const std::uint64_t m_chunkBytes;
    const std::uint64_t m_chunkCount;
    const int m_fd;
    const std::function<void(std::uint64_t)> m_progress;
    std::uint64_t m_start = 0;                // where the blocks begin in the target
    std::vector<std::unique_ptr<SecureBuffer>> m_buffers;
    std::vector<Slot> m_slots;
    std::deque<Pending> m_queue;
    std::uint64_t m_claimed = 0;              // chunks taken by the workers
    std::uint64_t m_claimEnd = m_chunkCount;  // no chunk from here on is taken
    std::uint64_t m_taken = 0;                // chunks taken by the caller
    std::uint64_t m_submitted = 0;            // chunks handed to the writer thread
    std::uint64_t m_released = 0;             // chunks written (or dropped)
    bool m_readEnded = false;                 // the caller's own
    std::deque<Range> m_ranges;               // write-back started, not yet waited for
    std::uint64_t m_pushed = 0;               // write-back started below it
    std::uint64_t m_settled = 0;              // on the disk below it
    std::atomic<std::uint64_t> m_written{0};
    std::atomic<bool> m_failed{false};
    std::atomic<int> m_error{0};
    std::uint64_t m_reported = 0;             // the caller's own
    std::mutex m_mutex;
    std::condition_variable m_callerWake;
    std::condition_variable m_workerWake;
    std::condition_variable m_writerWake;
    std::condition_variable m_pusherWake;
    bool m_writerWaits = false;
    bool m_closing = false;
    bool m_stopping = false;
    bool m_pusherStop = false;
    bool m_inlineWriter = false;
    bool m_pushing = false;                   // set before the writer starts
    std::thread m_writer;
    std::thread m_pusher;
    std::vector<std::thread> m_workers;
};

// Flushes and closes the target, then closes the source. A failed flush means the
// data may not be on the disk: reported as a failed write.
void finish(UniqueFd &target, UniqueFd &source, bool *failed, bool flush = true)
{
    if (flush && !syncFile(target.get())) {
        if (!*failed)
            showMessage(msg::WriteFile, errno);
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
    storeLittle32(field, static_cast<std::uint32_t>(name.size()));
    failed |= !writeChecked(target.get(), field, sizeof field);
    if (!name.isEmpty())
        failed |= !writeChecked(target.get(), name.constData(), static_cast<std::size_t>(name.size()));
    storeLittle32(field, plainLength);
    failed |= !writeChecked(target.get(), field, sizeof field);

    if (!failed) {
        const std::size_t paddedLength = (std::size_t(plainLength) + 7) / 8 * 8;
        ChunkPipeline pipe(*cipher.state, false, source.get(), 0, plainLength, target.get(),
                           std::min(kChunkBytes, paddedLength), true,
                           [plainLength](std::uint64_t written) {
                               reportProgress(std::min<std::uint64_t>(written, plainLength), plainLength);
                           });
        bool readFailed = false;
        Chunk chunk;
        while (!readFailed && !pipe.failed() && pipe.next(&chunk)) {
            std::size_t bytes = 0;
            if (chunk.got > 0)
                bytes = (chunk.got + 7) / 8 * 8;
            pipe.submit(chunk, bytes);
            if (!chunk.ok || chunk.got < chunk.want)
                readFailed = true;
            // A failed write before it is what is reported; a source shorter than its
            // size said fails silently.
            if (!chunk.ok && pipe.finish())
                showMessage(msg::ReadFile);
        }
        if (!pipe.finish())
            showMessage(msg::WriteFile, pipe.error());
        failed = readFailed || pipe.failed();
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
    const std::uint64_t nameLength = loadLittle32(header);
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
        plainLength = loadLittle32(header);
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
        ChunkPipeline pipe(*cipher.state, true, source.get(), blocksAt, paddedLength, target.get(), bufferSize,
                           flushTarget,
                           [plainLength](std::uint64_t written) {
                               reportProgress(std::min<std::uint64_t>(written, plainLength), plainLength);
                           });
        std::size_t plainLeft = plainLength;
        Chunk chunk;
        while (result == ContainerResult::Ok && !pipe.failed() && pipe.next(&chunk)) {
            std::size_t out = 0;
            if (chunk.got > 0) {
                // A block cut short was deciphered as if its missing bytes were zero.
                const unsigned char *data = chunk.buffer->data();
                const std::size_t blocks = (chunk.got + 7) / 8;
                out = std::min(blocks * 8, plainLeft);
                if (chunk.got == chunk.want && !containerPaddingIsZero(data + out, blocks * 8 - out)) {
                    result = ContainerResult::Corrupt;   // a wrong key or damage: the last chunk is not written
                    out = 0;
                }
                plainLeft -= out;
            }
            pipe.submit(chunk, out);
            if (!chunk.ok) {
                // A failed write before it is what is reported.
                if (pipe.finish())
                    showMessage(msg::ReadFile);
                result = ContainerResult::Failed;
            } else if (chunk.got < chunk.want) {
                // The container ends early, or its last block is cut short.
                result = ContainerResult::CutShort;
            }
        }
        if (!pipe.finish()) {
            showMessage(msg::WriteFile, pipe.error());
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

void ContainerExtent::feed(const unsigned char *data, std::size_t size)
{
    constexpr std::uint64_t magic = sizeof kMagic;
    for (std::size_t i = 0; i < size && m_declared < 0 && !m_notContainer; ++i) {
        const std::uint64_t at = m_seen + i;
        if (at < magic) {
            m_notContainer = data[i] != kMagic[at];
        } else if (at < magic + 4) {
            m_field[at - magic] = data[i];
            if (at == magic + 3)
                m_nameLength = loadLittle32(m_field);
        } else if (at >= magic + 4 + m_nameLength) {
            const std::uint64_t lengthAt = magic + 4 + m_nameLength;
            m_field[at - lengthAt] = data[i];
            if (at == lengthAt + 3) {
                const std::uint64_t plain = loadLittle32(m_field);
                m_declared = std::int64_t(lengthAt + 4 + (plain + 7) / 8 * 8);
            }
        }
    }
    m_seen += size;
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
