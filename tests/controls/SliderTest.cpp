/*
 * Drives a slider widget through its setters, synthetic mouse events and painted pixels. A fixture
 * puts the slider in a shown parent and connects both signals to two vectors, so a test can read
 * back, in order, the value changes, with a flag that tells mouse from program, and the releases.
 */
#include <QTest>

#include <gtest/gtest.h>

#include "ControlsTestUtil.h"
#include "QtTestApp.h"
#include "controls/GlimSlider.h"

using namespace ravel::test;

namespace {

const QColor kTrack(40, 40, 40), kFill(0, 120, 255), kThumb(250, 250, 250);

// A 216-pixel slider over 0..1000 with a 6-pixel thumb radius: 204 pixels of travel.
struct SliderFixture : ::testing::Test {
    SliderFixture() {
        slider = new TGlimSlider(&parent);
        slider->setGeometry(0, 0, 216, 16);
        slider->setColors(kTrack, kFill, kThumb);
        slider->setMaximum(1000);
        // Connected after the maximum is set, so the vectors start empty whatever that call emits.
        QObject::connect(slider, &TGlimSlider::OnChanged,
                         [this](int v, bool byMouse) { changes.emplace_back(v, byMouse); });
        QObject::connect(slider, &TGlimSlider::OnReleased, [this](int v) { released.push_back(v); });
        parent.resize(300, 50);
        parent.show();
    }
    // Stands before the widgets because members are built in this order, and Qt needs its
    // application object before a QWidget exists.
    QApplication& app = TestApp();
    QWidget parent;
    TGlimSlider* slider;
    std::vector<std::pair<int, bool>> changes;
    std::vector<int> released;
};

TEST_F(SliderFixture, ValuesAndPixelsMapBothWays) {
    EXPECT_EQ(slider->XOfValue(0), 6);
    EXPECT_EQ(slider->XOfValue(1000), 210);
    EXPECT_EQ(slider->XOfValue(500), 108);
    // One pixel covers 1000 / 204, about 4.9 values, so a trip through pixels may be off by half
    // of that.
    for (int v : {0, 1, 250, 499, 999, 1000})
        EXPECT_NEAR(slider->ValueAt(slider->XOfValue(v)), v, 3) << v;
    EXPECT_EQ(slider->ValueAt(-20), 0) << "clamped";
    EXPECT_EQ(slider->ValueAt(500), 1000);
}

TEST_F(SliderFixture, SetValueClampsAndSaysItWasNotTheMouse) {
    slider->setValue(400);
    slider->setValue(400); // unchanged: no event
    slider->setValue(5000);
    slider->setValue(-3);
    EXPECT_EQ(changes, (std::vector<std::pair<int, bool>>{{400, false}, {1000, false}, {0, false}}));
    slider->setMaximum(128);
    EXPECT_EQ(slider->Value(), 0);
    slider->setValue(200);
    EXPECT_EQ(slider->Value(), 128);
}

// A press jumps to the pointer, a drag follows it, the release reports where it ended.
TEST_F(SliderFixture, PressDragAndRelease) {
    const int y = 8;
    SendMouse(slider, QEvent::MouseButtonPress, {slider->XOfValue(250), y});
    EXPECT_TRUE(slider->Dragging());
    SendMouse(slider, QEvent::MouseMove, {slider->XOfValue(600), y});
    // The slider is 216 pixels wide, so x = 400 must pin to 1000; the release there adds no fourth
    // change.
    SendMouse(slider, QEvent::MouseMove, {400, y}); // beyond the end
    SendMouse(slider, QEvent::MouseButtonRelease, {400, y});
    EXPECT_FALSE(slider->Dragging());
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_NEAR(changes[0].first, 250, 3);
    EXPECT_NEAR(changes[1].first, 600, 3);
    EXPECT_EQ(changes[2], std::make_pair(1000, true));
    EXPECT_EQ(released, std::vector<int>{1000});
    // A move without the button does nothing.
    SendMouse(slider, QEvent::MouseMove, {20, y});
    EXPECT_EQ(changes.size(), 3u);
}

TEST_F(SliderFixture, TheFillEndsAtTheValue) {
    slider->setValue(500);
    // Value 500 sits at x = 108: 40 is well inside the fill, 170 well beyond the thumb.
    EXPECT_EQ(PixelOf(slider, {40, 8}), kFill);
    EXPECT_EQ(PixelOf(slider, {170, 8}), kTrack);
    slider->setEnabled(false);
    EXPECT_NE(PixelOf(slider, {40, 8}), kFill) << "no fill while disabled";
}

} // namespace
