#include "transfer/Transfer.h"
#include "platform/Paths.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

#include <unistd.h>

using namespace kryzel;

namespace {

SecretBytes key(const QByteArray &text)
{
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
        return QDir(tempFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    QTemporaryDir tmp;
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
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_TRUE(messages.ids().empty());
    // The event log tells direction and outcome, never the text.
    const QStringList events = log.events(QStringLiteral("transfer"));
    EXPECT_EQ(events.size(), 2 * int(std::size(texts)));
    EXPECT_EQ(events.first(), QStringLiteral("to done"));
    EXPECT_EQ(events.at(1), QStringLiteral("from done"));
    EXPECT_FALSE(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("second line")));
}

TEST_F(TransferTest, OneCharacterGivesOneDataLine)
{
    const TransferResult to = EncryptTextToTransfer(QStringLiteral("x"), key("k"));
    ASSERT_TRUE(to.ok());
    EXPECT_EQ(to.text.count(QStringLiteral("\r\n")), 4);
}

TEST_F(TransferTest, FindsTheTextInsideAMessage)
{
    const TransferResult to = EncryptTextToTransfer(QStringLiteral("meet at noon"), key("abcde"));
    ASSERT_TRUE(to.ok());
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
        {"quoted", DecryptTransferText(QStringLiteral("> ") + good.text, key("abcde")), TransferOutcome::Decode},
        {"cut short", DecryptTransferText(cut, key("abcde")), TransferOutcome::Decode},
        {"no container inside",
         DecryptTransferText(QStringLiteral("Kryzel - include this line\r\n/;F]T(&$@8V]N=&%I;F5R\r\n`\r\n"
                                            "Kryzel - include this line\r\n"),
                             key("abcde")),
         TransferOutcome::Decrypt},
        {"no key to decrypt", DecryptTransferText(good.text, SecretBytes()), TransferOutcome::Decrypt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.result.outcome, c.outcome) << c.what;
        EXPECT_TRUE(c.result.text.isEmpty()) << c.what;
    }
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_EQ(messages.ids(), std::vector<int>());
    EXPECT_TRUE(log.events(QStringLiteral("transfer")).contains(QStringLiteral("from failed decode")));
}

TEST_F(TransferTest, WrongKeyIsNotDetected)
{
    const TransferResult to = EncryptTextToTransfer(QStringLiteral("the plan"), key("abcde"));
    const TransferResult from = DecryptTransferText(to.text, key("vwxyz"));
    ASSERT_TRUE(from.ok());
    EXPECT_NE(from.text, QStringLiteral("the plan"));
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
    for (const Back &b : toText)
        EXPECT_EQ(textFromTransferBytes(b.bytes), b.text) << b.bytes.toHex().toStdString();
}
