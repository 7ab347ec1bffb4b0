// What a later copy may hand the first over the guard's socket: only existing regular files by
// absolute name, a bounded number of them, and no other command.
#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include "TestMedia.h"
#include "platform/SingleInstance.h"

namespace {

// QCoreApplication keeps a reference to argc and there may be only one such object at a time, so
// everything is static and both tests share it.
QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "single-instance-files-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Percent-encoding turns a line break inside a name into %0A, so each name takes exactly one line
// of the request. Slashes stay as they are.
QByteArray Encoded(const QString& path) {
    return path.toUtf8().toPercentEncoding("/");
}

// files gets one entry per FilesRequested signal, so its size tells how often the signal came and
// not how many files were named.
struct TServed {
    QList<QStringList> files;
    int activations = 0;
    bool closed = false; // the first copy ended the connection
};

// Sends request to a fresh first copy and tells what it did.
TServed Serve(const QByteArray& request) {
    App();
    platform::TSingleInstance guard("RavelFilesTest-" + QUuid::createUuid().toString(QUuid::Id128));
    EXPECT_TRUE(guard.Claim());
    TServed served;
    QObject::connect(&guard, &platform::TSingleInstance::FilesRequested,
                     [&](const QStringList& f) { served.files << f; });
    QObject::connect(&guard, &platform::TSingleInstance::ActivateRequested, [&] { ++served.activations; });
    QLocalSocket client;
    client.connectToServer(guard.ServerName());
    EXPECT_TRUE(client.waitForConnected(5000));
    client.write(request);
    client.flush();
    // Guard and client live on the same thread, so the request is only read while qWaitFor runs
    // the event loop. The wait ends when the connection is closed, or after five seconds with
    // closed left false.
    served.closed = QTest::qWaitFor([&] { return client.state() == QLocalSocket::UnconnectedState; }, 5000);
    return served;
}

TEST(SingleInstanceFiles, OnlyExistingRegularFilesAreHandedOn) {
    const QString dir = QString::fromStdString(ravel::test::FreshDir("single_instance_files"));
    const QString plain = dir + "clip one.mp4", odd = dir + "line\nbreak.mkv";
    for (const QString& f : {plain, odd}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QFile::link(plain, dir + "link.mp4");
    QByteArray request = "open\n";
    // Six names go in and three are expected back in the same order: the folder, the missing file
    // and the relative name fall out. The link is handed on under its own name, not its target's.
    for (const QString& f : {plain, dir, dir + "missing.mp4", QString("relative.mp4"), odd, dir + "link.mp4"})
        request += Encoded(f) + '\n';
    // The extra newline makes an empty line, which ends the list of names.
    const TServed s = Serve(request + '\n');
    ASSERT_EQ(s.files.size(), 1);
    EXPECT_EQ(s.files[0].join('|').toStdString(),
              QStringList({plain, odd, dir + "link.mp4"}).join('|').toStdString());
    // A request to open files activates the window as well, once.
    EXPECT_EQ(s.activations, 1);
    EXPECT_TRUE(s.closed);
}

TEST(SingleInstanceFiles, OtherRequestsAndOversizedOnesAreDropped) {
    const QString dir = QString::fromStdString(ravel::test::FreshDir("single_instance_files_drop"));
    const QString file = dir + "clip.mp4";
    // The file really exists, so a refusal below cannot come from a missing file.
    QFile(file).open(QIODevice::WriteOnly);
    QByteArray many = "open\n";
    // The loop runs to MaxHandedFiles inclusive, which makes one name more than the limit.
    for (int i = 0; i <= platform::TSingleInstance::MaxHandedFiles; ++i)
        many += Encoded(file) + '\n';
    const struct {
        const char* what;
        QByteArray request;
    } cases[] = {
        {"another command", "remove " + Encoded(file) + "\n"},
        {"a command without its end", "openx\n" + Encoded(file) + "\n\n"},
        {"too many names", many + '\n'},
        {"a line longer than any path", "open\n" + QByteArray(64 * 1024, 'a') + "\n\n"},
    };
    // A refused request must leave no trace at all: no partial file list, no activation, and a
    // closed connection.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TServed s = Serve(c.request);
        EXPECT_TRUE(s.files.isEmpty());
        EXPECT_EQ(s.activations, 0);
        EXPECT_TRUE(s.closed);
    }
}

} // namespace
