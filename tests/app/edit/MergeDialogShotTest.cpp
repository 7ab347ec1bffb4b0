// The windows of the merge, options and update work on a real X server, captured into the
// build tree's screenshots/ folder.
#include <QDir>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "controls/GlimButton.h"
#include "edit/MergeDialog.h"
#include "settings/OptionsDialog.h"
#include "tasklist/TaskListView.h"
#include "update/NoUpdateDialog.h"
#include "update/UpdateAvailableDialog.h"

namespace {

using ravel::test::Child;

// Shows the merge, options and update windows on a real screen, saves a picture of each and judges
// it by counting pixels. Capture runs the event loop for 250 ms so the window can finish drawing,
// copies its frame rectangle from the screen and returns it as Format_RGB32, so that two captures
// compare value by value in Differing. The tests show each window without blocking, wait until it
// is exposed, and close it themselves after the capture.
QImage Capture(QWidget& w, const QString& name) {
    QTest::qWait(250);
    const QRect g = w.frameGeometry();
    const QImage shot = w.screen()->grabWindow(0, g.x(), g.y(), g.width(), g.height()).toImage();
    QDir().mkpath(RAVEL_SCREENSHOT_DIR);
    shot.save(QStringLiteral(RAVEL_SCREENSHOT_DIR "/") + name + ".png");
    return shot.convertToFormat(QImage::Format_RGB32);
}

// Pixels of area that differ between two pictures.
int Differing(const QImage& a, const QImage& b, const QRect& area) {
    int n = 0;
    // QRect::bottom() and right() are the last pixels inside, hence <=. The area must lie within
    // both pictures.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

class WindowShots : public ravel::test::TMainWindowTest {
protected:
    void SetUp() override {
        PrepareFolders(true, true);
        StartWindow(true);
    }

    // Builds a task by hand with no file behind it; the flat thumbnail colour is what the merge
    // test later looks for on screen.
    void AddClip(const QString& name, const QColor& colour, qint64 seconds) {
        auto t = std::make_unique<TTask>();
        t->SourcePath = "/videos/" + name;
        t->Checked = true;
        t->DurationUs = seconds * 1000000;
        t->SizeText = t->OutSizeText = "12 MB";
        t->AudioTracks = {"None"};
        t->SubtitleTracks = {"Disabled", "Add subtitle"};
        t->Thumbnail = QImage(130, 99, QImage::Format_RGB32);
        t->Thumbnail.fill(colour);
        Tasks().Append(std::move(t));
    }
};

TEST_F(WindowShots, MergeDialogWithClipsAndGroups) {
    const QColor colours[] = {Qt::red, Qt::darkGreen, Qt::blue, Qt::darkYellow, Qt::magenta, Qt::darkCyan};
    // Lengths run from 30 to 107 seconds and the six colours repeat, so the first three clips are
    // red, green and blue.
    for (int i = 0; i < 12; ++i)
        AddClip(QString("holiday clip %1.mp4").arg(i + 1), colours[i % 6], 30 + 7 * i);
    TMergeLayout saved;
    TMergeDialog merge(Window(), saved, window.get());
    merge.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&merge));
    TMergeLayout& l = merge.Canvas().Layout();
    for (int i = 0; i < 3; ++i)
        l.Clips[size_t(i)].Selected = true;
    ravel::test::Click(Child<TGlimButton>(&merge, "mergeButton"));
    // Without this the first three clips would still be selected at the second merge. Ungrouped()
    // no longer holds them, so its indexes 0 and 1 now mean other clips.
    l.ClearClipSelection();
    l.Ungrouped()[0]->Selected = true;
    l.Ungrouped()[1]->Selected = true;
    ravel::test::Click(Child<TGlimButton>(&merge, "mergeButton"));
    l.ClearClipSelection();
    l.Ungrouped()[2]->Selected = true;
    // The flag was set straight in the layout, past the canvas's mouse handling, so a repaint is
    // requested before the capture.
    merge.Canvas().update();
    const QImage shot = Capture(merge, "merge_dialog");
    ASSERT_EQ(shot.size(), QSize(900, 600));
    EXPECT_NE(shot.pixel(0, 0), shot.pixel(450, 300)); // rounded corners
    // The first group's bar holds three tiles, the second two; the third place of the
    // second bar is empty.
    const QPoint canvas(51, 36);
    // Three places of 92 pixels make the 276 width; moved by the canvas offset, the bar starts at
    // (187, 357) in the window.
    const QRect firstBar = QRect(136, 321, 276, 60).translated(canvas);
    // Skips two places and insets by 4: 136 + 184 + 4 = 324, which is 375 in the window.
    const QRect emptyPlace = QRect(136 + 2 * 92 + 4, 390, 80, 50).translated(canvas);
    int colourful = 0, emptyColourful = 0;
    for (int y = firstBar.top(); y <= firstBar.bottom(); ++y)
        for (int x = firstBar.left(); x <= firstBar.right(); ++x)
            colourful += QColor(shot.pixel(x, y)).hsvSaturation() > 150;
    for (int y = emptyPlace.top(); y <= emptyPlace.bottom(); ++y)
        for (int x = emptyPlace.left(); x <= emptyPlace.right(); ++x)
            emptyColourful += QColor(shot.pixel(x, y)).hsvSaturation() > 150;
    // Asks for an average of 1500 strongly coloured pixels per tile; the empty place may show
    // fewer than 50.
    EXPECT_GT(colourful, 3 * 1500);
    EXPECT_LT(emptyColourful, 50);
    merge.done(0);
}

TEST_F(WindowShots, OptionsPages) {
    TOptionsDialog options(Window(), window.get());
    options.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&options));
    std::vector<QImage> pages;
    const char* names[] = {"options_general", "options_performance", "options_download", "options_update"};
    // The names array has four entries, so kPageCount must not exceed four.
    for (int i = 0; i < TOptionsDialog::kPageCount; ++i) {
        // The temporary byte array lives until the whole expression ends, so the name pointer
        // stays valid during the lookup.
        ravel::test::Click(
            Child<TGlimButton>(&options, QStringLiteral("pageButton%1").arg(i).toLatin1().constData()));
        EXPECT_EQ(options.Page(), i);
        pages.push_back(Capture(options, names[i]));
        ASSERT_EQ(pages.back().size(), QSize(500, 411));
    }
    // Each page shows its own controls; the page selectors mark the one shown.
    const QRect page(134, 42, 352, 328);
    for (int i = 1; i < TOptionsDialog::kPageCount; ++i)
        EXPECT_GT(Differing(pages[0], pages[size_t(i)], page), 1000) << i;
    EXPECT_GT(Differing(pages[0], pages[1], QRect(10, 42, 114, 54)), 200);
    options.Confirm();
}

TEST_F(WindowShots, UpdateWindows) {
    TUpdateAvailableDialog available("Version 7.7 converts faster and adds new phone profiles.\n",
                                     "https://downloads.example.com/ravelstone/7.7/setup.deb", window.get());
    available.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&available));
    const QImage newer = Capture(available, "update_available");
    ASSERT_EQ(newer.size(), QSize(400, 210));
    // Closed before the next window is shown, as a capture takes in whatever lies on top.
    available.accept();

    TNoUpdateDialog none(window.get());
    none.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&none));
    const QImage latest = Capture(none, "update_none");
    ASSERT_EQ(latest.size(), QSize(400, 210));
    none.accept();
    // Message, link and host lines in one; the centred verdict in the other.
    EXPECT_GT(Differing(newer, latest, QRect(48, 40, 330, 125)), 1500);
    int dark = 0;
    // Walks one pixel row across the verdict's height; text drawn there must leave more than 20
    // dark pixels out of 360.
    for (int x = 20; x < 380; ++x)
        dark += qGray(latest.pixel(x, 121)) < 120;
    EXPECT_GT(dark, 20);
}

} // namespace
