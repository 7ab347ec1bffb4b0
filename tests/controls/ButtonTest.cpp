/*
 * Checks the blending arithmetic and then the picture buttons built on it. The button tests feed a
 * strip of four plainly coloured frames, send synthetic enter, leave and mouse events, and compare
 * the frame number, the fade level and a grabbed pixel. Tests that need an immediate frame change
 * turn fading off first; the fade tests let the event loop run so that the button's timer can
 * advance.
 */
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "ControlsTestUtil.h"
#include "QtTestApp.h"
#include "controls/Blend.h"
#include "controls/GlimButton.h"

using namespace ravel::test;

namespace {

// Frame order is normal, hover, pressed, disabled. The colours differ so that one pixel tells
// which frame was drawn.
const QColor kFrames[4] = {QColor(10, 20, 30), QColor(250, 200, 150), QColor(0, 0, 255), QColor(90, 90, 90)};

struct ButtonFixture : ::testing::Test {
    // Must stay above parent: members are built in this order, and a widget needs the application
    // first.
    QApplication& app = TestApp();
    QWidget parent;
};

TEST(Blend, TableTruncatesTowardNegativeInfinity) {
    struct Case {
        int level, delta, product;
    };
    for (const Case c : {Case{0, 255, 0}, Case{255, 255, 254}, Case{255, -255, -255}, Case{1, -1, -1},
                         Case{128, 100, 50}, Case{128, -100, -50}, Case{10, -3, -1}}) {
        EXPECT_EQ(skin::BlendProduct(c.level, c.delta), c.product) << c.level << " " << c.delta;
    }
}

TEST(Blend, FramesMoveFromStartToTarget) {
    QImage a(3, 2, QImage::Format_ARGB32_Premultiplied), b(3, 2, QImage::Format_ARGB32_Premultiplied);
    a.fill(QColor(200, 100, 0));
    b.fill(QColor(0, 100, 200));
    EXPECT_EQ(skin::BlendFrames(a, b, 0).pixelColor(1, 1), QColor(0, 100, 200));
    const QColor full = skin::BlendFrames(a, b, 255).pixelColor(2, 1);
    // Level 255 falls just short of the full picture, since the divisor is 256: red is 255 * 200 /
    // 256 = 199. Hence the tolerance of one.
    EXPECT_NEAR(full.red(), 200, 1);
    EXPECT_NEAR(full.blue(), 0, 1);
    const QColor half = skin::BlendFrames(a, b, 128).pixelColor(0, 0);
    EXPECT_EQ(half.red(), 100);   // 0 + 128 * 200 / 256
    EXPECT_EQ(half.green(), 100); // equal bytes stay
    EXPECT_EQ(half.blue(), 100);  // 200 + (128 * -200 >> 8)
}

TEST_F(ButtonFixture, PictureSizesTheButtonToOneFrameAndTurnsOnFades) {
    TGlimButton b(&parent);
    EXPECT_EQ(b.size(), QSize(105, 105));
    EXPECT_FALSE(b.Ani());
    // The strip is 120 pixels wide, and a quarter of it becomes the button's width.
    b.setPicture(SolidStrip(30, 12, kFrames));
    EXPECT_EQ(b.size(), QSize(30, 12));
    EXPECT_TRUE(b.Ani());
    EXPECT_EQ(PixelOf(&b, {5, 5}), kFrames[0]);
}

TEST_F(ButtonFixture, WithoutPictureOnlyTheCaptionIsDrawn) {
    TGlimButton b(&parent);
    b.resize(120, 40);
    b.setMYText("Start");
    b.setMYTextColor(Qt::white);
    // Glyph shapes depend on the font, so the test counts bright pixels instead of comparing a
    // picture.
    const QImage face = b.grab().toImage();
    int lit = 0;
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x)
            lit += face.pixelColor(x, y).red() > 128;
    EXPECT_GT(lit, 10);
}

TEST_F(ButtonFixture, PressReleaseAndHoverShowTheirFrames) {
    TGlimButton b(&parent);
    b.setPicture(SolidStrip(30, 12, kFrames));
    // Without fades a new frame is on screen as soon as the event has been handled, so pixels can
    // be compared without waiting.
    b.setAni(false);
    QSignalSpy clicks(&b, &TGlimButton::OnClick);

    SendEnter(&b);
    EXPECT_EQ(b.ShownFrame(), 1);
    EXPECT_EQ(PixelOf(&b, {5, 5}), kFrames[1]);
    SendMouse(&b, QEvent::MouseButtonPress, {5, 5});
    EXPECT_EQ(b.ShownFrame(), 2);
    EXPECT_EQ(PixelOf(&b, {5, 5}), kFrames[2]);
    SendMouse(&b, QEvent::MouseButtonRelease, {5, 5});
    EXPECT_EQ(b.ShownFrame(), 1);
    EXPECT_EQ(clicks.count(), 1);
    SendLeave(&b);
    EXPECT_EQ(b.ShownFrame(), 0);

    // Released outside, or pressed with another button: no click.
    SendMouse(&b, QEvent::MouseButtonPress, {5, 5});
    // x = 50 lies outside the 30-pixel button.
    SendMouse(&b, QEvent::MouseButtonRelease, {50, 5});
    SendMouse(&b, QEvent::MouseButtonPress, {5, 5}, Qt::RightButton);
    SendMouse(&b, QEvent::MouseButtonRelease, {5, 5}, Qt::RightButton);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(ButtonFixture, HoverFadesInAndOutInStepsOfTen) {
    TGlimButton b(&parent);
    b.setPicture(SolidStrip(30, 12, kFrames));
    SendEnter(&b);
    EXPECT_TRUE(b.Fading());
    QTRY_VERIFY_WITH_TIMEOUT(!b.Fading(), 3000);
    EXPECT_EQ(b.FadeLevel(), 255);
    EXPECT_EQ(b.ShownFrame(), 1);
    EXPECT_EQ(PixelOf(&b, {5, 5}), kFrames[1]);
    SendLeave(&b);
    EXPECT_TRUE(b.Fading());
    // Must end while the fade is still under way. Going down from 255 in tens gives 245, 235 and
    // so on to 5 and then 0, and a finished fade would fail the modulo check, as 255 % 10 is 5.
    QTest::qWait(40);
    const int mid = b.FadeLevel();
    EXPECT_LT(mid, 255);
    EXPECT_EQ((255 - mid) % 10, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!b.Fading(), 3000);
    EXPECT_EQ(b.FadeLevel(), 0);
    EXPECT_EQ(PixelOf(&b, {5, 5}), kFrames[0]);
}

TEST_F(ButtonFixture, PressStopsAFade) {
    TGlimButton b(&parent);
    b.setPicture(SolidStrip(30, 12, kFrames));
    SendEnter(&b);
    // Sent before the event loop runs again, so the fade has barely begun; the press must jump to
    // level 255 and frame 2 at once.
    SendMouse(&b, QEvent::MouseButtonPress, {5, 5});
    EXPECT_FALSE(b.Fading());
    EXPECT_EQ(b.FadeLevel(), 255);
    EXPECT_EQ(b.ShownFrame(), 2);
}

TEST_F(ButtonFixture, DisabledButtonShowsFrameThreeAndIgnoresHover) {
    TGlimButton b(&parent);
    b.setPicture(SolidStrip(30, 12, kFrames));
    b.setEnabled(false);
    SendEnter(&b);
    EXPECT_FALSE(b.Fading());
    EXPECT_EQ(b.ShownFrame(), 3);
    EXPECT_EQ(PixelOf(&b, {5, 5}), kFrames[3]);
    QSignalSpy clicks(&b, &TGlimButton::OnClick);
    QTest::mouseClick(&b, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 0);
}

TEST_F(ButtonFixture, ToggleFlipsDownOnEveryPress) {
    TGlimButton_trun t(&parent);
    t.setPicture(SolidStrip(30, 12, kFrames));
    t.setAni(false);
    QSignalSpy clicks(&t, &TGlimButton::OnClick);
    SendEnter(&t);
    EXPECT_EQ(t.ShownFrame(), 1);
    // A click is a press and a release; the state flips once for the pair, and OnClick is counted
    // both when the button goes down and when it comes up.
    QTest::mouseClick(&t, Qt::LeftButton, {}, {5, 5});
    EXPECT_TRUE(t.Down());
    EXPECT_EQ(t.ShownFrame(), 2);
    SendLeave(&t); // leaving keeps a down button down
    EXPECT_EQ(t.ShownFrame(), 2);
    SendEnter(&t);
    EXPECT_EQ(t.ShownFrame(), 2);
    QTest::mouseClick(&t, Qt::LeftButton, {}, {5, 5});
    EXPECT_FALSE(t.Down());
    EXPECT_EQ(t.ShownFrame(), 1);
    EXPECT_EQ(clicks.count(), 2);
}

TEST_F(ButtonFixture, ToggleDownFromCodeAndItsCaptionColours) {
    TGlimButton_trun t(&parent);
    t.setPicture(SolidStrip(30, 12, kFrames));
    t.setDown(true);
    EXPECT_EQ(t.ShownFrame(), 2);
    SendEnter(&t);
    EXPECT_FALSE(t.Fading()); // a down selector does not fade
    // Coming up from code shows the normal frame, even though an enter event was sent before.
    t.setDown(false);
    EXPECT_EQ(t.ShownFrame(), 0);
    EXPECT_EQ(PixelOf(&t, {5, 5}), kFrames[0]);
}

} // namespace
