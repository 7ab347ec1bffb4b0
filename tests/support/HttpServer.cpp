/*
 * Runs a small HTTP server on a thread of its own. Incoming bytes collect per connection until a
 * whole request parses; it is then recorded, matched to a handler by path, and the returned reply
 * is cut into pieces that timers write out before the connection is closed. Routes, fallback and
 * recorded requests are shared between the test's thread and the server's thread under one mutex,
 * while sockets are touched on the server's thread alone. Construction and destruction wait for
 * that thread, so the port is settled before a test uses it.
 */
#include "HttpServer.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>

namespace ravel::test {

namespace {

QByteArray ReasonOf(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Bounds what is buffered for a request that is still incomplete; body bytes received so far count
// too.
constexpr qsizetype kMaxHead = 64 * 1024;

} // namespace

// A missing header and one with an empty value look the same to the caller. Parse relies on the
// empty result, which converts to a length of 0.
QByteArray THttpRequest::Header(const QByteArray& name) const {
    for (const auto& [key, value] : Headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

THttpReply THttpReply::Text(const QByteArray& body, int status, const QByteArray& contentType) {
    THttpReply r;
    r.Status = status;
    r.Body = body;
    r.AddHeader("Content-Type", contentType);
    return r;
}

THttpReply THttpReply::WithStatus(int status, const QByteArray& body) {
    return Text(body, status);
}

THttpReply THttpReply::Redirect(const QByteArray& location, int status) {
    THttpReply r;
    r.Status = status;
    r.AddHeader("Location", location);
    return r;
}

// With 10 bytes of data, "bytes=7-" gives first 7 and last 9, so "bytes 7-9/10" and 3 bytes;
// "bytes=2-50" has its end pulled back to 9. A start at or past the end gives 416, so empty data
// cannot satisfy a range.
THttpReply THttpReply::Ranged(const THttpRequest& request, const QByteArray& data,
                              const QByteArray& contentType) {
    THttpReply r;
    r.AddHeader("Content-Type", contentType);
    r.AddHeader("Accept-Ranges", "bytes");
    const QByteArray range = request.Header("Range").trimmed();
    if (!range.startsWith("bytes=")) {
        r.Body = data;
        return r;
    }
    const QByteArray spec = range.mid(6);
    const qsizetype dash = spec.indexOf('-');
    bool okFirst = false, okLast = true;
    qint64 first = spec.left(dash).toLongLong(&okFirst);
    qint64 last = data.size() - 1;
    if (dash >= 0 && dash + 1 < spec.size())
        last = std::min<qint64>(spec.mid(dash + 1).toLongLong(&okLast), data.size() - 1);
    if (dash < 0 || !okFirst || !okLast || first < 0 || first >= data.size() || last < first) {
        r.Status = 416;
        r.AddHeader("Content-Range", "bytes */" + QByteArray::number(data.size()));
        return r;
    }
    r.Status = 206;
    r.AddHeader("Content-Range", "bytes " + QByteArray::number(first) + "-" + QByteArray::number(last) + "/" +
                                     QByteArray::number(data.size()));
    // Both ends are inclusive, hence the + 1.
    r.Body = data.mid(first, last - first + 1);
    return r;
}

// The listening side and the connections, all on the server's thread.
class THttpServer::TCore : public QObject {
public:
    // Guards routes, fallback and requests, which the test's thread and the server's thread both
    // use.
    mutable QMutex mutex;
    QHash<QByteArray, THttpHandler> routes;
    THttpHandler fallback = [](const THttpRequest&) { return THttpReply::WithStatus(404, "not found"); };
    QList<THttpRequest> requests;

    quint16 Listen() {
        server_ = new QTcpServer(this);
        // Port 0 lets the system choose a free one. A failed listen returns 0, which Listening()
        // reports as false.
        if (!server_->listen(QHostAddress::LocalHost, 0))
            return 0;
        connect(server_, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is drained.
            while (QTcpSocket* socket = server_->nextPendingConnection())
                Accept(socket);
        });
        return server_->serverPort();
    }

private:
    void Accept(QTcpSocket* socket) {
        socket->setParent(this);
        auto* buffer = new QByteArray;
        // Tied to the socket alone: a socket still open when the core goes is destroyed after
        // the core's own connections are gone.
        connect(socket, &QObject::destroyed, socket, [buffer] { delete buffer; });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            if (socket->property("answered").toBool())
                return; // one request per connection
            // A request may arrive split over several reads, so parsing starts again from the
            // whole buffer each time.
            buffer->append(socket->readAll());
            THttpRequest request;
            if (!Parse(*buffer, request)) {
                if (buffer->size() > kMaxHead)
                    socket->abort();
                return;
            }
            socket->setProperty("answered", true);
            THttpHandler handler;
            {
                // The handler is copied out and called after the lock is released, so it may
                // itself call Route or Requests without deadlocking on this non-recursive mutex.
                // The request is recorded before its answer goes out, so a client holding the
                // reply already finds it counted.
                QMutexLocker lock(&mutex);
                requests.append(request);
                handler = routes.value(request.Path, fallback);
            }
            Answer(socket, handler(request), request.Method == "HEAD");
        });
    }

    // True once the head and the body the head announces are in buffer.
    static bool Parse(const QByteArray& buffer, THttpRequest& request) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        // value() yields an empty array for a missing part, so a malformed request line leaves
        // Method or Path empty instead of reading out of bounds.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.Method = first.value(0);
        request.Target = first.value(1);
        const qsizetype query = request.Target.indexOf('?');
        request.Path = query < 0 ? request.Target : request.Target.left(query);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.Headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        const qint64 length = request.Header("Content-Length").toLongLong();
        // The 4 is the blank line's "\r\n\r\n". With end at 60, 70 buffered bytes and a length of
        // 10, only 6 body bytes are there, so the caller waits for more.
        if (buffer.size() - (end + 4) < length)
            return false;
        request.Body = buffer.mid(end + 4, length);
        return true;
    }

    // Builds the whole answer up front, then hands it to a TSender. Chunked wins over an explicit
    // ContentLength, which wins over the body's real size. For HEAD the headers still describe the
    // full body, but no body is sent.
    void Answer(QTcpSocket* socket, const THttpReply& reply, bool head) {
        if (reply.Silent)
            return;
        QByteArray top = "HTTP/1.1 " + QByteArray::number(reply.Status) + ' ' +
                         (reply.Reason.isEmpty() ? ReasonOf(reply.Status) : reply.Reason) + "\r\n";
        for (const auto& [key, value] : reply.Headers)
            top += key + ": " + value + "\r\n";
        if (reply.Chunked)
            top += "Transfer-Encoding: chunked\r\n";
        else if (reply.ContentLength >= 0)
            top += "Content-Length: " + QByteArray::number(reply.ContentLength) + "\r\n";
        else if (reply.SendContentLength)
            top += "Content-Length: " + QByteArray::number(reply.Body.size()) + "\r\n";
        top += "Connection: close\r\n\r\n";

        // What goes out, piece by piece.
        QList<QByteArray> pieces;
        pieces.append(top);
        QByteArray body = head ? QByteArray() : reply.Body;
        bool cut = false;
        // A limit equal to or above the body's size is no cut, and the connection then ends
        // normally. The limit counts body bytes, not chunk framing.
        if (reply.CloseAfterBytes >= 0 && reply.CloseAfterBytes < body.size()) {
            body.truncate(reply.CloseAfterBytes);
            cut = true;
        }
        // At least 1, or the loop would not advance. A 2500-byte body in steps of 1024 makes
        // pieces of 1024, 1024 and 452; chunked, the last is headed "1c4".
        const int step = std::max(1, reply.PieceSize);
        for (qsizetype at = 0; at < body.size(); at += step) {
            const QByteArray piece = body.mid(at, step);
            pieces.append(reply.Chunked ? QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n"
                                        : piece);
        }
        // The closing chunk is left out after a cut, so the client can tell that the body is
        // incomplete.
        if (reply.Chunked && !cut && !head)
            pieces.append("0\r\n\r\n");

        auto sender = std::make_shared<TSender>();
        sender->socket = socket;
        sender->pieces = std::move(pieces);
        sender->delayMs = reply.PieceDelayMs;
        sender->cut = cut;
        QTimer::singleShot(reply.DelayMs, socket, [sender] { TSender::Step(sender); });
    }

    // Writes one piece and schedules the next; the timers hold the only references.
    struct TSender {
        QPointer<QTcpSocket> socket;
        QList<QByteArray> pieces;
        int delayMs = 0;
        bool cut = false;

        static void Step(const std::shared_ptr<TSender>& s) {
            if (!s->socket)
                return;
            if (s->pieces.isEmpty()) {
                // abort() drops the connection at once, whereas disconnectFromHost() first lets
                // pending data go out.
                if (s->cut)
                    s->socket->abort();
                else
                    s->socket->disconnectFromHost();
                return;
            }
            s->socket->write(s->pieces.takeFirst());
            s->socket->flush();
            // The socket is the timer's context, so a pending step dies with it. After the last
            // piece one more step runs without delay, just to close.
            QTimer::singleShot(s->pieces.isEmpty() ? 0 : s->delayMs, s->socket.data(), [s] { Step(s); });
        }
    };

    QTcpServer* server_ = nullptr;
};

THttpServer::THttpServer() : thread_(std::make_unique<QThread>()) {
    thread_->setObjectName(QStringLiteral("test-http-server"));
    thread_->start();
    core_ = new TCore;
    core_->moveToThread(thread_.get());
    // Listen must run on the server's thread so that the QTcpServer and its sockets belong there.
    // Blocking until it is done means port_ is set before the constructor returns.
    QMetaObject::invokeMethod(
        core_, [this] { port_ = core_->Listen(); }, Qt::BlockingQueuedConnection);
}

// The core is deleted on its own thread, with its sockets, while the event loop still runs; only
// then is the thread stopped. wait() is needed because a QThread must not be destroyed while
// running.
THttpServer::~THttpServer() {
    QMetaObject::invokeMethod(
        core_, [this] { delete core_; }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
}

QString THttpServer::Origin() const {
    return QStringLiteral("http://127.0.0.1:") + QString::number(port_);
}

QString THttpServer::Url(const QString& path) const {
    return Origin() + path;
}

void THttpServer::Route(const QByteArray& path, const THttpReply& reply) {
    Route(path, [reply](const THttpRequest&) { return reply; });
}

void THttpServer::Route(const QByteArray& path, THttpHandler handler) {
    QMutexLocker lock(&core_->mutex);
    core_->routes.insert(path, std::move(handler));
}

void THttpServer::SetFallback(THttpHandler handler) {
    QMutexLocker lock(&core_->mutex);
    core_->fallback = std::move(handler);
}

// Returns a copy taken under the lock, so later arrivals do not change it.
QList<THttpRequest> THttpServer::Requests() const {
    QMutexLocker lock(&core_->mutex);
    return core_->requests;
}

int THttpServer::RequestCount(const QByteArray& path) const {
    QMutexLocker lock(&core_->mutex);
    return int(std::count_if(core_->requests.begin(), core_->requests.end(),
                             [&](const THttpRequest& r) { return r.Path == path; }));
}

// Binds to a port the system picks, then closes it again so that nothing listens there; 0 if
// binding fails.
quint16 THttpServer::UnusedPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace ravel::test
