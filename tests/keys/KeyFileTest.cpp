/*
 * Tests ReadKeyFile, which fills a SecretBytes with at most limit bytes from the start of a file.
 * It reports each failed step as a message id, which test::MessageRecorder captures. The size
 * cases check where the cut falls. Folders, devices, a fifo, a file locked by another descriptor
 * and a file without read rights must each fail with OpenFile. The fault cases pass a
 * KeyFileAccess subclass that makes single steps fail. They check that the messages appear in step
 * order and that close and endFind are still called once the file got that far.
 */
#include "keys/KeyFile.h"
#include "platform/MessageHook.h"
#include "resources/Strings.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace kryzel;
using Ids = std::vector<int>;

namespace {

QByteArray bytesOf(const SecretBytes &key)
{
    return QByteArray(reinterpret_cast<const char *>(key.data()), qsizetype(key.size()));
}

// Every byte value in turn, so a key shows where in the file it came from.
QByteArray patterned(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + 0x80) & 0xFF);
    return data;
}

class KeyFileTest : public ::testing::Test
{
protected:
    QString write(const QString &name, const QByteArray &data)
    {
        // Files go into the fixture's temporary folder, which is removed together with the
        // fixture.
        const QString path = dir.path() + QLatin1Char('/') + name;
        EXPECT_TRUE(test::writeAll(path, data));
        return path;
    }

    QTemporaryDir dir;
    test::MessageRecorder messages;
};

} // namespace

struct SizeCase
{
    int fileSize;
    int limit;
    // The expected key length: the smaller of fileSize and limit.
    int keyLength;
};

class KeyFileSizeTest : public KeyFileTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(KeyFileSizeTest, GivesTheFirstBytesUpToTheLimit)
{
    const SizeCase &c = GetParam();
    const QByteArray data = patterned(c.fileSize);
    const QString path = write(QStringLiteral("key.bin"), data);
    // The key starts as "old", so a result that matches the file shows that earlier contents are
    // replaced, and emptied when the file is empty.
    SecretBytes key(reinterpret_cast<const unsigned char *>("old"), 3);
    EXPECT_TRUE(ReadKeyFile(path, c.limit, &key));
    EXPECT_EQ(bytesOf(key), data.left(c.keyLength));
    EXPECT_TRUE(messages.ids().empty());
}

// A 57-byte file at limit 56 gives 56 bytes. An empty file still returns true, with an empty key
// and no message.
INSTANTIATE_TEST_SUITE_P(Sizes, KeyFileSizeTest, ::testing::Values(
    SizeCase{1000, 5, 5},     // International on
    SizeCase{1000, 56, 56},   // International off
    SizeCase{3, 5, 3},
    SizeCase{3, 56, 3},
    SizeCase{56, 56, 56},
    SizeCase{57, 56, 56},
    SizeCase{0, 5, 0},        // empty: no key and no message
    SizeCase{0, 56, 0}));

TEST_F(KeyFileTest, MissingFileIsNotFound)
{
    SecretBytes key;
    // A missing path fails with FindFile alone and leaves the key empty.
    EXPECT_FALSE(ReadKeyFile(dir.path() + QStringLiteral("/none"), 56, &key));
    EXPECT_TRUE(key.empty());
    EXPECT_EQ(messages.ids(), Ids({msg::FindFile}));
}

TEST_F(KeyFileTest, FolderDeviceAndFifoAreNotOpenedAndNeverBlock)
{
    const QString fifo = dir.path() + QStringLiteral("/fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString sub = dir.path() + QStringLiteral("/folder");
    ASSERT_TRUE(QDir().mkdir(sub));
    // Reading /dev/zero never ends, and opening an unwritten fifo for reading waits for a writer.
    // All four paths must fail with OpenFile instead of blocking.
    for (const QString &path : {sub, fifo, QStringLiteral("/dev/null"), QStringLiteral("/dev/zero")}) {
        messages.clear();
        SecretBytes key;
        EXPECT_FALSE(ReadKeyFile(path, 56, &key)) << path.toStdString();
        EXPECT_TRUE(key.empty());
        EXPECT_EQ(messages.ids(), Ids({msg::OpenFile})) << path.toStdString();
    }
}

TEST_F(KeyFileTest, FileLockedByAnotherHolderIsNotOpened)
{
    const QString path = write(QStringLiteral("held.bin"), "0123456789");
    const int other = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // An exclusive lock held through a second descriptor makes ReadKeyFile refuse the file.
    // LOCK_NB makes the test fail rather than wait if the lock cannot be taken.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    SecretBytes key;
    EXPECT_FALSE(ReadKeyFile(path, 56, &key));
    EXPECT_EQ(messages.ids(), Ids({msg::OpenFile}));
    ::close(other);

    // Once the other holder let go, the same file reads.
    messages.clear();
    EXPECT_TRUE(ReadKeyFile(path, 5, &key));
    EXPECT_EQ(bytesOf(key), QByteArray("01234"));
    EXPECT_TRUE(messages.ids().empty());
}

TEST_F(KeyFileTest, UnreadableFileIsNotOpened)
{
    const QString path = write(QStringLiteral("secret.bin"), "0123456789");
    // Mode 0 clears every permission bit; the read is attempted inside test::withoutFileRights.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
    test::withoutFileRights([&] {
        SecretBytes key;
        EXPECT_FALSE(ReadKeyFile(path, 56, &key));
        EXPECT_TRUE(key.empty());
        EXPECT_EQ(messages.ids(), Ids({msg::OpenFile}));
    });
}

// Failing single steps shows their messages in the order of the steps, and no key.
struct FaultCase
{
    const char *name;
    // Each flag makes one step fail. shortRead makes read report one byte fewer than the base
    // class read.
    bool failFind, failOpen, failAllocate, shortRead, failRead, failClose, failEndFind;
    Ids expected;
};

class FaultyAccess : public KeyFileAccess
{
public:
    explicit FaultyAccess(const FaultCase &c) : m_case(c) {}

    // Each override calls the base step only when its flag is clear, so a step that fails never
    // touches the file.
    bool find(const QString &path) override { return !m_case.failFind && KeyFileAccess::find(path); }
    bool open(const QString &path, qint64 *size) override
    {
        return !m_case.failOpen && KeyFileAccess::open(path, size);
    }
    bool allocate(std::vector<unsigned char> &buffer, std::size_t size) override
    {
        return !m_case.failAllocate && KeyFileAccess::allocate(buffer, size);
    }
    qint64 read(unsigned char *buffer, qint64 count) override
    {
        if (m_case.failRead)
            return -1;
        const qint64 n = KeyFileAccess::read(buffer, count);
        // For the 10-byte file a short read reports 9 bytes.
        return m_case.shortRead ? n - 1 : n;
    }
    bool close() override
    {
        // closed and ended record that ReadKeyFile called close and endFind, even when those calls
        // are made to fail.
        closed = true;
        return KeyFileAccess::close() && !m_case.failClose;
    }
    bool endFind() override
    {
        ended = true;
        return KeyFileAccess::endFind() && !m_case.failEndFind;
    }

    bool closed = false;
    bool ended = false;

private:
    // Refers to the parameter that the test framework holds for the length of the test.
    const FaultCase &m_case;
};

class KeyFileFaultTest : public KeyFileTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(KeyFileFaultTest, ReportsEachFailedStepInOrder)
{
    const FaultCase &c = GetParam();
    const QString path = write(QStringLiteral("key.bin"), "0123456789");
    FaultyAccess access(c);
    SecretBytes key;
    EXPECT_FALSE(ReadKeyFile(path, 56, &key, &access));
    EXPECT_TRUE(key.empty());
    EXPECT_EQ(messages.ids(), c.expected);
    // The file is closed and the look-up ended on every path that got that far.
    EXPECT_EQ(access.closed, !c.failFind && !c.failOpen);
    EXPECT_EQ(access.ended, !c.failFind);
}

// openAndEnd shows that a failed open still ends the look-up. allocateAndClose and readCloseEnd
// show that clean-up messages follow the first failure in step order.
INSTANTIATE_TEST_SUITE_P(Steps, KeyFileFaultTest, ::testing::Values(
    FaultCase{"find", true, false, false, false, false, false, false, {msg::FindFile}},
    FaultCase{"open", false, true, false, false, false, false, false, {msg::OpenFile}},
    FaultCase{"openAndEnd", false, true, false, false, false, false, true, {msg::OpenFile, msg::CleanUpFind}},
    FaultCase{"allocate", false, false, true, false, false, false, false, {msg::AllocateMemory}},
    FaultCase{"allocateAndClose", false, false, true, false, false, true, false,
              {msg::AllocateMemory, msg::CloseFile}},
    FaultCase{"shortRead", false, false, false, true, false, false, false, {msg::ReadFile}},
    FaultCase{"read", false, false, false, false, true, false, false, {msg::ReadFile}},
    FaultCase{"readCloseEnd", false, false, false, false, true, true, true,
              {msg::ReadFile, msg::CloseFile, msg::CleanUpFind}},
    FaultCase{"close", false, false, false, false, false, true, false, {msg::CloseFile}},
    FaultCase{"end", false, false, false, false, false, false, true, {msg::CleanUpFind}}),
    [](const ::testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });
