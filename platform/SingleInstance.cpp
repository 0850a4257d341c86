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
{
    const QString folder = runtimeFolder();
    m_lockPath = folder + name + QStringLiteral(".lock");
    m_socketPath = folder + name + QStringLiteral(".socket");
}

SingleInstance::~SingleInstance()
{
    if (m_server) {
        m_server->close();
        QFile::remove(m_socketPath);
    }
}

bool SingleInstance::claim()
{
    // Without a usable runtime folder there is no lock to take: run without the rule
    // rather than not at all.
    if (!m_lockPath.startsWith(QLatin1Char('/')))
        return true;
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // A lock whose process is gone is stale at once; a live one never goes stale.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError) {
            m_lock.reset();
            return false;
        }
        // The folder is unusable: run without the single-instance rule rather than not at all.
        m_lock.reset();
        return true;
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(m_socketPath);
    m_server->listen(m_socketPath);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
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
    return true;
}

bool SingleInstance::activateRunning()
{
    QElapsedTimer timer;
    timer.start();
    // The first instance may hold the lock but not listen yet: try for about a second.
    while (timer.elapsed() < 1000) {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(200)) {
            socket.write("activate\n");
            socket.flush();
            if (socket.waitForReadyRead(700))
                return socket.readAll().startsWith("ok");
            return false;
        }
        QThread::msleep(50);
    }
    return false;
}

} // namespace kryzel
