// The crop and effects dialogs on the X server over a real clip, captured into screenshots/.
#include <QDir>
#include <QScreen>
#include <QSpinBox>

#include "EditDialogSupport.h"
#include "QtTestApp.h"

namespace {

using namespace ravel::test;

// Each test imports a generated 640x360 clip, opens a dialog through Open and works its controls
// inside the callback, grabbing the window there before OK closes it. The picture is saved and its
// pixels are checked once Open has returned. Save insists on 900x600 because the pixel positions
// in the checks are fixed for that size.
class EditShot : public EditDialogTest {
protected:
    void SetUp() override {
        PrepareFolders(true, true);
        StartWindow(true);
    }

    static QImage Grab(QWidget& d) {
        // Keeps the event loop running so pending repaints reach the screen; grabWindow(0, ...)
        // copies the screen itself, so a window lying on top would be in the picture too.
        QTest::qWait(300);
        return d.screen()->grabWindow(0, d.x(), d.y(), d.width(), d.height()).toImage();
    }

    static void Save(const QImage& shot, const char* name) {
        ASSERT_EQ(shot.size(), QSize(900, 600));
        QDir().mkpath(RAVEL_SCREENSHOT_DIR);
        ASSERT_TRUE(shot.save(QStringLiteral(RAVEL_SCREENSHOT_DIR "/%1.png").arg(name)));
    }
};

TEST_F(EditShot, CropDialog) {
    Add(EditClip("640x360"));
    QImage shot;
    Open<TCropDialog>(1, [&](TCropDialog& d) {
        Child<QSpinBox>(&d, "cropLeftBox")->setValue(120);
        Child<QSpinBox>(&d, "cropTopBox")->setValue(40);
        Child<QSpinBox>(&d, "cropWidthBox")->setValue(360);
        Child<QSpinBox>(&d, "cropHeightBox")->setValue(280);
        Press(d, "rotateRightButton");
        shot = Grab(d);
        Press(d, "okButton");
    });
    Save(shot, "TForm_crop");
    // The stipple is on screen: red and yellow pixels along the frame's top edge.
    int red = 0, yellow = 0;
    for (int x = 150; x < 300; ++x) {
        for (int y = 40; y < 120; ++y) {
            const QRgb c = shot.pixel(x, y);
            red += c == qRgb(255, 0, 0);
            yellow += c == qRgb(255, 255, 0);
        }
    }
    EXPECT_GT(red, 40);
    EXPECT_GT(yellow, 30);
}

TEST_F(EditShot, EffectsDialog) {
    Add(EditClip("640x360"));
    QImage shot;
    Open<TEffectsDialog>(2, [&](TEffectsDialog& d) {
        TPictureView* source = View(d, "sourceView");
        const QRect pic = source->PictureRect();
        // Starts one pixel past the last column and row, as QRect::right() is left + width - 1,
        // and pulls that corner inwards.
        Drag(source, QPoint(pic.left() + pic.width(), pic.top() + pic.height()),
             pic.center() + QPoint(60, 50));
        Press(d, "effectOldFilm");
        shot = Grab(d);
        Press(d, "okButton");
    });
    Save(shot, "TForm_edit");
    // A grab of one flat colour would fail here.
    EXPECT_NE(shot.pixel(450, 10), shot.pixel(450, 300));
}

} // namespace
