#include "SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>

#include <unistd.h>

namespace platform {

namespace {
const QByteArray kActivate = "activate\n";
const QByteArray kAck = "ok\n";
constexpr int kTimeoutMs = 2000;
// What a later copy may take: one short line, soon, over a few connections at once. Anything
// else is dropped, so idle or endless clients cannot use up the window's file descriptors.
constexpr int kConnectionTimeoutMs = 2000;
constexpr qint64 kMaxLine = 64;
constexpr qsizetype kMaxConnections = 16;
} // namespace

TSingleInstance::TSingleInstance(const QString& key, QObject* parent) : QObject(parent) {
    // The runtime folder is private to the user; the temp folder is shared, hence the uid.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::tempPath();
    serverName_ = folder + '/' + key + '-' + QString::number(getuid()) + ".instance";
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &TSingleInstance::OnNewConnection);
}

TSingleInstance::~TSingleInstance() {
    server_.close();
}

bool TSingleInstance::AskRunningCopy() {
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(kTimeoutMs))
        return false;
    socket.write(kActivate);
    socket.waitForBytesWritten(kTimeoutMs);
    // The answer only tells that the request was read; a copy that does not answer still runs.
    while (socket.bytesAvailable() < kAck.size() && socket.waitForReadyRead(kTimeoutMs)) {
    }
    socket.disconnectFromServer();
    return true;
}

bool TSingleInstance::Claim() {
    if (server_.isListening())
        return true;
    // Two copies started at the same moment must not both find no server and both listen.
    QLockFile lock(serverName_ + ".lock");
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(3 * kTimeoutMs))
        return !AskRunningCopy(); // a copy is stuck inside the check: defer to it if it answers
    if (AskRunningCopy())
        return false;
    // Nobody answered: whatever socket file is there was left by a copy that crashed.
    QLocalServer::removeServer(serverName_);
    return server_.listen(serverName_);
}

void TSingleInstance::OnNewConnection() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        // The accepted sockets are the server's children: past the cap the oldest goes.
        const QList<QLocalSocket*> open = server_.findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly);
        for (qsizetype i = 0; i + kMaxConnections < open.size(); ++i)
            Drop(open[i]);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket] { Drop(socket); });
        timer->start(kConnectionTimeoutMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxLine)
                    Drop(socket);
                return;
            }
            const QByteArray request = socket->readLine(kMaxLine + 1);
            if (request == kActivate) {
                socket->write(kAck);
                socket->flush();
                emit ActivateRequested();
            }
            socket->disconnectFromServer();
        });
    }
}

void TSingleInstance::Drop(QLocalSocket* socket) {
    if (socket->property("dropped").toBool())
        return;
    socket->setProperty("dropped", true);
    socket->abort();
    socket->setParent(nullptr); // no longer counted among the open ones
    socket->deleteLater();
}

} // namespace platform
