// How a conversion ends: filters that would never stop, streams that change or break
// mid-way, sources cut short. Media made at test time, outputs described by ffprobe.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "AVUtilStubs.h"
#include "FFmpeg.h"
#include "TestMedia.h"
#include "TranscodeSupport.h"
#include "ravel/FFLoad.h"
#include <unistd.h>

using namespace ravel;
using namespace ravel::test;
namespace fs = std::filesystem;

namespace {

// Loads the encoder libraries once for the whole suite, before its first test, and keeps FFmpeg's
// own log down to errors.
class StreamEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(FFLoader().LoadLibs(EncoderLibs)) << FFLoader().LastErrorMessage();
        ff::av_log_set_level(AV_LOG_ERROR);
    }
};

std::string Short() {
    // At 25 frames per second 0.4 s is ten pictures. Being this short, the source is used up at
    // once, so an output longer than 0.4 s can only come from the filter.
    return MakeMedia("end-short.mkv",
                     "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i "
                     "sine=frequency=440:sample_rate=22050 -t 0.4 -c:v mpeg4 -c:a pcm_s16le");
}

// Runs a task on its own thread; a run that does not end within the bound fails the test and
// ends the test program, which could not free the task.
struct TBoundedRun {
    TCustomFFmpeg task;
    // Polls every 20 ms. The state is read once more after the loop, so a task that ends just at
    // the deadline still counts as ended.
    bool Wait(double seconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!task.Ended() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return task.Ended();
    }
    // Gives the task its time, then a stop request and ten seconds more. Both late outcomes fail
    // the test, but with different messages, which tells a missing end from an ignored stop.
    void MustEnd(double seconds, const char* what) {
        if (Wait(seconds))
            return;
        task.Stop(false);
        if (!Wait(10)) {
            ADD_FAILURE() << what << ": the task can neither end nor be stopped";
            // _Exit neither flushes the C streams nor runs destructors, so the failure message has
            // to be flushed by hand first.
            std::fflush(nullptr);
            std::_Exit(1);
        }
        ADD_FAILURE() << what << ": the task ended only when stopped";
    }
};

TEST_F(StreamEnd, EndlessFiltersEndAtTheOutputLength) {
    struct {
        const char* name;
        const char* options;
        const char* streams;
    } cases[] = {
        {"loop", "-an -c:v mpeg4 -vf loop=loop=-1:size=32767 -t 1", "v:0"},
        {"zoompan", "-an -c:v mpeg4 -vf zoompan=z=10:d=100000:s=160x120 -t 1", "v:0"},
        {"atempo",
         "-vn -c:a pcm_s16le -af atempo=0.5,atempo=0.5,atempo=0.5,atempo=0.5,atempo=0.5,"
         "atempo=0.5,atempo=0.5,atempo=0.5,atempo=0.5,atempo=0.5,atempo=0.5,atempo=0.5,"
         "atempo=0.5,atempo=0.5,atempo=0.5,atempo=0.5,atempo=0.5,atempo=0.5,atempo=0.5,"
         "atempo=0.5 -t 1",
         "a:0"},
    };
    for (const auto& c : cases) {
        // The first letter of the stream specifier selects the container: the audio case goes to
        // WAV, the video cases to Matroska.
        std::string out =
            FreshDir(std::string("end-endless-") + c.name) + (c.streams[0] == 'a' ? "o.wav" : "o.mkv");
        TBoundedRun run;
        ASSERT_GE(run.task.OpenInput(Short(), ""), 0) << run.task.ErrorText();
        ASSERT_GE(run.task.OpenOutput(out, c.options), 0) << run.task.ErrorText();
        // Started on its own thread, so that MustEnd can watch the clock from this one.
        run.task.Start(true);
        run.MustEnd(60, c.name);
        EXPECT_TRUE(run.task.Completed()) << c.name << ": " << run.task.ErrorText();
        // The length must come from -t 1, since the source has only 0.4 s and the filters would go
        // on far beyond one second.
        EXPECT_NEAR(ProbeDouble(out, "format=duration"), 1.0, 0.1) << c.name;
    }
}

TEST_F(StreamEnd, StopEndsAnEndlessFilter) {
    std::string slow = "-af atempo=0.5";
    // One atempo is already there, so this makes twenty. Each doubles the length: 0.4 s times 2^20
    // is about 419,430 s, nearly five days of sound.
    for (int i = 1; i < 20; ++i)
        slow += ",atempo=0.5";
    struct {
        const char* name;
        std::string options;
        const char* file;
    } cases[] = {
        {"loop", "-an -c:v mpeg4 -vf loop=loop=-1:size=32767", "o.mkv"},
        {"atempo", "-vn -c:a pcm_s16le " + slow, "o.wav"},
    };
    for (const auto& c : cases) {
        std::string out = FreshDir(std::string("end-endless-stop-") + c.name) + c.file;
        TBoundedRun run;
        ASSERT_GE(run.task.OpenInput(Short(), ""), 0);
        ASSERT_GE(run.task.OpenOutput(out, c.options), 0) << run.task.ErrorText();
        // No throttling of reports, so that position follows the output closely enough to time the
        // stop.
        run.task.Settings().progress_interval_us = 0;
        // Written by the callback while the task runs on its own thread and read here, hence
        // atomic.
        std::atomic<int64_t> position{0};
        run.task.OnProgress = [&](const TProgressData& d) { position = d.Position; };
        run.task.Start(true);
        // Waits at most 500 times 20 ms, ten seconds, for the position to reach 1.5 s in
        // microseconds.
        for (int i = 0; i < 500 && position < 1500000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_GE(position, 1500000) << c.name << ": the output goes on past the 0.4 s source";
        run.task.Stop(false);
        run.MustEnd(10, c.name);
        // A stopped task is neither completed nor failed; callers have to tell three outcomes
        // apart.
        EXPECT_FALSE(run.task.Completed()) << c.name;
        EXPECT_FALSE(run.task.Failed()) << c.name << ": " << run.task.ErrorText();
        // ffprobe can read a duration, so the stop still left a finished, readable file with more
        // than the source's 0.4 s in it.
        EXPECT_GT(ProbeDouble(out, "format=duration"), 1.0) << c.name;
    }
}

// Two one-second transport streams, the second's timestamps following the first's, joined
// byte for byte as recordings are: the second part's stream parameters differ from the first's.
std::string JoinedTs(const std::string& name, const std::string& second) {
    std::string first =
        MakeMedia("end-part-a.ts", "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i "
                                   "sine=f=440:sample_rate=44100 -t 1 -ac 2 -c:v libx264 -c:a aac");
    // The offset of one second places this part right behind the first on the time line. Without
    // it the timestamps would jump back at the joint.
    std::string next =
        MakeMedia("end-part-" + name + ".ts", second + " -t 1 -c:v libx264 -c:a aac -output_ts_offset 1");
    std::string joined = std::string(RAVEL_TEST_MEDIA_DIR) + "/end-joined-" + name + ".ts";
    // The joined file is kept between runs and reused if it exists. After a change to the recipe
    // the old file has to be deleted by hand.
    if (!fs::exists(joined)) {
        // Built under a name holding the process id and then renamed, so a test process running
        // beside this one finds either no file or a whole one.
        std::string tmp = joined + "." + std::to_string(::getpid()) + ".tmp";
        RunCommand("cat " + ShellQuote(first) + " " + ShellQuote(next) + " > " + ShellQuote(tmp));
        fs::rename(tmp, joined);
    }
    return joined;
}

// What the ffmpeg tool writes of the same source.
double ToolDuration(const std::string& source, const std::string& out, const std::string& streams) {
    RunCommand("ffmpeg -nostdin -v quiet -y -i " + ShellQuote(source) + " -c:v mpeg4 -c:a aac " +
               ShellQuote(out));
    return ProbeDouble(out, "stream=duration", streams);
}

TEST_F(StreamEnd, StreamsFollowParameterChangesMidway) {
    struct {
        const char* name;
        std::string second;
        const char* streams;
    } cases[] = {
        {"rate", "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=f=880:sample_rate=48000 -ac 2",
         "a:0"},
        {"channels",
         "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=f=880:sample_rate=44100 -ac 1", "a:0"},
        {"picture_size",
         "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=f=880:sample_rate=44100 -ac 2", "v:0"},
    };
    for (const auto& c : cases) {
        std::string source = JoinedTs(c.name, c.second);
        std::string dir = FreshDir(std::string("end-change-") + c.name);
        TResult r = Convert({{source, ""}}, dir + "o.mp4", "-c:v mpeg4 -c:a aac");
        ASSERT_TRUE(r.completed) << c.name << ": " << r.error;
        EXPECT_FALSE(r.failed) << c.name << ": " << r.error;
        // The whole of both parts, in the parameters the encoder was opened with.
        double tool = ToolDuration(source, dir + "tool.mp4", c.streams);
        // Guards the comparison below: if the tool itself had stopped after the first part, two
        // equally short outputs would pass.
        EXPECT_GT(tool, 1.9) << c.name;
        EXPECT_NEAR(ProbeDouble(dir + "o.mp4", "stream=duration", c.streams), tool, 0.1) << c.name;
        // Checked for all three cases, whichever stream changes: the output keeps the first part's
        // 44100 Hz stereo and 160x120 picture.
        EXPECT_EQ(Probe(dir + "o.mp4", "stream=sample_rate,channels", "a:0"), "44100\n2") << c.name;
        EXPECT_EQ(Probe(dir + "o.mp4", "stream=width,height", "v:0"), "160\n120") << c.name;
    }

    // Told not to follow, the stream cannot go on: the task fails and says so.
    std::string out = FreshDir("end-change-kept") + "o.mp4";
    // The option belongs to the input, not the output. The source is the "rate" case again, whose
    // sound goes from 44100 to 48000 Hz after one second.
    TResult r =
        Convert({{JoinedTs("rate", cases[0].second), "-reinit_filter 0"}}, out, "-c:v mpeg4 -c:a aac");
    EXPECT_FALSE(r.completed);
    EXPECT_TRUE(r.failed);
    // rfind with position 0 tests for a prefix, so the details that follow it may vary. Stream
    // #0:1 is the sound, the second stream of the first input.
    EXPECT_EQ(r.error.rfind("Error while processing the decoded data for stream #0:1", 0), 0u) << r.error;
    // One second is the length of the first part, which was encoded before the failure.
    EXPECT_NEAR(ProbeDouble(out, "stream=duration", "a:0"), 1.0, 0.1)
        << "what came before the change is kept";
}

// 4:2:0 stores colour at half the width and height, so libx264 needs even sizes for it. The
// 321x241 source must therefore become 320x240 whenever the profile or the pixel format leads to
// 4:2:0, even if the odd size was asked for.
TEST_F(StreamEnd, OddSizedFourFourFourSourcesConvertForH264Profiles) {
    std::string source =
        MakeMedia("end-odd444.mp4", "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine "
                                    "-t 1 -vf scale=321:241 -pix_fmt yuv444p -c:v libx264 -c:a aac");
    struct {
        const char* name;
        const char* options;
        const char* picture; // width, height, pixel format as ffprobe lists them
    } cases[] = {
        {"main_profile", "-c:v libx264 -profile:v main", "320\n240\nyuv420p"},
        {"asked_420", "-c:v libx264 -pix_fmt yuv420p", "320\n240\nyuv420p"},
        {"asked_odd_size", "-c:v libx264 -s 321x241 -pix_fmt yuv420p", "320\n240\nyuv420p"},
        {"no_profile", "-c:v libx264", "321\n241\nyuv444p"}, // 4:4:4 takes any size
    };
    for (const auto& c : cases) {
        std::string out = FreshDir(std::string("end-odd444-") + c.name) + "o.mp4";
        TResult r = Convert({{source, ""}}, out, std::string(c.options) + " -c:a aac");
        ASSERT_TRUE(r.completed) << c.name << ": " << r.error;
        EXPECT_EQ(Probe(out, "stream=width,height,pix_fmt", "v:0"), c.picture) << c.name;
        // One second at 25 frames per second: the change of size must not cost a picture.
        EXPECT_EQ(Probe(out, "stream=nb_frames", "v:0"), "25") << c.name;
    }
    // What cannot be met fails, naming the encoder that refused.
    TResult r = Convert({{source, ""}}, FreshDir("end-odd444-refused") + "o.mp4",
                        "-c:v libx264 -profile:v baseline -pix_fmt yuv444p");
    // The baseline profile has no 4:4:4, and here both are asked for by name, so neither can be
    // quietly replaced.
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error.rfind("Error while opening encoder for output stream #0:0", 0), 0u) << r.error;
}

// A stream that is left out may run longer than the one converted: the length that counts is
// that of the streams read. A file cut short fails also when only a part of it is converted.
TEST_F(StreamEnd, OnlyTheStreamsReadMustBeWhole) {
    // The picture lasts two seconds and the sound one, so with -vn the converted stream ends a
    // second before the file does.
    const std::string shortAudio =
        "-f lavfi -i testsrc2=size=160x120:rate=25:d=2 -f lavfi -i sine=d=1 -c:v mpeg4 -c:a aac";
    std::string mkv = MakeMedia("end-short-audio.mkv", shortAudio);
    std::string mp4 = MakeMedia("end-short-audio.mp4", shortAudio);
    std::string dir = FreshDir("end-streams-read");
    std::string cut = dir + "cut.mp4";
    {
        // With +faststart the index stands at the front of the file, so the half that is kept can
        // still be opened and the loss shows only while reading.
        std::string whole =
            MakeMedia("end-faststart.mp4", "-f lavfi -i testsrc2=size=160x120:rate=25:d=2 -f lavfi -i "
                                           "sine=d=2 -c:v mpeg4 -c:a aac -movflags +faststart");
        std::ifstream in(whole, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), {});
        // The temporary stream is closed at the end of this statement, so the cut file is complete
        // on disk before it is converted.
        std::ofstream(cut, std::ios::binary)
            .write(data.data(), static_cast<std::streamsize>(data.size() / 2));
    }
    struct {
        const char* name;
        std::string source;
        bool whole;
    } cases[] = {
        {"mkv_audio_only", mkv, true},
        {"mp4_audio_only", mp4, true},
        {"cut_mp4_audio_only", cut, false},
    };
    for (const auto& c : cases) {
        // Just the sound is converted. The first two sources end early by design and must
        // complete; the third lost data and must fail.
        TResult r = Convert({{c.source, ""}}, dir + c.name + std::string(".wav"), "-vn");
        EXPECT_EQ(r.completed, c.whole) << c.name << ": " << r.error;
        EXPECT_EQ(r.failed, !c.whole) << c.name << ": " << r.error;
    }
}

TEST_F(StreamEnd, ASourceCutShortWhileReadFails) {
    std::string dir = FreshDir("end-cut-while-read");
    std::string source = dir + "growing.ts";
    // A copy is cut, not the clip from MakeMedia, which other runs may use again.
    fs::copy_file(MakeMedia("end-whole.ts", "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i "
                                            "sine=sample_rate=44100 -t 2 -c:v libx264 -c:a aac"),
                  source);
    TCustomFFmpeg task;
    // -re reads at the native rate. Without it the two seconds could be read before the file is
    // cut.
    ASSERT_GE(task.OpenInput(source, "-re"), 0) << task.ErrorText();
    ASSERT_GE(task.OpenOutput(dir + "o.mp4", "-c:v mpeg4 -c:a aac"), 0) << task.ErrorText();
    task.Settings().progress_interval_us = 0;
    std::atomic<int64_t> position{0};
    task.OnProgress = [&](const TProgressData& d) { position = d.Position; };
    task.Start(true);
    // Cuts after about 0.3 s of output, waiting five seconds at most, so that something has been
    // written by then.
    for (int i = 0; i < 500 && position < 300000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Keeps two fifths, roughly the first 0.8 s of the two seconds, so the reader runs into the
    // new end while it is still working.
    fs::resize_file(source, fs::file_size(source) * 2 / 5);
    // The outcome, the error text and the output file are settled only once the task has finished.
    task.WaitFinished();
    EXPECT_FALSE(task.Completed());
    EXPECT_TRUE(task.Failed());
    EXPECT_EQ(task.ErrorText(), source + ": the file became shorter while it was read");
    EXPECT_GT(ProbeDouble(dir + "o.mp4", "format=duration"), 0.2) << "what was read is written out";
}

} // namespace
