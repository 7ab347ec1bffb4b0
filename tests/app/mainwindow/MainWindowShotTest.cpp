// The main window on a real X server: its shape, focus and a picture to look at.
#include <QDir>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "../../controls/ControlsTestUtil.h"
#include "AppTestSupport.h"
#include "QtTestApp.h"
#include "TestMedia.h"
#include "controls/GlimButton.h"
#include "controls/Skin.h"
#include "controls/Theme.h"
#include "mainwindow/MainWindow.h"
#include "platform/AppPaths.h"
#include "tasklist/TaskListView.h"

// The order matters here: home and program folders are set first, then the window is built, shown
// and activated, and the focus is read only after that. The picture is taken last, when nothing on
// the window should still be moving.
TEST(MainWindowShot, ShapedWindowWithFocusOffTheControls) {
    ravel::test::TestApp(true);
    // The next lines append names straight to this path, so it has to end with a separator.
    const QString home = QString::fromStdString(ravel::test::FreshDir("shot_home"));
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + ".config").toUtf8());
    SetSkinProgramFolder(RAVEL_PROGRAM_DIR);
    platform::SetProgramFolder(RAVEL_PROGRAM_DIR);

    TMainWindow form;
    ASSERT_FALSE(form.Terminated());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    // Activation comes back from the window system later than the call, and
    // QApplication::focusWidget() names a widget only while the application has an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QLineEdit* focusSink = ravel::test::Child<QLineEdit>(&form, "focusSink");
    EXPECT_EQ(QApplication::focusWidget(), focusSink);
    // Geometry is relative to the parent, so a negative right edge puts the whole widget left of
    // the window while it can still hold the focus.
    EXPECT_LT(focusSink->geometry().right(), 0); // off the window
    QTest::qWait(300);                           // let button fades settle

    const QRect frame = form.geometry();
    // Window id 0 grabs the screen itself, so whatever lies behind the cut corners is in the
    // picture. Rendering the widget alone would not show that.
    const QImage shot =
        form.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
    // The fixed pixel positions below rely on this size; a screen scale other than 1 would fail
    // here first.
    ASSERT_EQ(shot.size(), QSize(1000, 650));
    ASSERT_TRUE(shot.save(QStringLiteral(RAVEL_BINARY_DIR "/main_window.png")));
    // The rounded shape lets the screen show through at the corners.
    EXPECT_NE(shot.pixel(0, 0), shot.pixel(500, 300));
    // Five pixels in from the corner is already expected to be window, which limits how much the
    // rounding may cut away.
    EXPECT_NE(shot.pixel(0, 0), shot.pixel(5, 5));
}

TEST(MainWindowShot, BroughtToFrontFromMinimised) {
    ravel::test::TestApp(true);
    const QString home = QString::fromStdString(ravel::test::FreshDir("shot_home_front"));
    qputenv("HOME", home.toUtf8());
    platform::SetProgramFolder(RAVEL_PROGRAM_DIR);
    TMainWindow form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.showMinimized();
    QTest::qWait(100);
    // The minimised state is checked straight after this call, while becoming active is waited for
    // because the window system reports it later.
    form.BringToFront();
    EXPECT_FALSE(form.isMinimized());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
}

namespace {

// Compares each colour channel on its own and ignores alpha. With tolerance 6, a red of 100
// matches 106 but not 107, and one channel out of range is enough to fail.
bool Near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Takes the picture from the screen, so the window must be visible and uncovered. The wait lets
// pending painting finish first, and the file is only for looking at, since callers check the
// returned image.
QImage Grab(QWidget& w, const char* name) {
    QTest::qWait(200);
    const QRect g = w.geometry();
    const QImage shot = w.screen()->grabWindow(0, g.x(), g.y(), g.width(), g.height()).toImage();
    QDir().mkpath(RAVEL_SCREENSHOT_DIR);
    shot.save(QStringLiteral(RAVEL_SCREENSHOT_DIR "/") + name + ".png");
    return shot;
}

} // namespace

// The real window's button bars, so a button that is missing or drawn wrong shows.
TEST(MainWindowShot, TheButtonBarsOfTheRealWindow) {
    ravel::test::TestApp(true);
    const QString home = QString::fromStdString(ravel::test::FreshDir("shot_home_bar"));
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + ".config").toUtf8());
    SetSkinProgramFolder(RAVEL_PROGRAM_DIR);
    platform::SetProgramFolder(RAVEL_PROGRAM_DIR);
    // This is the bare background that the grabbed window is compared with, pixel by pixel at the
    // same coordinates. Both are brought to RGB32 so that they are compared in one format.
    const QImage back = SkinPicture("TForm1").toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(back.isNull());

    TMainWindow form;
    form.move(60, 60);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::qWait(300);
    const QImage rest = Grab(form, "buttonbar_rest").convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(rest.size(), QSize(1000, 650));

    // Every visible button is drawn over the window's picture.
    const char* shown[] = {"facebookButton", "updateButton",     "optionsButton", "helpButton",
                           "menuButton",     "minimizeButton",   "closeButton",   "addButton",
                           "addMenuButton",  "clearButton",      "formatButton",  "settingsButton",
                           "browseButton",   "openFolderButton", "mergeButton",   "doneMenuButton",
                           "convertButton"};
    for (const char* name : shown) {
        TGlimButton* b = ravel::test::Child<TGlimButton>(&form, name);
        ASSERT_NE(b, nullptr) << name;
        ASSERT_TRUE(b->isVisible()) << name;
        // The rectangle is used directly as picture coordinates, which works only while the
        // button's parent starts at the window's top left corner.
        const QRect r = b->geometry();
        int changed = 0;
        // QRect's bottom() and right() are the last row and column inside the rectangle, hence the
        // inclusive loops.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                changed += !Near(rest.pixelColor(x, y), back.pixelColor(x, y), 6);
        EXPECT_GE(changed, 20) << name << " is not drawn"; // a flat icon button at rest is its glyph
    }

    // The states: a hovered tool button gains its wash, a pressed close button turns red, a
    // disabled Clear greys its disc until there are tasks.
    TGlimButton* add = ravel::test::Child<TGlimButton>(&form, "addButton");
    TGlimButton* clear = ravel::test::Child<TGlimButton>(&form, "clearButton");
    TGlimButton* close = ravel::test::Child<TGlimButton>(&form, "closeButton");
    // These are window coordinates: (155, 68) here and (255, 54) for the disc below. Moving either
    // button means changing them.
    const QPoint addWash(15 + 140, 36 + 32);
    const QPoint clearDisc(225 + 13 + 17, 36 + 32 - 14);
    // The resting colours are checked first so that the matches after the hover and the append
    // prove a change.
    EXPECT_TRUE(Near(rest.pixelColor(addWash), theme::Surface, 3));
    EXPECT_FALSE(clear->isEnabled());
    EXPECT_FALSE(Near(rest.pixelColor(clearDisc), theme::AccentSoft, 6));
    auto task = std::make_unique<TTask>();
    task->AudioTracks = {"None"};
    task->SubtitleTracks = {"Disabled", "Add subtitle"};
    form.Tasks().Append(std::move(task));
    form.TaskListView().ShowListState();
    ravel::test::SendEnter(add);
    // The button stays pressed while the picture is taken. (16, 13) is the middle of a 32 by 26
    // button.
    ravel::test::SendMouse(close, QEvent::MouseButtonPress, {16, 13});
    // A picture taken in mid-fade would hold a colour between the two states, so the fade must end
    // first.
    QTRY_VERIFY_WITH_TIMEOUT(!add->Fading(), 3000);
    const QImage states = Grab(form, "buttonbar_states");
    EXPECT_TRUE(Near(states.pixelColor(addWash), theme::AccentSoft, 6));
    EXPECT_TRUE(Near(states.pixelColor(963 + 4, 1 + 13), theme::Danger, 40));
    EXPECT_TRUE(Near(states.pixelColor(clearDisc), theme::AccentSoft, 6));
    ravel::test::SendMouse(close, QEvent::MouseButtonRelease, {-50, 13}); // released off the button
}
