/*
 * Tests for the shredder thread, which watches a folder and wipes the settled files in it while
 * leaving hidden entries, FIFOs and subfolders alone. Each test makes files in a temporary folder,
 * starts a TShredderThread on it with a ShredderTiming, and polls until files vanish or events
 * show up in the captured log. Hard links outside the folder act as witnesses of what the wipe
 * wrote over the content. Tests that must not wipe for real swap in a wipe function that only
 * records each call, so the file stays as one that cannot be wiped; stop(), also run by TearDown,
 * ends the thread and checks the shared idle flag.
 */
#include "wipe/ShredderThread.h"

#include "platform/Paths.h"
#include "platform/Settings.h"
#include "tests/support/TestSupport.h"
#include "wipe/Wipe.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kryzel;
using namespace std::chrono_literals;
using test::readAll;
using test::writeAll;
using Clock = std::chrono::steady_clock;

namespace {

// Cycles through 23 letters from 'a', so byte 25 is 'c'; a witness that reads all 'X' can only
// have been overwritten.
QByteArray plainData(qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char('a' + i % 23); // never the pattern byte
    return data;
}

// An empty array also counts, since it equals an empty array of 'X'.
bool isPattern(const QByteArray &data) { return data == QByteArray(data.size(), 'X'); }

// lstat rather than stat, so a symbolic link counts by itself and a dangling one still exists.
bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// A second name for the same inode: once the first name is wiped and removed, reading this one
// shows what the wipe wrote.
bool hardLink(const QString &from, const QString &to)
{
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Waits for something the shredder does; the limit only keeps a broken build from hanging.
bool waitFor(const std::function<bool()> &done, std::chrono::seconds limit = 60s)
{
    // Polls every 5 ms and returns true as soon as done holds, false only once the limit has
    // passed without it.
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// What a stand-in wipe saw: each call's path, passes, time and the thread's nice value.
struct WipeCall
{
    QString path;
    int passes;
    Clock::time_point at;
    // Nice value of the thread that made the call, read by record().
    int nice;
};

class ShredderThreadTest : public ::testing::Test
{
protected:
    // Both folder paths end in a slash, so inFolder and outside can append bare names.
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_folder = m_root.path() + QStringLiteral("/Shredder/");
        m_outside = m_root.path() + QStringLiteral("/outside/");
        ASSERT_TRUE(QDir().mkpath(m_folder));
        ASSERT_TRUE(QDir().mkpath(m_outside));
        // One pass keeps wipes quick; Passes is a shared setting that tests change, so TearDown
        // sets it to 2 again.
        settings().Passes = 1;
    }

    void TearDown() override
    {
        stop();
        settings().Passes = 2;
    }

    TShredderThread &start(ShredderTiming timing = ShredderTiming(), bool recordOnly = false)
    {
        m_thread = std::make_unique<TShredderThread>(m_idle, m_folder, timing);
        EXPECT_FALSE(m_idle.load()); // cleared by the constructor
        if (recordOnly) {
            // Records the call and leaves the file where it is: a file that cannot be wiped.
            m_thread->setWipeFunction(
                [this](const QByteArray &path, int passes) { record(QFile::decodeName(path), passes); });
        }
        m_thread->start();
        return *m_thread;
    }

    // A no-op when a test has already ended and reset its own thread; otherwise Terminate, then
    // wait until run() has returned before the idle flag is checked.
    void stop()
    {
        if (!m_thread)
            return;
        m_thread->Terminate();
        m_thread->wait();
        EXPECT_TRUE(m_idle.load());
        m_thread.reset();
    }

    void record(const QString &path, int passes)
    {
        // On Linux, getpriority with a thread id gives that thread's own nice value, not the
        // process's.
        const int nice = ::getpriority(PRIO_PROCESS, ::gettid());
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(WipeCall{path, passes, Clock::now(), nice});
    }
    // Returns a copy taken under the lock, so a test can loop over it while the thread keeps
    // appending.
    std::vector<WipeCall> calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    size_t callCount() { return calls().size(); }

    QString inFolder(const QString &name) const { return m_folder + name; }
    QString outside(const QString &name) const { return m_outside + name; }

    QTemporaryDir m_root;
    QString m_folder;
    QString m_outside;
    // Starts true; the thread's constructor clears it, and it must be true again once the thread
    // has ended.
    std::atomic<bool> m_idle{true};
    std::unique_ptr<TShredderThread> m_thread;
    std::mutex m_mutex;
    std::vector<WipeCall> m_calls;
    // Message ids shown and events logged while the fixture lives; events are looked up by name
    // and hold paths.
    test::MessageRecorder m_messages;
    test::EventLogCapture m_log;
};

TEST_F(ShredderThreadTest, WipesSettledFilesAndLeavesWhatIsNotItsOwn)
{
    // name in the folder, what to make, whether the shredder removes it
    enum Kind { Plain, Empty, ReadOnly, Link, Fifo, Subfolder };
    const struct
    {
        const char *name;
        Kind kind;
        bool removed;
    } table[] = {
        {"plain.txt", Plain, true},
        {"Plain.TXT", Plain, true},
        {"empty", Empty, true},
        {"read-only.txt", ReadOnly, true},
        {"link-to-outside", Link, true},
        {".hidden", Plain, false},
        {"..double-dot", Plain, false},
        {".hidden-folder", Subfolder, false},
        {"fifo", Fifo, false},
        {"subfolder", Subfolder, false},
    };
    // Every plain or read-only file gets the same 12345 bytes, so each witness is compared with
    // one array.
    const QByteArray data = plainData(12345);
    // The link's target lives outside the folder, and its content is checked unchanged at the end.
    ASSERT_TRUE(writeAll(outside("target.txt"), data));
    for (const auto &row : table) {
        const QString path = inFolder(QString::fromLatin1(row.name));
        switch (row.kind) {
        case Plain:
        case ReadOnly:
            ASSERT_TRUE(writeAll(path, data));
            // A second name outside the folder shows what became of the content.
            ASSERT_TRUE(hardLink(path, outside(QString::fromLatin1(row.name) + QStringLiteral(".witness"))));
            if (row.kind == ReadOnly) {
                // 0400 leaves even the owner no write bit, yet the row expects the file wiped and
                // removed.
                ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0400), 0);
            }
            break;
        case Empty:
            ASSERT_TRUE(writeAll(path, QByteArray()));
            break;
        case Link:
            ASSERT_EQ(::symlink(QFile::encodeName(outside("target.txt")).constData(),
                                QFile::encodeName(path).constData()),
                      0);
            break;
        case Fifo:
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            break;
        case Subfolder:
            ASSERT_TRUE(QDir().mkpath(path));
            ASSERT_TRUE(writeAll(path + QStringLiteral("/inner.txt"), data));
            break;
        }
    }

    // A file still being written: appended to far more often than it takes to settle.
    ShredderTiming timing;
    // Against a 2 s settle, the writer appends every 20 ms for 50 rounds, about 1 s, never pausing
    // long enough for the file to count as settled.
    timing.settle = 2000ms;
    const QString growing = inFolder(QStringLiteral("growing.log"));
    ASSERT_TRUE(writeAll(growing, QByteArray()));
    ASSERT_TRUE(hardLink(growing, outside(QStringLiteral("growing.witness"))));
    // Set if the path stops naming the inode the writer holds, meaning the file was removed or
    // replaced under it.
    std::atomic<bool> replacedWhileWriting{false};
    std::atomic<qint64> written{0};
    std::thread writer([&] {
        const int fd = ::open(QFile::encodeName(growing).constData(), O_WRONLY | O_APPEND);
        struct stat mine;
        ::fstat(fd, &mine);
        const QByteArray chunk = plainData(4096);
        for (int i = 0; i < 50; ++i) {
            if (::write(fd, chunk.constData(), size_t(chunk.size())) == chunk.size())
                written += chunk.size();
            struct stat now;
            // Checked after every append, so a wipe at any moment of the writing would be seen.
            if (::lstat(QFile::encodeName(growing).constData(), &now) != 0 || now.st_ino != mine.st_ino)
                replacedWhileWriting = true;
            std::this_thread::sleep_for(20ms);
        }
        ::close(fd);
    });

    start(timing);
    // Only rows marked removed are waited for; the others cannot be proved to stay by waiting, so
    // they are checked after stop().
    for (const auto &row : table) {
        if (row.removed) {
            const QString path = inFolder(QString::fromLatin1(row.name));
            EXPECT_TRUE(waitFor([&] { return !exists(path); })) << row.name;
        }
    }
    // growing.log can only settle once the writer has closed it, so it is waited for after the
    // join.
    writer.join();
    EXPECT_TRUE(waitFor([&] { return !exists(growing); }));
    stop();

    EXPECT_FALSE(replacedWhileWriting);
    // The whole of the finished file was overwritten, not a part of it.
    const QByteArray grown = readAll(outside(QStringLiteral("growing.witness")));
    // written counts only the appends that went through, 50 × 4096 = 204800 bytes when all did.
    EXPECT_EQ(grown.size(), written.load());
    EXPECT_TRUE(isPattern(grown));

    const QStringList wiped = m_log.events(QStringLiteral("shredder-wiped"));
    for (const auto &row : table) {
        const QString name = QString::fromLatin1(row.name);
        const QString path = inFolder(name);
        EXPECT_EQ(exists(path), !row.removed) << row.name;
        // A removed entry must be logged as wiped under its own path, and a kept one never.
        EXPECT_EQ(wiped.contains(path), row.removed) << row.name;
        if (row.kind == Plain || row.kind == ReadOnly) {
            const QByteArray seen = readAll(outside(name + QStringLiteral(".witness")));
            EXPECT_EQ(seen.size(), data.size()) << row.name;
            // Kept plain files such as .hidden keep their content; removed ones read all 'X' at
            // their full 12345 bytes.
            EXPECT_EQ(isPattern(seen), row.removed) << row.name;
        }
        if (row.kind == Subfolder) {
            EXPECT_EQ(readAll(path + QStringLiteral("/inner.txt")), data) << row.name;
        }
    }
    // The link went; what it pointed to was never touched.
    EXPECT_EQ(readAll(outside("target.txt")), data);
    EXPECT_TRUE(m_log.events(QStringLiteral("shredder-failed")).isEmpty());
    // The thread never shows a message.
    EXPECT_TRUE(m_messages.ids().empty());
}

TEST_F(ShredderThreadTest, EachFileTakesThePassesOfItsOwnStartAtLowPriority)
{
    ShredderTiming timing;
    timing.settle = 0ms;
    // The first file is wiped at 3 passes; the setting then becomes 7 before the second file
    // appears, and each call must carry the count of its own start.
    settings().Passes = 3;
    ASSERT_TRUE(writeAll(inFolder("one"), "1"));
    start(timing, true);
    ASSERT_TRUE(waitFor([&] { return callCount() >= 1; }));
    settings().Passes = 7;
    ASSERT_TRUE(writeAll(inFolder("two"), "2"));
    ASSERT_TRUE(waitFor([&] {
        for (const WipeCall &c : calls()) {
            if (c.path == inFolder("two"))
                return true;
        }
        return false;
    }));
    stop();
    for (const WipeCall &c : calls()) {
        EXPECT_EQ(c.passes, c.path == inFolder("one") ? 3 : 7) << c.path.toStdString();
        // A nice value of at least 10 shows the shredder lowered its own thread's priority before
        // wiping.
        EXPECT_GE(c.nice, 10);
    }
}

TEST_F(ShredderThreadTest, AFileThatCannotBeWipedIsTriedAgainOnlyAfterABackOff)
{
    ShredderTiming timing;
    timing.settle = 0ms;
    timing.firstRetry = 200ms;
    // The pause before a retry grows from 200 ms up to the 400 ms limit and then stays there, as
    // the gaps between the four calls show.
    timing.maxRetry = 400ms;
    ASSERT_TRUE(writeAll(inFolder("stuck"), "data"));
    start(timing, true);
    ASSERT_TRUE(waitFor([&] { return callCount() >= 4; }));
    stop();
    const std::vector<WipeCall> seen = calls();
    EXPECT_GE(seen[1].at - seen[0].at, 200ms);
    EXPECT_GE(seen[2].at - seen[1].at, 400ms);
    EXPECT_GE(seen[3].at - seen[2].at, 400ms); // the pause grows no further than the limit
    // At least one shredder-failed event for each of the four tries that left the file in place.
    EXPECT_GE(m_log.events(QStringLiteral("shredder-failed")).size(), 4);
    EXPECT_TRUE(exists(inFolder("stuck")));
}

TEST_F(ShredderThreadTest, AFileThatCannotBeWipedIsTriedAgainWhenItChanges)
{
    ShredderTiming timing;
    timing.settle = 100ms;
    // With retry pauses of an hour, a second call can only come from the change to the file, once
    // it has settled for 100 ms.
    timing.firstRetry = std::chrono::hours(1);
    timing.maxRetry = std::chrono::hours(1);
    ASSERT_TRUE(writeAll(inFolder("stuck"), "data"));
    start(timing, true);
    ASSERT_TRUE(waitFor([&] { return callCount() >= 1; }));
    EXPECT_EQ(callCount(), 1u);
    ASSERT_TRUE(writeAll(inFolder("stuck"), "changed data"));
    ASSERT_TRUE(waitFor([&] { return callCount() >= 2; }));
    stop();
    EXPECT_EQ(callCount(), 2u);
}

TEST_F(ShredderThreadTest, AFileHeldOpenStaysUntilItIsClosed)
{
    // A writer that pauses longer than the settle time is still writing: its file must
    // not be wiped under it, whether it holds it for writing or only for reading.
    ShredderTiming timing;
    timing.settle = 20ms;
    const struct
    {
        const char *name;
        int mode;
    } table[] = {{"being-written", O_WRONLY}, {"being-read", O_RDONLY}};
    for (const auto &row : table) {
        const QString path = inFolder(QString::fromLatin1(row.name));
        ASSERT_TRUE(writeAll(path, "first part"));
        const int fd = ::open(QFile::encodeName(path).constData(), row.mode);
        ASSERT_GE(fd, 0);
        // Events of the row before would otherwise count for this one.
        m_log.clear();
        start(timing);
        // The open descriptor must be reported as busy before the test checks that nothing was
        // wiped.
        ASSERT_TRUE(waitFor([&] { return m_log.events(QStringLiteral("shredder-busy")).contains(path); }))
            << row.name;
        EXPECT_TRUE(exists(path)) << row.name;
        EXPECT_TRUE(m_log.events(QStringLiteral("shredder-wiped")).isEmpty()) << row.name;
        ::close(fd);
        EXPECT_TRUE(waitFor([&] { return !exists(path); })) << row.name;
        // Each row starts and stops its own thread, so the busy check runs on a fresh scan.
        stop();
    }
}

TEST_F(ShredderThreadTest, StopDuringALargeWipeEndsAfterThatFile)
{
    ShredderTiming timing;
    timing.settle = 0ms;
    // Names sort the large file first; the small ones come after it.
    const QString large = inFolder("a-large");
    {
        QFile f(large);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 256 chunks of 1 MiB make a 256 MiB file that sorts before the small ones.
        const QByteArray chunk = plainData(1 << 20);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(f.write(chunk), chunk.size());
    }
    const QByteArray small = plainData(1000);
    for (const char *name : {"b-small", "c-small", "d-small"}) {
        ASSERT_TRUE(writeAll(inFolder(QString::fromLatin1(name)), small));
    }

    std::atomic<bool> began{false};
    std::atomic<bool> terminateAsked{false};
    m_thread = std::make_unique<TShredderThread>(m_idle, m_folder, timing);
    m_thread->setWipeFunction([&](const QByteArray &path, int passes) {
        record(QFile::decodeName(path), passes);
        began = true;
        // The stop comes while this file is being wiped.
        while (!terminateAsked)
            std::this_thread::yield();
        static_cast<void>(WipeFileWithPasses(path, passes));
    });
    m_thread->start();
    ASSERT_TRUE(waitFor([&] { return began.load(); }));
    m_thread->Terminate();
    terminateAsked = true;
    m_thread->wait();
    EXPECT_TRUE(m_idle.load());
    m_thread.reset();

    // Only the large file was started; the stop kept the three small ones from any wipe.
    ASSERT_EQ(callCount(), 1u);
    EXPECT_EQ(calls()[0].path, large);
    EXPECT_FALSE(exists(large));
    for (const char *name : {"b-small", "c-small", "d-small"})
        EXPECT_EQ(readAll(inFolder(QString::fromLatin1(name))), small) << name;
}

TEST_F(ShredderThreadTest, NamesThatAreNoTextAreWipedByTheirBytes)
{
    ShredderTiming timing;
    timing.settle = 0ms;
    // Names are built as raw bytes, since some of them cannot be held as a QString and turned back
    // into the same bytes.
    const QByteArray folder = QFile::encodeName(m_folder);
    const QByteArray outsideFolder = QFile::encodeName(m_outside);
    // Latin-1 from an old archive, stray bytes, and a name that is good UTF-8.
    const QByteArray names[] = {"caf\xE9 menu.txt", "\xFF\xFE", "caf\xC3\xA9.txt"};
    const QByteArray data = plainData(9000);
    int i = 0;
    for (const QByteArray &name : names) {
        // O_EXCL makes each name a new file, so a name that two spellings could share is never
        // written twice.
        const int fd = ::open((folder + name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, data.constData(), size_t(data.size())), data.size());
        ASSERT_EQ(::close(fd), 0);
        ASSERT_EQ(::link((folder + name).constData(), (outsideFolder + QByteArray::number(i++)).constData()), 0);
    }
    start(timing);
    for (const QByteArray &name : names) {
        // lstat on the raw bytes, since a decoded name could point elsewhere.
        EXPECT_TRUE(waitFor([&] {
            struct stat st;
            return ::lstat((folder + name).constData(), &st) != 0;
        })) << name.toHex().toStdString();
    }
    stop();
    for (int w = 0; w < i; ++w)
        EXPECT_TRUE(isPattern(readAll(outside(QString::number(w))))) << w;
    // One wiped event for each of the three names.
    EXPECT_EQ(m_log.events(QStringLiteral("shredder-wiped")).size(), i);
    EXPECT_TRUE(m_log.events(QStringLiteral("shredder-failed")).isEmpty());
    EXPECT_TRUE(m_messages.ids().empty());
}

TEST_F(ShredderThreadTest, AStopIsSeenBetweenPassesAndTheFileIsKept)
{
    // So many passes that the wipe would outlast any wait for it.
    settings().Passes = std::numeric_limits<int>::max();
    ShredderTiming timing;
    timing.settle = 0ms;
    const QString file = inFolder(QStringLiteral("endless"));
    ASSERT_TRUE(writeAll(file, plainData(50000)));
    ASSERT_TRUE(hardLink(file, outside(QStringLiteral("endless.witness"))));
    start(timing);
    // Passes are being made once the content is the pattern.
    ASSERT_TRUE(waitFor([&] { return isPattern(readAll(outside(QStringLiteral("endless.witness")))); }));
    m_thread->Terminate();
    // The wait is bounded, since a stop that is never seen would leave a wipe with no end.
    const bool ended = m_thread->wait(QDeadlineTimer(60s));
    EXPECT_TRUE(ended);
    if (!ended) {
        // Without the file the wipe fails at its next pass, so the test can end.
        QFile::remove(file);
        m_thread->wait();
    }
    EXPECT_TRUE(m_idle.load());
    m_thread.reset();
    EXPECT_TRUE(exists(file)); // not wiped: the next run starts it again
    // The stopped event names the file exactly once, and neither a wipe nor a failure is logged.
    EXPECT_EQ(m_log.events(QStringLiteral("shredder-stopped")), QStringList{file});
    EXPECT_TRUE(m_log.events(QStringLiteral("shredder-wiped")).isEmpty());
    EXPECT_TRUE(m_log.events(QStringLiteral("shredder-failed")).isEmpty());

    // The next run, with a count that ends, wipes it.
    settings().Passes = 1;
    start(timing);
    EXPECT_TRUE(waitFor([&] { return !exists(file); }));
}

TEST_F(ShredderThreadTest, AMissingFolderIsNeverCreatedAndStopsAtOnce)
{
    // The thread starts with no folder to watch.
    ASSERT_TRUE(QDir(m_folder).removeRecursively());
    start();
    // However long it has been looking, the stop ends it; the folder stays missing.
    m_thread->Terminate();
    m_thread->wait();
    EXPECT_TRUE(m_idle.load());
    m_thread.reset();
    // Looking for the folder never makes it.
    EXPECT_FALSE(exists(m_folder));
}

TEST_F(ShredderThreadTest, AFolderThatAppearsLaterIsWatched)
{
    ASSERT_TRUE(QDir(m_folder).removeRecursively());
    ShredderTiming timing;
    timing.settle = 0ms;
    // With folderRetry at 50 ms the thread notices the folder soon after it is made.
    timing.folderRetry = 50ms;
    start(timing);
    ASSERT_TRUE(QDir().mkpath(m_folder));
    ASSERT_TRUE(writeAll(inFolder("late"), "late"));
    EXPECT_TRUE(waitFor([&] { return !exists(inFolder("late")); }));
    // Removed and made again: the new folder is watched too.
    ASSERT_TRUE(QDir(m_folder).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(m_folder));
    ASSERT_TRUE(writeAll(inFolder("later"), "later"));
    EXPECT_TRUE(waitFor([&] { return !exists(inFolder("later")); }));
}

TEST_F(ShredderThreadTest, StopBeforeTheThreadRanStillEndsIt)
{
    // Built with the default timing; Terminate before start() must still let run() end at once and
    // set the idle flag.
    m_thread = std::make_unique<TShredderThread>(m_idle, m_folder);
    EXPECT_FALSE(m_idle.load());
    m_thread->Terminate();
    m_thread->start();
    m_thread->wait();
    EXPECT_TRUE(m_idle.load());
    m_thread.reset();
}

TEST(ShredderFolder, IsMadePrivateWithTheUserFolder)
{
    test::TestHome home;
    const QString folder = shredderFolder();
    // shredderFolder() returns a path with a trailing slash under the test home and creates it as
    // a directory, mode 0700, open to its owner alone.
    EXPECT_EQ(folder, home.path() + QStringLiteral("home/Shredder/"));
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

} // namespace
