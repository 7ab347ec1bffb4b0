// The preview window where the windows have no native X window (offscreen here): the
// pictures, with the cues drawn into them, come through the player's hook and the window
// paints them itself.
#include <QAction>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "PreviewSupport.h"
#include "controls/GlimSlider.h"
#include "controls/VideoPanel.h"
#include "player/PreviewWindow.h"

namespace {

// Opens the preview on a six-second flat clip with one SRT cue and checks the frames held by the
// video panel instead of the screen. The clip goes in through the importer and the cue through the
// row's choice list, both with their file dialogs replaced by lambdas. A callback armed before the
// menu action then pauses playback, seeks by clicking the bar and reads each frame's colour and
// bright pixels.
class PreviewOffscreen : public ravel::test::TMainWindowTest {};

TEST_F(PreviewOffscreen, PicturesAndCuesArePaintedByTheWindow) {
    StartWindow();
    ASSERT_FALSE(TVideoPanel::NativeDrawing());
    const QStringList paths{QString::fromStdString(ravel::test::FlatClip("preview_flat", "0x203040", 6))};
    window->Importer().OpenFilesDialog = [paths] { return paths; };
    window->Importer().ImportFiles({}, false);
    ASSERT_EQ(Tasks().Count(), 1);
    Tasks().SetCurrentIndex(0);
    const std::string srt = ravel::test::WriteTextFile("preview_offscreen.srt",
                                                       "1\n00:00:02,000 --> 00:00:03,000\nWORDS ON IT\n");
    window->TaskListView().OpenSubtitleDialog = [srt] { return QString::fromStdString(srt); };
    QTest::mouseClick(Rows(), Qt::LeftButton, {}, QPoint(350, 100));
    auto* list = ravel::test::Child<QListWidget>(window.get(), "trackChoice");
    ASSERT_TRUE(list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(list->count() - 1)).center());
    ASSERT_TRUE(Task(0).SubtitleCues);

    bool ran = false;
    ravel::test::OnNextWindow<TPreviewWindow>([&](TPreviewWindow& w) {
        ran = true;
        auto* video = ravel::test::Child<TVideoPanel>(&w, "videoPanel");
        auto* bar = ravel::test::Child<TGlimSlider>(&w, "seekBar");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !video->Frame().isNull(); }, 10000));
        w.Pause();
        const qint64 d = Task(0).DurationUs;
        for (auto [at, text] : {std::pair{2.4, true}, std::pair{4.0, false}, std::pair{2.6, true}}) {
            SCOPED_TRACE(at);
            // The click goes by the share of the duration: 2.4 s of about 6 s lies at 40 % of the
            // bar's range.
            const int x = bar->XOfValue(int(at * 1e6 * bar->Maximum() / d));
            QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(x, bar->height() / 2));
            QTest::qWait(200);
            const ravel::test::TPictureLook look = ravel::test::LookAt(video->Frame());
            EXPECT_EQ(video->Frame().size(), QSize(320, 240));
            EXPECT_TRUE(ravel::test::Near(look.centre, QColor(0x20, 0x30, 0x40)));
            // LookAt counts the pixels of the lowest fifth whose grey level is above 170. The flat
            // colour has 45, so it adds none. Going from 4.0 back to 2.6 shows that the cue
            // returns.
            EXPECT_EQ(look.bright > 20, text) << look.bright;
        }
        w.reject();
    });
    MenuAction("previewAction")->trigger();
    EXPECT_TRUE(ran);
}

} // namespace
