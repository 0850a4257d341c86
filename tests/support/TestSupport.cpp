/*
 * Implements the helpers the test sources share: gtest printers for Qt strings, string lists and
 * byte arrays, a forked child that runs a test body with root's file capabilities dropped, a
 * recorder hooked into the core message handler, scoped overrides of KRYZEL_HOME and
 * KRYZEL_EVENT_LOG, whole-file reading and writing, and a count of a byte pattern across the
 * process's writable memory read through /proc/self. The two environment guards save whether their
 * variable was set and its value before overwriting it, so their destructors either restore that
 * value or unset it. The child run reports the body's gtest failures back to the parent only
 * through its exit status.
 */
#include "tests/support/TestSupport.h"

#include "platform/MessageHook.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>

namespace {

// Quoted, with the quote, the backslash and control characters escaped; bytes that are
// no text (high bytes in a QByteArray) as \xNN. A long byte array is cut short.
void printQuoted(const QByteArray &bytes, bool utf8, std::ostream *os)
{
    // The cap applies to byte arrays alone: QString text arrives with utf8 true and is printed
    // whole, while a 1000-byte QByteArray shows its first 512 bytes followed by "... (1000
    // bytes)".
    constexpr qsizetype kMostBytes = 512;
    *os << '"';
    const qsizetype shown = utf8 ? bytes.size() : std::min(bytes.size(), kMostBytes);
    for (qsizetype i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
        case '"': *os << "\\\""; break;
        case '\\': *os << "\\\\"; break;
        case '\n': *os << "\\n"; break;
        case '\r': *os << "\\r"; break;
        case '\t': *os << "\\t"; break;
        default:
            // In UTF-8 mode bytes of 0x80 and above pass through unchanged, so multibyte
            // characters stay readable; other control bytes and DEL become \xNN in both modes,
            // e.g. byte 0x01 prints as \x01.
            if (c < 0x20 || c == 0x7f || (!utf8 && c >= 0x80)) {
                // The format always gives four characters plus the terminator, so eight bytes is
                // enough for any byte value.
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                *os << hex;
            } else {
                *os << static_cast<char>(c);
            }
        }
    }
    *os << '"';
    if (shown < bytes.size())
        *os << "... (" << bytes.size() << " bytes)";
}

} // namespace

QT_BEGIN_NAMESPACE
void PrintTo(const QString &text, std::ostream *os)
{
    printQuoted(text.toUtf8(), true, os);
}

void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[';
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0)
            *os << ", ";
        // Each element goes through the QString printer, so it is quoted and escaped the same way;
        // an empty list prints as [].
        PrintTo(list[i], os);
    }
    *os << ']';
}

void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    printQuoted(bytes, false, os);
}
QT_END_NAMESPACE

namespace kryzel::test {

namespace {

// Root's rights past a file's mode: write or read any file, search any folder, change
// any file's mode.
constexpr int kFileRights[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};

// Capability numbers above 31 live in the second 32-bit word, hence the index right / 32 and the
// bit right % 32; a right counts when it appears in any of the three sets.
bool hasAnyFileRight(const __user_cap_data_struct (&data)[2])
{
    for (const int right : kFileRights) {
        const __u32 bit = __u32(1) << (right % 32);
        if ((data[right / 32].effective | data[right / 32].permitted | data[right / 32].inheritable) & bit)
            return true;
    }
    return false;
}

// Drops the file rights from this process for good (and from programs it starts): the
// bounding set, then the permitted, effective and inheritable sets. True when none is left.
bool dropFileRights()
{
    // Version 3 of the interface exchanges two data words, which is why data has two elements; pid
    // 0 names the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // Dropping from the bounding set is allowed only while CAP_SETPCAP is effective; without it
    // that step is skipped and only the three process sets below are cleared.
    if (data[CAP_SETPCAP / 32].effective & (__u32(1) << (CAP_SETPCAP % 32))) {
        for (const int right : kFileRights)
            if (::prctl(PR_CAPBSET_DROP, right, 0, 0, 0) != 0)
                return false;
    }
    // Clearing a right from the permitted set as well means a later capset cannot raise it again.
    for (const int right : kFileRights) {
        const __u32 bit = __u32(1) << (right % 32);
        data[right / 32].effective &= ~bit;
        data[right / 32].permitted &= ~bit;
        data[right / 32].inheritable &= ~bit;
    }
    if (::syscall(SYS_capset, &header, data) != 0)
        return false;
    // The sets are read back after capset, so the result is true only when the second read
    // succeeds and none of the three rights remains in any set.
    __user_cap_data_struct now[2]{};
    return ::syscall(SYS_capget, &header, now) == 0 && !hasAnyFileRight(now);
}

int failedParts()
{
    // This needs a test in progress: current_test_info() is taken without a check.
    const ::testing::TestResult *result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int failed = 0;
    for (int i = 0; i < result->total_part_count(); ++i)
        failed += result->GetTestPartResult(i).failed() ? 1 : 0;
    return failed;
}

} // namespace

void withoutFileRights(const std::function<void()> &body)
{
    // After fork the child holds a copy of this test's results, so only failures beyond this count
    // belong to the body.
    const int failedBefore = failedParts();
    // Flushing before fork keeps buffered output from being written once by each process.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
        if (!dropFileRights()) {
            std::fprintf(stderr, "cannot drop the rights over files: %s\n", std::strerror(errno));
            std::fflush(stderr);
            ::_exit(3);
        }
        // The body's failures land in the child's copy of gtest's state, which the parent never
        // sees, so they are turned into the exit status; _exit skips the exit handlers and static
        // destructors that belong to the parent's run.
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(failedParts() > failedBefore ? 1 : 0);
    }
    int status = 0;
    // The wait is retried when a signal interrupts it.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Only a normal exit with code 0 passes: a failed drop (3), a failed body (1) or a child
    // killed by a signal all fail the calling test.
    const bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(passed) << "the part run without rights over files failed (wait status " << status
                        << "; its messages are above)";
}

MessageRecorder::MessageRecorder()
{
    // Both vectors are appended in the same call, so ids() and causes() always have the same
    // length and match index by index.
    setMessageHandler([this](int id) {
        m_ids.push_back(id);
        m_causes.push_back(messageCause());
    });
}

MessageRecorder::~MessageRecorder()
{
    setMessageHandler(nullptr);
}

TestHome::TestHome()
{
    // Whether the variable was set is saved apart from its value, because an unset variable and an
    // empty one differ; the home folder inside the temporary folder is only named here, not
    // created.
    m_hadHome = qEnvironmentVariableIsSet("KRYZEL_HOME");
    m_oldHome = qgetenv("KRYZEL_HOME");
    qputenv("KRYZEL_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/home")));
}

TestHome::~TestHome()
{
    if (m_hadHome)
        qputenv("KRYZEL_HOME", m_oldHome);
    else
        qunsetenv("KRYZEL_HOME");
}

EventLogCapture::EventLogCapture()
{
    m_had = qEnvironmentVariableIsSet("KRYZEL_EVENT_LOG");
    m_old = qgetenv("KRYZEL_EVENT_LOG");
    qputenv("KRYZEL_EVENT_LOG", QFile::encodeName(m_dir.path() + QStringLiteral("/events.log")));
}

EventLogCapture::~EventLogCapture()
{
    if (m_had)
        qputenv("KRYZEL_EVENT_LOG", m_old);
    else
        qunsetenv("KRYZEL_EVENT_LOG");
}

QStringList EventLogCapture::lines() const
{
    // A missing file, one not yet written or removed by clear(), reads as empty; splitting that
    // gives one empty string, which the next step removes, so lines() is empty.
    const QString text = QString::fromUtf8(readAll(m_dir.path() + QStringLiteral("/events.log")));
    QStringList result = text.split(QLatin1Char('\n'));
    // A trailing line break leaves an empty last element: "a\nb\n" splits to "a", "b", "" and
    // returns "a", "b".
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

QStringList EventLogCapture::events(const QString &kind) const
{
    QStringList result;
    for (const QString &line : lines()) {
        // With kind "transfer", the line "transfer to done" yields "to done", a bare "transfer"
        // yields an empty string, and "transferred" yields nothing because the space is required.
        if (line == kind)
            result.append(QString());
        else if (line.startsWith(kind + QLatin1Char(' ')))
            result.append(line.mid(kind.size() + 1));
    }
    return result;
}

void EventLogCapture::clear()
{
    QFile::remove(m_dir.path() + QStringLiteral("/events.log"));
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened returns the same empty array as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

bool writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // True only when every byte was written and the flush succeeded.
    return f.write(data) == data.size() && f.flush();
}

int occurrencesInMemory(const QByteArray &needle)
{
    // Read through a mapping of its own, which is skipped and unmapped afterwards, so the
    // search leaves no copies behind for a later search to find.
    constexpr std::size_t kChunk = std::size_t(1) << 20;
    // Carrying needle.size() - 1 bytes from one chunk into the next needs room past the chunk, so
    // the buffer is sized kChunk plus the needle's length.
    const std::size_t overlap = std::size_t(needle.size());
    auto *buffer = static_cast<char *>(::mmap(nullptr, kChunk + overlap, PROT_READ | PROT_WRITE,
                                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (buffer == MAP_FAILED || needle.isEmpty())
        return -1;
    const auto own = reinterpret_cast<quintptr>(buffer);
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    QByteArray table;
    char piece[4096];
    for (ssize_t n; maps >= 0 && (n = ::read(maps, piece, sizeof piece)) > 0;)
        table.append(piece, n);
    // When either proc file cannot be opened, found starts at -1, every line below is skipped and
    // -1 is returned.
    int found = mem >= 0 && maps >= 0 ? 0 : -1;
    for (const QByteArray &line : table.split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        // The second field is the permission column, so only writable mappings are searched.
        if (found < 0 || parts.size() < 2 || !parts[1].startsWith("rw"))
            continue;
        const QList<QByteArray> range = parts[0].split('-');
        const quintptr from = range[0].toULongLong(nullptr, 16), to = range.value(1).toULongLong(nullptr, 16);
        // Empty or unreadable ranges, regions over 1 GiB and the mapping that holds the scan
        // buffer are skipped.
        if (to <= from || to - from > (quintptr(1) << 30) || (own >= from && own < to))
            continue;
        std::size_t kept = 0;   // bytes of the previous chunk's end kept in front
        for (quintptr at = from; at < to;) {
            const std::size_t want = std::min<std::size_t>(kChunk, to - at);
            // The region's virtual address serves as the file offset into /proc/self/mem; a failed
            // or empty read ends the search of that region.
            const ssize_t got = ::pread(mem, buffer + kept, want, off_t(at));
            if (got <= 0)
                break;
            const std::size_t size = kept + std::size_t(got);
            const QByteArrayView view(buffer, qsizetype(size));
            // The search resumes one byte past each hit, so overlapping occurrences are counted
            // too.
            for (qsizetype hit = view.indexOf(needle); hit >= 0; hit = view.indexOf(needle, hit + 1))
                ++found;
            // Keeping needle.size() - 1 bytes finds a needle that straddles two chunks, yet no
            // whole needle fits in the kept part, so none is counted twice: a 23-byte needle keeps
            // 22 bytes.
            kept = std::min(overlap - 1, size);
            std::memmove(buffer, buffer + size - kept, kept);
            at += quintptr(got);
        }
    }
    if (maps >= 0)
        ::close(maps);
    if (mem >= 0)
        ::close(mem);
    ::explicit_bzero(buffer, kChunk + overlap);
    ::munmap(buffer, kChunk + overlap);
    return found;
}

} // namespace kryzel::test
