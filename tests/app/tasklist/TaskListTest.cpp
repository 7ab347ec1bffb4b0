// Adding files to the real main window and working its task list: generated media dropped on
// the window, fields checked against ffprobe, the list's mouse handling and commands.
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cmath>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "QtTestApp.h"
#include "TestMedia.h"
#include "controls/GlimButton.h"
#include "controls/GlimImage.h"
#include "controls/GlimScrollBar.h"
#include "controls/MYPaintBox.h"
#include "controls/Skin.h"
#include "core/ProbeText.h"
#include "core/SizeEstimate.h"
#include "dialogs/MessageDialog.h"
#include "mainwindow/MainWindow.h"
#include "platform/AppPaths.h"
#include "settings/OutputSettingsDialog.h"
#include "tasklist/FileImporter.h"
#include "tasklist/TaskListView.h"

namespace {

using ravel::test::MakeMedia;
using ravel::test::Probe;

// Both fragments end with a blank, so the encoder arguments can be appended to them directly.
const char kVideo[] = "-f lavfi -i testsrc2=size=320x240:rate=25 ";
const char kTone[] = "-f lavfi -i sine=frequency=440:sample_rate=44100 ";

// One generated clip: the file name and the ffmpeg arguments that produce it. Media() hands both
// to MakeMedia and returns the path.
struct TMedia {
    const char* name;
    std::string args;
};
// The std::string around kVideo is needed because two char arrays cannot be joined with +.
const TMedia kMp4{"tl_h264.mp4", std::string(kVideo) + kTone +
                                     "-t 3 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac "
                                     "-metadata:s:a:0 language=eng"};
// The audio streams are stored as English, then French, and the dispositions clear the default
// flag on the first and set it on the second. A track list in stored order therefore differs from
// one that puts the default track first.
const TMedia kMkv{"tl_twolang.mkv",
                  "-f lavfi -i testsrc2=size=352x288:rate=25 -f lavfi -i sine=frequency=300 -f lavfi -i "
                  "sine=frequency=600 -t 3 -map 0 -map 1 -map 2 -c:v mpeg4 -c:a aac "
                  "-metadata:s:a:0 language=eng -metadata:s:a:1 language=fre "
                  "-disposition:a:0 0 -disposition:a:1 default"};
const TMedia kMp3{"tl_tone.mp3", std::string(kTone) + "-t 4 -c:a libmp3lame -b:a 128k"};
const TMedia kAvi{"tl_clip.avi", "-f lavfi -i testsrc2=size=160x120:rate=25 " + std::string(kTone) +
                                     "-t 2 -c:v mpeg4 -c:a pcm_s16le"};

// Tests may call this again for the same clip to get the path to compare with, as long as
// MakeMedia gives the same path for the same name.
QString Media(const TMedia& m) {
    return QString::fromStdString(MakeMedia(m.name, m.args));
}

// Answers the next message dialog and hands back its text.
void AnswerNextTips(QString* text, int result = TMessageDialog::ResultOK) {
    // Arm this before the action that raises the message, because the message appears and is
    // answered inside that action. The string is filled in at that time, so it must still exist
    // then.
    ravel::test::AnswerNextMessage(result, text);
}

// Drops paths on the window; the import runs from the event loop and ends inside this call.
void Drop(TMainWindow& form, const QStringList& paths) {
    // ASSERT leaves this helper, not the test that called it, so the tests go on to check the task
    // count before they touch a task.
    ASSERT_TRUE(ravel::test::DropFiles(form, paths));
    ASSERT_FALSE(form.Busy());
}

// A synthetic task for the view's own rules.
std::unique_ptr<TTask> PlainTask(int n) {
    // The path points at no real file, so these tasks suit tests of the list, not of probing.
    // Every %1 takes the same number: n = 2 gives "clip2.mp4" and "clip2_mp4_Output_2". The number
    // after the comma in an audio entry is the stream's number in the file.
    auto t = std::make_unique<TTask>();
    t->SourcePath = QStringLiteral("/nowhere/clip%1.mp4").arg(n);
    t->OutputName = QStringLiteral("clip%1_mp4_Output_%1").arg(n);
    t->Out.Ext = ".mp4";
    t->Checked = true;
    t->AudioTracks = {"English aac,1"};
    t->SubtitleTracks = {"Disabled", "Add subtitle"};
    return t;
}

class TaskList : public ravel::test::TMainWindowTest {
protected:
    // form is a plain pointer to the window that the base fixture owns, so it is valid only after
    // StartWindow() and must not be deleted.
    void SetUp() override {
        StartWindow();
        form = window.get();
    }
    // Appends straight to the list, past the importer, so whatever the importer does to buttons or
    // messages does not happen here. The numbering goes on from the current count, and the last
    // row becomes current as after a real import. repaint() paints at once instead of waiting for
    // the event loop, so the clicks and checks that follow meet a list painted with its new rows.
    void AddPlain(int count) {
        for (int i = 0; i < count; ++i)
            Tasks().Append(PlainTask(Tasks().Count() + 1));
        Tasks().SetCurrentIndex(Tasks().Count() - 1);
        Rows()->repaint();
    }
    // Paint-box point inside row at (x, y within the row's hit frame).
    QPoint RowPoint(int row, int x, int y) { return QPoint(x, 104 * row - ScrollBar()->Position() + y); }
    // Lists the menu as the user would see it, in order, with "-" for a separator. Hidden actions
    // are left out, so a menu that offers nothing gives an empty list.
    QStringList VisibleMenu() {
        QStringList shown;
        for (QAction* a : TaskMenu()->actions())
            if (a->isVisible())
                shown << (a->isSeparator() ? QStringLiteral("-") : a->text().trimmed());
        return shown;
    }
    TGlimImage* Logo() { return ravel::test::Child<TGlimImage>(window.get(), "emptyListLogo"); }
    TFileImporter& Importer() { return window->Importer(); }
    TMainWindow* form = nullptr; // the window, as the tests below name it
};

// The cast cuts the fraction off: 2.96 becomes 2 seconds. Callers that expect rounding must round
// before they call.
std::string Hms(double seconds) {
    return FormatHms(qint64(seconds) * 1000000).toStdString();
}

TEST_F(TaskList, DroppedFilesAreProbedIntoTasksAsFfprobeSeesThem) {
    const QStringList files = {Media(kMp4), Media(kMkv), Media(kMp3), Media(kAvi)};
    Drop(*form, files);
    ASSERT_EQ(Tasks().Count(), 4);
    EXPECT_EQ(Tasks().CurrentIndex(), 3);
    EXPECT_FALSE(Logo()->isVisible());
    EXPECT_TRUE(Button("clearButton")->isEnabled());
    EXPECT_TRUE(Button("convertButton")->isEnabled());

    const TProfile& profile = form->Catalogue().Profile(form->Catalogue().CurrentProfile());
    // Same order as files above; the loop index ties the two together, and index 2 is the MP3 that
    // takes the audio-only branch.
    const char* exts[] = {"MP4", "MKV", "MP3", "AVI"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(files[i].toStdString());
        const TTask& t = Task(i);
        const std::string file = files[i].toStdString();
        EXPECT_EQ(t.SrcExt.toStdString(), exts[i]);
        EXPECT_EQ(t.SourcePath, files[i]);
        EXPECT_TRUE(t.Checked);
        EXPECT_EQ(t.Out.Ext, profile.Ext);
        // The dot of the extension becomes an underscore and the number is the position counted
        // from 1, so "tl_h264.mp4" dropped first gives "tl_h264_mp4_Output_1".
        EXPECT_EQ(t.OutputName,
                  QFileInfo(files[i]).fileName().replace('.', '_') + "_Output_" + QString::number(i + 1));
        // A new task is untrimmed at its end: the trim end starts out equal to the duration.
        EXPECT_EQ(t.TrimEndUs, t.DurationUs);
        EXPECT_EQ(t.SubtitleTracks.first(), "Disabled");
        EXPECT_EQ(t.SubtitleTracks.last(), "Add subtitle");
        // The size as the decoder writes it, without decimals: "123.45 KB" -> "123 KB".
        const double kib = std::stod(Probe(file, "format=size")) / 1024.0;
        // Rounded to two decimals first and cut afterwards, which matters just below a whole
        // number: 99.996 becomes 100.00 and then "100 KB", where cutting alone would give 99.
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
            // The two sources are treated differently. A stream duration goes to Hms as it is and
            // is cut, so 2.96 shows as 2 seconds. Where ffprobe reports "N/A" for the stream, the
            // container's duration is rounded first, so 2.96 shows as 3.
            const double seconds = videoDuration == "N/A"
                                       ? std::round(std::stod(Probe(file, "format=duration")))
                                       : std::stod(videoDuration);
            EXPECT_EQ(t.DurationText.toStdString(), Hms(seconds));
            // Letterboxed on black: the top-left corner of a 4:3 picture in 130x99 is black.
            EXPECT_EQ(t.Thumbnail.pixel(0, 0), qRgb(0, 0, 0));
            // The middle of the picture must not be black. Together with the black corner this
            // tells a letterboxed frame from a thumbnail that was left empty.
            EXPECT_NE(t.Thumbnail.pixel(65, 50), qRgb(0, 0, 0));
        }
        // a:0 is the first audio stream in the file, while AudioTracks[0] can be another one: in
        // the MKV it is the French track, stored second. The codec and rate checks still hold
        // there because both of its tracks are aac made from sine sources of the same rate.
        const std::string codec = Probe(file, "stream=codec_name", "a:0");
        ASSERT_FALSE(t.AudioTracks.isEmpty());
        EXPECT_TRUE(t.AudioTracks[0].contains(QString::fromStdString(codec)))
            << t.AudioTracks[0].toStdString();
        EXPECT_TRUE(t.AudioTracks[0].contains(
            QString::fromStdString(Probe(file, "stream=sample_rate", "a:0")) + " Hz"));
    }
    // The MP4's English track; the MKV's French track flagged default comes first.
    EXPECT_TRUE(Task(0).AudioTracks[0].startsWith("English aac")) << Task(0).AudioTracks[0].toStdString();
    // The video is stream 0, English 1 and French 2. The entries change places but keep their own
    // stream numbers, so the list starts with ",2".
    const QStringList& mkv = Task(1).AudioTracks;
    ASSERT_EQ(mkv.size(), 2);
    // Checks the generated file, not the program: without the default flag on the second audio
    // stream, the order expected below would have no ground.
    ASSERT_EQ(Probe(files[1].toStdString(), "stream_disposition=default", "a:1"), "1");
    EXPECT_TRUE(mkv[0].startsWith("French aac") && mkv[0].endsWith(",2")) << mkv[0].toStdString();
    EXPECT_TRUE(mkv[1].startsWith("English aac") && mkv[1].endsWith(",1")) << mkv[1].toStdString();
}

// The bright part of a thumbnail (the picture on its black ground).
QSize PictureIn(const QImage& thumb) {
    // The box starts null, and uniting a null QRect with a pixel gives that pixel, so a thumbnail
    // without bright pixels yields an empty size. Pure red has a gray value of 87 and does not
    // count as bright, but a red corner leaves the box whole because the white along the same
    // edges still stretches it.
    QRect box;
    for (int y = 0; y < thumb.height(); ++y)
        for (int x = 0; x < thumb.width(); ++x)
            if (qGray(thumb.pixel(x, y)) > 128)
                box |= QRect(x, y, 1, 1);
    return box.size();
}

// Thumbnails show the picture as it is shown: pixels that are not square stretched, a phone
// video stored on its side turned upright.
TEST_F(TaskList, ThumbnailsShowThePictureAtItsDisplayShape) {
    const QString anamorphic =
        Media({"tl_anamorphic.mkv",
               "-f lavfi -i color=c=white:size=720x480:rate=25 -t 1 -vf setsar=32/27 -c:v mpeg4"});
    // White with a red mark in its top left corner.
    const QString upright =
        Media({"tl_marked.mp4", "-f lavfi -i color=c=white:size=320x180:rate=25,drawbox=x=0:y=0:"
                                "w=40:h=40:c=red:t=fill -t 1 -c:v libx264"});
    // Stored on its side: shown turned a quarter counterclockwise, as ffmpeg turns it.
    const QString turned =
        Media({"tl_marked_turned.mov", "-i " + upright.toStdString() + " -c copy -metadata:s:v:0 rotate=90"});
    Drop(*form, {anamorphic, upright, turned});
    ASSERT_EQ(Tasks().Count(), 3);
    // 720 stored columns times 32/27 are shown as about 853, and 853 to 480 is 16:9. At 130 wide
    // that makes 130 * 9 / 16 = 73 rows; the stored 3:2 shape would give about 87.
    EXPECT_EQ(PictureIn(Task(0).Thumbnail), QSize(130, 73)); // 16:9, not the stored 3:2
    EXPECT_EQ(PictureIn(Task(1).Thumbnail), QSize(130, 73));
    EXPECT_EQ(Task(1).SrcRotation, 0);
    // 270 degrees clockwise is the same as the quarter turn counterclockwise described above.
    EXPECT_EQ(Task(2).SrcRotation, 270);
    const QSize shown = PictureIn(Task(2).Thumbnail); // 9:16 in 130x99
    // Upright, the height is the limit: 99 * 9 / 16 = 55.7 columns, hence 56 with one pixel of
    // tolerance for rounding and blurred edges.
    EXPECT_EQ(shown.height(), 99);
    EXPECT_NEAR(shown.width(), 56, 1);
    // The mark went from the top left to the bottom left.
    const QRgb mark = Task(2).Thumbnail.pixel((130 - shown.width()) / 2 + 3, 95);
    // The 40-pixel mark shrinks to about 12 pixels. With a picture 56 wide, the sampled column is
    // (130 - 56) / 2 + 3 = 40, and row 95 is near the bottom, so the point lies well inside the
    // mark. The bounds are loose because encoding and scaling shift the colour.
    EXPECT_GT(qRed(mark), 200);
    EXPECT_LT(qGreen(mark), 80);
}

TEST_F(TaskList, TheLastAddedTaskIsLoadedIntoTheSettingsDialog) {
    TOutputSettingsDialog& set = form->OutputSettings();
    QComboBox* size = ravel::test::Child<QComboBox>(&set, "sizeBox");
    QComboBox* encoder = ravel::test::Child<QComboBox>(&set, "videoEncoderBox");
    // Both boxes are emptied first, so the counts checked below can only come from loading the
    // dropped task.
    size->clear();
    encoder->clear();
    Drop(*form, {Media(kMp4)});
    ASSERT_EQ(Tasks().Count(), 1);
    const TTask& t = Task(0);
    const TProfile& profile = form->Catalogue().Profile(form->Catalogue().CurrentProfile());
    EXPECT_EQ(size->count(), profile.SizeList.split(',').size());
    EXPECT_EQ(encoder->count(), profile.VideoEnclist.split(',').size());
    // The encoder text is compared only if the profile's list offers the task's encoder; otherwise
    // the box has no such entry to show.
    if (profile.VideoEnclist.split(',').contains(t.Out.VideoEncoder)) {
        EXPECT_EQ(encoder->currentText(), t.Out.VideoEncoder);
    }
}

TEST_F(TaskList, AStreamDurationFarBelowWhatSizeAndBitRateTellIsReplaced) {
    // A short clip followed by 24 MiB that no stream accounts for.
    const QString clip = Media({"tl_padded_src.mp4", std::string(kVideo) + kTone +
                                                         "-t 2 -c:v libx264 -preset veryfast -b:v 600k "
                                                         "-pix_fmt yuv420p -c:a aac -b:a 96k"});
    const QString padded = QString::fromStdString(ravel::test::FreshDir("tl_padded")) + "padded.mp4";
    // QFile::copy does not overwrite an existing file, so the target directory has to be a fresh
    // one.
    ASSERT_TRUE(QFile::copy(clip, padded));
    {
        // The inner block closes the file, which writes out its buffer, before the import and
        // ffprobe read it.
        QFile f(padded);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(24 * 1024 * 1024, '\0'));
    }
    Drop(*form, {padded});
    ASSERT_EQ(Tasks().Count(), 1);
    const TTask& t = Task(0);
    const std::string file = padded.toStdString();
    const double videoRate = std::stod(Probe(file, "stream=bit_rate", "v:0"));
    const double audioRate = std::stod(Probe(file, "stream=bit_rate", "a:0"));
    // A check on the generated clip: 600k is what the encoder was asked for, not what it must
    // reach, and the estimate below divides by the real rate.
    ASSERT_GT(videoRate, 200000);
    const double mib = std::stod(Probe(file, "format=size")) / 1024 / 1024;
    // The estimate is the size in MiB divided by the rate in kb/s over 10000. The video rate is
    // cut to whole kb/s first, the audio rate is not. With 600000 and 96000 b/s the divisor is 696
    // / 10000 = 0.0696, so 24.2 MiB give 347.7, rounded to 348 seconds.
    const double seconds =
        std::round(mib / ((std::floor(videoRate / 1000) * 1000 + audioRate) / 1000 / 10000));
    // Makes sure the padding puts the estimate far above the roughly 2 seconds of the stream;
    // otherwise the file would not be a case for replacement.
    ASSERT_GT(seconds / std::stod(Probe(file, "stream=duration", "v:0")), 6);
    EXPECT_EQ(t.DurationUs, qint64(seconds) * 1000000);
    EXPECT_EQ(t.DurationText.toStdString(), Hms(seconds));
    EXPECT_EQ(t.TrimEndUs, t.DurationUs);
    // The unpadded clip keeps its stream duration.
    Drop(*form, {clip});
    // No rounding here: the stream duration is cut to whole seconds, as for the other files whose
    // stream reports one.
    EXPECT_EQ(Task(1).DurationText.toStdString(),
              Hms(std::stod(Probe(clip.toStdString(), "stream=duration", "v:0"))));
}

// Covers a file given twice in one drop, dropped again later, and dropped together with a new one.
TEST_F(TaskList, AFileAlreadyListedIsSkippedSilently) {
    const QString mp4 = Media(kMp4), avi = Media(kAvi);
    Drop(*form, {mp4, mp4});
    ASSERT_EQ(Tasks().Count(), 1);
    Drop(*form, {mp4});
    EXPECT_EQ(Tasks().Count(), 1);
    Drop(*form, {mp4, avi});
    ASSERT_EQ(Tasks().Count(), 2);
    EXPECT_EQ(Task(1).SourcePath, avi);
    // The number follows the list and not the attempts: after three skipped copies of the MP4 the
    // AVI is still number 2.
    EXPECT_EQ(Task(1).OutputName, "tl_clip_avi_Output_2");
    EXPECT_EQ(ravel::test::VisibleWindow<TMessageDialog>(), nullptr);
}

TEST_F(TaskList, UnreadableFilesAreListedNineThenDots) {
    const QString dir = QString::fromStdString(ravel::test::FreshDir("tl_bad"));
    QStringList bad;
    // Twelve files, so that three lie past the nine that are named. The numbers are padded to two
    // digits: bad01.mp4 to bad12.mp4.
    for (int i = 1; i <= 12; ++i) {
        const QString path = dir + QStringLiteral("bad%1.mp4").arg(i, 2, 10, QChar('0'));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is no media file at all");
        bad << path;
    }
    QString text;
    AnswerNextTips(&text);
    Drop(*form, bad);
    // Each name with its reason.
    QString expected = "Failed to import files.\r\r";
    // The entries follow the order of the drop, each ended by "\r". Files ten to twelve appear
    // just as the dots, which have no "\r" after them.
    for (int i = 1; i <= 9; ++i)
        expected += QStringLiteral("bad%1.mp4: not a video or audio file the program can read\r")
                        .arg(i, 2, 10, QChar('0'));
    EXPECT_EQ(text.toStdString(), (expected + "......").toStdString());
    EXPECT_TRUE(Tasks().Empty());
    EXPECT_TRUE(Logo()->isVisible());
    EXPECT_FALSE(Button("clearButton")->isEnabled());

    // A dropped text file fails even next to a good file, which is still added.
    const QString txt = dir + "notes.txt";
    // Opening for writing creates the file, empty, and the temporary closes it at the end of the
    // statement.
    QFile(txt).open(QIODevice::WriteOnly);
    AnswerNextTips(&text);
    Drop(*form, {txt, Media(kAvi)});
    // With fewer than ten failures the text ends after the last entry, without dots.
    EXPECT_EQ(text.toStdString(),
              "Failed to import files.\r\rnotes.txt: a text file, not a video or audio file\r");
    EXPECT_EQ(Tasks().Count(), 1);
}

TEST_F(TaskList, AStillPictureOrAOneFrameFileIsNotAVideo) {
    // A 40 ms length is described as "00:00:00.045", so the length itself must tell.
    const QString still = QString::fromStdString(
        MakeMedia("tl_still.jpg", "-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 1"));
    // One frame at 25 per second lasts 40 ms. Unlike the JPEG this is a real MP4 with a video
    // stream, so neither the extension nor the stream type gives it away.
    const QString oneFrame = QString::fromStdString(
        MakeMedia("tl_one_frame.mp4", "-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 1 -c:v mpeg4"));
    QString text;
    AnswerNextTips(&text);
    // The good file comes last, so this also shows that the two refusals before it do not stop the
    // import.
    Drop(*form, {still, oneFrame, Media(kAvi)});
    EXPECT_EQ(text.toStdString(), "Failed to import files.\r\r"
                                  "tl_still.jpg: a still picture, not a video\r"
                                  "tl_one_frame.mp4: a still picture, not a video\r");
    ASSERT_EQ(Tasks().Count(), 1);
    EXPECT_EQ(Task(0).SourcePath, Media(kAvi));
}

TEST_F(TaskList, AddButtonAndMenuPickTheirFilterAndReportFullPaths) {
    const QStringList parts = TFileImporter::OpenDialogFilter().split('|');
    // Text and patterns alternate, and entries count from 1: entry n has its text at 2n - 2 and
    // its patterns at 2n - 1. So parts[23] holds the patterns of entry 12 and parts[25] those of
    // entry 13.
    ASSERT_EQ(parts.size(), 26); // 13 entries of text and patterns
    EXPECT_EQ(parts[0], "AVI *.avi;*.avm;*.avs");
    EXPECT_TRUE(parts[23].endsWith(";*.DTS;*.M1V") && parts[23].startsWith("*.AVI;"))
        << parts[23].toStdString();
    EXPECT_EQ(parts[25], "*.*");

    const QString missing = QString::fromStdString(ravel::test::FreshDir("tl_add")) + "gone.mp4";
    int filter = 0;
    QStringList answer;
    // Takes the place of the real dialog. It notes the filter in force at the moment the dialog
    // would open and returns whatever answer holds then; an empty list stands for a cancelled
    // dialog.
    Importer().OpenFilesDialog = [&] {
        filter = Importer().FilterIndex;
        return answer;
    };
    struct TCase {
        const char* how;
        std::function<void()> run;
        int filter;
    };
    // The Add button starts where the dialog was left (on "All Files" at first); the menu's
    // entries pick their own.
    const TCase cases[] = {
        {"Add button", [&] { QTest::mouseClick(Button("addButton"), Qt::LeftButton); }, 13},
        {"Add Videos", [&] { MenuAction("addVideosAction")->trigger(); }, 11},
        {"Add Audios", [&] { MenuAction("addAudiosAction")->trigger(); }, 10},
        {"Add button again", [&] { QTest::mouseClick(Button("addButton"), Qt::LeftButton); }, 10},
    };
    // The cases must run in this order, since each leaves its filter behind: the last one expects
    // 10 because "Add Audios" came just before it.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.how);
        answer = {missing};
        QString text;
        AnswerNextTips(&text);
        c.run();
        EXPECT_EQ(filter, c.filter);
        // Open-dialog failures name the whole path and why; a cancelled dialog adds nothing and says nothing.
        EXPECT_EQ(text, "Failed to import files.\r\r" + missing + ": the file does not exist\r");
        answer = {};
        c.run();
        EXPECT_EQ(ravel::test::VisibleWindow<TMessageDialog>(), nullptr);
    }
    answer = {Media(kAvi)};
    QTest::mouseClick(Button("addButton"), Qt::LeftButton);
    // A count of 1 also shows that none of the failed or cancelled rounds above left a task in the
    // list.
    EXPECT_EQ(Tasks().Count(), 1);
}

// The real open dialog: every entry can be the one it starts on (some entries hold double
// blanks, which the dialog folds), and the entry the user leaves it on is the next start, also
// after a restart.
TEST_F(TaskList, TheOpenDialogStartsOnTheLastFilterAndRemembersIt) {
    {
        QFileDialog dialog;
        // One dialog serves for all the entries, so each round also has to move it away from the
        // entry chosen before. The loop ends on 13, which the "All Files" check below relies on.
        for (int entry = 1; entry <= 13; ++entry) {
            TFileImporter::PrepareOpenDialog(dialog, entry);
            EXPECT_EQ(TFileImporter::ChosenFilterEntry(dialog), entry);
        }
        EXPECT_TRUE(dialog.selectedNameFilter().startsWith("All Files"));
    }
    EXPECT_EQ(Importer().DialogFilter(), 13);
    QString started;
    // Set before the click, because the dialog opens and closes within it and the results are read
    // right after. The dialog is rejected on purpose: the filter is remembered even if no file is
    // chosen.
    ravel::test::OnNextWindow<QFileDialog>([&](QFileDialog& d) {
        started = d.selectedNameFilter();
        d.selectNameFilter(d.nameFilters()[2]); // "Windows Media"
        d.reject();
    });
    QTest::mouseClick(Button("addButton"), Qt::LeftButton);
    EXPECT_TRUE(started.startsWith("All Files")) << started.toStdString();
    // nameFilters() counts from 0 and FilterIndex from 1, so the filter at position 2 is entry 3.
    EXPECT_EQ(Importer().FilterIndex, 3);
    // A second importer took no part in the click, so a 3 here must come from what the first one
    // left outside itself.
    TFileImporter restarted(*window);
    EXPECT_EQ(restarted.DialogFilter(), 3);
}

TEST_F(TaskList, DeclinedQuestionKeepsTheDvdTitles) {
    AddPlain(2);
    // The mode is set by hand, which makes the two plain tasks count as DVD titles.
    Tasks().DvdMode = true;
    QString text;
    AnswerNextTips(&text, TMessageDialog::ResultCancel);
    Drop(*form, {Media(kAvi)});
    EXPECT_EQ(
        text,
        "If you want load video, you must remove current DVD title.\rAre you sure remove current DVD title?");
    // Declining leaves everything as it was: the titles stay, the mode stays and the dropped file
    // is not added.
    EXPECT_EQ(Tasks().Count(), 2);
    EXPECT_TRUE(Tasks().DvdMode);
    // Confirmed: the titles go and the file comes in their place.
    AnswerNextTips(&text);
    Drop(*form, {Media(kAvi)});
    ASSERT_EQ(Tasks().Count(), 1);
    EXPECT_EQ(Task(0).SrcExt, "AVI");
    EXPECT_FALSE(Tasks().DvdMode);
}

TEST_F(TaskList, RemoveMovesTheCurrentTaskBackAndClearEmptiesTheList) {
    AddPlain(3);
    form->TaskListView().RemoveCurrent();
    EXPECT_EQ(Tasks().Count(), 2);
    // The last of three rows was current, at index 2; with it gone the row before takes over.
    EXPECT_EQ(Tasks().CurrentIndex(), 1);
    EXPECT_EQ(Task(1).SourcePath, "/nowhere/clip2.mp4");

    // The close icon of the first row removes that row.
    QTest::mouseClick(Rows(), Qt::LeftButton, {}, RowPoint(0, 714, 22));
    ASSERT_EQ(Tasks().Count(), 1);
    EXPECT_EQ(Task(0).SourcePath, "/nowhere/clip2.mp4");
    // The current row was index 1. Removing the row above shifts it to 0, so the same task, clip2,
    // remains current.
    EXPECT_EQ(Tasks().CurrentIndex(), 0);
    form->TaskListView().RemoveCurrent();
    EXPECT_EQ(Tasks().CurrentIndex(), -1);
    EXPECT_TRUE(Logo()->isVisible());

    AddPlain(2);
    // AddPlain goes past the importer, so the button is enabled by hand; otherwise finding it
    // disabled after Clear() would prove nothing.
    Button("clearButton")->setEnabled(true);
    form->TaskListView().Clear();
    EXPECT_TRUE(Tasks().Empty());
    EXPECT_EQ(Tasks().CurrentIndex(), -1);
    EXPECT_TRUE(Logo()->isVisible());
    EXPECT_FALSE(Button("clearButton")->isEnabled());
    EXPECT_FALSE(MenuAction("clearAction")->isEnabled());
    EXPECT_FALSE(Button("convertButton")->isEnabled());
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
        Task(1).Downloading = c.downloading;
        // A visible cancel button is what marks a conversion as running in this test.
        Button("cancelButton")->setVisible(c.running);
        QTest::mouseClick(Rows(), Qt::RightButton, {}, RowPoint(1, 400, 50));
        EXPECT_EQ(Tasks().CurrentIndex(), 1);
        EXPECT_EQ(VisibleMenu(), c.shown);
        TaskMenu()->hide();
    }
    // While converting the close icon removes nothing; a downloading row's check box stays.
    QTest::mouseClick(Rows(), Qt::LeftButton, {}, RowPoint(0, 714, 22));
    // The last case of the loop left the cancel button showing, so this click still came during a
    // conversion.
    EXPECT_EQ(Tasks().Count(), 2);
    Button("cancelButton")->hide();
    Task(1).Downloading = true;
    QTest::mouseClick(Rows(), Qt::LeftButton, {}, RowPoint(1, 164, 21));
    EXPECT_TRUE(Task(1).Checked);
    // The same spot on an ordinary row does clear the check mark, which shows that the click on
    // the downloading row above really hit its check box.
    QTest::mouseClick(Rows(), Qt::LeftButton, {}, RowPoint(0, 164, 21));
    EXPECT_FALSE(Task(0).Checked);
}

TEST_F(TaskList, ScrollRangeFollowsTheRowsAndTheWheelScrollsLongLists) {
    struct TCase {
        int tasks, maxHeight, afterTwoNotches;
    };
    // Rows are 104 high and the range adds 10: 5 * 104 + 10 = 530 and 10 * 104 + 10 = 1050. Four
    // rows need just 426, so the range stays at the visible 470 and the wheel moves nothing. With
    // five rows the 60 is also the end of the range, 530 - 470; with ten there is room for 580, so
    // there 60 is the plain distance of two notches.
    for (const TCase& c : {TCase{4, 470, 0}, TCase{5, 530, 60}, TCase{10, 1050, 60}}) {
        SCOPED_TRACE(c.tasks);
        form->TaskListView().Clear();
        AddPlain(c.tasks);
        EXPECT_EQ(ScrollBar()->ShowHeight(), 470);
        EXPECT_EQ(ScrollBar()->MaxHeight(), c.maxHeight);
        ScrollBar()->setPosition(0);
        for (int i = 0; i < 2; ++i) {
            // An angle delta of -120 is one notch downwards. The event goes to the window handle,
            // so Qt itself finds the widget under the point, as with a real wheel.
            QWheelEvent wheel(QPointF(300, 300), form->mapToGlobal(QPointF(300, 300)), {}, QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(form->windowHandle(), &wheel);
        }
        EXPECT_EQ(ScrollBar()->Position(), c.afterTwoNotches);
    }
    // Scrolled by 60, the row under a point lower down is the one the scroll moved up.
    QTest::mouseClick(Rows(), Qt::LeftButton, {}, QPoint(400, 60));
    // The last case left the position at 60, so the click at y = 60 falls on 120 in the list, and
    // 120 / 104 lies in row 1. Unscrolled it would have hit row 0.
    EXPECT_EQ(Tasks().CurrentIndex(), 1);
}

TEST_F(TaskList, AddSubtitleCancelledFallsBackToDisabledAndAudioChoiceIsKept) {
    AddPlain(1);
    TTask& task = Task(0);
    task.AudioTracks = {"French aac,2", "English aac,1"};
    int asked = 0;
    // An empty name stands for a cancelled dialog; the counter shows that the dialog was really
    // asked for.
    form->TaskListView().OpenSubtitleDialog = [&] {
        ++asked;
        return QString();
    };
    // Opens the choice list by clicking a row and picks an entry by its position. The audio and
    // the subtitle field share the one list widget, and the point clicked decides which of them it
    // serves.
    auto choose = [&](QPoint at, int entry) {
        QTest::mouseClick(Rows(), Qt::LeftButton, {}, at);
        ASSERT_TRUE(ravel::test::Child<QListWidget>(form, "trackChoice")->isVisible());
        QListWidget* list = ravel::test::Child<QListWidget>(form, "trackChoice");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(entry)).center());
        EXPECT_FALSE(list->isVisible());
    };
    choose(RowPoint(0, 200, 100), 1);
    // AudioIndex is the position in AudioTracks, not the stream number: French is at position 0
    // although its stream is 2.
    EXPECT_EQ(task.AudioIndex, 1);
    choose(RowPoint(0, 350, 100), 1);
    EXPECT_EQ(asked, 1);
    // Entry 1 of the subtitle list is "Add subtitle", which is a command and not a track, so
    // without a file the choice goes back to 0, "Disabled".
    EXPECT_EQ(task.SubtitleIndex, 0);
}

TEST(ProbeText, StreamEntriesTakeLanguageTitleAndDefaultTrack) {
    struct TCase {
        const char* info;
        QStringList audio, subtitles;
    };
    // An audio label is language or title, codec, rate and channels, then the stream number;
    // sample format and bit rate are dropped. Without a language or title two blanks lead the
    // label. Subtitles keep the bare language code, and "Default" names one without a language
    // whether or not it is flagged so. In the first case stream 2 carries the flag, so Italian
    // moves ahead of English.
    const TCase cases[] = {
        {"  Stream #0, 1/25: Video: h264\r\n  Stream #1(eng), 1/48000: Audio: aac (LC), 48000 Hz, stereo, "
         "fltp\r\n"
         "  Stream #2(ita), 1/48000: Audio: ac3, 48000 Hz, 5.1(side), fltp, 448 kb/s (default)\r\n",
         {"Italian ac3, 48000 Hz, 5.1(side),2", "English aac, 48000 Hz, stereo,1"},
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
         {"French aac, 44100 Hz, mono,1"},
         {}},
        // Codec tags and profiles are no part of the label; two-digit stream numbers stay whole.
        {"  Stream #0[0x100], 1/90000: Video: mpeg2video\r\n"
         "  Stream #11[0x101](fre), 1/90000: Audio: mp2 ([3][0][0][0] / 0x0003), 48000 Hz, stereo, fltp, "
         "192 kb/s\r\n"
         "  Stream #12[0x102](eng), 1/90000: Audio: aac (LC) ([15][0][0][0] / 0x000F), 44100 Hz, 5.1, "
         "fltp\r\n"
         "  Stream #13, 1/90000: Audio: pcm_s16le\r\n",
         {"French mp2, 48000 Hz, stereo,11", "English aac, 44100 Hz, 5.1,12", "  pcm_s16le,13"},
         {}},
        // "und" is no language.
        {"  Stream #0(und), 1/44100: Audio: mp3, 44100 Hz, stereo, fltp, 128 kb/s\r\n",
         {"  mp3, 44100 Hz, stereo,0"},
         {}},
        // A default number past the audio entries moves nothing.
        {"  Stream #0, 1/25: Video: h264\r\n  Stream #1, 1/1000: Subtitle: ass\r\n"
         "  Stream #2, 1/44100: Audio: aac, 44100 Hz, stereo, fltp (default)\r\n",
         {"  aac, 44100 Hz, stereo,2"},
         {"Default,1"}},
    };
    for (const TCase& c : cases) {
        // Declared inside the loop, so each case starts with empty lists.
        QStringList audio, subtitles;
        ParseStreamDescriptions(QString::fromLatin1(c.info), audio, subtitles);
        EXPECT_EQ(audio, c.audio) << c.info;
        EXPECT_EQ(subtitles, c.subtitles) << c.info;
    }
    // 65.6 seconds are rounded to 66, not cut. Text that is no time gives -1, which cannot be
    // mistaken for a length.
    EXPECT_EQ(ParseDurationText("00:01:05.600"), 66 * 1000000LL);
    EXPECT_EQ(ParseDurationText("N/A"), -1);
    // Below the change of unit the size is shown in whole MB, above it in GB with one decimal.
    EXPECT_EQ(SizeTextMB(999.4), "999 MB");
    EXPECT_EQ(SizeTextMB(1234.0), "1.2 GB");
}

} // namespace
