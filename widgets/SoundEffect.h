#pragma once

#include <QString>

namespace kryzel {

enum SoundEffect : unsigned char {
    Boom = 0, Shred = 1, Balo = 2, Space = 3, Click = 4, Reminder = 5,
    Complete = 6, Change = 7, Whoosh = 8, Close = 9, Sort = 10,
};

// Makes the program's own resources (sounds) available; safe to call often.
void ensureResources();

// The name of a sound effect; empty outside 0-10.
QString soundName(int index);

// Plays a sound effect while the Sound setting is on. Returns at once; a new sound stops
// the one still playing; nothing plays for an unknown index or without an audio device.
void PlaySoundEffect(int index);

// Plays a sound by name whatever the Sound setting (the message window's "Boom", the
// start-up "Reminder", the wipe dialog's "Shred"). Names match without regard to case.
void PlaySoundResource(const QString &name);

} // namespace kryzel
