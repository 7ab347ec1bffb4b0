// The trim dialog on an X server, opened from a task row's trim icon of the real main
// window: typed times, the markers and their limits, the frame steps, playing the section,
// stopping without a sound, what OK and Cancel store, and trimmed conversions checked
// against the ffmpeg tool.
#include "edit/TrimDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <sstream>

#include <gtest/gtest.h>

#include "../player/PreviewSupport.h"
#include "controls/GlimButton.h"
#include "core/Settings.h"
#include "platform/IniFile.h"
#include "ravel/FFPlay.h"

namespace {

using ravel::test::MakeMedia;
using ravel::test::Probe;
using ravel::test::RunCommand;
using ravel::test::ShellQuote;

// Ten seconds of a moving picture with a key picture every 12 (so the tool's -ss has to
// decode its way to the start).
std::string TenSeconds() {
    return MakeMedia("trim_ten.mkv", "-f lavfi -i testsrc=size=320x240:rate=25:duration=10 -f lavfi -i "
                                     "sine=frequency=440:duration=10 -c:v mpeg4 -q:v 3 -c:a aac -shortest");
}

// The same as a transport stream whose times start at 10 s.
std::string TenSecondsTs() {
    return MakeMedia("trim_ten_ts.ts", "-f lavfi -i testsrc=size=320x240:rate=25:duration=10 -f lavfi -i "
                                       "sine=frequency=440:duration=10 -c:v mpeg2video -q:v 3 -c:a mp2 "
                                       "-shortest -output_ts_offset 10 -f mpegts");
}

// Every picture a key picture: seeks and steps land on the picture asked for.
std::string Intra() {
    return MakeMedia("trim_intra_pcm.mkv",
                     "-f lavfi -i testsrc=size=320x240:rate=25:duration=6 -f lavfi -i "
                     "sine=frequency=440:duration=6 -c:v mpeg4 -q:v 3 -g 1 -c:a pcm_s16le "
                     "-shortest");
}

// The md5 of the first decoded picture, as `ffmpeg -f framemd5` gives it.
std::string FirstFrameMd5(const std::string& inputArgs) {
    const std::string out = RunCommand("ffmpeg -nostdin -v error " + inputArgs +
                                       " -map 0:v:0 -frames:v 1 -f framemd5 - 2>/dev/null");
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::string hash = line.substr(line.find_last_of(',') + 1);
        hash.erase(0, hash.find_first_not_of(' '));
        return hash;
    }
    return {};
}

class TrimDialogTest : public ravel::test::TPreviewFixture {
protected:
    void SetUp() override {
        TPreviewFixture::SetUp();
        if (HasFatalFailure())
            return;
        platform::IniWriteString(SettingsFile(), "Setup", "Sound", "0");
        output = QString::fromStdString(ravel::test::FreshDir("trim_out_" + ravel::test::TestName()));
        SetOutputFolder(output);
        window->Run().SetDoneAction(daNone);
    }

    // The trim dialog of row 0, from its trim icon.
    void InTrim(const std::function<void(TTrimDialog&)>& body) {
        RunIn<TTrimDialog>(
            [this] {
                QTest::mousePress(Rows(), Qt::LeftButton, {}, QPoint(634, 100));
                QTest::mouseRelease(Rows(), Qt::LeftButton, {}, QPoint(634, 100));
            },
            body);
    }

    static bool WaitOpen(TTrimDialog& d, ravel::TFFPlayer& player) {
        return QTest::qWaitFor([&] { return player.FramesShown() > 0 && d.isVisible(); }, 10000);
    }

    static void Type(TTrimDialog& d, const char* box, const QString& text) {
        auto* edit = ravel::test::Child<QLineEdit>(&d, box);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    static TGlimButton* Button(TTrimDialog& d, const char* name) {
        return ravel::test::Child<TGlimButton>(&d, name);
    }

    // Drags a marker by dx pixels in a few steps.
    static void Drag(TTrimDialog& d, TGlimButton* marker, int dx) {
        const QPoint from = marker->geometry().center();
        QTest::mousePress(marker, Qt::LeftButton, {}, marker->mapFrom(&d, from));
        for (int i = 1; i <= 6; ++i)
            QTest::mouseMove(marker, marker->mapFrom(&d, from + QPoint(dx * i / 6, 0)));
        QTest::mouseRelease(marker, Qt::LeftButton, {}, marker->mapFrom(&d, from + QPoint(dx, 0)));
    }

    QString Convert() {
        QTest::mouseClick(TMainWindowTest::Button("convertButton"), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([this] { return window->Run().Idle(); }, 120000));
        const QStringList files = QDir(output).entryList(QDir::Files);
        EXPECT_EQ(files.size(), 1) << files.join(' ').toStdString();
        return files.isEmpty() ? QString() : output + files.first();
    }

    void UseProfile(const char* name) {
        const TProfileTable& table = window->Catalogue().Table();
        for (int i = 0; i < int(table.size()); ++i)
            if (table[size_t(i)].Name == QLatin1String(name))
                window->Catalogue().UseProfile(i);
    }

    QString output;
};

// 10 s trimmed to 2–5 s by typed times converts to 3 s whose first picture is the one the
// tool gives with -ss 2, for a file and for a transport stream whose times start at 10 s.
class TrimmedConversion : public TrimDialogTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TrimmedConversion, KeepsTheTypedSection) {
    const std::string source = GetParam() ? TenSecondsTs() : TenSeconds();
    UseProfile("AVI Video (MPEG-4, MP3)");
    Add(source);
    // A lossless picture, so the output's first picture can be compared bit for bit.
    Task(0).Out.VideoEncoder = QStringLiteral("ffv1");
    InTrim([&](TTrimDialog& d) {
        ASSERT_TRUE(WaitOpen(d, window->Player()));
        Type(d, "startEdit", "2");
        Type(d, "endEdit", "00:00:05.000");
        EXPECT_EQ(d.SectionStart(), 2000000);
        EXPECT_EQ(d.SectionEnd(), 5000000);
        EXPECT_EQ(ravel::test::Child<QLabel>(&d, "lengthLabel")->text(), "00:00:03");
        EXPECT_EQ(ravel::test::Child<QLineEdit>(&d, "startEdit")->text(), "00:00:02.000");
        // Three seconds of a small clip: the estimate is told in kilobytes.
        const QString size = ravel::test::Child<QLabel>(&d, "sizeLabel")->text();
        EXPECT_TRUE(size.endsWith(" KB") || size.endsWith(" MB")) << size.toStdString();
        ravel::test::Click(Button(d, "okButton"));
    });
    EXPECT_TRUE(Task(0).TrimOn);
    EXPECT_EQ(Task(0).TrimStartUs, 2000000);
    EXPECT_EQ(Task(0).TrimEndUs, 5000000);
    EXPECT_EQ(Task(0).ProgressText, "Ready");

    const QString out = Convert();
    ASSERT_FALSE(out.isEmpty());
    EXPECT_NEAR(std::stod(Probe(out.toStdString(), "format=duration")), 3.0, 0.1);
    const std::string want = FirstFrameMd5("-ss 2 -i " + ShellQuote(source));
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(FirstFrameMd5("-i " + ShellQuote(out.toStdString())), want);
}

INSTANTIATE_TEST_SUITE_P(FileAndTransportStream, TrimmedConversion, ::testing::Bool());

// The markers: dragged, they keep eleven pixels apart and take the time of the picture
// shown; Reset puts them at the ends; OK and Cancel store what they say.
TEST_F(TrimDialogTest, MarkersOkAndCancel) {
    Add(Intra());
    const qint64 d = Task(0).DurationUs;
    const qint64 frame = 40000;
    InTrim([&](TTrimDialog& dlg) {
        ASSERT_TRUE(WaitOpen(dlg, window->Player()));
        TGlimButton* start = Button(dlg, "startMarker");
        TGlimButton* end = Button(dlg, "endMarker");
        EXPECT_EQ(start->x(), 7);
        EXPECT_EQ(end->x(), 883);
        EXPECT_FALSE(Button(dlg, "resetButton")->isEnabled());

        Drag(dlg, end, -300);
        EXPECT_EQ(end->x(), TTrimDialog::EndMarkerLeft(dlg.SectionEnd(), d));
        EXPECT_NEAR(double(dlg.SectionEnd()), (583.0 - 17) * d / 866, double(frame));
        EXPECT_EQ(dlg.SectionEnd() % frame, 0) << "the time of a picture";
        EXPECT_EQ(window->Player().CurrentPosition(), dlg.SectionEnd()) << "the picture at the marker shows";
        EXPECT_TRUE(dlg.EndMarkerActive());

        Drag(dlg, start, 200);
        EXPECT_EQ(start->x(), TTrimDialog::StartMarkerLeft(dlg.SectionStart(), d));
        EXPECT_FALSE(dlg.EndMarkerActive());
        // Held at eleven pixels apart, then (released) at the picture shown there.
        Drag(dlg, start, 600);
        EXPECT_LE(start->x(), end->x() - 11) << "the start stops short of the end";
        EXPECT_GE(start->x(), end->x() - 11 - 7);
        Drag(dlg, end, -700);
        EXPECT_GE(end->x(), start->x() + 11) << "the end stops short of the start";
        EXPECT_LE(dlg.SectionStart(), dlg.SectionEnd());

        ravel::test::Click(Button(dlg, "resetButton"));
        EXPECT_EQ(start->x(), 7);
        EXPECT_EQ(end->x(), 883);
        EXPECT_EQ(dlg.SectionStart(), 0);
        EXPECT_EQ(dlg.SectionEnd(), d);

        // Cancel after changes asks; declining keeps the task as it was (Reset wrote nothing).
        Type(dlg, "startEdit", "1.5");
        QString asked;
        ravel::test::AnswerNextMessage(TMessageDialog::ResultCancel, &asked);
        ravel::test::Click(Button(dlg, "cancelButton"));
        EXPECT_EQ(asked, "Do you want to save changes?");
        EXPECT_FALSE(dlg.isVisible());
    });
    EXPECT_FALSE(Task(0).TrimOn);
    EXPECT_EQ(Task(0).TrimStartUs, 0);
    EXPECT_EQ(Task(0).TrimEndUs, d);

    // Without changes Cancel closes at once; OK with both markers at the ends stores the whole.
    InTrim([&](TTrimDialog& dlg) {
        ASSERT_TRUE(WaitOpen(dlg, window->Player()));
        ravel::test::TMessageAnswerer answerer(TMessageDialog::ResultOK);
        ravel::test::Click(Button(dlg, "cancelButton"));
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_TRUE(answerer.texts.isEmpty());
    });
    // Saving when Cancel asks stores the section like OK.
    InTrim([&](TTrimDialog& dlg) {
        ASSERT_TRUE(WaitOpen(dlg, window->Player()));
        Type(dlg, "endEdit", "4");
        ravel::test::AnswerNextMessage(TMessageDialog::ResultOK);
        ravel::test::Click(Button(dlg, "cancelButton"));
    });
    EXPECT_TRUE(Task(0).TrimOn);
    EXPECT_EQ(Task(0).TrimEndUs, 4000000);
    struct Case {
        const char* start;
        const char* end;
        bool trimOn;
    };
    const Case cases[] = {{"0", "60", false}, {"1", "60", true}, {"0", "4", true}, {"0", "60", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + "-" + c.end);
        InTrim([&](TTrimDialog& dlg) {
            ASSERT_TRUE(WaitOpen(dlg, window->Player()));
            Type(dlg, "startEdit", c.start);
            Type(dlg, "endEdit", c.end);
            ravel::test::Click(Button(dlg, "okButton"));
        });
        EXPECT_EQ(Task(0).TrimOn, c.trimOn);
        EXPECT_EQ(Task(0).TrimStartUs, std::stoll(c.start) * 1000000);
        EXPECT_EQ(Task(0).TrimEndUs, std::min(d, std::stoll(c.end) * 1000000));
    }
}

// Frame steps move the active marker to the next or previous picture; the end never goes
// before the start. Playing the section stops past its end.
TEST_F(TrimDialogTest, FrameStepsAndSection) {
    Add(Intra());
    InTrim([&](TTrimDialog& dlg) {
        ASSERT_TRUE(WaitOpen(dlg, window->Player()));
        Type(dlg, "startEdit", "2");
        ravel::test::Click(Button(dlg, "nextFrameButton"));
        EXPECT_EQ(dlg.SectionStart(), 2040000);
        ravel::test::Click(Button(dlg, "nextFrameButton"));
        EXPECT_EQ(dlg.SectionStart(), 2080000);
        ravel::test::Click(Button(dlg, "previousFrameButton"));
        EXPECT_EQ(dlg.SectionStart(), 2040000);
        EXPECT_TRUE(dlg.Changed());

        Type(dlg, "endEdit", "2.12");
        EXPECT_TRUE(dlg.EndMarkerActive());
        for (int i = 0; i < 4; ++i)
            ravel::test::Click(Button(dlg, "previousFrameButton"));
        EXPECT_EQ(dlg.SectionEnd(), dlg.SectionStart()) << "the end stops at the start";

        Type(dlg, "startEdit", "1");
        Type(dlg, "endEdit", "1.6");
        ravel::test::Click(Button(dlg, "sectionButton"));
        EXPECT_TRUE(Button(dlg, "pauseButton")->isVisible());
        ravel::TFFPlayer& player = window->Player();
        EXPECT_TRUE(QTest::qWaitFor([&] { return player.IsPaused(); }, 5000)) << "paused past the end";
        EXPECT_GT(player.CurrentPosition(), 1600000);
        EXPECT_LT(player.CurrentPosition(), 2000000);
        EXPECT_TRUE(Button(dlg, "playButton")->isVisible());
        dlg.done(QDialog::Rejected);
    });
}

// Stop goes back to the start without playing on the way: no sound reaches the device.
TEST_F(TrimDialogTest, StopPlaysNothingOnTheWayBack) {
    Add(Intra());
    ravel::TFFPlayer& player = window->Player();
    std::atomic<int> chunks{0};
    player.OnAudioHook = [&](ravel::TCustomPlayer&, std::int64_t, const std::uint8_t*, int, int, int) {
        ++chunks;
    };
    InTrim([&](TTrimDialog& dlg) {
        ASSERT_TRUE(WaitOpen(dlg, player));
        player.AudioHook = true;
        ravel::test::Click(Button(dlg, "playButton"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return player.CurrentPosition() > 600000; }, 5000));
        EXPECT_GT(chunks, 0) << "the hook sees what plays";
        ravel::test::Click(Button(dlg, "pauseButton"));
        QTest::qWait(200);
        const int before = chunks;
        ravel::test::Click(Button(dlg, "stopButton"));
        EXPECT_EQ(player.CurrentPosition(), 0);
        EXPECT_TRUE(player.IsPaused());
        QTest::qWait(300);
        EXPECT_EQ(chunks, before);
        EXPECT_TRUE(Button(dlg, "playButton")->isVisible());
        EXPECT_FALSE(Button(dlg, "stopButton")->isEnabled());
        dlg.done(QDialog::Rejected);
    });
    player.AudioHook = false;
    player.OnAudioHook = nullptr;
}

TEST_F(TrimDialogTest, Screenshot) {
    Add(TenSeconds());
    InTrim([&](TTrimDialog& dlg) {
        ASSERT_TRUE(WaitOpen(dlg, window->Player()));
        Type(dlg, "startEdit", "2.5");
        Type(dlg, "endEdit", "7");
        QTest::qWait(300);
        const QRect g = dlg.frameGeometry();
        const QImage shot = dlg.screen()->grabWindow(0, g.x(), g.y(), g.width(), g.height()).toImage();
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(RAVEL_BINARY_DIR "/screenshots")));
        EXPECT_TRUE(shot.save(QStringLiteral(RAVEL_BINARY_DIR "/screenshots/trim_dialog.png")));
        dlg.done(QDialog::Rejected);
    });
}

} // namespace
