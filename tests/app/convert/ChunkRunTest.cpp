// One long conversion in pieces, run by the real engine on clips made at test time and
// compared with the same conversion made whole: ffmpeg's framemd5 and ffprobe are the oracles.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sstream>

#include <gtest/gtest.h>

#include "TestMedia.h"
#include "convert/ChunkPlan.h"
#include "convert/ChunkRun.h"
#include "core/Task.h"
#include "ravel/FFEncode.h"
#include "ravel/FFLoad.h"
#include "ravel/Synchronize.h"

namespace {

using ravel::test::MakeMedia;
using ravel::test::RunCommand;
using ravel::test::ShellQuote;

// 60 s of three different pictures (cuts at 20 s and 40 s) with a tone; H.264 with B-frames,
// a key frame every 2 s. gop: x264's extra parameters (open GOPs).
std::string SceneClip(const std::string& name, const std::string& x264Params = "") {
    std::string args =
        "-f lavfi -i testsrc2=size=160x120:rate=25:duration=20 -f lavfi -i smptebars=size=160x120:rate=25:duration=20 "
        "-f lavfi -i testsrc=size=160x120:rate=25:duration=20 -f lavfi -i sine=frequency=440:sample_rate=44100:duration=60 "
        "-filter_complex '[0:v][1:v][2:v]concat=n=3:v=1:a=0[v]' -map '[v]' -map 3:a "
        "-c:v libx264 -preset veryfast -g 50 -c:a aac -ac 2";
    if (!x264Params.empty())
        args += " -x264-params " + x264Params;
    return MakeMedia("chunks-" + name + ".mp4", args);
}

std::string FrameMd5(const QString& file) {
    std::istringstream in(RunCommand("ffmpeg -v error -i " + ShellQuote(file.toStdString()) + " -f framemd5 -"));
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            out += line + "\n";
    return out;
}

std::vector<long long> Column(const QString& file, const std::string& entry) {
    std::istringstream in(RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=" + entry +
                                     " -of csv=p=0 " + ShellQuote(file.toStdString())));
    std::vector<long long> values;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line != "N/A")
            values.push_back(std::atoll(line.c_str()));
    return values;
}

std::string CountedFrames(const QString& file) {
    std::string n = RunCommand("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                               "stream=nb_read_frames -of csv=p=0 " +
                               ShellQuote(file.toStdString()));
    while (!n.empty() && (n.back() == '\n' || n.back() == ','))
        n.pop_back();
    return n;
}

QString Seconds(qint64 us) {
    return QString::number(double(us) / 1e6, 'f', 6);
}

// The joined pieces show as many pictures as the whole conversion at the same times, and
// their decode times only rise across the boundaries.
void ExpectTheWholeConversionsTimes(const QString& joined, const QString& whole) {
    EXPECT_EQ(CountedFrames(joined), CountedFrames(whole));
    std::vector<long long> pts = Column(joined, "pts"), wholePts = Column(whole, "pts");
    std::sort(pts.begin(), pts.end());
    std::sort(wholePts.begin(), wholePts.end());
    EXPECT_EQ(pts, wholePts);
    const std::vector<long long> dts = Column(joined, "dts");
    for (size_t i = 1; i < dts.size(); ++i)
        ASSERT_LT(dts[i - 1], dts[i]) << "at packet " << i;
}

double Duration(const QString& file) {
    return std::atof(ravel::test::Probe(file.toStdString(), "format=duration").c_str());
}

class ChunkRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(ravel::FFLoader().LoadLibs(ravel::EncoderLibs)) << ravel::FFLoader().LastErrorMessage();
    }

    TChunkRun::TSetup Setup(const std::string& source, const std::string& options, const QString& output,
                            int wanted, const QString& work) {
        TChunkRun::TSetup s;
        s.In.FileName = source;
        s.Out.FileName = output.toStdString();
        s.Out.Options = options;
        s.WorkFolder = work;
        s.Parallel = 3;
        s.Threads = 1;
        s.Wanted = wanted;
        s.MinChunkUs = 1000000;
        return s;
    }

    // The same conversion made whole by one encoder task (drawn into as drawing says).
    static QString Whole(const std::string& source, const std::string& options, const QString& output,
                         const TChunkRun::TDrawing& drawing = {}, const std::string& inputOptions = "") {
        ravel::TFFEncoder encoder;
        ravel::TOutputOptions out;
        out.Options = options;
        ravel::TInputOptions in;
        in.Options = inputOptions;
        out.HookBitsPixel = 24;
        if (drawing.Input) {
            out.VideoInputHook = true;
            encoder.OnVideoInputHook = [&drawing](ravel::TCustomEncoder&, ravel::THookInfo& h) {
                h.Update = drawing.Input(*h.Bitmap, h.PTS);
            };
        }
        if (drawing.Output) {
            out.VideoOutputHook = true;
            encoder.OnVideoOutputHook = [&drawing](ravel::TCustomEncoder&, ravel::THookInfo& h) {
                h.Update = drawing.Output(*h.Bitmap, h.PTS);
            };
        }
        const int task = encoder.AddTask(source, &in);
        EXPECT_GE(task, 0) << encoder.LastErrorMessage();
        EXPECT_GE(encoder.SetOutput(task, output.toStdString(), &out), 0) << encoder.LastErrorMessage();
        encoder.StartTask(0);
        return output;
    }

    struct TResult {
        bool ended = false, ok = false;
        QString error;
    };
    // Plans run with setup into at least the given number of pieces and runs it to a success.
    static void PlanAndConvert(TChunkRun& run, const TChunkRun::TSetup& setup, size_t pieces) {
        QString why;
        ASSERT_TRUE(run.Prepare(setup, why)) << why.toStdString();
        ASSERT_GE(run.Plan().Chunks.size(), pieces);
        const TResult r = RunToEnd(run);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
    }

    // Starts run and serves the engine's queue until it has ended.
    static TResult RunToEnd(TChunkRun& run) {
        TResult r;
        run.OnFinished = [&r](bool ok, const QString& error) {
            r.ended = true;
            r.ok = ok;
            r.error = error;
        };
        QString error;
        if (!run.Start(error)) {
            r.error = error;
            return r;
        }
        while (!r.ended)
            ravel::CheckSynchronize(50);
        return r;
    }
};

TEST_F(ChunkRunTest, LosslessPiecesJoinToExactlyTheWholeConversion) {
    struct TCase {
        const char* name;
        std::string source;
    };
    const TCase cases[] = {{"closed GOPs", SceneClip("closed")},
                           // Leading pictures of an open GOP reach back over its key frame: no cut there.
                           {"open GOPs", SceneClip("open", "open-gop=1:bframes=3")}};
    const std::string options = "-c:v ffv1 -c:a flac";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = QString::fromStdString(ravel::test::FreshDir(std::string("chunks_lossless_") + c.name[0]));
        const QString whole = Whole(c.source, options, dir + "whole.mkv");
        TChunkRun run;
        ASSERT_NO_FATAL_FAILURE(PlanAndConvert(run, Setup(c.source, options, dir + "pieces.mkv", 5, dir + "work/"), 4));
        EXPECT_EQ(run.Encoded(), int(run.Plan().Chunks.size()));
        const std::string expected = FrameMd5(whole);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(FrameMd5(dir + "pieces.mkv"), expected);
        // A finished conversion leaves nothing in the working folder.
        EXPECT_TRUE(QDir(dir + "work/").entryList(QDir::Files).isEmpty());
    }
}

// What the program draws into the pictures (a burned-in subtitle into the decoded ones, the
// picture effects into the encoder's) depends on the picture's time: every piece draws at the
// times the whole conversion's hooks see.
TEST_F(ChunkRunTest, DrawnPiecesJoinToTheWholeConversionDrawnAtTheSameTimes) {
    const std::string source = SceneClip("closed");
    const std::string options = "-c:v ffv1 -an";
    // A band of rows whose shade tells the time, to the microsecond.
    auto band = [](int top, int step) {
        return [top, step](ravel::TEngineBitmap& picture, qint64 ptsUs) {
            const auto shade = std::uint8_t(ptsUs / 40000 * step + (ptsUs % 40000 != 0 ? 1 : 0));
            for (int y = top; y < std::min(top + 16, picture.Height); ++y)
                std::fill_n(picture.Row(y), picture.Width * 3, shade);
            return true;
        };
    };
    TChunkRun::TDrawing drawing;
    drawing.Key = "bands by time";
    drawing.Input = band(0, 5);
    drawing.Output = band(16, 11);
    const QString dir = QString::fromStdString(ravel::test::FreshDir("chunks_drawn"));
    const QString whole = Whole(source, options, dir + "whole.mkv", drawing);
    TChunkRun::TSetup setup = Setup(source, options, dir + "pieces.mkv", 4, dir + "work/");
    setup.Out.VideoInputHook = setup.Out.VideoOutputHook = true;
    setup.Out.HookBitsPixel = 24;
    setup.Drawing = drawing;
    setup.WithRest = false;
    TChunkRun run;
    ASSERT_NO_FATAL_FAILURE(PlanAndConvert(run, setup, 3));
    const std::string expected = FrameMd5(whole);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(FrameMd5(dir + "pieces.mkv"), expected);
    EXPECT_NE(FrameMd5(Whole(source, options, dir + "plain.mkv")), expected); // the drawing shows

    // Pieces drawn otherwise belong to another conversion: their plan is stored apart.
    auto plans = [&dir] { return QDir(dir + "work/").entryList({QStringLiteral("*.plan")}, QDir::Files).size(); };
    for (const char* key : {"other drawing", "bands by time", "other drawing"}) {
        setup.Drawing.Key = key;
        TChunkRun again;
        QString why;
        ASSERT_TRUE(again.Prepare(setup, why)) << why.toStdString();
    }
    EXPECT_EQ(plans(), 2);
}

// A trimmed conversion starts between two frames: the whole conversion's output counts its
// frames from there, which the container times differently (MP4 at a constant rate repeats
// the first picture, MKV keeps the pictures' own times). The first piece starts at the trim as
// the whole conversion does; the others join where the whole conversion shows their pictures.
TEST_F(ChunkRunTest, TrimmedPiecesJoinToTheTrimmedWholeConversion) {
    const std::string scenes = SceneClip("closed");
    // 30 frames a second: frames a third of a microsecond off the microsecond grid.
    const std::string thirty = MakeMedia("chunks-30fps.mp4",
                                         "-f lavfi -i testsrc2=size=160x120:rate=30:duration=40 -f lavfi -i "
                                         "sine=frequency=440:sample_rate=44100:duration=40 -c:v libx264 -preset "
                                         "veryfast -g 30 -c:a aac -ac 2");
    struct TCase {
        const std::string& source;
        double rate;
        const char* ext;
        const char* options;
        qint64 startUs, endUs;
    };
    const TCase cases[] = {
        {scenes, 25, ".mp4", "-c:v libx264 -preset ultrafast -crf 0 -c:a aac", 3300000, 53400000}, // half a frame in
        {scenes, 25, ".mkv", "-c:v libx264 -preset ultrafast -crf 0 -c:a flac", 3300000, 53400000},
        {scenes, 25, ".mp4", "-c:v libx264 -preset ultrafast -crf 0 -c:a aac", 7210000, 48000000}, // a quarter
        {scenes, 25, ".mkv", "-c:v ffv1 -c:a flac", 7230000, 60000000}, // three quarters, to the end
        {thirty, 30, ".mp4", "-c:v libx264 -preset ultrafast -crf 0 -c:a aac", 2345678, 37654321},
        {thirty, 30, ".mkv", "-c:v ffv1 -c:a flac", 1010000, 35990000},
        // With B-frames, encoded anew: the same pictures at the same times, not the same bits.
        {scenes, 25, ".mp4", "-c:v libx264 -preset veryfast -crf 23 -c:a aac", 3300000, 53400000},
        {scenes, 25, ".mkv", "-c:v libx264 -preset veryfast -crf 23 -c:a aac", 3300000, 53400000},
    };
    for (const TCase& c : cases) {
        const std::string& source = c.source;
        SCOPED_TRACE(std::string(c.ext) + " from " + std::to_string(c.startUs) + " at " + std::to_string(c.rate));
        const QString dir = QString::fromStdString(ravel::test::FreshDir(
            "chunks_trim_" + std::to_string(c.startUs) + (c.ext + 1) + std::to_string(int(c.rate))));
        const std::string options =
            std::string(c.options) + " -t " + Seconds(c.endUs - c.startUs).toStdString();
        TChunkRun::TSetup setup = Setup(source, options, dir + "pieces" + c.ext, 3, dir + "work/");
        setup.In.Options = " -ss " + Seconds(c.startUs).toStdString();
        setup.TrimStartUs = c.startUs;
        setup.TrimEndUs = c.endUs;
        setup.FrameRate = c.rate;
        const QString whole = Whole(source, options, dir + "whole" + c.ext, {}, setup.In.Options);
        TChunkRun run;
        ASSERT_NO_FATAL_FAILURE(PlanAndConvert(run, setup, 3));
        EXPECT_EQ(run.Plan().Chunks.size(), 3u);
        const QString joined = dir + "pieces" + c.ext;
        ExpectTheWholeConversionsTimes(joined, whole);
        if (std::string(c.options).find("-crf 23") == std::string::npos) {
            const std::string expected = FrameMd5(whole);
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(FrameMd5(joined), expected); // every picture at its time, the audio too
        }
    }
}

TEST_F(ChunkRunTest, X264PiecesKeepFrameCountDurationAndRisingTimestamps) {
    const std::string source = SceneClip("closed");
    const std::string options = "-c:v libx264 -preset veryfast -crf 23 -c:a aac -b:a 128k";
    for (const char* ext : {".mp4", ".mkv"}) {
        SCOPED_TRACE(ext);
        const QString dir = QString::fromStdString(ravel::test::FreshDir(std::string("chunks_x264") + ext));
        const QString whole = Whole(source, options, dir + "whole" + ext);
        const QString joined = dir + "pieces" + ext;
        TChunkRun run;
        ASSERT_NO_FATAL_FAILURE(PlanAndConvert(run, Setup(source, options, joined, 4, dir + "work/"), 2));
        EXPECT_EQ(CountedFrames(joined), "1500");
        EXPECT_NEAR(Duration(joined), Duration(whole), 0.001);
        ExpectTheWholeConversionsTimes(joined, whole);
        // The audio is converted once: the same as in the whole conversion.
        EXPECT_EQ(RunCommand("ffmpeg -v error -i " + ShellQuote(joined.toStdString()) + " -map 0:a -f md5 -"),
                  RunCommand("ffmpeg -v error -i " + ShellQuote(whole.toStdString()) + " -map 0:a -f md5 -"));
    }
}

TEST_F(ChunkRunTest, AStoppedRunResumesWithOnlyTheMissingPiecesAndTheSameOutput) {
    const std::string source = SceneClip("closed");
    for (const bool trimmed : {false, true}) {
        SCOPED_TRACE(trimmed ? "trimmed" : "whole file");
        const std::string options = trimmed ? "-c:v ffv1 -c:a flac -t 45.4" : "-c:v ffv1 -c:a flac";
        const QString dir = QString::fromStdString(ravel::test::FreshDir(trimmed ? "chunks_resume_t" : "chunks_resume"));
        const QString output = dir + "out.mkv";
        TChunkRun::TSetup setup = Setup(source, options, output, 4, dir + "work/");
        setup.Parallel = 1; // pieces finish one after another
        if (trimmed) {
            setup.In.Options = " -ss 4.5";
            setup.TrimStartUs = 4500000;
            setup.TrimEndUs = 49900000;
            setup.FrameRate = 25;
        }
        {
            TChunkRun first;
            QString why;
            ASSERT_TRUE(first.Prepare(setup, why)) << why.toStdString();
            ASSERT_EQ(first.Plan().Chunks.size(), 4u);
            first.OnPieceDone = [&first](int) {
                if (first.Encoded() == 2)
                    first.Stop(false);
            };
            const TResult r = RunToEnd(first);
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.error, "stopped");
            EXPECT_EQ(first.Encoded(), 2);
            EXPECT_FALSE(QFileInfo::exists(output));
        }
        TChunkRun second;
        QString why;
        ASSERT_TRUE(second.Prepare(setup, why)) << why.toStdString();
        EXPECT_EQ(second.Reused(), 2);
        const TResult r = RunToEnd(second);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(second.Encoded(), 2);
        EXPECT_EQ(FrameMd5(output), FrameMd5(Whole(source, options, dir + "whole.mkv", {}, setup.In.Options)));

        // Other options are another conversion: nothing of the finished one is taken.
        TChunkRun other;
        TChunkRun::TSetup changed = setup;
        changed.Out.Options = options + " -c:a pcm_s16le";
        changed.Out.FileName = (dir + "other.mkv").toStdString();
        ASSERT_TRUE(other.Prepare(changed, why));
        EXPECT_EQ(other.Reused(), 0);
    }
}

// Two passes run per piece: the rate holds over the whole file, every frame is there, a run
// stopped during the second passes resumes although the builder names its logs anew, and no log
// is left behind. Each piece has the rate's share of its length, so the source is alike all
// through (a still scene's unused share would stay unused).
TEST_F(ChunkRunTest, TwoPassPiecesLandOnTheRateAndResumeUnderNewLogNames) {
    const std::string source =
        MakeMedia("chunks-alike.mp4", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=60 "
                                      "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=60 "
                                      "-c:v libx264 -preset veryfast -g 50 -c:a aac -ac 2");
    const QString dir = QString::fromStdString(ravel::test::FreshDir("chunks_two_pass"));
    auto options = [&dir](const char* log) {
        return "-c:v libx264 -preset veryfast -b:v 300k -pass 2 -passlogfile \"" + (dir + log).toStdString() +
               "\" -c:a aac -b:a 64k";
    };
    const QString output = dir + "out.mp4";
    TChunkRun::TSetup setup = Setup(source, options("pass-first"), output, 4, dir + "work/");
    setup.Parallel = 1;
    {
        TChunkRun first;
        QString why;
        ASSERT_TRUE(first.Prepare(setup, why)) << why.toStdString();
        ASSERT_EQ(first.Plan().Chunks.size(), 4u);
        qint64 seen = 0;
        first.OnProgress = [&] { seen = std::max(seen, first.DoneUs()); };
        first.OnPieceDone = [&first](int piece) {
            if (piece >= 0 && first.Encoded() == 1)
                first.Stop(false);
        };
        const TResult r = RunToEnd(first);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "stopped");
        EXPECT_EQ(first.Encoded(), 1);
        // Every first pass had ended before the piece was encoded: over half the work was done.
        EXPECT_GT(seen, first.TotalUs() / 2);
    }
    setup.Out.Options = options("pass-second");
    TChunkRun second;
    QString why;
    ASSERT_TRUE(second.Prepare(setup, why)) << why.toStdString();
    EXPECT_EQ(second.Reused(), 1);
    const TResult r = RunToEnd(second);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(second.Encoded(), 3);
    EXPECT_EQ(CountedFrames(output), "1500");
    EXPECT_NEAR(Duration(output), 60.0, 0.1);
    const double rate = std::atof(ravel::test::Probe(output.toStdString(), "stream=bit_rate", "v:0").c_str());
    EXPECT_NEAR(rate, 300000, 300000 * 0.08);
    EXPECT_TRUE(QDir(dir + "work/").entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(dir).entryList({"pass-*"}, QDir::Files).isEmpty())
        << "the whole file's logs are never made";
}

TEST_F(ChunkRunTest, OneFailingPieceFailsTheRunWithItsMessageAndLeavesNoOutput) {
    const std::string source = SceneClip("closed");
    const QString dir = QString::fromStdString(ravel::test::FreshDir("chunks_fail"));
    const QString output = dir + "out.mkv";
    TChunkRun run;
    QString why;
    // An encoder option the second piece's encoder refuses would be the same for all; a piece
    // whose file cannot be written fails alone.
    ASSERT_TRUE(run.Prepare(Setup(source, "-c:v ffv1 -c:a flac", output, 4, dir + "work/"), why));
    ASSERT_TRUE(QDir().mkpath(run.PieceFile(2) + ".part/blocker"));
    const TResult r = RunToEnd(run);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(QFileInfo(run.PieceFile(2)).fileName()) || r.error.contains("Is a directory"))
        << r.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(output));
}

TEST_F(ChunkRunTest, ASourceWithoutCleanKeyFramesConvertsWhole) {
    // One key frame at the start: there is nothing to cut at.
    const std::string source = MakeMedia("chunks-onegop.mp4",
                                         "-f lavfi -i testsrc2=size=160x120:rate=25:duration=8 -c:v libx264 "
                                         "-preset ultrafast -g 1000 -x264-params scenecut=0");
    const QString dir = QString::fromStdString(ravel::test::FreshDir("chunks_onegop"));
    TChunkRun run;
    QString why;
    EXPECT_FALSE(run.Prepare(Setup(source, "-c:v ffv1", dir + "out.mkv", 4, dir + "work/"), why));
    EXPECT_FALSE(why.isEmpty());
}

// A source of the given seconds at rate frames a second in a time base of 1/den, with a clean
// key frame every gop frames (by default 60 s at 25 fps, a key frame every 2 s).
ravel::TKeyFrameIndex EvenIndex(int rate = 25, int den = 12800, int seconds = 60, int gop = 50) {
    ravel::TKeyFrameIndex index;
    index.TimeBaseNum = 1;
    index.TimeBaseDen = den;
    index.FrameCount = qint64(rate) * seconds;
    index.DurationUs = seconds * 1000000LL;
    for (qint64 frame = gop; frame < index.FrameCount; frame += gop)
        index.Cuts.push_back({frame * (den / rate), frame * 1000000 / rate, frame});
    return index;
}

TEST(ChunkPlan, PiecesOfAboutEqualLengthCoverEveryFrameOnce) {
    const ravel::TKeyFrameIndex index = EvenIndex();
    struct TCase {
        int wanted;
        qint64 minUs;
        size_t pieces;
    };
    for (const TCase& c : {TCase{4, 1000000, 4}, TCase{7, 1000000, 7}, TCase{40, 1000000, 30},
                           TCase{8, 20000000, 3}, TCase{1, 1000000, 0}}) {
        SCOPED_TRACE(c.wanted);
        const TChunkPlan plan = PlanChunks(index, c.wanted, c.minUs);
        EXPECT_EQ(plan.Chunks.size(), c.pieces);
        qint64 next = 0;
        for (const TChunk& piece : plan.Chunks) {
            EXPECT_EQ(piece.Frame, next);
            next += piece.Frames;
            EXPECT_GE(piece.DurationUs, c.minUs);
            // Near the even split: within one key-frame distance.
            if (c.pieces == size_t(c.wanted)) {
                EXPECT_NEAR(double(piece.DurationUs), 60e6 / c.wanted, 2e6);
            }
        }
        if (!plan.Chunks.empty()) {
            EXPECT_EQ(next, index.FrameCount);
        }
    }
    EXPECT_FALSE(PlanChunks(ravel::TKeyFrameIndex{}, 4, 1000000).Usable());
}

// A trimmed stretch is cut at key frames inside it; its pieces after the first are placed
// where the whole conversion counts their pictures (frames from the trim, rounded half up). A
// rate whose frames are no whole number of time-base units apart is not cut.
TEST(ChunkPlan, ATrimmedStretchIsCutOnlyWhereItsFramesCanBeCounted) {
    const ravel::TKeyFrameIndex index = EvenIndex();
    const TChunkPlan plan = PlanTrimmedChunks(index, 3, 1000000, 3300000, 53400000, 25);
    ASSERT_EQ(plan.Chunks.size(), 3u);
    EXPECT_TRUE(plan.Trimmed());
    EXPECT_EQ(plan.Chunks[0].StartUs, 0);
    qint64 covered = 0;
    for (size_t i = 0; i < plan.Chunks.size(); ++i) {
        const TChunk& c = plan.Chunks[i];
        EXPECT_EQ(c.StartUs, covered) << i;
        covered += c.DurationUs;
        if (i == 0)
            continue;
        const qint64 cutUs = plan.SeekUs(c);
        EXPECT_EQ(cutUs % 2000000, 0) << i; // a key frame
        EXPECT_EQ(c.InputUs, cutUs - 3300000) << i;
        // 40 ms frames from 3.3 s: the picture at the cut is frame round((cut - 3.3) / 0.04).
        EXPECT_EQ(c.OutputUs, (2 * (cutUs - 3300000) + 40000) / 80000 * 40000) << i;
        EXPECT_EQ((c.StartPts - plan.Chunks[0].StartPts) * 1000000 / 12800, c.OutputUs) << i;
    }
    EXPECT_EQ(covered, 53400000 - 3300000);
    // The whole conversion ends at its first picture whose time or counted time reaches the
    // trim's end: the last piece ends there too.
    struct TEnd {
        qint64 startUs, endUs, joinedEndUs;
    };
    for (const TEnd& e : {TEnd{3300000, 53400000, 50120000}, TEnd{4500000, 49900000, 45400000},
                          TEnd{4510000, 49900000, 45400000}}) {
        const TChunkPlan p = PlanTrimmedChunks(index, 3, 1000000, e.startUs, e.endUs, 25);
        ASSERT_TRUE(p.Usable());
        EXPECT_EQ(p.Chunks.back().OutputUs + p.LastPieceUs, e.joinedEndUs) << e.startUs;
    }
    EXPECT_FALSE(PlanTrimmedChunks(index, 3, 1000000, 3300000, 53400000, 24000.0 / 1001).Usable());
    EXPECT_FALSE(PlanTrimmedChunks(index, 3, 1000000, 53000000, 53400000, 25).Usable()); // too short
    // 30 frames a second with a key frame every second, into milliseconds (an MKV): from 1.02 s
    // every cut would land 10.9667 s (329 frames) on, between two milliseconds; from 1.01 s on
    // whole ones.
    const ravel::TKeyFrameIndex thirty = EvenIndex(30, 15360, 40, 30);
    EXPECT_TRUE(PlanTrimmedChunks(thirty, 3, 1000000, 1020000, 36000000, 30).Usable());
    EXPECT_FALSE(PlanTrimmedChunks(thirty, 3, 1000000, 1020000, 36000000, 30, 1000).Usable());
    EXPECT_TRUE(PlanTrimmedChunks(thirty, 3, 1000000, 1010000, 36000000, 30, 1000).Usable());
    ravel::TKeyFrameIndex far = index; // times that would overflow the counting
    for (ravel::TCutPoint& c : far.Cuts)
        c.Pts *= 100000000000LL;
    EXPECT_FALSE(PlanTrimmedChunks(far, 3, 1000000, 3300000, 53400000, 25).Usable());
}

TEST(ChunkPlan, AStoredPlanIsTakenOnlyWhileItFitsTheSource) {
    const ravel::TKeyFrameIndex index = EvenIndex();
    const TChunkPlan plan = PlanChunks(index, 4, 1000000);
    TChunkPlan read;
    ASSERT_TRUE(TChunkPlan::FromText(plan.ToText(), index, read));
    ASSERT_EQ(read.Chunks.size(), plan.Chunks.size());
    EXPECT_EQ(read.Chunks[2].StartPts, plan.Chunks[2].StartPts);
    EXPECT_EQ(read.Chunks[3].DurationUs, plan.Chunks[3].DurationUs);
    ravel::TKeyFrameIndex shorter = index;
    shorter.FrameCount = 1400;
    EXPECT_FALSE(TChunkPlan::FromText(plan.ToText(), shorter, read));
    EXPECT_FALSE(TChunkPlan::FromText("0 700 0\n701 799 358912\n", index, read)); // a gap
    EXPECT_FALSE(TChunkPlan::FromText("0 725 0\n725 775 371200\n", index, read)); // not a key frame
    // The seek of a piece is rounded up, never before its key frame: 51 ticks of 1/90000 s.
    TChunkPlan ts;
    ts.TimeBaseNum = 1;
    ts.TimeBaseDen = 90000;
    EXPECT_EQ(ts.SeekText(TChunk{51, 0, 1, 1, 1}), "0.000567");
}

TEST(ChunkPlan, WhenATaskIsCut) {
    const qint64 min = 120000000;
    struct TCase {
        int setting;
        qint64 durationUs;
        int cores, tasks, expected;
    };
    const TCase cases[] = {
        {kChunksOff, 3600000000LL, 16, 1, 0},   // turned off
        {5, 30000000, 2, 3, 5},                 // a fixed count holds whatever the source or machine
        {kChunksAuto, 600000000, 16, 1, 32},    // two per free core
        {kChunksAuto, 100000000, 16, 1, 0},     // too short
        {kChunksAuto, 600000000, 4, 1, 0},      // one encoder already keeps four cores busy
        {kChunksAuto, 600000000, 16, 4, 0},     // the other tasks take the cores
        {kChunksAuto, 150000000, 16, 1, 15},    // pieces stay at least 10 s long
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ChunkCount(c.setting, c.durationUs, c.cores, c.tasks, min), c.expected)
            << c.setting << " " << c.durationUs << " " << c.cores << " " << c.tasks;
}

TEST(ChunkPlan, WhyATaskConvertsWhole) {
    TTask task;
    task.VideoStreamCount = 1;
    task.Out.Width = 640;
    task.Out.Height = 360;
    task.SrcFrameRate = 25;
    task.DurationUs = 600000000;
    auto why = [&task](const char* options, const char* file) {
        ravel::TOutputOptions out;
        out.Options = options;
        out.FileName = file;
        return WhyNotChunked(task, out);
    };
    EXPECT_EQ(why("-c:v libx264 -r 25 -c:a aac", "/o/a.mp4"), QString());
    EXPECT_EQ(why("-c:v libx264 -c:a aac", "/o/a.mkv.part"), QString()); // the final name counts
    EXPECT_NE(why("-c:v copy -c:a aac", "/o/a.mp4"), QString());
    EXPECT_NE(why("-c:v libx264", "/o/a.avi"), QString());
    EXPECT_NE(why("-c:v libx264", "/o/a.ts"), QString());
    EXPECT_NE(why("-c:v libx264 -r 30", "/o/a.mp4"), QString());
    EXPECT_NE(why("-c:v libx264 -vf \"setpts=2*PTS\"", "/o/a.mp4"), QString());
    ravel::TOutputOptions hooked;
    hooked.Options = "-c:v libx264";
    hooked.FileName = "/o/a.mp4";
    // A hook's drawing is cut with the pieces when they can draw it.
    hooked.VideoInputHook = true;
    EXPECT_NE(WhyNotChunked(task, hooked, false, true), QString());
    EXPECT_EQ(WhyNotChunked(task, hooked, true, false), QString());
    hooked.VideoOutputHook = true;
    EXPECT_NE(WhyNotChunked(task, hooked, true, false), QString());
    EXPECT_EQ(WhyNotChunked(task, hooked, true, true), QString());
}

} // namespace
