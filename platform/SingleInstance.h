#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QLocalServer;
class QLockFile;

namespace kryzel {

// One running instance per user: a lock file and a local socket in the private
// temporary folder, which every instance of the user shares whatever its runtime
// folder (an ssh login, a job without XDG_RUNTIME_DIR), and in the user's runtime
// folder. The first instance holds both locks and listens on both sockets; a later one
// asks it to come forward and ends.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString &name, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first instance (the locks are ours and we listen).
    // A lock left behind by a process that died is taken over.
    bool claim();

    // From a later instance: asks the running one to come forward. Waits at most
    // about a second; false when no instance answered.
    bool activateRunning();

Q_SIGNALS:
    // In the first instance: a later start asked to bring the program forward.
    void activationRequested();

private:
    void listen(const QString &socketPath);

    QString m_name;
    QStringList m_folders;   // the private temporary folder first, then the runtime folder
    std::vector<std::unique_ptr<QLockFile>> m_locks;
    std::vector<QLocalServer *> m_servers;
    QStringList m_socketPaths;
};

} // namespace kryzel
