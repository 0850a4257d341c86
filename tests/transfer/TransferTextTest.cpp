/*
 * Checks the text form that UUEncodeFile writes and UUDecodeFile reads back: the exact layout of
 * its lines, round trips compared with an independent Python script, how the decoder copes with
 * mail quoting and changed line ends, refusal of data past a container's declared size, and
 * reporting when a file cannot be opened or written. Each test works in its own QTemporaryDir and
 * passes data through files named there. A MessageRecorder collects the message ids the functions
 * raise, so a case can require none or an exact list. encode and decode reuse fixed file names, so
 * each call overwrites the files of the previous one.
 */
#include "transfer/TransferText.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace kryzel;

namespace {

// The line that opens and closes every encoded form. Tests build expected forms and decoder inputs
// around it, and strip it before checking that the rest holds no space.
const QByteArray kMarker = "Kryzel - include this line\r\n";

// Bytes in 0..255 from a seeded generator, so a given size and seed give the same data on every
// run.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (char &c : data)
        c = char(gen.bounded(256));
    return data;
}

// Every line of a text with a quote prefix in front, as a mail reply gives it.
QByteArray quoted(const QByteArray &prefix, const QByteArray &text)
{
    QByteArray out;
    // Only '\n' splits, so a line keeps any '\r' before it. Empty pieces, including the one after
    // a final '\n', are dropped, so the result ends in '\n' whenever it is not empty.
    for (const QByteArray &line : text.split('\n')) {
        if (!line.isEmpty())
            out += prefix + line + '\n';
    }
    return out;
}

class TransferTextTest : public ::testing::Test
{
protected:
    // Every test needs its folder, so the test stops at once if the folder could not be made.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Paths are always inside the test's own folder, so nothing outside it is touched.
    QString file(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }

    // Writes the data to "src" and encodes it into "form". A failed encode is recorded but the
    // form is still returned, so the caller's comparison shows what was written.
    QByteArray encode(const QByteArray &data)
    {
        test::writeAll(file(QStringLiteral("src")), data);
        EXPECT_TRUE(UUEncodeFile(file(QStringLiteral("src")), file(QStringLiteral("form"))));
        return test::readAll(file(QStringLiteral("form")));
    }

    // Whether a text decoded, and the bytes written for it.
    bool decode(const QByteArray &text, QByteArray *bytes = nullptr)
    {
        // The output file is read even when decoding fails, because cases check what partial
        // output was left behind.
        test::writeAll(file(QStringLiteral("text")), text);
        const bool decoded = UUDecodeFile(file(QStringLiteral("text")), file(QStringLiteral("out")));
        if (bytes)
            *bytes = test::readAll(file(QStringLiteral("out")));
        return decoded;
    }

    // Runs the independent Python reading; empty when python3 is missing.
    QStringList oracle(const QStringList &jobs)
    {
        // Returns an empty list when python3 is missing, does not start, times out or exits with
        // an error. In the last two cases a test failure with its stderr is also recorded.
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            return {};
        QProcess p;
        p.start(python, {QStringLiteral(KRYZEL_UU_ORACLE)});
        if (!p.waitForStarted())
            return {};
        // One job per line. Closing the write channel gives the script its end of input.
        p.write(jobs.join(QLatin1Char('\n')).toUtf8() + '\n');
        p.closeWriteChannel();
        // 120 s covers the two jobs for each of the roughly 1 MB sizes.
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            ADD_FAILURE() << p.readAllStandardError().toStdString();
            return {};
        }
        // SkipEmptyParts drops the piece after the final newline, so the answers line up one for
        // one with the jobs.
        return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Fresh for each test; removed with the fixture.
    QTemporaryDir dir;
    // Records the ids of the messages raised during the test; cleared by cases that check their
    // own list.
    test::MessageRecorder messages;
};

} // namespace

// Sizes around the line length and the encoder's read chunk (23301 lines of 45 bytes).
TEST_F(TransferTextTest, AgreesWithBinasciiBothWays)
{
    // 0 is empty input; 1 to 3 fill part of a group; 44, 45 and 46 lie on either side of one
    // 45-byte line; 45 * 23301 = 1,048,545 exactly fills the read chunk, and adding 46 spills one
    // full line and one byte past it.
    const qsizetype sizes[] = {0, 1, 2, 3, 44, 45, 46, 90, 1000, 45 * 23301, 45 * 23301 + 46};
    QStringList jobs;
    for (qsizetype size : sizes) {
        const QString n = QString::number(size);
        // Seeding with size + 7 gives each size different data.
        const QByteArray data = randomBytes(size, quint32(size) + 7);
        test::writeAll(file(QStringLiteral("data") + n), data);
        // The round trip through our own encoder and decoder is checked first, so it still runs
        // when python3 is missing.
        ASSERT_TRUE(UUEncodeFile(file(QStringLiteral("data") + n), file(QStringLiteral("ours") + n)));
        ASSERT_TRUE(UUDecodeFile(file(QStringLiteral("ours") + n), file(QStringLiteral("back") + n)));
        EXPECT_EQ(test::readAll(file(QStringLiteral("back") + n)), data) << "size " << size;
        // The script encodes the same data into "theirs" and decodes our form into "read", so each
        // direction is compared independently.
        jobs << QStringLiteral("encode %1 %2").arg(file(QStringLiteral("data") + n), file(QStringLiteral("theirs") + n))
             << QStringLiteral("decode %1 %2").arg(file(QStringLiteral("ours") + n), file(QStringLiteral("read") + n));
    }
    // Successful encodes and decodes raise no message.
    EXPECT_TRUE(messages.ids().empty());
    const QStringList answers = oracle(jobs);
    if (answers.isEmpty())
        GTEST_SKIP() << "python3 is not available";
    // Every job must answer "ok", in order.
    ASSERT_EQ(answers, QStringList(jobs.size(), QStringLiteral("ok")));
    for (qsizetype size : sizes) {
        const QString n = QString::number(size);
        const QByteArray ours = test::readAll(file(QStringLiteral("ours") + n));
        // Both encoders must produce identical bytes, including line ends and marker lines.
        EXPECT_EQ(ours, test::readAll(file(QStringLiteral("theirs") + n))) << "size " << size;
        EXPECT_EQ(test::readAll(file(QStringLiteral("read") + n)), test::readAll(file(QStringLiteral("data") + n)))
            << "size " << size;
        // A six-bit group of 0 is written as '`' rather than a space. So, apart from the marker
        // lines, the form holds no space, which the decoder reads as the end of the data.
        EXPECT_FALSE(QByteArray(ours).replace(kMarker, "").contains(' ')) << "size " << size;
    }
}

TEST_F(TransferTextTest, LaysOutTheWorkedExamples)
{
    // data is the input; lines are the data lines expected between the opening marker and the
    // closing "`" line.
    struct Case
    {
        QByteArray data;
        QByteArray lines;
    } cases[] = {
        {QByteArray(), QByteArray()},
        {"abc", "#86)C\r\n"},
        {QByteArray(3, '\0'), "#````\r\n"},
        {QByteArray(45, '\xFF'), "M" + QByteArray(60, '_') + "\r\n"},
        {QByteArray(46, '\0'), "M" + QByteArray(60, '`') + "\r\n!````\r\n"},
    };
    // Worked example: "abc" is 0x61 0x62 0x63. Its six-bit groups are 24, 22, 9 and 35; adding 32
    // gives "86)C", and the length character '#' is 32 + 3. Three zero bytes give groups of 0,
    // written as '`'. 45 bytes of 0xFF give groups of 63, written as '_', under 'M' (32 + 45). 46
    // bytes make one full line and a line led by '!' (32 + 1), padded to a whole group.
    for (const Case &c : cases) {
        EXPECT_EQ(encode(c.data), kMarker + c.lines + "`\r\n" + kMarker) << c.data.size() << " bytes";
    }
    // Every byte value: the form never holds a space, a full line is 63 bytes.
    QByteArray all;
    // 256 byte values repeated 3 times make 768 bytes, so the form has several full lines.
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    const QByteArray form = encode(all.repeated(3));
    EXPECT_FALSE(QByteArray(form).replace(kMarker, "").contains(' '));
    // Measured from the end of the opening marker to the first CR LF, plus 2 for the CR LF: 'M',
    // 60 characters and CR LF make 63 bytes.
    EXPECT_EQ(form.indexOf("\r\n", kMarker.size()) - kMarker.size() + 2, 63);
}

TEST_F(TransferTextTest, DecoderFollowsTheLinesRules)
{
    const QByteArray abc = "#86)C\r\n";
    // The zero-length "`" line ends the data; the marker after it closes the form.
    const QByteArray tail = "`\r\n" + kMarker;
    // decoded is the expected result and bytes the exact output afterwards. On failure, lines
    // decoded before the damage stay written: a cut inside the second line leaves "abc". In the
    // quoted cases the prefix found before the marker must lead every following line. The last
    // case is 5 Mi lines of "M\r\n", 15 MiB of text whose lines each claim 45 bytes; it must fail
    // with nothing written.
    struct Case
    {
        const char *what;
        QByteArray text;
        bool decoded;
        QByteArray bytes;
    } cases[] = {
        {"text around it", "Dear Bob,\r\nsee below\r\n" + kMarker + abc + tail + "Regards\r\n", true, "abc"},
        {"second form ignored", kMarker + abc + tail + kMarker + "#86)D\r\n" + tail, true, "abc"},
        {"closing line needs only Kry", kMarker + abc + "`\r\nKryptonite", true, "abc"},
        {"space ends the data", kMarker + abc + " \r\n" + kMarker, true, "abc"},
        {"LF line ends",
         "hello\n" + QByteArray(kMarker).replace("\r\n", "\n") + "#86)C\n`\nKryzel - include this line\n", true, "abc"},
        {"marker after a 1023-character piece", QByteArray(1023, 'x') + kMarker + abc + tail, true, "abc"},
        {"no marker", abc + tail, false, ""},
        {"marker without its line end", "Kryzel - include this line", false, ""},
        {"cut inside the data", kMarker + abc + "#86)", false, "abc"},
        {"no closing line", kMarker + abc + "`\r\n", false, "abc"},
        {"wrong closing line", kMarker + abc + "`\r\nKrz\r\n", false, "abc"},
        {"empty text", QByteArray(), false, ""},
        // Mail forms: a quote prefix on every line, trailing blanks on the marker
        // lines, CR CR LF.
        {"quoted", quoted("> ", kMarker + abc + tail), true, "abc"},
        {"quoted twice, LF line ends", quoted(">> ", "Kryzel - include this line\n#86)C\n`\nKryzel - include this line\n"),
         true, "abc"},
        {"quoted without a space", quoted(">", kMarker + abc + tail), true, "abc"},
        {"marker with trailing blanks", "Kryzel - include this line \t \r\n" + abc + "`\r\nKryzel - include this line  \r\n",
         true, "abc"},
        {"CR CR LF line ends", QByteArray(kMarker + abc + tail).replace("\r\n", "\r\r\n"), true, "abc"},
        {"quoted, trailing blanks, CR CR LF",
         quoted("> ", "Kryzel - include this line  \r\r\n#86)C\r\r\n`\r\r\nKryzel - include this line\r\r\n"), true,
         "abc"},
        {"only the marker quoted", "> " + kMarker + abc + tail, false, ""},
        {"a data line without the prefix", "> " + kMarker + "> " + abc + abc + "> " + tail, false, "abc"},
        {"text before the marker", "Kryzel - include this line, please\r\n" + abc + tail, false, ""},
        // A data line shorter than its length character calls for is damage: nothing of
        // it is written, and the output never outgrows the text.
        {"short line", kMarker + "M\r\n" + tail, false, ""},
        {"line wrapped by a mailer", kMarker + "M" + QByteArray(40, 'A') + "\r\n" + QByteArray(20, 'A') + "\r\n" + tail, false,
         ""},
        {"last group cut", kMarker + "#86)\r\n" + tail, false, ""},
        {"blank line", kMarker + abc + "\r\n" + tail, false, "abc"},
        {"15 MB of short lines", kMarker + QByteArray("M\r\n").repeated(5 << 20) + tail, false, ""},
    };
    for (const Case &c : cases) {
        QByteArray bytes;
        EXPECT_EQ(decode(c.text, &bytes), c.decoded) << c.what;
        EXPECT_EQ(bytes, c.bytes) << c.what;
    }
    // No case raises a message, whether it succeeds or fails.
    EXPECT_TRUE(messages.ids().empty());
}

namespace {

// A container's bytes as its header lays them out (the blocks are not deciphered here).
QByteArray containerBytes(const QByteArray &name, quint32 plainLength, quint32 seed)
{
    // Little-endian, lowest byte first.
    const auto le32 = [](quint32 v) {
        QByteArray out;
        for (int i = 0; i < 4; ++i)
            out += char((v >> (8 * i)) & 0xFF);
        return out;
    };
    // Layout: "Kryzel3", the name length, the name, the plain length, then random blocks of the
    // plain length rounded up to a multiple of 8. A plain length of 12 gives 16 bytes of blocks,
    // and 90 gives 96.
    return "Kryzel3" + le32(quint32(name.size())) + name + le32(plainLength)
        + randomBytes(qsizetype((plainLength + 7) / 8 * 8), seed);
}

} // namespace

// Data past the size the container's header declares is refused as damage before any
// of it is written: the output never holds more than the container.
TEST_F(TransferTextTest, DataPastTheDeclaredContainerIsRefused)
{
    const QByteArray small = containerBytes("Kry0.tmp", 12, 1);      // 35 bytes: one line
    // This header is 7 + 4 + 100 + 4 = 115 bytes, past two 45-byte data lines, so the declared
    // size is read across line boundaries.
    const QByteArray longName = containerBytes(QByteArray(100, 'n'), 90, 2);   // header over three lines
    // A data line claiming 45 bytes, with 60 characters; 63 bytes with CR LF.
    const QByteArray fullLine = "M" + QByteArray(60, 'A') + "\r\n";
    // The form of some bytes with extra lines put in before its closing lines.
    const auto withExtra = [&](const QByteArray &bytes, const QByteArray &extra) {
        QByteArray form = encode(bytes);
        // Inserts before the last 3 + kMarker.size() bytes, which are the "`\r\n" line and the
        // closing marker, so the extra lines sit inside the data.
        form.insert(form.size() - kMarker.size() - 3, extra);
        return form;
    };
    // Only data beyond the declared size is refused, with message 1196. A text shorter than
    // declared still decodes. Data without the "Kryzel3" header is not measured, so extra lines
    // after "plain" decode.
    struct Case
    {
        const char *what;
        QByteArray text;
        bool decoded;
        QByteArray bytes;    // the most the output may hold
        // The exact message ids expected, in order.
        std::vector<int> messages;
    } cases[] = {
        {"the container alone", encode(small), true, small, {}},
        {"a long name alone", encode(longName), true, longName, {}},
        {"one full line more", withExtra(small, fullLine), false, small, {1196}},
        {"4 MB of full lines more", withExtra(small, fullLine.repeated(100000)), false, small, {1196}},
        {"a long name, lines more", withExtra(longName, fullLine.repeated(3)), false, longName, {1196}},
        {"one byte more in its last line", encode(small + "x"), false, small, {1196}},
        {"cut short is left to the decryption", encode(small.left(30)), true, small.left(30), {}},
        {"no container: not measured", withExtra("plain", fullLine), true, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so each case's message list stands alone.
        messages.clear();
        QByteArray bytes;
        EXPECT_EQ(decode(c.text, &bytes), c.decoded);
        // An empty bound means the case is not measured. Otherwise the output may be no longer
        // than the container and must be a prefix of it.
        if (!c.bytes.isEmpty()) {
            EXPECT_LE(bytes.size(), c.bytes.size());
            EXPECT_TRUE(c.bytes.startsWith(bytes));
        }
        EXPECT_EQ(messages.ids(), c.messages);
    }
}

// Junk of every kind: no crash, no hang, no message, failure.
TEST_F(TransferTextTest, JunkFailsQuietly)
{
    // 50 MiB of random bytes with no marker line to start from.
    QByteArray junk = randomBytes(50 << 20, 1);
    EXPECT_FALSE(decode(junk));
    EXPECT_FALSE(decode(kMarker + randomBytes(1 << 20, 2)));
    // Every '\n' is replaced, so after the marker the whole 4 MiB forms a single line.
    junk = randomBytes(4 << 20, 3);
    junk.replace('\n', 'x');
    EXPECT_FALSE(decode(kMarker + junk)); // one endless line: read in pieces
    // None of the junk raises a message.
    EXPECT_TRUE(messages.ids().empty());
}

TEST_F(TransferTextTest, FilesThatCannotBeOpenedAreReported)
{
    const QString src = file(QStringLiteral("src"));
    test::writeAll(src, "abc");
    const QString fifo = file(QStringLiteral("fifo"));
    // A FIFO with no writer, so opening it for reading would wait for a writer; the case shows the
    // functions report it and return.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case
    {
        const char *what;
        QString source;
        QString target;
    } cases[] = {
        {"missing source", file(QStringLiteral("missing")), file(QStringLiteral("t"))},
        {"source is a FIFO", fifo, file(QStringLiteral("t"))},
        {"source is a folder", dir.path(), file(QStringLiteral("t"))},
        {"target in a missing folder", src, file(QStringLiteral("none/t"))},
        {"target is the source", src, src},
    };
    for (const Case &c : cases) {
        messages.clear();
        EXPECT_FALSE(UUEncodeFile(c.source, c.target)) << c.what;
        EXPECT_FALSE(UUDecodeFile(c.source, c.target)) << c.what;
        // For every case, the two calls together raise exactly 1178 and then 1181.
        EXPECT_EQ(messages.ids(), (std::vector<int>{1178, 1181})) << c.what;
    }
    // Even when the target names the source, the source keeps its bytes.
    EXPECT_EQ(test::readAll(src), "abc");
}

// A write that fails (here: the file size limit) is a failure, never a damaged success.
TEST_F(TransferTextTest, WriteFailureIsReported)
{
    // 200000 bytes encode to 4445 lines of 63 bytes, about 280000 bytes, and decode back to
    // 200000. Both exceed the 100000-byte limit set below.
    const QByteArray data = randomBytes(200000, 9);
    test::writeAll(file(QStringLiteral("big")), data);
    ASSERT_TRUE(UUEncodeFile(file(QStringLiteral("big")), file(QStringLiteral("form"))));

    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process when a write passes RLIMIT_FSIZE; with it ignored, the
    // write instead fails with an error the code must report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool encoded = UUEncodeFile(file(QStringLiteral("big")), file(QStringLiteral("form2")));
    const bool decoded = UUDecodeFile(file(QStringLiteral("form")), file(QStringLiteral("back")));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(encoded);
    EXPECT_FALSE(decoded);
    // The encode and the decode each fail, and together they raise exactly these two ids in this
    // order.
    EXPECT_EQ(messages.ids(), (std::vector<int>{1178, 1181}));
}
