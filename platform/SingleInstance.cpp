#include "platform/SingleInstance.h"

#include "platform/Paths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

namespace kryzel {

SingleInstance::SingleInstance(const QString &name, QObject *parent)
    : QObject(parent)
    , m_name(name)
{
    // The temporary folder is what two instances would share and sweep: its lock
    // decides. The runtime folder's keeps a session's own starts apart as before.
    for (const QString &folder : {tempFolder(), runtimeFolder()}) {
        if (folder.startsWith(QLatin1Char('/')) && !m_folders.contains(folder))
            m_folders.append(folder);
    }
}

SingleInstance::~SingleInstance()
{
    for (int i = 0; i < int(m_servers.size()); ++i) {
        m_servers[std::size_t(i)]->close();
        QFile::remove(m_socketPaths[i]);
    }
}

bool SingleInstance::claim()
{
    // Without a usable folder there is no lock to take: run without the rule rather
    // than not at all.
    for (const QString &folder : m_folders) {
        auto lock = std::make_unique<QLockFile>(folder + m_name + QStringLiteral(".lock"));
        // A lock whose process is gone is stale at once; a live one never goes stale.
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0)) {
            if (lock->error() == QLockFile::LockFailedError) {
                m_locks.clear();
                return false;
            }
            // This folder is unusable: the other one's lock still counts.
            continue;
        }
        m_locks.push_back(std::move(lock));
    }
    for (const QString &folder : m_folders)
        listen(folder + m_name + QStringLiteral(".socket"));
    return true;
}

void SingleInstance::listen(const QString &socketPath)
{
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath);
    if (!server->listen(socketPath)) {
        delete server;
        return;
    }
    m_servers.push_back(server);
    m_socketPaths.append(socketPath);
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                const QByteArray request = socket->readAll();
                if (request.startsWith("activate")) {
                    socket->write("ok\n");
                    socket->flush();
                    Q_EMIT activationRequested();
                }
                socket->disconnectFromServer();
            });
        }
    });
}

bool SingleInstance::activateRunning()
{
    QElapsedTimer timer;
    timer.start();
    // The first instance may hold the lock but not listen yet: try for about a second.
    // Its runtime folder may not be ours: the temporary folder's socket is tried too.
    while (timer.elapsed() < 1000) {
        for (int i = int(m_folders.size()) - 1; i >= 0; --i) {
            QLocalSocket socket;
            socket.connectToServer(m_folders[i] + m_name + QStringLiteral(".socket"));
            if (socket.waitForConnected(200)) {
                socket.write("activate\n");
                socket.flush();
                if (socket.waitForReadyRead(700))
                    return socket.readAll().startsWith("ok");
                return false;
            }
        }
        QThread::msleep(50);
    }
    return false;
}

} // namespace kryzel
