// Adding files to the real main window and working its task list: generated media dropped on
// the window, fields checked against ffprobe, the list's mouse handling and commands.
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cmath>

#include <gtest/gtest.h>

#include "AppPaths.h"
#include "Form_Set.h"
#include "Form_Tips.h"
#include "GlimButton.h"
#include "GlimImage.h"
#include "GlimScrollBar.h"
#include "MYPaintBox.h"
#include "Ostrelin.h"
#include "ProbeText.h"
#include "QtTestApp.h"
#include "Skin.h"
#include "TestMedia.h"

namespace {

using ravel::test::MakeMedia;
using ravel::test::Probe;

// Each of these strings is one ffmpeg input and ends in a space, so that another input or the
// output options can be appended. The order of the inputs decides the stream numbers: with the
// picture first, video is stream 0 and audio stream 1.
const char kVideo[] = "-f lavfi -i testsrc2=size=320x240:rate=25 ";
const char kTone[] = "-f lavfi -i sine=frequency=440:sample_rate=44100 ";

// A clip to generate: the file name, whose extension decides the container, and the ffmpeg
// arguments that make it.
struct TMedia {
    const char* name;
    std::string args;
};
const TMedia kMp4{"tl_h264.mp4", std::string(kVideo) + kTone +
                                     "-t 3 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac "
                                     "-metadata:s:a:0 language=eng"};
// Two audio tracks, English as stream 1 and French as stream 2. The default flag is taken from the
// first and given to the second, so that the order the window lists them in has to differ from the
// order in the file.
const TMedia kMkv{"tl_twolang.mkv",
                  "-f lavfi -i testsrc2=size=352x288:rate=25 -f lavfi -i sine=frequency=300 -f lavfi -i "
                  "sine=frequency=600 -t 3 -map 0 -map 1 -map 2 -c:v mpeg4 -c:a aac "
                  "-metadata:s:a:0 language=eng -metadata:s:a:1 language=fre "
                  "-disposition:a:0 0 -disposition:a:1 default"};
// Has no video stream, which takes the import down its audio-only path.
const TMedia kMp3{"tl_tone.mp3", std::string(kTone) + "-t 4 -c:a libmp3lame -b:a 128k"};
const TMedia kAvi{"tl_clip.avi", "-f lavfi -i testsrc2=size=160x120:rate=25 " + std::string(kTone) +
                                     "-t 2 -c:v mpeg4 -c:a pcm_s16le"};

QString Media(const TMedia& m) {
    return QString::fromStdString(MakeMedia(m.name, m.args));
}

// Answers the next message dialog and hands back its text.
void AnswerNextTips(QString* text, int result = TForm_Tips::ResultOK) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, text, result] {
        // Looks again every 10 ms until the dialog is visible. Timers also fire in the dialog's
        // own event loop, so this works while the caller is held up inside it. The text is written
        // through the pointer, so the string must live until the dialog has been answered.
        TForm_Tips& tips = Form_Tips();
        if (!tips.isVisible())
            return;
        *text = tips.Text();
        tips.done(result);
        poll->deleteLater();
    });
    poll->start(10);
}

// Drops paths on the window; the import runs from the event loop and ends inside this call.
void Drop(TOstrelin& form, const QStringList& paths) {
    ASSERT_TRUE(ravel::test::DropFiles(form, paths));
    ASSERT_FALSE(form.Importing());
}

// A synthetic task for the view's own rules.
std::unique_ptr<TDVDItem> PlainTask(int n) {
    auto t = std::make_unique<TDVDItem>();
    // No such file needs to exist: these tasks are put into the list directly and are not probed.
    t->SourcePath = QStringLiteral("/nowhere/clip%1.mp4").arg(n);
    // Both markers take the same number, so PlainTask(2) is named clip2_mp4_Output_2.
    t->OutputName = QStringLiteral("clip%1_mp4_Output_%1").arg(n);
    t->OutExt = ".mp4";
    t->Checked = true;
    t->AudioTracks = {"English aac,1"};
    t->SubtitleTracks = {"Disabled", "Add subtitle"};
    return t;
}

// Gives each test its own home and its own program folder, so settings and lists can't carry over,
// and starts a visible window over them. Real files enter through Drop; tests of the view alone
// use AddPlain, which skips probing.
class TaskList : public ::testing::Test {
protected:
    void SetUp() override {
        ravel::test::TestApp();
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const QString home = QString::fromStdString(ravel::test::FreshDir("tl_home_" + name));
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + ".config").toUtf8());
        const QString program = QString::fromStdString(ravel::test::FreshDir("tl_program_" + name));
        // The profile catalogue is the only thing copied into the test's program folder; the skin
        // is read from the built one. Appending the bare name relies on FreshDir ending its path
        // with a slash.
        QFile::copy(QStringLiteral(RAVEL_PROGRAM_DIR "/format.dat"), program + "format.dat");
        platform::SetProgramFolder(program);
        SetSkinProgramFolder(QStringLiteral(RAVEL_PROGRAM_DIR "/"));
        // Constructed only after the environment and both folders are set, because the window
        // reads them during its start.
        form = std::make_unique<TOstrelin>();
        ASSERT_FALSE(form->Terminated());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override {
        form.reset();
        platform::SetProgramFolder({});
    }
    // Pushes straight into the list, so nothing an import does besides happens here: the current
    // index is set by hand and the buttons keep their state. Numbering goes on from the tasks
    // already listed, so a second call does not repeat names.
    void AddPlain(int count) {
        for (int i = 0; i < count; ++i)
            form->TaskList.push_back(PlainTask(int(form->TaskList.size()) + 1));
        form->CurrentIndex = int(form->TaskList.size()) - 1;
        // repaint() draws at once, where update() would wait for the event loop, so the view knows
        // the new rows before a test clicks on them.
        form->PaintBox1->repaint();
    }
    // Paint-box point inside row at (x, y within the row's hit frame).
    QPoint RowPoint(int row, int x, int y) const {
        // Rows are 104 pixels high. Row 1 with y = 50 is at 154 while unscrolled, and at 94 once
        // the list is scrolled by 60.
        return QPoint(x, 104 * row - form->GlimScrollBar1->Position() + y);
    }
    // Reads the menu as the user sees it: hidden actions are left out and separators become "-",
    // so that misplaced separators show up in the comparison too.
    QStringList VisibleMenu() const {
        QStringList shown;
        for (QAction* a : form->PopupMenu_list->actions())
            if (a->isVisible())
                shown << (a->isSeparator() ? QStringLiteral("-") : a->text().trimmed());
        return shown;
    }
    std::unique_ptr<TOstrelin> form;
};

std::string Hms(double seconds) {
    // Cuts the fraction off before converting to microseconds, so 3.04 s is written as 3 s.
    return FormatHms(qint64(seconds) * 1000000).toStdString();
}

TEST_F(TaskList, DroppedFilesAreProbedIntoTasksAsFfprobeSeesThem) {
    const QStringList files = {Media(kMp4), Media(kMkv), Media(kMp3), Media(kAvi)};
    Drop(*form, files);
    ASSERT_EQ(form->TaskList.size(), 4u);
    // The last file added becomes the current task.
    EXPECT_EQ(form->CurrentIndex, 3);
    EXPECT_FALSE(form->LOGO_IMAGE->isVisible());
    EXPECT_TRUE(form->Clear_button->isEnabled());
    EXPECT_TRUE(form->run_button->isEnabled());

    const TFormat& profile = form->CurrentProfileRecord();
    const char* exts[] = {"MP4", "MKV", "MP3", "AVI"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(files[i].toStdString());
        const TDVDItem& t = *form->TaskList[i];
        const std::string file = files[i].toStdString();
        EXPECT_EQ(t.SrcExt.toStdString(), exts[i]);
        EXPECT_EQ(t.SourcePath, files[i]);
        EXPECT_TRUE(t.Checked);
        EXPECT_EQ(t.OutExt, profile.Ext);
        // The dots of the file name become underscores and the place in the list, counted from 1,
        // ends the name: tl_h264.mp4 as the first task gives tl_h264_mp4_Output_1.
        EXPECT_EQ(t.OutputName,
                  QFileInfo(files[i]).fileName().replace('.', '_') + "_Output_" + QString::number(i + 1));
        // A new task is not trimmed, so its end mark is the full duration.
        EXPECT_EQ(t.TrimEndUs, t.DurationUs);
        EXPECT_EQ(t.SubtitleTracks.first(), "Disabled");
        EXPECT_EQ(t.SubtitleTracks.last(), "Add subtitle");
        // The size as the decoder writes it, without decimals: "123.45 KB" -> "123 KB".
        const double kib = std::stod(Probe(file, "format=size")) / 1024.0;
        // Rounding to two decimals comes before cutting them off, and the order matters: 99.996
        // becomes 100.00 and then 100, where cutting alone would give 99.
        EXPECT_EQ(t.SizeText.toStdString(), std::to_string(int(std::round(kib * 100) / 100)) + " KB");

        const std::string videoDuration = Probe(file, "stream=duration", "v:0");
        if (i == 2) { // audio only: the music picture and the container's rounded duration
            EXPECT_EQ(t.VideoStreamCount, 0);
            EXPECT_EQ(t.Thumbnail.size(), QSize(130, 100));
            EXPECT_EQ(t.DurationText.toStdString(),
                      Hms(std::round(std::stod(Probe(file, "format=duration")))));
        } else {
            EXPECT_EQ(t.VideoStreamCount, 1);
            EXPECT_EQ(t.Thumbnail.size(), QSize(130, 99));
            EXPECT_EQ(QStringLiteral("%1x%2").arg(t.SrcWidth).arg(t.SrcHeight).toStdString(),
                      Probe(file, "stream=width", "v:0") + "x" + Probe(file, "stream=height", "v:0"));
            // ffprobe prints "N/A" when the container stores no duration for the stream. The
            // container's own duration, rounded to whole seconds, then takes its place.
            const double seconds = videoDuration == "N/A"
                                       ? std::round(std::stod(Probe(file, "format=duration")))
                                       : std::stod(videoDuration);
            EXPECT_EQ(t.DurationText.toStdString(), Hms(seconds));
            // Letterboxed on black: the top-left corner of a 4:3 picture in 130x99 is black.
            EXPECT_EQ(t.Thumbnail.pixel(0, 0), qRgb(0, 0, 0));
            // The centre lies inside the picture, so black here would mean that no frame was drawn
            // between the bars.
            EXPECT_NE(t.Thumbnail.pixel(65, 50), qRgb(0, 0, 0));
        }
        // For the MKV the first listed track is not the file's first audio stream. The check still
        // holds because both of its tracks have the same codec and sample rate.
        const std::string codec = Probe(file, "stream=codec_name", "a:0");
        ASSERT_FALSE(t.AudioTracks.isEmpty());
        EXPECT_TRUE(t.AudioTracks[0].contains(QString::fromStdString(codec)))
            << t.AudioTracks[0].toStdString();
        EXPECT_TRUE(t.AudioTracks[0].contains(
            QString::fromStdString(Probe(file, "stream=sample_rate", "a:0")) + " Hz"));
    }
    // The MP4's English track; the MKV's French track flagged default comes first.
    EXPECT_TRUE(form->TaskList[0]->AudioTracks[0].startsWith("English aac"))
        << form->TaskList[0]->AudioTracks[0].toStdString();
    const QStringList& mkv = form->TaskList[1]->AudioTracks;
    ASSERT_EQ(mkv.size(), 2);
    // Makes sure the generated file really carries the flag, as the order checked next depends on
    // it.
    ASSERT_EQ(Probe(files[1].toStdString(), "stream_disposition=default", "a:1"), "1");
    // The number at the end is the stream's index in the file, with the video as 0. It stays with
    // the track when the default one is moved to the front, so French keeps 2 and English keeps 1.
    EXPECT_TRUE(mkv[0].startsWith("French aac") && mkv[0].endsWith(",2")) << mkv[0].toStdString();
    EXPECT_TRUE(mkv[1].startsWith("English aac") && mkv[1].endsWith(",1")) << mkv[1].toStdString();
}

TEST_F(TaskList, TheLastAddedTaskIsLoadedIntoTheSettingsDialog) {
    TForm_Set& set = Form_Set();
    // Emptied first, so that the entries counted below can only come from the drop.
    set.Video_size1->clear();
    set.Video_Encoder->clear();
    Drop(*form, {Media(kMp4)});
    ASSERT_EQ(form->TaskList.size(), 1u);
    const TDVDItem& t = *form->TaskList[0];
    const TFormat& profile = form->CurrentProfileRecord();
    EXPECT_EQ(set.Video_size1->count(), profile.SizeList.split(',').size());
    EXPECT_EQ(set.Video_Encoder->count(), profile.VideoEnclist.split(',').size());
    // The box can show the task's encoder only if the profile's list offers it, so the text is
    // compared just in that case.
    if (profile.VideoEnclist.split(',').contains(t.OutVideoEncoder)) {
        EXPECT_EQ(set.Video_Encoder->currentText(), t.OutVideoEncoder);
    }
}

TEST_F(TaskList, AStreamDurationFarBelowWhatSizeAndBitRateTellIsReplaced) {
    // A short clip followed by 24 MiB that no stream accounts for.
    const QString clip = Media({"tl_padded_src.mp4", std::string(kVideo) + kTone +
                                                         "-t 2 -c:v libx264 -preset veryfast -b:v 600k "
                                                         "-pix_fmt yuv420p -c:a aac -b:a 96k"});
    const QString padded = QString::fromStdString(ravel::test::FreshDir("tl_padded")) + "padded.mp4";
    ASSERT_TRUE(QFile::copy(clip, padded));
    {
        QFile f(padded);
        ASSERT_TRUE(f.open(QIODevice::Append));
        // Appended bytes raise the file's size but leave the stream durations as they were, and
        // that contradiction is what the import has to notice.
        f.write(QByteArray(24 * 1024 * 1024, '\0'));
    }
    Drop(*form, {padded});
    ASSERT_EQ(form->TaskList.size(), 1u);
    const TDVDItem& t = *form->TaskList[0];
    const std::string file = padded.toStdString();
    const double videoRate = std::stod(Probe(file, "stream=bit_rate", "v:0"));
    const double audioRate = std::stod(Probe(file, "stream=bit_rate", "a:0"));
    ASSERT_GT(videoRate, 200000);
    const double mib = std::stod(Probe(file, "format=size")) / 1024 / 1024;
    // The video rate is cut to whole kbit/s, and a MiB counts as 10000 kbit. With 600 and 96
    // kbit/s and 24.2 MiB this gives 24.2 / 0.0696 = 348 s for a clip of 2 s.
    const double seconds =
        std::round(mib / ((std::floor(videoRate / 1000) * 1000 + audioRate) / 1000 / 10000));
    // Proves that the padded file is far enough off for the case to mean anything; the example
    // above is off by a factor of about 174.
    ASSERT_GT(seconds / std::stod(Probe(file, "stream=duration", "v:0")), 6);
    EXPECT_EQ(t.DurationUs, qint64(seconds) * 1000000);
    EXPECT_EQ(t.DurationText.toStdString(), Hms(seconds));
    EXPECT_EQ(t.TrimEndUs, t.DurationUs);
    // The unpadded clip keeps its stream duration.
    Drop(*form, {clip});
    EXPECT_EQ(form->TaskList[1]->DurationText.toStdString(),
              Hms(std::stod(Probe(clip.toStdString(), "stream=duration", "v:0"))));
}

TEST_F(TaskList, AFileAlreadyListedIsSkippedSilently) {
    const QString mp4 = Media(kMp4), avi = Media(kAvi);
    // The same path twice within one drop has to be caught as well as a path from an earlier drop.
    Drop(*form, {mp4, mp4});
    ASSERT_EQ(form->TaskList.size(), 1u);
    Drop(*form, {mp4});
    EXPECT_EQ(form->TaskList.size(), 1u);
    Drop(*form, {mp4, avi});
    ASSERT_EQ(form->TaskList.size(), 2u);
    EXPECT_EQ(form->TaskList[1]->SourcePath, avi);
    // The number is 2 although several skipped files came before: a skipped file uses up no
    // number.
    EXPECT_EQ(form->TaskList[1]->OutputName, "tl_clip_avi_Output_2");
    EXPECT_FALSE(Form_Tips().isVisible());
}

TEST_F(TaskList, UnreadableFilesAreListedNineThenDots) {
    const QString dir = QString::fromStdString(ravel::test::FreshDir("tl_bad"));
    QStringList bad;
    for (int i = 1; i <= 12; ++i) {
        // The number is padded to two digits, giving bad01.mp4 to bad12.mp4.
        const QString path = dir + QStringLiteral("bad%1.mp4").arg(i, 2, 10, QChar('0'));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is no media file at all");
        bad << path;
    }
    QString text;
    AnswerNextTips(&text);
    Drop(*form, bad);
    QString expected = "Failed to import files.\r\r";
    for (int i = 1; i <= 9; ++i)
        expected += QStringLiteral("bad%1.mp4\r").arg(i, 2, 10, QChar('0'));
    // Twelve files fail, but only nine are named; the dots stand for the other three and have no
    // line end after them.
    EXPECT_EQ(text.toStdString(), (expected + "......").toStdString());
    EXPECT_TRUE(form->TaskList.empty());
    EXPECT_TRUE(form->LOGO_IMAGE->isVisible());
    EXPECT_FALSE(form->Clear_button->isEnabled());

    // A dropped text file fails even next to a good file, which is still added.
    const QString txt = dir + "notes.txt";
    // The temporary creates an empty file and closes it again at the end of the statement.
    QFile(txt).open(QIODevice::WriteOnly);
    AnswerNextTips(&text);
    Drop(*form, {txt, Media(kAvi)});
    // One failure is listed without dots, and a dropped file is named without its folder.
    EXPECT_EQ(text.toStdString(), "Failed to import files.\r\rnotes.txt\r");
    EXPECT_EQ(form->TaskList.size(), 1u);
}

TEST_F(TaskList, AddButtonAndMenuPickTheirFilterAndReportFullPaths) {
    // The filter alternates text and patterns, so 13 entries split into 26 parts. Counted from 1,
    // entry 12 has its patterns in parts[23] and entry 13 in parts[25].
    const QStringList parts = TOstrelin::OpenDialogFilter().split('|');
    ASSERT_EQ(parts.size(), 26); // 13 entries of text and patterns
    EXPECT_EQ(parts[0], "AVI *.avi;*.avm;*.avs");
    EXPECT_TRUE(parts[23].endsWith(";*.DTS;*.M1V") && parts[23].startsWith("*.AVI;"))
        << parts[23].toStdString();
    EXPECT_EQ(parts[25], "*.*");

    // Only the folder is created, so importing this path has to fail.
    const QString missing = QString::fromStdString(ravel::test::FreshDir("tl_add")) + "gone.mp4";
    int filter = 0;
    QStringList answer;
    // Stands in for the system's file dialog. It notes which filter was set at the moment of
    // opening and returns answer, which it holds by reference, so the cases below can change the
    // reply as they go.
    form->OpenFilesDialog = [&] {
        filter = form->FilterIndex;
        return answer;
    };
    struct TCase {
        const char* how;
        std::function<void()> run;
        int filter;
    };
    const TCase cases[] = {
        {"Add button", [&] { QTest::mouseClick(form->ADD_VIDEO, Qt::LeftButton); }, 12},
        {"Add Videos", [&] { form->AddVideos1->trigger(); }, 11},
        {"Add Audios", [&] { form->AddAudios1->trigger(); }, 10},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.how);
        // None of the cases expects 1, so a command that leaves the filter alone would be noticed.
        form->FilterIndex = 1;
        answer = {missing};
        QString text;
        AnswerNextTips(&text);
        c.run();
        EXPECT_EQ(filter, c.filter);
        // Open-dialog failures name the whole path; a cancelled dialog adds nothing and says nothing.
        EXPECT_EQ(text, "Failed to import files.\r\r" + missing + "\r");
        // An empty list is what a cancelled dialog returns. No answer is armed for this run, since
        // no message may appear.
        answer = {};
        c.run();
        EXPECT_FALSE(Form_Tips().isVisible());
    }
    answer = {Media(kAvi)};
    QTest::mouseClick(form->ADD_VIDEO, Qt::LeftButton);
    EXPECT_EQ(form->TaskList.size(), 1u);
}

TEST_F(TaskList, DeclinedQuestionKeepsTheDvdTitles) {
    AddPlain(2);
    // Setting the flag is enough to make the two plain tasks count as DVD titles.
    form->DvdMode = true;
    QString text;
    AnswerNextTips(&text, TForm_Tips::ResultCancel);
    Drop(*form, {Media(kAvi)});
    EXPECT_EQ(
        text,
        "If you want load video, you must remove current DVD title.\rAre you sure remove current DVD title?");
    // Declining drops the whole import: both titles stay, the file is not added and the mode does
    // not change.
    EXPECT_EQ(form->TaskList.size(), 2u);
    EXPECT_TRUE(form->DvdMode);
    // Confirmed: the titles go and the file comes in their place.
    AnswerNextTips(&text);
    Drop(*form, {Media(kAvi)});
    ASSERT_EQ(form->TaskList.size(), 1u);
    EXPECT_EQ(form->TaskList[0]->SrcExt, "AVI");
    EXPECT_FALSE(form->DvdMode);
}

TEST_F(TaskList, RemoveMovesTheCurrentTaskBackAndClearEmptiesTheList) {
    AddPlain(3);
    form->RemoveCurrentTask();
    EXPECT_EQ(form->TaskList.size(), 2u);
    // The third task was current and has been removed, so the current index moves back from 2 to
    // 1.
    EXPECT_EQ(form->CurrentIndex, 1);
    EXPECT_EQ(form->TaskList[1]->SourcePath, "/nowhere/clip2.mp4");

    // The close icon of the first row removes that row.
    QTest::mouseClick(form->PaintBox1, Qt::LeftButton, {}, RowPoint(0, 714, 22));
    ASSERT_EQ(form->TaskList.size(), 1u);
    // Clip 1 was in the first row. The current task is still clip 2, whose index drops from 1 to 0
    // with the row above it gone.
    EXPECT_EQ(form->TaskList[0]->SourcePath, "/nowhere/clip2.mp4");
    EXPECT_EQ(form->CurrentIndex, 0);
    form->RemoveCurrentTask();
    EXPECT_EQ(form->CurrentIndex, -1);
    EXPECT_TRUE(form->LOGO_IMAGE->isVisible());

    AddPlain(2);
    // AddPlain does not enable the button as an import would, so this is done by hand to let the
    // check below see it being disabled again.
    form->Clear_button->setEnabled(true);
    form->Clear_buttonClick();
    EXPECT_TRUE(form->TaskList.empty());
    EXPECT_EQ(form->CurrentIndex, -1);
    EXPECT_TRUE(form->LOGO_IMAGE->isVisible());
    EXPECT_FALSE(form->Clear_button->isEnabled());
    EXPECT_FALSE(form->Clear1->isEnabled());
    EXPECT_FALSE(form->run_button->isEnabled());
}

TEST_F(TaskList, ContextMenuShowsWhatTheRowAllows) {
    AddPlain(2);
    struct TCase {
        const char* what;
        bool downloading, running;
        QStringList shown;
    };
    const TCase cases[] = {
        {"file task",
         false,
         false,
         {"Preview", "-", "Remove", "Clear", "-", "Edit", "-", "Open File Location",
          "Source File Information"}},
        {"downloading task",
         true,
         false,
         {"Remove", "-", "Open File Location", "-", "Copy URL", "Go to Source Page"}},
        {"conversion running", false, true, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        form->TaskList[1]->Downloading = c.downloading;
        // The visible cancel button is what tells the window that a conversion is running.
        form->cancel_button->setVisible(c.running);
        QTest::mouseClick(form->PaintBox1, Qt::RightButton, {}, RowPoint(1, 400, 50));
        EXPECT_EQ(form->CurrentIndex, 1);
        EXPECT_EQ(VisibleMenu(), c.shown);
        // Closed before the next case, so that the open popup doesn't take its click.
        form->PopupMenu_list->hide();
    }
    // While converting the close icon removes nothing; a downloading row's check box stays.
    QTest::mouseClick(form->PaintBox1, Qt::LeftButton, {}, RowPoint(0, 714, 22));
    // The cancel button is still visible from the last case, so this click on the close icon came
    // during a conversion.
    EXPECT_EQ(form->TaskList.size(), 2u);
    form->cancel_button->hide();
    form->TaskList[1]->Downloading = true;
    QTest::mouseClick(form->PaintBox1, Qt::LeftButton, {}, RowPoint(1, 164, 21));
    EXPECT_TRUE(form->TaskList[1]->Checked);
    // The same spot in a row that is not downloading does clear its box, which proves that the
    // click before really hit a check box and was refused.
    QTest::mouseClick(form->PaintBox1, Qt::LeftButton, {}, RowPoint(0, 164, 21));
    EXPECT_FALSE(form->TaskList[0]->Checked);
}

TEST_F(TaskList, ScrollRangeFollowsTheRowsAndTheWheelScrollsLongLists) {
    struct TCase {
        int tasks, maxHeight, afterTwoNotches;
    };
    // The range is 104 per row plus 10, but never less than the 470 shown: 4 rows need 426 and
    // stay at 470, 5 rows need 530, 10 rows need 1050. A notch scrolls by 30, so two give 60,
    // which is also all that 5 rows allow (530 - 470).
    for (const TCase& c : {TCase{4, 470, 0}, TCase{5, 530, 60}, TCase{10, 1050, 60}}) {
        SCOPED_TRACE(c.tasks);
        form->Clear_buttonClick();
        AddPlain(c.tasks);
        EXPECT_EQ(form->GlimScrollBar1->ShowHeight(), 470);
        EXPECT_EQ(form->GlimScrollBar1->MaxHeight(), c.maxHeight);
        // Each case has to start from the top, since a position left by the one before would
        // change what two notches reach.
        form->GlimScrollBar1->setPosition(0);
        for (int i = 0; i < 2; ++i) {
            QWheelEvent wheel(QPointF(300, 300), form->mapToGlobal(QPointF(300, 300)), {}, QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            // Sent to the native window and not to the paint box, so the event takes the normal
            // way to whatever lies under the pointer.
            QCoreApplication::sendEvent(form->windowHandle(), &wheel);
        }
        EXPECT_EQ(form->GlimScrollBar1->Position(), c.afterTwoNotches);
    }
    // Scrolled by 60, the row under a point lower down is the one the scroll moved up.
    QTest::mouseClick(form->PaintBox1, Qt::LeftButton, {}, QPoint(400, 60));
    // A click at y = 60 with the list scrolled by 60 falls on 120 in the list, which is past the
    // first 104 and so in row 1. Without the scroll it would have been row 0.
    EXPECT_EQ(form->CurrentIndex, 1);
}

TEST_F(TaskList, AddSubtitleCancelledFallsBackToDisabledAndAudioChoiceIsKept) {
    AddPlain(1);
    TDVDItem& task = *form->TaskList[0];
    task.AudioTracks = {"French aac,2", "English aac,1"};
    int asked = 0;
    // An empty path is what a cancelled subtitle dialog returns. The counter proves that the
    // dialog was really asked for.
    form->OpenSubtitleDialog = [&] {
        ++asked;
        return QString();
    };
    // Opens the drop-down list by a click in the row and picks an entry. Audio and subtitles share
    // this one list widget, so the column clicked decides what it offers, and it must be closed
    // again before the next call.
    auto choose = [&](QPoint at, int entry) {
        QTest::mouseClick(form->PaintBox1, Qt::LeftButton, {}, at);
        ASSERT_TRUE(form->ListBox_item->isVisible());
        QListWidget* list = form->ListBox_item;
        // Item rectangles are relative to the list's viewport, so the click has to go there and
        // not to the list itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(entry)).center());
        EXPECT_FALSE(list->isVisible());
    };
    choose(RowPoint(0, 200, 100), 1);
    EXPECT_EQ(task.AudioIndex, 1);
    choose(RowPoint(0, 350, 100), 1);
    EXPECT_EQ(asked, 1);
    // Entry 1 is "Add subtitle", a command and not a track, so without a file the choice returns
    // to entry 0, "Disabled".
    EXPECT_EQ(task.SubtitleIndex, 0);
}

TEST(ProbeText, StreamEntriesTakeLanguageTitleAndDefaultTrack) {
    struct TCase {
        const char* info;
        QStringList audio, subtitles;
    };
    // An entry is made of a name, the codec details up to the channel layout, and the stream
    // index. Audio language codes are spelled out (ita becomes Italian), and a title serves where
    // there is no language. Subtitle codes stay as they are, and one without a language is called
    // "Default" whether flagged or not, so "Default,1" and "Default,2" say nothing about the flag.
    // Only audio tracks are reordered by it.
    const TCase cases[] = {
        {"  Stream #0, 1/25: Video: h264\r\n  Stream #1(eng), 1/48000: Audio: aac (LC), 48000 Hz, stereo, "
         "fltp\r\n"
         "  Stream #2(ita), 1/48000: Audio: ac3, 48000 Hz, 5.1(side), fltp, 448 kb/s (default)\r\n",
         {"Italian ac3, 48000 Hz, 5.1(side),2", "English aac (LC), 48000 Hz, stereo,1"},
         {}},
        {"  Stream #0, 1/44100: Audio: mp3, 44100 Hz, mono, fltp, 64 kb/s\r\n    title           : "
         "Narration\r\n"
         "  Stream #1(ger), 1/1000: Subtitle: ass\r\n  Stream #2, 1/1000: Subtitle: subrip (default)\r\n",
         {"Narration mp3, 44100 Hz, mono,0"},
         {"ger,1", "Default,2"}},
        // Stream ids before the language, as MP4 and MPEG-TS files show them.
        {"  Stream #0[0x1](und), 1/12800: Video: h264\r\n  Stream #1[0x2](fre), 1/44100: Audio: aac (LC), "
         "44100 Hz, "
         "mono, fltp, 69 kb/s (default)\r\n",
         {"French aac (LC), 44100 Hz, mono,1"},
         {}},
        // A default number past the audio entries moves nothing.
        {"  Stream #0, 1/25: Video: h264\r\n  Stream #1, 1/1000: Subtitle: ass\r\n"
         "  Stream #2, 1/44100: Audio: aac, 44100 Hz, stereo, fltp (default)\r\n",
         {"  aac, 44100 Hz, stereo,2"},
         {"Default,1"}},
    };
    for (const TCase& c : cases) {
        QStringList audio, subtitles;
        ParseStreamDescriptions(QString::fromLatin1(c.info), audio, subtitles);
        EXPECT_EQ(audio, c.audio) << c.info;
        EXPECT_EQ(subtitles, c.subtitles) << c.info;
    }
    // Rounds to whole seconds: 65.6 s become 66 s, where cutting would give 65.
    EXPECT_EQ(ParseDurationText("00:01:05.600"), 66 * 1000000LL);
    // Text without a time gives -1, which no real duration can be.
    EXPECT_EQ(ParseDurationText("N/A"), -1);
    // The argument counts megabytes. Below a thousand they are shown whole, and larger values go
    // over to GB with one decimal.
    EXPECT_EQ(OutSizeText(999.4), "999 MB");
    EXPECT_EQ(OutSizeText(1234.0), "1.2 GB");
}

} // namespace
