/*
 * Checks readSettings and writeSettings, which move a Settings struct to and from the [State] and
 * [Support] sections of an IniFile. The tests cover the defaults for a missing or garbage file,
 * the fifteen [State] keys in fixed order, a round trip of each switch, and how odd values are
 * read and written back. They also cover the cut on SmartCardName, case-blind names with other
 * sections kept, bytes that are not UTF-8, and ZipPassword being read but never written.
 */
#include "platform/IniFile.h"
#include "platform/Settings.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace kryzel;
using kryzel::test::readAll;
using kryzel::test::writeAll;

namespace {

// The written file must list the keys in this order, and the values array below pairs with it by
// index.
const char *const kKeysInOrder[] = {
    "Hints", "Tray", "Tempest", "Details", "DeleteAfterUse", "International", "Shredder", "Passes",
    "Beep", "MessageWindow", "SmartCardName", "Sound", "ShowHelpWindow", "SortColumn", "ReverseSort",
};

// The load result is ignored, so a missing or unreadable file yields the defaults.
Settings readFrom(const QString &path)
{
    IniFile ini(path);
    ini.load();
    Settings s;
    readSettings(ini, s);
    return s;
}

class SettingsFile : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path() const { return dir.path() + QStringLiteral("/Kryzel.ini"); }
};

} // namespace

TEST_F(SettingsFile, MissingFileGivesDefaultsAndWritesAllFifteenInOrder)
{
    const Settings s = readFrom(path());
    EXPECT_TRUE(s.Hints);
    EXPECT_TRUE(s.Tray);
    EXPECT_TRUE(s.Details);
    EXPECT_TRUE(s.Beep);
    EXPECT_TRUE(s.MessageWindow);
    EXPECT_TRUE(s.Sound);
    EXPECT_TRUE(s.ShowHelpWindow);
    EXPECT_FALSE(s.DeleteAfterUse);
    EXPECT_FALSE(s.Shredder);
    EXPECT_FALSE(s.Tempest);
    EXPECT_FALSE(s.ReverseSort);
    EXPECT_EQ(s.Passes.load(), 2);
    EXPECT_EQ(s.SortColumn, 0);
    EXPECT_EQ(s.SmartCardName, QStringLiteral("."));
    EXPECT_TRUE(s.International);

    IniFile ini(path());
    // The file does not exist yet, so save() creates it with [State] first and then [Support]
    // after a blank line.
    writeSettings(ini, s);
    ASSERT_TRUE(ini.save());
    QByteArray expected = "[State]\n";
    const char *const values[] = {"1", "1", "0", "1", "0", "1", "0", "2", "1", "1", ".", "1", "1", "0", "0"};
    for (int i = 0; i < 15; ++i)
        expected += QByteArray(kKeysInOrder[i]) + "=" + values[i] + "\n";
    // The support addresses sit in a section of their own, under the reserved domain.
    expected += "\n[Support]\nHelpEmail=support@kryzel.example\nHelpWeb=https://kryzel.example/\n";
    EXPECT_EQ(readAll(path()), expected);
}

TEST_F(SettingsFile, SupportAddressesAreReadFromTheirOwnSection)
{
    // A HelpEmail under [State] is ignored, and the one under [Support] is trimmed. HelpWeb is
    // absent, so it falls back to defaultHelpWeb().
    ASSERT_TRUE(writeAll(path(), "[State]\nHelpEmail=wrong@place\n[Support]\nHelpEmail= help@kryzel.example \n"));
    const Settings s = readFrom(path());
    EXPECT_EQ(s.HelpEmail, QStringLiteral("help@kryzel.example"));
    EXPECT_EQ(s.HelpWeb, defaultHelpWeb());
    IniFile ini(path());
    ASSERT_TRUE(ini.load());
    writeSettings(ini, s);
    EXPECT_EQ(ini.keys(QStringLiteral("Support")), QStringList({"HelpEmail", "HelpWeb"}));
    EXPECT_EQ(ini.keys(QStringLiteral("State")).count(QStringLiteral("HelpWeb")), 0);
}

// Every switch flipped away from its default survives a round trip on its own.
struct Flip
{
    const char *key;
    // A pointer to member lets one test body set and check any of the boolean fields.
    bool Settings::*field;
    bool defaultValue;
};

class SettingsFlip : public SettingsFile, public ::testing::WithParamInterface<Flip> {};

TEST_P(SettingsFlip, RoundTrips)
{
    const Flip f = GetParam();
    // Each key is written with the opposite of its default, for example "0" for a switch that
    // defaults to true.
    ASSERT_TRUE(writeAll(path(), QByteArray("[State]\n") + f.key + "=" + (f.defaultValue ? "0" : "1") + "\n"));
    Settings s = readFrom(path());
    EXPECT_EQ(s.*f.field, !f.defaultValue) << f.key;
    IniFile ini(path());
    ini.load();
    writeSettings(ini, s);
    ASSERT_TRUE(ini.save());
    // The value must survive a save and a fresh read, not only the first read.
    EXPECT_EQ(readFrom(path()).*f.field, !f.defaultValue) << f.key;
}

INSTANTIATE_TEST_SUITE_P(Switches, SettingsFlip, ::testing::Values(
    Flip{"Hints", &Settings::Hints, true}, Flip{"Tray", &Settings::Tray, true},
    Flip{"Tempest", &Settings::Tempest, false}, Flip{"Details", &Settings::Details, true},
    Flip{"DeleteAfterUse", &Settings::DeleteAfterUse, false}, Flip{"Shredder", &Settings::Shredder, false},
    Flip{"Beep", &Settings::Beep, true}, Flip{"MessageWindow", &Settings::MessageWindow, true},
    Flip{"Sound", &Settings::Sound, true}, Flip{"ShowHelpWindow", &Settings::ShowHelpWindow, true},
    Flip{"ReverseSort", &Settings::ReverseSort, false}));

// Odd values: what is read, and what is written back at exit.
struct Odd
{
    const char *line;
    const char *key;
    const char *writtenBack;
};

class SettingsOdd : public SettingsFile, public ::testing::WithParamInterface<Odd> {};

TEST_P(SettingsOdd, AreReadAndWrittenBackAsTheProgramDoes)
{
    const Odd o = GetParam();
    ASSERT_TRUE(writeAll(path(), QByteArray("[State]\n") + o.line + "\n"));
    Settings s = readFrom(path());
    IniFile ini(path());
    ini.load();
    writeSettings(ini, s);
    ASSERT_TRUE(ini.save());
    IniFile after(path());
    after.load();
    EXPECT_EQ(after.readString("State", QString::fromLatin1(o.key), QString()), QString::fromLatin1(o.writtenBack))
        << o.line;
}

// Switches take the leading integer and treat nonzero as on: Hints=2 and Sound=1junk come back as
// 1, while Hints=yes and an empty Beep come back as 0. International=0 still comes back as 1.
// Passes keeps -3 and 25 but turns abc into 0, and SmartCardName is trimmed.
INSTANTIATE_TEST_SUITE_P(Values, SettingsOdd, ::testing::Values(
    Odd{"International=0", "International", "1"},
    Odd{"Passes=25", "Passes", "25"},
    Odd{"Passes=-3", "Passes", "-3"},
    Odd{"Passes=abc", "Passes", "0"},
    Odd{"Hints=2", "Hints", "1"},
    Odd{"Hints=yes", "Hints", "0"},
    Odd{"Sound=1junk", "Sound", "1"},
    Odd{"SortColumn=7", "SortColumn", "7"},
    Odd{"SmartCardName=  My Reader 01  ", "SmartCardName", "My Reader 01"},
    Odd{"Beep=", "Beep", "0"}));

TEST_F(SettingsFile, LongSmartCardNameIsCutTo259)
{
    const QByteArray name(300, 'r');
    ASSERT_TRUE(writeAll(path(), "[State]\nSmartCardName=" + name + "\n"));
    Settings s = readFrom(path());
    // Of the 300 bytes, only the first 259 are kept.
    EXPECT_EQ(s.SmartCardName, QString::fromLatin1(name.left(259)));
}

TEST_F(SettingsFile, SectionAndKeysAreCaseBlindAndOtherSectionsKept)
{
    ASSERT_TRUE(writeAll(path(), "; user notes\n[TipOfTheDay]\nCurrentTip=10004\n[sTATE]\nsHREDDER=1\npasses=5\n"
                                 "NormPos=1,2,3,4\n[TMainForm.MRU]\n"));
    Settings s = readFrom(path());
    EXPECT_TRUE(s.Shredder);
    EXPECT_EQ(s.Passes.load(), 5);
    IniFile ini(path());
    ini.load();
    writeSettings(ini, s);
    ASSERT_TRUE(ini.save());
    const QByteArray after = readAll(path());
    // The existing lines come back byte for byte, so the [sTATE] section is edited in place, not
    // duplicated.
    EXPECT_TRUE(after.startsWith("; user notes\n[TipOfTheDay]\nCurrentTip=10004\n[sTATE]\nsHREDDER=1\npasses=5\n"
                                 "NormPos=1,2,3,4\n"));
    EXPECT_EQ(after.count("[State]") + after.count("[sTATE]"), 1);
    EXPECT_TRUE(after.contains("[TMainForm.MRU]"));
}

TEST_F(SettingsFile, GarbageFileReadsAsDefaults)
{
    QByteArray garbage;
    // The bytes come from a fixed formula, so every run writes the same garbage.
    for (int i = 0; i < 4096; ++i)
        garbage.append(char((i * 7919) & 0xff));
    ASSERT_TRUE(writeAll(path(), garbage));
    Settings s = readFrom(path());
    EXPECT_EQ(s.Passes.load(), 2);
    EXPECT_TRUE(s.Hints);
    IniFile ini(path());
    ini.load();
    writeSettings(ini, s);
    ASSERT_TRUE(ini.save());
    // Garbage must not yield a Passes value, even after a save.
    EXPECT_EQ(readFrom(path()).Passes.load(), 2);
}

TEST(Settings, ZipPasswordIsASettingWithTheBuiltInDefault)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/k.ini");
    Settings s;
    // The built-in default is 54 characters long, and a value in the file replaces it.
    EXPECT_EQ(s.ZipPassword.size(), 54);
    ASSERT_TRUE(writeAll(path, "[State]\nZipPassword=other secret\n"));
    IniFile ini(path);
    ini.load();
    readSettings(ini, s);
    EXPECT_EQ(s.ZipPassword, QStringLiteral("other secret"));
    // Never written out by the program.
    IniFile fresh(dir.path() + QStringLiteral("/n.ini"));
    writeSettings(fresh, s);
    EXPECT_FALSE(fresh.hasKey("State", "ZipPassword"));
}

TEST_F(SettingsFile, BytesThatAreNotUtf8SurviveASave)
{
    // The string is split before "e" because \xdf followed by e would be read as one longer hex
    // escape.
    const QByteArray foreign = "[Fremd]\nGr\xfc\xdf=Stra\xdf" "e\n";
    ASSERT_TRUE(writeAll(path(), foreign + "[State]\nSmartCardName=Lecteur \xe9tag\xe8re\n"));
    Settings s = readFrom(path());
    // The Latin-1 bytes of the name read as the accented characters.
    EXPECT_EQ(s.SmartCardName, QStringLiteral("Lecteur \u00e9tag\u00e8re"));
    IniFile ini(path());
    ini.load();
    writeSettings(ini, s);
    ASSERT_TRUE(ini.save());
    const QByteArray after = readAll(path());
    EXPECT_TRUE(after.startsWith(foreign)) << after.toStdString();
    // The unchanged name is written back as its original bytes, not as UTF-8.
    EXPECT_TRUE(after.contains("\nSmartCardName=Lecteur \xe9tag\xe8re\n")) << after.toStdString();
    EXPECT_FALSE(after.contains("\xef\xbf\xbd"));
}
