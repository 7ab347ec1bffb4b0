// Edited tasks converted through the real main window and checked in the outputs with
// ffprobe and their pixels: grey, crop, quarter turn, effect area, and old film on two
// parallel 1080p conversions (the sanitizer build runs this too).
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QTest>
#include <functional>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "EditDialogSupport.h"
#include "TestMedia.h"
#include "core/Settings.h"
#include "platform/IniFile.h"

namespace {

using namespace ravel::test;

struct TWholeAndPieces {
    QStringList frames[2];
    bool cut[2] = {};
};

class EditConversion : public TMainWindowTest {
protected:
    void SetUp() override {
        PrepareFolders();
        CopyFilmClip(program);
        StartWindow();
        platform::IniWriteString(SettingsFile(), "Setup", "Sound", "0");
        // The path is later joined directly with file names, so it must end in a slash.
        output = QString::fromStdString(FreshDir("editconv_" + TestName()));
        SetOutputFolder(output);
        window->Run().SetDoneAction(daNone);
    }

    // Picks the profile by its exact name; if none matches, the current one stays in use. The
    // count check compares the whole list with this call's files, so Add works once per test, on
    // an empty list.
    void Add(const std::vector<std::string>& files) {
        const TProfileTable& table = window->Catalogue().Table();
        for (int i = 0; i < int(table.size()); ++i)
            if (table[size_t(i)].Name == "MP4 Video (H.264, AAC)")
                window->Catalogue().UseProfile(i);
        QStringList paths;
        for (const std::string& f : files)
            paths << QString::fromStdString(f);
        // The list is captured by value because the handler stays installed after this function
        // has returned.
        window->Importer().OpenFilesDialog = [paths] { return paths; };
        window->Importer().ImportFiles({}, false);
        ASSERT_EQ(Tasks().Count(), int(files.size()));
        for (auto& t : Tasks().Items())
            t->Checked = true;
    }

    // Converts the list; the outputs in list order.
    QStringList Convert() {
        QTest::mouseClick(Button("convertButton"), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([this] { return window->Run().Idle(); }, 300000));
        QStringList files;
        // The files are sorted by name, so they match the list order only if the tasks' output
        // names sort the same way, as film-a and film-b do. The wait above allows five minutes.
        for (const QString& name : QDir(output).entryList(QDir::Files, QDir::Name))
            files << output + name;
        for (int i = 0; i < Tasks().Count(); ++i)
            EXPECT_TRUE(Task(i).Done) << i;
        return files;
    }

    // Frame n of a video as a picture.
    QImage Frame(const QString& file, int n = 5) {
        // Frames count from 0, so the default is the sixth. The picture is written beside the
        // video in the output folder, where a later Convert would list it as an output too. If
        // ffmpeg fails, the image is null and the callers' size check catches it.
        const std::string ppm = (file + ".frame.ppm").toStdString();
        RunCommand("ffmpeg -v error -y -i " + ShellQuote(file.toStdString()) + " -vf \"select=eq(n\\," +
                   std::to_string(n) + ")\" -frames:v 1 -c:v ppm " + ShellQuote(ppm));
        return QImage(QString::fromStdString(ppm));
    }

    // The task made of source and set up by edit, converted whole and then in three pieces, into
    // lossless x264 (CRF 0) in MKV so the pictures compare: the framemd5 lines of each run and
    // whether pieces were seen in the working folder.
    TWholeAndPieces ConvertWholeThenInPieces(const std::string& source, const std::function<void(TTask&)>& edit) {
        TWholeAndPieces r;
        const QString work = DataFolder() + "ChunkVideo/";
        for (int run = 0; run < 2; ++run) {
            platform::IniWriteString(SettingsFile(), "Setup", "Chunks", run == 0 ? "1" : "3"); // off, 3 pieces
            Tasks().Clear();
            Add({source});
            TTask& t = Task(0);
            edit(t);
            t.Out.Ext = ".mkv";
            t.Out.Quality = 0;
            QTest::mouseClick(Button("convertButton"), Qt::LeftButton);
            // The pieces' plan stays in the working folder while they convert.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    r.cut[run] |= !QDir(work).entryList({QStringLiteral("*.plan")}, QDir::Files).isEmpty();
                    return window->Run().Idle();
                },
                120000));
            EXPECT_TRUE(Task(0).Done);
            const QStringList out = QDir(output).entryList(QDir::Files);
            if (out.size() != 1) {
                ADD_FAILURE() << out.join(' ').toStdString();
                return r;
            }
            r.frames[run] = QString::fromStdString(RunCommand("ffmpeg -v error -i " +
                                                              ShellQuote((output + out[0]).toStdString()) +
                                                              " -f framemd5 - | grep -v '^#'"))
                                .split('\n', Qt::SkipEmptyParts);
            QFile::remove(output + out[0]);
        }
        return r;
    }

    QString output;
};

std::string Colours(const std::string& name, const std::string& size, double seconds) {
    // The clips run at 25 pictures per second, so 0.6 s gives 15. Chroma needs at least five and
    // Frame's default six.
    return MakeMedia("editconv-" + name + ".mkv", "-f lavfi -i testsrc2=size=" + size + ":rate=25:duration=" +
                                                      std::to_string(seconds) + " -c:v mpeg4 -q:v 2");
}

bool IsGrey(QRgb c, int slack = 6) {
    // Green is compared with red and with blue, so those two may differ by twice the slack: (100,
    // 106, 112) still counts as grey. This leaves room for rounding and lossy coding.
    return std::abs(qRed(c) - qGreen(c)) <= slack && std::abs(qGreen(c) - qBlue(c)) <= slack;
}

// Mean chroma of the video's frames, by ffprobe's signal statistics.
std::pair<double, double> Chroma(const QString& file) {
    // sed keeps the fifth frame's line, whose two values are the U and V averages over that frame.
    // 128 is neutral. A missing value becomes 0, far enough from 128 to fail the callers' checks.
    const std::string out = RunCommand(
        "ffprobe -v error -f lavfi -i " + ShellQuote("movie=" + file.toStdString() + ",signalstats") +
        " -show_entries frame_tags=lavfi.signalstats.UAVG,lavfi.signalstats.VAVG -of csv=p=0 | sed -n 5p");
    const QStringList parts = QString::fromStdString(out).trimmed().split(',');
    return {parts.value(0).toDouble(), parts.value(1).toDouble()};
}

TEST_F(EditConversion, GrayscaleLeavesNoColour) {
    Add({Colours("grey", "320x240", 1)});
    Task(0).FxGray = -255;
    const QStringList out = Convert();
    ASSERT_EQ(out.size(), 1);
    const auto [u, v] = Chroma(out[0]);
    EXPECT_NEAR(u, 128, 1.5);
    EXPECT_NEAR(v, 128, 1.5);
}

TEST_F(EditConversion, ACropHasItsSizeAndTheCropFilterPixels) {
    const std::string source = Colours("crop", "320x240", 1);
    Add({source});
    TTask& t = Task(0);
    // Odd edges: the crop lands on even pixels (the dialog stores them so, old tasks may not).
    t.CropOn = true;
    // The order is left, right, top, bottom. Left 41 moves to 40 and top 21 to 20, while 242 and
    // 180 are even already, so the size is 242 - 40 = 202 by 180 - 20 = 160. The reference crop
    // below uses the same numbers.
    t.CropRect = {41, 242, 21, 180};
    // Lossless output, so the pixels can be compared with the ffmpeg tool's crop.
    t.Out.Ext = ".avi";
    t.Out.VideoEncoder = "ffv1";
    const QStringList out = Convert();
    ASSERT_EQ(out.size(), 1);
    const std::string file = out[0].toStdString();
    EXPECT_EQ(Probe(file, "stream=codec_name,width,height", "v:0"), "ffv1\n202\n160");
    // A framemd5 line holds stream, dts, pts, duration, size and hash. Only the hash is kept,
    // because timestamps can differ between containers while the pixels are equal. Header lines
    // start with # and are skipped, as is the empty last line.
    auto hashes = [](const std::string& command) {
        QStringList h;
        for (const QString& line : QString::fromStdString(RunCommand(command)).split('\n'))
            if (!line.startsWith('#') && line.count(',') >= 5)
                h << line.section(',', 5).trimmed();
        return h;
    };
    const QStringList ours = hashes("ffmpeg -v error -i " + ShellQuote(file) + " -f framemd5 -");
    const QStringList tool = hashes("ffmpeg -v error -i " + ShellQuote(source) +
                                    " -vf crop=202:160:40:20 -pix_fmt yuv420p -f framemd5 -");
    // One second at 25 pictures. This also stops two empty lists, left by failed commands, from
    // passing as equal.
    ASSERT_EQ(ours.size(), 25);
    EXPECT_EQ(ours, tool);
}

TEST_F(EditConversion, AQuarterTurnStandsThePictureUpright) {
    // Left half red, right half blue: turned clockwise, red on top, blue below.
    const std::string source = MakeMedia(
        "editconv-halves.mkv", "-f lavfi -i color=c=blue:size=640x360:rate=25:duration=1 "
                               "-vf drawbox=x=0:y=0:w=320:h=360:color=red:t=fill -c:v mpeg4 -q:v 2");
    Add({source});
    Task(0).Rotation = 90;
    const QStringList out = Convert();
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(Probe(out[0].toStdString(), "stream=width,height", "v:0"), "360\n640");
    const QImage f = Frame(out[0]);
    ASSERT_EQ(f.size(), QSize(360, 640));
    // The colours meet at row 320, so rows 100 and 540 lie well inside each half. A turn the other
    // way would put blue on top. The limits of 200 and 60 allow for lossy coding.
    for (int x : {20, 180, 340}) {
        EXPECT_GT(qRed(f.pixel(x, 100)), 200) << x;
        EXPECT_LT(qBlue(f.pixel(x, 100)), 60) << x;
        EXPECT_GT(qBlue(f.pixel(x, 540)), 200) << x;
        EXPECT_LT(qRed(f.pixel(x, 540)), 60) << x;
    }
}

TEST_F(EditConversion, ATurnedSourceComesOutAsTheCropDialogShowsIt) {
    // What the crop dialog stores for the shown top half mirrored left to right, which its
    // result view shows white on the left and blue on the right.
    Add({TurnedQuarters()});
    TTask& t = Task(0);
    ASSERT_EQ(t.SrcRotation, 270);
    t.CropOn = true;
    t.CropLeft = 160, t.CropTop = 0, t.CropRight = 320, t.CropBottom = 180;
    t.CropRect = {160, 320, 0, 180};
    t.FlipA = true;
    const QStringList out = Convert();
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(Probe(out[0].toStdString(), "stream=width,height", "v:0"), "180\n160");
    const QImage f = Frame(out[0]);
    ASSERT_EQ(f.size(), QSize(180, 160));
    EXPECT_EQ(std::string{Colour(f.pixel(45, 80))} + Colour(f.pixel(135, 80)), "wb");
}

TEST_F(EditConversion, AnEffectAreaChangesOnlyItsPartEvenAfterACrop) {
    Add({Colours("area", "640x360", 1)});
    TTask& t = Task(0);
    t.FxGray = -255;
    // The 320 stands third here, not second as in CropRect.
    t.EffectArea = {0, 0, 320, 360}; // the source's left half
    t.CropOn = true;
    // The area is given in source coordinates: its edge at 320 lands at 320 - 160 = 160 in the
    // output, which is 640 - 160 = 480 wide.
    t.CropRect = {160, 640, 0, 360}; // the output starts a quarter in: its first 160 columns
    const QStringList out = Convert();
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(Probe(out[0].toStdString(), "stream=width,height", "v:0"), "480\n360");
    const QImage f = Frame(out[0]);
    ASSERT_EQ(f.size(), QSize(480, 360));
    int greyInside = 0, colourOutside = 0, samples = 0;
    // Eight rows (20 to 300) by seven columns (10 to 130) must all be grey. Columns 130 to 180 are
    // left out around the edge at 160, where coding may blend the two parts.
    for (int y = 20; y < 340; y += 40) {
        for (int x = 10; x < 150; x += 20)
            greyInside += IsGrey(f.pixel(x, y));
        for (int x = 180; x < 470; x += 20) {
            colourOutside += !IsGrey(f.pixel(x, y));
            ++samples;
        }
    }
    EXPECT_EQ(greyInside, 8 * 7);
    // Of the 8 x 15 = 120 samples, more than 90 must show colour; the rest is leeway for greyish
    // spots in the test pattern.
    EXPECT_GT(colourOutside, samples * 3 / 4);
}

TEST_F(EditConversion, TwoOldFilmConversionsAt1080pSideBySide) {
    Add({Colours("film-a", "1920x1080", 0.6), Colours("film-b", "1920x1080", 0.6)});
    for (int i = 0; i < 2; ++i) {
        Task(i).FxOldFilm = 10;
        Task(i).FxNoise = 0;
    }
    const QStringList out = Convert();
    ASSERT_EQ(out.size(), 2);
    // Each output is checked for itself, so one good conversion cannot hide a bad one beside it.
    for (const QString& file : out) {
        EXPECT_EQ(Probe(file.toStdString(), "stream=width,height", "v:0"), "1920\n1080");
        const auto [u, v] = Chroma(file);
        // Saturation 5 of 256: all but grey.
        EXPECT_NEAR(u, 128, 3);
        EXPECT_NEAR(v, 128, 3);
    }
}

void ExpectSamePictures(const TWholeAndPieces& r, int pictures) {
    EXPECT_FALSE(r.cut[0]);
    EXPECT_TRUE(r.cut[1]);
    ASSERT_EQ(r.frames[0].size(), pictures);
    ASSERT_EQ(r.frames[1].size(), pictures);
    for (int i = 0; i < pictures; ++i)
        ASSERT_EQ(r.frames[1][i].toStdString(), r.frames[0][i].toStdString()) << "picture " << i;
}

// A long task with an effect converts in pieces, each drawing at its pictures' times in the
// whole file: the old film's moving texture lands as in the conversion made whole.
TEST_F(EditConversion, OldFilmInPiecesIsDrawnAsInTheWholeConversion) {
    const TWholeAndPieces r = ConvertWholeThenInPieces(Colours("film-pieces", "320x240", 12), [](TTask& t) {
        t.FxOldFilm = 10;
        t.FxNoise = 0; // the grain is random
    });
    ExpectSamePictures(r, 300);
}

// A trimmed task starting between two pictures: its pieces give the trimmed whole conversion.
TEST_F(EditConversion, ATrimmedTaskInPiecesIsTheTrimmedWholeConversion) {
    const TWholeAndPieces r = ConvertWholeThenInPieces(Colours("trim-pieces", "320x240", 12), [](TTask& t) {
        t.TrimOn = true;
        t.TrimStartUs = 1230000;
        t.TrimEndUs = 10500000;
    });
    ExpectSamePictures(r, 232);
}

} // namespace
