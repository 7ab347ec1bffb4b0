/*
 * Runs the platform layer's open and power calls for real and looks at what arrives at the other
 * end. The first test puts a sink object behind the file, https and mailto schemes of
 * QDesktopServices and compares the addresses it collected, in call order. The second writes a
 * small shell script, enters it in an ini file as the power command, and reads the arguments it
 * received from a file that is polled for, so the check does not need the script to have finished
 * when the call returns.
 */
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include "TestMedia.h"
#include "platform/IniFile.h"
#include "platform/Power.h"
#include "platform/ShellOpen.h"

namespace {

// Stands for the desktop's handlers so the test sees what would be opened.
class TUrlSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void Open(const QUrl& url) { opened << url; }
};

// Polls up to 200 times at 25 ms, about five seconds. An empty file counts as not ready, because
// the shell creates the redirected output file before anything is printed into it.
QByteArray WaitForFile(const QString& file) {
    for (int i = 0; i < 200; ++i) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly) && f.size() > 0)
            return f.readAll();
        QThread::msleep(25);
    }
    return {};
}

} // namespace

TEST(ShellOpen, PathsAndAddressesReachTheirHandlers) {
    // QGuiApplication picks its platform plugin while it is constructed, so this has to be set
    // before.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"); // no file manager answers
    int argc = 1;
    char arg0[] = "test";
    char* argv[] = {arg0, nullptr};
    QGuiApplication app(argc, argv);
    TUrlSink sink;
    for (const char* scheme : {"file", "https", "mailto"})
        QDesktopServices::setUrlHandler(scheme, &sink, "Open");

    const QString dir = QString::fromStdString(ravel::test::FreshDir("shell_open"));
    QFile(dir + "out put.mp4").open(QIODevice::WriteOnly);
    EXPECT_TRUE(platform::ShellOpen(dir));
    EXPECT_TRUE(platform::ShellOpen("https://example.invalid/guide.html?a=1"));
    EXPECT_TRUE(platform::ShellOpen("mailto:support@example.invalid"));
    EXPECT_TRUE(platform::ShowInFileManager(dir + "out put.mp4"));
    EXPECT_FALSE(platform::ShellOpen(""));
    // Five calls but four addresses: the empty string must return false and reach no handler. The
    // assertion also keeps the indexing below within the list.
    ASSERT_EQ(sink.opened.size(), 4);
    EXPECT_EQ(sink.opened[0].toLocalFile(), dir);
    EXPECT_EQ(sink.opened[1].toString(), "https://example.invalid/guide.html?a=1");
    EXPECT_EQ(sink.opened[2].scheme(), "mailto");
    EXPECT_EQ(sink.opened[3].toLocalFile() + "/", dir); // the folder, without a file manager
    for (const char* scheme : {"file", "https", "mailto"})
        QDesktopServices::unsetUrlHandler(scheme);
}

TEST(Power, SettingCommandRunsWithoutAShell) {
    const QString dir = QString::fromStdString(ravel::test::FreshDir("power"));
    const QString script = dir + "record.sh";
    {
        // The inner block closes the script before it is run; Linux refuses to execute a file that
        // is still open for writing.
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Each argument is printed with a '|' after it, so the boundaries show: reboot "two words"
        // gives reboot|two words|, not three parts.
        f.write(
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n");
        f.setPermissions(f.permissions() | QFile::ExeOwner);
    }
    const QString ini = dir + "Se001.ini";
    // In the second case a shell would end the command at the semicolon and run touch. Here the
    // semicolon must arrive as a plain argument and the file injected must not appear.
    struct Case {
        bool restart;
        QString command;
        QByteArray expect;
    } cases[] = {
        {true, script + " reboot \"two words\"", "reboot|two words|"},
        {false, script + " off ; touch " + dir + "injected",
         "off|;|touch|" + (dir + "injected").toUtf8() + "|"},
    };
    for (const Case& c : cases) {
        // Without this the second round could read the arguments of the first.
        QFile::remove(dir + "args.txt");
        ASSERT_TRUE(platform::IniWriteString(
            ini, "Setup", c.restart ? platform::kRestartCommandKey : platform::kShutDownCommandKey,
            c.command));
        ASSERT_TRUE(platform::ShutdownComputer(c.restart, ini));
        EXPECT_EQ(WaitForFile(dir + "args.txt"), c.expect);
    }
    EXPECT_FALSE(QFile::exists(dir + "injected"));
    EXPECT_FALSE(platform::RunCommandLine("   "));
    EXPECT_FALSE(platform::RunCommandLine(dir + "no-such-program"));
}

#include "ShellTest.moc"
