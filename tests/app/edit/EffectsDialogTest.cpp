// The effects dialog on real clips through the main window: the preset buttons, the area,
// the preview and what OK leaves in the task; the film clip's absence.
#include <QFile>
#include <QLabel>

#include "EditDialogSupport.h"
#include "QtTestApp.h"
#include "edit/FilmClip.h"
#include "platform/AppPaths.h"

namespace {

using namespace ravel::test;

// Each test adds a clip to the main window's task list, opens the effects dialog on it and works
// the dialog inside the callback given to Open. Button presses change the dialog's values and its
// result picture, which are checked while the dialog is still up. What OK stored is read from
// Task(0) after Open returns, and a second opening shows whether the stored values bring back the
// same buttons and area. The second fixture puts the film clip in place before the window starts,
// because Old Film depends on it.
class EffectsDialog : public EditDialogTest {};

TGlimButton_trun* Preset(QWidget& d, const char* name) {
    return Child<TGlimButton_trun>(&d, name);
}

// Gathers the names of all buttons that are down, so comparing with a one-name list also proves
// that no other button is.
std::vector<std::string> PressedButtons(QWidget& d) {
    std::vector<std::string> down;
    for (auto* b : d.findChildren<TGlimButton_trun*>())
        if (b->Down())
            down.push_back(b->objectName().toStdString());
    return down;
}

int Mean(QRgb c) {
    return (qRed(c) + qGreen(c) + qBlue(c)) / 3;
}

// The tolerance applies to neighbouring channels, so red and blue may lie up to 4 apart: (100,
// 102, 104) still counts as grey.
bool IsGrey(QRgb c) {
    return std::abs(qRed(c) - qGreen(c)) <= 2 && std::abs(qGreen(c) - qBlue(c)) <= 2;
}

TEST_F(EffectsDialog, GrayscaleIsStoredAndShowsPressedOnReopening) {
    Add(EditClip("320x240"));
    Open<TEffectsDialog>(2, [](TEffectsDialog& d) {
        EXPECT_EQ(PressedButtons(d), std::vector<std::string>{"effectNone"});
        Press(d, "effectGrayscale");
        const QImage result = View(d, "resultView")->Picture();
        for (QPoint p : {QPoint(10, 10), QPoint(160, 120), QPoint(300, 200)})
            EXPECT_TRUE(IsGrey(result.pixel(p))) << p.x() << "," << p.y();
        Press(d, "okButton");
    });
    // The stored value is an offset: the renderer adds 255 to it, so -255 gives saturation 0.
    EXPECT_EQ(Task(0).FxGray, -255);
    // The whole picture: the area covers the frame.
    EXPECT_EQ(Task(0).EffectArea.Left, 0);
    EXPECT_EQ(Task(0).EffectArea.Top, 0);
    EXPECT_EQ(Task(0).EffectArea.Right, 320);
    EXPECT_EQ(Task(0).EffectArea.Bottom, 240);
    Open<TEffectsDialog>(2, [](TEffectsDialog& d) {
        EXPECT_EQ(PressedButtons(d), std::vector<std::string>{"effectGrayscale"});
        EXPECT_FALSE(Preset(d, "effectBright")->Down());
        Press(d, "cancelButton");
    });
}

TEST_F(EffectsDialog, OnlyTheLastPresetStaysPressed) {
    Add(EditClip("320x240"));
    Open<TEffectsDialog>(2, [](TEffectsDialog& d) {
        Press(d, "effectHighlight");
        Press(d, "effectMosaic");
        EXPECT_EQ(PressedButtons(d), std::vector<std::string>{"effectMosaic"});
        // Fields left at their defaults mean no effect, so equality also shows that pressing
        // Mosaic cleared what Highlight had set.
        TEffectValues only;
        only.Mosaic = 20;
        EXPECT_EQ(d.Values(), only);
        // Raising it again leaves no effect: None lights up.
        Press(d, "effectMosaic");
        EXPECT_FALSE(d.Values().Any());
        EXPECT_EQ(PressedButtons(d), std::vector<std::string>{"effectNone"});
        Press(d, "effectSharpen");
        Press(d, "okButton");
    });
    EXPECT_EQ(Task(0).FxSharpen, 3);
    EXPECT_EQ(Task(0).FxMosaic, 0);
    EXPECT_EQ(Task(0).FxLight, 0);
}

TEST_F(EffectsDialog, TheEffectCoversItsAreaOnly) {
    Add(EditClip("320x240"));
    Task(0).Rotation = 90; // previewed turned, as the conversion turns it
    Open<TEffectsDialog>(2, [](TEffectsDialog& d) {
        TPictureView* source = View(d, "sourceView");
        // QRect::right() is one less than left() + width(), so the drag below starts from the sum
        // to take hold of the frame's edge.
        const QRect pic = source->PictureRect();
        // The frame's right edge pulled to the middle: the left half is the area.
        Drag(source, QPoint(pic.left() + pic.width(), pic.center().y()), pic.center());
        Press(d, "effectGrayscale");
        const QImage result = View(d, "resultView")->Picture();
        // A 320x240 clip turned by 90 degrees is 240 wide and 320 high; the pixel reads below rely
        // on that size.
        ASSERT_EQ(result.size(), QSize(240, 320));
        // Turned clockwise, the source's left half is the result's top half.
        int greyTop = 0, colourBottom = 0;
        // The columns 5, 15 ... 235 make 24 samples a row. In the treated half all 24 must be
        // grey; in the other half more than 12 must be coloured, which leaves room for greys in
        // the clip itself.
        for (int x = 5; x < 240; x += 10) {
            greyTop += IsGrey(result.pixel(x, 60));
            colourBottom += !IsGrey(result.pixel(x, 260));
        }
        EXPECT_EQ(greyTop, 24);
        EXPECT_GT(colourBottom, 12);
        Press(d, "okButton");
    });
    // The area is stored in the clip's own coordinates, before the task's rotation: its right edge
    // is near 160 of 320 although the result is 240 wide. The 2 pixels allow for rounding between
    // view and picture.
    const TEdgeRect& a = Task(0).EffectArea;
    EXPECT_EQ(a.Left, 0);
    EXPECT_NEAR(a.Right, 160, 2);
    EXPECT_EQ(a.Bottom, 240);
    // Reopened, the frame is where it was left.
    Open<TEffectsDialog>(2, [](TEffectsDialog& d) {
        const QRect view = View(d, "sourceView")->Selection();
        EXPECT_NEAR(view.width(), View(d, "sourceView")->PictureRect().width() / 2, 2);
        Press(d, "cancelButton");
    });
}

TEST_F(EffectsDialog, ATurnedSourceIsShownUprightAndItsAreaStoredOnTheStoredPicture) {
    Add(TurnedQuarters());
    Open<TEffectsDialog>(2, [](TEffectsDialog& d) {
        TPictureView* source = View(d, "sourceView");
        // The stored picture is 320x180; here the turn comes from the source and not from the
        // task's Rotation.
        ASSERT_EQ(source->Picture().size(), QSize(180, 320));
        EXPECT_EQ(Quarters(source->Picture()), "bwrg");
        // The frame's bottom edge pulled to the middle: the shown top half is the area.
        const QRect pic = source->PictureRect();
        Drag(source, QPoint(pic.center().x(), pic.top() + pic.height()), pic.center());
        Press(d, "effectGrayscale");
        const QImage result = View(d, "resultView")->Picture();
        ASSERT_EQ(result.size(), QSize(180, 320));
        // The columns 45 and 135 and the rows 80 and 240 are the centres of the four quarters of a
        // 180x320 picture. The lower two must keep their colours.
        EXPECT_TRUE(IsGrey(result.pixel(45, 80)));
        EXPECT_TRUE(IsGrey(result.pixel(135, 80)));
        EXPECT_EQ(std::string{Colour(result.pixel(45, 240))} + Colour(result.pixel(135, 240)), "rg");
        Press(d, "okButton");
    });
    // Of the stored picture, whose right half is shown on top.
    const TEdgeRect& a = Task(0).EffectArea;
    // The shown top half maps back to the stored columns 160 to 320 over the full height, so the
    // dragged bottom edge ends up as Left.
    EXPECT_NEAR(a.Left, 160, 2);
    EXPECT_EQ(a.Top, 0);
    EXPECT_EQ(a.Right, 320);
    EXPECT_EQ(a.Bottom, 180);
    Open<TEffectsDialog>(2, [](TEffectsDialog& d) {
        EXPECT_NEAR(View(d, "sourceView")->Selection().height(),
                    View(d, "sourceView")->PictureRect().height() / 2, 2);
        Press(d, "cancelButton");
    });
}

TEST_F(EffectsDialog, WithoutTheFilmClipOnlyOldFilmIsOff) {
    // The fresh program folder has no Data/oldfilm.dat.
    ASSERT_FALSE(QFile::exists(TFilmClip::DefaultPath()));
    Add(EditClip("320x240"));
    Open<TEffectsDialog>(2, [](TEffectsDialog& d) {
        EXPECT_FALSE(Preset(d, "effectOldFilm")->isEnabled());
        QLabel* note = Child<QLabel>(&d, "filmNote");
        EXPECT_TRUE(note->isVisible());
        EXPECT_TRUE(note->text().contains("oldfilm.dat"));
        Press(d, "effectEmboss");
        // The other presets must still work without the film, through to the task.
        EXPECT_EQ(d.Values().Emboss, 1);
        Press(d, "okButton");
    });
    EXPECT_EQ(Task(0).FxEmboss, 1);
    EXPECT_TRUE(window->isVisible());
}

class EffectsDialogWithFilm : public EditDialogTest {
protected:
    void SetUp() override {
        // The order matters: the folders must exist before the film is copied, and the film must
        // be there when the window starts.
        PrepareFolders();
        CopyFilmClip(program);
        StartWindow();
    }
};

TEST_F(EffectsDialogWithFilm, OldFilmGreysAndScratchesThePreview) {
    Add(EditClip("320x240"));
    Open<TEffectsDialog>(2, [](TEffectsDialog& d) {
        EXPECT_TRUE(Preset(d, "effectOldFilm")->isEnabled());
        EXPECT_FALSE(Child<QLabel>(&d, "filmNote")->isVisible());
        // Taken before the press, as the untreated picture that each sample is compared with.
        const QImage before = View(d, "resultView")->Picture();
        Press(d, "effectOldFilm");
        const QImage after = View(d, "resultView")->Picture();
        ASSERT_EQ(after.size(), before.size());
        int grey = 0, darker = 0;
        for (int y = 0; y < after.height(); y += 8)
            for (int x = 0; x < after.width(); x += 8) {
                // A comparison adds 0 or 1 to the count. The 3 levels of slack absorb rounding in
                // the blend and in the greying.
                darker += Mean(after.pixel(x, y)) <= Mean(before.pixel(x, y)) + 3;
                grey += std::abs(qRed(after.pixel(x, y)) - qBlue(after.pixel(x, y))) <= 12;
            }
        // For a 320x240 preview this is 30 x 40 = 1200 samples, of which more than 1080 must pass
        // each check.
        const int samples = (after.height() / 8) * (after.width() / 8);
        EXPECT_GT(grey, samples * 9 / 10);   // nearly grey (saturation 5)
        EXPECT_GT(darker, samples * 9 / 10); // the film only darkens
        Press(d, "okButton");
    });
    EXPECT_EQ(Task(0).FxOldFilm, 10);
}

} // namespace
