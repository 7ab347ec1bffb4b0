/*
 * Checks the single-instance guard in two ways. The first three tests run a separate probe program
 * as real processes that share a guard name and a log file, and judge by the word each prints, its
 * exit code and the lines added to the log. The last test holds the guard and its client sockets
 * on one thread, so the guard only works while the test runs the event loop, which Serve does for
 * a given time. Except in the race test, a probe must have printed its word before the next one
 * starts, or it would be open which of them is first.
 */
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>
#include <QUuid>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "TestMedia.h"

namespace {

// QProcess kills a process that is still running when it is destroyed, so a test that stops early
// leaves no probe behind. output collects what came in over several reads.
struct TProbe {
    QProcess process;
    QByteArray output;
};

// Starts the probe and waits until it has told which copy it is.
void Start(TProbe& probe, const QString& key, const QString& log) {
    probe.process.start(QStringLiteral(RAVEL_PROBE_PATH), {key, log});
    // A failed assertion leaves only this function; the caller notices by its own check of output.
    ASSERT_TRUE(probe.process.waitForStarted(5000));
    QDeadlineTimer deadline(10000);
    // The line break marks the word as complete, since output may arrive in parts.
    while (!probe.output.contains('\n') && !deadline.hasExpired()) {
        probe.process.waitForReadyRead(100);
        probe.output += probe.process.readAllStandardOutput();
        if (probe.process.state() == QProcess::NotRunning) {
            // Picks up what the process wrote between the read above and its end. Leaving the loop
            // here saves waiting ten seconds for a line that can no longer come.
            probe.output += probe.process.readAllStandardOutput();
            break;
        }
    }
}

// Returns as soon as the content equals want, otherwise the last content seen after ten seconds,
// so that a failing comparison shows what was really in the file.
QByteArray WaitForFile(const QString& file, const QByteArray& want) {
    QDeadlineTimer deadline(10000);
    QByteArray got;
    while (!deadline.hasExpired()) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            got = f.readAll();
        if (got == want)
            break;
        QThread::msleep(50);
    }
    return got;
}

// A guard name of its own and a fresh log file for one test.
struct TGuardSetup {
    // The random part keeps tests that run at the same time from meeting under one guard name.
    QString key = "RavelTest-" + QUuid::createUuid().toString(QUuid::Id128);
    QString log;
    explicit TGuardSetup(const char* dir)
        : log(QString::fromStdString(ravel::test::FreshDir(dir)) + "log.txt") {}
};

// On Unix kill sends SIGKILL, so the probe gets no chance to clean up, which the crash test relies
// on. Waiting makes sure the process is gone before another one tries the same name.
void Stop(QProcess& p) {
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
    }
}

} // namespace

TEST(SingleInstance, LaterCopiesHandOverToTheFirst) {
    const TGuardSetup setup("single_instance");
    const QString& key = setup.key;
    const QString& log = setup.log;

    TProbe first;
    Start(first, key, log);
    ASSERT_EQ(first.output, "primary\n");

    for (int i = 0; i < 2; ++i) {
        TProbe second;
        Start(second, key, log);
        ASSERT_TRUE(second.process.waitForFinished(10000));
        EXPECT_EQ(second.output, "secondary\n");
        EXPECT_EQ(second.process.exitCode(), 3);
    }
    // The first probe writes the log in its own process and time, so the two lines have to be
    // waited for.
    EXPECT_EQ(WaitForFile(log, "activated\nactivated\n"), "activated\nactivated\n");
    Stop(first.process);
}

TEST(SingleInstance, ACrashedCopyDoesNotBlockTheNext) {
    const TGuardSetup setup("single_instance_crash");
    const QString& key = setup.key;
    const QString& log = setup.log;

    TProbe crashed;
    Start(crashed, key, log);
    ASSERT_EQ(crashed.output, "primary\n");
    Stop(crashed.process); // SIGKILL: its socket file stays behind

    // Uses the same key as the killed probe: the name must be claimable although its former holder
    // never released it.
    TProbe next;
    Start(next, key, log);
    EXPECT_EQ(next.output, "primary\n");
    Stop(next.process);
}

TEST(SingleInstance, CopiesStartedTogetherElectOneFirst) {
    const TGuardSetup setup("single_instance_race");
    const QString& key = setup.key;
    const QString& log = setup.log;
    TProbe probes[4];
    // All four are started before any is waited for, so that their claims can overlap.
    for (TProbe& p : probes)
        p.process.start(QStringLiteral(RAVEL_PROBE_PATH), {key, log});
    int primaries = 0;
    for (TProbe& p : probes) {
        ASSERT_TRUE(p.process.waitForStarted(5000));
        QDeadlineTimer deadline(10000);
        while (!p.output.contains('\n') && !deadline.hasExpired()) {
            p.process.waitForReadyRead(100);
            p.output += p.process.readAllStandardOutput();
        }
        // The comparison adds 1 for a primary and 0 for any other output.
        primaries += p.output == "primary\n";
    }
    EXPECT_EQ(primaries, 1);
    // With four probes and one primary, the other three each hand over once, hence three lines.
    EXPECT_EQ(WaitForFile(log, "activated\nactivated\nactivated\n"), "activated\nactivated\nactivated\n");
    for (TProbe& p : probes)
        Stop(p.process);
}

namespace {

// The first copy's server in this process, with clients of this process.
QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "single_instance_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// processEvents returns at once when nothing is pending, so the loop keeps calling it until the
// time is up.
void Serve(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

// Idle clients and clients sending an endless line are dropped, so they cannot use up the
// window's file descriptors; a later copy is still served among them.
TEST(SingleInstance, IdleAndEndlessClientsAreDropped) {
    App();
    platform::TSingleInstance guard("RavelTest-" + QUuid::createUuid().toString(QUuid::Id128));
    ASSERT_TRUE(guard.Claim());
    int activations = 0;
    QObject::connect(&guard, &platform::TSingleInstance::ActivateRequested, [&] { ++activations; });

    std::vector<std::unique_ptr<QLocalSocket>> idle;
    // The sockets can connect before the guard has taken any of them in; that happens only in the
    // Serve call below.
    for (int i = 0; i < 40; ++i) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(guard.ServerName());
        ASSERT_TRUE(idle.back()->waitForConnected(2000)) << i;
    }
    QLocalSocket endless;
    endless.connectToServer(guard.ServerName());
    ASSERT_TRUE(endless.waitForConnected(2000));
    Serve(200);
    // 41 clients have connected by now, the 40 idle ones and the endless one, and at most 16 may
    // be kept.
    EXPECT_LE(guard.ConnectionCount(), 16) << "a few connections at once";
    endless.write(QByteArray(100000, 'a'));
    endless.flush();
    Serve(300);
    EXPECT_EQ(endless.state(), QLocalSocket::UnconnectedState) << "a line without end is cut off";

    QLocalSocket later;
    later.connectToServer(guard.ServerName());
    ASSERT_TRUE(later.waitForConnected(2000));
    later.write("activate\n");
    QByteArray answer;
    QDeadlineTimer deadline(3000);
    // A blocking wait on the client would stall the guard, which needs this thread's event loop to
    // read the request and answer it.
    while (!answer.contains('\n') && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        answer += later.readAll();
    }
    EXPECT_EQ(answer, "ok\n");
    // Exactly one: neither the idle clients nor the endless line may count as an activation.
    EXPECT_EQ(activations, 1);

    Serve(2500); // past the time a connection may stay idle
    EXPECT_EQ(guard.ConnectionCount(), 0);
    // Looks from the clients' side too: each must have noticed the end, not only the guard's own
    // count.
    int stillConnected = 0;
    for (auto& s : idle)
        stillConnected += s->state() == QLocalSocket::ConnectedState;
    EXPECT_EQ(stillConnected, 0);
}
