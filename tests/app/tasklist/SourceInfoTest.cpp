// The source information dialog opened from the task list for generated media: its boxes
// checked against ffprobe, a vanished file, its buttons.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <cmath>

#include "SourceInfoSupport.h"
#include "controls/GlimButton.h"

namespace {

using namespace ravel::test;

// The decoder's duration text: microseconds plus 5000 as "hh:mm:ss.mmm".
std::string DurationText(const std::string& seconds) {
    // llround keeps a decimal such as 3.02, which a double holds a hair off, from losing a
    // microsecond to truncation. Probe text "3.020000" becomes 3020000, then 3025000 with the 5000
    // added, and prints as "00:00:03.025".
    const long long us = std::llround(std::stod(seconds) * 1e6) + 5000;
    const long long ms = us / 1000;
    // Integer division cuts and does not round. Minutes and seconds wrap at 60 while hours run on,
    // and ".2" is a minimum width, so 100 hours print with three digits. 3725025 ms gives 1, 62 %
    // 60 = 2, 3725 % 60 = 5 and 25: "01:02:05.025".
    return QString::asprintf("%.2lld:%.2lld:%.2lld.%.3lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                             ms % 1000)
        .toStdString();
}

// Takes ffprobe's plain bits per second and cuts to whole kilobits: "69999" gives "69 kbps". A
// text that is no number, such as "N/A", makes stoll throw, which ends the test as failed.
std::string Kbps(const std::string& bitsPerSecond) {
    return std::to_string(std::stoll(bitsPerSecond) / 1000) + " kbps";
}

// Brings a box to std::string, the type Probe returns, so that both sides of a check compare
// directly and print readably. The box is dereferenced without a check and must exist.
std::string Text(const QLineEdit* box) {
    return box->text().toStdString();
}

// Adds nothing to the fixture. TEST_F takes the suite name from the class, so this gives the
// dialog tests a suite of their own.
class InfoDialog : public InfoWindow {};

TEST_F(InfoDialog, ShowsTheFirstStreamsOfATwoLanguageMp4AsFfprobeSeesThem) {
    const std::string file = TwoLanguageMp4();
    // Secures the premise of the audio checks further down: English must really be the first of
    // two tracks, or finding its values in the boxes would prove nothing.
    ASSERT_EQ(Probe(file, "stream_tags=language", "a"), "eng\nfre");
    DropWithoutMessages(*form, {QString::fromStdString(file)});
    ASSERT_EQ(form->Tasks().Count(), 1);

    // The lambda runs while the dialog is open and has to see to it that the dialog closes. What
    // is checked after the call is the state left behind once it has closed.
    const TInfoRun run = OpenInfo(*form, [&](TSourceInfoDialog& d) {
        const QFileInfo fi(QString::fromStdString(file));
        EXPECT_EQ(InfoBox(d, "nameEdit")->text(), fi.fileName());
        // absolutePath() ends without a slash and the box shows one, so it is added to the
        // expected text.
        EXPECT_EQ(InfoBox(d, "folderEdit")->text(), fi.absolutePath() + "/");
        EXPECT_EQ(Text(InfoBox(d, "durationEdit")), DurationText(Probe(file, "format=duration")));
        // A video stream below 5 Mbit/s gives its own rate.
        EXPECT_EQ(Text(InfoBox(d, "bitrateEdit")), Kbps(Probe(file, "stream=bit_rate", "v:0")));
        // Only the form is checked here: digits, a point, exactly two decimals and the unit. The
        // box's text is printed when the form does not match.
        EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d\\d KB$").match(InfoBox(d, "sizeEdit")->text()).hasMatch())
            << Text(InfoBox(d, "sizeEdit"));
        const QDateTime created =
            QDateTime::fromString(InfoBox(d, "createdEdit")->text(), "yyyy-MM-dd,hh:mm:ss");
        // A text in any other format gives an invalid date. ASSERT returns from this lambda and
        // not from the test, so the checks and the button press below are then skipped.
        ASSERT_TRUE(created.isValid()) << Text(InfoBox(d, "createdEdit"));
        // The box carries whole seconds, so the time is held between bounds and not compared for
        // equality: at most one second after the last modification, and less than 30 days old.
        EXPECT_LE(created, fi.lastModified().addSecs(1));
        EXPECT_GT(created, QDateTime::currentDateTime().addDays(-30));

        EXPECT_EQ(Text(InfoBox(d, "videoCodecEdit")), Probe(file, "stream=codec_name", "v:0"));
        EXPECT_EQ(Text(InfoBox(d, "resolutionEdit")), Probe(file, "stream=width", "v:0") + " X " +
                                                          Probe(file, "stream=height", "v:0") + " pixels");
        // Fixes the source rate as a known fraction, so that the "25 fps" expected next stands for
        // a whole rate shown without decimals.
        EXPECT_EQ(Probe(file, "stream=avg_frame_rate", "v:0"), "25/1");
        EXPECT_EQ(Text(InfoBox(d, "frameRateEdit")), "25 fps");

        // The English track, first in the file, not the French one.
        EXPECT_EQ(Text(InfoBox(d, "audioCodecEdit")), Probe(file, "stream=codec_name", "a:0"));
        // The audio rate is not cut to whole kilobits as Kbps does for the video. It is divided as
        // a double and printed with as few digits as give it back exactly: 69123 would read
        // "69.123 kbps".
        const double kbps = std::stod(Probe(file, "stream=bit_rate", "a:0")) / 1000.0;
        EXPECT_EQ(InfoBox(d, "audioBitrateEdit")->text(),
                  QString::number(kbps, 'g', QLocale::FloatingPointShortest) + " kbps");
        EXPECT_EQ(Text(InfoBox(d, "sampleRateEdit")), Probe(file, "stream=sample_rate", "a:0") + " Hz");
        // The literal beside the ffprobe comparison pins the media itself. If the generated file
        // changed its rate, both ffprobe and the dialog would agree and the line above alone would
        // still pass.
        EXPECT_EQ(Text(InfoBox(d, "sampleRateEdit")), "44100 Hz");
        EXPECT_EQ(Text(InfoBox(d, "channelsEdit")), Probe(file, "stream=channels", "a:0"));
        EXPECT_EQ(Text(InfoBox(d, "channelsEdit")), "1");
        for (QLineEdit* box : d.findChildren<QLineEdit*>())
            EXPECT_TRUE(box->isReadOnly());
        // Calls the button's handler directly, without a mouse event. It is the last step because
        // it closes the dialog whose boxes are read above.
        Child<TGlimButton>(&d, "okButton")->OnClick();
    });
    EXPECT_TRUE(run.filled);
    EXPECT_FALSE(run.timedOut);
    EXPECT_FALSE(run.tipsShown);
    EXPECT_EQ(VisibleWindow<TSourceInfoDialog>(), nullptr);
}

// Files whose facts take the other roads: no video, no audio, a fast video stream, a comma.
TEST_F(InfoDialog, SourcesWithoutAStreamOrWithAFastStreamOrACommaInTheirName) {
    // One generated file and what its boxes must show. The check gets the file's path too, for the
    // values that depend on the encoder and have to be asked of ffprobe.
    struct Case {
        const char* name;
        const char* args;
        std::function<void(TSourceInfoDialog&, const std::string& file)> check;
    };
    const Case cases[] = {
        {"info_tone.mp3", "-f lavfi -i sine=frequency=440:sample_rate=32000 -t 2 -c:a libmp3lame -b:a 96k",
         [](TSourceInfoDialog& d, const std::string& file) {
             EXPECT_EQ(Text(InfoBox(d, "videoCodecEdit")), "");
             // Without a video stream the codec box stays empty, but the resolution and frame rate
             // boxes keep their fixed words around a missing value: -1 for each side, nothing
             // before " fps".
             EXPECT_EQ(Text(InfoBox(d, "resolutionEdit")), "-1 X -1 pixels");
             EXPECT_EQ(Text(InfoBox(d, "frameRateEdit")), " fps");
             // The unit tells where the rate comes from: "kb/s" goes with the container's overall
             // rate, "kbps" with the rate of a single stream.
             EXPECT_EQ(Text(InfoBox(d, "bitrateEdit")),
                       std::to_string(std::stoll(Probe(file, "format=bit_rate")) / 1000) + " kb/s");
             EXPECT_EQ(Text(InfoBox(d, "audioCodecEdit")), "mp3");
             EXPECT_EQ(Text(InfoBox(d, "audioBitrateEdit")), "96 kbps");
             EXPECT_EQ(Text(InfoBox(d, "sampleRateEdit")), "32000 Hz");
             EXPECT_EQ(Text(InfoBox(d, "channelsEdit")), "1");
         }},
        {"info_silent.mkv", "-f lavfi -i testsrc2=size=176x144:rate=30000/1001 -t 2 -c:v mpeg4",
         [](TSourceInfoDialog& d, const std::string&) {
             EXPECT_EQ(Text(InfoBox(d, "videoCodecEdit")), "mpeg4");
             EXPECT_EQ(Text(InfoBox(d, "resolutionEdit")), "176 X 144 pixels");
             // 30000/1001 is 29.97003, shown with two decimals.
             EXPECT_EQ(Text(InfoBox(d, "frameRateEdit")), "29.97 fps");
             // A missing audio stream leaves its four boxes wholly empty, without even a unit,
             // unlike the boxes of a missing video stream.
             for (QLineEdit* box : {InfoBox(d, "audioCodecEdit"), InfoBox(d, "audioBitrateEdit"),
                                    InfoBox(d, "sampleRateEdit"), InfoBox(d, "channelsEdit")})
                 EXPECT_EQ(Text(box), "");
         }},
        // Motion JPEG at its finest quality runs far above 5 Mbit/s: the container's rate is shown.
        {"info_fast.mov", "-f lavfi -i testsrc2=size=640x480:rate=25 -t 1 -c:v mjpeg -q:v 1",
         [](TSourceInfoDialog& d, const std::string& file) {
             // Guards the case: were the encoder to stay at 5 Mbit/s or less, the file would no
             // longer show what happens to a fast stream.
             EXPECT_GT(std::stoll(Probe(file, "stream=bit_rate", "v:0")), 5000000);
             EXPECT_EQ(Text(InfoBox(d, "bitrateEdit")),
                       std::to_string(std::stoll(Probe(file, "format=bit_rate")) / 1000) + " kb/s");
             EXPECT_EQ(Text(InfoBox(d, "videoCodecEdit")), "mjpeg");
         }},
        // The name is cut at its first comma before it is split into name and folder.
        {"info_a,b.mp4", "-f lavfi -i testsrc2=size=160x120:rate=25 -t 1 -c:v mpeg4",
         [](TSourceInfoDialog& d, const std::string& file) {
             // The extension goes with the part behind the comma. Since the cut is made on the
             // whole path, the folder comes out right only while no folder name above the file
             // holds a comma.
             EXPECT_EQ(Text(InfoBox(d, "nameEdit")), "info_a");
             EXPECT_EQ(InfoBox(d, "folderEdit")->text(),
                       QFileInfo(QString::fromStdString(file)).absolutePath() + "/");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = MakeMedia(c.name, c.args);
        DropWithoutMessages(*form, {QString::fromStdString(file)});
        // The window is shared by all cases and its list grows with each drop. The dialog shows
        // the current task, so the file just dropped must be the current one before it is opened.
        ASSERT_EQ(form->Tasks().CurrentIndex(), form->Tasks().Count() - 1);
        const TInfoRun run = OpenInfo(*form, [&](TSourceInfoDialog& d) {
            c.check(d, file);
            // Closing here and not in the checks means that a check which returns early still gets
            // its dialog closed.
            d.reject();
        });
        EXPECT_TRUE(run.filled);
        EXPECT_FALSE(run.timedOut);
    }
}

TEST_F(InfoDialog, AFileGoneSinceItWasAddedClosesTheDialogWithoutAMessage) {
    // FreshDir's result has to end in a slash, since the file name is joined to it directly. The
    // test works on a copy because it deletes the file, and the generated one serves other tests
    // as well.
    const QString folder = QString::fromStdString(FreshDir("info_gone"));
    const QString copy = folder + "gone.mp4";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(TwoLanguageMp4()), copy));
    DropWithoutMessages(*form, {copy});
    ASSERT_EQ(form->Tasks().Count(), 1);
    // The file goes only after the import, so the task stays listed while its source no longer
    // exists.
    ASSERT_TRUE(QFile::remove(copy));

    // The callback would reject a dialog that did fill, so the result alone cannot tell the two
    // courses apart. It is run.filled that does.
    const TInfoRun run = OpenInfo(*form, [](TSourceInfoDialog& d) { d.reject(); });
    EXPECT_FALSE(run.filled);
    EXPECT_FALSE(run.timedOut);
    EXPECT_FALSE(run.tipsShown);
    EXPECT_EQ(run.result, QDialog::Rejected);
    EXPECT_EQ(VisibleWindow<TSourceInfoDialog>(), nullptr);
}

// Every close control closes; each opening reads the current task's file afresh.
TEST_F(InfoDialog, ButtonsCloseAndEachOpeningReadsTheCurrentTask) {
    const std::string mp4 = TwoLanguageMp4();
    const std::string mkv = MakeMedia("info_silent.mkv", "-f lavfi -i testsrc2=size=176x144:rate=30000/1001 "
                                                         "-t 2 -c:v mpeg4");
    DropWithoutMessages(*form, {QString::fromStdString(mp4), QString::fromStdString(mkv)});
    ASSERT_EQ(form->Tasks().Count(), 2);
    struct Case {
        const char* button;
        int task;
    };
    // The task changes with every opening, 0, 1, 0, so a dialog that kept the text of its last
    // opening would show the wrong name in the second and third rounds.
    const Case cases[] = {{"okButton", 0}, {"cancelButton", 1}, {"closeButton", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.task);
        form->Tasks().SetCurrentIndex(c.task);
        const std::string expected = QFileInfo(form->Tasks().At(c.task).SourcePath).fileName().toStdString();
        // Kept outside the lambda because the name is compared after the dialog has closed.
        std::string shown;
        const TInfoRun run = OpenInfo(*form, [&](TSourceInfoDialog& d) {
            shown = Text(InfoBox(d, "nameEdit"));
            TGlimButton* button = Child<TGlimButton>(&d, c.button);
            EXPECT_TRUE(button->isVisible());
            // A real mouse click, so the button's own event handling takes part as well as its
            // handler.
            QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
        });
        EXPECT_TRUE(run.filled);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(VisibleWindow<TSourceInfoDialog>(), nullptr);
    }

    QStringList opened;
    OpenInfo(*form, [&](TSourceInfoDialog& d) {
        // Must be set before the click: it puts a recorder in the place of the folder opening. The
        // last round of the loop left task 0 current, so the folder expected below is that of the
        // MP4.
        d.OpenFolder = [&](const QString& folder) { opened << folder; };
        QTest::mouseClick(Child<TGlimButton>(&d, "openFolderButton"), Qt::LeftButton, {}, QPoint(10, 10));
        d.reject();
    });
    // Comparing whole lists also proves that one click opens the folder exactly once.
    EXPECT_EQ(opened, QStringList{QFileInfo(QString::fromStdString(mp4)).absolutePath() + "/"});
}

TEST(InfoText, ValuesAndNumbers) {
    // Lines in the decoder's manner, ended by "\r\n". The sample holds values that end at a comma,
    // such as the duration, and values that end with their line, such as the bitrate.
    const QString text =
        "File Name: /m/a.mp4\r\nDuration: 00:00:03.020, start: 0.000000, bitrate: 254 kb/s\r\n"
        "  Stream #0, 1/12800: Video: h264 (High) (avc1 / 0x31637661), yuv420p, 320x240\r\n"
        "  Stream #1: Audio: aac (LC), 44100 Hz\r\n";
    // The lookahead counts characters behind the key and cuts a longer value: with 4, "254 kb/s"
    // becomes "254 ", blank included. A key that does not occur gives an empty text.
    const struct {
        const char* key;
        int lookahead;
        const char* value;
    } values[] = {
        {"File Name: ", 256, "/m/a.mp4"},
        {"Duration: ", 51, "00:00:03.020"},
        {"bitrate: ", 51, "254 kb/s"},
        {"bitrate: ", 4, "254 "},
        {"Missing: ", 51, ""},
    };
    for (const auto& v : values)
        EXPECT_EQ(InfoValue(text, v.key, v.lookahead).toStdString(), v.value) << v.key;
    // The codec is the first word behind the key; the profile and tag in brackets, as in "h264
    // (High)", are left off.
    EXPECT_EQ(InfoCodec(text, "Video: ").toStdString(), "h264");
    EXPECT_EQ(InfoCodec(text, "Audio: ").toStdString(), "aac");
    EXPECT_EQ(InfoCodec(text, "Subtitle: ").toStdString(), "");

    // Two decimals, rounded, with trailing zeros dropped: 23.976 gives "23.98" and 12.5 stays
    // "12.5". A zero before the point is dropped too, so 0.5 gives ".5" and 0 gives nothing at
    // all.
    const struct {
        double value;
        const char* text;
    } numbers[] = {{25, "25"},    {30000.0 / 1001, "29.97"}, {23.976, "23.98"}, {0.5, ".5"}, {0, ""},
                   {12.5, "12.5"}};
    for (const auto& n : numbers)
        EXPECT_EQ(TwoDecimals(n.value).toStdString(), n.text) << n.value;
    // One-digit months, days and times are padded with zeros. This is the format the first dialog
    // test parses back into a date.
    EXPECT_EQ(CreatedText(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 4))).toStdString(), "2024-03-07,09:05:04");
}

} // namespace
