// The dialogs on a real X server, captured from the screen into the build
// tree's screenshots/ folder, with checks that the pictures, shapes and states arrive there.
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "../controls/ControlsTestUtil.h"
#include "AppTestSupport.h"
#include "QtTestApp.h"
#include "controls/GlimButton.h"
#include "controls/GlimScrollBar.h"
#include "controls/Skin.h"
#include "controls/Theme.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/HelpDialog.h"
#include "dialogs/MessageDialog.h"
#include "dialogs/NameDialog.h"
#include "dialogs/SubtitleWaitDialog.h"
#include "dialogs/WaitDialog.h"

namespace {

const QColor kBackdrop(255, 0, 255);

struct ScreenFixture : ::testing::Test {
    ScreenFixture() {
        SetSkinProgramFolder(RAVEL_PROGRAM_DIR "/");
        QDir().mkpath(RAVEL_SCREENSHOT_DIR);
        backdrop.setWindowFlags(Qt::FramelessWindowHint);
        backdrop.setAutoFillBackground(true);
        QPalette pal;
        pal.setColor(QPalette::Window, kBackdrop);
        backdrop.setPalette(pal);
        backdrop.setGeometry(0, 0, 1400, 900);
        backdrop.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
    }
    ~ScreenFixture() override { SetSkinProgramFolder({}); }

    // The screen under a window, saved as name.png.
    QImage Capture(QWidget* w, const QString& name) {
        QTest::qWait(150);
        const QRect g = w->frameGeometry();
        const QImage shot = w->screen()->grabWindow(0, g.x(), g.y(), g.width(), g.height()).toImage();
        shot.save(QString(RAVEL_SCREENSHOT_DIR "/") + name + ".png");
        return shot;
    }

    QApplication& app = ravel::test::TestApp(true);
    QWidget backdrop;
};

bool Near(const QColor& a, const QColor& b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST_F(ScreenFixture, MessageDialogInEachMode) {
    struct Case {
        int mode;
        QString text;
        const char* file;
    };
    const Case cases[] = {
        {0, "The conversion finished.\rAll 3 files are in the output folder.", "tips_mode0"},
        {1, "Conversion in progress, are you sure exit?", "tips_mode1"},
        {2, "Remove the converted files from the list?\r\rThe converted copies stay where they are.",
         "tips_mode2"},
    };
    std::vector<QImage> shots;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QImage shot;
        QTimer::singleShot(0, [&] {
            TMessageDialog* t = ravel::test::VisibleWindow<TMessageDialog>();
            ASSERT_NE(t, nullptr);
            EXPECT_TRUE(QTest::qWaitForWindowExposed(t));
            shot = Capture(t, c.file);
            t->done(2);
        });
        ShowMessageDialog(c.text, c.mode);
        ASSERT_EQ(shot.size(), QSize(400, 210));
        // Rounded shape: the very corner shows what lies behind, the edge midpoints the dialog.
        EXPECT_TRUE(Near(shot.pixelColor(0, 0), kBackdrop));
        EXPECT_TRUE(Near(shot.pixelColor(399, 209), kBackdrop));
        EXPECT_FALSE(Near(shot.pixelColor(200, 1), kBackdrop));
        // The title band and the face below it come from the background picture.
        EXPECT_TRUE(Near(shot.pixelColor(200, 15), theme::Surface, 3));
        EXPECT_TRUE(Near(shot.pixelColor(200, 150), theme::Window, 3));
        // OK is the accent button, at 270 alone or at 206 beside Cancel.
        const int okX = c.mode == 0 ? 270 : 206;
        EXPECT_TRUE(Near(shot.pixelColor(okX + 8, 183), theme::Accent, 20));
        // Cancel, a white button, beside it in the question modes only.
        EXPECT_EQ(Near(shot.pixelColor(370, 183), theme::Surface, 3), c.mode != 0);
        // Mode 2 shows the check box's ticked indicator.
        int accent = 0;
        for (int y = 134; y < 158; ++y)
            for (int x = 36; x < 60; ++x)
                accent += Near(shot.pixelColor(x, y), theme::Accent, 30);
        EXPECT_EQ(accent > 40, c.mode == 2) << accent;
        shots.push_back(shot);
    }
    // Information carries an "i", questions a question mark.
    ASSERT_EQ(shots.size(), 3u);
    const QRect badge(9, 58, 26, 26);
    EXPECT_NE(shots[0].copy(badge), shots[1].copy(badge));
    EXPECT_EQ(shots[1].copy(badge), shots[2].copy(badge));
}

int CountNear(const QImage& img, const QRect& area, const QColor& c, int tolerance) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += Near(img.pixelColor(x, y), c, tolerance);
    return n;
}

TEST_F(ScreenFixture, OtherDialogs) {
    // Busy window: the animation is drawn into its strip while it shows.
    TWaitDialog wait;
    wait.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wait));
    QTest::qWait(400);
    const QImage busy = Capture(&wait, "wait");
    EXPECT_GT(CountNear(busy, QRect(11, 54, 331, 10), theme::Accent, 40), 30);
    wait.close();

    TSubtitleWaitDialog sub;
    sub.show();
    sub.SetProgress(40);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sub));
    const QImage subShot = Capture(&sub, "sub_wait");
    EXPECT_GT(CountNear(subShot, QRect(19, 39, 321, 17), theme::Accent, 30), 400);
    sub.close();

    TNameDialog save;
    save.SetName("My phone profile");
    save.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&save));
    Capture(&save, "saveof");
    save.close();

    TAboutDialog about;
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    const QImage aboutShot = Capture(&about, "about");
    EXPECT_GT(CountNear(aboutShot, QRect(250, 176, 60, 20), theme::Accent, 40), 10); // the version
    about.close();

    THelpDialog help;
    help.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&help));
    const QImage helpShot = Capture(&help, "help");
    EXPECT_GT(CountNear(helpShot, QRect(204, 218, 239, 50), theme::Accent, 20), 239 * 30);
    help.close();
}

} // namespace
