#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include <gtest/gtest.h>

#include "QtTestApp.h"
#include "TestMedia.h"
#include "controls/GlimLabel.h"
#include "controls/Skin.h"
#include "uninstall/UninstallList.h"
#include "uninstall/UninstallWindow.h"

namespace fs = std::filesystem;

namespace {

// TInstall writes this to Web.ini and the tests expect the same address to be opened, so the query
// at its end has to come through unchanged.
const QString PageUrl = QStringLiteral("https://uninstall.test/ravelstone/uninstall.html?v7.5");

void WriteFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    f.write(data);
}

// The marker for a missing file differs from empty content, so a test can tell a file that was
// emptied from one that was deleted.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Looks at the entry itself and does not follow links, so a link whose target is gone still exists
// here. An error in the lookup counts as not existing.
bool Exists(const QString& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(QFile::encodeName(path).toStdString(), ec));
}

// An installed program folder root/Tarnwick/Ravelstone/ with its list, files beside it that
// the list must not reach, and the user's desktop entry under root/xdg.
struct TInstall {
    // Root and Base end with a slash, so names are simply appended; chopped(1) gives the folder
    // path without it.
    QString Root, Base, Entry;
    const QStringList Pictures{"TForm_uninstall.png", "TForm_uninstall.Picture.png",
                               "TForm_uninstall.Cancel.png"};

    explicit TInstall(const std::string& name) {
        Root = QString::fromStdString(ravel::test::FreshDir(name));
        Base = Root + "Tarnwick/Ravelstone/";
        // Has to come before DesktopEntryFile is asked, so that the entry lies under Root and not
        // among the real user's files. The variable stays set for the process until the next
        // TInstall replaces it.
        qputenv("XDG_DATA_HOME", (Root + "xdg").toUtf8());
        Entry = DesktopEntryFile();
        WriteFile(Entry, "[Desktop Entry]\nName=Ravelstone\n");
        WriteFile(Base + "Web.ini", "[Links]\nUninstall=" + PageUrl.toUtf8() + "\n");
        WriteFile(Base + "format.dat", "formats");
        // The uninstaller's own pictures, so the process draws its real face.
        QDir().mkpath(Base + "Skin");
        for (const QString& pic : Pictures)
            QFile::copy(RAVEL_PROGRAM_DIR "/Skin/" + pic, Base + "Skin/" + pic);
        WriteFile(Base + "Data/readme.txt", "data");
        WriteFile(Root + "outside.txt", "keep me");
        WriteFile(Root + "shared.txt", "shared");
        WriteFile(Root + "elsewhere/victim.txt", "victim");
        // Three ways out of the folder: a link to a file, a link to a folder, and a second name
        // for shared.txt. Emptying hard.txt in place would empty shared.txt as well, because both
        // names share one content.
        fs::create_symlink(QFile::encodeName(Root + "outside.txt").toStdString(),
                           QFile::encodeName(Base + "link.txt").toStdString());
        fs::create_directory_symlink(QFile::encodeName(Root + "elsewhere").toStdString(),
                                     QFile::encodeName(Base + "linkdir").toStdString());
        fs::create_hard_link(QFile::encodeName(Root + "shared.txt").toStdString(),
                             QFile::encodeName(Base + "hard.txt").toStdString());
    }

    // The installer's list: every file, the sub-folders, then the program folder with its
    // empty parents; and lines that point out of it.
    void WriteList(const QString& program = {}) const {
        QStringList lines{UninstallListHeader};
        // A test that puts a program into the folder has to list it, or the program would stay
        // behind and the folder would not become empty.
        if (!program.isEmpty())
            lines << Base + program;
        for (const QString& pic : Pictures)
            lines << Base + "Skin/" + pic;
        // From linkdir/victim.txt on, lines try to reach outside: through a link, by a full path,
        // and by "../..", which leads from Base up to Root and so to shared.txt. Then come an
        // empty line, markers without a path, and folder lines for elsewhere, the link and "/".
        // The last four lines are genuine again, with the list file before the folder that holds
        // it, since a folder has to be empty before it can go.
        lines << Base + "Web.ini" << Base + "format.dat" << Base + "Data/readme.txt" << Base + "link.txt"
              << Base + "hard.txt" << Base + "linkdir" << Base + "linkdir/victim.txt" << Root + "outside.txt"
              << Base + "../../shared.txt"
              << ""
              << "<DIR>"
              << "<DIR>" + Root + "elsewhere"
              << "<DIR>" + Base + "linkdir"
              << "<DIR>/"
              << "<SDIR>" << Base + "Uninstall.txt"
              << "<DIR>" + Base + "Skin"
              << "<DIR>" + Base + "Data"
              << "<SDIR>" + Base.chopped(1);
        // Lines end in CR LF here, while other tests use a bare line feed or no line end at all,
        // so the reader has to take each form.
        WriteFile(Base + "Uninstall.txt", lines.join("\r\n").toUtf8() + "\r\n");
    }

    // Compares content and not just existence, because a file emptied through a link would still
    // be there.
    void ExpectOutsideIntact() const {
        EXPECT_EQ(ReadFile(Root + "outside.txt"), "keep me");
        EXPECT_EQ(ReadFile(Root + "shared.txt"), "shared");
        EXPECT_EQ(ReadFile(Root + "elsewhere/victim.txt"), "victim");
        EXPECT_TRUE(QFileInfo(Root).isDir());
    }
};

// Answers the next message box with the given button and remembers its text.
class TBoxAnswer : public QObject {
public:
    // A message box runs its own event loop and blocks the test's code, so a timer that fires
    // inside that loop has to click it. The timer repeats while this object lives, so later boxes
    // are answered too, and the length of Texts tells how many there were.
    explicit TBoxAnswer(QMessageBox::StandardButton button) : FButton(button) {
        connect(&FTimer, &QTimer::timeout, this, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                // A box without the wanted button is left alone, as button returns null for it.
                if (box && box->isVisible() && box->button(FButton)) {
                    // Read before the click, which closes the box. Title and text are joined, as
                    // in "Tip: Ravelstone was successfully removed from your computer."
                    Texts << box->windowTitle() + ": " + box->text();
                    box->button(FButton)->click();
                }
            }
        });
        FTimer.start(20);
    }
    QStringList Texts;

private:
    QMessageBox::StandardButton FButton;
    QTimer FTimer;
};

// QDesktopServices finds the slot by its name, "Open", so this class needs Q_OBJECT, the slot must
// keep that name, and the moc file is included at the end.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    TUrlCatcher() { QDesktopServices::setUrlHandler("https", this, "Open"); }
    // The handler must not outlive this object, or a later https address would be sent to a
    // destroyed receiver.
    ~TUrlCatcher() override { QDesktopServices::unsetUrlHandler("https"); }
    QList<QUrl> Urls;
public slots:
    void Open(const QUrl& url) { Urls << url; }
};

class UninstallTest : public ::testing::Test {
protected:
    // Runs once before the first test of this fixture, as widgets need the application object. The
    // skin folder is the built program's, which stays in place while a test removes its own Skin
    // folder.
    static void SetUpTestSuite() {
        ravel::test::TestApp();
        SetSkinProgramFolder(RAVEL_PROGRAM_DIR "/");
    }
};

TEST_F(UninstallTest, RemovesTheListedEntriesAndNothingOutside) {
    TInstall in("uninstall-window");
    in.WriteList();
    TUrlCatcher urls;
    TBoxAnswer answer(QMessageBox::Ok);
    TUninstallWindow form(in.Base);
    ASSERT_FALSE(form.Ended());
    EXPECT_EQ(form.windowTitle(), "Ravelstone Uninstall");
    form.show();
    // Runs the event loop until the window reports its end, at most 15 s; the removal and the
    // answer to the closing box happen in here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Finished(); }, 15000));

    EXPECT_FALSE(Exists(in.Entry));
    EXPECT_FALSE(Exists(in.Root + "Tarnwick")) << "program folder and its empty parent";
    in.ExpectOutsideIntact();
    // The list names this folder outright and also through linkdir, yet neither line may remove
    // it.
    EXPECT_TRUE(QFileInfo(in.Root + "elsewhere").isDir());
    EXPECT_EQ(answer.Texts, QStringList{"Tip: Ravelstone was successfully removed from your computer."});
    EXPECT_EQ(urls.Urls, QList<QUrl>{QUrl(PageUrl)});
    EXPECT_EQ(form.findChild<QProgressBar*>("progressBar")->minimum(), 1);
    // The list has 22 lines after its header: 3 pictures, 9 more file lines, and 10 from the empty
    // line to the last folder. Lines that remove nothing count as steps too.
    EXPECT_EQ(form.findChild<QProgressBar*>("progressBar")->maximum(), 22);
    EXPECT_EQ(form.findChild<QProgressBar*>("progressBar")->value(), 22);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(UninstallTest, AListThatIsMissingOrForeignRemovesNothing) {
    const struct {
        const char* name;
        QByteArray list; // empty: no list at all
    } cases[] = {
        {"missing", {}},
        {"foreign", "Other Uninstall\r\n/tmp/x\r\n"},
        {"empty", "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TInstall in(std::string("uninstall-bad-") + c.name);
        // An empty array stands for "write no list", so the case of a list without content has to
        // hold a line break.
        if (!c.list.isEmpty())
            WriteFile(in.Base + "Uninstall.txt", c.list);
        TBoxAnswer answer(QMessageBox::Ok);
        TUninstallWindow form(in.Base);
        // No events are processed between construction and this check: the error box is shown and
        // answered inside the constructor.
        EXPECT_TRUE(form.Ended());
        EXPECT_EQ(answer.Texts.size(), 1);
        EXPECT_TRUE(answer.Texts.value(0).endsWith(": Uninstall error!"))
            << qPrintable(answer.Texts.value(0));
        // A refused list keeps even the desktop entry, which is not one of the listed files.
        EXPECT_TRUE(Exists(in.Entry));
        EXPECT_TRUE(Exists(in.Base + "format.dat"));
        EXPECT_FALSE(form.isVisible());
    }
}

TEST_F(UninstallTest, AListWithOnlyItsHeaderRemovesTheEntryAndReportsSuccess) {
    TInstall in("uninstall-header-only");
    // The header alone, without a line break, is a valid list of nothing: the entry goes and the
    // page opens, but unlisted files stay.
    WriteFile(in.Base + "Uninstall.txt", UninstallListHeader.toUtf8());
    TUrlCatcher urls;
    TBoxAnswer answer(QMessageBox::Ok);
    TUninstallWindow form(in.Base);
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Finished(); }, 15000));
    EXPECT_FALSE(Exists(in.Entry));
    EXPECT_TRUE(Exists(in.Base + "format.dat"));
    EXPECT_EQ(answer.Texts, QStringList{"Tip: Ravelstone was successfully removed from your computer."});
    EXPECT_EQ(urls.Urls.size(), 1);
}

TEST_F(UninstallTest, TheLabelShowsEachFileBeingRemoved) {
    TInstall in("uninstall-label");
    WriteFile(in.Base + "Uninstall.txt", (UninstallListHeader + "\n" + in.Base + "format.dat\n").toUtf8());
    TBoxAnswer answer(QMessageBox::Ok);
    TUninstallWindow form(in.Base);
    EXPECT_EQ(form.findChild<TGlimLabel*>("pathLabel")->text(), in.Base.chopped(1));
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Finished(); }, 15000));
    // The text stays at the last entry handled, here the only one; before the start it was the
    // program folder without its slash.
    EXPECT_EQ(form.findChild<TGlimLabel*>("pathLabel")->text(), in.Base + "format.dat");
    EXPECT_FALSE(Exists(in.Base + "format.dat"));
}

TEST(UninstallListTest, LinesAreClassifiedByTheirMarker) {
    const struct {
        QString line;
        TEntryKind kind;
        QString path;
    } cases[] = {
        {"/opt/R/a.txt", TEntryKind::File, "/opt/R/a.txt"},
        {"<DIR>/opt/R/Skin", TEntryKind::Dir, "/opt/R/Skin"},
        {"<SDIR>/opt/R", TEntryKind::SDir, "/opt/R"},
        {"<SDIR><DIR>/x", TEntryKind::SDir, "<DIR>/x"},
        {"ab<DIR>/x", TEntryKind::Dir, "R>/x"},
        {"", TEntryKind::File, ""},
    };
    // The SDIR marker wins over DIR. A marker counts anywhere in the line, but the path is cut by
    // the marker's length from the start: "ab<DIR>/x" loses its first 5 characters and leaves
    // "R>/x".
    for (const auto& c : cases) {
        const TUninstallEntry e = ClassifyLine(c.line);
        EXPECT_EQ(int(e.Kind), int(c.kind)) << qPrintable(c.line);
        EXPECT_EQ(e.Path, c.path) << qPrintable(c.line);
    }
    // The chain starts at the folder itself and climbs to the top-level folder, leaving out "/".
    EXPECT_EQ(SDirChain("/a/b/c"), (QStringList{"/a/b/c", "/a/b", "/a"}));
}

TEST(UninstallListTest, TheGuardKeepsRemovalInsideTheProgramFolder) {
    ravel::test::TestApp();
    TInstall in("uninstall-guard");
    const TRemovalGuard guard(in.Base);
    ASSERT_TRUE(guard.BaseUsable());
    const QString& b = in.Base;
    const QString& r = in.Root;
    // The columns are the answers for a file line, a folder line and a step of the walk up.
    // Tarnwick is the telling row: a folder line may not take it, but the walk up from the program
    // folder may. The victim under linkdir looks as if it were inside by its text and is refused
    // because the link leads out.
    const struct {
        QString path;
        bool file, folder, parent;
    } cases[] = {
        {b + "format.dat", true, false, false},
        {b + "Skin", false, true, true},
        {b.chopped(1), false, true, true},
        {b + "gone/already", false, true, true}, // an entry already gone: its parents are still walked
        {b + "link.txt", true, false, false},    // the link itself, not its target
        {b + "linkdir", true, false, false},     // a link to a folder is removed as a file
        {b + "linkdir/victim.txt", false, false, false},
        {b + "../../outside.txt", false, false, false},
        {r + "outside.txt", false, false, false},
        {r + "Tarnwick", false, false, true}, // an empty parent the walk may take
        {r + "elsewhere", false, false, false},
        {"", false, false, false},
        {"relative/file", false, false, false},
        {"/", false, false, false},
        {"/etc/passwd", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.path));
        EXPECT_EQ(guard.MayRemoveFile(c.path), c.file);
        EXPECT_EQ(guard.MayRemoveFolder(c.path), c.folder);
        EXPECT_EQ(guard.MayRemoveParent(c.path), c.parent);
    }
    // The walk up never takes the root or a top-level folder.
    EXPECT_FALSE(guard.MayRemoveParent(QStringLiteral("/") + r.section('/', 1, 1)));

    // A list beside the uninstaller in a home folder or at the root is refused altogether.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", in.Root.toUtf8());
    EXPECT_FALSE(TRemovalGuard(in.Root).BaseUsable());
    // Put back at once, as the tests that follow run in the same process.
    qputenv("HOME", home);
    EXPECT_FALSE(TRemovalGuard("/").BaseUsable());
}

TEST(UninstallListTest, FilesAreEmptiedBeforeDeletionButNeverThroughALinkOrSecondName) {
    TInstall in("uninstall-files");
    const TRemovalGuard guard(in.Base);
    // Each call must report success for the entry inside the folder while what it points to keeps
    // its content.
    EXPECT_TRUE(RemoveListedFile(guard, in.Base + "link.txt"));
    EXPECT_TRUE(RemoveListedFile(guard, in.Base + "hard.txt"));
    EXPECT_TRUE(RemoveListedFile(guard, in.Base + "linkdir"));
    in.ExpectOutsideIntact();
    EXPECT_FALSE(RemoveListedFile(guard, in.Base + "Skin")) << "a folder is not a file";
    EXPECT_TRUE(QFileInfo(in.Base + "Skin").isDir());

    // A file in a folder without write permission cannot be deleted but is left empty.
    QFile::setPermissions(in.Base + "Data", QFile::ReadOwner | QFile::ExeOwner);
    const bool deleted = RemoveListedFile(guard, in.Base + "Data/readme.txt");
    // Restored before the checks, so that the folder can be cleared again later.
    QFile::setPermissions(in.Base + "Data", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!deleted) { // root ignores the permission
        EXPECT_EQ(ReadFile(in.Base + "Data/readme.txt"), "");
    }
}

// The real program, started as a process in an installed folder, answered through its
// unattended mode; the page is "opened" by a stand-in for the desktop's opener.
TEST(UninstallProgramTest, RunsAsAProcessAndAsksOnlyUnderItsOwnName) {
    // Only the name Unin00000 brings up the question. In the last case the answer is "no", but it
    // is never asked for, so the removal goes ahead.
    const struct {
        const char* name;
        const char* program;
        const char* answer;
        bool asked, removed;
    } cases[] = {
        {"yes", "Unin00000", "yes", true, true},
        {"no", "Unin00000", "no", true, false},
        {"other-name", "remove-ravelstone", "no", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TInstall in(std::string("uninstall-process-") + c.name);
        in.WriteList(c.program);
        const QString exe = in.Base + c.program;
        ASSERT_TRUE(QFile::copy(RAVEL_UNINSTALLER, exe));
        const QString opened = in.Root + "opened.txt";
        WriteFile(in.Root + "bin/xdg-open", "#!/bin/sh\necho \"$1\" > '" + opened.toUtf8() + "'\n");
        QFile::setPermissions(in.Root + "bin/xdg-open",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* var : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                "GNOME_DESKTOP_SESSION_ID", "BROWSER", "WAYLAND_DISPLAY"})
            env.remove(var);
        // Only a real display opens addresses; ctest provides one.
        const bool display = !env.value("DISPLAY").isEmpty();
        env.insert("QT_QPA_PLATFORM", display ? "xcb" : "offscreen");
        env.insert("XDG_DATA_HOME", in.Root + "xdg");
        env.insert("PATH", in.Root + "bin:/usr/bin:/bin");
        env.insert("RAVEL_UNINSTALL_ANSWER", c.answer);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(exe, {});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        // Declining the question is a normal end too and gives 0.
        EXPECT_EQ(p.exitCode(), 0);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_EQ(out.contains("Tip: Are you sure you want to completely remove Ravelstone and all of it's "
                               "components?"),
                  c.asked)
            << qPrintable(out);
        EXPECT_EQ(out.contains("Tip: Ravelstone was successfully removed from your computer."), c.removed);
        EXPECT_EQ(Exists(in.Entry), !c.removed);
        // The folder held the running program itself, so its disappearance shows that the program
        // deleted its own file as well.
        EXPECT_EQ(Exists(in.Base), !c.removed);
        in.ExpectOutsideIntact();
        if (c.removed && display) {
            // The opener may still be working after the uninstaller has ended. The shell creates
            // the file before echo fills it, hence the wait for a size above 0.
            ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(opened).size() > 0; }, 5000));
            EXPECT_EQ(ReadFile(opened).trimmed(), PageUrl.toUtf8());
        } else if (!c.removed) {
            EXPECT_FALSE(Exists(opened));
        }
    }
}

} // namespace

#include "UninstallTest.moc"
