/*
 * Plays the program's short sounds from the compiled-in resource file. A name is matched
 * case-insensitively against the eleven known names, whose order follows the SoundEffect enum. A
 * single Player keeps one QSoundEffect per name, made on first use and parented to the application
 * object, and stops all the others before playing. PlaySoundEffect obeys the Sound setting;
 * PlaySoundResource does not.
 */
#include "widgets/SoundEffect.h"

#include "platform/EventLog.h"
#include "platform/Settings.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

#include <map>

static void initKryzelResources()
{
    // Q_INIT_RESOURCE must be used outside any namespace, hence this file-level wrapper.
    Q_INIT_RESOURCE(kryzel);
}

namespace kryzel {

void ensureResources()
{
    // The function-local static runs the lambda exactly once, however often this is called.
    static const bool done = [] {
        initKryzelResources();
        return true;
    }();
    (void)done;
}

namespace {

const char *const kNames[] = {"Boom", "Shred", "Balo", "Space", "Click", "Reminder",
                              "Complete", "Change", "Whoosh", "Close", "Sort"};

// One effect object per sound, made on first use; playing one stops the others so
// only one sound is heard at a time.
class Player
{
public:
    void play(const QString &name)
    {
        // Without a default audio output, no effect is created or played.
        if (QMediaDevices::defaultAudioOutput().isNull())
            return;
        QSoundEffect *effect = effectFor(name);
        if (!effect)
            return;
        for (auto &entry : m_effects) {
            if (entry.second != effect && entry.second->isPlaying())
                entry.second->stop();
        }
        // Stopping first makes a sound that is already playing start again from its beginning.
        effect->stop();
        effect->play();
    }

private:
    QSoundEffect *effectFor(const QString &name)
    {
        auto it = m_effects.find(name);
        if (it != m_effects.end())
            return it->second;
        auto *effect = new QSoundEffect(QCoreApplication::instance());
        effect->setSource(QUrl(QStringLiteral("qrc:/sounds/%1.wav").arg(name)));
        m_effects.emplace(name, effect);
        return effect;
    }

    std::map<QString, QSoundEffect *> m_effects;
};

Player &player()
{
    static Player instance;
    return instance;
}

QString canonicalName(const QString &name)
{
    for (const char *known : kNames) {
        if (name.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return QLatin1String(known);
    }
    return QString();
}

} // namespace

QString soundName(int index)
{
    // kNames holds 11 names, so 10 is the last valid index.
    if (index < 0 || index > 10)
        return QString();
    return QLatin1String(kNames[index]);
}

void PlaySoundResource(const QString &name)
{
    const QString known = canonicalName(name);
    // Unknown names, and calls made before the application object exists, do nothing, since the
    // effects are parented to that object.
    if (known.isEmpty() || !QCoreApplication::instance())
        return;
    ensureResources();
    logEvent(QStringLiteral("sound"), known);
    player().play(known);
}

void PlaySoundEffect(int index)
{
    if (!settings().Sound)
        return;
    PlaySoundResource(soundName(index));
}

} // namespace kryzel
