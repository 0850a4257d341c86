#include "crypto/Cipher.h"
#include "crypto/EncryptedContainer.h"
#include "resources/Strings.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace kryzel;

namespace {

void putLength(QByteArray &out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint32_t getWord(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return u[0] | u[1] << 8 | u[2] << 16 | std::uint32_t(u[3]) << 24;
}

// One block through the one-block operations, halves little-endian.
QByteArray cryptBlock(const CipherState &s, QByteArray block, bool decipher)
{
    block = block.leftJustified(8, '\0', true);
    std::uint32_t l = getWord(block.constData());
    std::uint32_t r = getWord(block.constData() + 4);
    if (decipher)
        s.DecipherBlock(l, r);
    else
        s.EncipherBlock(l, r);
    QByteArray out;
    putLength(out, l);
    putLength(out, r);
    return out;
}

// A container built field by field, block by block, for comparing with ours.
QByteArray referenceContainer(const QByteArray &key, const QByteArray &name, const QByteArray &plain,
                              std::uint32_t plainLength)
{
    CipherState s;
    s.SetCipherKey(reinterpret_cast<const unsigned char *>(key.constData()), int(key.size()));
    QByteArray out("Kryzel3");
    putLength(out, std::uint32_t(name.size()));
    out += name;
    putLength(out, plainLength);
    for (qsizetype k = 0; k < plain.size(); k += 8)
        out += cryptBlock(s, plain.mid(k, 8), false);
    return out;
}

QByteArray referenceContainer(const QByteArray &key, const QByteArray &name, const QByteArray &plain)
{
    return referenceContainer(key, name, plain, std::uint32_t(plain.size()));
}

QByteArray pattern(qsizetype size, unsigned seed = 1)
{
    QByteArray data(size, Qt::Uninitialized);
    std::uint32_t x = seed * 2654435761u + 1;
    for (qsizetype i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = static_cast<char>(x >> 23);
    }
    return data;
}

// 0 when the call succeeded, 1 when it failed, as the tables below say.
int encrypt(const QString &source, const QString &target, const QByteArray &key)
{
    return EncryptFileToContainer(source, target, reinterpret_cast<const unsigned char *>(key.constData()),
                                     int(key.size())) ? 0 : 1;
}

int decrypt(const QString &source, const QString &target, const QByteArray &key)
{
    return DecryptContainerToFile(source, target, reinterpret_cast<const unsigned char *>(key.constData()),
                                     int(key.size())) ? 0 : 1;
}

int openFileCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

class Container : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        m_openFiles = openFileCount();
    }
    // Both files are closed on every path.
    void TearDown() override { EXPECT_EQ(openFileCount(), m_openFiles); }

    QString file(const QString &name) const { return home.file(name); }
    QString write(const QString &name, const QByteArray &data)
    {
        const QString path = file(name);
        EXPECT_TRUE(test::writeAll(path, data));
        return path;
    }

    test::TestHome home;
    test::MessageRecorder messages;
    const QByteArray key = QByteArrayLiteral("Kryzel");
    const std::vector<int> none;

private:
    int m_openFiles = 0;
};

} // namespace

// A container made by an independent implementation of the format.
TEST_F(Container, KnownContainer)
{
    const QString plain = write(QStringLiteral("plain.txt"), "Hello, Kryzel!");
    ASSERT_EQ(encrypt(plain, file(QStringLiteral("out.kzd")), key), 0);
    EXPECT_EQ(test::readAll(file(QStringLiteral("out.kzd"))).toHex(),
              QByteArray("4b72797a656c3309000000706c61696e2e7478740e000000"
                         "c47657c7b4e5597682b308f8521b978d"));
    EXPECT_EQ(messages.ids(), none);
}

TEST_F(Container, LayoutAndRoundTripForEverySize)
{
    // Sizes around the block size, and past one read chunk so that several threads
    // and two chunks take part.
    const qsizetype sizes[] = {1, 7, 8, 9, 16, 17, 1000, (8 << 20) + 13};
    for (qsizetype size : sizes) {
        SCOPED_TRACE(size);
        const QByteArray plain = pattern(size, unsigned(size));
        const QString source = write(QStringLiteral("KryA1b2C3.tmp"), plain);
        const QString container = file(QStringLiteral("out.kzd"));
        const QString back = file(QStringLiteral("back.bin"));
        ASSERT_EQ(encrypt(source, container, key), 0);
        const QByteArray written = test::readAll(container);
        EXPECT_EQ(written.size(), 15 + 13 + (size + 7) / 8 * 8);
        EXPECT_TRUE(written == referenceContainer(key, "KryA1b2C3.tmp", plain));

        ASSERT_EQ(decrypt(container, back, key), 0);
        EXPECT_TRUE(test::readAll(back) == plain);
        EXPECT_EQ(messages.ids(), none);
    }
}

TEST_F(Container, LastBlockIsZeroPaddedBeforeEnciphering)
{
    const QString source = write(QStringLiteral("one"), QByteArray(1, '\xAB'));
    ASSERT_EQ(encrypt(source, file(QStringLiteral("out")), key), 0);
    const QByteArray written = test::readAll(file(QStringLiteral("out")));
    ASSERT_EQ(written.size(), 15 + 3 + 8);
    EXPECT_EQ(getWord(written.constData() + 14), 1u); // PlainLength, in plain
    CipherState s;
    s.SetCipherKey(reinterpret_cast<const unsigned char *>(key.constData()), int(key.size()));
    EXPECT_EQ(cryptBlock(s, written.right(8), true), QByteArray("\xAB\0\0\0\0\0\0\0", 8));
}

TEST_F(Container, KeysOfEveryKind)
{
    QByteArray long137;
    for (int i = 0; i < 137; ++i)
        long137.append(char(0x80 + i * 7));
    const QByteArray keys[] = {
        QByteArray("\x80\x81\xFE\xFF", 4), QByteArray("ab\x90", 3), QByteArray("\xC3", 1),
        QByteArray(56, '\xEE'), long137,
    };
    const QByteArray plain = pattern(77);
    const QString source = write(QStringLiteral("p.tmp"), plain);
    for (const QByteArray &k : keys) {
        SCOPED_TRACE(k.toHex().toStdString());
        ASSERT_EQ(encrypt(source, file(QStringLiteral("c")), k), 0);
        EXPECT_TRUE(test::readAll(file(QStringLiteral("c"))) == referenceContainer(k, "p.tmp", plain));
        ASSERT_EQ(decrypt(file(QStringLiteral("c")), file(QStringLiteral("b")), k), 0);
        EXPECT_TRUE(test::readAll(file(QStringLiteral("b"))) == plain);
    }
    // Only the first 136 key bytes count.
    ASSERT_EQ(decrypt(file(QStringLiteral("c")), file(QStringLiteral("b")), long137.left(136)), 0);
    EXPECT_TRUE(test::readAll(file(QStringLiteral("b"))) == plain);
    EXPECT_EQ(messages.ids(), none);
}

// The zero padding of the last block tells a wrong key or a damaged last block (corrupt,
// the last chunk not written); without padding a wrong key gives the right length of
// nonsense.
TEST_F(Container, PaddingTellsWrongKeysAndDamage)
{
    struct Case
    {
        const char *what;
        qsizetype size;
        QByteArray key;
        qsizetype flip;   // a byte of the last block changed, counted from the end; -1: none
        ContainerResult result;
    };
    const Case cases[] = {
        {"right key", 21, key, -1, ContainerResult::Ok},
        {"wrong key", 21, "Kryzem", -1, ContainerResult::Corrupt},
        {"wrong key, one byte of padding", 7, "Kryzem", -1, ContainerResult::Corrupt},
        {"damaged last block", 21, key, 3, ContainerResult::Corrupt},
        {"damaged last block of a long file", (8 << 20) + 13, key, 1, ContainerResult::Corrupt},
        {"wrong key, no padding", 24, "Kryzem", -1, ContainerResult::Ok},
    };
    for (const Case &c : cases) {
        const QByteArray plain = pattern(c.size);
        const QString source = write(QStringLiteral("p"), plain);
        ASSERT_EQ(encrypt(source, file(QStringLiteral("c")), key), 0) << c.what;
        if (c.flip >= 0) {
            QByteArray container = test::readAll(file(QStringLiteral("c")));
            container[container.size() - 1 - c.flip] = char(container[container.size() - 1 - c.flip] ^ 0x10);
            test::writeAll(file(QStringLiteral("c")), container);
        }
        QFile::remove(file(QStringLiteral("b")));
        EXPECT_EQ(DecryptContainer(file(QStringLiteral("c")), file(QStringLiteral("b")),
                                   reinterpret_cast<const unsigned char *>(c.key.constData()), int(c.key.size())),
                  c.result)
            << c.what;
        const QByteArray back = test::readAll(file(QStringLiteral("b")));
        if (c.result == ContainerResult::Ok) {
            EXPECT_EQ(back.size(), plain.size()) << c.what;
            EXPECT_EQ(back == plain, c.key == key) << c.what;
        } else {
            // Nothing of the last chunk is written.
            EXPECT_LE(back.size(), qsizetype(8 << 20)) << c.what;
            EXPECT_EQ(back, plain.left(back.size())) << c.what;
            EXPECT_EQ(ContainerResultMessage(c.result), msg::AnalyseArchive);
        }
        EXPECT_EQ(messages.ids(), none) << c.what;
    }
}

TEST_F(Container, EmptySourceFailsSilentlyWithoutTarget)
{
    const QString source = write(QStringLiteral("empty"), QByteArray());
    EXPECT_EQ(encrypt(source, file(QStringLiteral("c")), key), 1);
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("c"))));
    EXPECT_EQ(messages.ids(), none);
}

TEST_F(Container, WrongMagicInAnyByteFailsSilentlyWithoutTarget)
{
    const QByteArray good = referenceContainer(key, "n", "12345678");
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        QByteArray bad = good;
        bad[i] = char(bad[i] ^ (i == 6 ? 0x01 : 0x20)); // letters change case
        const QString source = write(QStringLiteral("bad"), bad);
        EXPECT_EQ(decrypt(source, file(QStringLiteral("t")), key), 1);
        EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("t"))));
    }
    EXPECT_EQ(messages.ids(), none);
}

// The container cut after `length` bytes (or lengthened): what the reader makes of it.
// Plain length 20 (three blocks), name "n.tmp": header 20 bytes, blocks 20 to 44.
TEST_F(Container, ShortAndLongContainers)
{
    const QByteArray plain = pattern(20);
    const QByteArray whole = referenceContainer(key, "n.tmp", plain);
    ASSERT_EQ(whole.size(), 44);
    CipherState s;
    s.SetCipherKey(reinterpret_cast<const unsigned char *>(key.constData()), int(key.size()));

    const struct {
        int length;
        int result;
        std::vector<int> messages;
        bool target;
        int targetSize;
        int plainPrefix; // leading bytes of the target that are the true plain data
    } cases[] = {
        {3, 1, {1148}, false, 0, 0},   // magic cut
        {7, 1, {1148}, false, 0, 0},   // no NameLength
        {9, 1, {1148}, false, 0, 0},   // NameLength cut
        {13, 1, {1148}, false, 0, 0},  // name cut
        {16, 1, {}, true, 0, 0},       // no PlainLength
        {18, 1, {}, true, 0, 0},       // PlainLength cut
        {20, 1, {}, true, 0, 0},       // no blocks
        {28, 1, {}, true, 8, 8},       // one block of three
        {36, 1, {}, true, 16, 16},     // two blocks of three
        {33, 1, {}, true, 16, 8},      // block two cut short, block three missing
        {37, 1, {}, true, 20, 16},     // last block cut short by 7
        {43, 1, {}, true, 20, 16},     // last block cut short by 1
        {44, 0, {}, true, 20, 20},     // whole
        {50, 0, {}, true, 20, 20},     // six bytes after the last block are ignored
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        messages.clear();
        QByteArray data = whole.left(c.length);
        data += QByteArray(c.length - data.size(), '\x5A');
        const QString source = write(QStringLiteral("cut"), data);
        const QString target = file(QStringLiteral("t%1").arg(c.length));
        EXPECT_EQ(decrypt(source, target, key), c.result);
        EXPECT_EQ(messages.ids(), c.messages);
        ASSERT_EQ(QFileInfo::exists(target), c.target);
        if (!c.target)
            continue;
        const QByteArray got = test::readAll(target);
        ASSERT_EQ(got.size(), c.targetSize);
        EXPECT_TRUE(got.left(c.plainPrefix) == plain.left(c.plainPrefix));
        if (c.length > 20 && (c.length - 20) % 8 != 0 && c.length < 44) {
            // The block cut short is deciphered as if its missing bytes were zero.
            const int start = (c.length - 20) / 8 * 8;
            const QByteArray block = cryptBlock(s, whole.mid(20 + start, (c.length - 20) % 8), true);
            EXPECT_TRUE(got.mid(start) == block.left(c.targetSize - start));
        }
    }
}

// Chunks are read and worked in parallel but written in order: a large container cut
// inside its third chunk yields exactly the plain bytes up to the cut, and one read
// with a wrong key loses only its last chunk (whose padding gives it away).
TEST_F(Container, LargeContainerCutOrWrongKeyStopsAtTheRightChunk)
{
    const qsizetype chunk = qsizetype(ContainerChunkBytes);
    const QByteArray plain = pattern(4 * chunk + 100, 7);
    const QString container = file(QStringLiteral("big.kzd"));
    ASSERT_EQ(encrypt(write(QStringLiteral("big"), plain), container, key), 0);
    const QByteArray whole = test::readAll(container);
    const qsizetype header = 7 + 4 + 3 + 4;   // magic, NameLength, "big", PlainLength

    const QString cut = write(QStringLiteral("cut.kzd"), whole.left(header + 2 * chunk + 1000));
    const QString target = file(QStringLiteral("t"));
    EXPECT_EQ(decrypt(cut, target, key), 1);
    const QByteArray got = test::readAll(target);
    EXPECT_EQ(got.size(), 2 * chunk + 1000);
    EXPECT_TRUE(got == plain.left(2 * chunk + 1000));

    QFile::remove(target);
    EXPECT_EQ(decrypt(container, target, QByteArray("another key")), 1);
    EXPECT_EQ(QFileInfo(target).size(), 4 * chunk);
    EXPECT_EQ(messages.ids(), none);
}

TEST_F(Container, PlainLengthZeroAndEmptyName)
{
    QByteArray zero("Kryzel3");
    putLength(zero, 3);
    zero += "abc";
    putLength(zero, 0);
    // An empty plain file is fine; a length of 0 with blocks after it is corrupt.
    for (const QByteArray &data : {zero, zero + "trailing"}) {
        const bool corrupt = data.size() > zero.size();
        const QString target = file(QStringLiteral("t"));
        EXPECT_EQ(decrypt(write(QStringLiteral("z"), data), target, key), corrupt ? 1 : 0);
        EXPECT_EQ(DecryptContainer(file(QStringLiteral("z")), target,
                                   reinterpret_cast<const unsigned char *>(key.constData()), int(key.size())),
                  corrupt ? ContainerResult::Corrupt : ContainerResult::Ok);
        EXPECT_EQ(ContainerResultMessage(ContainerResult::Corrupt), msg::AnalyseArchive);
        EXPECT_TRUE(QFileInfo::exists(target));
        EXPECT_EQ(QFileInfo(target).size(), 0);
        QFile::remove(target);
    }

    const QByteArray plain = pattern(30);
    const QByteArray noName = referenceContainer(key, QByteArray(), plain);
    EXPECT_EQ(decrypt(write(QStringLiteral("nn"), noName), file(QStringLiteral("t")), key), 0);
    EXPECT_TRUE(test::readAll(file(QStringLiteral("t"))) == plain);
    EXPECT_EQ(messages.ids(), none);
}

TEST_F(Container, NameLengthBeyondTheFileFailsWith1148)
{
    for (std::uint32_t n : {0xFFFFFFFFu, 0x80000000u, 6u}) {
        SCOPED_TRACE(n);
        messages.clear();
        QByteArray data("Kryzel3");
        putLength(data, n);
        data += "abcde"; // one byte short of n = 6
        EXPECT_EQ(decrypt(write(QStringLiteral("big"), data), file(QStringLiteral("t")), key), 1);
        EXPECT_EQ(messages.ids(), std::vector<int>{1148});
        EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("t"))));
    }
}

TEST_F(Container, FilesThatCannotBeOpenedOrCreated)
{
    const QString missing = file(QStringLiteral("missing"));
    const QString folder = home.path();
    const QString valid = write(QStringLiteral("valid"), referenceContainer(key, "v", "data"));
    const QString plain = write(QStringLiteral("plain"), "data");
    const QString noFolder = file(QStringLiteral("no/such/folder/t"));

    const struct {
        bool encrypting;
        QString source, target;
        int message;
    } cases[] = {
        {true, missing, file(QStringLiteral("t")), 1130},
        {false, missing, file(QStringLiteral("t")), 1130},
        {true, folder, file(QStringLiteral("t")), 1130},
        {false, folder, file(QStringLiteral("t")), 1130},
        {true, plain, noFolder, 1145},
        {false, valid, noFolder, 1145},
        {true, plain, folder, 1145},
        {false, valid, folder, 1145},
        // A target that is the source itself: the source is held, so it cannot be made.
        {true, plain, plain, 1145},
        {false, valid, valid, 1145},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.encrypting ? "encrypt " : "decrypt ") + c.source.toStdString() + " -> "
                     + c.target.toStdString());
        messages.clear();
        const int result = c.encrypting ? encrypt(c.source, c.target, key) : decrypt(c.source, c.target, key);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(messages.ids(), std::vector<int>{c.message});
    }
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("t"))));
    EXPECT_EQ(test::readAll(plain), QByteArray("data"));
    EXPECT_TRUE(test::readAll(valid) == referenceContainer(key, "v", "data"));
}

TEST_F(Container, AnExistingTargetIsReplaced)
{
    const QString source = write(QStringLiteral("s"), "short");
    const QString target = write(QStringLiteral("t"), pattern(5000));
    ASSERT_EQ(encrypt(source, target, key), 0);
    EXPECT_TRUE(test::readAll(target) == referenceContainer(key, "s", "short"));
    const QString back = write(QStringLiteral("b"), pattern(5000));
    ASSERT_EQ(decrypt(target, back, key), 0);
    EXPECT_EQ(test::readAll(back), QByteArray("short"));
}

TEST_F(Container, SourceOf4GiBIsRefusedWithoutTarget)
{
    const QString source = file(QStringLiteral("huge"));
    QFile huge(source);
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    if (!huge.resize(qint64(1) << 32))
        GTEST_SKIP() << "no sparse file of 4 GiB here";
    huge.close();
    EXPECT_EQ(encrypt(source, file(QStringLiteral("t")), key), 1);
    EXPECT_EQ(messages.ids(), std::vector<int>{1145});
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("t"))));
}

TEST_F(Container, FailedWritesAreReported)
{
    const QByteArray plain = pattern(10000);
    const QString source = write(QStringLiteral("KryName01.tmp"), plain); // header 28 bytes
    const QString container = file(QStringLiteral("c"));
    ASSERT_EQ(encrypt(source, container, key), 0);
    {
        test::FileSizeLimit limit(20);
        ASSERT_TRUE(limit.active());
        // The name is cut and PlainLength cannot follow: each failed field is reported,
        // and no block is written.
        EXPECT_EQ(encrypt(source, file(QStringLiteral("c2")), key), 1);
    }
    EXPECT_EQ(messages.ids(), (std::vector<int>{1133, 1133}));
    EXPECT_EQ(QFileInfo(file(QStringLiteral("c2"))).size(), 20);

    messages.clear();
    {
        test::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        EXPECT_EQ(encrypt(source, file(QStringLiteral("c3")), key), 1);
        EXPECT_EQ(decrypt(container, file(QStringLiteral("b")), key), 1);
    }
    EXPECT_EQ(messages.ids(), (std::vector<int>{1133, 1133}));
    EXPECT_TRUE(test::readAll(file(QStringLiteral("b"))) == plain.left(4096));
}

TEST_F(Container, NoKeyFailsAtOnce)
{
    const QString source = write(QStringLiteral("s"), "data");
    EXPECT_FALSE(EncryptFileToContainer(source, file(QStringLiteral("t")), nullptr, 0));
    EXPECT_FALSE(EncryptFileToContainer(source, file(QStringLiteral("t")), SecretBytes()));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("t"))));
    const SecretBytes secret(reinterpret_cast<const unsigned char *>("Kryzel"), 6);
    EXPECT_TRUE(EncryptFileToContainer(source, file(QStringLiteral("t")), secret));
    EXPECT_TRUE(DecryptContainerToFile(file(QStringLiteral("t")), file(QStringLiteral("b")), secret));
    EXPECT_EQ(test::readAll(file(QStringLiteral("b"))), QByteArray("data"));
}

// The chunks of a large file are enciphered on several threads and written while the
// next is read: the bytes are those of one block after another on one thread, at every
// edge of a block and of a chunk, and the reported share rises to 1 in both directions.
TEST_F(Container, ChunkedThreadedPathEqualsOneBlockAtATime)
{
    const qsizetype chunk = qsizetype(ContainerChunkBytes);
    const qsizetype sizes[] = {1,         7,         8,         9,         101,       120,
                               chunk - 1, chunk,     chunk + 1, chunk + 7, chunk + 8, chunk + 9,
                               2 * chunk, 2 * chunk + 9, 3 * chunk + 1};
    CipherState reference;
    reference.SetCipherKey(reinterpret_cast<const unsigned char *>(key.constData()), int(key.size()));
    for (qsizetype size : sizes) {
        SCOPED_TRACE(size);
        const QByteArray plain = pattern(size, unsigned(size));
        QByteArray expected("Kryzel3");
        putLength(expected, 5);
        expected += "plain";
        putLength(expected, std::uint32_t(size));
        const qsizetype header = expected.size();
        expected += plain;
        expected.append(QByteArray((8 - size % 8) % 8, '\0'));
        for (qsizetype k = header; k < expected.size(); k += 8) {
            std::uint32_t l = getWord(expected.constData() + k);
            std::uint32_t r = getWord(expected.constData() + k + 4);
            reference.EncipherBlock(l, r);
            QByteArray block;
            putLength(block, l);
            putLength(block, r);
            expected.replace(k, 8, block);
        }

        const QString source = write(QStringLiteral("plain"), plain);
        const QString container = file(QStringLiteral("out.kzd"));
        std::vector<double> shares;
        setContainerProgress([&shares](double share) { shares.push_back(share); });
        ASSERT_EQ(encrypt(source, container, key), 0);
        const bool sameBytes = test::readAll(container) == expected;
        EXPECT_TRUE(sameBytes);
        EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
        ASSERT_FALSE(shares.empty());
        EXPECT_EQ(shares.back(), 1.0);

        shares.clear();
        const QString back = file(QStringLiteral("back.bin"));
        ASSERT_EQ(decrypt(container, back, key), 0);
        EXPECT_TRUE(test::readAll(back) == plain);
        ASSERT_FALSE(shares.empty());
        EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
        EXPECT_EQ(shares.back(), 1.0);
        setContainerProgress({});

        // The unflushed form writes the same bytes.
        QFile::remove(back);
        EXPECT_EQ(DecryptContainerUnflushed(container, back, SecretBytes(reinterpret_cast<const unsigned char *>(key.constData()), std::size_t(key.size()))), ContainerResult::Ok);
        EXPECT_TRUE(test::readAll(back) == plain);
        EXPECT_EQ(messages.ids(), none);
    }
}

// Beyond the bytes that may be on their way to the disk the writer waits for the disk;
// the container is the same, block for block, and the share done still rises to 1.
TEST_F(Container, FileLargerThanTheWritebackWindow)
{
    const qsizetype size = qsizetype(ContainerWritebackBytes) + 3 * qsizetype(ContainerChunkBytes) + 9;
    const QByteArray plain = pattern(size, 11);
    const QString source = write(QStringLiteral("big"), plain);
    const QString container = file(QStringLiteral("big.kzd"));
    std::vector<double> shares;
    setContainerProgress([&shares](double share) { shares.push_back(share); });
    ASSERT_EQ(encrypt(source, container, key), 0);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    ASSERT_FALSE(shares.empty());
    EXPECT_EQ(shares.back(), 1.0);
    setContainerProgress({});

    // Blocks are enciphered on their own: each one checked stands for its neighbours.
    const QByteArray whole = test::readAll(container);
    const qsizetype header = 7 + 4 + 3 + 4;
    ASSERT_EQ(whole.size(), header + (size + 7) / 8 * 8);
    EXPECT_TRUE(whole.left(header) == referenceContainer(key, "big", QByteArray(), std::uint32_t(size)));
    CipherState s;
    s.SetCipherKey(reinterpret_cast<const unsigned char *>(key.constData()), int(key.size()));
    for (qsizetype k = 0; k < size; k += (k % qsizetype(ContainerChunkBytes) < 64 ? 8 : 4096 * 8 + 8)) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(whole.mid(header + k, 8) == cryptBlock(s, plain.mid(k, 8), false));
    }

    const QString back = file(QStringLiteral("back"));
    ASSERT_EQ(decrypt(container, back, key), 0);
    EXPECT_TRUE(test::readAll(back) == plain);
    EXPECT_EQ(messages.ids(), none);
}

// A write that fails in the middle of a large file (the disk full) is reported once;
// nothing after it is written, in either direction, and the bytes before it are right.
TEST_F(Container, WriteFailingInTheMiddleOfALargeFile)
{
    const qsizetype chunk = qsizetype(ContainerChunkBytes);
    const QByteArray plain = pattern(5 * chunk + 100, 5);
    const QString source = write(QStringLiteral("big"), plain);
    const QString container = file(QStringLiteral("big.kzd"));
    ASSERT_EQ(encrypt(source, container, key), 0);
    const QByteArray whole = test::readAll(container);

    for (const qsizetype limit : {chunk / 2, 2 * chunk + 4097, 4 * chunk}) {
        SCOPED_TRACE(limit);
        messages.clear();
        const QString target = file(QStringLiteral("t.kzd"));
        const QString back = file(QStringLiteral("t.plain"));
        {
            test::FileSizeLimit fileLimit{rlim_t(limit)};
            ASSERT_TRUE(fileLimit.active());
            EXPECT_EQ(encrypt(source, target, key), 1);
            EXPECT_EQ(decrypt(container, back, key), 1);
        }
        EXPECT_EQ(messages.ids(), (std::vector<int>{1133, 1133}));
        EXPECT_TRUE(test::readAll(target) == whole.left(limit));
        EXPECT_TRUE(test::readAll(back) == plain.left(limit));
        QFile::remove(target);
        QFile::remove(back);
    }
}
