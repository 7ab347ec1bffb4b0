/*
 * Drives the small dialogs and the web link lookup with simulated clicks and keys. A modal dialog
 * blocks its caller, so the steps for it are queued before it opens, run inside its event loop and
 * have to end it themselves. The link cases read addresses from an ini file written for each test,
 * and what the program then opens is caught by handlers registered with the desktop services, so
 * no browser starts. Skin folder and links file are set globally and reset to empty afterwards.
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

#include "Form_about.h"
#include "Form_help.h"
#include "Form_saveof.h"
#include "Form_sub_wait.h"
#include "Form_wait.h"
#include "GlimButton.h"
#include "GlimLabel.h"
#include "QtTestApp.h"
#include "Skin.h"
#include "TestMedia.h"
#include "WebLinks.h"

namespace {

// Catches the addresses the program asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // The slot is looked up by its name when an address is opened, so renaming open without
    // changing these strings breaks the catch with no compile error. Other schemes still go to the
    // desktop.
    UrlCatcher() {
        QDesktopServices::setUrlHandler("https", this, "open");
        QDesktopServices::setUrlHandler("mailto", this, "open");
    }
    // Handlers belong to the process, not to one test, so both schemes are given back here.
    ~UrlCatcher() override {
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("mailto");
    }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

// The zero timer fires once exec runs its event loop, so action meets an open dialog. It must
// close the dialog, or exec does not return; the result is the dialog's own code.
int RunModal(QDialog& dialog, const std::function<void()>& action) {
    QTimer::singleShot(0, action);
    return dialog.exec();
}

void Click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

struct WebFixture : ::testing::Test {
    WebFixture() {
        ravel::test::TestApp();
        // One folder per test: ctest runs this fixture's tests side by side, and a shared
        // folder would be emptied under a test that is still reading its file.
        const std::string dir = ravel::test::FreshDir(
            std::string("weblinks_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        file = QString::fromStdString(dir) + "Web.ini";
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // Guide also stands under [Other], ahead of the wanted one, so a lookup that ignored
        // sections would return the wrong address. The lower-case home with spaces round its
        // equals sign checks key case and trimming.
        f.write("[Other]\nGuide=https://wrong.invalid/\n[links]\nhome = https://127.0.0.1/home\n"
                "Guide=https://127.0.0.1/ravelstone/guide.html\nEmpty=\n");
        f.close();
        SetWebLinksFile(file);
    }
    ~WebFixture() override { SetWebLinksFile({}); }
    QString file;
};

TEST(FormSaveof, OkGivesOneAndEverythingElseTwo) {
    ravel::test::TestApp();
    TForm_saveof& d = Form_saveof();
    struct Case {
        const char* what;
        std::function<void()> act;
        int result;
    };
    for (const Case& c :
         {Case{"ok", [&d] { Click(d.OK_BUTTON); }, 1}, Case{"cancel", [&d] { Click(d.CANCEL_BUTTON); }, 2},
          Case{"escape", [&d] { QTest::keyClick(d.Edit1, Qt::Key_Escape); }, 2},
          Case{"enter", [&d] { QTest::keyClick(d.Edit1, Qt::Key_Return); }, 1}}) {
        d.Edit1->setText("My profile");
        EXPECT_EQ(RunModal(d, c.act), c.result) << c.what;
    }
}

TEST(FormSaveof, ShowSelectsAllTextSoTypingReplacesIt) {
    ravel::test::TestApp();
    TForm_saveof& d = Form_saveof();
    d.Edit1->setText("Old name");
    // Nothing is selected before the dialog opens, so a selection seen inside it comes from
    // showing it.
    d.Edit1->deselect();
    QString typed;
    RunModal(d, [&] {
        EXPECT_EQ(d.Edit1->selectedText(), "Old name");
        QTest::keyClicks(d.Edit1, "New");
        typed = d.Edit1->text();
        d.done(1);
    });
    EXPECT_EQ(typed, "New");
}

TEST(FormWait, AnimatesOnlyWhileShown) {
    ravel::test::TestApp();
    SetSkinProgramFolder(RAVEL_PROGRAM_DIR "/");
    TForm_wait wait;
    EXPECT_FALSE(wait.Timer1.isActive());
    wait.show();
    EXPECT_TRUE(wait.Timer1.isActive());
    EXPECT_EQ(wait.Timer1.interval(), 100);
    ASSERT_TRUE(wait.Movie()->isValid());
    EXPECT_EQ(wait.Movie()->state(), QMovie::Running);
    EXPECT_GT(wait.Movie()->frameCount(), 1);
    wait.close();
    EXPECT_FALSE(wait.Timer1.isActive());
    EXPECT_NE(wait.Movie()->state(), QMovie::Running);
    SetSkinProgramFolder({});
}

TEST(FormSubWait, BarStartsAtZeroOnEveryShow) {
    ravel::test::TestApp();
    TForm_sub_wait& w = Form_sub_wait();
    EXPECT_EQ(w.Label1->text(), "Load subtitles will takes about 15 seconds.");
    w.ProgressBar1->setValue(70);
    // Starts at a value other than the expected 0, so an action that never ran fails the test.
    int atShow = -1;
    RunModal(w, [&] {
        atShow = w.ProgressBar1->value();
        w.ProgressBar1->setValue(40);
        w.accept();
    });
    EXPECT_EQ(atShow, 0);
    EXPECT_EQ(w.ProgressBar1->maximum(), 100);
}

TEST_F(WebFixture, LinksAreReadFromTheSettingsFile) {
    EXPECT_EQ(WebLink("Home"), "https://127.0.0.1/home");
    EXPECT_EQ(WebLink("GUIDE"), "https://127.0.0.1/ravelstone/guide.html");
    EXPECT_EQ(WebLink("Missing"), "");
    UrlCatcher catcher;
    // A key with no value is refused before anything reaches the desktop.
    EXPECT_FALSE(OpenWebLink("Empty"));
    EXPECT_TRUE(catcher.opened.isEmpty());
}

TEST_F(WebFixture, HelpButtonOpensTheGuideAndCloseCloses) {
    UrlCatcher catcher;
    TForm_help help;
    EXPECT_EQ(help.guide_button->geometry(), QRect(204, 218, 239, 50));
    RunModal(help, [&] {
        Click(help.guide_button);
        EXPECT_TRUE(help.isVisible());
        Click(help.close_button);
    });
    EXPECT_FALSE(help.isVisible());
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl("https://127.0.0.1/ravelstone/guide.html"));
}

TEST_F(WebFixture, AboutShowsTheVersionAndKeepsTheAddressHidden) {
    UrlCatcher catcher;
    TForm_about about;
    EXPECT_EQ(about.ver->text(), "7.6");
    EXPECT_EQ(about.web_label->text(), "https://127.0.0.1/home");
    RunModal(about, [&] {
        EXPECT_FALSE(about.web_label->isVisible());
        Click(about.close_button);
    });
    // Shown, the label takes the click itself rather than the window behind it.
    about.web_label->show();
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    Click(about.web_label);
    about.close();
    // The modal run opens no address, so the single one counted here comes from the click on the
    // shown label.
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl("https://127.0.0.1/home"));
}

TEST(WebLinksShipped, ProgramFolderFileHasTheAddressesOnAPlaceholderHost) {
    ravel::test::TestApp();
    SetWebLinksFile(RAVEL_PROGRAM_DIR "/Web.ini");
    for (const char* key : {"Home", "Product", "Guide", "ChangeLog", "SupportMail", "Facebook", "Twitter",
                            "Uninstall", "UpdateHost"}) {
        const QUrl url(WebLink(key));
        // An empty link gives an invalid QUrl, and text without a scheme can still parse as a
        // valid relative one, so both are tested.
        EXPECT_TRUE(url.isValid() && !url.scheme().isEmpty()) << key;
        // Searches the whole text rather than the host, since a mailto address has no host part.
        EXPECT_TRUE(url.toString().contains("example.com")) << key;
    }
    EXPECT_EQ(QUrl(WebLink("Guide")).path(), "/ravelstone/guide.html");
    SetWebLinksFile({});
}

} // namespace

#include "DialogsTest.moc"
