/*
 * Tests the sound effect layer. PlaySoundEffect maps each SoundEffect index to a named sound and
 * plays it only while the Sound setting is on, while PlaySoundResource plays by name regardless of
 * the setting. Played sounds are observed through the event log rather than heard, and the wave
 * resources themselves are checked by reading their headers.
 */
#include "platform/Settings.h"
#include "widgets/SoundEffect.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <iterator>

using namespace kryzel;

// The eleven sounds as the design numbers them: each index plays its own sound, and the
// program's resources hold exactly these, each a 16-bit PCM wave.
TEST(SoundEffect, EachIndexPlaysItsOwnWaveResource)
{
    // Listed in index order, so position i must equal the enum value.
    const struct { SoundEffect index; const char *name; } sounds[] = {
        {Boom, "Boom"}, {Shred, "Shred"}, {Balo, "Balo"}, {Space, "Space"}, {Click, "Click"},
        {Reminder, "Reminder"}, {Complete, "Complete"}, {Change, "Change"}, {Whoosh, "Whoosh"},
        {Close, "Close"}, {Sort, "Sort"},
    };
    // The resources must be loaded before the :/sounds files can be opened.
    ensureResources();
    settings().Sound = true;
    QStringList names;
    for (int i = 0; i < int(std::size(sounds)); ++i) {
        const auto &s = sounds[i];
        const QString name = QString::fromLatin1(s.name);
        names << name + QStringLiteral(".wav");
        EXPECT_EQ(int(s.index), i) << s.name;
        test::EventLogCapture log;
        PlaySoundEffect(s.index);
        EXPECT_EQ(log.events("sound"), QStringList{name});
        QFile f(QStringLiteral(":/sounds/%1.wav").arg(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << s.name;
        // A canonical WAVE header is 44 bytes: RIFF at 0, WAVE at 8, and bits per sample at 34,
        // expected to be 16.
        const QByteArray head = f.read(44);
        EXPECT_TRUE(head.startsWith("RIFF")) << s.name;
        EXPECT_EQ(head.mid(8, 4), QByteArray("WAVE")) << s.name;
        EXPECT_EQ(quint8(head[34]), 16) << "16-bit PCM " << s.name;
        EXPECT_GT(f.size(), 100) << s.name;
    }
    // Sorting both lists makes the comparison independent of order; equality means no sound file
    // is missing or extra.
    QStringList resources = QDir(QStringLiteral(":/sounds")).entryList(QDir::Files);
    resources.sort();
    names.sort();
    EXPECT_EQ(resources, names);
    // 11 is one past the last index and -1 lies before the first, so neither has a name.
    EXPECT_TRUE(soundName(11).isEmpty());
    EXPECT_TRUE(soundName(-1).isEmpty());
}

TEST(SoundEffect, PlaysOnlyWhileSoundIsOnButDirectPlaysAlways)
{
    // Indices 11 and 255 are out of range and play nothing even with sound on.
    const struct { bool sound; int index; const char *expected; } cases[] = {
        {true, Click, "Click"}, {true, Complete, "Complete"}, {true, 11, nullptr}, {true, 255, nullptr},
        {false, Click, nullptr}, {false, Whoosh, nullptr},
    };
    for (const auto &c : cases) {
        test::EventLogCapture log;
        settings().Sound = c.sound;
        PlaySoundEffect(c.index);
        const QStringList played = log.events("sound");
        if (c.expected)
            EXPECT_EQ(played, QStringList{QString::fromLatin1(c.expected)}) << c.index;
        else
            EXPECT_TRUE(played.isEmpty()) << c.index;
    }
    test::EventLogCapture log;
    settings().Sound = false;
    // Names match without regard to case, so REMINDER plays Reminder, and an unknown name plays
    // nothing.
    PlaySoundResource(QStringLiteral("REMINDER"));
    PlaySoundResource(QStringLiteral("shred"));
    PlaySoundResource(QStringLiteral("NoSuchSound"));
    settings().Sound = true;
    EXPECT_EQ(log.events("sound"), QStringList({"Reminder", "Shred"}));
}
