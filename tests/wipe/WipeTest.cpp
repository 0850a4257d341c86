/*
 * Tests for the wipe functions: overwriting a file with 'X' for a number of passes before removing
 * it, wiping folders and the program's temporary files, and the records of copies written outside
 * the temporary folder. Each file gets a hard-linked witness name that shows afterwards whether
 * every byte became the pattern, while a MessageRecorder captures the message ids and causes each
 * call shows. A write-fault hook, a file-size limit and stop callbacks drive the failure paths,
 * and WipeTemp points TMPDIR at the test folder so tempFolder() and the sweeps act there. The
 * record tests fork processes to leave records behind or to race notes against a sweep.
 */
#include "wipe/Wipe.h"

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/TempRecords.h"
#include "resources/Strings.h"
#include "platform/Settings.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <limits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kryzel;
using test::readAll;
using test::writeAll;

namespace {

// The byte each pass leaves in every position, as the witnesses are checked against.
constexpr char kPattern = 'X';

// 23 letters from 'a' in turn, so byte 25 is 'c' and no byte is ever kPattern.
QByteArray plainData(qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char('a' + i % 23); // never the pattern byte
    return data;
}

// True for an empty array too.
bool isPattern(const QByteArray &data) { return data == QByteArray(data.size(), kPattern); }

// lstat, so a symbolic link or FIFO counts by itself without being followed or opened.
bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool hardLink(const QString &from, const QString &to)
{
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool makeFifo(const QString &path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }

// Files named by bytes, as the file system holds them: the name need not be text.
bool writeNative(const QByteArray &path, const QByteArray &data)
{
    // 0600 and O_TRUNC: a fresh or emptied file, open to its owner alone.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, data.constData(), size_t(data.size())) == data.size();
    // The descriptor is closed even when the write fell short; true only if both the write and the
    // close succeeded.
    return ::close(fd) == 0 && written;
}

QByteArray readNative(const QByteArray &path)
{
    // The descriptor is opened by raw bytes and handed to QFile, which closes it; on failure the
    // result is empty, the same as for an empty file.
    QFile file;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return QByteArray();
    return file.readAll();
}

bool existsNative(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// Names that are no UTF-8 (Latin-1 from an old archive, stray bytes) and one that is.
const QByteArray kByteNames[] = {QByteArray("caf\xE9 menu.txt"), QByteArray("\xFF\xFE"),
                                 QByteArray("half \xC3\x28 sequence"), QByteArray("caf\xC3\xA9.txt")};

class Wipe : public ::testing::Test
{
protected:
    // Tests change the shared Passes setting, so it is set to 2 after each one.
    void TearDown() override { settings().Passes = 2; }

    // m_dir.path() has no trailing slash, so one is added here.
    QString path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }

    // A file of plain data with a second name that survives the wipe of the first.
    QString fileWithWitness(const QString &name, qint64 size)
    {
        const QString file = path(name);
        EXPECT_TRUE(writeAll(file, plainData(size)));
        // The witness sits in the same folder, so the hard link is on the same file system.
        EXPECT_TRUE(hardLink(file, path(name + QStringLiteral(".witness"))));
        return file;
    }
    QByteArray witness(const QString &name) const { return readAll(path(name + QStringLiteral(".witness"))); }

    // Removed with all it holds when the fixture goes.
    QTemporaryDir m_dir;
    test::MessageRecorder m_messages;
};

// --- every pass covers the whole file ------------------------------------------------

struct OverwriteCase
{
    qint64 size;
    int passes;
};

class WipeOverwrite : public Wipe, public ::testing::WithParamInterface<OverwriteCase>
{
};

TEST_P(WipeOverwrite, OtherLinkHoldsOnlyThePatternOverTheWholeLength)
{
    const OverwriteCase c = GetParam();
    const QString file = fileWithWitness(QStringLiteral("data.bin"), c.size);

    // A wipe that succeeds returns true and leaves the first name gone.
    EXPECT_TRUE(WipeFileWithPasses(file, c.passes));

    EXPECT_FALSE(exists(file));
    const QByteArray left = witness(QStringLiteral("data.bin"));
    // The wipe neither shortens nor lengthens the inode: the witness keeps the whole size.
    EXPECT_EQ(left.size(), c.size);
    EXPECT_TRUE(isPattern(left));
    EXPECT_TRUE(m_messages.ids().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, WipeOverwrite,
    ::testing::Values(OverwriteCase{1, 1}, OverwriteCase{1023, 1}, OverwriteCase{1024, 1},
                      OverwriteCase{8192, 1}, OverwriteCase{12345, 1}, OverwriteCase{12345, 3},
                      // more than one write buffer, with a tail that is no whole block
                      OverwriteCase{(qint64(9) << 20) + 12345, 1},
                      OverwriteCase{(qint64(9) << 20) + 12345, 2}),
    [](const ::testing::TestParamInfo<OverwriteCase> &info) {
        // Names such as Size12345Passes3, so each case shows in the output.
        return "Size" + std::to_string(info.param.size) + "Passes" + std::to_string(info.param.passes);
    });

struct NothingCase
{
    const char *label;
    qint64 size;
    int passes;
};

// The share of the passes done rises to 1 as a file is overwritten, on the thread that
// asked; a wipe on another thread (the shredder's) reports nothing.
TEST_F(Wipe, ProgressFollowsThePassesOnTheAskingThreadOnly)
{
    std::vector<double> shares;
    // The callback runs on the calling thread and stores each share reported.
    setWipeProgress([&shares](double share) { shares.push_back(share); });
    const qint64 size = qint64(3) << 20;   // several writes per pass
    ASSERT_TRUE(WipeFileWithPasses(fileWithWitness(QStringLiteral("big"), size), 3));
    EXPECT_TRUE(witness(QStringLiteral("big")) == QByteArray(size, 'X'));
    // Three passes over 3 MiB must give at least six reports, in rising order, ending at exactly
    // 1.
    ASSERT_GE(shares.size(), 6u);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_DOUBLE_EQ(shares.back(), 1.0);
    // A share strictly between 0.3 and 0.7 shows progress is reported within the wipe, not only at
    // its ends.
    EXPECT_TRUE(std::any_of(shares.begin(), shares.end(), [](double s) { return s > 0.3 && s < 0.7; }));

    shares.clear();
    const QString other = fileWithWitness(QStringLiteral("other"), size);
    bool wiped = false;
    // The callback is still set, yet a wipe on another thread must not call it.
    std::thread([&] { wiped = WipeFileWithPasses(other, 2); }).join();
    EXPECT_TRUE(wiped);
    EXPECT_TRUE(shares.empty());

    // With the callback cleared, a wipe reports nothing.
    setWipeProgress({});
    ASSERT_TRUE(WipeFileWithPasses(fileWithWitness(QStringLiteral("quiet"), 10000), 1));
    EXPECT_TRUE(shares.empty());
}

TEST_F(Wipe, EmptyFileOrNoPassesIsDeletedUntouchedWithoutMessage)
{
    const NothingCase cases[] = {
        {"empty file", 0, 2}, {"zero passes", 5000, 0}, {"negative passes", 5000, -3}};
    for (const NothingCase &c : cases) {
        SCOPED_TRACE(c.label);
        const QString name = QString::fromLatin1(c.label);
        const QString file = fileWithWitness(name, c.size);
        EXPECT_TRUE(WipeFileWithPasses(file, c.passes));
        EXPECT_FALSE(exists(file));
        // plainData(0) is empty, so the empty file's witness is empty too.
        EXPECT_EQ(witness(name), plainData(c.size));
    }
    EXPECT_TRUE(m_messages.ids().empty());
}

TEST_F(Wipe, WipeFileTakesThePassesSetting)
{
    // WipeFile reads the pass count from the setting: 0 removes the file untouched, 3 leaves the
    // pattern.
    settings().Passes = 0;
    const QString unwiped = fileWithWitness(QStringLiteral("a"), 3000);
    EXPECT_TRUE(WipeFile(unwiped));
    EXPECT_FALSE(exists(unwiped));
    EXPECT_EQ(witness(QStringLiteral("a")), plainData(3000));

    settings().Passes = 3;
    const QString wiped = fileWithWitness(QStringLiteral("b"), 3000);
    EXPECT_TRUE(WipeFile(wiped));
    EXPECT_FALSE(exists(wiped));
    EXPECT_TRUE(isPattern(witness(QStringLiteral("b"))));
    EXPECT_TRUE(m_messages.ids().empty());
}

TEST_F(Wipe, ReadOnlyFileIsWipedLikeAnyOther)
{
    const QString file = fileWithWitness(QStringLiteral("ro"), 10000);
    // 0444 removes every write bit, yet the wipe must still overwrite and remove the file.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    EXPECT_TRUE(WipeFileWithPasses(file, 2));
    EXPECT_FALSE(exists(file));
    EXPECT_TRUE(isPattern(witness(QStringLiteral("ro"))));
    EXPECT_TRUE(m_messages.ids().empty());
}

TEST_F(Wipe, MissingPathGivesFindFileOnly)
{
    // An empty path and a path that does not exist both fail with FindFile alone.
    for (const QString &missing : {QString(), path(QStringLiteral("no such file"))}) {
        m_messages.clear();
        EXPECT_FALSE(WipeFileWithPasses(missing, 2));
        EXPECT_EQ(m_messages.ids(), std::vector<int>{msg::FindFile});
    }
}

// --- links and special files -----------------------------------------------------------

TEST_F(Wipe, LinkIsRemovedAndItsTargetStaysByteIdentical)
{
    const QString target = path(QStringLiteral("target"));
    ASSERT_TRUE(writeAll(target, plainData(20000)));
    ASSERT_TRUE(QDir().mkdir(path(QStringLiteral("folder"))));
    // A link to a file, one to a folder and a dangling one: each link goes, and nothing it names
    // is touched.
    const QString links[][2] = {{QStringLiteral("to file"), target},
                                {QStringLiteral("to folder"), path(QStringLiteral("folder"))},
                                {QStringLiteral("dangling"), path(QStringLiteral("nothing"))}};
    for (const auto &link : links) {
        SCOPED_TRACE(link[0].toStdString());
        // QFile::link makes a symbolic link at the second path pointing to the first.
        ASSERT_TRUE(QFile::link(link[1], path(link[0])));
        EXPECT_TRUE(WipeFileWithPasses(path(link[0]), 3));
        EXPECT_FALSE(exists(path(link[0])));
    }
    EXPECT_EQ(readAll(target), plainData(20000));
    EXPECT_TRUE(exists(path(QStringLiteral("folder"))));
    EXPECT_TRUE(m_messages.ids().empty());
}

TEST_F(Wipe, FolderFifoAndSocketGetNoPassAndStay)
{
    const QString folder = path(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString fifo = path(QStringLiteral("fifo"));
    ASSERT_TRUE(makeFifo(fifo));
    const QString socketPath = path(QStringLiteral("sock"));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray nativeSocket = QFile::encodeName(socketPath);
    // address is zero-filled, so a name shorter than sun_path keeps a terminating zero.
    ASSERT_LT(size_t(nativeSocket.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, nativeSocket.constData(), size_t(nativeSocket.size()));
    // bind makes the socket file at the path.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);

    // A FIFO without a reader would block an ordinary open for ever.
    for (const QString &entry : {folder, fifo, socketPath}) {
        m_messages.clear();
        // Each entry that is no regular file fails with DeleteFile alone and stays where it is.
        EXPECT_FALSE(WipeFileWithPasses(entry, 2));
        EXPECT_TRUE(exists(entry));
        EXPECT_EQ(m_messages.ids(), std::vector<int>{msg::DeleteFile});
    }
    ::close(sock);
}

// --- honest wipe: no delete that leaves the plain data -----------------------------------

TEST_F(Wipe, FailedWriteKeepsTheFileAndReportsIt)
{
    const QString file = fileWithWitness(QStringLiteral("big"), 65536);
    bool result = true;
    {
        // The limit lasts only for this scope, so the checks after it can read the file freely.
        test::FileSizeLimit limit(16384);
        ASSERT_TRUE(limit.active());
        result = WipeFileWithPasses(file, 2);
    }
    EXPECT_FALSE(result);
    EXPECT_TRUE(exists(file));
    // The short write is told first, then that the file could not be removed.
    EXPECT_EQ(m_messages.ids(), (std::vector<int>{msg::WriteFile, msg::DeleteFile}));
    // Only what the limit let through was overwritten; the rest is as it was.
    const QByteArray left = readAll(file);
    ASSERT_EQ(left.size(), 65536);
    // With a 16384-byte limit, the first 16384 bytes are the pattern and the last 49152 are the
    // plain data as written.
    EXPECT_TRUE(isPattern(left.left(16384)));
    EXPECT_EQ(left.mid(16384), plainData(65536).mid(16384));
}

// Steps of a 5000-byte file's wipe, counted from 1: each pass is one write, then a flush.
TEST_F(Wipe, AFailedPassOfAnOwnCopyIsTriedAgainAndOnlyAKeptCopyIsToldOnceWithItsCause)
{
    // The user's own file, the program's working copy, or a copy inside a folder wiped by
    // WipeFolder.
    enum class Whose { UsersFile, OwnCopy, InAFolder };
    const struct
    {
        const char *label;
        Whose whose;
        int firstFailing;   // the first step that fails
        int lastFailing;    // the last one (0: every one after it)
        bool everyOther;    // only every other step in between (the flushes)
        int error;
        bool gone;
        // Expected message ids and their causes in order; a cause of 0 goes with the DeleteFile
        // that follows a failed write.
        std::vector<int> ids;
        std::vector<int> causes;
    } cases[] = {
        {"own copy, first write fails once", Whose::OwnCopy, 1, 1, false, EIO, true, {}, {}},
        {"own copy, first flush fails once", Whose::OwnCopy, 2, 2, false, EIO, true, {}, {}},
        {"own copy, first pass fails twice", Whose::OwnCopy, 1, 2, false, EIO, true, {}, {}},
        {"own copy in a folder, first write fails once", Whose::InAFolder, 1, 1, false, EIO, true, {}, {}},
        {"own copy, second pass never completes", Whose::OwnCopy, 3, 0, false, EIO, true, {}, {}},
        {"own copy, every write fails", Whose::OwnCopy, 1, 0, false, EIO, false, {msg::WriteFile}, {EIO}},
        {"own copy, every flush fails", Whose::OwnCopy, 2, 0, true, ENOSPC, false, {msg::WriteFile}, {ENOSPC}},
        {"own copy in a folder, every write fails", Whose::InAFolder, 1, 0, false, EIO, false, {msg::WriteFile}, {EIO}},
        {"user's file, first write fails once", Whose::UsersFile, 1, 1, false, EIO, false,
         {msg::WriteFile, msg::DeleteFile}, {EIO, 0}},
        {"user's file, second pass fails", Whose::UsersFile, 3, 3, false, EIO, true, {msg::WriteFile}, {EIO}},
    };
    // Two passes give steps 1 and 2 for the first pass, 3 and 4 for the second; a pass tried again
    // goes on counting from there.
    settings().Passes = 2;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        m_messages.clear();
        const QString name = QString::fromLatin1(c.label);
        // Each case has its own folder, so the folder wipe reaches only this copy.
        const QString folder = path(name + QStringLiteral(" folder"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/copy");
        ASSERT_TRUE(writeAll(file, plainData(5000)));
        ASSERT_TRUE(hardLink(file, path(name + QStringLiteral(".witness"))));
        int step = 0;
        // The hook runs at each step and returns an errno to fail it, or 0 to let it go through.
        setWipeWriteFault([&](const QByteArray &) {
            ++step;
            // For every flush failing: first 2, last 0, everyOther; steps 2, 4, 6 and on fail with
            // ENOSPC while 1, 3, 5 go through.
            const bool inRange = step >= c.firstFailing && (c.lastFailing == 0 || step <= c.lastFailing);
            return inRange && (!c.everyOther || (step - c.firstFailing) % 2 == 0) ? c.error : 0;
        });
        bool result = false;
        switch (c.whose) {
        case Whose::UsersFile: result = WipeFile(file); break;
        case Whose::OwnCopy: result = WipeWorkingCopy(file); break;
        // A folder wipe counts as gone only if it succeeded and the copy no longer exists.
        case Whose::InAFolder: result = WipeFolder(QFile::encodeName(folder), 2) && !exists(file); break;
        }
        // Cleared before the checks, so no later wipe in the loop meets the hook of this case.
        setWipeWriteFault({});
        EXPECT_EQ(result, c.gone);
        EXPECT_EQ(exists(file), !c.gone);
        EXPECT_EQ(m_messages.ids(), c.ids);
        EXPECT_EQ(m_messages.causes(), c.causes);
        // Gone means no byte of it is left as it was.
        if (c.gone) {
            EXPECT_TRUE(isPattern(witness(name)));
        }
    }
}

TEST_F(Wipe, FileThatCannotBeOpenedForWritingStaysUnchanged)
{
    // A running program cannot be opened for writing, not even by root.
    const QString sleeper = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    // Needs an executable to run from the test folder; a system without one skips the test.
    if (sleeper.isEmpty())
        GTEST_SKIP() << "no sleep program";
    const QString program = path(QStringLiteral("running"));
    ASSERT_TRUE(QFile::copy(sleeper, program));
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
    const QByteArray before = readAll(program);
    QProcess process;
    process.start(program, {QStringLiteral("60")});
    if (!process.waitForStarted())
        GTEST_SKIP() << "cannot start a program from the test folder";
    // If the running copy can still be opened for writing, the case cannot be made here, so the
    // test is skipped.
    const int probe = ::open(QFile::encodeName(program).constData(), O_WRONLY);
    if (probe >= 0) {
        ::close(probe);
        process.kill();
        process.waitForFinished();
        GTEST_SKIP() << "this system lets a running program be written";
    }

    EXPECT_FALSE(WipeFileWithPasses(program, 2));
    process.kill();
    process.waitForFinished();

    // An open failure is told, then the failed removal; not a byte of the program changes.
    EXPECT_EQ(m_messages.ids(), (std::vector<int>{msg::OpenFile, msg::DeleteFile}));
    EXPECT_EQ(readAll(program), before);
}

TEST_F(Wipe, OtherThreadsWipeSilently)
{
    const QString file = fileWithWitness(QStringLiteral("bg"), 5000);
    const QString folder = path(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkdir(folder));
    bool results[3] = {};
    std::thread worker([&] {
        // On a worker thread neither a missing path nor a folder shows a message, though both
        // still fail, and WipeFile still wipes.
        results[0] = WipeFileWithPasses(path(QStringLiteral("missing")), 2);
        results[1] = WipeFileWithPasses(folder, 2);
        results[2] = WipeFile(file);
    });
    worker.join();
    EXPECT_FALSE(results[0]);
    EXPECT_FALSE(results[1]);
    EXPECT_TRUE(results[2]);
    EXPECT_TRUE(isPattern(witness(QStringLiteral("bg"))));
    EXPECT_TRUE(m_messages.ids().empty());
}

// --- names as bytes, and stopping ---------------------------------------------------------

TEST_F(Wipe, AFileWhoseNameIsNoTextIsWipedByItsBytes)
{
    // encodeName gives the folder's bytes; names are added as bytes and never decoded.
    const QByteArray folder = QFile::encodeName(m_dir.path()) + '/';
    int i = 0;
    for (const QByteArray &name : kByteNames) {
        SCOPED_TRACE(name.toHex().toStdString());
        const QByteArray file = folder + name;
        // A witness with a plain name, so it can be read whatever the wiped name holds.
        const QByteArray witness = folder + "witness" + QByteArray::number(i++);
        ASSERT_TRUE(writeNative(file, plainData(20000)));
        ASSERT_EQ(::link(file.constData(), witness.constData()), 0);
        EXPECT_TRUE(WipeFileWithPasses(file, 2));
        EXPECT_FALSE(existsNative(file));
        EXPECT_TRUE(isPattern(readNative(witness)));
    }
    EXPECT_TRUE(m_messages.ids().empty());
}

TEST_F(Wipe, AFolderIsWipedByTheBytesOfItsNames)
{
    const QByteArray root = QFile::encodeName(m_dir.path()) + '/';
    // The folder's own name and that of the folder inside it are bytes, not text.
    const QByteArray box = root + "box\xE9";
    const QByteArray inner = box + "/sub \xFF";
    ASSERT_EQ(::mkdir(box.constData(), 0700), 0);
    ASSERT_EQ(::mkdir(inner.constData(), 0700), 0);
    // A hidden file inside the folder is wiped like any other.
    const QByteArray files[] = {box + '/' + kByteNames[0], inner + '/' + kByteNames[1], inner + "/.hidden"};
    int i = 0;
    for (const QByteArray &file : files) {
        ASSERT_TRUE(writeNative(file, plainData(7000)));
        ASSERT_EQ(::link(file.constData(), (root + "witness" + QByteArray::number(i++)).constData()), 0);
    }
    // A link inside goes; what it names, outside, stays as it was.
    const QByteArray target = root + "target";
    ASSERT_TRUE(writeNative(target, plainData(3000)));
    ASSERT_EQ(::symlink(target.constData(), (inner + "/link \xFE").constData()), 0);
    // A FIFO inside does not keep the folder from going: the whole box is expected gone.
    ASSERT_EQ(::mkfifo((box + "/fifo").constData(), 0600), 0);

    // The trailing slash is accepted.
    EXPECT_TRUE(WipeFolder(box + '/', 1));

    EXPECT_FALSE(existsNative(box));
    for (int w = 0; w < i; ++w)
        EXPECT_TRUE(isPattern(readNative(root + "witness" + QByteArray::number(w)))) << w;
    EXPECT_EQ(readNative(target), plainData(3000));
    // Nothing there, nothing to do; a file is no folder.
    EXPECT_TRUE(WipeFolder(box, 1));
    // A regular file is no folder: the call fails and the file is untouched.
    EXPECT_FALSE(WipeFolder(target, 1));
    EXPECT_EQ(readNative(target), plainData(3000));
    EXPECT_TRUE(m_messages.ids().empty());
}

TEST_F(Wipe, AStopRequestEndsTheWipeBetweenPassesAndKeepsTheFile)
{
    const struct
    {
        const char *label;
        qint64 size;
        int stopAtCall; // the stop request answers yes from this call on (counting from 1)
        // With stopAtCall 1 the stop comes before any pass, so no 'X' reaches the witness.
        bool overwritten; // whether some pass had begun before the stop
    } cases[] = {
        {"before the first pass", 5000, 1, false},
        {"between passes of a count without end", 5000, 7, true},
        {"within the first pass of a large file", (qint64(9) << 20) + 1, 4, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const QString name = QString::fromLatin1(c.label);
        const QString file = fileWithWitness(name, c.size);
        int calls = 0;
        // Counts each time the wipe asks whether to stop, and answers yes from call stopAtCall on.
        const WipeStop stop = [&] { return ++calls >= c.stopAtCall; };
        // A pass count with no practical end, so only the stop can end the wipe.
        EXPECT_FALSE(WipeFileWithPasses(QFile::encodeName(file), std::numeric_limits<int>::max(), stop));
        // The wipe asks no more once the answer is yes, so calls equals stopAtCall exactly.
        EXPECT_EQ(calls, c.stopAtCall);
        EXPECT_TRUE(exists(file)); // not wiped: kept for another time
        const QByteArray left = witness(name);
        EXPECT_EQ(left.size(), c.size);
        // The witness holds an 'X' only when a pass had begun before the stop.
        EXPECT_EQ(left.contains(kPattern), c.overwritten);
    }
    // The Passes setting, read before each pass, is stopped the same way.
    settings().Passes = std::numeric_limits<int>::max();
    const QString file = fileWithWitness(QStringLiteral("setting"), 100);
    int calls = 0;
    // The 11th check stops it; by then the 100-byte file is all pattern, yet it is kept.
    EXPECT_FALSE(WipeFile(QFile::encodeName(file), [&] { return ++calls > 10; }));
    EXPECT_TRUE(exists(file));
    EXPECT_TRUE(isPattern(witness(QStringLiteral("setting"))));
    EXPECT_TRUE(m_messages.ids().empty());
}

// --- clean-up of the temporary folder -----------------------------------------------------

class WipeTemp : public Wipe
{
protected:
    void SetUp() override
    {
        m_oldTmp = qgetenv("TMPDIR");
        // Both the value and whether TMPDIR was set at all are kept, so TearDown can put back or
        // remove it.
        m_hadTmp = qEnvironmentVariableIsSet("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
        // tempFolder() is read after TMPDIR is set, so it lies inside the test folder.
        m_temp = tempFolder();
        ASSERT_FALSE(m_temp.isEmpty());
    }
    void TearDown() override
    {
        if (m_hadTmp)
            qputenv("TMPDIR", m_oldTmp);
        else
            qunsetenv("TMPDIR");
        Wipe::TearDown();
    }

    // A temporary file with a witness link outside the temporary folder.
    QString tempFile(const QString &name, qint64 size = 3000)
    {
        // Names are appended directly to m_temp.
        const QString file = m_temp + name;
        EXPECT_TRUE(writeAll(file, plainData(size)));
        // The witness lies outside the temporary folder, so no sweep can reach it.
        EXPECT_TRUE(hardLink(file, path(name + QStringLiteral(".witness"))));
        return file;
    }

    QString m_temp;
    QByteArray m_oldTmp;
    bool m_hadTmp = false;
};

TEST_F(WipeTemp, WipesOnlyKryTmpFilesWithTwoPassesWhateverTheSetting)
{
    // Passes 0 would leave a file untouched, so a pattern in the witnesses shows the sweep keeps
    // its own pass count.
    settings().Passes = 0;
    // A Kry prefix and a .tmp ending in any case, even with nothing between them, mark a file to
    // wipe.
    const QStringList wiped = {QStringLiteral("KryAb12x.tmp"), QStringLiteral("kryLOWER.TMP"),
                               QStringLiteral("Kry.tmp")};
    // A different prefix, a different ending, a prefix not at the start, or .tmp not at the end:
    // all kept.
    const QStringList kept = {QStringLiteral("Other.tmp"), QStringLiteral("KryNote.txt"),
                              QStringLiteral("xKry1.tmp"), QStringLiteral("Kry1.tmp.bak")};
    for (const QString &name : wiped + kept)
        tempFile(name);
    const QString target = path(QStringLiteral("target"));
    ASSERT_TRUE(writeAll(target, plainData(4000)));
    // A link with a matching name goes, but its target outside keeps its content; the FIFO and the
    // folder stay.
    ASSERT_TRUE(QFile::link(target, m_temp + QStringLiteral("KryLink.tmp")));
    ASSERT_TRUE(makeFifo(m_temp + QStringLiteral("KryFifo.tmp")));
    ASSERT_TRUE(QDir().mkdir(m_temp + QStringLiteral("KryDir.tmp")));

    WipeTempFiles();

    for (const QString &name : wiped) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(exists(m_temp + name));
        EXPECT_TRUE(isPattern(witness(name)));
    }
    for (const QString &name : kept) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(readAll(m_temp + name), plainData(3000));
    }
    EXPECT_FALSE(exists(m_temp + QStringLiteral("KryLink.tmp")));
    EXPECT_EQ(readAll(target), plainData(4000));
    EXPECT_TRUE(exists(m_temp + QStringLiteral("KryFifo.tmp")));
    EXPECT_TRUE(exists(m_temp + QStringLiteral("KryDir.tmp")));
    EXPECT_TRUE(m_messages.ids().empty());
}

TEST_F(WipeTemp, ProtectedFilesSurviveUntilReleased)
{
    const QString working = tempFile(QStringLiteral("KryWork.tmp"));
    const QString saved = tempFile(QStringLiteral("KrySave.tmp"));
    {
        // Another spelling of the same path protects it as well.
        TempFileProtection guard(m_temp + QStringLiteral("./KryWork.tmp"));
        protectTempFile(saved);
        protectTempFile(saved);
        // Protection is counted: two protects and one release leave it protected once.
        releaseTempFile(saved); // counted: still protected once
        EXPECT_TRUE(isTempFileProtected(working));
        EXPECT_TRUE(isTempFileProtected(saved));

        WipeTempFiles();
        EXPECT_EQ(readAll(working), plainData(3000));
        EXPECT_EQ(readAll(saved), plainData(3000));
    }
    // The second release, and the guard's end, leave both files unprotected, so the next sweep
    // takes them.
    releaseTempFile(saved);
    EXPECT_FALSE(isTempFileProtected(working));
    EXPECT_FALSE(isTempFileProtected(saved));

    WipeTempFiles();
    EXPECT_FALSE(exists(working));
    EXPECT_FALSE(exists(saved));
    EXPECT_TRUE(isPattern(witness(QStringLiteral("KryWork.tmp"))));
    EXPECT_TRUE(m_messages.ids().empty());
}

TEST_F(WipeTemp, NamesThatAreNoTextAreSweptByTheirBytes)
{
    const QByteArray temp = QFile::encodeName(m_temp);
    const QByteArray witnesses = QFile::encodeName(m_dir.path()) + "/w-";
    // A leftover working zip, a half-written zip, and a private folder holding a copy.
    const QByteArray leftovers[] = {"Kry\xE9\xFF.tmp", "Kry\xFF.tmp.x\xFE", "Kry\xFF" "ab\xE9" "cd/" + kByteNames[1]};
    // A private folder whose name is bytes, holding a copy whose name is bytes too.
    ASSERT_EQ(::mkdir((temp + "Kry\xFF" "ab\xE9" "cd").constData(), 0700), 0);
    int i = 0;
    for (const QByteArray &name : leftovers) {
        ASSERT_TRUE(writeNative(temp + name, plainData(5000)));
        ASSERT_EQ(::link((temp + name).constData(), (witnesses + QByteArray::number(i++)).constData()), 0);
    }
    // Not the program's: left alone whatever its name.
    const QByteArray other = temp + "Other\xFF.tmp";
    ASSERT_TRUE(writeNative(other, plainData(5000)));

    WipeTempFiles();
    // WipeTempFiles does not take these on its own; WipeTempLeftovers removes them and the folder.
    WipeTempLeftovers();

    for (int w = 0; w < i; ++w) {
        SCOPED_TRACE(leftovers[w].toHex().toStdString());
        EXPECT_FALSE(existsNative(temp + leftovers[w]));
        EXPECT_TRUE(isPattern(readNative(witnesses + QByteArray::number(w))));
    }
    EXPECT_FALSE(existsNative(temp + "Kry\xFF" "ab\xE9" "cd"));
    // A file without the program's prefix is kept whatever its bytes.
    EXPECT_EQ(readNative(other), plainData(5000));
    EXPECT_TRUE(m_messages.ids().empty());
}

TEST_F(WipeTemp, AnotherUsersFileIsLeftAlone)
{
    const QString foreign = tempFile(QStringLiteral("KryTheirs.tmp"));
    // Root, or root of the mount rig's user namespace with a second user mapped, gives it away.
    if (::chown(QFile::encodeName(foreign).constData(), ::getuid() + 1, ::getgid()) != 0)
        GTEST_SKIP() << "cannot give a file to another user (" << std::strerror(errno) << "): needs root or "
                     << "scripts/mount-rig.sh (" << qgetenv("KRYZEL_MOUNT_RIG_SKIP").toStdString() << ")";
    // A file in the temporary folder owned by another user is kept though its name matches.
    WipeTempFiles();
    EXPECT_EQ(readAll(foreign), plainData(3000));
}

// --- the records of copies written outside the temporary folder ---------------------------

// Empty when the entry now belongs to another user; else why it could not be given away.
// Root, or root of the mount rig's user namespace with a second user mapped, can.
std::string giveAway(const QByteArray &path)
{
    // lchown changes the entry itself, so a link is given away rather than what it names.
    if (::lchown(path.constData(), ::getuid() + 1, ::getgid()) == 0)
        return std::string();
    return "cannot give a file to another user (" + std::string(std::strerror(errno))
        + "): needs root or scripts/mount-rig.sh (" + qgetenv("KRYZEL_MOUNT_RIG_SKIP").toStdString() + ")";
}

QByteArrayList recordFiles(const QByteArray &folder)
{
    std::vector<QByteArray> names;
    // The result of listFolder is ignored; a folder that cannot be listed simply yields no names.
    static_cast<void>(listFolder(folder, &names));
    QByteArrayList found;
    for (const QByteArray &name : names) {
        if (name.startsWith("records."))
            found << name;
    }
    // Sorted, so two lists of the same record files compare equal.
    std::sort(found.begin(), found.end());
    return found;
}

// Whether a record file in the folder that a live process holds notes the path.
bool heldRecordNotes(const QByteArray &folder, const QByteArray &path)
{
    for (const QByteArray &name : recordFiles(folder)) {
        UniqueFd fd(::open((folder + name).constData(), O_RDONLY | O_CLOEXEC));
        // flock locks belong to the open file, so even the holding process is refused a second
        // lock; only EWOULDBLOCK means a live process holds the record, and a lock taken here goes
        // when fd closes.
        if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK)
            continue;
        // Records hold each path as hex, so bytes that are no text are compared as they are.
        if (readNative(folder + name).contains(path.toHex()))
            return true;
    }
    return false;
}

// A process that died leaving these noted: a record file of its own stays, unheld.
void noteInDeadProcess(const QByteArrayList &paths)
{
    // The child notes and exits; its record file stays, but its lock goes with the process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (const QByteArray &path : paths) {
            struct stat st {};
            const qsizetype slash = path.lastIndexOf('/');
            // A note refused, or an lstat that failed, gives exit status 3, which the parent sees
            // as a failure.
            if (::lstat(path.constData(), &st) != 0 || noteTempFile(path.left(slash), path.mid(slash + 1), st) == 0)
                ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

struct RecordRace
{
    const char *name;
    // Chosen per case through setUnnamedRecordFiles in the noting child.
    bool unnamed;   // the record file made unnamed, or by the way for systems that cannot
};

// Lets gtest print a case by its name.
void PrintTo(const RecordRace &race, std::ostream *os)
{
    *os << race.name;
}

class WipeRecordRace : public WipeTemp, public ::testing::WithParamInterface<RecordRace>
{
};

// Each note makes a new record file (the one before went with its only note) while another
// process sweeps: no note may be refused or land in a record file the sweep removed.
TEST_P(WipeRecordRace, EveryNoteStaysInARecordItsLiveProcessHolds)
{
    constexpr int kNotes = 10000;
    const QByteArray folder = QFile::encodeName(m_temp);
    const QByteArray noted = QFile::encodeName(m_dir.path());
    // -1 stays only if the child's result never reaches the parent; the child sets its own copy to
    // 0.
    int counts[2] = {-1, -1};   // refused, lost
    int pipeFds[2];
    // The pipe brings the child's two counts back, since the fork does not share memory.
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        setUnnamedRecordFiles(GetParam().unnamed);
        counts[0] = counts[1] = 0;
        for (int i = 0; i < kNotes; ++i) {
            const QByteArray name = "KryRace" + QByteArray::number(i) + ".tmp";
            struct stat st {};
            // A made-up device and inode: the race needs only notes, not real files.
            st.st_dev = 1;
            st.st_ino = ino_t(i + 1);
            const std::uint64_t token = noteTempFile(noted, name, st);
            if (token == 0) {
                ++counts[0];
                continue;
            }
            if (!heldRecordNotes(folder, noted + '/' + name))
                ++counts[1];
            // Forgetting the only note removes its record file, so the next note has to make a new
            // one while the sweep runs.
            forgetTempFile(token);
        }
        ::_exit(::write(pipeFds[1], counts, sizeof counts) == ssize_t(sizeof counts) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    int visited = 0;
    int status = 0;
    pid_t done = 0;
    // The parent sweeps over and over until the child exits, to meet every moment of the child's
    // making and removing of records.
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0)
        sweepTempFileRecords([&visited](const TempFileRecord &) { ++visited; });
    ASSERT_EQ(done, child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Status 0 also means the counts were written to the pipe.
    ASSERT_EQ(::read(pipeFds[0], counts, sizeof counts), ssize_t(sizeof counts));
    ::close(pipeFds[0]);
    EXPECT_EQ(counts[0], 0) << "notes refused";
    EXPECT_EQ(counts[1], 0) << "notes in no record file the noting process holds";
    // The sweep read no record of the live process, not even one it was letting go.
    EXPECT_EQ(visited, 0);
    // Each record went with its last note, so no record file is left.
    EXPECT_EQ(recordFiles(folder), QByteArrayList());
}

INSTANTIATE_TEST_SUITE_P(Ways, WipeRecordRace,
                         ::testing::Values(RecordRace{"Unnamed", true}, RecordRace{"NamedThenChecked", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(WipeTemp, AnotherUsersRecordAndTheFilesItNotesAreLeftAlone)
{
    const QByteArray folder = QFile::encodeName(m_temp);
    const QByteArray out = QFile::encodeName(m_dir.path()) + "/out/";
    ASSERT_EQ(::mkdir(out.constData(), 0700), 0);
    const QByteArray mine = out + "KryMine01.tmp";      // ours, in their record
    const QByteArray theirs = out + "KryTheir1.tmp";    // theirs, in our record
    const QByteArray swept = out + "KryMine02.tmp";     // ours, in our record
    for (const QByteArray &file : {mine, theirs, swept})
        ASSERT_TRUE(writeNative(file, plainData(4000)));
    ASSERT_EQ(::link(swept.constData(), (out + "witness").constData()), 0);

    // A dead process's record noting mine, which is then given to another user.
    ASSERT_NO_FATAL_FAILURE(noteInDeadProcess({mine}));
    const QByteArrayList theirRecords = recordFiles(folder);
    ASSERT_EQ(theirRecords.size(), 1);
    const QByteArray theirRecord = folder + theirRecords[0];
    if (const std::string why = giveAway(theirRecord); !why.empty())
        GTEST_SKIP() << why;
    const QByteArray recordText = readNative(theirRecord);
    ASSERT_TRUE(recordText.contains(mine.toHex()));
    // A second dead process notes theirs and swept, so this record stays ours.
    ASSERT_NO_FATAL_FAILURE(noteInDeadProcess({theirs, swept}));
    ASSERT_EQ(recordFiles(folder).size(), 2);
    // theirs now belongs to another user though our record notes it.
    ASSERT_EQ(giveAway(theirs), std::string());

    WipeTempLeftovers();

    // Their record is neither read to act on nor removed, and mine, though ours, is kept since
    // only their record notes it.
    EXPECT_EQ(recordFiles(folder), theirRecords);
    EXPECT_EQ(readNative(theirRecord), recordText);
    EXPECT_EQ(readNative(mine), plainData(4000));
    EXPECT_EQ(readNative(theirs), plainData(4000));
    // What our own record noted went.
    EXPECT_FALSE(existsNative(swept));
    EXPECT_TRUE(isPattern(readNative(out + "witness")));
}

TEST_F(WipeTemp, AnotherUsersPrivateFolderAndHalfWrittenFileAreLeftAlone)
{
    const QByteArray folder = QFile::encodeName(m_temp);
    // Theirs, and the same of ours that the clean-up takes.
    for (const QByteArray owner : {"Their", "MyOwn"}) {
        const QByteArray sub = folder + "Kry" + owner + "1";
        ASSERT_EQ(::mkdir(sub.constData(), 0700), 0);
        ASSERT_TRUE(writeNative(sub + "/copy.txt", plainData(3000)));
        ASSERT_TRUE(writeNative(folder + "Kry" + owner + "2.tmp.a1B2c3", plainData(3000)));
    }
    // The copy, its folder and the half-written file all go to another user; a skip leaves ours
    // unchecked.
    const QByteArray theirs[] = {folder + "KryTheir1/copy.txt", folder + "KryTheir1", folder + "KryTheir2.tmp.a1B2c3"};
    for (const QByteArray &path : theirs) {
        if (const std::string why = giveAway(path); !why.empty())
            GTEST_SKIP() << why;
    }

    WipeTempLeftovers();

    EXPECT_EQ(readNative(folder + "KryTheir1/copy.txt"), plainData(3000));
    EXPECT_EQ(readNative(folder + "KryTheir2.tmp.a1B2c3"), plainData(3000));
    // Ours, named the same way, are taken by the clean-up.
    EXPECT_FALSE(existsNative(folder + "KryMyOwn1"));
    EXPECT_FALSE(existsNative(folder + "KryMyOwn2.tmp.a1B2c3"));
}

} // namespace
