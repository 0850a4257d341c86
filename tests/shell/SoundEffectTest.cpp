/*
 * Tests the sound-effect module: the sound name for each index, playback that depends on the Sound
 * setting, direct playback by resource name, and that each bundled resource is a 16-bit wave file.
 */
#include "platform/Settings.h"
#include "shell/SoundEffect.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace kryzel;

TEST(SoundEffect, IndexesNameTheElevenSounds)
{
    const char *const names[] = {"Boom", "Shred", "Balo", "Space", "Click", "Reminder",
                                 "Complete", "Change", "Whoosh", "Close", "Sort"};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(soundName(i), QString::fromLatin1(names[i]));
    // Indexes outside 0 to 10 give an empty name, at both ends.
    EXPECT_TRUE(soundName(11).isEmpty());
    EXPECT_TRUE(soundName(-1).isEmpty());
}

TEST(SoundEffect, PlaysOnlyWhileSoundIsOnButDirectPlaysAlways)
{
    // Each case gives the setting, the index, and the name expected in the log, or nullptr when
    // nothing should play; 11 and 255 lie past the last sound.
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
    // With Sound off, names match regardless of case ("REMINDER" logs "Reminder"), and an unknown
    // name plays nothing.
    PlaySoundResource(QStringLiteral("REMINDER"));
    PlaySoundResource(QStringLiteral("shred"));
    PlaySoundResource(QStringLiteral("NoSuchSound"));
    settings().Sound = true;
    EXPECT_EQ(log.events("sound"), QStringList({"Reminder", "Shred"}));
}

TEST(SoundEffect, EveryResourceIsAPlayableWave)
{
    ensureResources();
    for (int i = 0; i < 11; ++i) {
        QFile f(QStringLiteral(":/sounds/%1.wav").arg(soundName(i)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << i;
        // Forty-four bytes cover the canonical WAV header, whose byte 34 holds the bits per
        // sample.
        const QByteArray head = f.read(44);
        EXPECT_TRUE(head.startsWith("RIFF")) << i;
        EXPECT_EQ(head.mid(8, 4), QByteArray("WAVE")) << i;
        EXPECT_EQ(quint8(head[34]), 16) << "16-bit PCM " << i;
        EXPECT_GT(f.size(), 100) << i;
    }
}
