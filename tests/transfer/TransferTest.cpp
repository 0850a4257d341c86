/*
 * Tests the text transfer, which encrypts plain text into a block of lines framed by a marker line
 * and decrypts it back from pasted text. The fixture points TMPDIR at a fresh folder before each
 * test, so leftovers() can check that a transfer leaves no file in tempFolder(), and it records
 * core messages and captures the event log for the whole test. The cases cover round trips, plain
 * text left in memory, finding a block inside a mail, the failing step of each kind of bad input,
 * a table of pasted forms, an unusable temporary folder, the file guard's cleanup during an
 * exception, and the conversion between text and transfer bytes.
 */
#include "transfer/Transfer.h"
#include "platform/Paths.h"
#include "resources/Strings.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include <unistd.h>

using namespace kryzel;

namespace {

SecretBytes key(const QByteArray &text)
{
    // The key's bytes are the text's raw bytes, with its size taken from the byte array.
    return SecretBytes(reinterpret_cast<const unsigned char *>(text.constData()), std::size_t(text.size()));
}

// Points TMPDIR at a fresh folder, so the private temporary folder is the test's own.
class TransferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    }
    void TearDown() override { qunsetenv("TMPDIR"); }

    QStringList leftovers() const
    {
        // Hidden and system entries are listed too, so a file left with a leading dot still counts
        // as a leftover.
        return QDir(tempFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    QTemporaryDir tmp;
    // Both recorders are members, so they are active from construction through SetUp to the end of
    // the test.
    test::MessageRecorder messages;
    test::EventLogCapture log;
};

} // namespace

TEST_F(TransferTest, TextsRoundTrip)
{
    const QString texts[] = {
        QStringLiteral("x"),
        QStringLiteral("first line\nsecond line\n\nlast"),
        QStringLiteral("ends with a line break\n"),
        QString::fromUtf8("caf\u00e9 \u20ac5 \u00a0non-breaking \u00ff"),
        QString::fromUtf8("\u03a9 outside Windows-1252 \u4e2d\u6587 \U0001F600"),
        QString::fromUtf8("\u00c3\u00a9 reads as UTF-8 in Windows-1252"),
        QString(5000, QLatin1Char('z')) + QStringLiteral("\n") + QString(100000, QChar(0x20AC)),
    };
    for (const QString &text : texts) {
        const TransferResult to = EncryptTextToTransfer(text, key("abcde"));
        ASSERT_TRUE(to.ok()) << text.left(40).toStdString();
        EXPECT_TRUE(to.text.startsWith(QStringLiteral("Kryzel - include this line\r\n")));
        const TransferResult from = DecryptTransferText(to.text, key("abcde"));
        ASSERT_TRUE(from.ok());
        EXPECT_EQ(from.text, text) << text.left(40).toStdString();
        // Checked inside the loop, so each text's pair of transfers must remove its own files.
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_TRUE(messages.ids().empty());
    // The event log tells direction and outcome, never the text.
    const QStringList events = log.events(QStringLiteral("transfer"));
    // Each text gives two events, one per direction, and the first pair comes from the first
    // text's encrypt and decrypt.
    EXPECT_EQ(events.size(), 2 * int(std::size(texts)));
    EXPECT_EQ(events.first(), QStringLiteral("to done"));
    EXPECT_EQ(events.at(1), QStringLiteral("from done"));
    // The whole log is searched for a phrase from the second text, which must never be written
    // there.
    EXPECT_FALSE(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("second line")));
}

// Once both transfers are done and their texts let go, no copy of the plain text is
// left in memory, neither as bytes nor as UTF-16. (The text is made at run time, so
// the only copies left are the ones searched for.)
TEST_F(TransferTest, PlainTextLeavesNoCopyInMemory)
{
    // The marker is 2 + 17 + 4 = 23 bytes, so typed holds 3023 characters whose first 23 spell it.
    QByteArray marker("Qz");
    marker += "TransferPlainText";
    marker += "Zq77";
    // Long enough that freed copies are not simply reused at once.
    QString typed(marker.size() + 3000, QLatin1Char('.'));
    for (qsizetype i = 0; i < marker.size(); ++i)
        typed[i] = QLatin1Char(marker[i]);
    // The UTF-16 needle is the first 23 characters of typed as 46 raw bytes.
    QByteArray utf16(reinterpret_cast<const char *>(typed.utf16()), qsizetype(marker.size()) * 2);
    {
        TransferResult to = EncryptTextToTransfer(typed, key("abcde"));
        ASSERT_TRUE(to.ok());
        TransferResult from = DecryptTransferText(to.text, key("abcde"));
        ASSERT_TRUE(from.ok());
        EXPECT_EQ(from.text, typed);
        // Both results go out of scope at the closing brace, and typed is wiped after that, so the
        // one occurrence each search expects is its own needle array.
        secureZero(from.text.data(), std::size_t(from.text.size()) * sizeof(QChar));
    }
    secureZero(typed.data(), std::size_t(typed.size()) * sizeof(QChar));
    EXPECT_EQ(test::occurrencesInMemory(marker), 1);
    EXPECT_EQ(test::occurrencesInMemory(utf16), 1);
}

TEST_F(TransferTest, OneCharacterGivesOneDataLine)
{
    const TransferResult to = EncryptTextToTransfer(QStringLiteral("x"), key("k"));
    ASSERT_TRUE(to.ok());
    // Four line ends: the opening marker, one data line, the "`" line and the closing marker.
    EXPECT_EQ(to.text.count(QStringLiteral("\r\n")), 4);
}

TEST_F(TransferTest, FindsTheTextInsideAMessage)
{
    const TransferResult to = EncryptTextToTransfer(QStringLiteral("meet at noon"), key("abcde"));
    ASSERT_TRUE(to.ok());
    // The second case uses bare line feeds and puts "Bye" right after the closing marker, with no
    // blank line in between.
    QString linux = to.text;
    linux.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QString cases[] = {
        QStringLiteral("Hi,\r\nhere it is:\r\n\r\n") + to.text + QStringLiteral("\r\nBye\r\n"),
        QStringLiteral("Hi,\nhere it is:\n") + linux + QStringLiteral("Bye"),
    };
    for (const QString &pasted : cases) {
        const TransferResult from = DecryptTransferText(pasted, key("abcde"));
        ASSERT_TRUE(from.ok());
        EXPECT_EQ(from.text, QStringLiteral("meet at noon"));
    }
}

TEST_F(TransferTest, FailuresTellTheirStepAndLeaveNoFile)
{
    const TransferResult good = EncryptTextToTransfer(QStringLiteral("secret"), key("abcde"));
    ASSERT_TRUE(good.ok());
    QString cut = good.text;
    cut.chop(40);
    struct Case
    {
        const char *what;
        TransferResult result;
        TransferOutcome outcome;
    } cases[] = {
        {"empty text", EncryptTextToTransfer(QString(), key("abcde")), TransferOutcome::Encrypt},
        {"no key", EncryptTextToTransfer(QStringLiteral("secret"), SecretBytes()), TransferOutcome::Encrypt},
        {"empty clipboard", DecryptTransferText(QString(), key("abcde")), TransferOutcome::NoText},
        {"no marker", DecryptTransferText(QStringLiteral("just a mail"), key("abcde")), TransferOutcome::Decode},
        {"only the marker quoted", DecryptTransferText(QStringLiteral("> ") + good.text, key("abcde")),
         TransferOutcome::Decode},
        {"cut short", DecryptTransferText(cut, key("abcde")), TransferOutcome::Decode},
        {"no container inside",
         DecryptTransferText(QStringLiteral("Kryzel - include this line\r\n/;F]T(&$@8V]N=&%I;F5R\r\n`\r\n"
                                            "Kryzel - include this line\r\n"),
                             key("abcde")),
         TransferOutcome::Decrypt},
        {"no key to decrypt", DecryptTransferText(good.text, SecretBytes()), TransferOutcome::Decrypt},
    };
    // Every case has already run while the array was built, so messages holds the ids of all eight
    // together.
    for (const Case &c : cases) {
        EXPECT_EQ(c.result.outcome, c.outcome) << c.what;
        EXPECT_TRUE(c.result.text.isEmpty()) << c.what;
    }
    EXPECT_TRUE(leftovers().isEmpty());
    // Only the decoded block that is no container is told, in the transfer's words.
    EXPECT_EQ(messages.ids(), std::vector<int>{msg::DecryptTransfer});
    EXPECT_TRUE(log.events(QStringLiteral("transfer")).contains(QStringLiteral("from failed decode")));
}

// What the decrypting transfer makes of the texts that come back: mail forms decode,
// a wrong key or a damaged block is told in the transfer's words instead of giving
// garbage, a damaged text fails.
TEST_F(TransferTest, PastedTextsTable)
{
    const QString plain = QStringLiteral("meet at noon"); // 12 bytes: the last block has padding
    const TransferResult to = EncryptTextToTransfer(plain, key("abcde"));
    ASSERT_TRUE(to.ok());
    const QString form = to.text;
    // The block is split on CRLF without empty parts, and each line is prefixed and given back its
    // CRLF.
    const auto quote = [&](const QString &prefix) {
        QString out;
        for (const QString &line : form.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            out += prefix + line + QStringLiteral("\r\n");
        return out;
    };
    QString crcrlf = form;
    crcrlf.replace(QStringLiteral("\r\n"), QStringLiteral("\r\r\n"));
    QString blanks = form;
    blanks.replace(QStringLiteral("line\r\n"), QStringLiteral("line  \r\n"));
    // A character changed in the last block (the data line holds 44 bytes).
    QString damaged = form;
    // data is the index where the data line begins, just after the opening marker and its CRLF.
    const qsizetype data = form.indexOf(QStringLiteral("\r\n")) + 2;
    // The character is set to 'A' unless it already is one, in which case it becomes 'B', so it
    // always changes.
    damaged[data + 54] = damaged[data + 54] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    // The data line wrapped in two by a mailer.
    QString wrapped = form;
    // A CRLF inserted 12 characters into the data line splits it in two.
    wrapped.insert(data + 12, QStringLiteral("\r\n"));
    // 5 << 20 is 5,242,880 lines of three characters each, 15,728,640 characters in all.
    const QString huge = QStringLiteral("Kryzel - include this line\r\n") + QStringLiteral("M\r\n").repeated(5 << 20)
        + QStringLiteral("`\r\nKryzel - include this line\r\n");
    // A valid block followed by megabytes of full data lines.
    QString padded = form;
    // The 50000 lines of 63 characters (3,150,000 in all) go in just before the 31-character tail
    // of "`" line and closing marker.
    padded.insert(padded.size() - int(std::strlen("`\r\nKryzel - include this line\r\n")),
                  (QStringLiteral("M") + QString(60, QLatin1Char('A')) + QStringLiteral("\r\n")).repeated(50000));
    // A block that ends inside the container's header ("Kry").
    const QString headerCut = QStringLiteral("Kryzel - include this line\r\n#2W)Y\r\n`\r\nKryzel - include this line\r\n");
    const TransferResult eight = EncryptTextToTransfer(QStringLiteral("the plan"), key("abcde"));
    ASSERT_TRUE(eight.ok());

    struct Case
    {
        const char *what;
        QString pasted;
        QByteArray key;
        TransferOutcome outcome;
        std::vector<int> messages;
    } cases[] = {
        {"as written", form, "abcde", TransferOutcome::Done, {}},
        {"quoted", quote(QStringLiteral("> ")), "abcde", TransferOutcome::Done, {}},
        {"quoted twice", quote(QStringLiteral(">> ")), "abcde", TransferOutcome::Done, {}},
        {"CR CR LF", crcrlf, "abcde", TransferOutcome::Done, {}},
        {"trailing blanks on the markers", blanks, "abcde", TransferOutcome::Done, {}},
        {"another key", form, "vwxyz", TransferOutcome::Decrypt, {msg::DecryptTransfer}},
        {"a longer key", form, "abcdef", TransferOutcome::Decrypt, {msg::DecryptTransfer}},
        {"a damaged block", damaged, "abcde", TransferOutcome::Decrypt, {msg::DecryptTransfer}},
        {"a block cut inside its header", headerCut, "abcde", TransferOutcome::Decrypt, {msg::DecryptTransfer}},
        {"3 MB of full lines after the block", padded, "abcde", TransferOutcome::Decode, {msg::DecryptTransfer}},
        {"a wrapped line", wrapped, "abcde", TransferOutcome::Decode, {}},
        {"15 MB of short lines", huge, "abcde", TransferOutcome::Decode, {}},
    };
    // Messages are cleared for each case, so the expected ids belong to that case alone.
    for (const Case &c : cases) {
        messages.clear();
        const TransferResult from = DecryptTransferText(c.pasted, key(c.key));
        EXPECT_EQ(from.outcome, c.outcome) << c.what;
        // Only a Done case gives back the plain text; every failing case must give an empty text.
        EXPECT_EQ(from.text, c.outcome == TransferOutcome::Done ? plain : QString()) << c.what;
        EXPECT_EQ(messages.ids(), c.messages) << c.what;
        EXPECT_TRUE(leftovers().isEmpty()) << c.what;
    }
}

// Without padding (a multiple of 8 bytes) nothing tells a wrong key.
TEST_F(TransferTest, WrongKeyIsNotDetectedWithoutPadding)
{
    // "the plan" is 8 bytes, a multiple of the block size, so the last block carries no padding.
    const TransferResult to = EncryptTextToTransfer(QStringLiteral("the plan"), key("abcde"));
    const TransferResult from = DecryptTransferText(to.text, key("vwxyz"));
    ASSERT_TRUE(from.ok());
    EXPECT_NE(from.text, QStringLiteral("the plan"));
    // The other key gives a text that differs from the original yet is still read as ok and holds
    // no NUL.
    EXPECT_FALSE(from.text.contains(QChar(0)));
}

TEST_F(TransferTest, UnusableTemporaryFolderFailsSilently)
{
    // A file where the private folder should be.
    test::writeAll(tmp.path() + QStringLiteral("/kryzel-") + QString::number(::getuid()), "x");
    EXPECT_EQ(EncryptTextToTransfer(QStringLiteral("a"), key("k")).outcome, TransferOutcome::TempFiles);
    EXPECT_EQ(DecryptTransferText(QStringLiteral("a"), key("k")).outcome, TransferOutcome::TempFiles);
    EXPECT_TRUE(messages.ids().empty());
}

TEST_F(TransferTest, GuardWipesItsFilesWhenAnExceptionPasses)
{
    QString paths[3];
    try {
        // The throw leaves this scope, so the guard's destructor runs during unwinding; every
        // path, including the one written, must start with tempFolder() plus "Kry", end in ".tmp"
        // and no longer exist.
        TransferFiles files;
        ASSERT_TRUE(files.complete());
        paths[0] = files.first();
        paths[1] = files.second();
        paths[2] = files.third();
        test::writeAll(files.first(), "plain text");
        throw std::runtime_error("failed");
    } catch (const std::runtime_error &) {
    }
    for (const QString &p : paths) {
        EXPECT_TRUE(p.startsWith(tempFolder() + QStringLiteral("Kry")) && p.endsWith(QStringLiteral(".tmp")));
        EXPECT_FALSE(QFile::exists(p));
    }
}

TEST(TransferBytes, LineEndsAndCodePages)
{
    struct Case
    {
        QString text;
        QByteArray bytes;
    } toBytes[] = {
        {QStringLiteral("a\nb"), "a\r\nb"},
        {QStringLiteral("a\r\nb\rc") + QChar(QChar::ParagraphSeparator) + QStringLiteral("d"), "a\r\nb\r\nc\r\nd"},
        {QString::fromUtf8("caf\u00e9\u20ac"), "caf\xE9\x80"},
        {QString::fromUtf8("\u03a9"), "\xCE\xA9"},
        {QString::fromUtf8("\u00c3\u00a9"), "\xC3\x83\xC2\xA9"},
    };
    // LF, CR, CRLF and the paragraph separator all become CRLF; text that fits Windows-1252
    // becomes single bytes, while Ω, outside it, gives its UTF-8 bytes.
    for (const Case &c : toBytes)
        EXPECT_EQ(transferBytesFromText(c.text), c.bytes) << c.text.toStdString();

    struct Back
    {
        QByteArray bytes;
        QString text;
    } toText[] = {
        {"a\r\nb\rc\nd", QStringLiteral("a\nb\nc\nd")},
        {QByteArray("shown\0hidden", 12), QStringLiteral("shown")},
        {"\x80\xE9", QString::fromUtf8("\u20ac\u00e9")},
        {"\xC3\xA9", QString::fromUtf8("\u00e9")},
    };
    // CR, LF and CRLF all become LF, the text ends at the first NUL byte, bytes that are not valid
    // UTF-8 read as Windows-1252, and valid UTF-8 reads as UTF-8.
    for (const Back &b : toText)
        EXPECT_EQ(textFromTransferBytes(b.bytes), b.text) << b.bytes.toHex().toStdString();
}
