/*
 * Drives the small dialogs with synthetic clicks and keys, and checks the link addresses read from
 * a settings file. A modal dialog blocks its caller, so the test's action is queued first and runs
 * inside the dialog's own event loop. The links file, the skin folder and the desktop's URL
 * handlers are process-wide: each test or fixture that sets one puts it back when it ends. The
 * application object has to exist before a widget is built, which is why TestApp comes first.
 */
#include <QDesktopServices>
#include <QFile>
#include <QLineEdit>
#include <QMovie>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "QtTestApp.h"
#include "TestMedia.h"
#include "controls/GlimButton.h"
#include "controls/GlimLabel.h"
#include "controls/Skin.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/HelpDialog.h"
#include "dialogs/NameDialog.h"
#include "dialogs/SubtitleWaitDialog.h"
#include "dialogs/WaitDialog.h"
#include "dialogs/WebLinks.h"

namespace {

// Catches the addresses the program asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Only these two schemes are caught; a link with another scheme would still go to the real
    // desktop.
    UrlCatcher() {
        QDesktopServices::setUrlHandler("https", this, "open");
        QDesktopServices::setUrlHandler("mailto", this, "open");
    }
    ~UrlCatcher() override {
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("mailto");
    }
    QList<QUrl> opened;
public slots:
    // Qt calls this slot by the name given to setUrlHandler, so renaming it compiles but stops the
    // catching.
    void open(const QUrl& url) { opened << url; }
};

// The zero timer can fire only once exec runs its event loop, so the action finds the dialog
// already shown. The action must close the dialog, or exec does not return.
int RunModal(QDialog& dialog, const std::function<void()>& action) {
    QTimer::singleShot(0, action);
    return dialog.exec();
}

void Click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

struct WebLinks : ::testing::Test {
    WebLinks() {
        ravel::test::TestApp();
        // One folder per test: ctest runs this fixture's tests side by side, and a shared
        // folder would be emptied under a test that is still reading its file.
        const std::string dir = ravel::test::FreshDir(
            std::string("weblinks_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The name is appended without a separator, so it lands inside the folder only when dir
        // ends with one.
        file = QString::fromStdString(dir) + "Web.ini";
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // Each oddity feeds a check: a decoy Guide in another section, a section and key in lower
        // case, spaces around the equals sign, and a key with no value.
        f.write("[Other]\nGuide=https://wrong.invalid/\n[links]\nhome = https://127.0.0.1/home\n"
                "Guide=https://127.0.0.1/ravelstone/guide.html\nEmpty=\n");
        // Closing flushes the buffered text, so the links are on disk before anything reads them.
        f.close();
        SetWebLinksFile(file);
    }
    ~WebLinks() override { SetWebLinksFile({}); }
    QString file;
};

using ravel::test::Child;

QLineEdit* NameEdit(TNameDialog& d) {
    return Child<QLineEdit>(&d, "nameEdit");
}

// Cancel and Escape give 2 rather than QDialog::Rejected, which is 0, so a caller must compare
// with 1 and not test for non-zero.
TEST(NameDialog, OkGivesOneAndEverythingElseTwo) {
    ravel::test::TestApp();
    TNameDialog d;
    struct Case {
        const char* what;
        std::function<void()> act;
        int result;
    };
    for (const Case& c : {Case{"ok", [&d] { Click(Child<TGlimButton>(&d, "okButton")); }, 1},
                          Case{"cancel", [&d] { Click(Child<TGlimButton>(&d, "cancelButton")); }, 2},
                          Case{"escape", [&d] { QTest::keyClick(NameEdit(d), Qt::Key_Escape); }, 2},
                          Case{"enter", [&d] { QTest::keyClick(NameEdit(d), Qt::Key_Return); }, 1}}) {
        d.SetName("My profile");
        EXPECT_EQ(RunModal(d, c.act), c.result) << c.what;
    }
}

TEST(NameDialog, ShowSelectsAllTextSoTypingReplacesIt) {
    ravel::test::TestApp();
    TNameDialog d;
    d.SetName("Old name");
    // Clears any selection SetName may have left, so the one seen below can only come from showing
    // the dialog.
    NameEdit(d)->deselect();
    QString typed;
    RunModal(d, [&] {
        EXPECT_EQ(NameEdit(d)->selectedText(), "Old name");
        QTest::keyClicks(NameEdit(d), "New");
        typed = d.Name();
        d.done(1);
    });
    EXPECT_EQ(typed, "New");
}

TEST(WaitDialog, AnimatesOnlyWhileShown) {
    ravel::test::TestApp();
    SetSkinProgramFolder(RAVEL_PROGRAM_DIR "/");
    TWaitDialog wait;
    const QTimer* redraw = &wait.RedrawTimer();
    EXPECT_FALSE(redraw->isActive());
    wait.show();
    EXPECT_TRUE(redraw->isActive());
    EXPECT_EQ(redraw->interval(), 100);
    ASSERT_TRUE(wait.Movie()->isValid());
    EXPECT_EQ(wait.Movie()->state(), QMovie::Running);
    // A still picture would also load as a valid movie; more than one frame proves there is
    // something to animate.
    EXPECT_GT(wait.Movie()->frameCount(), 1);
    wait.close();
    EXPECT_FALSE(redraw->isActive());
    EXPECT_NE(wait.Movie()->state(), QMovie::Running);
    SetSkinProgramFolder({});
}

TEST(SubtitleWaitDialog, BarStartsAtZeroOnEveryShow) {
    ravel::test::TestApp();
    TSubtitleWaitDialog w;
    EXPECT_EQ(Child<TGlimLabel>(&w, "messageLabel")->text(), "Load subtitles will takes about 15 seconds.");
    // A stale value from an earlier run: 70 is set before the dialog shows, yet 0 is read once it
    // is up. Progress set before showing is therefore lost.
    w.SetProgress(70);
    int atShow = -1;
    RunModal(w, [&] {
        atShow = w.Progress();
        w.SetProgress(40);
        w.accept();
    });
    EXPECT_EQ(atShow, 0);
    EXPECT_EQ(Child<QProgressBar>(&w, "progressBar")->maximum(), 100);
}

TEST_F(WebLinks, LinksAreReadFromTheSettingsFile) {
    // Names match without regard to case: "Home" finds the key "home", and its value comes back
    // without the space after the equals sign.
    EXPECT_EQ(WebLink("Home"), "https://127.0.0.1/home");
    EXPECT_EQ(WebLink("GUIDE"), "https://127.0.0.1/ravelstone/guide.html");
    EXPECT_EQ(WebLink("Missing"), "");
    UrlCatcher catcher;
    // An empty address is reported as false and never reaches the desktop.
    EXPECT_FALSE(OpenWebLink("Empty"));
    EXPECT_TRUE(catcher.opened.isEmpty());
}

TEST_F(WebLinks, HelpButtonOpensTheGuideAndCloseCloses) {
    UrlCatcher catcher;
    THelpDialog help;
    TGlimButton* guide = Child<TGlimButton>(&help, "guideButton");
    EXPECT_EQ(guide->geometry(), QRect(204, 218, 239, 50));
    RunModal(help, [&] {
        // Following the link leaves the dialog open; only the close button ends the modal run.
        Click(guide);
        EXPECT_TRUE(help.isVisible());
        Click(Child<TGlimButton>(&help, "closeButton"));
    });
    EXPECT_FALSE(help.isVisible());
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl("https://127.0.0.1/ravelstone/guide.html"));
}

TEST_F(WebLinks, AboutShowsTheVersionAndKeepsTheAddressHidden) {
    UrlCatcher catcher;
    TAboutDialog about;
    TGlimLabel* address = Child<TGlimLabel>(&about, "addressLabel");
    EXPECT_EQ(Child<TGlimLabel>(&about, "versionLabel")->text(), "7.6");
    EXPECT_EQ(address->text(), "https://127.0.0.1/home");
    RunModal(about, [&] {
        EXPECT_FALSE(address->isVisible());
        Click(Child<TGlimButton>(&about, "closeButton"));
    });
    // Shown, the label takes the click itself rather than the window behind it.
    address->show();
    // Shown without exec, so the test itself must wait for the window to be exposed before it
    // clicks.
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    Click(address);
    about.close();
    // Exactly one address also proves that the close click in the modal run above opened nothing.
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl("https://127.0.0.1/home"));
}

TEST(WebLinksShipped, ProgramFolderFileHasTheAddressesOnAPlaceholderHost) {
    ravel::test::TestApp();
    SetWebLinksFile(RAVEL_PROGRAM_DIR "/Web.ini");
    for (const char* key : {"Home", "Product", "Guide", "ChangeLog", "SupportMail", "Facebook", "Twitter",
                            "Uninstall", "UpdateHost"}) {
        const QUrl url(WebLink(key));
        // A key absent from the file reads as an empty string, which makes an invalid URL, so this
        // also catches missing keys.
        EXPECT_TRUE(url.isValid() && !url.scheme().isEmpty()) << key;
        EXPECT_TRUE(url.toString().contains("example.com")) << key;
    }
    EXPECT_EQ(QUrl(WebLink("Guide")).path(), "/ravelstone/guide.html");
    SetWebLinksFile({});
}

} // namespace

#include "DialogsTest.moc"
