// Subtitles through the real main window: a file chosen with "Add subtitle" or an MKV's own
// stream, burnt into converted outputs (checked by decoding the outputs' frames with ffmpeg),
// extracted before the preview, and the extraction's failures and file keys.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTest>
#include <thread>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "TestMedia.h"
#include "core/ProbeText.h"
#include "core/Settings.h"
#include "dialogs/SubtitleWaitDialog.h"
#include "platform/IniFile.h"
#include "player/PreviewWindow.h"
#include "subtitles/SubtitlePreparation.h"

namespace {

using ravel::test::MakeMedia;
using ravel::test::Probe;
using ravel::test::RunCommand;
using ravel::test::ShellQuote;

// The scale filter in InkAt and the pictures' size are written out as 320 by 240 in their strings,
// so a change here has to be made there too.
constexpr int kW = 320, kH = 240;
// A flat, dark picture: anything bright in the frame is subtitle text.
const char kPicture[] = "-f lavfi -i color=c=0x203040:size=320x240:rate=25:duration=6 "
                        "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=6";

// Writes the text unchanged, with its own line ends, and returns the full path for use on a
// command line. Opening with WriteOnly empties an existing file, so a rerun leaves no tail of a
// longer old text.
std::string WriteText(const std::string& name, const std::string& text) {
    const std::string path = std::string(RAVEL_TEST_MEDIA_DIR) + "/" + name;
    // QFile does not create folders, so the media folder has to exist before the open.
    QDir().mkpath(QStringLiteral(RAVEL_TEST_MEDIA_DIR));
    QFile f(QString::fromStdString(path));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), qint64(text.size()));
    return path;
}

// Builds an ASS script with two cues, at 1 to 2 and 3 to 4 seconds. PlayResY equals the picture's
// height, so the font size counts in picture pixels, and alignment 2 puts the white text at the
// bottom centre, inside the band that InkAt measures. Text is the last field of a Dialogue line,
// so a comma in it does no harm.
std::string Script(const std::string& first, const std::string& second) {
    return "[Script Info]\nScriptType: v4.00+\nPlayResY: 240\n\n[V4+ Styles]\n"
           "Format: Name, Fontname, Fontsize, PrimaryColour, Bold, Alignment\n"
           "Style: Default,Arial,24,&H00FFFFFF,0,2\n\n[Events]\n"
           "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
           "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,," +
           first + "\nDialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,," + second + "\n";
}

// An MKV of the flat picture with the script as its subtitle stream 2 (after video and audio).
std::string MkvWithScript(const std::string& name, const std::string& script) {
    // The explicit maps fix the order as video 0, audio 1, subtitle 2; the tests rely on that
    // number.
    const std::string ass = WriteText(name + ".ass", script);
    return MakeMedia(name + ".mkv", std::string(kPicture) + " -i " + ShellQuote(ass) +
                                        " -map 0:v -map 1:a -map 2:s -c:v mpeg4 -q:v 3 -c:a aac -c:s ass");
}

// How many pixels of the frame at time t differ clearly from the flat picture, inside the
// subtitle band (the lowest 15% of the picture) and above it.
struct TInk {
    int band = 0, above = 0;
};

// Decodes one frame as raw grey, one byte per pixel, so a good result is exactly 320 x 240 = 76800
// bytes.
TInk InkAt(const QString& file, double t) {
    const std::string raw = RunCommand("ffmpeg -nostdin -v error -ss " + std::to_string(t) + " -i " +
                                       ShellQuote(file.toStdString()) +
                                       " -frames:v 1 -vf scale=320:240 -f rawvideo -pix_fmt gray -");
    TInk ink;
    // A missing frame must be reported as a failure of its own: the empty ink returned here would
    // otherwise pass as "no text" in the checks between cues.
    if (raw.size() != size_t(kW * kH)) {
        ADD_FAILURE() << "no frame at " << t << " in " << file.toStdString();
        return ink;
    }
    // 0.85 x 240 gives row 204, so rows 204 to 239 are the band and row 203 still counts as above
    // it.
    const int bandTop = int(0.85 * kH);
    // The background is taken from the frame itself, at column 10 of row 10, well away from the
    // text. Encoding and colour conversion may shift the grey value, so a fixed number would be
    // fragile.
    const auto background = uint8_t(raw[size_t(kW * 10 + 10)]);
    // The bytes go through uint8_t because char may be signed, and a bright 200 would then read as
    // -56. The margin of 60 grey levels keeps compression noise from being counted as text.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (std::abs(int(uint8_t(raw[size_t(y * kW + x)])) - background) > 60)
                ++(y >= bandTop ? ink.band : ink.above);
    return ink;
}

// Counts the windows of class T shown while it lives, and closes them when told to.
template <class T> class TWindowWatch : public QObject {
public:
    // Installed on the application object, the filter sees the events of every widget, so it
    // catches windows the test has no pointer to. T needs its own Q_OBJECT for the cast and must
    // derive from QDialog for reject.
    explicit TWindowWatch(bool close = false) : close_(close) { qApp->installEventFilter(this); }
    ~TWindowWatch() override { qApp->removeEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* w = qobject_cast<T*>(watched)) {
                // Counts Show events, so one window shown twice counts as two.
                ++shown;
                // The Show event arrives while the window is still being opened. Queuing the
                // reject delays it until the event loop runs, when the window is up and can be
                // closed normally.
                if (close_)
                    QMetaObject::invokeMethod(w, &QDialog::reject, Qt::QueuedConnection);
            }
        // Returning false lets the event go on to its window; the watch only observes.
        return false;
    }

private:
    bool close_;
};

class SubtitleBurn : public ravel::test::TMainWindowTest {
protected:
    void SetUp() override {
        // The window has to exist before the settings and the run are adjusted below.
        StartWindow();
        platform::IniWriteString(SettingsFile(), "Setup", "Sound", "0");
        // A fresh folder for each test lets Convert take the single file in it as its result. The
        // path ends in a slash, because file names are appended to it directly.
        output = QString::fromStdString(ravel::test::FreshDir("subburn_out_" + ravel::test::TestName()));
        SetOutputFolder(output);
        window->Run().SetDoneAction(daNone);
    }

    // Selects the MP4 profile by its name, imports one file through a replaced file chooser and
    // makes the new row current. The lambda holds its own copy of the path list, so it stays valid
    // after this method returns.
    void Add(const std::string& file) {
        const TProfileTable& table = window->Catalogue().Table();
        for (int i = 0; i < int(table.size()); ++i)
            if (table[size_t(i)].Name == QLatin1String("MP4 Video (H.264, AAC)"))
                window->Catalogue().UseProfile(i);
        // The count before the import is also the index of the new row: with one task present, the
        // new one is row 1.
        const int before = Tasks().Count();
        const QStringList paths{QString::fromStdString(file)};
        window->Importer().OpenFilesDialog = [paths] { return paths; };
        window->Importer().ImportFiles({}, false);
        ASSERT_EQ(Tasks().Count(), before + 1);
        Tasks().SetCurrentIndex(before);
        Task(before).Checked = true;
    }

    // Picks the row's subtitle entry through the row's choice list.
    void ChooseSubtitle(int row, int entry) {
        // Rows are 104 pixels apart, so with no scrolling row 0 is clicked at y 100 and row 1 at y
        // 204. A change to the row layout has to be followed here.
        const QPoint at(350, 104 * row - ScrollBar()->Position() + 100);
        QTest::mouseClick(Rows(), Qt::LeftButton, {}, at);
        auto* list = ravel::test::Child<QListWidget>(window.get(), "trackChoice");
        ASSERT_TRUE(list->isVisible());
        // An item view takes mouse events on its viewport, and visualItemRect is in viewport
        // coordinates, so the click goes there and not to the list itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(entry)).center());
    }

    // Convert, and wait for the run to end; the only output file.
    QString Convert() {
        // qWaitFor tests its condition before it waits, so the run must have left the idle state
        // by the time the click returns; otherwise the wait would end at once.
        QTest::mouseClick(Button("convertButton"), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([this] { return window->Run().Idle(); }, 120000));
        // Lists every file, not just the expected type, so a leftover or a second output fails the
        // count.
        const QStringList files = QDir(output).entryList(QDir::Files);
        EXPECT_EQ(files.size(), 1) << files.join(' ').toStdString();
        return files.isEmpty() ? QString() : output + files.first();
    }

    // Checks text in the band at the cue times and nowhere else.
    void ExpectTextOnlyAtCues(const QString& file, const std::vector<double>& on,
                              const std::vector<double>& off) {
        // At a cue time more than 30 pixels of the band must differ, and none above it. Text that
        // is drawn but misplaced therefore fails as well.
        for (double t : on) {
            const TInk ink = InkAt(file, t);
            EXPECT_GT(ink.band, 30) << "no text at " << t;
            EXPECT_EQ(ink.above, 0) << "above the band at " << t;
        }
        // Between cues the whole picture must be flat, which catches cues that start early or stay
        // too long.
        for (double t : off) {
            const TInk ink = InkAt(file, t);
            EXPECT_EQ(ink.band + ink.above, 0) << "text at " << t;
        }
    }

    // Lists finished scripts only. Tests that look for partial files list the same folder without
    // the filter.
    QStringList ExtractedScripts() const {
        return QDir(data + "Subtitle").entryList({"*.ass"}, QDir::Files, QDir::Name);
    }

    QString output;
};

TEST_F(SubtitleBurn, SubRipFileIsBurntInOnlyAtCueTimes) {
    const std::string clip =
        MakeMedia("subburn-flat.mkv", std::string(kPicture) + " -c:v mpeg4 -q:v 3 -c:a aac");
    // CR LF line ends and characters outside ASCII take the SubRip reader beyond the plainest
    // input.
    const std::string srt =
        WriteText("subburn-two.srt", "1\r\n00:00:01,000 --> 00:00:02,000\r\nHELLO 你好\r\n\r\n"
                                     "2\r\n00:00:03,000 --> 00:00:04,000\r\nSECOND\r\n");
    Add(clip);
    // The last entry of the track list is "Add subtitle", and choosing it calls this chooser. It
    // must be replaced before ChooseSubtitle clicks.
    window->TaskListView().OpenSubtitleDialog = [srt] { return QString::fromStdString(srt); };
    ChooseSubtitle(0, int(Task(0).SubtitleTracks.size()) - 1);
    ASSERT_TRUE(Task(0).SubtitleCues);
    // The cues of a chosen file are loaded when it is chosen, before any run.
    ASSERT_EQ(Task(0).SubtitleCues->size(), 2u);

    const QString out = Convert();
    ASSERT_FALSE(out.isEmpty());
    // 1.2 and 1.9 lie near both ends of the first cue and 3.5 inside the second; 0.5, 2.5 and 4.6
    // lie before, between and after them.
    ExpectTextOnlyAtCues(out, {1.2, 1.9, 3.5}, {0.5, 2.5, 4.6});
}

// A long task cut into pieces: each piece draws the cues of its own stretch of the source.
TEST_F(SubtitleBurn, ASubtitleIsBurntIntoEveryPieceAtItsCueTimes) {
    platform::IniWriteString(SettingsFile(), "Setup", "Chunks", "3");
    // At 25 frames per second, -g 25 puts a key frame at least once a second, which gives the
    // source many places to be cut.
    const std::string clip = MakeMedia("subburn-flat12.mkv",
                                       "-f lavfi -i color=c=0x203040:size=320x240:rate=25:duration=12 "
                                       "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=12 "
                                       "-c:v mpeg4 -q:v 3 -g 25 -c:a aac");
    // The cues are spread over the 12 seconds, so that pieces after the first also have text to
    // draw.
    const std::string srt = WriteText("subburn-pieces.srt", "1\n00:00:01,000 --> 00:00:02,000\nONE\n\n"
                                                            "2\n00:00:06,200 --> 00:00:07,000\nTWO\n\n"
                                                            "3\n00:00:09,500 --> 00:00:10,500\nTHREE\n");
    Add(clip);
    window->TaskListView().OpenSubtitleDialog = [srt] { return QString::fromStdString(srt); };
    ChooseSubtitle(0, int(Task(0).SubtitleTracks.size()) - 1);
    ASSERT_TRUE(Task(0).SubtitleCues);

    const QString work = data + "ChunkVideo/";
    // Remembers whether a plan file was seen at any poll. Without it the test would also pass for
    // a task converted in one go, which proves nothing about pieces.
    bool cut = false;
    QTest::mouseClick(Button("convertButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The flag is gathered with |= while the run is going, so it stays set even if the
            // plan file is gone by the end.
            cut |= !QDir(work).entryList({QStringLiteral("*.plan")}, QDir::Files).isEmpty();
            return window->Run().Idle();
        },
        120000));
    EXPECT_TRUE(cut);
    ASSERT_TRUE(Task(0).Done);
    const QStringList files = QDir(output).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    // A piece that counted cue times from its own start would draw TWO at the wrong place: it must
    // be there at 6.5 and not at 5.5 or 8.0.
    ExpectTextOnlyAtCues(output + files[0], {1.3, 6.5, 9.8, 10.3}, {0.5, 3.0, 5.5, 8.0, 11.2});
}

TEST_F(SubtitleBurn, TrimmedSourceKeepsItsCuesOnTheirPictures) {
    const std::string clip =
        MakeMedia("subburn-flat.mkv", std::string(kPicture) + " -c:v mpeg4 -q:v 3 -c:a aac");
    const std::string srt = WriteText("subburn-late.srt", "1\n00:00:03,000 --> 00:00:04,000\nLATE\n");
    Add(clip);
    window->TaskListView().OpenSubtitleDialog = [srt] { return QString::fromStdString(srt); };
    ChooseSubtitle(0, int(Task(0).SubtitleTracks.size()) - 1);
    // The trim keeps source seconds 2 to 5, given in microseconds, so the output lasts 3 seconds
    // and every probe time below falls inside it.
    Task(0).TrimOn = true;
    Task(0).TrimStartUs = 2000000;
    Task(0).TrimEndUs = 5000000;

    const QString out = Convert();
    ASSERT_FALSE(out.isEmpty());
    // Source seconds 3 to 4 are the output's 1 to 2.
    ExpectTextOnlyAtCues(out, {1.3, 1.8}, {0.4, 2.5});
}

TEST_F(SubtitleBurn, MkvScriptStreamIsExtractedOnceAndBurntIn) {
    // The first line carries a bold override and an ASS line break, the second an italic override,
    // so the cues show how such codes are treated.
    const std::string mkv = MkvWithScript("subburn-ass", Script("{\\b1}Bold\\NLINES", "{\\i1}again"));
    Add(mkv);
    TTask& task = Task(0);
    ASSERT_EQ(task.SubtitleTracks.size(), 3) << task.SubtitleTracks.join('|').toStdString();
    // The entry's place in the list and its stream number differ: entry 1, after "Disabled", is
    // stream 2, because video and audio come first.
    EXPECT_EQ(EntryStreamNumber(task.SubtitleTracks[1], -1), 2);
    ChooseSubtitle(0, 1);
    EXPECT_EQ(task.SubtitleIndex, 1);

    QString out;
    {
        // The block limits this watch to the run, so the one wait window counted belongs to its
        // extraction.
        TWindowWatch<TSubtitleWaitDialog> wait;
        out = Convert();
        EXPECT_EQ(wait.shown, 1);
    }
    ASSERT_TRUE(task.SubtitleCues);
    ASSERT_EQ(task.SubtitleCues->size(), 2u);
    // The override is gone from the cue's text and the break has become CR LF.
    EXPECT_EQ(task.SubtitleCues->front().Text, "Bold\r\nLINES");
    const QStringList scripts = ExtractedScripts();
    ASSERT_EQ(scripts.size(), 1);
    // The script's name starts with the whole source name, extension included, and goes on with
    // more that tells sources apart.
    EXPECT_TRUE(scripts[0].startsWith("subburn-ass.mkv.")) << scripts[0].toStdString();
    EXPECT_EQ(QDir(data + "Subtitle").entryList(QDir::Files).size(), 1); // no part file left
    ASSERT_FALSE(out.isEmpty());
    ExpectTextOnlyAtCues(out, {1.5, 3.5}, {0.5, 2.5, 4.5});

    // The script is reused: no second extraction (no wait window) before the preview.
    task.SubtitleCues.reset();
    task.Done = false;
    TWindowWatch<TSubtitleWaitDialog> wait;
    // Passing true has the preview closed as soon as its events are handled, so nobody has to
    // dismiss it.
    TWindowWatch<TPreviewWindow> preview(true);
    QTest::mouseClick(Rows(), Qt::LeftButton, {}, QPoint(70, 50)); // the row's picture
    EXPECT_EQ(wait.shown, 0);
    EXPECT_EQ(preview.shown, 1);
    // The cues were reset above, so finding them here shows that the preview path loaded them
    // again from the script on disk.
    ASSERT_TRUE(task.SubtitleCues);
    EXPECT_EQ(task.SubtitleCues->size(), 2u);
}

TEST_F(SubtitleBurn, BitmapStreamCannotBecomeText) {
    // A DVD subtitle picture muxed by spumux, carried into an MKV.
    const std::string dir = ravel::test::FreshDir("subburn_bitmap");
    const std::string png = dir + "sub.png", xml = dir + "spu.xml",
                      mpg = MakeMedia("subburn-dvd.mpg", "-f lavfi -i testsrc2=size=320x240:rate=25:"
                                                         "duration=2 -c:v mpeg2video -f dvd");
    // Every tool's exit code is asserted, so a missing or failing tool shows at its own step and
    // not later as a puzzling subtitle error.
    int rc = 0;
    RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i color=c=white:s=100x30 -frames:v 1 -pix_fmt rgba " +
                   ShellQuote(png),
               &rc);
    ASSERT_EQ(rc, 0);
    QFile spu(QString::fromStdString(xml));
    ASSERT_TRUE(spu.open(QIODevice::WriteOnly));
    spu.write(("<subpictures><stream><spu start=\"00:00:00.50\" end=\"00:00:01.50\" image=\"" + png +
               "\" force=\"yes\"/></stream></subpictures>")
                  .c_str());
    // Closing flushes the XML to disk before spumux reads it; the object itself lives until the
    // test ends.
    spu.close();
    const std::string muxed = dir + "with-spu.mpg";
    RunCommand("spumux " + ShellQuote(xml) + " < " + ShellQuote(mpg) + " > " + ShellQuote(muxed) +
                   " 2>/dev/null",
               &rc);
    ASSERT_EQ(rc, 0);
    const std::string mkv = dir + "bitmap.mkv";
    // Stream copy keeps the subtitle as pictures; any conversion here would defeat the test.
    RunCommand("ffmpeg -nostdin -v error -y -i " + ShellQuote(muxed) + " -map 0:v -map 0:s -c copy " +
                   ShellQuote(mkv),
               &rc);
    ASSERT_EQ(rc, 0);
    // Confirms that the file really holds a bitmap stream before the window is tested with it.
    ASSERT_EQ(Probe(mkv, "stream=codec_name", "s"), "dvd_subtitle");

    Add(mkv);
    ASSERT_EQ(Task(0).SubtitleTracks.size(), 3);
    ChooseSubtitle(0, 1);
    // Before the preview: the message, and no preview.
    ravel::test::TMessageAnswerer answer(TMessageDialog::ResultOK);
    {
        TWindowWatch<TPreviewWindow> preview(true);
        QTest::mouseClick(Rows(), Qt::LeftButton, {}, QPoint(70, 50));
        EXPECT_EQ(answer.texts, QStringList{"Subtitle is load failed."});
        EXPECT_EQ(preview.shown, 0);
    }

    // Before a run: the message, and the run does not start.
    QTest::mouseClick(Button("convertButton"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([this] { return window->Run().Idle(); }, 30000));
    // The answerer lives through both attempts and collects their texts, so the list holds the
    // preview's message first and the run's second.
    EXPECT_EQ(answer.texts, (QStringList{"Subtitle is load failed.", "Subtitle is load failed."}));
    EXPECT_TRUE(QDir(output).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(data + "Subtitle").entryList(QDir::Files).isEmpty()); // nothing half written
    // A refused run must leave the window ready for another try.
    EXPECT_TRUE(Button("convertButton")->isEnabled());
}

TEST_F(SubtitleBurn, ExtractedScriptsAreKeyedByPathSizeAndTime) {
    // Both copies get the same file name, clip.mkv, so only the folder can keep their scripts
    // apart.
    const std::string a = ravel::test::FreshDir("subburn_key_a"), b = ravel::test::FreshDir("subburn_key_b");
    // QFile::copy refuses to overwrite, so the target is removed first; that is what allows the
    // later replacement under the same name.
    auto place = [](const std::string& from, const std::string& to) {
        QFile::remove(QString::fromStdString(to));
        ASSERT_TRUE(QFile::copy(QString::fromStdString(from), QString::fromStdString(to)));
    };
    place(MkvWithScript("subburn-key1", Script("from A", "A two")), a + "clip.mkv");
    place(MkvWithScript("subburn-key2", Script("from B", "B two")), b + "clip.mkv");
    TSubtitlePreparation& prep = window->Subtitles();

    Add(a + "clip.mkv");
    Add(b + "clip.mkv");
    // The index is set directly, without the choice list, because this test is about PrepareTask
    // alone.
    for (int i = 0; i < 2; ++i)
        Task(i).SubtitleIndex = 1;
    ASSERT_TRUE(prep.PrepareTask(Task(0)));
    ASSERT_TRUE(prep.PrepareTask(Task(1)));
    // If the key ignored the folder, the second task would get "from A" as well.
    EXPECT_EQ(Task(0).SubtitleCues->front().Text, "from A");
    EXPECT_EQ(Task(1).SubtitleCues->front().Text, "from B");
    EXPECT_EQ(ExtractedScripts().size(), 2);

    // The source is replaced by another file of that name: its subtitles are extracted anew.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    place(MkvWithScript("subburn-key3", Script("edited", "longer second")), a + "clip.mkv");
    QFile touched(QString::fromStdString(a + "clip.mkv"));
    // ReadWrite keeps the contents, where WriteOnly would empty the file. setFileTime needs the
    // file to be open.
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime));
    touched.close();
    // The task still holds the cues of the old file, so PrepareTask must notice the change and
    // replace them.
    ASSERT_TRUE(prep.PrepareTask(Task(0)));
    EXPECT_EQ(Task(0).SubtitleCues->front().Text, "edited");
    // The script of the replaced source stays in the folder: two from before and one new make
    // three.
    EXPECT_EQ(ExtractedScripts().size(), 3);
}

TEST_F(SubtitleBurn, StreamHundredIsFoundByItsNumber) {
    // Video, 99 filler subtitle streams, and the wanted one as stream 100.
    const std::string filler = WriteText("subburn-filler.srt", "1\n00:00:00,000 --> 00:00:01,000\nfiller\n");
    const std::string wanted = WriteText("subburn-wanted.srt", "1\n00:00:00,500 --> 00:00:01,500\nhundred\n");
    std::string maps = " -map 0:v";
    // Video is stream 0 and the filler is mapped 99 times as streams 1 to 99, so the next map
    // becomes stream 100.
    for (int i = 0; i < 99; ++i)
        maps += " -map 1:s";
    maps += " -map 2:s";
    const std::string mkv =
        MakeMedia("subburn-hundred.mkv", "-f lavfi -i color=c=black:size=160x120:rate=10:duration=2 -i " +
                                             ShellQuote(filler) + " -i " + ShellQuote(wanted) + maps +
                                             " -c:v mpeg4 -c:s srt");
    Add(mkv);
    TTask& task = Task(0);
    ASSERT_EQ(task.SubtitleTracks.size(), 102); // "Disabled", 100 streams, "Add subtitle"
    // There is no audio here, so entry and stream numbers agree. Checking 100 and 9 covers numbers
    // of three digits and of one.
    EXPECT_EQ(EntryStreamNumber(task.SubtitleTracks[100], -1), 100) << task.SubtitleTracks[100].toStdString();
    EXPECT_EQ(EntryStreamNumber(task.SubtitleTracks[9], -1), 9);
    task.SubtitleIndex = 100;
    ASSERT_TRUE(window->Subtitles().PrepareTask(task));
    ASSERT_EQ(task.SubtitleCues->size(), 1u);
    // Being off by one stream would give "filler" instead.
    EXPECT_EQ(task.SubtitleCues->front().Text, "hundred");
}

// The second argument is what comes back when an entry has no number. An entry without a comma,
// such as "Language 12", gives its trailing number, while "broken," has nothing after its comma
// and gives -1.
TEST(SubtitleEntries, StreamNumberIsTheNumberAfterTheLastComma) {
    const struct {
        const char* entry;
        int number;
    } cases[] = {
        {"English,2", 2},
        {"English,AC3,48KHz,2ch,1          1", 1}, // a DVD entry: the index padded after blanks
        {"Director's cut, part 1,100", 100},       // a title with commas
        {"  aac, 44100 Hz, stereo,7", 7},
        {"Language 12", 12}, // a placeholder without a description
        {"Subtitle 3", 3},
        {"Disabled", -1},
        {"Add subtitle", -1},
        {"None", -1},
        {"broken,", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EntryStreamNumber(QString::fromLatin1(c.entry), -1), c.number) << c.entry;

    QStringList audio, subtitles;
    // The video line must appear in neither list. In the others the language code becomes a name
    // and the stream number goes to the end after a comma, the form EntryStreamNumber reads back.
    ParseStreamDescriptions("  Stream #0, 1/25: Video: h264\r\n"
                            "  Stream #12(eng), 1/1000: Audio: aac (LC), 48000 Hz, stereo, fltp\r\n"
                            "  Stream #104(fre), 1/1000: Subtitle: ass\r\n",
                            audio, subtitles);
    // The profile in brackets and the sample format are dropped from the audio entry, while codec,
    // rate and channels stay.
    EXPECT_EQ(audio, QStringList{"English aac, 48000 Hz, stereo,12"});
    EXPECT_EQ(subtitles, QStringList{"French,104"});
}

} // namespace
