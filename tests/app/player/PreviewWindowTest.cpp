// The preview window on an X server, opened from the task list of the real main window: the
// picture and the drawn subtitle as the X server shows them, seeking, previous and next,
// short and oddly named files, a file that cannot be played, and the players' keys.
#include "player/PreviewWindow.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include "PreviewSupport.h"
#include "controls/GlimButton.h"
#include "controls/GlimSlider.h"
#include "ravel/FFPlay.h"

namespace {

using ravel::test::FlatClip;
using ravel::test::LookAt;
using ravel::test::Near;
using ravel::test::ScreenOf;
using ravel::test::TPictureLook;

const QColor kFlat(0x20, 0x30, 0x40);
const QColor kRed(0xff, 0x00, 0x00);
const QColor kBlue(0x00, 0x00, 0xff);

class PreviewWindowTest : public ravel::test::TPreviewFixture {
protected:
    // The preview of the current task, from the list's menu.
    void InPreview(const std::function<void(TPreviewWindow&)>& body) {
        RunIn<TPreviewWindow>([this] { MenuAction("previewAction")->trigger(); }, body);
    }

    static TVideoPanel* Video(TPreviewWindow& w) { return ravel::test::Child<TVideoPanel>(&w, "videoPanel"); }
    static TGlimButton* Button(TPreviewWindow& w, const char* name) {
        return ravel::test::Child<TGlimButton>(&w, name);
    }

    // Waits until the window plays (the player opened the item).
    static bool WaitPlaying(TPreviewWindow& w) {
        return QTest::qWaitFor([&] { return w.Playing(); }, 10000);
    }

    // What the video panel shows once pictures had time to arrive.
    static TPictureLook Look(TPreviewWindow& w, int settleMs = 250) {
        QTest::qWait(settleMs);
        return LookAt(ScreenOf(Video(w)));
    }

    // Waits until the picture's middle has that colour.
    static bool WaitColour(TPreviewWindow& w, const QColor& colour, int ms = 5000) {
        return QTest::qWaitFor([&] { return Near(LookAt(ScreenOf(Video(w))).centre, colour); }, ms);
    }

    // A click on the position bar at the time t (µs) of an item of duration d.
    static void ClickSeekBar(TPreviewWindow& w, qint64 t, qint64 d) {
        auto* bar = ravel::test::Child<TGlimSlider>(&w, "seekBar");
        const int x = bar->XOfValue(int(t * bar->Maximum() / d));
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(x, bar->height() / 2));
    }
};

// The cues of an SRT file over the picture: there at a cue's time, not between cues, and
// back again after seeking backwards; the narrow cue and the wide one tell them apart.
TEST_F(PreviewWindowTest, SubtitleTextShowsAtCueTimesOnly) {
    Add(FlatClip("preview_flat", "0x203040", 6));
    const std::string srt = ravel::test::WriteTextFile(
        "preview_two.srt", "1\n00:00:01,000 --> 00:00:02,500\nOK\n\n2\n00:00:03,500 --> 00:00:05,000\n"
                           "WWWWWWWWWWWW WWWWWWWWWW\n");
    AddSubtitle(0, srt);
    ASSERT_TRUE(Task(0).SubtitleCues);
    const qint64 d = Task(0).DurationUs;

    InPreview([&](TPreviewWindow& w) {
        ASSERT_TRUE(WaitPlaying(w));
        ASSERT_TRUE(WaitColour(w, kFlat)) << "the picture shows";
        w.Pause();
        struct Step {
            double at;
            int want; // 0 no text, 1 the narrow cue, 2 the wide cue
        };
        const Step steps[] = {{1.6, 1}, {3.0, 0}, {4.2, 2}, {0.4, 0}, {1.8, 1}, {5.6, 0}, {2.0, 1}};
        for (const Step& s : steps) {
            SCOPED_TRACE(s.at);
            ClickSeekBar(w, qint64(s.at * 1e6), d);
            const TPictureLook look = Look(w);
            EXPECT_TRUE(Near(look.centre, kFlat)) << look.centre.name().toStdString();
            if (s.want == 0) {
                EXPECT_EQ(look.bright, 0);
            } else {
                EXPECT_GT(look.bright, 10);
                if (s.want == 1)
                    EXPECT_LT(look.BrightWidth(), 40);
                else
                    EXPECT_GT(look.BrightWidth(), 200);
            }
        }
        EXPECT_FALSE(w.Playing()) << "seeking a paused item leaves it paused";
    });
}

// The picture comes from the player itself, so it never falls behind the sound: a 60 fps
// source that jumps 5 s ahead while playing shows the picture at the new place at once.
TEST_F(PreviewWindowTest, PictureKeepsUpWithAFastSourceAfterASeek) {
    const std::string clip = ravel::test::MakeMedia(
        "preview_60fps.mkv",
        "-f lavfi -i \"color=c=red:size=640x480:rate=60:duration=3[a];"
        "color=c=blue:size=640x480:rate=60:duration=5[b];[a][b]concat=n=2:v=1:a=0\" "
        "-f lavfi -i sine=frequency=440:duration=8 -c:v mpeg4 -q:v 4 -c:a aac -shortest");
    Add(clip);
    InPreview([&](TPreviewWindow& w) {
        ASSERT_TRUE(WaitPlaying(w));
        ASSERT_TRUE(WaitColour(w, kRed));
        QTest::keyClick(&w, Qt::Key_Right); // 5 s on
        EXPECT_TRUE(w.Playing());
        EXPECT_TRUE(WaitColour(w, kBlue, 600)) << "the picture at the new place";
        const qint64 after = window->Player().CurrentPosition();
        EXPECT_GE(after, 4500000);
        QTest::qWait(500);
        EXPECT_GT(window->Player().CurrentPosition(), after) << "and it plays on";
        EXPECT_TRUE(Near(LookAt(ScreenOf(Video(w))).centre, kBlue));
    });
}

// Previous and next move between the items of the list and stop at its ends; items that
// cannot be previewed are passed over.
TEST_F(PreviewWindowTest, PreviousAndNextMoveBetweenTasks) {
    Add(FlatClip("preview_red", "red", 3));
    Add(FlatClip("preview_done", "green", 3));
    Add(FlatClip("preview_blue", "blue", 3));
    Task(1).Done = true;
    Tasks().SetCurrentIndex(0);
    InPreview([&](TPreviewWindow& w) {
        ASSERT_TRUE(WaitPlaying(w));
        EXPECT_TRUE(WaitColour(w, kRed));
        ravel::test::Click(Button(w, "previousButton"));
        EXPECT_EQ(w.PreviewIndex(), 0) << "nothing before the first";
        ravel::test::Click(Button(w, "nextButton"));
        EXPECT_EQ(w.PreviewIndex(), 2) << "the done task is passed over";
        EXPECT_TRUE(WaitPlaying(w));
        EXPECT_TRUE(WaitColour(w, kBlue));
        ravel::test::Click(Button(w, "nextButton"));
        EXPECT_EQ(w.PreviewIndex(), 2) << "nothing after the last";
        QTest::keyClick(&w, Qt::Key_PageUp);
        EXPECT_EQ(w.PreviewIndex(), 0);
        EXPECT_TRUE(WaitColour(w, kRed));
        EXPECT_EQ(Tasks().CurrentIndex(), 0);
    });
}

// A clip shorter than half a second plays (and ends with the play button back), a
// transport stream whose name ends in ".trp" plays through the same window, and so does a
// sound file.
TEST_F(PreviewWindowTest, ShortClipAndRenamedTransportStreamPlay) {
    Add(FlatClip("preview_short", "red", 0.4));
    const std::string ts = ravel::test::MakeMedia(
        "preview_ts.ts", "-f lavfi -i color=c=blue:size=320x240:rate=25:duration=3 -f lavfi -i "
                         "sine=frequency=440:duration=3 -c:v mpeg2video -q:v 3 -c:a mp2 -f mpegts");
    const std::string trp = std::string(RAVEL_TEST_MEDIA_DIR) + "/preview_renamed.trp";
    QFile::remove(QString::fromStdString(trp));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(ts), QString::fromStdString(trp)));
    Add(trp);
    Add(ravel::test::MakeMedia("preview_tone.mp3", "-f lavfi -i sine=frequency=440:duration=3 -c:a libmp3lame"));
    Tasks().SetCurrentIndex(0);

    InPreview([&](TPreviewWindow& w) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return Near(LookAt(ScreenOf(Video(w))).centre, kRed); }, 5000))
            << "the short clip's picture";
        EXPECT_TRUE(QTest::qWaitFor([&] { return Button(w, "playButton")->isVisible(); }, 5000))
            << "its end brings the play button back";
        ravel::test::Click(Button(w, "nextButton"));
        EXPECT_TRUE(WaitPlaying(w));
        EXPECT_TRUE(WaitColour(w, kBlue)) << "the .trp file's picture";
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->Player().CurrentPosition() > 500000; }, 5000));
        ravel::test::Click(Button(w, "nextButton"));
        EXPECT_TRUE(WaitPlaying(w)) << "a sound file plays too";
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->Player().CurrentPosition() > 500000; }, 5000));
    });
}

// A file that cannot be played says so, and the play button still works once it can.
TEST_F(PreviewWindowTest, FailedOpenShowsTheMessageAndPlayStaysUsable) {
    const std::string good = FlatClip("preview_good", "blue", 3);
    const std::string path = ravel::test::FreshDir("preview_broken") + "clip.mkv";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(good), QString::fromStdString(path)));
    Add(path);
    {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(4096, 'x'));
    }
    InPreview([&](TPreviewWindow& w) {
        QString text;
        ravel::test::AnswerNextMessage(TMessageDialog::ResultOK, &text);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !text.isEmpty(); }, 5000));
        EXPECT_TRUE(text.startsWith("The file cannot be played.\r")) << text.toStdString();
        EXPECT_FALSE(w.Playing());
        TGlimButton* play = Button(w, "playButton");
        EXPECT_TRUE(play->isVisible() && play->isEnabled());
        EXPECT_FALSE(Button(w, "pauseButton")->isVisible());

        QFile::remove(QString::fromStdString(path));
        ASSERT_TRUE(QFile::copy(QString::fromStdString(good), QString::fromStdString(path)));
        ravel::test::Click(play);
        EXPECT_TRUE(WaitPlaying(w));
        EXPECT_TRUE(WaitColour(w, kBlue));
    });
}

// Space, the arrows, M, F and Esc do what they do in players; the menu follows the state.
TEST_F(PreviewWindowTest, PlayerKeysAndMenu) {
    Add(FlatClip("preview_keys", "blue", 12));
    ravel::TFFPlayer& player = window->Player();
    InPreview([&](TPreviewWindow& w) {
        ASSERT_TRUE(WaitPlaying(w));
        auto* pause = ravel::test::Child<QAction>(&w, "pauseAction");
        auto* play = ravel::test::Child<QAction>(&w, "playAction");
        EXPECT_TRUE(pause->isEnabled());
        EXPECT_FALSE(play->isEnabled());

        QTest::keyClick(&w, Qt::Key_Space);
        EXPECT_FALSE(w.Playing());
        EXPECT_TRUE(player.IsPaused());
        EXPECT_TRUE(play->isEnabled());
        EXPECT_FALSE(pause->isEnabled());

        QTest::keyClick(&w, Qt::Key_Right);
        EXPECT_NEAR(double(player.CurrentPosition()), 5e6, 0.5e6);
        QTest::keyClick(&w, Qt::Key_Right);
        EXPECT_NEAR(double(player.CurrentPosition()), 10e6, 0.5e6);
        QTest::keyClick(&w, Qt::Key_Left);
        EXPECT_NEAR(double(player.CurrentPosition()), 5e6, 0.5e6);

        QTest::keyClick(&w, Qt::Key_M);
        EXPECT_TRUE(player.Mute);
        EXPECT_TRUE(Button(w, "unmuteButton")->isVisible());
        QTest::keyClick(&w, Qt::Key_M);
        EXPECT_FALSE(player.Mute);
        const int volume = player.AudioVolume();
        QTest::keyClick(&w, Qt::Key_Down);
        EXPECT_EQ(player.AudioVolume(), volume - 8);

        QTest::keyClick(&w, Qt::Key_F);
        EXPECT_TRUE(w.FullScreen());
        EXPECT_TRUE(ravel::test::Child<QAction>(&w, "exitFullScreenAction")->isEnabled());
        EXPECT_FALSE(Button(w, "stopButton")->isVisible()) << "only the picture in full screen";
        TVideoPanel* video = Video(w);
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.geometry() == w.screen()->geometry(); }, 3000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return video->geometry() == w.rect(); }, 3000));
        auto* strip = ravel::test::Child<QWidget>(&w, "seekStrip");
        QTest::mouseMove(video, QPoint(video->width() / 2, video->height() / 3));
        EXPECT_FALSE(strip->isVisible());
        QTest::mouseMove(video, QPoint(video->width() / 2, video->height() - 10));
        EXPECT_TRUE(QTest::qWaitFor([&] { return strip->isVisible(); }, 1000)) << "the bar near the bottom";
        QTest::keyClick(&w, Qt::Key_Escape);
        EXPECT_FALSE(w.FullScreen());
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.width() < 1000; }, 3000)) << "back to its size";
        EXPECT_TRUE(w.isVisible()) << "Esc leaves full screen first";
        EXPECT_TRUE(Button(w, "stopButton")->isVisible());

        QTest::keyClick(&w, Qt::Key_Space);
        EXPECT_TRUE(w.Playing()) << "resumed, not opened again";
        EXPECT_GT(player.CurrentPosition(), 4000000);
        ravel::test::Click(Button(w, "stopButton"));
        EXPECT_FALSE(w.Playing());
        EXPECT_EQ(player.PlayState(), ravel::psStop);
        QTest::keyClick(&w, Qt::Key_Escape);
        EXPECT_FALSE(w.isVisible()) << "and then closes the window";
    });
    EXPECT_EQ(player.PlayState(), ravel::psStop) << "closing stops the player";
}

// A look at the window with a subtitle over the picture.
TEST_F(PreviewWindowTest, Screenshot) {
    Add(ravel::test::MakeMedia("preview_shot.mkv", "-f lavfi -i testsrc2=size=640x360:rate=25:duration=6 "
                                                   "-f lavfi -i sine=frequency=440:duration=6 -c:v mpeg4 "
                                                   "-q:v 3 -g 1 -c:a aac -shortest"));
    AddSubtitle(0, ravel::test::WriteTextFile("preview_shot.srt",
                                              "1\n00:00:00,500 --> 00:00:05,000\nThe preview shows "
                                              "the subtitle\nover the picture, 你好\n"));
    InPreview([&](TPreviewWindow& w) {
        ASSERT_TRUE(WaitPlaying(w));
        QTest::qWait(300);
        w.Pause();
        ClickSeekBar(w, 2400000, Task(0).DurationUs);
        QTest::qWait(300);
        const QRect g = w.frameGeometry();
        const QImage shot = w.screen()->grabWindow(0, g.x(), g.y(), g.width(), g.height()).toImage();
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(RAVEL_BINARY_DIR "/screenshots")));
        EXPECT_TRUE(shot.save(QStringLiteral(RAVEL_BINARY_DIR "/screenshots/preview_window.png")));
    });
}

} // namespace
