// The real converter as the user starts it: first start, then a second copy.
#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include "TestMedia.h"
#include "platform/IniFile.h"

namespace {

QProcess* StartProgram(const QProcessEnvironment& env) {
    auto* p = new QProcess;
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QStringLiteral(RAVEL_PROGRAM_DIR "/ravelstone"), {});
    return p;
}

} // namespace

TEST(Program, SecondCopyHandsOverAndEndsAtOnce) {
    const QString home = QString::fromStdString(ravel::test::FreshDir("program_home"));
    QDir().mkpath(home + "run");
    QFile::setPermissions(home + "run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + ".config");
    env.insert("XDG_RUNTIME_DIR", home + "run"); // a guard of its own, whatever else runs
    env.remove("XDG_DOCUMENTS_DIR");

    std::unique_ptr<QProcess> first(StartProgram(env));
    ASSERT_TRUE(first->waitForStarted(5000));
    // The first show writes today's start day once the main window is up.
    const QString ini = home + "Documents/Tarnwick/Ravelstone/Se001.ini";
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    QDeadlineTimer deadline(30000);
    while (platform::IniReadString(ini, "Setup", "Date") != today && !deadline.hasExpired() &&
           first->state() == QProcess::Running)
        QThread::msleep(50);
    ASSERT_EQ(platform::IniReadString(ini, "Setup", "Date"), today);
    EXPECT_EQ(platform::IniReadInt(ini, "Setup", "Date_count", -1), 1);
    EXPECT_EQ(
        QDir(home + "Documents/Tarnwick/Ravelstone").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 5);

    // Were the second copy to start up, it would make the data folder again.
    ASSERT_TRUE(QDir(home + "Documents").removeRecursively());
    std::unique_ptr<QProcess> second(StartProgram(env));
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_FALSE(QDir(home + "Documents").exists());
    EXPECT_EQ(first->state(), QProcess::Running);

    first->terminate();
    if (!first->waitForFinished(5000)) {
        first->kill();
        first->waitForFinished(5000);
    }
}
