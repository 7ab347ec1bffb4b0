// The DVD import driven through the real main window: discs made at test time with
// dvdauthor and genisoimage are scanned into title tasks by the Add DVD button and the device
// menu, their information is read in the background, and Convert turns the titles into MP4
// files; ffprobe and ffmpeg's framemd5 are the oracles.
#include "dvd/DvdImport.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "DvdTestDiscs.h"
#include "TestMedia.h"
#include "controls/GlimButton.h"
#include "core/ProbeText.h"
#include "core/Settings.h"
#include "dialogs/MessageDialog.h"
#include "dvd/DvdInfoThread.h"
#include "dvd/DvdLoadDialog.h"
#include "dvd/DvdProgressDialog.h"
#include "mainwindow/MainWindow.h"
#include "platform/AppPaths.h"
#include "ravel/DvdRead.h"
#include "ravel/FFLoad.h"
#include <dlfcn.h>

// Readable failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[' << l.join("|").toStdString() << ']';
}
QT_END_NAMESPACE

namespace {

using ravel::test::Child;
using ravel::test::Probe;
using ravel::test::ShellQuote;

std::string FirstFrameMd5(const std::string& file) {
    const std::string out = ravel::test::RunOrThrow("ffmpeg -nostdin -v error -i " + ShellQuote(file) +
                                                    " -map 0:v:0 -frames:v 1 -f framemd5 -");
    std::string last;
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty() && line[0] != '#')
            last = line.substr(line.find_first_not_of(' ', line.rfind(',') + 1));
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return last;
}

// Closes the progress window once it says text (the first time it does).
void CloseProgressWhen(const QString& text, std::function<void()> then = {}) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, text, then] {
        auto* d = ravel::test::VisibleWindow<TDvdProgressDialog>();
        if (!d || d->Text() != text)
            return;
        poll->stop();
        poll->deleteLater();
        if (then)
            then();
        else
            d->reject();
    });
    poll->start(5);
}

class DvdImport : public ravel::test::TMainWindowTest {
protected:
    void SetUp() override {
        StartWindow();
        WriteSetting(setting::LoadDVDTip, 0);
        WriteSetting(setting::Sound, 0);
        // No drive or mounted disc of the machine takes part.
        Import().Places.DeviceFolder = QString::fromStdString(ravel::test::FreshDir("dvdapp-dev"));
        Import().Places.MountTable = QStringLiteral("/nonexistent/mounts");
    }

    TDvdImport& Import() { return window->DvdImport(); }

    void UseDisc(const QString& place) {
        WriteSetting(setting::DVDPlaces, place);
        Import().SetCurrentSource({});
    }

    void PressAddDvd() { ravel::test::Click(Button("addDvdButton")); }

    void UseProfile(const QString& name) {
        const TProfileTable& table = window->Catalogue().Table();
        for (int i = 0; i < int(table.size()); ++i)
            if (table[size_t(i)].Name == name) {
                window->Catalogue().UseProfile(i);
                return;
            }
        FAIL() << "no profile " << name.toStdString();
    }
};

// The two titles of the disc as the list shows them once their information has been read.
void ExpectTheTwoTitles(TTaskListModel& tasks, const QString& discName) {
    ASSERT_EQ(tasks.Count(), 2);
    ASSERT_TRUE(tasks.DvdMode);
    // Ascending sizes, then the last two exchanged: the larger (6.5 s) title comes first.
    const TTask& six = tasks.At(0);
    const TTask& four = tasks.At(1);
    EXPECT_EQ(six.DvdTitleSet, 2);
    EXPECT_EQ(four.DvdTitleSet, 1);
    EXPECT_TRUE(six.MainTitle);
    EXPECT_FALSE(four.MainTitle);
    EXPECT_EQ(six.OutputName, "[Main Movie]" + discName + "_Title1");
    EXPECT_EQ(four.OutputName, discName + "_Title2");
    EXPECT_EQ(six.SizeText, QStringLiteral("8 MB"));
    EXPECT_EQ(six.SrcExt, QStringLiteral("DVD"));

    // The information file's time, which agrees with the video to the second.
    EXPECT_EQ(six.DvdDurationText, QStringLiteral("00:00:06"));
    EXPECT_EQ(six.DurationUs, 6000000);
    EXPECT_NEAR(six.DurationUs / 1e6, ravel::test::DvdVobSeconds(2), 1.0);
    // Four seconds is too short to trust: the time comes from the size and the bit rate
    // (bytes × 8 ÷ rate, not the 19 % longer megabyte formula).
    EXPECT_EQ(four.DvdDurationText, QString());
    EXPECT_NEAR(four.DurationUs / 1e6, ravel::test::DvdVobSeconds(1), 0.12 * ravel::test::DvdVobSeconds(1));
    EXPECT_EQ(four.DurationText, FormatHms(four.DurationUs));

    for (const TTask* t : {&six, &four}) {
        SCOPED_TRACE(t->DvdTitleSet);
        EXPECT_TRUE(t->DvdInfoDone);
        EXPECT_TRUE(t->DvdInfoOk);
        EXPECT_TRUE(t->Checked);
        EXPECT_EQ(t->SrcWidth, 720);
        EXPECT_EQ(t->SrcHeight, 576);
        // The codec's name with its long name, as for files.
        EXPECT_EQ(t->SrcVideoCodec.section('(', 0, 0).toStdString(), "mpeg2video");
        EXPECT_EQ(t->SrcAudioCodec.section('(', 0, 0).toStdString(), "ac3");
        EXPECT_EQ(t->SrcSampleRate, 48000);
        EXPECT_EQ(t->SrcChannels, 2);
        EXPECT_DOUBLE_EQ(t->SrcFrameRate, 25.0);
        // The picture's own shape, from the video stream (the first stream is navigation data).
        EXPECT_EQ(t->WideFlag, 1);
        EXPECT_TRUE(t->SrcAspectText.startsWith("1.77")) << t->SrcAspectText.toStdString();
        EXPECT_EQ(t->VideoStreamCount, 1);
        EXPECT_EQ(t->AudioStreamCount, 1);
        EXPECT_EQ(t->TrimEndUs, t->DurationUs);
        EXPECT_NE(t->OutSizeText, QStringLiteral("Waiting"));
        EXPECT_EQ(t->Thumbnail.size(), QSize(130, 99));
    }
    // The information file's audio entries, each followed (out of sight) by its stream index.
    const QString pad(73, QLatin1Char(' '));
    EXPECT_EQ(six.AudioTracks, QStringList{"French,AC3,48KHz,2ch,1" + pad + "2"});
    EXPECT_EQ(four.AudioTracks, QStringList{"English,AC3,48KHz,2ch,1" + pad + "2"});
    EXPECT_EQ(six.SubtitleTracks, QStringList{"Disabled"});
    EXPECT_EQ(four.SubtitleTracks, (QStringList{"Disabled", "German 1"}));
}

TEST_F(DvdImport, AFolderAndAnImageScanIntoTitleTasks) {
    EXPECT_TRUE(Button("addDvdButton")->isVisible());
    EXPECT_TRUE(Button("dvdDeviceButton")->isVisible());

    UseDisc(QString::fromStdString(ravel::test::DvdDiscFolder()));
    PressAddDvd();
    ExpectTheTwoTitles(Tasks(), QStringLiteral("Summer Trip"));
    EXPECT_EQ(Tasks().CurrentIndex(), 0);
    EXPECT_TRUE(Button("convertButton")->isEnabled());
    EXPECT_TRUE(Button("clearButton")->isEnabled());
    EXPECT_EQ(Import().CurrentSource(), QString::fromStdString(ravel::test::DvdDiscFolder()));

    // The device menu offers the disc found; an image chosen there scans at once and replaces
    // the titles without asking. Its volume label names the titles.
    Import().DeviceMenu()->popup({0, 0});
    QMenu* devices = Child<QMenu>(Import().DeviceMenu(), "dvdDevicesMenu");
    ASSERT_NE(devices, nullptr);
    ASSERT_EQ(devices->actions().size(), 1);
    EXPECT_EQ(devices->actions().front()->data().toString(),
              QString::fromStdString(ravel::test::DvdDiscFolder()));
    EXPECT_TRUE(devices->actions().front()->isChecked());
    Import().DeviceMenu()->hide();
    Import().OpenImageDialog = [] { return QString::fromStdString(ravel::test::DvdDiscImage()); };
    Child<QAction>(Import().DeviceMenu(), "openDvdImageAction")->trigger();
    ExpectTheTwoTitles(Tasks(), QStringLiteral("SUMMER_TRIP"));
    EXPECT_EQ(Import().CurrentSource(), QString::fromStdString(ravel::test::DvdDiscImage()));
}

TEST_F(DvdImport, TheLoadDialogChoosesTheMainMovieAndCanStopAsking) {
    UseDisc(QString::fromStdString(ravel::test::DvdDiscFolder()));
    WriteSetting(setting::LoadDVDTip, 1);

    // Closed: nothing changes.
    bool asked = false;
    ravel::test::OnNextWindow<TDvdLoadDialog>([&](TDvdLoadDialog& d) {
        asked = true;
        EXPECT_TRUE(Child<QRadioButton>(&d, "allTitlesRadio")->isChecked());
        ravel::test::Click(Child<TGlimButton>(&d, "closeButton"));
    });
    PressAddDvd();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(Tasks().Empty());
    EXPECT_FALSE(Tasks().DvdMode);

    // The main movie only, and do not ask again: the answers are stored.
    ravel::test::OnNextWindow<TDvdLoadDialog>([](TDvdLoadDialog& d) {
        Child<QRadioButton>(&d, "mainMovieRadio")->setChecked(true);
        Child<QCheckBox>(&d, "dontShowCheck")->setChecked(true);
        ravel::test::Click(Child<TGlimButton>(&d, "okButton"));
    });
    PressAddDvd();
    ASSERT_EQ(Tasks().Count(), 1);
    EXPECT_TRUE(Tasks().At(0).MainTitle);
    EXPECT_EQ(Tasks().At(0).DvdTitleSet, 2);
    EXPECT_TRUE(Tasks().At(0).DvdInfoOk);
    EXPECT_FALSE(ReadSettingBool(setting::LoadDVDMode));
    EXPECT_FALSE(ReadSettingBool(setting::LoadDVDTip));

    // No question now: the stored mode applies.
    asked = false;
    ravel::test::OnNextWindow<TDvdLoadDialog>([&](TDvdLoadDialog& d) {
        asked = true;
        d.reject();
    });
    PressAddDvd();
    EXPECT_FALSE(asked);
    EXPECT_EQ(Tasks().Count(), 1);
}

TEST_F(DvdImport, NoDiscNoTitleOrADeclinedQuestionChangesNothing) {
    const QString noDisc =
        QStringLiteral("No DVD Detected!\rPlease connect DVD drive and insert DVD disc, then try again.");
    const QString noTitles = QStringLiteral("No DVD title(s) found. Maybe not a valid DVD.");
    struct {
        const char* what;
        QString place;
        QString message;
    } cases[] = {
        {"no place holds a disc", QString::fromStdString(ravel::test::FreshDir("dvdapp-nodisc")), noDisc},
        // Files of exactly 4 MiB are menus and stubs, not titles.
        {"only small VOB files",
         ravel::test::SparseDvdDisc({{"VIDEO_TS.VOB", 4194304}, {"VTS_01_1.VOB", 4194304}}), noTitles},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UseDisc(c.place);
        ravel::test::TMessageAnswerer answers(TMessageDialog::ResultOK);
        PressAddDvd();
        EXPECT_EQ(answers.texts, QStringList{c.message});
        EXPECT_TRUE(Tasks().Empty());
        EXPECT_FALSE(Tasks().DvdMode);
        EXPECT_TRUE(Button("addDvdButton")->isEnabled());
    }

    // Files in the list: the import asks first, and a declined question keeps them.
    Tasks().Append(std::make_unique<TTask>());
    UseDisc(QString::fromStdString(ravel::test::DvdDiscFolder()));
    QString asked;
    ravel::test::AnswerNextMessage(TMessageDialog::ResultCancel, &asked);
    PressAddDvd();
    EXPECT_EQ(asked, QStringLiteral("If you want load DVD, you must remove current video.\rAre you sure "
                                    "remove current video?"));
    EXPECT_EQ(Tasks().Count(), 1);
    EXPECT_FALSE(Tasks().DvdMode);
}

TEST_F(DvdImport, ACopyProtectedTitleSaysWhyItCannotBeRead) {
    if (void* css = ::dlopen("libdvdcss.so.2", RTLD_LAZY)) {
        ::dlclose(css);
        GTEST_SKIP() << "libdvdcss is installed: it would try to descramble the copy";
    }
    UseDisc(QString::fromStdString(ravel::test::ScrambledDvdDiscFolder()));
    ravel::test::TMessageAnswerer answers(TMessageDialog::ResultOK);
    PressAddDvd();
    ASSERT_EQ(Tasks().Count(), 2);
    EXPECT_EQ(answers.texts, QStringList{"The DVD is copy-protected (CSS). Reading it needs the libdvdcss "
                                         "library, which is not installed."});
    EXPECT_TRUE(Tasks().At(0).DvdInfoOk); // title set 2 is clear
    EXPECT_FALSE(Tasks().At(1).DvdInfoOk);
    EXPECT_EQ(Tasks().At(1).AudioTracks.value(0), QStringLiteral("Error."));
}

TEST_F(DvdImport, AnOlderScansLateInformationIsDropped) {
    // The first scan's read of its first title is held back until the second scan runs.
    std::atomic<bool> release{false};
    std::atomic<int> held{0};
    Import().BeforeInfoRead = [&](const TDvdInfoRequest& r) {
        if (r.TitleNo == 0 && held++ == 0)
            while (!release)
                QThread::msleep(5);
    };
    UseDisc(QString::fromStdString(ravel::test::DvdDiscFolder()));
    CloseProgressWhen(QStringLiteral("Load Information")); // the scan goes on in the background
    PressAddDvd();
    ASSERT_EQ(Tasks().Count(), 2);
    EXPECT_FALSE(Tasks().At(0).DvdInfoDone);

    // A disc whose titles cannot be read. Its first title has the number the held read
    // belongs to, and must not get that read's facts.
    UseDisc(ravel::test::SparseDvdDisc({{"VTS_01_1.VOB", 5u << 20}, {"VTS_02_1.VOB", 6u << 20}}));
    ravel::test::TMessageAnswerer answers(TMessageDialog::ResultOK); // no information files
    CloseProgressWhen(QStringLiteral("Load Information"), [&] { release = true; });
    PressAddDvd();
    ASSERT_EQ(Tasks().Count(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const TTask& t = Tasks().At(i);
        EXPECT_TRUE(t.DvdInfoDone);
        EXPECT_FALSE(t.DvdInfoOk);
        EXPECT_FALSE(t.Checked);
        EXPECT_EQ(t.SrcWidth, 0);
        EXPECT_EQ(t.AudioTracks.value(0), QStringLiteral("Error."));
        EXPECT_EQ(t.DurationText, QStringLiteral("00:00:00"));
    }
}

TEST_F(DvdImport, TitlesConvertToMp4OneAfterTheOtherOnceTheirInformationIsRead) {
    const QString output = QString::fromStdString(ravel::test::FreshDir("dvdapp-out"));
    SetOutputFolder(output);
    window->Run().SetDoneAction(daNone);
    UseProfile(QStringLiteral("MP4 Video (H.264, AAC)"));
    // The information is still being read when Convert is pressed.
    std::atomic<bool> release{false};
    Import().BeforeInfoRead = [&](const TDvdInfoRequest&) {
        while (!release)
            QThread::msleep(5);
    };
    UseDisc(QString::fromStdString(ravel::test::DvdDiscFolder()));
    CloseProgressWhen(QStringLiteral("Load Information"));
    PressAddDvd();
    ASSERT_EQ(Tasks().Count(), 2);
    // The second title keeps its MPEG-2 pictures, so the output's first frame is the disc's.
    Tasks().At(1).Out.VideoEncoder = QStringLiteral("mpeg2video");

    // The run waits for the information; closing the wait stops it before it starts.
    CloseProgressWhen(QStringLiteral("Analyzing..."));
    QTest::mouseClick(Button("convertButton"), Qt::LeftButton);
    EXPECT_TRUE(Button("convertButton")->isVisible());
    EXPECT_TRUE(Button("convertButton")->isEnabled());
    EXPECT_EQ(window->Run().Encoder().TaskCount(), 0);
    EXPECT_FALSE(Tasks().At(0).DvdInfoDone);

    ravel::test::TMessageAnswerer answers(TMessageDialog::ResultOK);
    CloseProgressWhen(QStringLiteral("Analyzing..."), [&] { release = true; });
    // Between the titles the run is idle for a moment; its end comes once.
    QSignalSpy finished(&window->Run(), &TConversionRun::Finished);
    QTest::mouseClick(Button("convertButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 180000));
    EXPECT_EQ(answers.texts, QStringList());
    ASSERT_TRUE(Tasks().At(0).Done) << Tasks().At(0).ProgressText.toStdString();
    ASSERT_TRUE(Tasks().At(1).Done) << Tasks().At(1).ProgressText.toStdString();

    const std::string first = (output + QStringLiteral("[Main Movie]Summer Trip_Title1.mp4")).toStdString();
    const std::string second = (output + QStringLiteral("Summer Trip_Title2.mp4")).toStdString();
    EXPECT_EQ(Probe(first, "stream=codec_name,width,height"), "h264\n720\n576\naac");
    // The whole title, not the information file's whole seconds.
    EXPECT_NEAR(std::stod(Probe(first, "format=duration")), ravel::test::DvdVobSeconds(2), 0.15);
    // The disc's stream as it is: its pictures, their rate and shape untouched.
    EXPECT_EQ(Probe(second, "stream=codec_name,r_frame_rate,display_aspect_ratio", "v:0"),
              "mpeg2video\n16:9\n25/1");
    EXPECT_NEAR(std::stod(Probe(second, "format=duration")), ravel::test::DvdVobSeconds(1), 0.15);
    const std::string vobFrame = FirstFrameMd5(ravel::test::DvdVobOf(1));
    EXPECT_EQ(vobFrame.size(), 32u);
    EXPECT_EQ(FirstFrameMd5(second), vobFrame);
    // Titles are written under a temporary name and renamed when whole.
    EXPECT_EQ(QDir(output).entryList({"*.part"}, QDir::Files), QStringList());
}

TEST_F(DvdImport, ATitlesPictureEffectIsDrawnIntoItsOutput) {
    const QString output = QString::fromStdString(ravel::test::FreshDir("dvdapp-effect-out"));
    SetOutputFolder(output);
    window->Run().SetDoneAction(daNone);
    UseProfile(QStringLiteral("MP4 Video (H.264, AAC)"));
    UseDisc(QString::fromStdString(ravel::test::DvdDiscFolder()));
    PressAddDvd();
    ASSERT_EQ(Tasks().Count(), 2);
    Tasks().At(0).Checked = false;
    Tasks().At(1).FxGray = -255; // "Grayscale"
    ravel::test::TMessageAnswerer answers(TMessageDialog::ResultOK);
    QSignalSpy finished(&window->Run(), &TConversionRun::Finished);
    QTest::mouseClick(Button("convertButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0 && window->Run().Idle(); }, 120000));
    ASSERT_TRUE(Tasks().At(1).Done) << answers.texts.join("|").toStdString();
    // The disc's coloured pictures come out grey: the mean saturation of a frame is about 0.
    const std::string file = (output + QStringLiteral("Summer Trip_Title2.mp4")).toStdString();
    const std::string saturation = ravel::test::RunOrThrow(
        "ffprobe -v error -f lavfi -i " + ShellQuote("movie=" + file + ",signalstats") +
        " -show_entries frame_tags=lavfi.signalstats.SATAVG -of csv=p=0 | sed -n 10p");
    ASSERT_FALSE(QString::fromStdString(saturation).trimmed().isEmpty());
    EXPECT_LT(std::stod(saturation), 2.0) << saturation;
}

TEST_F(DvdImport, TitlesThatFailAreNotTriedAgainInTheRun) {
    window->Run().SetDoneAction(daNone);
    SetOutputFolder(QString::fromStdString(ravel::test::FreshDir("dvdapp-fail-out")));
    UseDisc(QString::fromStdString(ravel::test::DvdDiscFolder()));
    const QString runFailure =
        QStringLiteral("Title %1.mp4\r\r can not be convert, click 'Ok' button continue.");
    // One title cannot be opened (no such title set); the other's conversion fails once it
    // runs (the MPEG-4 video encoder refuses a time base finer than 1/65535). The run goes
    // on past each, tries neither again, and ends with the window's controls given back.
    struct {
        const char* what;
        int unopenable, failing;
        QString failingName;
    } cases[] = {
        {"the first cannot be opened", 0, 1, "Summer Trip_Title2"},
        {"the second cannot be opened when the run comes to it", 1, 0, "[Main Movie]Summer Trip_Title1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PressAddDvd();
        ASSERT_EQ(Tasks().Count(), 2);
        Tasks().At(c.unopenable).DvdTitleSet = 7;
        Tasks().At(c.failing).Out.VideoEncoder = QStringLiteral("mpeg4");
        Tasks().At(c.failing).Out.Frame_Rate = 70000;
        ravel::test::TMessageAnswerer answers(TMessageDialog::ResultOK);
        QSignalSpy finished(&window->Run(), &TConversionRun::Finished);
        QTest::mouseClick(Button("convertButton"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0 && window->Run().Idle(); }, 30000))
            << answers.texts.join("|").toStdString();
        QTest::qWait(100); // nothing more comes
        ASSERT_EQ(answers.texts.size(), 2) << answers.texts.join("|").toStdString();
        const QString& open = answers.texts[c.unopenable == 0 ? 0 : 1];
        EXPECT_TRUE(open.startsWith("Title open error: \r"));
        EXPECT_TRUE(open.contains("has no video of title set 7")) << open.toStdString();
        // The run's failure names the title, then gives the engine's reason.
        const QString& failure = answers.texts[c.unopenable == 0 ? 1 : 0];
        EXPECT_TRUE(failure.startsWith(runFailure.arg(c.failingName))) << failure.toStdString();
        EXPECT_TRUE(failure.contains("Error while opening encoder")) << failure.toStdString();
        EXPECT_FALSE(Tasks().At(0).Done);
        EXPECT_FALSE(Tasks().At(1).Done);
        EXPECT_TRUE(Button("convertButton")->isVisible());
        EXPECT_TRUE(Button("convertButton")->isEnabled());
        EXPECT_TRUE(Button("addDvdButton")->isEnabled());
        EXPECT_TRUE(Button("clearButton")->isEnabled());
    }
}

TEST(DvdSample, AudioStreamIndexesFollowTheStreamIds) {
    const QString info = QStringLiteral(
        "Duration: 00:00:01.610, start: 0.534667, bitrate: 10124 kb/s\r\n"
        "  Stream #0[0x1bf], 1/90000: Data: dvd_nav_packet\r\n"
        "  Stream #1[0x1e0], 1/90000: Video: mpeg2video (Main), 720x576 [SAR 64:45 DAR 16:9]\r\n"
        "  Stream #2[0x81], 1/90000: Audio: ac3, 48000 Hz, stereo\r\n"
        "  Stream #3[0x20], 1/90000: Subtitle: dvd_subtitle\r\n"
        "  Stream #12[0x80], 1/90000: Audio: ac3, 48000 Hz, 5.1(side)\r\n"
        "  Stream #4[0xa0], 1/90000: Audio: pcm_dvd, 48000 Hz\r\n");
    EXPECT_EQ(DvdAudioStreamIndexes(info), (QStringList{"12", "2"}));
    EXPECT_EQ(DvdAudioStreamIndexes(QString()), QStringList());
}

class DvdStartUp : public ravel::test::TMainWindowTest {};

TEST_F(DvdStartUp, ABrokenDvdReaderEndsTheStartWithCode001) {
    PrepareFolders();
    ASSERT_FALSE(ravel::DvdReadLibraryLoaded());
    ASSERT_TRUE(QDir().mkpath(program + "Data"));
    QFile junk(program + "Data/" + QString::fromLatin1(ravel::kDvdReadLibrary));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a library");
    junk.close();
    QString shown;
    ravel::test::AnswerNextMessage(TMessageDialog::ResultOK, &shown);
    TMainWindow form;
    EXPECT_TRUE(form.Terminated());
    EXPECT_EQ(shown, QStringLiteral("Initialization failed, please reinstall! Code=001"));
    EXPECT_FALSE(ravel::DvdReadLibraryLoaded());
}

} // namespace
