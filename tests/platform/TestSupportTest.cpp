/*
 * Checks two helpers of the test support. Google Test must print Qt strings, string lists and byte
 * arrays as readable quoted text. withoutFileRights must make file modes bind inside its body,
 * also for programs started there, and the caller's own rights must return once the body ends.
 */
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A failing comparison of Qt strings says what the strings were, not their bytes in hex.
TEST(TestSupportTest, QtStringsPrintReadably)
{
    // Pairs what Google Test printed with the text expected.
    struct Case
    {
        std::string printed;
        std::string expected;
    };
    // Bytes that are not printable show as \x escapes, and long byte arrays are cut: 600 'a' print
    // as the first 512, then "... (600 bytes)".
    const Case cases[] = {
        {::testing::PrintToString(QStringLiteral("Grüße \"da\"\n")), "\"Grüße \\\"da\\\"\\n\""},
        {::testing::PrintToString(QString()), "\"\""},
        {::testing::PrintToString(QStringList{QStringLiteral("Click"), QStringLiteral("Close")}),
         "[\"Click\", \"Close\"]"},
        {::testing::PrintToString(QStringList()), "[]"},
        {::testing::PrintToString(QByteArray("PK\x03\x04\xff", 5)), "\"PK\\x03\\x04\\xff\""},
        {::testing::PrintToString(QByteArray(600, 'a')), "\"" + std::string(512, 'a') + "\"... (600 bytes)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.printed, c.expected);
}

// Inside the body a file's mode holds, as root too, and for the programs it starts; the
// caller keeps its own rights.
TEST(TestSupportTest, WithoutFileRightsModesHold)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray readOnly = QFile::encodeName(dir.filePath(QStringLiteral("read-only")));
    const QByteArray closed = QFile::encodeName(dir.filePath(QStringLiteral("closed")));
    ASSERT_TRUE(kryzel::test::writeAll(QFile::decodeName(readOnly), "r"));
    ASSERT_TRUE(kryzel::test::writeAll(QFile::decodeName(closed), "c"));
    // Mode 0400 lets the owner only read, and mode 0 (next line) gives no rights at all.
    ASSERT_EQ(::chmod(readOnly.constData(), 0400), 0);
    ASSERT_EQ(::chmod(closed.constData(), 0), 0);
    kryzel::test::withoutFileRights([&] {
        // errno is cleared so that a value left over from before cannot pass the check.
        errno = 0;
        EXPECT_LT(::open(readOnly.constData(), O_WRONLY | O_CLOEXEC), 0);
        EXPECT_EQ(errno, EACCES);
        errno = 0;
        EXPECT_LT(::open(closed.constData(), O_RDONLY | O_CLOEXEC), 0);
        EXPECT_EQ(errno, EACCES);
        // The shell's redirect must fail too, which shows the limit reaches child processes; its
        // error text is thrown away.
        const std::string write = "sh -c 'echo x > \"" + readOnly.toStdString() + "\"' 2>/dev/null";
        EXPECT_NE(std::system(write.c_str()), 0);
    });
    // The unchanged content shows that nothing was written inside the body.
    EXPECT_EQ(kryzel::test::readAll(QFile::decodeName(readOnly)), QByteArray("r"));
    // Only root could open a 0400 file for writing, so this success shows the caller's rights came
    // back after the body.
    if (::geteuid() == 0) {
        const int fd = ::open(readOnly.constData(), O_WRONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        if (fd >= 0)
            ::close(fd);
    }
}
