// The test HTTP server itself: what reaches the wire for each kind of scripted answer.
#include "HttpServer.h"

#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include "QtTestApp.h"

namespace {

using ravel::test::THttpReply;
using ravel::test::THttpServer;

// Sends a raw request and returns everything the server wrote until it closed.
QByteArray Exchange(const THttpServer& server, const QByteArray& request, int timeoutMs = 5000) {
    // The timeout applies to each wait, not to the whole exchange: a slow answer may take longer
    // than timeoutMs in total as long as no gap between two pieces does.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.Port());
    if (!socket.waitForConnected(timeoutMs))
        return "no connection";
    socket.write(request);
    QByteArray all;
    // The wait ends when bytes arrive, when the server closes or after a quiet timeoutMs. Bytes
    // that came in together with the close are still buffered once the loop ends, so the return
    // reads once more.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(timeoutMs))
        all += socket.readAll();
    return all + socket.readAll();
}

// extra holds whole header lines, each with its own CRLF, because the blank line that ends the
// head is appended straight after it.
QByteArray Get(const THttpServer& server, const QByteArray& path, const QByteArray& extra = {}) {
    return Exchange(server, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n");
}

// Needs an answer with a complete head. The body is returned as it was sent, so a chunked one
// keeps its size lines.
QByteArray BodyOf(const QByteArray& answer) {
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

// The order of the requests matters: the checks at the end expect "/text?x=1" as the first
// recorded request and the POST as the last.
TEST(HttpServer, ScriptedAnswers) {
    ravel::test::TestApp();
    THttpServer server;
    ASSERT_TRUE(server.Listening());
    auto chunked = THttpReply::Text("hello world");
    chunked.Chunked = true;
    chunked.PieceSize = 5;
    auto bare = THttpReply::Text("no length");
    bare.SendContentLength = false;
    auto cut = THttpReply::Text("0123456789");
    // Ten bytes are announced and four sent, which is what a client sees of a broken download.
    cut.CloseAfterBytes = 4;
    server.Route("/text", THttpReply::Text("abc"));
    server.Route("/chunked", chunked);
    server.Route("/bare", bare);
    server.Route("/cut", cut);
    server.Route("/moved", THttpReply::Redirect("/text", 301));
    server.Route("/file",
                 [](const ravel::test::THttpRequest& r) { return THttpReply::Ranged(r, "0123456789"); });

    const QByteArray text = Get(server, "/text?x=1");
    EXPECT_TRUE(text.startsWith("HTTP/1.1 200 OK\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("Content-Length: 3\r\n"));
    EXPECT_EQ(BodyOf(text), "abc");
    // 11 bytes in pieces of 5 make chunks of 5, 5 and 1, then the chunk of size 0 that ends the
    // body.
    EXPECT_EQ(BodyOf(Get(server, "/chunked")), "5\r\nhello\r\n5\r\n worl\r\n1\r\nd\r\n0\r\n\r\n");
    const QByteArray b = Get(server, "/bare");
    EXPECT_FALSE(b.contains("Content-Length"));
    EXPECT_EQ(BodyOf(b), "no length");
    const QByteArray c = Get(server, "/cut");
    EXPECT_TRUE(c.contains("Content-Length: 10\r\n"));
    EXPECT_EQ(BodyOf(c), "0123");
    const QByteArray m = Get(server, "/moved");
    EXPECT_TRUE(m.startsWith("HTTP/1.1 301 Moved Permanently\r\n"));
    EXPECT_TRUE(m.contains("Location: /text\r\n"));
    EXPECT_TRUE(Get(server, "/nothing").startsWith("HTTP/1.1 404 Not Found\r\n"));

    // Both ends of a byte range are inclusive: 3-5 is three bytes.
    const QByteArray range = Get(server, "/file", "Range: bytes=3-5\r\n");
    EXPECT_TRUE(range.startsWith("HTTP/1.1 206 Partial Content\r\n"));
    EXPECT_TRUE(range.contains("Content-Range: bytes 3-5/10\r\n"));
    EXPECT_EQ(BodyOf(range), "345");
    EXPECT_EQ(BodyOf(Get(server, "/file", "Range: bytes=7-\r\n")), "789");
    // The data has 10 bytes, offsets 0 to 9, so nothing can be served from 20 on.
    EXPECT_TRUE(Get(server, "/file", "Range: bytes=20-\r\n").startsWith("HTTP/1.1 416"));
    EXPECT_EQ(BodyOf(Get(server, "/file")), "0123456789");

    // Requests are recorded with their headers and bodies.
    Exchange(server, "POST /text HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\nX-Test: yes\r\n\r\nbody");
    const auto requests = server.Requests();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.back().Method, "POST");
    EXPECT_EQ(requests.back().Header("x-test"), "yes");
    EXPECT_EQ(requests.back().Body, "body");
    // The first GET, whose query does not count, and the POST. Exchange does not follow the
    // redirect of "/moved", so that adds none.
    EXPECT_EQ(server.RequestCount("/text"), 2);
    EXPECT_EQ(requests.front().Target, "/text?x=1");
}

TEST(HttpServer, SlowSilentAndRefused) {
    ravel::test::TestApp();
    THttpServer server;
    auto slow = THttpReply::Text("abcdef");
    slow.PieceSize = 2;
    slow.PieceDelayMs = 150;
    slow.DelayMs = 100;
    auto silent = THttpReply::Text("never");
    silent.Silent = true;
    server.Route("/slow", slow);
    server.Route("/silent", silent);

    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(BodyOf(Get(server, "/slow")), "abcdef");
    // Six bytes in pieces of 2 make three pieces. The bound is 500 ms: 100 + 450, less 50 of
    // slack, so a run with only two of the piece delays (400 ms) fails.
    EXPECT_GE(clock.elapsed(), 100 + 3 * 150 - 50); // the head waits, then three pieces
    // The server neither answers nor closes here, so Exchange gives up after 300 ms with nothing
    // read.
    EXPECT_EQ(Exchange(server, "GET /silent HTTP/1.1\r\n\r\n", 300), "");

    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, THttpServer::UnusedPort());
    EXPECT_FALSE(refused.waitForConnected(2000));
    EXPECT_EQ(refused.error(), QAbstractSocket::ConnectionRefusedError);
}

} // namespace
