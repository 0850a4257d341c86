#include "transfer/TransferText.h"

#include "platform/MessageHook.h"
#include "resources/Strings.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kryzel {
namespace {

constexpr std::size_t kLineBytes = 45;
constexpr std::size_t kFullLine = 1 + 60 + 2;
// Input taken per read while encoding: whole data lines only.
constexpr std::size_t kEncodeChunk = kLineBytes * 23301; // about 1 MiB
// The decoder reads lines of at most this many characters, as a C line reader with a
// 1024-byte buffer would; a longer line arrives in pieces.
constexpr std::size_t kMaxLine = 1023;
constexpr std::size_t kReadBuffer = std::size_t(1) << 20;
constexpr std::size_t kWriteBuffer = std::size_t(1) << 20;

const char kMarkerText[] = "Kryzel - include this line";
constexpr std::size_t kMarkerTextLength = sizeof(kMarkerText) - 1;

// The character of a 6-bit value: value + 0x20, the value 0 as a back-quote.
constexpr char encodeChar(unsigned v)
{
    return v == 0 ? '`' : char(v + 0x20);
}

// The value of any character.
inline unsigned decodeChar(unsigned char c)
{
    return unsigned(c - 0x20) & 0x3F;
}

class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { close(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    bool close()
    {
        if (m_fd < 0)
            return true;
        const int rc = ::close(m_fd);
        m_fd = -1;
        return rc == 0 || errno == EINTR;
    }

private:
    int m_fd;
};

// "rb": an existing regular file; a FIFO or device never blocks the open.
int openForReading(const QString &path, struct stat *st)
{
    if (path.isEmpty())
        return -1;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// "wb": created or truncated, private; never the source itself.
int openForWriting(const QString &path, const struct stat &source)
{
    if (path.isEmpty())
        return -1;
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::stat(native.constData(), &st) == 0 && st.st_dev == source.st_dev && st.st_ino == source.st_ino)
        return -1;
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until `size` bytes are in or the file ends. -1 on a read error.
ssize_t readUpTo(int fd, unsigned char *buffer, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    return ssize_t(got);
}

bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Two characters for every 12-bit value, so a group of three bytes takes two lookups.
struct PairTable
{
    char pairs[4096][2];
    PairTable()
    {
        for (unsigned v = 0; v < 4096; ++v) {
            pairs[v][0] = encodeChar(v >> 6);
            pairs[v][1] = encodeChar(v & 0x3F);
        }
    }
};

// Encodes one chunk of 1 to 45 bytes as a data line, CR LF included; returns its end.
char *encodeLine(const PairTable &table, const unsigned char *in, std::size_t n, char *out)
{
    *out++ = encodeChar(unsigned(n));
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const unsigned group = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | in[i + 2];
        std::memcpy(out, table.pairs[group >> 12], 2);
        std::memcpy(out + 2, table.pairs[group & 0xFFF], 2);
        out += 4;
    }
    if (i < n) {
        // The characters standing for missing bytes are made from zero bytes.
        const unsigned b1 = i + 1 < n ? in[i + 1] : 0;
        const unsigned group = (unsigned(in[i]) << 16) | (b1 << 8);
        std::memcpy(out, table.pairs[group >> 12], 2);
        std::memcpy(out + 2, table.pairs[group & 0xFFF], 2);
        out += 4;
    }
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

QByteArray markerLine()
{
    return loadString(1702).toLatin1();
}

// Hands out the source's lines one at a time, each up to and including its LF, at most
// kMaxLine characters; the last line may lack its LF.
class LineReader
{
public:
    explicit LineReader(int fd) : m_fd(fd), m_buffer(new unsigned char[kReadBuffer]) {}

    // False at the end of the source or on a read error (see failed()).
    bool next(const unsigned char **line, std::size_t *length)
    {
        if (m_end - m_pos < kMaxLine && !m_eof && !refill())
            return false;
        if (m_pos == m_end)
            return false;
        const std::size_t avail = std::min(m_end - m_pos, kMaxLine);
        const unsigned char *start = m_buffer.get() + m_pos;
        const void *lf = std::memchr(start, '\n', avail);
        const std::size_t n = lf ? std::size_t(static_cast<const unsigned char *>(lf) - start) + 1 : avail;
        *line = start;
        *length = n;
        m_pos += n;
        return true;
    }
    bool failed() const { return m_failed; }

private:
    bool refill()
    {
        const std::size_t rest = m_end - m_pos;
        std::memmove(m_buffer.get(), m_buffer.get() + m_pos, rest);
        m_pos = 0;
        m_end = rest;
        const ssize_t n = readUpTo(m_fd, m_buffer.get() + m_end, kReadBuffer - m_end);
        if (n < 0) {
            m_failed = true;
            return false;
        }
        if (std::size_t(n) < kReadBuffer - m_end)
            m_eof = true;
        m_end += std::size_t(n);
        return true;
    }

    int m_fd;
    std::unique_ptr<unsigned char[]> m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
    bool m_eof = false;
    bool m_failed = false;
};

bool isMarkerLine(const unsigned char *line, std::size_t length, const QByteArray &marker)
{
    if (length >= std::size_t(marker.size()) && std::memcmp(line, marker.constData(), std::size_t(marker.size())) == 0)
        return true;
    // The same line with its CR taken away, as Linux text often comes back.
    return length == kMarkerTextLength + 1 && std::memcmp(line, kMarkerText, kMarkerTextLength) == 0
        && line[kMarkerTextLength] == '\n';
}

} // namespace

int UUEncodeFile(const QString &sourcePath, const QString &targetPath)
{
    struct stat st;
    Fd source(openForReading(sourcePath, &st));
    if (!source.valid()) {
        showMessage(msg::UUEncode);
        return 1;
    }
    Fd target(openForWriting(targetPath, st));
    if (!target.valid()) {
        source.close();
        showMessage(msg::UUEncode);
        return 1;
    }

    static const PairTable table;
    const QByteArray marker = markerLine();
    std::unique_ptr<unsigned char[]> in(new unsigned char[kEncodeChunk]);
    std::unique_ptr<char[]> out(new char[kEncodeChunk / kLineBytes * kFullLine]);
    bool ok = writeAll(target.get(), marker.constData(), std::size_t(marker.size()));
    while (ok) {
        const ssize_t got = readUpTo(source.get(), in.get(), kEncodeChunk);
        if (got < 0) {
            ok = false;
            break;
        }
        char *end = out.get();
        for (std::size_t at = 0; at < std::size_t(got); at += kLineBytes)
            end = encodeLine(table, in.get() + at, std::min(kLineBytes, std::size_t(got) - at), end);
        ok = writeAll(target.get(), out.get(), std::size_t(end - out.get()));
        if (std::size_t(got) < kEncodeChunk)
            break;
    }
    if (ok) {
        const QByteArray tail = QByteArray("`\r\n") + marker;
        ok = writeAll(target.get(), tail.constData(), std::size_t(tail.size()));
    }
    ok = target.close() && ok;
    source.close();
    if (!ok) {
        // A damaged text is never passed on as a good one.
        showMessage(msg::UUEncode);
        return 1;
    }
    return 0;
}

int UUDecodeFile(const QString &sourcePath, const QString &targetPath)
{
    struct stat st;
    Fd source(openForReading(sourcePath, &st));
    if (!source.valid()) {
        showMessage(msg::UUDecode);
        return 1;
    }
    Fd target(openForWriting(targetPath, st));
    if (!target.valid()) {
        source.close();
        showMessage(msg::UUDecode);
        return 1;
    }

    const QByteArray marker = markerLine();
    LineReader reader(source.get());
    std::unique_ptr<char[]> out(new char[kWriteBuffer + 64]);
    std::size_t used = 0;
    bool writeFailed = false;
    const auto flush = [&] {
        if (used > 0 && !writeFailed && !writeAll(target.get(), out.get(), used))
            writeFailed = true;
        used = 0;
    };

    const unsigned char *line = nullptr;
    std::size_t length = 0;
    bool found = false;
    while (!found && reader.next(&line, &length))
        found = isMarkerLine(line, length, marker);

    bool complete = false;
    while (found && !writeFailed && reader.next(&line, &length)) {
        const unsigned n = decodeChar(line[0]);
        if (n == 0) {
            // The closing line only has to begin with "Kry".
            complete = reader.next(&line, &length) && length >= 3 && std::memcmp(line, "Kry", 3) == 0;
            break;
        }
        // Characters past the line's end read as 0: a short line never reads beyond it.
        const auto at = [line, length](std::size_t i) { return i < length ? decodeChar(line[i]) : 0u; };
        char *o = out.get() + used;
        std::size_t pos = 1;
        for (int r = int(n); r > 0; r -= 3, pos += 4) {
            const unsigned w = at(pos), x = at(pos + 1), y = at(pos + 2), z = at(pos + 3);
            *o++ = char((w << 2) | (x >> 4));
            if (r >= 2)
                *o++ = char((x << 4) | (y >> 2));
            if (r >= 3)
                *o++ = char((y << 6) | z);
        }
        used += n;
        if (used >= kWriteBuffer)
            flush();
    }
    flush();
    const bool readFailed = reader.failed();
    const bool closed = target.close();
    source.close();
    if (writeFailed || readFailed || !closed) {
        showMessage(msg::UUDecode);
        return 1;
    }
    return complete ? 0 : 1;
}

} // namespace kryzel
