// A DVD title previewed from the list: read from the disc through the engine's memory
// stream, with the title's own audio track and no position bar.
#include <QAction>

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

class PreviewDvd : public ravel::test::TMainWindowTest {};

TEST_F(PreviewDvd, ATitlePlaysFromTheDisc) {
    StartWindow();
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
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.Playing() && !video->Frame().isNull(); }, 10000));
        EXPECT_EQ(video->Frame().size(), QSize(720, 576));
        EXPECT_FALSE(ravel::test::Child<QWidget>(&w, "seekStrip")->isVisible()) << "no position bar for a title";
        EXPECT_FALSE(window->Player().AudioDriverInUse().empty()) << "the title's sound plays";
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->Player().CurrentPosition() > 500000; }, 5000));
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
