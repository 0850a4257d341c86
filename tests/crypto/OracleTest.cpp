/*
 * Checks the cipher and container code against the Python script named by KRYZEL_CONTAINER_ORACLE,
 * feeding it text jobs and comparing its replies with this code's own results. runOracle writes
 * one job per line to the script's standard input and returns its output lines; the tests read
 * reply i as the answer to job i. An empty reply list makes a test skip. One test compares the
 * full key schedule for each key in kKeys. The other encrypts and decrypts files in both
 * directions and compares the bytes.
 */
#include "crypto/Cipher.h"
#include "crypto/EncryptedContainer.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace kryzel;

// Cross-checks against container_oracle.py, a plain second implementation of the
// cipher (with its own computation of pi) and of the container format.
namespace {

// Returns an empty list when python3 cannot be found or the process does not start. A timeout or a
// non-zero exit also returns an empty list, after recording a test failure that carries the
// script's standard error text.
QStringList runOracle(const QStringList &jobs)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return {};
    QProcess process;
    process.start(python, {QStringLiteral(KRYZEL_CONTAINER_ORACLE)});
    if (!process.waitForStarted())
        return {};
    // The trailing newline ends the last job. Closing the write channel then gives the script end
    // of input, so it can finish and exit.
    process.write(jobs.join(QLatin1Char('\n')).toUtf8() + '\n');
    process.closeWriteChannel();
    // Allows up to 300000 ms, five minutes, for the whole batch of jobs.
    if (!process.waitForFinished(300000) || process.exitCode() != 0) {
        ADD_FAILURE() << process.readAllStandardError().toStdString();
        return {};
    }
    // SkipEmptyParts drops blank lines, so the final newline of the output adds no empty answer.
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The keys cover plain text, a zero byte among high and low byte values, a one-byte key, and a
// 144-byte key made of 140 repeated bytes plus "tail".
const QByteArray kKeys[] = {
    QByteArray("Kryzel"), QByteArray("\x80\x7F\xFF\x00\x81", 5), QByteArray("\xF0", 1),
    QByteArray("ab\xC9\x01", 4), QByteArray(140, '\x9D') + "tail",
};

} // namespace

TEST(Oracle, SchedulesAgreeInEveryWord)
{
    QStringList jobs;
    for (const QByteArray &key : kKeys)
        jobs << QStringLiteral("schedule ") + QString::fromLatin1(key.toHex());
    const QStringList answers = runOracle(jobs);
    if (answers.isEmpty())
        GTEST_SKIP() << "python3 is not available";
    ASSERT_EQ(answers.size(), jobs.size());
    for (int i = 0; i < answers.size(); ++i) {
        CipherState s;
        s.SetCipherKey(reinterpret_cast<const unsigned char *>(kKeys[i].constData()), int(kKeys[i].size()));
        // The local schedule is written in the layout the answer is compared against: every P word
        // first, then each S box in turn, each word as eight zero-padded hex digits joined by
        // single spaces.
        QStringList ours;
        for (std::uint32_t w : s.P)
            ours << QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
        for (const auto &box : s.S)
            for (std::uint32_t w : box)
                ours << QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
        EXPECT_EQ(answers[i].toStdString(), ours.join(QLatin1Char(' ')).toStdString()) << "key " << i;
    }
}

TEST(Oracle, ContainersAgreeBothWays)
{
    test::TestHome home;
    // Five keys times four sizes give 20 items, and each item adds two jobs, so 40 jobs in all.
    const int sizes[] = {1, 8, 13, 1000};
    QStringList jobs;
    struct Item { QByteArray key, plain; QString source, ours, theirs, theirPlain, ourPlain; };
    std::vector<Item> items;
    for (const QByteArray &key : kKeys) {
        for (int size : sizes) {
            const int n = int(items.size());
            Item item;
            item.key = key;
            for (int i = 0; i < size; ++i)
                item.plain.append(char((i * 31 + n * 7) & 0xFF));
            item.source = home.file(QStringLiteral("Kry%1.tmp").arg(n));
            item.ours = home.file(QStringLiteral("ours%1").arg(n));
            item.theirs = home.file(QStringLiteral("theirs%1").arg(n));
            item.theirPlain = home.file(QStringLiteral("theirplain%1").arg(n));
            item.ourPlain = home.file(QStringLiteral("ourplain%1").arg(n));
            ASSERT_TRUE(test::writeAll(item.source, item.plain));
            ASSERT_TRUE(EncryptFileToContainer(item.source, item.ours,
                                             reinterpret_cast<const unsigned char *>(key.constData()),
                                             int(key.size())));
            const QString hex = QString::fromLatin1(key.toHex());
            // The oracle decrypts the container made here into theirPlain, and it encrypts the
            // same source file into its own container, theirs.
            jobs << QStringLiteral("decrypt %1 %2 %3").arg(hex, item.ours, item.theirPlain)
                 << QStringLiteral("encrypt %1 %2 %3").arg(hex, item.source, item.theirs);
            items.push_back(item);
        }
    }
    const QStringList answers = runOracle(jobs);
    if (answers.isEmpty())
        GTEST_SKIP() << "python3 is not available";
    // Every job must answer "0", and there must be exactly one answer per job.
    ASSERT_EQ(answers, QStringList(jobs.size(), QStringLiteral("0")));
    for (const Item &item : items) {
        SCOPED_TRACE(item.source.toStdString());
        EXPECT_TRUE(test::readAll(item.theirPlain) == item.plain);
        // Both sides must write byte-identical containers for the same key and the same source.
        EXPECT_TRUE(test::readAll(item.theirs) == test::readAll(item.ours));
        // Completes the round trip: the local decrypter must turn the oracle's container back into
        // the original plaintext.
        ASSERT_TRUE(DecryptContainerToFile(item.theirs, item.ourPlain,
                                         reinterpret_cast<const unsigned char *>(item.key.constData()),
                                         int(item.key.size())));
        EXPECT_TRUE(test::readAll(item.ourPlain) == item.plain);
    }
}
