/*
 * Writes GIF pictures and a short sound with the art functions, then reads them back through
 * readers that share no code with the writers: Qt's GIF plugin and ffprobe. The GIF tests go from
 * QImage to a file in a fresh folder and back to pixels. The last test writes nothing: it opens
 * the files already lying under RAVEL_PROGRAM_DIR, so these must be built before it runs. Tests
 * that use Qt images call App first, which sets up the one application object they share.
 */
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QRandomGenerator>
#include <cmath>

#include <gtest/gtest.h>

#include "GifWriter.h"
#include "Sound.h"
#include "TestMedia.h"

namespace {

// The platform has to be chosen before the application is constructed, since Qt reads the variable
// then. argc and argv are static because QGuiApplication keeps referring to them for its whole
// life. The object is never deleted.
QGuiApplication& App() {
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "artgen-test";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

// A frame that cannot be decoded ends the loop, so damage shows as a shorter result, which the
// callers catch by comparing counts. Frames are brought to RGB32, the format of the source images,
// so that their pixels compare directly.
std::vector<QImage> ReadGif(const QString& path, std::vector<int>* delays = nullptr) {
    QImageReader reader(path, "gif");
    std::vector<QImage> frames;
    for (int i = 0; i < reader.imageCount(); ++i) {
        QImage img = reader.read();
        if (img.isNull())
            break;
        frames.push_back(img.convertToFormat(QImage::Format_RGB32));
        // Asked after read(), so the delay belongs to the frame just taken.
        if (delays)
            delays->push_back(reader.nextImageDelay());
    }
    return frames;
}

// Frames whose colours all fit the palette come back exactly, whatever the LZW code
// widths and dictionary resets the content needs.
TEST(GifWriter, FramesRoundTripThroughQtsReader) {
    App();
    struct Case {
        const char* what;
        int w, h, colours;
    };
    // The noise case has 300 x 200 = 60000 random pixels, far more than the 4096 codes a GIF
    // dictionary can hold, so it has to be started anew within a frame.
    for (const Case c : {Case{"flat", 40, 10, 1}, Case{"bands", 331, 10, 12}, Case{"one pixel", 1, 1, 1},
                         Case{"noise fills the dictionary", 300, 200, 256}, Case{"odd size", 97, 13, 90}}) {
        SCOPED_TRACE(c.what);
        QRandomGenerator rng(42);
        std::vector<QRgb> palette;
        // Red is i itself, so no two entries are equal and a wrong palette index always shows as a
        // wrong colour.
        for (int i = 0; i < c.colours; ++i)
            palette.push_back(qRgb(i, (i * 7) % 256, 255 - i));
        std::vector<art::GifFrame> frames;
        for (int f = 0; f < 3; ++f) {
            QImage img(c.w, c.h, QImage::Format_RGB32);
            // Bands are 7 pixels wide and shift by one colour per row and per frame. With 12
            // colours, x = 14, y = 3 in frame 1 takes entry (2 + 3 + 1) % 12 = 6.
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    img.setPixel(x, y,
                                 palette[c.colours == 256 ? rng.bounded(256) : (x / 7 + y + f) % c.colours]);
            frames.push_back({img, 3 + f});
        }
        const QString path = QString::fromStdString(ravel::test::FreshDir("gif")) + "t.gif";
        ASSERT_TRUE(art::WriteGif(path, frames));
        std::vector<int> delays;
        const std::vector<QImage> back = ReadGif(path, &delays);
        ASSERT_EQ(back.size(), frames.size());
        for (size_t i = 0; i < back.size(); ++i) {
            const QImage& want = frames[i].image;
            ASSERT_EQ(back[i].size(), want.size());
            // Mismatches are counted and the first position kept, so a broken frame gives one
            // message instead of one per pixel.
            int bad = 0;
            QPoint first;
            for (int y = 0; y < want.height(); ++y)
                for (int x = 0; x < want.width(); ++x)
                    if (back[i].pixel(x, y) != want.pixel(x, y) && bad++ == 0)
                        first = QPoint(x, y);
            EXPECT_EQ(bad, 0) << "frame " << i << " first at " << first.x() << "," << first.y();
            // GifFrame holds hundredths of a second and Qt reports milliseconds: 3, 4 and 5 come
            // back as 30, 40 and 50.
            EXPECT_EQ(delays[i], 10 * frames[i].delayCs);
        }
    }
}

// Red follows x and green follows y, so the 256 x 64 pixels have 16384 different colours, while a
// GIF palette holds 256. An exact round trip is impossible here.
TEST(GifWriter, ManyColoursAreMappedToNearOnes) {
    App();
    QImage img(256, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 256; ++x)
            img.setPixel(x, y, qRgb(x, y * 4, (x + y) % 256));
    const QString path = QString::fromStdString(ravel::test::FreshDir("gif2")) + "g.gif";
    ASSERT_TRUE(art::WriteGif(path, {{img, 5}}));
    const std::vector<QImage> back = ReadGif(path);
    ASSERT_EQ(back.size(), 1u);
    double err = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 256; ++x) {
            const QRgb a = img.pixel(x, y), b = back[0].pixel(x, y);
            err +=
                std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    // The mean difference per colour channel, on the scale of 0 to 255. An average lets single
    // pixels be further off.
    EXPECT_LT(err / (256 * 64 * 3), 12.0);
}

TEST(Chime, IsAShortUnclippedSoundThatEndsInSilence) {
    const std::vector<int16_t> s = art::Chime(44100);
    ASSERT_GT(s.size(), 44100u / 2);
    EXPECT_LT(s.size(), 44100u * 3);
    // Samples are widened to int before abs, as 32768 does not fit in 16 bits. A peak below 32767
    // means that no sample touches full scale on either side.
    int peak = 0;
    for (int16_t v : s)
        peak = std::max(peak, std::abs(int(v)));
    EXPECT_GT(peak, 16000);
    EXPECT_LT(peak, 32767);
    EXPECT_EQ(s.back(), 0);
    EXPECT_LT(std::abs(int(s.front())), 200);
}

TEST(Chime, WavFileIsReadByFfprobe) {
    const std::string path = ravel::test::FreshDir("wav") + "c.wav";
    ASSERT_TRUE(art::WriteWav(QString::fromStdString(path), art::Chime(44100), 44100));
    EXPECT_EQ(ravel::test::Probe(path, "stream=codec_name,sample_rate,channels"), "pcm_s16le\n44100\n1");
    // 1.25 s at 44100 samples a second is 55125 samples.
    const double seconds = std::stod(ravel::test::Probe(path, "format=duration"));
    EXPECT_NEAR(seconds, 1.25, 0.01);
}

// What the build put into the program folder: windows at their sizes, strips of four frames
// at their controls' sizes, each with its double-density copy, the splash with transparency,
// the animations and the chime.
TEST(ProgramFolder, HoldsEveryPictureAtItsSize) {
    App();
    const QString dir = RAVEL_PROGRAM_DIR "/";
    struct Case {
        const char* file;
        int w, h;
    };
    const Case cases[] = {
        {"Skin/TForm1.png", 1000, 650},
        {"Skin/TForm_Tips.png", 400, 210},
        {"Skin/TForm_saveof.png", 400, 180},
        {"Skin/TForm_wait.png", 358, 85},
        {"Skin/TForm_sub_wait.png", 358, 85},
        {"Skin/TForm_about.png", 500, 330},
        {"Skin/TForm_help.png", 500, 330},
        {"Skin/TForm_Set.png", 650, 540},
        {"Skin/TForm_option.png", 500, 411},
        {"Skin/TForm_INFO.png", 450, 555},
        {"Skin/TForm_play.png", 689, 473},
        {"Skin/TForm_clip.png", 900, 600},
        {"Skin/TForm_crop.png", 900, 600},
        {"Skin/TForm_edit.png", 900, 600},
        {"Skin/TForm_merge.png", 900, 600},
        {"Skin/TForm_download.png", 600, 425},
        {"Skin/TForm_loaddvd.png", 352, 151},
        {"Skin/TForm_havenew.png", 400, 210},
        {"Skin/TForm_nonew.png", 400, 210},
        {"Skin/TForm1.LOGO_IMAGE.png", 753, 473},
        {"Skin/TForm1.Close.png", 4 * 32, 26},
        {"Skin/TForm1.Minimize.png", 4 * 40, 26},
        {"Skin/TForm1.ADD_VIDEO.png", 4 * 151, 64},
        {"Skin/TForm1.run_button.png", 4 * 135, 38},
        {"Skin/TForm1.FORMAT_BUTTON.png", 4 * 237, 40},
        {"Skin/TForm1.list_1.png", 716, 104},
        {"Skin/TForm1.Image_clip.png", 4 * 26, 21},
        {"Skin/TForm1.check_true.png", 18, 18},
        {"Skin/TForm1.GlimScrollBar1.Space.png", 4 * 17, 436},
        {"Skin/TForm1.GlimScrollBar1.Bar.png", 4 * 17, 25},
        {"Skin/TForm_Tips.OK_BUTTON.png", 4 * 80, 23},
        {"Skin/TForm_Tips.Close.png", 4 * 24, 24},
        {"Skin/TForm_help.GuideButton.png", 4 * 239, 50},
        {"Skin/TForm_download.Analyze.png", 4 * 80, 23},
        {"Skin/TForm_download.Download.png", 4 * 80, 23},
        {"Skin/TForm_download.Image_video.png", 130, 100},
        {"Skin/CheckBox.Checked.png", 16, 16},
        {"App_date.dat", 420, 160},
    };
    for (const Case& c : cases) {
        // The format is named because App_date.dat has no picture suffix. A missing file gives a
        // null image of size 0 x 0 and fails the comparison under its own name.
        const QImage img(dir + c.file, "PNG");
        EXPECT_EQ(img.size(), QSize(c.w, c.h)) << c.file;
        // Its copy for screens of twice the density.
        QString twice = c.file;
        twice.insert(twice.lastIndexOf('.'), "@2x");
        EXPECT_EQ(QImage(dir + twice, "PNG").size(), QSize(2 * c.w, 2 * c.h)) << qPrintable(twice);
    }
    const QImage splash(dir + "App_date.dat", "PNG");
    EXPECT_TRUE(splash.hasAlphaChannel());
    EXPECT_EQ(qAlpha(splash.pixel(0, 0)), 0);
    // The middle of the 420 x 160 splash is opaque, while its corner is fully transparent.
    EXPECT_EQ(qAlpha(splash.pixel(210, 80)), 255);

    for (const auto& [file, size] :
         {std::pair{"Load.gif", QSize(331, 10)}, std::pair{"LoadDVD.gif", QSize(48, 48)}}) {
        QImageReader reader(dir + file, "gif");
        EXPECT_TRUE(reader.supportsAnimation()) << file;
        EXPECT_GT(reader.imageCount(), 10) << file;
        EXPECT_EQ(reader.size(), size) << file;
    }
    EXPECT_EQ(ravel::test::Probe((dir + "Complete.wav").toStdString(), "stream=codec_name"), "pcm_s16le");
}

} // namespace
