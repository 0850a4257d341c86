/*
 * Checks FileIsPresent and FolderIsPresent against one temporary folder that holds each kind of
 * entry, and checks ResolveLongPath against a table. The fixture makes a plain file, a file
 * literally named "*", a folder, links to the file and to the folder, a link to nothing, and a
 * FIFO.
 */
#include "platform/Files.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kryzel;

class FileTests : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path() + QLatin1Char('/');
        ASSERT_TRUE(test::writeAll(root + "file.txt", "x"));
        ASSERT_TRUE(test::writeAll(root + "*", "literal star"));
        ASSERT_TRUE(QDir().mkdir(root + "folder"));
        ASSERT_TRUE(QFile::link(root + "file.txt", root + "filelink"));
        ASSERT_TRUE(QFile::link(root + "folder", root + "folderlink"));
        ASSERT_TRUE(QFile::link(root + "missing", root + "dangling"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(root + "fifo").constData(), 0600), 0);
    }

    QTemporaryDir dir;
    QString root;
};

TEST_F(FileTests, AnswerByKindOfEntry)
{
    // Links count as their target, and a trailing slash still names a folder. "f*" and "?ile.txt"
    // match nothing, which shows names are not expanded as patterns: "*" is true only because a
    // file of that exact name exists. The root, an empty path and device or FIFO entries count as
    // neither file nor folder.
    const struct { QString path; bool file; bool folder; } cases[] = {
        {root + "file.txt", true, false},
        {root + "folder", false, true},
        {root + "folder/", false, true},
        {root + "filelink", true, false},
        {root + "folderlink", false, true},
        {root + "dangling", false, false},
        {root + "missing", false, false},
        {root + "fifo", false, false},
        {root + "*", true, false},
        {root + "f*", false, false},
        {root + "?ile.txt", false, false},
        {QStringLiteral("/"), false, false},
        {QString(), false, false},
        {QStringLiteral("/dev/null"), false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FileIsPresent(c.path), c.file) << c.path.toStdString();
        EXPECT_EQ(FolderIsPresent(c.path), c.folder) << c.path.toStdString();
    }
}

// ResolveLongPath rewrites its argument in place. It drops "." and ".." segments and doubled
// slashes, puts the current folder before relative paths, and turns file URLs into local paths
// with percent escapes decoded. Other URLs and the empty string stay as they are.
TEST(ResolveLongPath, MakesAbsoluteCleanPaths)
{
    // The relative case depends on the working directory, so its expected value is built from it.
    const QString cwd = QDir::currentPath();
    const struct { QString in; QString out; } cases[] = {
        {QStringLiteral("/a/b/../c/./d.kzd"), QStringLiteral("/a/c/d.kzd")},
        {QStringLiteral("/a//b.KZD"), QStringLiteral("/a/b.KZD")},
        {QStringLiteral("rel/x.zip"), cwd + QStringLiteral("/rel/x.zip")},
        {QStringLiteral("file:///tmp/My%20Archive.kzd"), QStringLiteral("/tmp/My Archive.kzd")},
        {QStringLiteral("file:/tmp/a.kzd"), QStringLiteral("/tmp/a.kzd")},
        {QStringLiteral("http://example.invalid/a.kzd"), QStringLiteral("http://example.invalid/a.kzd")},
        {QString(), QString()},
    };
    for (const auto &c : cases) {
        QString p = c.in;
        ResolveLongPath(p);
        EXPECT_EQ(p, c.out) << c.in.toStdString();
    }
}
