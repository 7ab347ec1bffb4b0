// The conversion run driven through the real main window: files added through the add-files
// code, a catalogue profile, Convert pressed; outputs checked with ffprobe.
#include "ConvertRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <atomic>

#include <gtest/gtest.h>

#include "AppPaths.h"
#include "Form_Tips.h"
#include "GlimButton.h"
#include "IniFile.h"
#include "Ostrelin.h"
#include "Power.h"
#include "QtTestApp.h"
#include "Setup.h"
#include "TestMedia.h"

namespace {

using ravel::test::MakeMedia;
using ravel::test::Probe;

// Answers every message dialog with result while it lives, keeping the texts it saw.
class TTipsAnswerer {
public:
    // The slot runs from whichever event loop is turning, so it can answer a dialog while the
    // click or close that opened it has not yet returned. Create the answerer before the action
    // that may raise a dialog.
    explicit TTipsAnswerer(int result) {
        QObject::connect(&poll_, &QTimer::timeout, [this, result] {
            TForm_Tips& tips = Form_Tips();
            if (!tips.isVisible())
                return;
            texts.append(tips.Text());
            tips.done(result);
        });
        poll_.start(10);
    }
    QStringList texts;

private:
    // Declared after texts, so it is destroyed first and its slot cannot run on a list that is
    // gone.
    QTimer poll_;
};

// Makes a 25 fps test-pattern clip, with a 440 Hz tone unless audio is false. The file name holds
// neither size nor length, so one name must stand for one kind of clip: a is 192x144 and c is
// 160x120 throughout, both 1 s.
std::string Clip(const std::string& name, const std::string& size, double seconds, bool audio = true) {
    const std::string d = std::to_string(seconds);
    std::string args = "-f lavfi -i testsrc2=size=" + size + ":rate=25:duration=" + d;
    if (audio)
        args += " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + d + " -c:a aac -ac 2";
    // MPEG-4 Part 2 video, so an H.264 profile encodes rather than copies.
    return MakeMedia("convrun-" + name + ".mkv", args + " -c:v mpeg4 -q:v 4");
}

double Duration(const QString& file) {
    return QString::fromStdString(Probe(file.toStdString(), "format=duration")).toDouble();
}

// Gives each test a main window of its own, with fresh home, program and output folders named
// after the test. Tests add files through Add, press the real button and then look at TaskList,
// the message texts and the files in output.
class ConvertRun : public ::testing::Test {
protected:
    // Order matters: the environment, format.dat and the program folder are in place before the
    // form is built, so it starts from them.
    void SetUp() override {
        ravel::test::TestApp();
        qputenv("SDL_AUDIODRIVER", "dummy");
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const QString home = QString::fromStdString(ravel::test::FreshDir("convrun_home_" + name));
        qputenv("HOME", home.toUtf8());
        // Paths are joined without a separator here and below, which relies on FreshDir ending its
        // result with a slash.
        qputenv("XDG_CONFIG_HOME", (home + ".config").toUtf8());
        // An inherited value could lead outside the test's home.
        qunsetenv("XDG_DOCUMENTS_DIR");
        program = QString::fromStdString(ravel::test::FreshDir("convrun_program_" + name));
        QFile::copy(QStringLiteral(RAVEL_SOURCE_DIR "/assets/format.dat"), program + "format.dat");
        platform::SetProgramFolder(program);
        output = QString::fromStdString(ravel::test::FreshDir("convrun_out_" + name));
        form = std::make_unique<TOstrelin>();
        ASSERT_FALSE(form->Terminated());
        platform::IniWriteString(SettingsFile(), "Setup", "Sound", "0");
        form->Edit1->setText(output);
        form->SetDoneAction(daNone);
        form->show();
    }
    void TearDown() override {
        // The form is destroyed while the program folder it was built with is still set.
        form.reset();
        platform::SetProgramFolder({});
    }

    // Gives the index of the first profile of that name. A missing one marks the test as failed
    // but still returns 0, so the caller goes on.
    int ProfileNamed(const QString& name) const {
        for (int i = 0; i < int(form->ProfileTable.size()); ++i)
            if (form->ProfileTable[size_t(i)].Name == name)
                return i;
        ADD_FAILURE() << "no profile " << name.toStdString();
        return 0;
    }

    // Adds the files with the profile as the current one, every row checked.
    void Add(const std::vector<std::string>& files, const QString& profile) {
        form->CurrentProfile = ProfileNamed(profile);
        QStringList paths;
        for (const std::string& f : files)
            paths << QString::fromStdString(f);
        const size_t before = form->TaskList.size();
        // Replaces the file dialog, so ImportFiles gets the paths without user input.
        form->OpenFilesDialog = [paths] { return paths; };
        form->ImportFiles({}, false);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(form->TaskList.size(), before + files.size());
        for (auto& t : form->TaskList)
            t->Checked = true;
    }

    // Timer1 covers the conversions and Timer_merge the joins. The result is also true before a
    // run starts, so a wait on it counts on the click having started Timer1 before returning.
    bool RunEnded() const { return !form->Conv->Timer1.isActive() && !form->Conv->Timer_merge.isActive(); }

    // Presses Convert and waits for the run (and its joins) to end; true when it ended in time.
    bool Convert(int timeoutMs = 120000) {
        QTest::mouseClick(form->run_button, Qt::LeftButton);
        return QTest::qWaitFor([this] { return RunEnded(); }, timeoutMs);
    }

    QString program, output;
    std::unique_ptr<TOstrelin> form;
};

TEST(ConvertRunText, RemainingTimeAndRateStripping) {
    // The expected times follow elapsed × (100 − progress) / progress: 60 s at 25 % leaves 180 s,
    // or 00:03:00. At 0 % there is nothing to divide by, and 3600 s at 1 % would leave 356400 s;
    // both show Analyzing.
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

    // A rate option goes with its value and the blank after it, while the blank before it stays:
    // five in a row leave one leading blank here, and the final -r 25 leaves a trailing one below.
    EXPECT_EQ(StripRateOptions(" -b:v 800k -b:a 128k -ac 2 -ar 44100 -r 25 -c:v libx264 -vol 256"),
              QStringLiteral(" -c:v libx264 -vol 256"));
    // Names inside other options stay: only whole options go.
    EXPECT_EQ(StripRateOptions(" -vf \"scale=1:2\" -car 1 -r 25"),
              QStringLiteral(" -vf \"scale=1:2\" -car 1 "));
}

TEST_F(ConvertRun, EveryProfileKindConvertsAndASecondRunWritesNewNames) {
    QFile::copy(QString::fromStdString(MakeMedia("convrun-chime.wav", "-f lavfi -i sine=duration=0.2")),
                program + "Complete.wav");
    platform::IniWriteString(SettingsFile(), "Setup", "Sound", "1");
    struct {
        const char* profile;
        const char* vcodec; // empty: no video stream
        // empty: some audio stream is required, its codec left open
        const char* acodec;
    } cases[] = {
        {"MP4 Video (H.264, AAC)", "h264", "aac"},
        {"Phone 4-inch (5th gen.)", "h264", "aac"},
        {"DVD Video (PAL)", "mpeg2video", ""},
        {"MP3 Audio", "", "mp3"},
    };
    auto addAll = [&] {
        // Sources p0 to p3 go in the order of cases, so TaskList[i] belongs to cases[i], and a
        // second call asks for the same output names again.
        for (size_t i = 0; i < std::size(cases); ++i)
            Add({Clip("p" + std::to_string(i), "192x144", 1.0)}, QString::fromLatin1(cases[i].profile));
    };
    addAll();
    const int soundsBefore = form->Conv->Sound.Started();
    ASSERT_TRUE(Convert());
    // Four tasks, four starts: the sound is expected per finished task, not once per run.
    EXPECT_EQ(form->Conv->Sound.Started() - soundsBefore, 4);

    QStringList outputs = QDir(output).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(outputs.size(), 4) << outputs.join(" ").toStdString();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TDVDItem& task = *form->TaskList[i];
        EXPECT_TRUE(task.Done) << cases[i].profile;
        EXPECT_EQ(task.Progress, 100);
        const TFormat& f = form->ProfileTable[size_t(ProfileNamed(cases[i].profile))];
        // The task's output: its name, then the container of its profile.
        const QString base = task.OutputNameW;
        QString file;
        // Names with the suffix for a taken name are left out, so base finds the plain first
        // output.
        for (const QString& o : outputs)
            if (o.startsWith(base) && !o.contains("_(new_"))
                file = output + o;
        ASSERT_FALSE(file.isEmpty()) << base.toStdString();
        const std::string path = file.toStdString();
        EXPECT_EQ(Probe(path, "stream=codec_name", "v:0"), cases[i].vcodec) << cases[i].profile;
        if (*cases[i].acodec)
            EXPECT_EQ(Probe(path, "stream=codec_name", "a:0"), cases[i].acodec) << cases[i].profile;
        else
            EXPECT_FALSE(Probe(path, "stream=codec_name", "a:0").empty()) << cases[i].profile;
        // A profile without a fixed width, or one without video, has no size to compare.
        if (f.Width > 0 && *cases[i].vcodec) {
            EXPECT_EQ(Probe(path, "stream=width", "v:0"), std::to_string(f.Width)) << cases[i].profile;
            EXPECT_EQ(Probe(path, "stream=height", "v:0"), std::to_string(f.Height)) << cases[i].profile;
        }
        EXPECT_NEAR(Duration(file), 1.0, 0.3) << cases[i].profile;
    }
    // The PAL DVD width is also checked as a plain number, independent of the profile table. With
    // no .mpg file value(0) is empty and the probe gets only the folder.
    EXPECT_EQ(Probe((output + outputs.filter(".mpg").value(0)).toStdString(), "stream=width", "v:0"), "720");
    EXPECT_TRUE(form->run_button->isVisible());
    EXPECT_TRUE(form->run_button->isEnabled());
    EXPECT_FALSE(form->cancel_button->isVisible());

    // The same sources again under the same names: nothing is overwritten.
    form->ClearTasks();
    addAll();
    ASSERT_TRUE(Convert());
    outputs = QDir(output).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(outputs.size(), 8);
    EXPECT_EQ(outputs.filter("_(new_1)").size(), 4) << outputs.join(" ").toStdString();
}

TEST_F(ConvertRun, FinishedTasksAreNotConvertedAgain) {
    Add({Clip("a", "192x144", 1.0)}, "MP4 Video (H.264, AAC)");
    ASSERT_TRUE(Convert());
    TTipsAnswerer answer(TForm_Tips::ResultOK);
    // The only row is Done, so the click starts no run and returns once the message has been
    // answered.
    QTest::mouseClick(form->run_button, Qt::LeftButton);
    EXPECT_EQ(answer.texts, QStringList{"Please select at least ONE file to Run process!\r(Finished task can "
                                        "not be converted agian.)"});
    EXPECT_TRUE(form->run_button->isEnabled());
    EXPECT_EQ(QDir(output).entryList(QDir::Files).size(), 1);
}

TEST_F(ConvertRun, CancelStopsEverythingAndLeavesTheListUsable) {
    // With daExit a run that ended normally would close the window, so a window still open later
    // shows that cancelling skipped the action.
    form->SetDoneAction(daExit);
    platform::IniWriteString(SettingsFile(), "Setup", "BatchCount", "1"); // one task at a time
    Add({Clip("long1", "640x360", 30.0), Clip("long2", "640x360", 30.0)}, "MP4 Video (H.264, AAC)");
    QTest::mouseClick(form->run_button, Qt::LeftButton);
    // Rows tell the remaining time once the encoder reports.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return form->TaskList[0]->ProgressText.startsWith("Remaining time: "); }, 60000))
        << form->TaskList[0]->ProgressText.toStdString() << " done " << form->TaskList[0]->Done << " at "
        << form->TaskList[0]->Progress;
    EXPECT_EQ(form->TaskList[1]->ProgressText, "Waiting");
    EXPECT_TRUE(form->cancel_button->isVisible());
    EXPECT_FALSE(form->run_button->isVisible());
    EXPECT_FALSE(form->Clear_button->isEnabled());
    {
        // Answered with Cancel, the run goes on.
        TTipsAnswerer no(TForm_Tips::ResultCancel);
        // The two answerers live in separate blocks: alive together, both would poll the one
        // dialog with different answers.
        QTest::mouseClick(form->cancel_button, Qt::LeftButton);
        EXPECT_EQ(no.texts, QStringList{"Cancel conversion?"});
    }
    EXPECT_TRUE(form->Conv->Timer1.isActive());
    {
        TTipsAnswerer yes(TForm_Tips::ResultOK);
        QTest::mouseClick(form->cancel_button, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([this] { return RunEnded(); }, 30000));
        EXPECT_EQ(yes.texts, QStringList{"Cancel conversion?"});
    }
    for (auto& t : form->TaskList) {
        EXPECT_FALSE(t->Done);
        EXPECT_EQ(t->Progress, 0);
    }
    EXPECT_TRUE(form->run_button->isVisible());
    EXPECT_TRUE(form->run_button->isEnabled());
    EXPECT_FALSE(form->cancel_button->isVisible());
    EXPECT_TRUE(form->Clear_button->isEnabled());
    // No after-run action for a cancelled run: the window stays.
    QTest::qWait(1500);
    // The wait of 1500 ms outlasts the one-second delay of the exit action, which would have
    // hidden the window by now.
    EXPECT_TRUE(form->isVisible());

    // Converted again, then the window closed in the middle: asked first, and only a
    // confirmed close stops the run.
    QTest::mouseClick(form->run_button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return form->cancel_button->isVisible(); }, 60000));
    {
        TTipsAnswerer no(TForm_Tips::ResultCancel);
        form->close();
        EXPECT_EQ(no.texts, QStringList{"Conversion in progress, are you sure exit?"});
    }
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->Conv->Timer1.isActive());
    {
        TTipsAnswerer yes(TForm_Tips::ResultOK);
        form->close();
        EXPECT_EQ(yes.texts, QStringList{"Conversion in progress, are you sure exit?"});
    }
    EXPECT_FALSE(form->isVisible());
    // No wait here: a confirmed close must have stopped the run before it returns.
    EXPECT_FALSE(form->Conv->Timer1.isActive());
    EXPECT_FALSE(form->TaskList[0]->Done);
}

TEST_F(ConvertRun, ABrokenSourceFailsAloneWithItsMessage) {
    const QString broken = QString::fromStdString(ravel::test::FreshDir("convrun_broken")) + "broken.mkv";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(Clip("b", "160x120", 1.0)), broken));
    // The three sources are readable while they are added, and the one to be damaged stands in the
    // middle to show that the run gets past it.
    Add({Clip("a", "192x144", 1.0), broken.toStdString(), Clip("c", "160x120", 1.0)},
        "MP4 Video (H.264, AAC)");
    {
        // The file goes bad between adding and converting.
        QFile f(broken);
        // f lives only in this block, so its bytes are flushed and the file closed before the run
        // opens it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(4096, 'x'));
    }
    TTipsAnswerer answer(TForm_Tips::ResultOK);
    ASSERT_TRUE(Convert());
    // One bad source gives one message, and the rows on both sides of it still finish.
    ASSERT_EQ(answer.texts.size(), 1);
    EXPECT_TRUE(answer.texts[0].startsWith("Title open error: ")) << answer.texts[0].toStdString();
    EXPECT_TRUE(form->TaskList[0]->Done);
    EXPECT_FALSE(form->TaskList[1]->Done);
    EXPECT_TRUE(form->TaskList[2]->Done);
    EXPECT_EQ(QDir(output).entryList(QDir::Files).size(), 2);
}

TEST_F(ConvertRun, ATaskFailingInTheRunIsReportedAndTheOthersFinish) {
    Add({Clip("a", "192x144", 1.0), Clip("c", "160x120", 1.0)}, "MP3 Audio");
    // An encoder that opens only at the run's start and refuses this rate there.
    form->TaskList[0]->OutSampleRate = 12345;
    TTipsAnswerer answer(TForm_Tips::ResultOK);
    ASSERT_TRUE(Convert());
    const QString name = QFileInfo(form->TaskList[0]->OutputNameW).fileName() + ".mp3";
    EXPECT_EQ(answer.texts,
              QStringList{"Title " + name + "\r\r can not be convert, click 'Ok' button continue."});
    EXPECT_FALSE(form->TaskList[0]->Done);
    EXPECT_EQ(form->TaskList[0]->Progress, 0);
    EXPECT_TRUE(form->TaskList[1]->Done);
    // The last output comes from the task that succeeded, not from the failed one.
    EXPECT_EQ(form->Conv->LastOutputFile.endsWith(form->TaskList[1]->OutputNameW + ".mp3"), true);
}

TEST_F(ConvertRun, AMergeGroupBecomesOneFileWithASilentTrackForTheMuteSource) {
    Add({Clip("a", "192x144", 1.0), Clip("mute", "160x120", 1.0, false), Clip("c", "160x120", 1.0)},
        "MP4 Video (H.264, AAC)");
    // Makes sure the mute clip really has no audio, or the silent track would go untested.
    ASSERT_EQ(form->TaskList[1]->AudioStreamCount, 0);
    auto merged = std::make_unique<TDVDItem>();
    merged->SrcWidth = merged->SrcHeight = -1;
    merged->Checked = true;
    merged->Merged = true;
    merged->MergeGroup = 0;
    merged->OutputNameW = "Merged";
    // Moving the pointers out leaves null entries in TaskList, so the list is cleared before the
    // group is appended.
    for (auto& t : form->TaskList)
        merged->Parts.push_back(std::move(t));
    form->ClearTasks();
    form->AppendTask(std::move(merged));
    form->SetDoneAction(daOpenFolder);
    TTipsAnswerer answer(TForm_Tips::ResultCancel);

    QTest::mouseClick(form->run_button, Qt::LeftButton);
    // Between the last part and the join the row stands at 90 %.
    ASSERT_TRUE(QTest::qWaitFor([this] { return form->Conv->Timer_merge.isActive() || RunEnded(); }, 120000));
    // The wait above also ends if the run is over without a join, so that case fails here at once
    // and not after two minutes.
    EXPECT_TRUE(form->Conv->Timer_merge.isActive());
    EXPECT_EQ(form->TaskList[0]->Progress, 90);
    ASSERT_TRUE(QTest::qWaitFor([this] { return RunEnded(); }, 120000));

    const QStringList outputs = QDir(output).entryList(QDir::Files);
    ASSERT_EQ(outputs, QStringList{"Merge Item 1.mp4"});
    const std::string joined = (output + outputs[0]).toStdString();
    // Three parts of 1 s each, with 0.35 s allowed either way.
    EXPECT_NEAR(Duration(output + outputs[0]), 3.0, 0.35);
    EXPECT_EQ(Probe(joined, "stream=codec_name", "v:0"), "h264");
    EXPECT_EQ(Probe(joined, "stream=codec_name", "a:0"), "aac");
    // The common size: height between the largest and smallest, width after the largest.
    EXPECT_EQ(Probe(joined, "stream=width", "v:0"), "176");
    // Heights 144 and 120 give 132, halfway between; the largest source is 192x144, so the width
    // is 132 × 192 / 144 = 176.
    EXPECT_EQ(Probe(joined, "stream=height", "v:0"), "132");
    EXPECT_TRUE(form->TaskList[0]->Done);
    EXPECT_EQ(form->TaskList[0]->Progress, 100);
    EXPECT_EQ(answer.texts, QStringList{"Tasks have been merged!\rDo you want to open output folder?"});
    // The part files are gone once the run has ended.
    EXPECT_TRUE(QDir(DataFolder() + "MergeVideo").entryList(QDir::Files).isEmpty());
}

TEST_F(ConvertRun, TheOutputHookRoutesFramesOfATaskWithEffects) {
    Add({Clip("a", "192x144", 1.0)}, "MP4 Video (H.264, AAC)");
    form->TaskList[0]->FxGray = 1;
    // Atomic because the hook may be called from a thread other than the test's.
    std::atomic<int> calls{0};
    // The hook blackens the frames it gets, so the output shows whether the changed pixels reached
    // the encoder.
    form->Conv->ApplyEffects = [&](const TFrameEffects& e, ravel::TEngineBitmap& frame, qint64) {
        ++calls;
        EXPECT_EQ(e.Gray, 1);
        std::fill(frame.Pixels.begin(), frame.Pixels.end(), 0); // black
        return true;
    };
    ASSERT_TRUE(Convert());
    // One second at 25 fps is 25 frames; 20 leaves room for a few fewer.
    EXPECT_GE(calls, 20);
    const QString file = form->Conv->LastOutputFile;
    // signalstats gives the mean luma and head takes the first frame. Black is 16 in limited-range
    // video, so a value below 20 means the hook's pixels were encoded.
    const std::string yavg =
        ravel::test::RunCommand("ffprobe -v error -f lavfi -i " +
                                ravel::test::ShellQuote("movie=" + file.toStdString() + ",signalstats") +
                                " -show_entries frame_tags=lavfi.signalstats.YAVG -of csv=p=0 | head -1");
    EXPECT_LT(QString::fromStdString(yavg).trimmed().toDouble(), 20.0) << yavg;
    // The row picture is refreshed from the output.
    EXPECT_EQ(form->TaskList[0]->Thumbnail.size(), QSize(130, 100));
}

TEST_F(ConvertRun, AfterRunActions) {
    const std::string a = Clip("a", "192x144", 1.0), c = Clip("c", "160x120", 1.0);
    {
        // Open the folder: asked with the count of finished tasks.
        form->SetDoneAction(daOpenFolder);
        QStringList opened;
        // Records the request and opens nothing. One call appends two entries, folder then file.
        form->Conv->OpenOutputFolder = [&](const QString& folder, const QString& file) {
            opened << folder << file;
        };
        Add({a, c}, "MP4 Video (H.264, AAC)");
        TTipsAnswerer answer(TForm_Tips::ResultOK);
        ASSERT_TRUE(Convert());
        EXPECT_EQ(answer.texts,
                  QStringList{"2 tasks has been finished.\rDo you want to open output folder?"});
        ASSERT_EQ(opened.size(), 2);
        EXPECT_EQ(opened[1], form->Conv->LastOutputFile);
        EXPECT_TRUE(QFileInfo::exists(opened[1]));
    }
    {
        // Shut down reaches the configured command, never the machine.
        const QString marker = output + "shutdown.marker";
        // The inner quotes keep the marker path one word when the command line is split, even if
        // it holds spaces.
        platform::IniWriteString(SettingsFile(), "Setup", platform::kShutDownCommandKey,
                                 "touch \"" + marker + "\"");
        form->SetDoneAction(daShutDown);
        form->ClearTasks();
        Add({a}, "MP4 Video (H.264, AAC)");
        ASSERT_TRUE(Convert());
        // The command starts detached, so the run can be over before the marker exists.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(marker); }, 5000));
    }
    {
        // Exit: one second after the run the window closes.
        form->SetDoneAction(daExit);
        form->ClearTasks();
        Add({c}, "MP4 Video (H.264, AAC)");
        ASSERT_TRUE(Convert());
        // The run has ended but the window is still there, with Timer_close holding the pending
        // close; the 3 s wait below covers its one-second delay.
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(form->Conv->Timer_close.isActive());
        EXPECT_TRUE(QTest::qWaitFor([this] { return !form->isVisible(); }, 3000));
    }
}

} // namespace
