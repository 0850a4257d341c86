#include "transfer/TransferText.h"

#include "crypto/EncryptedContainer.h"
#include "platform/Files.h"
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
        std::size_t n = 0;
        if (!readFull(m_fd, m_buffer.get() + m_end, kReadBuffer - m_end, &n)) {
            m_failed = true;
            return false;
        }
        if (n < kReadBuffer - m_end)
            m_eof = true;
        m_end += n;
        return true;
    }

    int m_fd;
    std::unique_ptr<unsigned char[]> m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
    bool m_eof = false;
    bool m_failed = false;
};

bool isBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// A marker line, as written or as mail gives it back: a quote prefix made of '>' and
// spaces ("> ", ">> "), the marker text, then nothing but blanks and CRs (CR LF, LF
// alone, CR CR LF) before its LF. The prefix is handed back: every line of the form
// must carry the same one.
bool isMarkerLine(const unsigned char *line, std::size_t length, QByteArray *prefix)
{
    std::size_t at = 0;
    while (at < length && (line[at] == '>' || line[at] == ' '))
        ++at;
    if (length < at + kMarkerTextLength || std::memcmp(line + at, kMarkerText, kMarkerTextLength) != 0)
        return false;
    std::size_t end = at + kMarkerTextLength;
    while (end < length && isBlank(line[end]))
        ++end;
    if (end + 1 != length || line[end] != '\n')
        return false;
    *prefix = QByteArray(reinterpret_cast<const char *>(line), qsizetype(at));
    return true;
}

// A line of the form without its quote prefix and its line end (LF and the CRs before
// it). False when the line lacks the prefix.
bool formLine(const unsigned char **line, std::size_t *length, const QByteArray &prefix)
{
    const std::size_t p = std::size_t(prefix.size());
    if (*length < p || std::memcmp(*line, prefix.constData(), p) != 0)
        return false;
    *line += p;
    *length -= p;
    if (*length > 0 && (*line)[*length - 1] == '\n')
        --*length;
    while (*length > 0 && (*line)[*length - 1] == '\r')
        --*length;
    return true;
}

} // namespace

bool UUEncodeFile(const QString &sourcePath, const QString &targetPath)
{
    struct stat st;
    UniqueFd source = openRegularFile(sourcePath, &st);
    if (!source) {
        showMessage(msg::UUEncode);
        return false;
    }
    UniqueFd target = createTargetFile(targetPath, st);
    if (!target) {
        source.reset();
        showMessage(msg::UUEncode);
        return false;
    }

    static const PairTable table;
    const QByteArray marker = markerLine();
    std::unique_ptr<unsigned char[]> in(new unsigned char[kEncodeChunk]);
    std::unique_ptr<char[]> out(new char[kEncodeChunk / kLineBytes * kFullLine]);
    bool ok = writeAll(target.get(), marker.constData(), std::size_t(marker.size()));
    while (ok) {
        std::size_t got = 0;
        if (!readFull(source.get(), in.get(), kEncodeChunk, &got)) {
            ok = false;
            break;
        }
        char *end = out.get();
        for (std::size_t at = 0; at < got; at += kLineBytes)
            end = encodeLine(table, in.get() + at, std::min(kLineBytes, got - at), end);
        ok = writeAll(target.get(), out.get(), std::size_t(end - out.get()));
        if (got < kEncodeChunk)
            break;
    }
    if (ok) {
        const QByteArray tail = QByteArray("`\r\n") + marker;
        ok = writeAll(target.get(), tail.constData(), std::size_t(tail.size()));
    }
    ok = target.close() && ok;
    source.reset();
    if (!ok) {
        // A damaged text is never passed on as a good one.
        showMessage(msg::UUEncode);
        return false;
    }
    return true;
}

bool UUDecodeFile(const QString &sourcePath, const QString &targetPath)
{
    struct stat st;
    UniqueFd source = openRegularFile(sourcePath, &st);
    if (!source) {
        showMessage(msg::UUDecode);
        return false;
    }
    UniqueFd target = createTargetFile(targetPath, st);
    if (!target) {
        source.reset();
        showMessage(msg::UUDecode);
        return false;
    }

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
    QByteArray prefix;
    bool found = false;
    while (!found && reader.next(&line, &length))
        found = isMarkerLine(line, length, &prefix);

    bool complete = false;
    bool overlong = false;
    ContainerExtent extent;
    while (found && !writeFailed && reader.next(&line, &length)) {
        // A line without the block's quote prefix, or an empty one, is no data line.
        if (!formLine(&line, &length, prefix) || length == 0)
            break;
        const unsigned n = decodeChar(line[0]);
        if (n == 0) {
            // The closing line only has to begin with "Kry".
            complete = reader.next(&line, &length) && formLine(&line, &length, prefix) && length >= 3
                && std::memcmp(line, "Kry", 3) == 0;
            break;
        }
        // A line shorter than its length character calls for (a wrapped or cut mail)
        // is damage, not data: nothing of it is written.
        if (length < 1 + (std::size_t(n) + 2) / 3 * 4)
            break;
        const auto at = [line](std::size_t i) { return decodeChar(line[i]); };
        char *const start = out.get() + used;
        char *o = start;
        std::size_t pos = 1;
        for (int r = int(n); r > 0; r -= 3, pos += 4) {
            const unsigned w = at(pos), x = at(pos + 1), y = at(pos + 2), z = at(pos + 3);
            *o++ = char((w << 2) | (x >> 4));
            if (r >= 2)
                *o++ = char((x << 4) | (y >> 2));
            if (r >= 3)
                *o++ = char((y << 6) | z);
        }
        // Data past the size the container's header declares is damage: refused before
        // any of it reaches the file.
        extent.feed(reinterpret_cast<const unsigned char *>(start), n);
        if (extent.declared() >= 0 && extent.seen() > std::uint64_t(extent.declared())) {
            overlong = true;
            break;
        }
        used += n;
        if (used >= kWriteBuffer)
            flush();
    }
    flush();
    const bool readFailed = reader.failed();
    const bool closed = target.close();
    source.reset();
    if (writeFailed || readFailed || !closed) {
        showMessage(msg::UUDecode);
        return false;
    }
    if (overlong) {
        showMessage(msg::DecryptTransfer);
        return false;
    }
    return complete;
}

} // namespace kryzel
