/*
 * Checks IniFile through temporary files: lookups ignore the case of section and key names, and
 * defaults apply when the file or key is missing. save() must edit the file rather than rewrite
 * it. It keeps comments, unknown lines, line ends and the bytes of untouched values, adds new keys
 * at the end of their section and new sections at the end of the file, and leaves read-only or
 * oversized files unchanged. It also leaves the result readable and writable by the owner only.
 */
#include "platform/IniFile.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kryzel;
using kryzel::test::readAll;
using kryzel::test::writeAll;

// leadingInteger skips leading blanks, takes an optional sign and digits, stops at the first other
// character and gives 0 when there are no digits. Out-of-range values are clamped to the int
// range.
TEST(LeadingInteger, ParsesLikeTheProfileCall)
{
    // The lowest int is written as -2147483647 - 1 because 2147483648 on its own does not fit in
    // an int.
    const struct { const char *text; int value; } cases[] = {
        {"0", 0}, {"1", 1}, {"25", 25}, {"  7", 7}, {"12abc", 12}, {"abc", 0},
        {"", 0}, {"-3", -3}, {"+4", 4}, {"2 3", 2}, {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(leadingInteger(QString::fromLatin1(c.text)), c.value) << c.text;
}

class IniFileTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path() const { return dir.path() + QStringLiteral("/t.ini"); }
};

TEST_F(IniFileTest, MissingFileGivesDefaults)
{
    IniFile ini(path());
    // load() fails for a missing file, yet reads still return the given defaults.
    EXPECT_FALSE(ini.load());
    EXPECT_EQ(ini.readInteger("State", "Passes", 2), 2);
    EXPECT_EQ(ini.readString("State", "Name", "."), QStringLiteral("."));
}

TEST_F(IniFileTest, NamesAreCaseBlindAndValuesTrimmed)
{
    // Names are stored in mixed case, key and value are padded with blanks, and the quotes around
    // a value are expected to be gone on read.
    ASSERT_TRUE(writeAll(path(), "[sTaTe]\r\n  PASSES = 25 \r\nname=\"quoted value\"\r\n"));
    IniFile ini(path());
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.readInteger("State", "passes", 2), 25);
    EXPECT_EQ(ini.readString("STATE", "Name", ""), QStringLiteral("quoted value"));
    EXPECT_TRUE(ini.hasKey("state", "NAME"));
}

TEST_F(IniFileTest, WriteKeepsOtherLinesAndPositions)
{
    const QByteArray before =
        "; comment\n[Other]\nx=1\nodd line\n[State]\nHints=0\n\n[TipOfTheDay]\nCurrentTip=10003\n";
    ASSERT_TRUE(writeAll(path(), before));
    IniFile ini(path());
    ASSERT_TRUE(ini.load());
    // "HINTS" matches the existing "Hints" line, which is edited in place and keeps its spelling.
    // Tray is new and goes after the last key of [State], before the blank line. [New] is appended
    // at the end after a blank line.
    ini.writeString("state", "HINTS", "1");
    ini.writeString("State", "Tray", "0");
    ini.writeString("New", "k", "v");
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(readAll(path()),
              QByteArray("; comment\n[Other]\nx=1\nodd line\n[State]\nHints=1\nTray=0\n\n"
                         "[TipOfTheDay]\nCurrentTip=10003\n\n[New]\nk=v\n"));
}

TEST_F(IniFileTest, CrLfFilesStayCrLf)
{
    ASSERT_TRUE(writeAll(path(), "[State]\r\nA=1\r\n"));
    IniFile ini(path());
    ASSERT_TRUE(ini.load());
    ini.writeString("State", "B", "2");
    ASSERT_TRUE(ini.save());
    // The added key takes the CRLF line end the file already uses.
    EXPECT_EQ(readAll(path()), QByteArray("[State]\r\nA=1\r\nB=2\r\n"));
}

TEST_F(IniFileTest, ReadOnlyFileIsNotReplaced)
{
    ASSERT_TRUE(writeAll(path(), "[State]\nA=1\n"));
    QFile::setPermissions(path(), QFileDevice::ReadOwner);
    test::withoutFileRights([&] {
        IniFile ini(path());
        ASSERT_TRUE(ini.load());
        ini.writeString("State", "A", "2");
        // This is asserted first, so a failed save is judged only on a file this process cannot
        // write.
        ASSERT_FALSE(QFileInfo(path()).isWritable());
        EXPECT_FALSE(ini.save());
        EXPECT_EQ(readAll(path()), QByteArray("[State]\nA=1\n"));
    });
}

TEST_F(IniFileTest, ValueWithLineBreakStaysOneLine)
{
    IniFile ini(path());
    ini.writeString("S", "k", "a\nInjected=1");
    ASSERT_TRUE(ini.save());
    IniFile again(path());
    ASSERT_TRUE(again.load());
    // After a reload, no separate Injected key may appear, so save must not write the line break
    // raw.
    EXPECT_FALSE(again.hasKey("S", "Injected"));
}

TEST_F(IniFileTest, LongValueIsCutOnRead)
{
    ASSERT_TRUE(writeAll(path(), "[S]\nk=" + QByteArray(300, 'x') + "\n"));
    IniFile ini(path());
    ASSERT_TRUE(ini.load());
    // readString's last argument caps the length, so the 300-byte value comes back as its first
    // 259 characters.
    EXPECT_EQ(ini.readString("S", "k", "", 259).size(), 259);
}

TEST_F(IniFileTest, RemoveSectionAndKeys)
{
    ASSERT_TRUE(writeAll(path(), "[A]\nx=1\ny=2\n[B]\nz=3\n"));
    IniFile ini(path());
    ASSERT_TRUE(ini.load());
    // Keys come in file order with their stored case, even though the section was asked for as
    // "a".
    EXPECT_EQ(ini.keys("a"), QStringList({"x", "y"}));
    ini.removeKey("A", "X");
    ini.removeSection("b");
    ASSERT_TRUE(ini.save());
    // Removing [B] drops its header and its key. "X" matches the stored "x".
    EXPECT_EQ(readAll(path()), QByteArray("[A]\ny=2\n"));
}

TEST_F(IniFileTest, FileTooLargeToReadWholeIsNeverWrittenBackCut)
{
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[State]\nPasses=3\n");
        // The file is padded with zero bytes to 17 MiB after its two text lines. load() still
        // finds Passes, but save() must refuse rather than write back a cut file.
        ASSERT_TRUE(f.resize(17 * 1024 * 1024));
    }
    IniFile ini(path());
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.readInteger("State", "Passes", 2), 3);
    ini.writeString("State", "Passes", "4");
    EXPECT_FALSE(ini.save());
    EXPECT_EQ(QFileInfo(path()).size(), 17 * 1024 * 1024);
}

TEST_F(IniFileTest, SavedFileIsTheOwnersAloneWhateverItWasBefore)
{
    // It may hold the zip password setting.
    for (const bool existed : {false, true}) {
        // The first round starts with no file and the second with a group- and world-readable one.
        // Either way the saved mode must be 0600.
        QFile::remove(path());
        if (existed) {
            ASSERT_TRUE(writeAll(path(), "[State]\nPasses=2\n"));
            QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                              | QFileDevice::ReadOther);
        }
        IniFile ini(path());
        // The load result is ignored because in the first round there is no file.
        ini.load();
        ini.writeString("State", "ZipPassword", "secret");
        ASSERT_TRUE(ini.save());
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << existed;
    }
}

// Lines and values the program does not change come back as the bytes they were; a
// value that is not UTF-8 reads as Windows-1252.
TEST_F(IniFileTest, BytesItDoesNotChangeComeBackAsTheyWere)
{
    // Example: the byte E9 reads as é. Writing è makes it a changed value, stored as the UTF-8
    // bytes C3 A8, while values that are not changed keep their original bytes.
    const struct {
        const char *name;
        QByteArray before;
        QString readValue;   // [State] Name, as read
        QString writeValue;  // written back (empty: nothing written)
        QByteArray after;
    } cases[] = {
        {"Latin-1 in a foreign section",
         "[Other]\nCaf\xe9=cr\xe8me\n[State]\nName=x\n", "x", "y",
         "[Other]\nCaf\xe9=cr\xe8me\n[State]\nName=y\n"},
        {"Latin-1 value written back unchanged",
         "[State]\nName=M\xfcller\n", QStringLiteral("M\u00fcller"), QStringLiteral("M\u00fcller"),
         "[State]\nName=M\xfcller\n"},
        {"Windows-1252 only character", "[State]\nName=\x80uro\n", QStringLiteral("\u20acuro"),
         QStringLiteral("\u20acuro"), "[State]\nName=\x80uro\n"},
        {"UTF-8 value", "[State]\nName=M\xc3\xbcller\n", QStringLiteral("M\u00fcller"),
         QStringLiteral("M\u00fcller"), "[State]\nName=M\xc3\xbcller\n"},
        {"blanks around an unchanged value", "[State]\nName = v \n", "v", "v",
         "[State]\nName = v \n"},
        {"changed Latin-1 value is written as UTF-8", "[State]\nName=\xe9\n", QStringLiteral("\u00e9"),
         QStringLiteral("\u00e8"), "[State]\nName=\xc3\xa8\n"},
        {"no line end at the end", "[State]\nName=v", "v", "v", "[State]\nName=v"},
        {"appending after a last line without line end", "[State]\nOld=1", "", "v",
         "[State]\nOld=1\nName=v\n"},
        {"mixed line ends kept", "[A]\r\nx=1\n[State]\r\nName=v\r\n", "v", "w",
         "[A]\r\nx=1\n[State]\r\nName=w\r\n"},
        {"odd bytes in a comment", "; \xff\xfe junk\n[State]\nName=v\n", "v", "w",
         "; \xff\xfe junk\n[State]\nName=w\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeAll(path(), c.before));
        IniFile ini(path());
        ASSERT_TRUE(ini.load());
        EXPECT_EQ(ini.readString("State", "Name", ""), c.readValue);
        // An empty writeValue means the case only loads and saves.
        if (!c.writeValue.isEmpty())
            ini.writeString("State", "Name", c.writeValue);
        ASSERT_TRUE(ini.save());
        EXPECT_EQ(readAll(path()), c.after);
    }
}
