/*
 * Checks how labels shorten and fill, where an image control places its picture, which signals it
 * sends, and that a paint box leaves its drawing to a handler. Each test makes the application
 * before its first widget.
 */
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "ControlsTestUtil.h"
#include "QtTestApp.h"
#include "controls/GlimImage.h"
#include "controls/GlimLabel.h"
#include "controls/MYPaintBox.h"

using namespace ravel::test;

namespace {

TEST(GlimLabel, LongCaptionEndsWithAnEllipsis) {
    TestApp();
    TGlimLabel label("C:/a/rather/long/output/folder/name/that/does/not/fit.mp4");
    label.resize(400, 20);
    EXPECT_EQ(label.ShownText(), label.text());
    label.resize(80, 20);
    EXPECT_TRUE(label.ShownText().endsWith(QChar(0x2026)));
    // The ellipsis itself must fit within the 80 pixels too.
    EXPECT_LE(label.fontMetrics().horizontalAdvance(label.ShownText()), 80);
}

TEST(GlimLabel, OpaqueLabelFillsItsColour) {
    TestApp();
    TGlimLabel label("x");
    label.resize(60, 20);
    label.setTransparent(false);
    label.setColor(QColor(1, 2, 3));
    // A point near the lower right corner, away from the short caption.
    EXPECT_EQ(PixelOf(&label, {55, 15}), QColor(1, 2, 3));
}

TEST(GlimImage, PicturePlacement) {
    TestApp();
    TGlimImage image;
    image.resize(200, 100);
    QPixmap pm(50, 50);
    pm.fill(Qt::red);
    image.setPicture(pm);
    struct Case {
        bool stretch, proportional, center;
        QRect rect;
    };
    // Centring gives (200 - 50) / 2 = 75 and (100 - 50) / 2 = 25. Proportional stretching takes
    // the smaller scale, 100 / 50 = 2, and centres the 100-pixel result even with center off.
    for (const Case c :
         {Case{false, false, false, {0, 0, 50, 50}}, Case{false, false, true, {75, 25, 50, 50}},
          Case{true, false, false, {0, 0, 200, 100}}, Case{true, true, false, {50, 0, 100, 100}}}) {
        image.setStretch(c.stretch);
        image.setProportional(c.proportional);
        image.setCenter(c.center);
        EXPECT_EQ(image.PictureRect(), c.rect);
    }
}

TEST(GlimImage, ReportsEnterLeaveAndClicks) {
    TestApp();
    TGlimImage image;
    QSignalSpy enter(&image, &TGlimImage::OnMouseEnter), leave(&image, &TGlimImage::OnMouseLeave),
        click(&image, &TGlimImage::OnClick);
    SendEnter(&image);
    SendLeave(&image);
    QTest::mouseClick(&image, Qt::LeftButton);
    EXPECT_EQ(enter.count(), 1);
    EXPECT_EQ(leave.count(), 1);
    EXPECT_EQ(click.count(), 1);
}

TEST(MYPaintBox, HandlerPaintsTheWholeFace) {
    TestApp();
    TMYPaintBox box;
    box.resize(30, 30);
    QObject::connect(&box, &TMYPaintBox::OnPaint,
                     [](TMYPaintBox* sender, QPainter& p) { p.fillRect(sender->rect(), QColor(0, 128, 0)); });
    // With this attribute Qt does not erase the background first, so the handler must cover the
    // whole face; the last corner pixel shows that it did.
    EXPECT_TRUE(box.testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_EQ(PixelOf(&box, {29, 29}), QColor(0, 128, 0));
}

} // namespace
