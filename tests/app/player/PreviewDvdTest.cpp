// A DVD title previewed from the list, in a window on the X server: read from the disc through
// the engine's memory stream, with the title's own audio track and no position bar.
#include <QAction>
#include <cstdlib>

#include <gtest/gtest.h>

#include "../dvd/DvdTestDiscs.h"
#include "AppTestSupport.h"
#include "PreviewSupport.h"
#include "controls/VideoPanel.h"
#include "core/Settings.h"
#include "dvd/DvdImport.h"
#include "player/PreviewWindow.h"
#include "ravel/FFPlay.h"

namespace {

class PreviewDvd : public ravel::test::TPreviewFixture {};

// The share of sampled pixels that differ between two looks at the screen: the title's noise
// moves from picture to picture, an idle or frozen panel does not.
double Changed(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull())
        return 0;
    int changed = 0, all = 0;
    for (int y = 0; y < a.height(); y += 4)
        for (int x = 0; x < a.width(); x += 4, ++all)
            changed += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 24 ? 1 : 0;
    return double(changed) / all;
}

TEST_F(PreviewDvd, ATitlePlaysFromTheDisc) {
    WriteSetting(setting::LoadDVDTip, 0);
    TDvdImport& dvd = window->DvdImport();
    dvd.Places.DeviceFolder = QString::fromStdString(ravel::test::FreshDir("preview-dvd-dev"));
    dvd.Places.MountTable = QStringLiteral("/nonexistent/mounts");
    WriteSetting(setting::DVDPlaces, QString::fromStdString(ravel::test::DvdDiscFolder()));
    dvd.SetCurrentSource({});
    ravel::test::Click(Button("addDvdButton"));
    ASSERT_EQ(Tasks().Count(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Task(0).DvdInfoOk && Task(1).DvdInfoOk; }, 30000));
    Tasks().SetCurrentIndex(1); // title set 1: English audio, a German subpicture

    bool ran = false;
    ravel::test::OnNextWindow<TPreviewWindow>([&](TPreviewWindow& w) {
        ran = true;
        auto* video = ravel::test::Child<TVideoPanel>(&w, "videoPanel");
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.Playing(); }, 10000));
        EXPECT_EQ(QSize(window->Player().PictureWidth(), window->Player().PictureHeight()), QSize(720, 576));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QImage before = ravel::test::ScreenOf(video);
                QTest::qWait(120);
                return Changed(before, ravel::test::ScreenOf(video)) > 0.1;
            },
            5000))
            << "the title's moving picture on the screen";
        EXPECT_FALSE(ravel::test::Child<QWidget>(&w, "seekStrip")->isVisible()) << "no position bar for a title";
        EXPECT_FALSE(window->Player().AudioDriverInUse().empty()) << "the title's sound plays";
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->Player().CurrentPosition() > 500000; }, 5000));
        w.Pause();
        QTest::qWait(200);
        const QImage paused = ravel::test::ScreenOf(video);
        QTest::qWait(120);
        EXPECT_LT(Changed(paused, ravel::test::ScreenOf(video)), 0.02) << "a paused title stands still";
        w.Next(); // nothing after the last title
        EXPECT_EQ(w.PreviewIndex(), 1);
        w.Previous();
        EXPECT_EQ(w.PreviewIndex(), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.Playing(); }, 10000));
        w.reject();
    });
    MenuAction("previewAction")->trigger();
    EXPECT_TRUE(ran);
}

} // namespace
