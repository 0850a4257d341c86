#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace kryzel {

// One running instance per user: a lock file and a local socket in the user's runtime
// folder. The first instance holds the lock and listens; a later one asks it to come
// forward and ends.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString &name, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first instance (the lock is ours and we listen).
    // A lock left behind by a process that died is taken over.
    bool claim();

    // From a later instance: asks the running one to come forward. Waits at most
    // about a second; false when no instance answered.
    bool activateRunning();

Q_SIGNALS:
    // In the first instance: a later start asked to bring the program forward.
    void activationRequested();

private:
    QString m_lockPath;
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace kryzel
