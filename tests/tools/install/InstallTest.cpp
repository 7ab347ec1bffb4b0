// The installer and the Debian package, run as programs on the built program folder: an
// install into a fresh prefix is removed again by the installed uninstaller down to the last
// file and folder, and the package passes its checks and installs.
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cstdio>
#include <map>

#include <gtest/gtest.h>

#include "TestMedia.h"
#include <unistd.h>

namespace {

const QString kProgram = QStringLiteral(RAVEL_PROGRAM_DIR);
const QString kScripts = QStringLiteral(RAVEL_SOURCE_DIR "/tools/install/");

struct TRun {
    int exitCode = -1;
    QString out;
};

// Gives a real exit code only for a normal end. A program that fails to start within 10 s, runs
// past timeoutMs or crashes leaves -1, so a check for 0 fails in those cases too. An empty env
// means that the test's own environment is inherited.
TRun RunProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env = {},
                int timeoutMs = 300000) {
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    // Error text joins the output, so a failed check can print all that the program said.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    TRun r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(timeoutMs)) {
        p.kill();
        // Waits for the killed process to go, so that readAll gets what it wrote until then.
        p.waitForFinished();
        r.out = QStringLiteral("did not finish: ") + QString::fromUtf8(p.readAll());
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAll());
    return r;
}

// Every file and folder below root with what it holds (folders: "dir").
std::map<QString, QByteArray> Tree(const QString& root) {
    std::map<QString, QByteArray> tree;
    // Hidden brings in dot files and System brings in broken links, so a leftover of either kind
    // shows up. Links to folders are listed but not entered.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // isDir follows links, hence the second test: a link to a folder goes on to open, which
        // fails on a folder, and is recorded as "unreadable". A file's value is 40 hex digits or
        // "unreadable", so it can't be mistaken for "dir".
        if (info.isDir() && !info.isSymLink()) {
            tree[path] = "dir";
            continue;
        }
        QFile f(path);
        tree[path] = f.open(QIODevice::ReadOnly)
                         ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex()
                         : QByteArray("unreadable");
    }
    return tree;
}

void Write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // ASSERT leaves only this function: the failure is recorded, but the calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// A missing file reads as empty text, so callers notice it through their checks on the content.
QString Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(Install, TheUninstallerRemovesExactlyWhatTheInstallWrote) {
    const QString work = QString::fromStdString(ravel::test::FreshDir("install"));
    // A prefix with a blank in its name and things of its own in the places the install uses.
    const QString prefix = work + "my prefix";
    Write(prefix + "/bin/other-tool", "#!/bin/sh\n");
    Write(prefix + "/share/applications/other.desktop", "[Desktop Entry]\n");
    Write(prefix + "/share/icons/hicolor/48x48/apps/other.png", "png");
    Write(prefix + "/keep.txt", "mine");
    // Taken after the foreign files are in place and before the install: this is the state that
    // the uninstaller has to bring back.
    const auto before = Tree(prefix);

    // The arguments go to bash as a list, so the blank in the prefix reaches install.sh inside one
    // argument.
    const TRun install = RunProgram("bash", {kScripts + "install.sh", kProgram, prefix});
    ASSERT_EQ(install.exitCode, 0) << install.out.toStdString();

    const QString folder = prefix + "/lib/ravelstone/";
    // The program folder as built, beside its launchers, desktop entry and icons.
    for (const char* file :
         {"ravelstone", "ravelstone-cli", "Unin00000", "format.dat", "Skin/TForm1.png", "Uninstall.txt"})
        EXPECT_TRUE(QFileInfo::exists(folder + file)) << file;
    EXPECT_TRUE(QFileInfo(folder + "Data").isDir());
    const TRun version = RunProgram(prefix + "/bin/ravelstone-cli", {"--version"});
    EXPECT_EQ(version.exitCode, 0) << version.out.toStdString();
    EXPECT_TRUE(version.out.startsWith("ravelstone-cli ")) << version.out.toStdString();
    const TRun list = RunProgram(prefix + "/bin/ravelstone-cli", {"--list-profiles"});
    EXPECT_EQ(list.exitCode, 0) << list.out.toStdString();
    EXPECT_TRUE(list.out.contains("MP4 Video (H.264, AAC)")) << list.out.toStdString();

    const QString entry = Read(prefix + "/share/applications/ravelstone.desktop");
    // The quotes are needed because of the blank: without them the command would end at "my" and
    // the rest of the path would be read as an argument.
    EXPECT_TRUE(entry.contains("Exec=\"" + prefix + "/bin/ravelstone\" %F\n")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("Icon=ravelstone\n"));
    // video/mp4 must be a whole item, right after "=" or a ";", and audio/mpeg must follow on the
    // same line, as "." does not match a line break.
    EXPECT_TRUE(entry.contains(QRegularExpression("MimeType=(.*;)?video/mp4;.*audio/mpeg;")));
    for (int size : {16, 48, 256})
        EXPECT_TRUE(
            QFileInfo::exists(prefix + QString("/share/icons/hicolor/%1x%1/apps/ravelstone.png").arg(size)));
    if (!QStandardPaths::findExecutable("desktop-file-validate").isEmpty()) {
        const TRun valid =
            RunProgram("desktop-file-validate", {prefix + "/share/applications/ravelstone.desktop"});
        EXPECT_EQ(valid.exitCode, 0) << valid.out.toStdString();
        // The validator can print warnings and still exit with 0, so its output has to be empty as
        // well.
        EXPECT_TRUE(valid.out.trimmed().isEmpty()) << valid.out.toStdString();
    }

    // The list names every file the install added and every folder it made, nothing else.
    const auto installed = Tree(prefix);
    // Skipping empty parts drops the one behind the final line break. The header is taken off
    // before the sort below, which would move it in among the paths.
    QStringList listed = Read(folder + "Uninstall.txt").split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(listed.isEmpty());
    EXPECT_EQ(listed.takeFirst(), "Ravelstone Uninstall");
    QStringList added;
    // Only paths that were not there before count. "bin" existed because of other-tool, so it must
    // not be listed, while "lib" is new and must appear as a folder line. The list file is new too
    // and so has to name itself.
    for (const auto& [path, what] : installed)
        if (!before.count(path))
            added << (what == "dir" ? "<DIR>" + path : path);
    // Both sides are sorted, so this compares the content of the list and not the order of its
    // lines.
    listed.sort();
    added.sort();
    EXPECT_EQ(listed.join('\n').toStdString(), added.join('\n').toStdString());

    // The uninstaller, as the user starts it from the installed folder.
    const QString home = work + "home/";
    // The home folder lies beside the prefix, so whatever the uninstaller writes there stays out
    // of the tree comparison.
    QDir().mkpath(home + "bin");
    Write(home + "bin/xdg-open", "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(home + "bin/xdg-open", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", home + ".local/share");
    env.insert("PATH", home + "bin:/usr/bin:/bin");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("RAVEL_UNINSTALL_ANSWER", "yes");
    const TRun uninstall = RunProgram(folder + "Unin00000", {}, env, 60000);
    EXPECT_EQ(uninstall.exitCode, 0) << uninstall.out.toStdString();
    EXPECT_TRUE(uninstall.out.contains("successfully removed")) << uninstall.out.toStdString();

    const auto after = Tree(prefix);
    QStringList left, lost;
    for (const auto& [path, what] : after)
        if (!before.count(path))
            left << path;
    // count is asked before at, which throws for a path that is gone. A foreign file whose content
    // changed counts as lost too.
    for (const auto& [path, what] : before)
        if (!after.count(path) || after.at(path) != what)
            lost << path;
    EXPECT_TRUE(left.isEmpty()) << left.join('\n').toStdString();
    EXPECT_TRUE(lost.isEmpty()) << lost.join('\n').toStdString();
}

TEST(Package, BuildsPassesItsChecksAndInstalls) {
    const QString out = QString::fromStdString(ravel::test::FreshDir("package"));
    const TRun built = RunProgram("bash", {kScripts + "package.sh", kProgram, out, "7.6"});
    ASSERT_EQ(built.exitCode, 0) << built.out.toStdString();
    // The script's last output line is the path of the package. Without trimming, the final line
    // break would make the last part an empty string.
    const QString deb = built.out.trimmed().split('\n').last();
    ASSERT_TRUE(deb.endsWith("/ravelstone_7.6_amd64.deb")) << deb.toStdString();

    const TRun contents = RunProgram("dpkg-deb", {"-c", deb});
    // The listing shows a link as "name -> target". The targets are relative: from usr/bin,
    // "../lib/ravelstone" leads to usr/lib/ravelstone.
    for (const char* path :
         {"./usr/lib/ravelstone/ravelstone", "./usr/lib/ravelstone/ravelstone-cli",
          "./usr/lib/ravelstone/format.dat", "./usr/bin/ravelstone -> ../lib/ravelstone/ravelstone",
          "./usr/bin/ravelstone-cli -> ../lib/ravelstone/ravelstone-cli",
          "./usr/share/applications/ravelstone.desktop",
          "./usr/share/icons/hicolor/256x256/apps/ravelstone.png", "./usr/share/doc/ravelstone/copyright"})
        EXPECT_TRUE(contents.out.contains(QLatin1String(path))) << path;
    EXPECT_FALSE(contents.out.contains("Unin00000")) << "the package manager removes the package";
    const TRun depends = RunProgram("dpkg-deb", {"-f", deb, "Depends"});
    for (const char* package : {"libavcodec59", "libavformat59", "libswscale6", "libsdl2-2.0-0",
                                "libdvdread8", "libqt6widgets6", "qt6-qpa-plugins"})
        EXPECT_TRUE(depends.out.contains(QLatin1String(package)))
            << package << ": " << depends.out.toStdString();

    if (QStandardPaths::findExecutable("lintian").isEmpty()) {
        std::printf("lintian is not installed: the package's lint check is left out\n");
    } else {
        const TRun lint = RunProgram("lintian", {"--fail-on", "error", deb});
        EXPECT_EQ(lint.exitCode, 0) << lint.out.toStdString();
        // The multiline option lets "^" match at the start of each line, not just at the start of
        // the output.
        EXPECT_FALSE(lint.out.contains(QRegularExpression("^E: ", QRegularExpression::MultilineOption)))
            << lint.out.toStdString();
    }

    // GTEST_SKIP returns from the test here; what the checks above found still counts.
    if (geteuid() != 0)
        GTEST_SKIP() << "installing the package needs root; built and checked it only";
    // An installed package answers "install ok installed", an unknown one gives an error without
    // that word. Going on with an installed one would end in the removal below taking it off the
    // machine.
    if (RunProgram("dpkg-query", {"-W", "-f=${Status}", "ravelstone"}).out.contains("installed"))
        GTEST_SKIP() << "a ravelstone package is installed on this machine already; left as it is";
    // Shared by the install and the removal: wait up to 300 s for another package run to release
    // the lock, and answer yes to questions.
    const QStringList lock = {"-o", "DPkg::Lock::Timeout=300", "-y", "-q"};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DEBIAN_FRONTEND", "noninteractive");
    // The path holds a slash, so apt-get takes it as a local file rather than a package name, and
    // fetches its dependencies as well.
    const TRun installed = RunProgram("apt-get", lock + QStringList{"install", deb}, env);
    ASSERT_EQ(installed.exitCode, 0) << installed.out.toStdString();
    // Set only after the install, so that the installed program runs with a home inside the test
    // folder.
    env.insert("HOME", out + "home");
    const TRun list = RunProgram("/usr/bin/ravelstone-cli", {"--list-profiles"}, env);
    EXPECT_EQ(list.exitCode, 0) << list.out.toStdString();
    EXPECT_TRUE(list.out.contains("MP4 Video (H.264, AAC)")) << list.out.toStdString();
    const TRun removed = RunProgram("apt-get", lock + QStringList{"remove", "ravelstone"}, env);
    EXPECT_EQ(removed.exitCode, 0) << removed.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists("/usr/lib/ravelstone/ravelstone"));
}

} // namespace
