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
    EXPECT_EQ(comparablePath(dir.path() + QStringLiteral("/./sub/../New.kzd")),
              comparablePath(dir.path()) + QStringLiteral("/New.kzd"));
}
