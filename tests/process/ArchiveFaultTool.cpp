// Runs one change of an encrypted archive through the archive session, as a window would,
// with a fault where the whole-process fault tests ask for it:
//     kryzel_archive_fault_tool <change> <archive.kzd> <fault> [<file>|<folder>]
// change: rewrite-add <file>... (a name is held: the zip is written anew), inplace-add
// <file>... (new names, after the last entry), inplace-remove (the first entry, which
// others follow; a file given is added first, unsaved), extract <folder> (every entry, in one run),
// close <file>... (the files are added before the fault, which then meets the close's write-back),
// plain-add <file>... and plain-delete (the second entry) on a plain <archive.zip>, sweep (what a
// start does with what an earlier run left); fault: none, eio@N (the N-th write of the change, or
// piece of a removal, fails as an I/O error would), kill@N (the process is killed
// there), full (the file system of the temporary folder filled before the change), fill:N (filled
// but for N bytes, which the change's own writes then use up). The key text is the first line of
// standard input. Prints one line per message ("message <id> <cause>"), the close's outcome
// ("outcome <n> <cause> <kept path>") and, after a fill, the bytes free before the change and the
// fewest seen free during it ("free <before> <least>").
#include "archive/ArchiveSession.h"
#include "platform/MessageHook.h"
#include "platform/Settings.h"
#include "platform/zip/ZipEngine.h"
#include "wipe/Wipe.h"

#include "crypto/EncryptedContainer.h"
#include "platform/ProgressPhase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace kryzel;

namespace {

int gAt = 0;
bool gKill = false;
std::uint64_t gCount = 0;
// eio@+N, kill@+N: the first write at N bytes past the working zip's end instead.
bool gPast = false;
std::uint64_t gFrom = 0;

// True when this step is the faulty one (after killing the process there, when asked).
bool faultHere(std::uint64_t offset)
{
    if (gAt <= 0)
        return false;
    if (gPast ? offset < gFrom : ++gCount != std::uint64_t(gAt))
        return false;
    gAt = 0;
    if (gKill)
        ::raise(SIGKILL);
    return true;
}

// The bytes free on the file system that holds the temporary folder.
std::uint64_t freeBytes()
{
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(QDir::tempPath()).constData(), &st) != 0)
        return 0;
    return std::uint64_t(st.f_bavail) * st.f_frsize;
}

// The fewest bytes seen free while the change ran.
std::atomic<std::uint64_t> gLeast{UINT64_MAX};

void noteFree()
{
    const std::uint64_t now = freeBytes();
    std::uint64_t least = gLeast.load();
    while (now < least && !gLeast.compare_exchange_weak(least, now)) {
    }
}

// Takes the free blocks of the file system that holds the temporary folder into one
// file there ("filler"), but for about `leave` bytes.
void fillFileSystem(std::uint64_t leave)
{
    const QByteArray path = QFile::encodeName(QDir::tempPath()) + "/filler";
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    off_t chunk = off_t(1) << 30;
    for (int round = 0; chunk >= 512 && round < 10000; ++round) {
        const std::uint64_t free = freeBytes();
        if (free <= leave || (leave > 0 && free - leave < 65536))
            break;
        chunk = std::min<off_t>(chunk, off_t(free - leave));
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            break;
        if (::fallocate(fd, 0, st.st_size, chunk) != 0)
            chunk /= 2;
    }
    ::fsync(fd);
    ::close(fd);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <change> <archive.kzd> <fault> [<file>|<folder>]\n", argv[0]);
        return 2;
    }
    const std::string change = argv[1];
    setMessageHandler([](int id) {
        std::printf("message %d %d\n", id, messageCause());
        std::fflush(stdout);
    });
    if (change == "sweep") {
        WipeTempFiles();
        WipeTempLeftovers();
        return 0;
    }
    if (argc < 4)
        return 2;
    const QString kzd = QString::fromLocal8Bit(argv[2]);
    const std::string fault = argv[3];
    const QString extra = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    if (fault.rfind("eio@", 0) == 0 || fault.rfind("kill@", 0) == 0) {
        gKill = fault[0] == 'k';
        gPast = fault[fault.find('@') + 1] == '+';
        gAt = std::atoi(fault.c_str() + fault.find('@') + (gPast ? 2 : 1));
    }
    std::string keyText;
    std::getline(std::cin, keyText);
    const SecretBytes key(reinterpret_cast<const unsigned char *>(keyText.data()), keyText.size());
    settings().Passes = 1;
    if (change == "make") {
        ArchiveSession made(kzd);
        std::vector<ArchiveItem> none;
        if (!made.open(key, none))
            return 3;
        QStringList files;
        for (int i = 4; i < argc; ++i)
            files << QString::fromLocal8Bit(argv[i]);
        for (const ArchiveSession::AddResult result : made.add(files)) {
            if (result != ArchiveSession::AddResult::Added)
                return 1;
        }
        return made.close(key, true).outcome == SaveOutcome::Saved ? 0 : 1;
    }
    if (change == "list") {
        ArchiveSession listed(kzd);
        std::vector<ArchiveItem> rows;
        const bool opened = listed.open(key, rows);
        for (const ArchiveItem &row : rows)
            std::printf("%s\n", row.Name.toUtf8().constData());
        (void)listed.close(key, false);
        return opened ? 0 : 3;
    }

    ArchiveSession session(kzd);
    std::vector<ArchiveItem> rows;
    if (!session.open(key, rows) || rows.empty())
        return 3;
    const QStringList changes{"rewrite-add", "inplace-add", "inplace-remove", "extract", "close", "plain-add",
                              "plain-delete"};
    if (!changes.contains(QString::fromStdString(change)) || (change == "plain-delete" && rows.size() < 2))
        return 2;
    // Adds the files given, as a window would: one change, each source wiped when safe.
    const auto addFiles = [&] {
        QStringList files;
        for (int i = 4; i < argc; ++i)
            files << QString::fromLocal8Bit(argv[i]);
        const std::vector<ArchiveSession::AddResult> added = session.add(files);
        for (qsizetype i = 0; i < files.size(); ++i) {
            if (added[std::size_t(i)] == ArchiveSession::AddResult::Added)
                session.wipeSourceWhenSafe(files[i]);
        }
        return std::count(added.begin(), added.end(), ArchiveSession::AddResult::Added) == files.size();
    };
    if (change == "inplace-remove" && !extra.isEmpty()) {
        // Work not saved yet, whose source waits for the save.
        if (session.add(extra) != ArchiveSession::AddResult::Added)
            return 3;
        session.wipeSourceWhenSafe(extra);
    }
    // The close's write-back meets the fault: the change it saves comes first.
    if (change == "close" && !addFiles())
        return 3;
    gFrom = std::uint64_t(session.workingSize()) + std::uint64_t(gAt);
    const bool filled = fault == "full" || fault.rfind("fill:", 0) == 0;
    setZipWriteFault([filled](std::uint64_t offset) {
        if (filled)
            noteFree();
        return faultHere(offset) ? EIO : 0;
    });
    setZipMoveFault([](std::uint64_t piece) { return faultHere(piece); });
    std::uint64_t freeBefore = 0;
    std::atomic<bool> sampling{filled};
    std::thread sampler;
    if (filled) {
        fillFileSystem(fault == "full" ? 0 : std::strtoull(fault.c_str() + 5, nullptr, 10));
        freeBefore = freeBytes();
        // The fewest bytes free, seen by the engine's and the encryption's steps and between them.
        ProgressPhase::setSink([](double) { noteFree(); });
        setContainerProgress([](double) { noteFree(); });
        sampler = std::thread([&sampling] {
            while (sampling.load()) {
                noteFree();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    bool done = true;
    if (change == "rewrite-add" || change == "inplace-add" || change == "plain-add") {
        done = addFiles();
    } else if (change == "inplace-remove") {
        std::vector<ArchiveItem> sorted = rows;
        done = session.remove(sorted.front().Name, sorted.front().Index);
    } else if (change == "plain-delete") {
        done = session.remove(rows[1].Name, rows[1].Index);
    } else if (change == "extract") {
        ExtractionRun run;
        for (const ArchiveItem &row : rows) {
            if (!session.extract(row.Name, extra)) {
                done = false;
                break;
            }
        }
        done = run.finish() && done;
    }
    setZipWriteFault({});
    setZipMoveFault({});
    std::printf("changed %d\n", done ? 1 : 0);
    std::fflush(stdout);
    const SaveReport report = session.close(key, true);
    std::printf("outcome %d %d %s\n", int(report.outcome), report.cause, QFile::encodeName(report.keptPath).constData());
    if (filled) {
        sampling = false;
        sampler.join();
        ProgressPhase::setSink({});
        setContainerProgress({});
        noteFree();
        std::printf("free %llu %llu\n", static_cast<unsigned long long>(freeBefore),
                    static_cast<unsigned long long>(gLeast.load()));
    }
    return 0;
}
