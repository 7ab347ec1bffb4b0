// A scriptable HTTP/1.1 server on 127.0.0.1 for the tests of the network features (update
// check, downloads). No test reaches any other address.
//
//   ravel::test::THttpServer server;                      // listens on a free port
//   ASSERT_TRUE(server.Listening());
//   server.Route("/update/up.txt", THttpReply::Text("7.10\nNew!\n<download>"));
//   server.Route("/slow", [](const THttpRequest&) {
//       THttpReply r = THttpReply::Text(QByteArray(4096, 'x'));
//       r.PieceDelayMs = 200;                             // 1 KiB every 200 ms
//       return r;
//   });
//   server.Route("/old", THttpReply::Redirect(server.Url("/new").toUtf8()));
//   server.Route("/file.mp4", [data](const THttpRequest& q) { return THttpReply::Ranged(q, data); });
//   QUrl url(server.Url("/update/up.txt"));
//   ...
//   EXPECT_EQ(server.RequestCount("/update/up.txt"), 1);
//   EXPECT_EQ(server.Requests().front().Header("User-Agent"), "...");
//
// Every answer carries "Connection: close" and the connection ends after it, so each request
// is one connection. A reply can be delayed (DelayMs), sent slowly in pieces (PieceDelayMs),
// sent chunked (Chunked), sent without Content-Length (the body then ends with the
// connection), announce a wrong length (ContentLength), break off after some bytes
// (CloseAfterBytes), or never come (Silent: the request is read and the connection stays open
// until the server goes). Paths are matched without the query; a path without a route gets
// the fallback (404 unless SetFallback says otherwise).
//
// The server runs on a thread of its own, so it answers while the test's main thread blocks
// or waits in a modal dialog. Handlers run on that thread: they must not touch widgets.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <utility>

class QThread;

namespace ravel::test {

struct THttpRequest {
    QByteArray Method;
    QByteArray Target; // as sent: path and query
    QByteArray Path;   // without the query
    QList<std::pair<QByteArray, QByteArray>> Headers;
    QByteArray Body;

    // The first header of that name (case-insensitive); empty when there is none.
    QByteArray Header(const QByteArray& name) const;
};

struct THttpReply {
    int Status = 200;
    QByteArray Reason; // empty: the usual phrase of the status
    QList<std::pair<QByteArray, QByteArray>> Headers;
    QByteArray Body;

    void AddHeader(const QByteArray& name, const QByteArray& value) { Headers.append({name, value}); }

    // false: no Content-Length; the body ends when the connection closes.
    bool SendContentLength = true;
    // >= 0: announce this length whatever the body's size (a lying server).
    qint64 ContentLength = -1;
    // Transfer-Encoding: chunked, in chunks of PieceSize bytes (no Content-Length).
    bool Chunked = false;
    // The body goes out in pieces of this size; with PieceDelayMs between them.
    int PieceSize = 1024;
    int PieceDelayMs = 0;
    // Wait before the status line.
    int DelayMs = 0;
    // >= 0: the connection is cut after this many body bytes.
    qint64 CloseAfterBytes = -1;
    // Never answer: the request is read and the connection left open.
    bool Silent = false;

    static THttpReply Text(const QByteArray& body, int status = 200,
                           const QByteArray& contentType = "text/plain");
    static THttpReply WithStatus(int status, const QByteArray& body = {});
    static THttpReply Redirect(const QByteArray& location, int status = 302);
    // data served with byte ranges: "Range: bytes=a-" or "bytes=a-b" gives 206 with
    // Content-Range, an unsatisfiable range 416, no Range 200 with "Accept-Ranges: bytes".
    static THttpReply Ranged(const THttpRequest& request, const QByteArray& data,
                             const QByteArray& contentType = "application/octet-stream");
};

using THttpHandler = std::function<THttpReply(const THttpRequest&)>;

class THttpServer {
public:
    // Starts listening on 127.0.0.1 at a free port.
    THttpServer();
    ~THttpServer();
    THttpServer(const THttpServer&) = delete;
    THttpServer& operator=(const THttpServer&) = delete;

    bool Listening() const { return port_ != 0; }
    quint16 Port() const { return port_; }
    // "http://127.0.0.1:<port>" and that followed by path.
    QString Origin() const;
    QString Url(const QString& path) const;

    // The answer to every request for path (replacing an earlier route of that path).
    void Route(const QByteArray& path, const THttpReply& reply);
    void Route(const QByteArray& path, THttpHandler handler);
    // The answer for paths without a route.
    void SetFallback(THttpHandler handler);

    // Every request received so far, in order of arrival (complete requests only).
    QList<THttpRequest> Requests() const;
    int RequestCount(const QByteArray& path) const;

    // A port of 127.0.0.1 on which nothing listens: connections to it are refused.
    static quint16 UnusedPort();

private:
    class TCore;
    std::unique_ptr<QThread> thread_;
    TCore* core_ = nullptr; // lives on thread_
    quint16 port_ = 0;
};

} // namespace ravel::test
