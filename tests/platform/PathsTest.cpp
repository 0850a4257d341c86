/*
 * Checks the folder and path helpers. The user folder and the temp folder get mode 0700, and temp
 * files get mode 0600 with names that start with Kry and end in .tmp. A temp folder location that
 * is already a symbolic link makes tempFolder and makeTempFile return empty. comparablePath
 * resolves links and dot segments and keeps letter case. The command-line tests check how
 * argumentPaths and describeNameBytes treat names that are not UTF-8.
 */
#include "platform/Paths.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kryzel;

TEST(Paths, UserFolderFollowsKryzelHomeAndIsPrivate)
{
    test::TestHome home;
    const QString folder = userFolder();
    EXPECT_TRUE(folder.endsWith(QLatin1String("/home/")));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Paths, TempFilesArePrivateAndNamedKryTmp)
{
    QTemporaryDir dir;
    const QByteArray old = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(dir.path()));
    const QString folder = tempFolder();
    const QString file = makeTempFile();
    // TMPDIR is restored before any assertion, so a failed ASSERT does not leave the changed value
    // behind for later tests.
    qputenv("TMPDIR", old);
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(file.startsWith(folder));
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QLatin1String("Kry")));
    EXPECT_TRUE(file.endsWith(QLatin1String(".tmp")));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Paths, TempFolderThatIsALinkIsRefused)
{
    QTemporaryDir dir;
    const QString elsewhere = dir.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkdir(elsewhere));
    // The link takes the name the temp folder would have under TMPDIR, kryzel- followed by the
    // user id, and points at a real folder. Only its being a link can make the calls refuse it.
    const QString planted = dir.path() + QStringLiteral("/kryzel-") + QString::number(::getuid());
    ASSERT_TRUE(QFile::link(elsewhere, planted));
    const QByteArray old = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(dir.path()));
    EXPECT_TRUE(tempFolder().isEmpty());
    EXPECT_TRUE(makeTempFile().isEmpty());
    qputenv("TMPDIR", old);
}

TEST(Paths, ComparablePathKeepsCaseAndResolvesLinks)
{
    QTemporaryDir dir;
    const QString real = dir.path() + QStringLiteral("/Real.KZD");
    ASSERT_TRUE(test::writeAll(real, "x"));
    const QString link = dir.path() + QStringLiteral("/link.kzd");
    ASSERT_TRUE(QFile::link(real, link));
    EXPECT_EQ(comparablePath(link), comparablePath(real));
    EXPECT_TRUE(comparablePath(real).endsWith(QLatin1String("/Real.KZD")));
    // Dot segments are resolved even for a name that does not exist yet.
    EXPECT_EQ(comparablePath(dir.path() + QStringLiteral("/./sub/../New.kzd")),
              comparablePath(dir.path()) + QStringLiteral("/New.kzd"));
}

TEST(CommandLine, ArgumentsThatAreNotUtf8AreKeptApartAsBytes)
{
    // The first argument is the program name and is never returned. The second and fourth
    // arguments are valid UTF-8; the third and fifth are not and come back only as bytes, in their
    // order.
    const char *argv[] = {"Kryzel", "/home/a/Caf\xc3\xa9.kzd", "/home/a/Caf\xe9.kzd", "plain.zip", "\xff"};
    QList<QByteArray> notText;
    EXPECT_EQ(argumentPaths(5, argv, &notText),
              QStringList({QStringLiteral("/home/a/Caf\u00e9.kzd"), QStringLiteral("plain.zip")}));
    EXPECT_EQ(notText, QList<QByteArray>({"/home/a/Caf\xe9.kzd", "\xff"}));
}

TEST(CommandLine, NameBytesAreShownWithTheOddOnesEscaped)
{
    const struct { QByteArray bytes; QString shown; } cases[] = {
        {"plain", "plain"},
        {"Caf\xc3\xa9", QStringLiteral("Caf\u00e9")},
        {"Caf\xe9", "Caf\\xE9"},
        {"\xc3", "\\xC3"},
        {"a\x80z", "a\\x80z"},
        {"\xe2\x82\xac\xfe", QStringLiteral("\u20ac\\xFE")},
    };
    // A lone byte that starts a multi-byte sequence is escaped too. Escapes use uppercase hex.
    for (const auto &c : cases)
        EXPECT_EQ(describeNameBytes(c.bytes), c.shown) << c.bytes.toStdString();
}
