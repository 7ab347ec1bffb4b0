// The main window on a real X server: its shape, focus and a picture to look at.
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "QtTestApp.h"
#include "TestMedia.h"
#include "controls/Skin.h"
#include "mainwindow/MainWindow.h"
#include "platform/AppPaths.h"

TEST(MainWindowShot, ShapedWindowWithFocusOffTheControls) {
    ravel::test::TestApp(true);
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
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QLineEdit* focusSink = ravel::test::Child<QLineEdit>(&form, "focusSink");
    EXPECT_EQ(QApplication::focusWidget(), focusSink);
    EXPECT_LT(focusSink->geometry().right(), 0); // off the window
    QTest::qWait(300);                           // let button fades settle

    const QRect frame = form.geometry();
    const QImage shot =
        form.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
    ASSERT_EQ(shot.size(), QSize(1000, 650));
    ASSERT_TRUE(shot.save(QStringLiteral(RAVEL_BINARY_DIR "/main_window.png")));
    // The rounded shape lets the screen show through at the corners.
    EXPECT_NE(shot.pixel(0, 0), shot.pixel(500, 300));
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
    form.BringToFront();
    EXPECT_FALSE(form.isMinimized());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
}
