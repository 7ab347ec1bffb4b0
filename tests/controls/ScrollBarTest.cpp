/*
 * Drives a vertical scroll bar through presses, drags, setters and repeat ticks, and checks its
 * position, geometry, signals and drawn frames. The fixture's sizes underlie the numbers in the
 * tests: the thumb has 360 pixels of travel for 1000 positions, so one pixel is about 2.8
 * positions. Repeating is mostly tested by calling RepeatTick directly, which keeps those tests
 * free of timing; one test leaves it to the real timer.
 */
#include <QTest>

#include <gtest/gtest.h>

#include "ControlsTestUtil.h"
#include "QtTestApp.h"
#include "controls/GlimScrollBar.h"

using namespace ravel::test;
using Part = TGlimScrollBar::Part;

namespace {

const QColor kGrey[4] = {QColor(60, 60, 60), QColor(90, 90, 90), QColor(120, 120, 120), QColor(30, 30, 30)};
// Differs from the grey of track and arrows, so a pixel shows whether the thumb is there.
const QColor kThumb[4] = {QColor(200, 0, 0), QColor(0, 200, 0), QColor(0, 0, 200), QColor(50, 50, 50)};

// Counts position reports and keeps the last value. The connected lambda holds this object's
// address, so the counter must stay in place while the bar can still report.
struct ChangeCounter {
    explicit ChangeCounter(TGlimScrollBar* bar) {
        QObject::connect(bar, &TGlimScrollBar::OnChanged, [this](TGlimScrollBar*, int& pos) {
            ++n;
            last = pos;
        });
    }
    int count() const { return n; }
    int n = 0;
    int last = -1;
};

// 17-pixel arrows around a 400-pixel track; 1000 pixels to scroll with a 40-pixel thumb.
struct ScrollFixture : ::testing::Test {
    ScrollFixture() {
        bar = new TGlimScrollBar(&parent);
        bar->setPicture_Button1(SolidStrip(17, 17, kGrey));
        bar->setPicture_Button2(SolidStrip(17, 17, kGrey));
        bar->setPicture_Space(SolidStrip(17, 400, kGrey));
        bar->setPicture_Bar(SolidStrip(17, 25, kThumb));
        // The visible extent comes first, then the total: 1111 - 111 leaves 1000 to scroll.
        bar->setRange(111, 1111);
        parent.resize(100, 500);
        // A child counts as visible only when its parent is shown, and the tests check isVisible
        // on the bar.
        parent.show();
    }
    QApplication& app = TestApp();
    QWidget parent;
    TGlimScrollBar* bar;
};

TEST_F(ScrollFixture, PicturesAndExtentsGiveTheGeometry) {
    EXPECT_EQ(bar->size(), QSize(17, 434));
    EXPECT_EQ(bar->BH1(), 17);
    EXPECT_EQ(bar->BSPACH(), 400);
    // The thumb takes the visible share of the track: 400 * 111 / 1111 = 39.96, giving 40,
    // whatever the height of its picture.
    EXPECT_EQ(bar->BARH(), 40);
    EXPECT_TRUE(bar->isVisible());
    bar->setPosition(500);
    // Half of the positions is half of the travel: 500 / 1000 * (400 - 40) = 180.
    EXPECT_EQ(bar->ThumbOffset(), 180);
    EXPECT_EQ(PixelOf(bar, {8, 17 + 180 + 20}), kThumb[0]);
    EXPECT_EQ(PixelOf(bar, {8, 17 + 100}), kGrey[0]);
}

TEST_F(ScrollFixture, ThumbIsAtLeastTwentyPixels) {
    // The share alone would be 400 * 111 / 100000, less than one pixel.
    bar->setMaxHeight(100000);
    EXPECT_EQ(bar->BARH(), 20);
}

TEST_F(ScrollFixture, DraggingTheThumbToTheBottomGivesTheFullPosition) {
    ChangeCounter changed(bar);
    // y 37 is 20 pixels into the thumb, which starts at 17. The grip is kept, so moving to 217
    // shifts the thumb by 180.
    SendMouse(bar, QEvent::MouseButtonPress, {8, 37});
    EXPECT_EQ(bar->PressedPart(), Part::Thumb);
    EXPECT_FALSE(bar->Repeating());
    SendMouse(bar, QEvent::MouseMove, {8, 217});
    EXPECT_EQ(bar->ThumbOffset(), 180);
    EXPECT_EQ(bar->Position(), 500);
    SendMouse(bar, QEvent::MouseMove, {8, 900});
    EXPECT_EQ(bar->ThumbOffset(), 360);
    EXPECT_EQ(bar->Position(), 1000);
    SendMouse(bar, QEvent::MouseMove, {8, -300});
    EXPECT_EQ(bar->Position(), 0);
    SendMouse(bar, QEvent::MouseButtonRelease, {8, -300});
    // One report for each of the three moves; the release adds none.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(changed.last, 0);
}

TEST_F(ScrollFixture, PressesMoveByPart) {
    struct Case {
        int start;
        int y;
        Part part;
        int expected;
    };
    // The thumb of position 500 covers y 197..236.
    for (const Case c : {Case{500, 5, Part::TopArrow, 490}, Case{500, 17, Part::TopArrow, 490},
                         Case{500, 430, Part::BottomArrow, 510}, Case{500, 417, Part::BottomArrow, 510},
                         Case{500, 100, Part::Track, 480}, Case{500, 300, Part::Track, 520},
                         Case{500, 210, Part::Thumb, 500}, Case{5, 5, Part::TopArrow, 0},
                         Case{995, 430, Part::BottomArrow, 1000}, Case{15, 19, Part::Track, 0}}) {
        bar->setPosition(c.start);
        EXPECT_EQ(bar->PartAt(c.y), c.part) << c.y;
        SendMouse(bar, QEvent::MouseButtonPress, {8, c.y});
        EXPECT_EQ(bar->Position(), c.expected) << c.start << " at " << c.y;
        EXPECT_EQ(bar->PressedPart(), c.part);
        SendMouse(bar, QEvent::MouseButtonRelease, {8, c.y});
        EXPECT_EQ(bar->PressedPart(), Part::None);
    }
}

TEST_F(ScrollFixture, HeldArrowRepeatsAfterTenTicks) {
    SendMouse(bar, QEvent::MouseButtonPress, {8, 430});
    EXPECT_EQ(bar->Position(), 10);
    EXPECT_TRUE(bar->Repeating());
    // The press itself has already moved by 10. Ten ticks pass as a delay, and from the eleventh
    // each tick moves once more.
    for (int i = 0; i < 10; ++i)
        bar->RepeatTick();
    EXPECT_EQ(bar->Position(), 10);
    bar->RepeatTick();
    EXPECT_EQ(bar->Position(), 20);
    bar->RepeatTick();
    EXPECT_EQ(bar->Position(), 30);
    SendMouse(bar, QEvent::MouseButtonRelease, {8, 430});
    EXPECT_FALSE(bar->Repeating());
    bar->RepeatTick();
    EXPECT_EQ(bar->Position(), 30);
}

TEST_F(ScrollFixture, HeldArrowRepeatsOnItsOwnTimer) {
    SendMouse(bar, QEvent::MouseButtonPress, {8, 430});
    QTest::qWait(300); // the first repeat comes after more than ten 50 ms ticks
    EXPECT_EQ(bar->Position(), 10);
    QTRY_VERIFY_WITH_TIMEOUT(bar->Position() >= 40, 5000);
    SendMouse(bar, QEvent::MouseButtonRelease, {8, 430});
    const int stopped = bar->Position();
    QTest::qWait(200);
    EXPECT_EQ(bar->Position(), stopped);
}

TEST_F(ScrollFixture, HeldTrackStopsWhenTheThumbReachesThePointer) {
    SendMouse(bar, QEvent::MouseButtonPress, {8, 300});
    // Far more ticks than needed: at 20 positions each, 200 of them would run to the end at 1000
    // if the thumb did not stop on reaching y 300.
    for (int i = 0; i < 200; ++i)
        bar->RepeatTick();
    SendMouse(bar, QEvent::MouseButtonRelease, {8, 300});
    EXPECT_EQ(bar->PartAt(300), Part::Thumb);
    EXPECT_LT(bar->Position(), 1000);
}

TEST_F(ScrollFixture, EqualExtentsHideTheBarAndFreezeThePosition) {
    bar->setPosition(700);
    bar->setMaxHeight(100); // below ShowHeight: ignored
    EXPECT_EQ(bar->MaxHeight(), 1111);
    bar->setMaxHeight(311); // 200 to scroll: the position is clamped
    EXPECT_EQ(bar->Position(), 200);
    // Nothing is left to scroll, so the bar hides, the position drops to 0 and setPosition has no
    // effect until a range with room is set.
    bar->setShowHeight(311);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(bar->Position(), 0);
    ChangeCounter changed(bar);
    bar->setPosition(50);
    EXPECT_EQ(bar->Position(), 0);
    EXPECT_EQ(changed.count(), 0);
    bar->setRange(311, 1311);
    EXPECT_TRUE(bar->isVisible());
}

TEST_F(ScrollFixture, PositionSetterClampsAndReportsOnlyChanges) {
    ChangeCounter changed(bar);
    // Clamps to 0, which is already the position, so nothing is reported.
    bar->setPosition(-5);
    EXPECT_EQ(bar->Position(), 0);
    EXPECT_EQ(changed.count(), 0);
    bar->setPosition(5000);
    EXPECT_EQ(bar->Position(), 1000);
    bar->setPosition(1000);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(ScrollFixture, ChangedHandlerMayAdjustThePosition) {
    // The handler gets the position by reference, and the bar keeps what it leaves there: 555 - 55
    // = 500.
    QObject::connect(bar, &TGlimScrollBar::OnChanged, [](TGlimScrollBar*, int& pos) { pos -= pos % 100; });
    bar->setPosition(555);
    EXPECT_EQ(bar->Position(), 500);
}

TEST_F(ScrollFixture, ResizingStretchesTheTrack) {
    // The arrows keep their 17 pixels each, leaving 234 - 34 = 200 for the track; the bottom arrow
    // then begins at 217.
    bar->setGeometry(0, 0, 17, 234);
    EXPECT_EQ(bar->BSPACH(), 200);
    EXPECT_EQ(bar->BARH(), 20);
    EXPECT_EQ(bar->PartAt(220), Part::BottomArrow);
}

TEST_F(ScrollFixture, DisabledBarDrawsFrameThreeAndIgnoresPresses) {
    bar->setEnabled(false);
    SendMouse(bar, QEvent::MouseButtonPress, {8, 430});
    EXPECT_EQ(bar->Position(), 0);
    EXPECT_EQ(PixelOf(bar, {8, 5}), kGrey[3]);
    // y 30 lies on the thumb, which covers 17 to 56 at position 0.
    EXPECT_EQ(PixelOf(bar, {8, 30}), kThumb[3]);
}

} // namespace
