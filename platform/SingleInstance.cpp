#include "platform/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>
#include <memory>

#include <unistd.h>

namespace platform {

namespace {
const QByteArray kActivate = "activate\n";
// "open", one percent-encoded absolute path per line, an empty line.
const QByteArray kOpen = "open\n";
const QByteArray kAck = "ok\n";
constexpr int kTimeoutMs = 2000;
// A later copy has to say what it wants soon, over a few connections at once; idle or endless
// clients are dropped so they cannot use up the window's file descriptors.
constexpr int kConnectionTimeoutMs = 2000;
constexpr qsizetype kMaxConnections = 16;
constexpr qint64 kMaxOpenLine = 16 * 1024; // a percent-encoded path of the longest length

// The names a later copy hands over that the first copy may act on: existing regular files.
QStringList ValidFiles(const QList<QByteArray>& lines) {
    QStringList files;
    for (const QByteArray& line : lines) {
        const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(line));
        if (path.startsWith('/') && !path.contains(QChar(0)) && QFileInfo(path).isFile())
            files << QDir::cleanPath(path);
    }
    return files;
}

// Reads an open request's lines as they arrive; false once the request is complete or broken.
struct TOpenRequest {
    QList<QByteArray> lines;
    bool complete = false;
    bool broken = false;
    void Read(QLocalSocket& socket) {
        while (!complete && !broken && socket.canReadLine()) {
            QByteArray line = socket.readLine(kMaxOpenLine + 2);
            if (!line.endsWith('\n')) {
                broken = true; // longer than any path
                return;
            }
            line.chop(1);
            if (line.isEmpty())
                complete = true;
            else if (lines.size() >= TSingleInstance::MaxHandedFiles)
                broken = true;
            else
                lines << line;
        }
        if (!complete && socket.bytesAvailable() > kMaxOpenLine)
            broken = true;
    }
};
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

bool TSingleInstance::AskRunningCopy(const QStringList& files) {
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(kTimeoutMs))
        return false;
    if (files.isEmpty()) {
        socket.write(kActivate);
    } else {
        QByteArray request = kOpen;
        for (const QString& f : files.mid(0, MaxHandedFiles))
            request += QFileInfo(f).absoluteFilePath().toUtf8().toPercentEncoding("/") + '\n';
        socket.write(request + '\n');
    }
    socket.waitForBytesWritten(kTimeoutMs);
    // The answer only tells that the request was read; a copy that does not answer still runs.
    while (socket.bytesAvailable() < kAck.size() && socket.waitForReadyRead(kTimeoutMs)) {
    }
    socket.disconnectFromServer();
    return true;
}

bool TSingleInstance::Claim(const QStringList& files) {
    if (server_.isListening())
        return true;
    // Two copies started at the same moment must not both find no server and both listen.
    QLockFile lock(serverName_ + ".lock");
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(3 * kTimeoutMs))
        return !AskRunningCopy(files); // a copy is stuck inside the check: defer to it if it answers
    if (AskRunningCopy(files))
        return false;
    // Nobody answered: whatever socket file is there was left by a copy that crashed.
    QLocalServer::removeServer(serverName_);
    return server_.listen(serverName_);
}

void TSingleInstance::OnNewConnection() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        // The accepted sockets are the server's children: past the cap the oldest goes.
        const QList<QLocalSocket*> accepted = server_.findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly);
        for (qsizetype i = 0; i + kMaxConnections < accepted.size(); ++i)
            Drop(accepted[i]);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket] { Drop(socket); });
        timer->start(kConnectionTimeoutMs);
        // A request is one line; an open request goes on with its names.
        auto open = std::make_shared<TOpenRequest>();
        auto opening = std::make_shared<bool>(false);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, open, opening] {
            if (!*opening) {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > kOpen.size() + kActivate.size())
                        Drop(socket);
                    return;
                }
                const QByteArray request = socket->readLine(kActivate.size() + 1);
                if (request == kActivate) {
                    socket->write(kAck);
                    socket->flush();
                    emit ActivateRequested();
                }
                if (request != kOpen) {
                    socket->disconnectFromServer(); // anything else is no request of ours
                    return;
                }
                *opening = true;
            }
            open->Read(*socket);
            if (open->broken) {
                Drop(socket);
            } else if (open->complete) {
                socket->write(kAck);
                socket->flush();
                const QStringList files = ValidFiles(open->lines);
                emit ActivateRequested();
                if (!files.isEmpty())
                    emit FilesRequested(files);
                socket->disconnectFromServer();
            }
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
