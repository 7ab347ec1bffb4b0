// The main window at twice the scale (QT_SCALE_FACTOR=2): its pictures come from their "@2x"
// files, so a drawn button's edges are as sharp as the screen's pixels.
#include <QTest>
#include <cstdlib>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "QtTestApp.h"
#include "TestMedia.h"
#include "controls/GlimButton.h"
#include "controls/Skin.h"
#include "mainwindow/MainWindow.h"
#include "platform/AppPaths.h"

namespace {

int Distance(QRgb a, QRgb b) {
    return std::max(
        {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// Pixels between the colour at from and the colour at to (the edge lies between), along a line
// of the picture: those that are neither colour are the edge's blur band.
int BlurBand(const QImage& shot, QPoint from, QPoint to) {
    const QRgb outside = shot.pixel(from), inside = shot.pixel(to);
    const QPoint step((to.x() > from.x()) - (to.x() < from.x()), (to.y() > from.y()) - (to.y() < from.y()));
    int band = 0;
    for (QPoint p = from; p != to; p += step) {
        const QRgb c = shot.pixel(p);
        if (Distance(c, outside) > 24 && Distance(c, inside) > 24)
            ++band;
    }
    return band;
}

TEST(HighDpi, ButtonEdgesAreSharpAtTwiceTheScale) {
    qputenv("QT_SCALE_FACTOR", "2");
    ravel::test::TestApp(false);
    const QString home = QString::fromStdString(ravel::test::FreshDir("hidpi_home"));
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + ".config").toUtf8());
    SetSkinProgramFolder(RAVEL_PROGRAM_DIR);
    platform::SetProgramFolder(RAVEL_PROGRAM_DIR);
    ASSERT_EQ(PictureScale(), 2.0);

    TMainWindow form;
    ASSERT_FALSE(form.Terminated());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::qWait(300); // let button fades settle
    const QImage shot = form.grab().toImage();
    ASSERT_EQ(shot.size(), QSize(2000, 1300));
    shot.save(QStringLiteral(RAVEL_BINARY_DIR "/main_window_2x.png"));

    // Across the left, right and top edges of Convert and of Add Video, from the face around
    // the button into its own face.
    for (const char* name : {"convertButton", "addButton"}) {
        SCOPED_TRACE(name);
        const auto* b = ravel::test::Child<TGlimButton>(&form, name);
        ASSERT_NE(b, nullptr);
        const QRect r(b->mapTo(&form, QPoint(0, 0)) * 2, b->size() * 2);
        const int midY = r.center().y(), midX = r.center().x();
        EXPECT_LE(BlurBand(shot, QPoint(r.left() - 4, midY), QPoint(r.left() + 12, midY)), 1);
        EXPECT_LE(BlurBand(shot, QPoint(r.right() + 4, midY), QPoint(r.right() - 12, midY)), 1);
        EXPECT_LE(BlurBand(shot, QPoint(midX + 40, r.top() - 4), QPoint(midX + 40, r.top() + 10)), 1);
    }
}

} // namespace
