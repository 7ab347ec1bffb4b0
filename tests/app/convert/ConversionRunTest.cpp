// The conversion run driven through the real main window: files added through the add-files
// code, a catalogue profile, Convert pressed; outputs checked with ffprobe.
#include "convert/ConversionRun.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <atomic>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "ProfileMenuSupport.h"
#include "QtTestApp.h"
#include "TestMedia.h"
#include "controls/GlimButton.h"
#include "core/Settings.h"
#include "dialogs/MessageDialog.h"
#include "mainwindow/MainWindow.h"
#include "platform/AppPaths.h"
#include "platform/IniFile.h"
#include "platform/Power.h"
#include "settings/OutputSettingsDialog.h"

namespace {

using ravel::test::Child;
using ravel::test::MakeMedia;
using ravel::test::Probe;

// A moving test picture at 25 frames a second, with a stereo tone unless audio is false. The file
// name comes from name alone, so every call that reuses a name gives the same size and length.
// ffmpeg applies options to the next file on its command line, so the codec options come after
// both inputs and so belong to the output.
std::string Clip(const std::string& name, const std::string& size, double seconds, bool audio = true) {
    const std::string d = std::to_string(seconds);
    std::string args = "-f lavfi -i testsrc2=size=" + size + ":rate=25:duration=" + d;
    if (audio)
        args += " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + d + " -c:a aac -ac 2";
    // MPEG-4 Part 2 video, so an H.264 profile encodes rather than copies.
    return MakeMedia("convrun-" + name + ".mkv", args + " -c:v mpeg4 -q:v 4");
}

// Container length in seconds. Text that is not a number gives 0, so a file that cannot be probed
// fails a comparison with its expected length.
double Duration(const QString& file) {
    return QString::fromStdString(Probe(file.toStdString(), "format=duration")).toDouble();
}

// Opens a fresh main window for each test and hides the differences between them: where outputs
// go, how files get in, how a run is started and awaited. The tests then read the same live tasks,
// run and buttons that the window uses.
class ConvertRun : public ravel::test::TMainWindowTest {
protected:
    void SetUp() override {
        StartWindow();
        // Silent by default; the one test that counts sounds switches this on again.
        platform::IniWriteString(SettingsFile(), "Setup", "Sound", "0");
        // One folder per test, so that file counts and whole listings hold only this test's
        // outputs. File names are appended to the path directly, which relies on its ending in a
        // separator.
        output = QString::fromStdString(ravel::test::FreshDir("convrun_out_" + ravel::test::TestName()));
        SetOutputFolder(output);
        // With no after-run action, no question about the output folder stands at the end of a
        // run. Tests of those actions set their own.
        Run().SetDoneAction(daNone);
    }

    TConversionRun& Run() { return window->Run(); }
    // A reference into the live list: it must not be kept across Tasks().Clear(), which is why the
    // tests call Task(i) afresh.
    TTask& Task(int i) { return Tasks().At(i); }

    // Index of a profile in the catalogue table, by its exact name. An unknown name records a
    // failure and gives 0, so the test goes on with the first profile but cannot pass.
    int ProfileNamed(const QString& name) const {
        const TProfileTable& table = window->Catalogue().Table();
        for (int i = 0; i < int(table.size()); ++i)
            if (table[size_t(i)].Name == name)
                return i;
        ADD_FAILURE() << "no profile " << name.toStdString();
        return 0;
    }

    // Adds the files with the profile as the current one, every row checked.
    void Add(const std::vector<std::string>& files, const QString& profile) {
        // The profile is set before the import because a new row takes the current one: four files
        // added under four profiles convert each with its own.
        window->Catalogue().UseProfile(ProfileNamed(profile));
        QStringList paths;
        for (const std::string& f : files)
            paths << QString::fromStdString(f);
        // Counted from the rows already there, since some tests call Add several times to build
        // one list.
        const int before = Tasks().Count();
        // Stands in for the file dialog. The paths are captured by value because the importer
        // keeps the function after this call has returned.
        window->Importer().OpenFilesDialog = [paths] { return paths; };
        window->Importer().ImportFiles({}, false);
        // A failed ASSERT leaves only this helper; the test that called it carries on, with the
        // failure recorded.
        ASSERT_EQ(Tasks().Count(), before + int(files.size()));
        for (auto& t : Tasks().Items())
            t->Checked = true;
    }

    // The end of everything, joins included. A run whose last part is encoded but not yet joined
    // has not ended.
    bool RunEnded() { return Run().Idle(); }

    // Presses Convert and waits for the run (and its joins) to end; true when it ended in time.
    bool Convert(int timeoutMs = 120000) {
        // The wait keeps processing events, so progress, messages and timers reach the window
        // meanwhile. A message box raised during the run needs a TMessageAnswerer created before
        // this call. A failed task still counts as an ended run, so true says nothing about
        // success.
        QTest::mouseClick(Button("convertButton"), Qt::LeftButton);
        return QTest::qWaitFor([this] { return RunEnded(); }, timeoutMs);
    }

    QString output;
};

TEST(ConvertRunText, RemainingTimeAndRateStripping) {
    // The expected times follow elapsed * (100 - progress) / progress: 60 s at 25 % leaves 60 * 75
    // / 25 = 180 s, shown as 00:03:00. Progress 0 has no such quotient, and 3600 s at 1 % would
    // give 99 hours, so both read as still analyzing.
    struct {
        qint64 elapsedUs;
        int progress;
        const char* text;
    } times[] = {
        {60000000, 25, "Remaining time: 00:03:00"},        {1000000, 0, "Remaining time: Analyzing..."},
        {3600000000LL, 1, "Remaining time: Analyzing..."}, // 99 hours
        {5000000, 50, "Remaining time: 00:00:05"},         {7000000, 100, "Remaining time: 00:00:00"},
    };
    for (const auto& c : times)
        EXPECT_EQ(RemainingText(c.elapsedUs, c.progress), QString::fromLatin1(c.text)) << c.elapsedUs;

    // Both rates, the channel count, the sample rate and the frame rate go with their values,
    // while -vol stays although it too ends in a number.
    EXPECT_EQ(StripRateOptions(" -b:v 800k -b:a 128k -ac 2 -ar 44100 -r 25 -c:v libx264 -vol 256"),
              QStringLiteral(" -c:v libx264 -vol 256"));
    // Names inside other options stay: only whole options go.
    EXPECT_EQ(StripRateOptions(" -vf \"scale=1:2\" -car 1 -r 25"),
              QStringLiteral(" -vf \"scale=1:2\" -car 1 "));
}

// One list with a different profile in every row, converted twice. The first run checks codecs,
// sizes and lengths, the second that existing outputs are kept.
TEST_F(ConvertRun, EveryProfileKindConvertsAndASecondRunWritesNewNames) {
    // A very short sound under the name that is looked for beside the program, so that the
    // finished sound has something to play.
    QFile::copy(QString::fromStdString(MakeMedia("convrun-chime.wav", "-f lavfi -i sine=duration=0.2")),
                program + "Complete.wav");
    platform::IniWriteString(SettingsFile(), "Setup", "Sound", "1");
    struct {
        const char* profile;
        const char* vcodec; // empty: no video stream
        const char* acodec;
    } cases[] = {
        {"MP4 Video (H.264, AAC)", "h264", "aac"},
        {"Phone 4-inch (5th gen.)", "h264", "aac"},
        {"DVD Video (PAL)", "mpeg2video", ""},
        {"MP3 Audio", "", "mp3"},
    };
    auto addAll = [&] {
        // Added one by one, since each file needs its own current profile. This also makes row i
        // belong to case i, which the checks below rely on.
        for (size_t i = 0; i < std::size(cases); ++i)
            Add({Clip("p" + std::to_string(i), "192x144", 1.0)}, QString::fromLatin1(cases[i].profile));
    };
    addAll();
    // Only the difference is compared, so sounds started earlier do not matter. Four finished
    // tasks give four starts.
    const int soundsBefore = Run().Sound().Started();
    ASSERT_TRUE(Convert());
    EXPECT_EQ(Run().Sound().Started() - soundsBefore, 4);

    QStringList outputs = QDir(output).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(outputs.size(), 4) << outputs.join(" ").toStdString();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TTask& task = Task(int(i));
        EXPECT_TRUE(task.Done) << cases[i].profile;
        EXPECT_EQ(task.Progress, 100);
        const TProfile& f = window->Catalogue().Profile(ProfileNamed(cases[i].profile));
        // The task's output: its name, then the container of its profile.
        const QString base = task.OutputNameW;
        // The extension depends on the profile, so the file is found by the task's name. Renamed
        // outputs are passed over, as they would match the same beginning.
        QString file;
        for (const QString& o : outputs)
            if (o.startsWith(base) && !o.contains("_(new_"))
                file = output + o;
        ASSERT_FALSE(file.isEmpty()) << base.toStdString();
        const std::string path = file.toStdString();
        // Probing v:0 in a file without video gives empty text, which is what the audio case
        // expects.
        EXPECT_EQ(Probe(path, "stream=codec_name", "v:0"), cases[i].vcodec) << cases[i].profile;
        // An empty acodec means that some audio must be there, whatever its codec; it does not
        // mean silence, as the empty vcodec does for video.
        if (*cases[i].acodec)
            EXPECT_EQ(Probe(path, "stream=codec_name", "a:0"), cases[i].acodec) << cases[i].profile;
        else
            EXPECT_FALSE(Probe(path, "stream=codec_name", "a:0").empty()) << cases[i].profile;
        // Only a profile with a size of its own can be checked this way; a width of 0 or less
        // leaves the size open.
        if (f.Width > 0 && *cases[i].vcodec) {
            EXPECT_EQ(Probe(path, "stream=width", "v:0"), std::to_string(f.Width)) << cases[i].profile;
            EXPECT_EQ(Probe(path, "stream=height", "v:0"), std::to_string(f.Height)) << cases[i].profile;
        }
        // Encoders write whole audio and video frames, so the length cannot be held to exactly 1
        // s.
        EXPECT_NEAR(Duration(file), 1.0, 0.3) << cases[i].profile;
    }
    // The PAL disc width is checked as a plain number too, independent of what the profile table
    // says.
    EXPECT_EQ(Probe((output + outputs.filter(".mpg").value(0)).toStdString(), "stream=width", "v:0"), "720");
    EXPECT_TRUE(Button("convertButton")->isVisible());
    EXPECT_TRUE(Button("convertButton")->isEnabled());
    EXPECT_FALSE(Button("cancelButton")->isVisible());

    // The same sources again under the same names: nothing is overwritten.
    Tasks().Clear();
    // The rows get the same names as before, so each of the four outputs meets a file already
    // there: 4 old and 4 new make 8, the new ones marked "_(new_1)".
    addAll();
    ASSERT_TRUE(Convert());
    outputs = QDir(output).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(outputs.size(), 8);
    EXPECT_EQ(outputs.filter("_(new_1)").size(), 4) << outputs.join(" ").toStdString();
}

// Sets the controls of the window's own settings dialog without opening it, converts, and reads
// back the option text that the encoder was given.
TEST_F(ConvertRun, TheSettingsDialogsGlobalChoicesReachTheEncoder) {
    Add({Clip("vbr", "192x144", 1.0)}, QStringLiteral("MP4 Video (H.264, AAC)"));
    TOutputSettingsDialog& set = window->OutputSettings();
    QCheckBox* vbr = Child<QCheckBox>(&set, "vbrCheck");
    QCheckBox* deinterlace = Child<QCheckBox>(&set, "deinterlaceCheck");
    vbr->setChecked(true);
    Child<QComboBox>(&set, "vbrQualityBox")->setCurrentIndex(0); // "Highest"
    deinterlace->setChecked(true);
    ASSERT_TRUE(Convert());
    // The encoder keeps its jobs after the run, so the options can still be read here. The first
    // index is the task.
    const std::string options = Run().Encoder().GetOutputOptions(0, 0).Options;
    // Variable rate takes the place of the bit rate: the quality option must be there and the rate
    // option gone, as the two ask for different things.
    EXPECT_NE(options.find("-qscale"), std::string::npos) << options;
    EXPECT_EQ(options.find("-b:v"), std::string::npos) << options;
    EXPECT_NE(options.find("-deinterlace"), std::string::npos) << options;
    // These choices belong to the dialog and not to the row, so they are put back before the test
    // ends.
    vbr->setChecked(false);
    deinterlace->setChecked(false);
}

// Two tasks go through both passes in one run. The proof is threefold: the encoder's last options
// are those of pass 2, the rate is met closely, and the statistics files are gone.
TEST_F(ConvertRun, TwoPassesRunFirstPassesFirstAndLeaveNoLogs) {
    // Busy pictures, so that the rate is the encoder's to hold rather than more than it needs.
    auto noisy = [](const std::string& name) {
        return MakeMedia("convrun-" + name + ".mkv", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=10 "
                                                     "-vf noise=alls=30:allf=t+u -c:v mpeg4 -q:v 2");
    };
    Add({noisy("two-pass-noisy-a"), noisy("two-pass-noisy-b")}, "MP4 Video (H.264, AAC)");
    TOutputSettingsDialog& set = window->OutputSettings();
    Child<QCheckBox>(&set, "twoPassCheck")->setChecked(true);
    ASSERT_TRUE(Convert());
    const QStringList outputs = QDir(output).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(outputs.size(), 2) << outputs.join(' ').toStdString();
    for (int i = 0; i < 2; ++i) {
        // After the run the encoder holds the second-pass jobs, one per task in list order.
        const std::string options = Run().Encoder().GetOutputOptions(i, 0).Options;
        ASSERT_NE(options.find("-pass 2"), std::string::npos) << options;
        EXPECT_TRUE(Task(i).Done) << i;
        // The asked rate, which only statistics of a first pass reach this closely.
        const size_t at = options.find("-b:v ");
        // Skips the five characters of "-b:v " and reads up to the unit letter: "-b:v 800k" gives
        // 800, times 1000 is 800000 bit/s. The probe reports plain bit/s, so both sides are in one
        // unit, and 10 % would then be 80000.
        const double asked = std::atof(options.c_str() + at + 5) * 1000;
        const double rate = std::atof(
            ravel::test::Probe((output + outputs[i]).toStdString(), "stream=bit_rate", "v:0").c_str());
        EXPECT_NEAR(rate, asked, 0.1 * asked) << outputs[i].toStdString();
    }
    // Statistics of the first passes are kept here while the run needs them; none may stay behind.
    EXPECT_TRUE(QDir(DataFolder() + "Work").entryList(QDir::Files).isEmpty());
    Child<QCheckBox>(&set, "twoPassCheck")->setChecked(false);
}

// With two passes, the first one runs before any real output is written. The test cancels in that
// stage and expects no output, no statistics and a usable window.
TEST_F(ConvertRun, CancelReachesAFirstPass) {
    // Thirty seconds of a larger picture, so that the first pass is still busy when Cancel is
    // pressed.
    Add({Clip("two-pass-long", "640x360", 30.0)}, "MP4 Video (H.264, AAC)");
    TOutputSettingsDialog& set = window->OutputSettings();
    Child<QCheckBox>(&set, "twoPassCheck")->setChecked(true);
    // Pressed directly, because Convert() would wait for the end of the run and leave no moment to
    // cancel.
    QTest::mouseClick(Button("convertButton"), Qt::LeftButton);
    // The first pass reports on the row, so Cancel shows while it runs.
    ASSERT_TRUE(QTest::qWaitFor([this] { return Button("cancelButton")->isVisible(); }, 60000));
    EXPECT_FALSE(Task(0).Done);
    {
        // Must exist before the click, which raises the question and needs its answer. The scope
        // ends with the run, so later messages are not answered by it.
        ravel::test::TMessageAnswerer yes(TMessageDialog::ResultOK);
        QTest::mouseClick(Button("cancelButton"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([this] { return RunEnded(); }, 30000));
    }
    EXPECT_FALSE(Task(0).Done);
    EXPECT_TRUE(QDir(output).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(DataFolder() + "Work").entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(Button("convertButton")->isVisible());
    Child<QCheckBox>(&set, "twoPassCheck")->setChecked(false);
}

// A source subtitle that goes in as a track is neither extracted nor drawn.
TEST_F(ConvertRun, ASubtitleTrackGoesInAsATrackWithoutExtraction) {
    const std::string inputs = ravel::test::FreshDir("convrun_subtitle_inputs");
    {
        // The inner scope closes the file, so that the cues are on disk before ffmpeg reads them.
        QFile srt(QString::fromStdString(inputs + "cues.srt"));
        ASSERT_TRUE(srt.open(QIODevice::WriteOnly));
        srt.write("1\n00:00:00,200 --> 00:00:01,500\nHello there\n");
    }
    // Three inputs, each mapped by its number: 0 is the picture, 1 the tone, 2 the cues.
    const std::string source =
        MakeMedia("convrun-subtitle-track.mkv",
                  "-f lavfi -i testsrc2=size=192x144:rate=25:duration=2 -f lavfi "
                  "-i sine=duration=2 -i " +
                      inputs + "cues.srt -map 0:v -map 1:a -map 2:s -c:v mpeg4 -c:a aac -c:s srt");
    Add({source}, "MP4 Video (H.264, AAC)");
    // The source has one subtitle stream but the list has at least three entries, so SubtitleIndex
    // is a place in this list and not a stream number. Entry 1 is the source's own track.
    ASSERT_GE(Task(0).SubtitleTracks.size(), 3);
    Task(0).SubtitleIndex = 1;
    TOutputSettingsDialog& set = window->OutputSettings();
    QComboBox* mode = Child<QComboBox>(&set, "subtitleModeBox");
    mode->setCurrentIndex(1); // "As a track"
    // The dialog writes its choice into the rows at once, so the row has to be in the list before
    // the mode is changed.
    ASSERT_EQ(Task(0).Out.SoftSubs, 1);
    ASSERT_TRUE(Convert());
    const QStringList outputs = QDir(output).entryList(QDir::Files);
    ASSERT_EQ(outputs.size(), 1);
    // MP4 holds text subtitles as mov_text, so the SRT cues are converted on the way in rather
    // than copied.
    EXPECT_EQ(ravel::test::Probe((output + outputs[0]).toStdString(), "stream=codec_name", "s"), "mov_text");
    // A hook on the incoming pictures would mean the cues are drawn into them as well, and viewers
    // would see the text twice.
    EXPECT_FALSE(Run().Encoder().GetOutputOptions(0, 0).VideoInputHook);
    EXPECT_TRUE(QDir(DataFolder() + "Subtitle").entryList(QDir::Files).isEmpty());
    mode->setCurrentIndex(0);
}

// A finished row stays in the list and may stay checked, yet Convert finds nothing to do: it tells
// so, stays enabled and writes no second file.
TEST_F(ConvertRun, FinishedTasksAreNotConvertedAgain) {
    Add({Clip("a", "192x144", 1.0)}, "MP4 Video (H.264, AAC)");
    ASSERT_TRUE(Convert());
    ravel::test::TMessageAnswerer answer(TMessageDialog::ResultOK);
    QTest::mouseClick(Button("convertButton"), Qt::LeftButton);
    EXPECT_EQ(answer.texts, QStringList{"Please select at least ONE file to Run process!\r(Finished task can "
                                        "not be converted agian.)"});
    EXPECT_TRUE(Button("convertButton")->isEnabled());
    EXPECT_EQ(QDir(output).entryList(QDir::Files).size(), 1);
}

TEST_F(ConvertRun, CancelStopsEverythingAndLeavesTheListUsable) {
    // Exit is chosen on purpose: if a cancelled run still did its after-run action, the window
    // would close and the check further down would see it.
    Run().SetDoneAction(daExit);
    platform::IniWriteString(SettingsFile(), "Setup", "BatchCount", "1"); // one task at a time
    // Long enough to be running when its row first tells a remaining time on a quiet machine,
    // short enough to convert whole rather than in pieces.
    Add({Clip("cancel1", "640x360", 100.0), Clip("cancel2", "640x360", 100.0)}, "MP4 Video (H.264, AAC)");
    QTest::mouseClick(Button("convertButton"), Qt::LeftButton);
    // Rows tell the remaining time once the encoder reports.
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return Task(0).ProgressText.startsWith("Remaining time: "); }, 60000))
        << Task(0).ProgressText.toStdString() << " done " << Task(0).Done << " at " << Task(0).Progress;
    // With one task at a time the second row must not have started, so this also shows that the
    // batch count is obeyed.
    EXPECT_EQ(Task(1).ProgressText, "Waiting");
    EXPECT_TRUE(Button("cancelButton")->isVisible());
    EXPECT_FALSE(Button("convertButton")->isVisible());
    // Clearing the list would take tasks away from under the run, so the button is off until the
    // run ends.
    EXPECT_FALSE(Button("clearButton")->isEnabled());
    {
        // Answered with Cancel, the run goes on.
        ravel::test::TMessageAnswerer no(TMessageDialog::ResultCancel);
        QTest::mouseClick(Button("cancelButton"), Qt::LeftButton);
        EXPECT_EQ(no.texts, QStringList{"Cancel conversion?"});
    }
    // Checked right after the answer, without waiting: refusing the question must not have stopped
    // anything.
    EXPECT_TRUE(Run().Converting());
    {
        ravel::test::TMessageAnswerer yes(TMessageDialog::ResultOK);
        QTest::mouseClick(Button("cancelButton"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([this] { return RunEnded(); }, 30000));
        EXPECT_EQ(yes.texts, QStringList{"Cancel conversion?"});
    }
    // Both rows are checked, the running one and the waiting one: neither counts as done, and both
    // go back to 0 so that they can be converted again.
    for (auto& t : Tasks().Items()) {
        EXPECT_FALSE(t->Done);
        EXPECT_EQ(t->Progress, 0);
    }
    EXPECT_TRUE(Button("convertButton")->isVisible());
    EXPECT_TRUE(Button("convertButton")->isEnabled());
    EXPECT_FALSE(Button("cancelButton")->isVisible());
    EXPECT_TRUE(Button("clearButton")->isEnabled());
    // No after-run action for a cancelled run: the window stays.
    QTest::qWait(1500);
    // The exit action closes the window one second after a run, so the 1.5 s wait before this line
    // would have let it happen.
    EXPECT_TRUE(window->isVisible());

    // Converted again, then the window closed in the middle: asked first, and only a
    // confirmed close stops the run.
    QTest::mouseClick(Button("convertButton"), Qt::LeftButton);
    // The cancelled rows start again without being added anew.
    ASSERT_TRUE(QTest::qWaitFor([this] { return Button("cancelButton")->isVisible(); }, 60000));
    {
        ravel::test::TMessageAnswerer no(TMessageDialog::ResultCancel);
        // The question is asked and answered inside close(), so its result can be checked on the
        // next line.
        window->close();
        EXPECT_EQ(no.texts, QStringList{"Conversion in progress, are you sure exit?"});
    }
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(Run().Converting());
    {
        ravel::test::TMessageAnswerer yes(TMessageDialog::ResultOK);
        window->close();
        EXPECT_EQ(yes.texts, QStringList{"Conversion in progress, are you sure exit?"});
    }
    EXPECT_FALSE(window->isVisible());
    // The run has stopped by the time close() returns; there is no wait here, unlike after Cancel.
    EXPECT_FALSE(Run().Converting());
    EXPECT_FALSE(Task(0).Done);
}

// A task in pieces beside an ordinary one: one bar that only grows, a finished output with every
// frame; Cancel stops every piece and leaves no output.
TEST_F(ConvertRun, ALongTaskConvertsInPiecesWithOneBarAndCancelStopsThemAll) {
    // Splits a long task into up to three pieces. The 1 s clip in the same list is too short for
    // that and converts the ordinary way beside them.
    platform::IniWriteString(SettingsFile(), "Setup", "Chunks", "3");
    Add({Clip("pieces", "320x240", 20.0), Clip("beside", "160x120", 1.0)}, "MP4 Video (H.264, AAC)");
    std::vector<int> seen;
    QTimer sample;
    // Looks at the bar every 20 ms while Convert() processes events. The timer is stopped before
    // the list is cleared below, since each tick reads Task(0).
    QObject::connect(&sample, &QTimer::timeout, [&] { seen.push_back(Task(0).Progress); });
    sample.start(20);
    {
        // A message would wait for an answer: it is answered and told instead.
        ravel::test::TMessageAnswerer told(TMessageDialog::ResultOK);
        ASSERT_TRUE(Convert());
        EXPECT_EQ(told.texts, QStringList());
    }
    sample.stop();
    ASSERT_TRUE(Task(0).Done);
    ASSERT_TRUE(Task(1).Done);
    // Equal neighbours are fine, a step back is not. Separate piece counts shown one after another
    // on the same bar would fall back here.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    const QString file = output + Task(0).OutputNameW + ".mp4";
    // Counts the frames by decoding them instead of trusting the header: 20 s at 25 frames a
    // second is 500, so a single frame lost or doubled at a seam shows.
    EXPECT_EQ(ravel::test::RunCommand("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                      "stream=nb_read_frames -of csv=p=0 " +
                                      ravel::test::ShellQuote(file.toStdString())),
              "500\n");
    // One frame lasts 0.04 s, so the tolerance is little more than a frame.
    EXPECT_NEAR(Duration(file), 20.0, 0.05);
    EXPECT_TRUE(QDir(DataFolder() + "ChunkVideo/").entryList(QDir::Files).isEmpty());

    // The first run's two outputs stay in the folder. Comparing whole listings shows that the
    // cancelled run neither added nor removed a file.
    const QStringList before = QDir(output).entryList(QDir::Files);
    Tasks().Clear();
    Add({Clip("pieces-long", "1280x720", 30.0)}, "MP4 Video (H.264, AAC)");
    QTest::mouseClick(Button("convertButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return Task(0).ProgressText.startsWith("Remaining time: "); }, 60000));
    {
        ravel::test::TMessageAnswerer yes(TMessageDialog::ResultOK);
        QTest::mouseClick(Button("cancelButton"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([this] { return RunEnded(); }, 30000));
        EXPECT_EQ(yes.texts, QStringList{"Cancel conversion?"});
    }
    EXPECT_FALSE(Task(0).Done);
    EXPECT_EQ(Task(0).Progress, 0);
    EXPECT_EQ(QDir(output).entryList(QDir::Files), before);
    EXPECT_TRUE(Button("convertButton")->isVisible());
}

// One piece that cannot be written fails its task with that piece's message; nothing is output.
TEST_F(ConvertRun, AFailingPieceFailsItsTaskWithItsMessage) {
    platform::IniWriteString(SettingsFile(), "Setup", "Chunks", "3");
    Add({Clip("pieces-long", "1280x720", 30.0)}, "MP4 Video (H.264, AAC)");
    const QString work = DataFolder() + "ChunkVideo/";
    {
        // A first run, stopped at once, leaves the plan that names the pieces.
        ravel::test::TMessageAnswerer yes(TMessageDialog::ResultOK);
        QTest::mouseClick(Button("convertButton"), Qt::LeftButton);
        // The plan is written early in the run, so its appearance is the sign that the run can be
        // stopped. A cancelled run leaves it in the folder, while a finished one clears it away.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !QDir(work).entryList({"*.plan"}).isEmpty(); }, 30000));
        // The run may have ended by itself meanwhile; then there is no Cancel button to press.
        if (!RunEnded())
            QTest::mouseClick(Button("cancelButton"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([this] { return RunEnded(); }, 30000));
    }
    const QString plan = QDir(work).entryList({"*.plan"}).value(0);
    QFile planFile(work + plan);
    ASSERT_TRUE(planFile.open(QIODevice::ReadOnly));
    // Each plan line stands for a piece, with three fields parted by blanks. The second line is
    // taken, so that the failing piece is not the first one.
    const QStringList second = QString::fromUtf8(planFile.readAll()).split('\n').value(1).split(' ');
    ASSERT_EQ(second.size(), 3);
    // Cuts the five characters of ".plan" and adds the first two fields: plan "x.plan" with the
    // line "A B C" names the piece "x-vA-B.mp4".
    const QString piece = work + plan.chopped(5) + "-v" + second[0] + "-" + second[1] + ".mp4";
    // A piece that the first run already finished is taken away, so that this one has to be
    // written again.
    QFile::remove(piece);
    // A folder stands where the piece's temporary file should go, so it cannot be opened for
    // writing. The folder inside keeps it from being empty, so a plain remove does not clear the
    // way.
    ASSERT_TRUE(QDir().mkpath(piece + ".part/blocker"));
    ravel::test::TMessageAnswerer answer(TMessageDialog::ResultOK);
    ASSERT_TRUE(Convert());
    // One message for the task, however many of its pieces were stopped by the failure.
    ASSERT_EQ(answer.texts.size(), 1);
    EXPECT_TRUE(answer.texts[0].startsWith("Title " + Task(0).OutputNameW +
                                           ".mp4\r\r can not be convert, click 'Ok' button continue.\r\r"))
        << answer.texts[0].toStdString();
    EXPECT_GT(answer.texts[0].size(), 80) << answer.texts[0].toStdString();
    EXPECT_FALSE(Task(0).Done);
    EXPECT_TRUE(QDir(output).entryList(QDir::Files).isEmpty());
    // Takes the obstacle out of the shared work folder again.
    QDir(piece + ".part").removeRecursively();
}

TEST_F(ConvertRun, ABrokenSourceFailsAloneWithItsMessage) {
    const QString broken = QString::fromStdString(ravel::test::FreshDir("convrun_broken")) + "broken.mkv";
    // A copy is broken, not the clip itself, because other tests use the clip of that name.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(Clip("b", "160x120", 1.0)), broken));
    Add({Clip("a", "192x144", 1.0), broken.toStdString(), Clip("c", "160x120", 1.0)},
        "MP4 Video (H.264, AAC)");
    {
        // The file goes bad between adding and converting.
        QFile f(broken);
        // The row was probed while the file was still good, so the fault can only come up when the
        // run opens the source. Truncating and writing 4096 equal bytes leaves nothing of the
        // container.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(4096, 'x'));
    }
    ravel::test::TMessageAnswerer answer(TMessageDialog::ResultOK);
    ASSERT_TRUE(Convert());
    ASSERT_EQ(answer.texts.size(), 1);
    // The message names the task whose source could not be opened.
    EXPECT_TRUE(answer.texts[0].startsWith("Title " + Task(1).OutputNameW + ".mp4\r\rTitle open error: "))
        << answer.texts[0].toStdString();
    // The bad task stands in the middle, so both the one before it and the one after it are shown
    // to be unaffected.
    EXPECT_TRUE(Task(0).Done);
    EXPECT_FALSE(Task(1).Done);
    EXPECT_TRUE(Task(2).Done);
    EXPECT_EQ(QDir(output).entryList(QDir::Files).size(), 2);
}

TEST_F(ConvertRun, ATaskFailingInTheRunIsReportedAndTheOthersFinish) {
    // MP3 allows only a fixed set of sample rates, and 12345 is not among them.
    Add({Clip("a", "192x144", 1.0), Clip("c", "160x120", 1.0)}, "MP3 Audio");
    // An encoder that opens only at the run's start and refuses this rate there.
    Task(0).Out.Sample_Rate = 12345;
    ravel::test::TMessageAnswerer answer(TMessageDialog::ResultOK);
    ASSERT_TRUE(Convert());
    const QString name = QFileInfo(Task(0).OutputNameW).fileName() + ".mp3";
    // The message names the task and says why.
    ASSERT_EQ(answer.texts.size(), 1);
    EXPECT_TRUE(answer.texts[0].startsWith("Title " + name +
                                           "\r\r can not be convert, click 'Ok' button continue."
                                           "\r\r"))
        << answer.texts[0].toStdString();
    EXPECT_GT(answer.texts[0].size(), 70);
    // Nothing of the failed task is left in the output folder.
    EXPECT_EQ(QDir(output).entryList(QDir::Files), QStringList{Task(1).OutputNameW + ".mp3"});
    EXPECT_FALSE(Task(0).Done);
    EXPECT_EQ(Task(0).Progress, 0);
    EXPECT_TRUE(Task(1).Done);
    // The last output is that of the task that succeeded; a failed one must not take its place.
    EXPECT_EQ(Run().LastOutputFile().endsWith(Task(1).OutputNameW + ".mp3"), true);
}

TEST_F(ConvertRun, AMergeGroupBecomesOneFileWithASilentTrackForTheMuteSource) {
    Add({Clip("a", "192x144", 1.0), Clip("mute", "160x120", 1.0, false), Clip("c", "160x120", 1.0)},
        "MP4 Video (H.264, AAC)");
    // Makes sure the middle source really has no audio; otherwise the silent track would go
    // untested.
    ASSERT_EQ(Task(1).AudioStreamCount, 0);
    // Builds by hand the row that merging makes: a task without a source size of its own, whose
    // Parts own the former rows. Moving them out leaves empty pointers in the list, so it is
    // cleared before the merged task is appended.
    auto merged = std::make_unique<TTask>();
    merged->SrcWidth = merged->SrcHeight = -1;
    merged->Checked = true;
    merged->Merged = true;
    merged->MergeGroup = 0;
    merged->OutputNameW = "Merged";
    for (auto& t : Tasks().Items())
        merged->Parts.push_back(std::move(t));
    Tasks().Clear();
    Tasks().Append(std::move(merged));
    Run().SetDoneAction(daOpenFolder);
    // The folder question is expected and declined, so no file manager opens.
    ravel::test::TMessageAnswerer answer(TMessageDialog::ResultCancel);

    QTest::mouseClick(Button("convertButton"), Qt::LeftButton);
    // Between the last part and the join the row stands at 90 %.
    ASSERT_TRUE(QTest::qWaitFor([this] { return Run().JoinPending() || RunEnded(); }, 120000));
    EXPECT_TRUE(Run().JoinPending());
    EXPECT_EQ(Task(0).Progress, 90);
    ASSERT_TRUE(QTest::qWaitFor([this] { return RunEnded(); }, 120000));

    const QStringList outputs = QDir(output).entryList(QDir::Files);
    // The joined file does not take its name from OutputNameW. It is also the only file: the parts
    // never show in the output folder.
    ASSERT_EQ(outputs, QStringList{"Merge Item 1.mp4"});
    const std::string joined = (output + outputs[0]).toStdString();
    // Three parts of 1 s each; every part may add its share of padding, hence the wider tolerance.
    EXPECT_NEAR(Duration(output + outputs[0]), 3.0, 0.35);
    EXPECT_EQ(Probe(joined, "stream=codec_name", "v:0"), "h264");
    EXPECT_EQ(Probe(joined, "stream=codec_name", "a:0"), "aac");
    // The common size: height between the largest and smallest, width after the largest.
    EXPECT_EQ(Probe(joined, "stream=width", "v:0"), "176");
    EXPECT_EQ(Probe(joined, "stream=height", "v:0"), "132");
    EXPECT_TRUE(Task(0).Done);
    EXPECT_EQ(Task(0).Progress, 100);
    EXPECT_EQ(answer.texts, QStringList{"Tasks have been merged!\rDo you want to open output folder?"});
    // The part files are gone once the run has ended.
    EXPECT_TRUE(QDir(DataFolder() + "MergeVideo").entryList(QDir::Files).isEmpty());
}

TEST_F(ConvertRun, TheOutputHookRoutesFramesOfATaskWithEffects) {
    Add({Clip("a", "192x144", 1.0)}, "MP4 Video (H.264, AAC)");
    // The effect makes this task's frames pass through the hook; the value must arrive there
    // unchanged.
    Task(0).FxGray = 1;
    // Atomic, so the count holds whichever thread calls the hook.
    std::atomic<int> calls{0};
    Run().ApplyEffects = [&](const TFrameEffects& e, ravel::TEngineBitmap& frame, qint64) {
        ++calls;
        EXPECT_EQ(e.Values.Gray, 1);
        std::fill(frame.Pixels.begin(), frame.Pixels.end(), 0); // black
        return true;
    };
    ASSERT_TRUE(Convert());
    // One second at 25 frames a second gives about 25 calls; 20 leaves room at the ends.
    EXPECT_GE(calls, 20);
    const QString file = Run().LastOutputFile();
    const std::string yavg =
        ravel::test::RunCommand("ffprobe -v error -f lavfi -i " +
                                ravel::test::ShellQuote("movie=" + file.toStdString() + ",signalstats") +
                                " -show_entries frame_tags=lavfi.signalstats.YAVG -of csv=p=0 | head -1");
    // Average brightness of the first output frame. Black is 16 in the usual video range and the
    // test picture is far brighter, so a value under 20 shows that the hook's pixels were the ones
    // encoded.
    EXPECT_LT(QString::fromStdString(yavg).trimmed().toDouble(), 20.0) << yavg;
    // The row picture is refreshed from the output.
    EXPECT_EQ(Task(0).Thumbnail.size(), QSize(130, 100));
}

// Three runs in one window, each with another after-run action. The exit comes last because it
// closes the window that the others need.
TEST_F(ConvertRun, AfterRunActions) {
    const std::string a = Clip("a", "192x144", 1.0), c = Clip("c", "160x120", 1.0);
    {
        // Open the folder: asked with the count of finished tasks.
        Run().SetDoneAction(daOpenFolder);
        QStringList opened;
        // Stands in for the file manager and notes what it would have been asked to show.
        Run().OpenOutputFolder = [&](const QString& folder, const QString& file) {
            opened << folder << file;
        };
        Add({a, c}, "MP4 Video (H.264, AAC)");
        ravel::test::TMessageAnswerer answer(TMessageDialog::ResultOK);
        ASSERT_TRUE(Convert());
        EXPECT_EQ(answer.texts,
                  QStringList{"2 tasks has been finished.\rDo you want to open output folder?"});
        ASSERT_EQ(opened.size(), 2);
        EXPECT_EQ(opened[1], Run().LastOutputFile());
        EXPECT_TRUE(QFileInfo::exists(opened[1]));
    }
    {
        // Shut down reaches the configured command, never the machine.
        const QString marker = output + "shutdown.marker";
        platform::IniWriteString(SettingsFile(), "Setup", platform::kShutDownCommandKey,
                                 "touch \"" + marker + "\"");
        Run().SetDoneAction(daShutDown);
        // Finished rows would not be converted again, so each block starts from an empty list.
        Tasks().Clear();
        Add({a}, "MP4 Video (H.264, AAC)");
        ASSERT_TRUE(Convert());
        // The command need not be done when the run ends, so its marker file is given up to 5 s.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(marker); }, 5000));
    }
    {
        // Exit: one second after the run the window closes.
        Run().SetDoneAction(daExit);
        Tasks().Clear();
        Add({c}, "MP4 Video (H.264, AAC)");
        ASSERT_TRUE(Convert());
        // Still open right after the run: the closing is only pending here and follows when its
        // delay is over.
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(Run().ClosePending());
        EXPECT_TRUE(QTest::qWaitFor([this] { return !window->isVisible(); }, 3000));
    }
}

// A source whose length is unknown (a raw stream) and a task whose options the encoder refuses,
// among good ones: the raw stream converts whole, the refused task fails alone and by name, and
// a second run tries only that one again.
TEST_F(ConvertRun, AnUnknownLengthConvertsWholeAndARefusedTaskFailsAloneByName) {
    // A raw H.264 stream has no container to state a length, so the probe cannot tell one.
    const std::string raw = MakeMedia(
        "convrun-raw.h264", "-f lavfi -i testsrc2=size=192x144:rate=25:duration=1 -c:v libx264 -f h264");
    Add({Clip("a", "192x144", 1.0), raw, Clip("c", "160x120", 1.0)}, "AVI Video (MPEG-4, MP3)");
    ASSERT_EQ(Task(1).DurationUs, 1); // the probe's mark for "not known"
    // No encoder has this name, so the task is refused when its options are set up, not in the
    // middle of encoding.
    Task(2).Out.VideoEncoder = "nosuchencoder";
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ravel::test::TMessageAnswerer answer(TMessageDialog::ResultOK);
        ASSERT_TRUE(Convert());
        ASSERT_GE(answer.texts.size(), 1);
        EXPECT_TRUE(
            answer.texts[0].startsWith("Title " + Task(2).OutputNameW + ".avi\r\rCannot do convert, Error: "))
            << answer.texts[0].toStdString();
        EXPECT_TRUE(Task(0).Done);
        EXPECT_TRUE(Task(1).Done);
        EXPECT_FALSE(Task(2).Done);
        EXPECT_EQ(Task(2).Progress, 0);
        const QFileInfoList files = QDir(output).entryInfoList(QDir::Files);
        // Two files after either run: the second run leaves the finished rows alone, or renamed
        // copies would make the count larger.
        ASSERT_EQ(files.size(), 2);
        for (const QFileInfo& f : files)
            EXPECT_GT(f.size(), 1000) << f.fileName().toStdString();
    }
    // The full second of picture is there although the task's length reads as 1 microsecond; a
    // limit taken from that value would have cut the output to almost nothing.
    EXPECT_NEAR(Duration(output + Task(1).OutputNameW + ".avi"), 1.0, 0.15);
}

// Outputs are written under a temporary name and renamed only once they succeeded: a stopped
// or failed task leaves nothing, a leftover temporary file of a killed run keeps its name taken.
TEST_F(ConvertRun, OutputsTakeTheirNamesOnlyOnceFinished) {
    platform::IniWriteString(SettingsFile(), "Setup", "BatchCount", "1");
    Add({Clip("long1", "640x360", 30.0)}, "MP4 Video (H.264, AAC)");
    const QString final = output + Task(0).OutputNameW + ".mp4";
    QTest::mouseClick(Button("convertButton"), Qt::LeftButton);
    // Progress above 0 shows that encoding is under way, so the temporary file must exist by now.
    ASSERT_TRUE(QTest::qWaitFor([this] { return Task(0).Progress > 0; }, 60000));
    // The ".part" file is the only one: the final name is not taken before the task has succeeded.
    EXPECT_EQ(QDir(output).entryList(QDir::Files), QStringList{QFileInfo(final).fileName() + ".part"});
    {
        ravel::test::TMessageAnswerer yes(TMessageDialog::ResultOK);
        QTest::mouseClick(Button("cancelButton"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([this] { return RunEnded(); }, 30000));
    }
    EXPECT_TRUE(QDir(output).entryList(QDir::Files).isEmpty());

    // A killed run's leftover: the next output of the same name goes beside it.
    Tasks().Clear();
    Add({Clip("short", "192x144", 1.0)}, "MP4 Video (H.264, AAC)");
    const QString base = output + Task(0).OutputNameW;
    {
        // Written by hand to look like the rest of a run that was killed before it could tidy up.
        QFile leftover(base + ".mp4.part");
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
        leftover.write("partial");
    }
    ASSERT_TRUE(Convert());
    EXPECT_TRUE(Task(0).Done);
    EXPECT_EQ(Run().LastOutputFile(), base + "_(new_1).mp4");
    EXPECT_EQ(Probe((base + "_(new_1).mp4").toStdString(), "stream=codec_name", "v:0"), "h264");
    // "partial" is 7 bytes: the leftover was neither overwritten nor removed.
    EXPECT_EQ(QFileInfo(base + ".mp4.part").size(), 7);
    EXPECT_FALSE(QFileInfo::exists(base + ".mp4"));
}

// A merged task with a part that cannot be converted is not joined: a join without it would
// look whole.
TEST_F(ConvertRun, AMergedTaskWithABrokenPartIsNotJoined) {
    const QString broken = QString::fromStdString(ravel::test::FreshDir("convrun_brokenpart")) + "broken.mkv";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(Clip("b", "160x120", 1.0)), broken));
    Add({Clip("a", "192x144", 1.0), broken.toStdString(), Clip("c", "160x120", 1.0)},
        "MP4 Video (H.264, AAC)");
    // The same kind of hand-built merged row as above, this time with an extension of its own and
    // a middle part that is about to be broken.
    auto merged = std::make_unique<TTask>();
    merged->SrcWidth = merged->SrcHeight = -1;
    merged->Checked = true;
    merged->Merged = true;
    merged->OutputNameW = "Merged";
    merged->Out.Ext = ".mp4";
    for (auto& t : Tasks().Items())
        merged->Parts.push_back(std::move(t));
    Tasks().Clear();
    Tasks().Append(std::move(merged));
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Done after adding, so the part looked good when its row was made and fails only when the
        // run opens it.
        f.write(QByteArray(4096, 'x'));
    }
    ravel::test::TMessageAnswerer answer(TMessageDialog::ResultOK);
    QTest::mouseClick(Button("convertButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return RunEnded(); }, 60000));
    ASSERT_GE(answer.texts.size(), 1);
    EXPECT_TRUE(answer.texts[0].contains("Title open error: ")) << answer.texts[0].toStdString();
    EXPECT_FALSE(Task(0).Done);
    EXPECT_TRUE(QDir(output).entryList(QDir::Files).isEmpty());
    // The good parts may have been converted already; without a join they are of no use and must
    // be cleared away too.
    EXPECT_TRUE(QDir(DataFolder() + "MergeVideo").entryList(QDir::Files).isEmpty());
}

// Trying a second format needs no re-adding: a new profile, or a changed setting, makes the
// finished rows convertible again with every row showing the new profile.
TEST_F(ConvertRun, ANewProfileOrSettingMakesFinishedRowsConvertibleAgain) {
    // A source with sound only, so that the change to a video profile is also tried on a row that
    // has no picture.
    const std::string tone = MakeMedia("convrun-tone.mp3", "-f lavfi -i sine=duration=1 -c:a libmp3lame");
    Add({Clip("a", "192x144", 1.0), tone}, "MP3 Audio");
    ASSERT_TRUE(Convert());
    ASSERT_TRUE(Task(0).Done && Task(1).Done);

    const int mp4 = ProfileNamed("MP4 Video (H.264, AAC)");
    // Goes through the real profile menu, unlike Add, because picking there is what must reach the
    // rows already in the list.
    ravel::test::OpenMenu(*window);
    ravel::test::Click(ravel::test::MenuCanvas(*window), ravel::test::TabCentre(2));
    ravel::test::ClickIcon(*window, mp4);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Task(i).ProfileIndex, mp4);
        EXPECT_EQ(Task(i).ProfileName, "MP4 Video (H.264, AAC)");
        EXPECT_EQ(Task(i).Out.Ext, ".mp4");
        EXPECT_FALSE(Task(i).Done);
        EXPECT_EQ(Task(i).Progress, 0);
    }
    ASSERT_TRUE(Convert());
    EXPECT_TRUE(Task(0).Done && Task(1).Done);
    // Both rows give an MP4, the one without a picture included. The filter leaves out the MP3
    // files of the first run.
    EXPECT_EQ(QDir(output).entryList({"*.mp4"}, QDir::Files).size(), 2);
    EXPECT_EQ(Probe((output + Task(0).OutputNameW + ".mp4").toStdString(), "stream=codec_name", "v:0"),
              "h264");

    // The same profile picked again changes nothing: the rows stay finished.
    ravel::test::OpenMenu(*window);
    // The rows must only be reopened by a real change, or a stray click would have finished work
    // done twice.
    ravel::test::ClickIcon(*window, mp4);
    EXPECT_TRUE(Task(0).Done && Task(1).Done);

    // A changed setting reopens them.
    QComboBox* size = Child<QComboBox>(&window->OutputSettings(), "sizeBox");
    // findText gives -1 for a missing text, which would empty the box instead of choosing a size.
    ASSERT_GE(size->findText("320*240"), 0);
    size->setCurrentIndex(size->findText("320*240"));
    EXPECT_FALSE(Task(0).Done);
    EXPECT_FALSE(Task(1).Done);
    ASSERT_TRUE(Convert());
    // The name is taken by the MP4 of the run before, so the output with the new size gets the
    // "_(new_1)" name.
    EXPECT_EQ(Probe((output + Task(0).OutputNameW + "_(new_1).mp4").toStdString(), "stream=width", "v:0"),
              "320");
}

// The picture is shown as the source shows it: anamorphic pixels keep their aspect, a turned
// phone video is turned (and padded on a disc, not stretched); a subtitle drawn into the picture
// is not also written as a stream the container cannot take.
TEST_F(ConvertRun, ThePictureKeepsItsShapeAndAnUnwantedSubtitleStreamIsLeftOut) {
    const std::string dir = ravel::test::FreshDir("convrun_shape");
    {
        QFile srt(QString::fromStdString(dir + "cue.srt"));
        ASSERT_TRUE(srt.open(QIODevice::WriteOnly));
        srt.write("1\n00:00:00,000 --> 00:00:01,500\nHello\n\n");
    }
    // 720 pixels at 32:27 are shown about 853 wide, and 853:480 is 16:9. Ignoring the pixel shape
    // would give 3:2.
    const std::string anamorphic =
        MakeMedia("convrun-anamorphic.mkv",
                  "-f lavfi -i testsrc2=size=720x480:rate=25:duration=1 -vf setsar=32/27 -c:v mpeg4");
    const std::string upright =
        MakeMedia("convrun-upright.mp4", "-f lavfi -i testsrc2=size=320x180:rate=25:duration=1 -c:v libx264");
    // Copies the stream and only adds a rotation mark: the stored pixels stay 320x180, while a
    // player shows 180x320.
    const std::string turned =
        MakeMedia("convrun-turned.mov", "-i " + upright + " -c copy -metadata:s:v:0 rotate=90");
    // Two audio tracks with different languages and a styled subtitle in one source, so several
    // streams compete for places in the output.
    const std::string languages = MakeMedia(
        "convrun-languages.mkv",
        "-f lavfi -i testsrc2=size=192x144:rate=25:duration=1 -f lavfi -i sine=f=440:duration=1 -f lavfi -i "
        "sine=f=660:duration=1 -i " +
            dir +
            "cue.srt -map 0 -map 1 -map 2 -map 3 -c:v mpeg4 -c:a aac -c:s ass -metadata:s:a:0 language=eng "
            "-metadata:s:a:1 language=fre");
    // The same subtitle without any audio, so that drawing it does not depend on an audio stream
    // being there.
    const std::string mute =
        MakeMedia("convrun-mute-ass.mkv", "-f lavfi -i testsrc2=size=192x144:rate=25:duration=1 -i " + dir +
                                              "cue.srt -map 0 -map 1 -c:v mpeg4 -c:s ass");
    // The expected size counts stored pixels and the aspect what a viewer sees; on the disc the
    // two differ, as 720x576 is shown as 4:3.
    struct {
        const char* what;
        std::string source;
        const char* profile;
        int subtitle;
        const char* size;     // width,height
        const char* aspect;   // display aspect
        int pictureWidth = 0; // of the picture between bars, when there are bars
    } cases[] = {
        {"anamorphic to AVI", anamorphic, "AVI Video (MPEG-4, MP3)", 0, "720,480", "16:9"},
        {"turned to MP4", turned, "MP4 Video (H.264, AAC)", 0, "180,320", "9:16"},
        // On the 4:3 disc the turned picture stands between bars: 9:16 is 42 % of 4:3.
        {"turned to DVD", turned, "DVD Video (PAL)", 0, "720,576", "4:3", 304},
        {"two languages and a drawn subtitle to MP4", languages, "MP4 Video (H.264, AAC)", 1, "192,144",
         "4:3"},
        {"no audio and a drawn subtitle to MP4", mute, "MP4 Video (H.264, AAC)", 1, "192,144", "4:3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has the list to itself, so Task(0) is its task.
        Tasks().Clear();
        Add({c.source}, QString::fromLatin1(c.profile));
        Task(0).SubtitleIndex = c.subtitle;
        ravel::test::TMessageAnswerer answer(TMessageDialog::ResultOK);
        ASSERT_TRUE(Convert());
        EXPECT_TRUE(answer.texts.isEmpty()) << answer.texts.join("|").toStdString();
        ASSERT_TRUE(Task(0).Done);
        const std::string file = Run().LastOutputFile().toStdString();
        // The probe prints width and height on separate lines, so the comma in the table becomes a
        // line break.
        EXPECT_EQ(Probe(file, "stream=width,height", "v:0"),
                  QString::fromLatin1(c.size).replace(',', '\n').toStdString());
        const std::string aspect = Probe(file, "stream=display_aspect_ratio", "v:0");
        const QStringList dar = QString::fromStdString(aspect).split(':');
        ASSERT_EQ(dar.size(), 2) << aspect;
        const QStringList want = QString::fromLatin1(c.aspect).split(':');
        // Compared as quotients, since the same shape may be written with other numbers: 853:480
        // is 1.777 and passes for 16:9.
        EXPECT_NEAR(dar[0].toDouble() / dar[1].toDouble(), want[0].toDouble() / want[1].toDouble(), 0.02)
            << aspect;
        // No subtitle stream may be in the output; where one was chosen, it is drawn into the
        // picture instead.
        EXPECT_EQ(Probe(file, "stream=index", "s"), "");
        if (c.pictureWidth > 0) {
            // cropdetect reports on the error stream, hence the redirection. The last report is
            // taken, as it covers the most frames, and only its width is kept: "crop=304" without
            // its first five characters is 304.
            const std::string crop = ravel::test::RunCommand(
                "ffmpeg -hide_banner -i " + ravel::test::ShellQuote(file) +
                " -vf cropdetect=24:2:0 -f null - 2>&1 | grep -o 'crop=[0-9]*' | tail -1");
            // Edges found by brightness are not exact, so 24 pixels are allowed; a picture
            // stretched over the whole disc frame would be near 720.
            EXPECT_NEAR(QString::fromStdString(crop).mid(5).toInt(), c.pictureWidth, 24) << crop;
        }
    }
}
} // namespace
