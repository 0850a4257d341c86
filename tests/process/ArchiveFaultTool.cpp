// Runs one change of an encrypted archive through the archive session, as a window would,
// with a fault where the whole-process fault tests ask for it:
//     kryzel_archive_fault_tool <change> <archive.kzd> <fault> [<file>|<folder>]
// change: rewrite-add <file>... (a name is held: the zip is written anew), inplace-add
// <file>... (new names, after the last entry), inplace-remove (the first entry, which
// others follow; a file given is added first, unsaved), extract <folder> (every entry, in one run), sweep (what a start does
// with what an earlier run left); fault: none, eio@N (the N-th write of the change, or
// piece of a removal, fails as an I/O error would), kill@N (the process is killed
// there). The key text is the first line of standard input. Prints one line per message
// ("message <id> <cause>") and the close's outcome ("outcome <n> <cause> <kept path>").
#include "archive/ArchiveSession.h"
#include "platform/MessageHook.h"
#include "platform/Settings.h"
#include "platform/zip/ZipEngine.h"
#include "wipe/Wipe.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <fcntl.h>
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

// Takes every free block of the file system that holds `folder` into one file there.
void fillFileSystemOf(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder) + "/../filler";
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    off_t at = ::lseek(fd, 0, SEEK_END);
    for (off_t chunk = off_t(1) << 30; chunk >= 512;) {
        if (::fallocate(fd, 0, at, chunk) == 0)
            at += chunk;
        else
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
    if (change == "inplace-remove" && !extra.isEmpty()) {
        // Work not saved yet, whose source waits for the save.
        if (session.add(extra) != ArchiveSession::AddResult::Added)
            return 3;
        session.wipeSourceWhenSafe(extra);
    }
    gFrom = std::uint64_t(session.workingSize()) + std::uint64_t(gAt);
    setZipWriteFault([](std::uint64_t offset) { return faultHere(offset) ? EIO : 0; });
    setZipMoveFault([](std::uint64_t piece) { return faultHere(piece); });
    if (fault == "full")
        fillFileSystemOf(QFileInfo(session.workingPath()).absolutePath());
    bool done = true;
    if (change == "rewrite-add" || change == "inplace-add") {
        QStringList files;
        for (int i = 4; i < argc; ++i)
            files << QString::fromLocal8Bit(argv[i]);
        const std::vector<ArchiveSession::AddResult> added = session.add(files);
        done = std::count(added.begin(), added.end(), ArchiveSession::AddResult::Added) == files.size();
        for (qsizetype i = 0; i < files.size(); ++i) {
            if (added[std::size_t(i)] == ArchiveSession::AddResult::Added)
                session.wipeSourceWhenSafe(files[i]);
        }
    } else if (change == "inplace-remove") {
        std::vector<ArchiveItem> sorted = rows;
        done = session.remove(sorted.front().Name, sorted.front().Index);
    } else if (change == "extract") {
        ExtractionRun run;
        for (const ArchiveItem &row : rows) {
            if (!session.extract(row.Name, extra)) {
                done = false;
                break;
            }
        }
        done = run.finish() && done;
    } else {
        return 2;
    }
    setZipWriteFault({});
    setZipMoveFault({});
    std::printf("changed %d\n", done ? 1 : 0);
    const SaveReport report = session.close(key, true);
    std::printf("outcome %d %d %s\n", int(report.outcome), report.cause, QFile::encodeName(report.keptPath).constData());
    return 0;
}
