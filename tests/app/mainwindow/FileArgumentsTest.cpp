// Files named on the command line: the first copy adds its own, and a second start of the real
// program hands its files to the running copy, which adds the usable ones.
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include "TestMedia.h"

namespace {

QProcessEnvironment FreshEnvironment(const QString& home) {
    QDir().mkpath(home + "run");
    QFile::setPermissions(home + "run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + ".config");
    env.insert("XDG_RUNTIME_DIR", home + "run"); // a guard of its own
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("XDG_DOCUMENTS_DIR");
    return env;
}

// Reads the probe's lines until one starts with want; the last such line, or empty.
QString WaitForLine(QProcess& p, QByteArray& seen, const QString& want, int ms = 30000) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired() && p.state() == QProcess::Running) {
        p.waitForReadyRead(100);
        seen += p.readAllStandardOutput();
        const QStringList lines = QString::fromUtf8(seen).split('\n');
        for (int i = lines.size() - 2; i >= 0; --i)
            if (lines[i] == want)
                return lines[i];
    }
    return {};
}

TEST(FileArguments, ASecondStartHandsItsFilesToTheFirstCopy) {
    const QString home = QString::fromStdString(ravel::test::FreshDir("file_arguments"));
    const QProcessEnvironment env = FreshEnvironment(home);
    auto clip = [](const char* name) {
        return QString::fromStdString(
            ravel::test::MakeMedia(std::string("filearg-") + name + ".mkv",
                                   "-f lavfi -i testsrc2=size=160x120:rate=25:duration=0.4 -c:v mpeg4"));
    };
    const QString a = clip("a"), b = clip("b"), c = clip("c");

    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(QStringLiteral(RAVEL_FIRST_COPY), {a});
    ASSERT_TRUE(first.waitForStarted(5000));
    QByteArray seen;
    ASSERT_EQ(WaitForLine(first, seen, "tasks: " + a), "tasks: " + a) << seen.toStdString();

    // The real program, started again: a folder, a missing file and an option are not handed on.
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(RAVEL_PROGRAM_DIR "/ravelstone"), {b, home, home + "missing.mkv", "--x", c});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    const QString all = "tasks: " + QStringList{a, b, c}.join('|');
    EXPECT_EQ(WaitForLine(first, seen, all), all) << seen.toStdString();

    first.kill();
    first.waitForFinished(5000);
}

} // namespace
