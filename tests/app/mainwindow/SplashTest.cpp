#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include "QtTestApp.h"
#include "TestMedia.h"
#include "mainwindow/SplashScreen.h"
#include "platform/AppPaths.h"

namespace {

// Ticks until the fader stops stepping; returns the alphas drawn.
std::vector<int> TickOut(TSplashFader& f, TSplashFader::Action* last = nullptr) {
    std::vector<int> drawn;
    TSplashFader::Action a = TSplashFader::None;
    while (f.StepRunning()) {
        a = f.Tick();
        if (a == TSplashFader::Draw || a == TSplashFader::Close)
            drawn.push_back(f.DrawnAlpha());
    }
    if (last)
        *last = a;
    return drawn;
}

std::vector<int> Range(int from, int to, int step) {
    std::vector<int> v;
    for (int a = from; step > 0 ? a <= to : a >= to; a += step)
        v.push_back(a);
    return v;
}

} // namespace

TEST(Splash, FadesInHoldsAndFadesOut) {
    TSplashFader f;
    f.Start();
    TSplashFader::Action last;
    EXPECT_EQ(TickOut(f, &last), Range(0, 255, 15)); // 18 steps
    EXPECT_EQ(last, TSplashFader::StartHold);
    EXPECT_TRUE(f.HoldRunning());
    EXPECT_EQ(f.Alpha(), 255);
    f.HoldElapsed();
    EXPECT_FALSE(f.FadingIn());
    EXPECT_EQ(TickOut(f, &last), Range(255, 5, -10));
    EXPECT_EQ(last, TSplashFader::Close);
}

TEST(Splash, ClicksJumpAhead) {
    // A click while fading in shows the picture fully and holds; the click's release does not
    // cut the hold short; a click during the hold starts the fade-out.
    TSplashFader f;
    f.Start();
    for (int i = 0; i < 4; ++i)
        f.Tick();
    EXPECT_EQ(f.MouseDown(), TSplashFader::Draw);
    EXPECT_EQ(f.DrawnAlpha(), 255);
    f.MouseUp();
    EXPECT_TRUE(f.HoldRunning());
    EXPECT_FALSE(f.StepRunning());
    EXPECT_EQ(f.MouseDown(), TSplashFader::None);
    EXPECT_FALSE(f.HoldRunning());
    EXPECT_EQ(TickOut(f), Range(255, 5, -10));

    // A click while fading out changes nothing.
    f.Start();
    TickOut(f);
    f.HoldElapsed();
    f.Tick();
    f.MouseDown();
    f.MouseUp();
    EXPECT_EQ(TickOut(f), Range(245, 5, -10));

    // A release alone (pressed elsewhere) while fading in also jumps to the hold.
    f.Start();
    f.Tick();
    f.MouseUp();
    EXPECT_TRUE(f.HoldRunning());
}

TEST(Splash, WindowShowsTheProgramFolderPicture) {
    ravel::test::TestApp();
    const QString program = QString::fromStdString(ravel::test::FreshDir("splash_program"));
    platform::SetProgramFolder(program);
    {
        TSplashScreen none;
        EXPECT_TRUE(none.Picture().isNull());
        EXPECT_EQ(none.exec(), QDialog::Rejected); // no picture: no splash, no wait
    }
    QImage png(300, 120, QImage::Format_ARGB32);
    png.fill(QColor(20, 120, 220, 200));
    ASSERT_TRUE(png.save(program + "App_date.dat", "PNG"));
    TSplashScreen splash;
    ASSERT_FALSE(splash.Picture().isNull());
    EXPECT_EQ(splash.size(), QSize(300, 120));
    splash.show();
    EXPECT_TRUE(splash.Fader().StepRunning());
    EXPECT_EQ(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor,
              Qt::WaitCursor);
    QTest::mousePress(&splash, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(&splash, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(splash.Fader().HoldRunning());
    EXPECT_DOUBLE_EQ(splash.windowOpacity(), 1.0);
    splash.hide();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    platform::SetProgramFolder({});
}
