// The crop dialog on real clips through the main window: the frame, the numbers of its
// edges, the mirrors and turns, and what OK and Cancel leave in the task.
#include <QSpinBox>
#include <vector>

#include "EditDialogSupport.h"
#include "QtTestApp.h"

namespace {

using namespace ravel::test;

class CropDialog : public EditDialogTest {};

// Measures the picture shown in the result view, not the widget, so it reflects both crop and
// turn.
QSize ResultSize(TCropDialog& d) {
    return View(d, "resultView")->Picture().size();
}

TEST_F(CropDialog, WholePictureStoresNoCropButKeepsMirrorsAndTurns) {
    Add(EditClip("640x360"));
    Task(0).CropLeft = Task(0).CropRight = 50; // degenerate: the whole picture is selected
    const int result = Open<TCropDialog>(1, [](TCropDialog& d) {
        TPictureView* source = View(d, "sourceView");
        EXPECT_EQ(source->Selection(), source->PictureRect());
        EXPECT_EQ(Child<QSpinBox>(&d, "cropWidthBox")->value(), 640);
        EXPECT_EQ(Child<QSpinBox>(&d, "cropHeightBox")->value(), 360);
        Press(d, "flipHButton");
        Press(d, "rotateRightButton");
        // A quarter turn stands the picture on its side, as the conversion will.
        EXPECT_EQ(ResultSize(d), QSize(360, 640));
        // Three more presses complete the circle. The size is back to 640 x 360, but the angle is
        // added up and not wrapped: 4 x 90 is stored as 360, which the check below relies on.
        for (int i = 0; i < 3; ++i)
            Press(d, "rotateRightButton");
        EXPECT_EQ(ResultSize(d), QSize(640, 360));
        Press(d, "okButton");
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_FALSE(Task(0).CropOn);
    // The horizontal button sets FlipB; FlipA belongs to the vertical one, as the drag test shows.
    EXPECT_TRUE(Task(0).FlipB);
    EXPECT_FALSE(Task(0).FlipA);
    EXPECT_EQ(Task(0).Rotation, 360);
}

TEST_F(CropDialog, TypedEdgesComeOutEvenAndReopenAsTheyWere) {
    Add(EditClip("640x360"));
    Open<TCropDialog>(1, [](TCropDialog& d) {
        // Each odd number comes out one lower: 101, 33, 301 and 151 become 100, 32, 300 and 150.
        // The stored right edge is then 100 + 300 = 400 and the bottom 32 + 150 = 182.
        Child<QSpinBox>(&d, "cropLeftBox")->setValue(101);
        Child<QSpinBox>(&d, "cropTopBox")->setValue(33);
        Child<QSpinBox>(&d, "cropWidthBox")->setValue(301);
        Child<QSpinBox>(&d, "cropHeightBox")->setValue(151);
        EXPECT_EQ(ResultSize(d), QSize(300, 150));
        // The frame follows the numbers.
        const QRect view = View(d, "sourceView")->Selection();
        // The view draws the 640 source pixels 440 wide, so a crop of 300 is about 206 wide on
        // screen. The same ratio is stored as CropScaleX, about 1.45.
        EXPECT_NEAR(view.width(), 300 * 440 / 640, 2);
        Press(d, "rotateLeftButton");
        EXPECT_EQ(ResultSize(d), QSize(150, 300));
        Press(d, "okButton");
    });
    const TTask& t = Task(0);
    EXPECT_TRUE(t.CropOn);
    EXPECT_EQ(t.CropLeft, 100);
    EXPECT_EQ(t.CropTop, 32);
    EXPECT_EQ(t.CropRight, 400);
    EXPECT_EQ(t.CropBottom, 182);
    // The edges are stored twice, in the single fields and in CropRect, and the two must agree.
    EXPECT_EQ(t.CropRect.Left, 100);
    EXPECT_EQ(t.CropRect.Bottom, 182);
    EXPECT_EQ(t.Rotation, -90);
    EXPECT_NEAR(t.CropScaleX, 640.0 / 440, 0.01);
    Open<TCropDialog>(1, [](TCropDialog& d) {
        EXPECT_EQ(Child<QSpinBox>(&d, "cropLeftBox")->value(), 100);
        // Edges are kept in the unturned source's coordinates: the width box still says 300
        // although the turned result is 150 wide.
        EXPECT_EQ(Child<QSpinBox>(&d, "cropWidthBox")->value(), 300);
        EXPECT_EQ(ResultSize(d), QSize(150, 300));
        Press(d, "cancelButton"); // nothing changed: no question
    });
    EXPECT_EQ(Task(0).CropRight, 400);
}

TEST_F(CropDialog, DraggingTheFrameCropsAndAZeroSizeCropIsSixteenSquare) {
    Add(EditClip("640x360"));
    Open<TCropDialog>(1, [](TCropDialog& d) {
        TPictureView* source = View(d, "sourceView");
        const QRect pic = source->PictureRect();
        // Grab the frame's right edge and pull it to the middle; pull the top edge down.
        Drag(source, QPoint(pic.right(), pic.center().y()), QPoint(pic.center().x(), pic.center().y()));
        // The first drag moved the right edge to the centre, so the top edge is grabbed at half
        // that x, clear of the corner.
        Drag(source, QPoint(pic.center().x() / 2, pic.top()), QPoint(pic.center().x() / 2, pic.top() + 40));
        const TCropEdges& e = d.Edges();
        EXPECT_EQ(e.Left, 0);
        // One screen pixel is about 1.45 source pixels and edges are made even, hence the
        // tolerance of 4. The top edge was pulled 40 screen pixels, about 58 in the source.
        EXPECT_NEAR(e.Right, 320, 4);
        EXPECT_NEAR(e.Top, 40 * 640 / 440, 4);
        EXPECT_EQ(e.Bottom, 360);
        // The sum is zero only if both edges are even.
        EXPECT_EQ(e.Right % 2 + e.Top % 2, 0);
        EXPECT_EQ(ResultSize(d), QSize(e.Right - e.Left, e.Bottom - e.Top));
        // Pushed to nothing by its numbers, the crop keeps 16 x 16.
        Child<QSpinBox>(&d, "cropWidthBox")->setValue(0);
        Child<QSpinBox>(&d, "cropHeightBox")->setValue(0);
        EXPECT_EQ(ResultSize(d), QSize(16, 16));
        // Asked on Cancel after an edit; saying Cancel keeps the task as it was.
        QString asked;
        // The answer is set up before the press, since the question is asked and answered while
        // the press runs.
        AnswerNextMessage(TMessageDialog::ResultCancel, &asked);
        Press(d, "cancelButton");
        EXPECT_EQ(asked, "Do you want to save changes?");
    });
    EXPECT_FALSE(Task(0).CropOn);
    // Answering OK stores the edit.
    Open<TCropDialog>(1, [](TCropDialog& d) {
        Press(d, "flipVButton");
        AnswerNextMessage(TMessageDialog::ResultOK);
        Press(d, "cancelButton");
    });
    EXPECT_TRUE(Task(0).FlipA);
}

TEST_F(CropDialog, ATurnedSourceIsShownUprightAndCutWhereTheConversionCutsIt) {
    Add(TurnedQuarters());
    ASSERT_EQ(Task(0).SrcRotation, 270);
    Open<TCropDialog>(1, [](TCropDialog& d) {
        const QImage shown = View(d, "sourceView")->Picture();
        ASSERT_EQ(shown.size(), QSize(180, 320));
        EXPECT_EQ(Quarters(shown), "bwrg");
        // The numbers are those of the picture as shown: its top half, mirrored left to right.
        Child<QSpinBox>(&d, "cropLeftBox")->setValue(0);
        Child<QSpinBox>(&d, "cropTopBox")->setValue(0);
        Child<QSpinBox>(&d, "cropWidthBox")->setValue(180);
        Child<QSpinBox>(&d, "cropHeightBox")->setValue(160);
        Press(d, "flipHButton");
        const QImage result = View(d, "resultView")->Picture();
        ASSERT_EQ(result.size(), QSize(180, 160));
        EXPECT_EQ(std::string{Colour(result.pixel(45, 80))} + Colour(result.pixel(135, 80)), "wb");
        Press(d, "okButton");
    });
    // The task keeps the stored picture's edges and mirrors, which the conversion's filters
    // cut and turn: the stored right half, mirrored top to bottom.
    const TTask& t = Task(0);
    EXPECT_TRUE(t.CropOn);
    EXPECT_EQ((std::vector<int>{t.CropLeft, t.CropTop, t.CropRight, t.CropBottom}),
              (std::vector<int>{160, 0, 320, 180}));
    EXPECT_EQ((std::vector<int>{t.CropRect.Left, t.CropRect.Top, t.CropRect.Right, t.CropRect.Bottom}),
              (std::vector<int>{160, 0, 320, 180}));
    EXPECT_TRUE(t.FlipA);
    EXPECT_FALSE(t.FlipB);
    Open<TCropDialog>(1, [](TCropDialog& d) {
        EXPECT_EQ(Child<QSpinBox>(&d, "cropWidthBox")->value(), 180);
        EXPECT_EQ(Child<QSpinBox>(&d, "cropHeightBox")->value(), 160);
        EXPECT_TRUE(d.MirrorHorizontal());
        EXPECT_FALSE(d.MirrorVertical());
        EXPECT_NEAR(View(d, "sourceView")->Selection().height(),
                    View(d, "sourceView")->PictureRect().height() / 2, 2);
        Press(d, "cancelButton");
    });
}

TEST_F(CropDialog, PlayingAndSeekingChangeNothing) {
    Add(EditClip("320x240"));
    Open<TCropDialog>(1, [](TCropDialog& d) {
        const QImage first = View(d, "sourceView")->Picture();
        Press(d, "playButton");
        EXPECT_TRUE(d.Playback().Playing());
        QTest::qWait(400);
        EXPECT_NE(View(d, "sourceView")->Picture(), first);
        // Playback is paused first, so that it cannot move the picture on between the seek and the
        // check. The position is in microseconds; the tolerance of 40000 is one picture at 25 per
        // second.
        Press(d, "pauseButton");
        d.Playback().ShowAt(2000000);
        EXPECT_NEAR(double(d.Playback().Frames().PictureTimeUs()), 2000000.0, 40000.0);
        // Playing and seeking do not count as edits, so Cancel closes without the question.
        EXPECT_FALSE(d.Changed());
        Press(d, "cancelButton");
    });
    EXPECT_FALSE(VisibleWindow<TMessageDialog>());
}

TEST_F(CropDialog, ShortAndVideolessSourcesAreRefused) {
    Add(EditClip("320x240", 0.4));
    QString said;
    AnswerNextMessage(TMessageDialog::ResultOK, &said);
    Open<TCropDialog>(
        1,
        [&](TCropDialog& d) {
            // The refusal may arrive after the dialog has opened, so the handler waits up to 5 s
            // for its text and then closes the dialog itself.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !said.isEmpty(); }, 5000));
            EXPECT_FALSE(d.Loaded());
            d.reject();
        },
        false);
    EXPECT_EQ(said, "The video less than 1 second, can not be edit and play.");

    Add(MakeMedia("edit-tone.mka", "-f lavfi -i sine=duration=2 -c:a flac"));
    // Two seconds lies above the one-second limit, so the refusal expected here is the one about
    // loading, not the one about length.
    Task(1).DurationUs = 2000000;
    // Without clearing, the wait below would be satisfied at once by the first refusal's text.
    said.clear();
    AnswerNextMessage(TMessageDialog::ResultOK, &said);
    Open<TCropDialog>(
        1,
        [&](TCropDialog& d) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !said.isEmpty(); }, 5000));
            d.reject();
        },
        false);
    EXPECT_EQ(said, "Video loading failed.");
}

} // namespace
