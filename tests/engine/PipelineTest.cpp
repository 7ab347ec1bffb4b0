// The transcoding core with its encoders on threads of their own: lossless outputs decode to
// the very frames the ffmpeg tool's do and the serial core's do; failures end the task with
// every thread it started gone.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AVUtilStubs.h"
#include "FFmpeg.h"
#include "TestMedia.h"
#include "TranscodeSupport.h"
#include "ravel/FFLoad.h"

using namespace ravel;
using namespace ravel::test;
namespace fs = std::filesystem;

namespace {

class Pipeline : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(FFLoader().LoadLibs(EncoderLibs)) << FFLoader().LastErrorMessage();
        ff::av_log_set_level(AV_LOG_ERROR);
    }
};

// 2.4 s: 60 pictures at 25 fps and 115200 samples at 48 kHz, a whole number of FLAC frames, so
// a joined output has its audio cut where one joined by the tool does.
std::string Source(const std::string& name, const std::string& pattern, int tone) {
    return MakeMedia(name, "-f lavfi -i " + pattern + "=size=320x240:rate=25 -f lavfi -i sine=frequency=" +
                               std::to_string(tone) +
                               ":sample_rate=48000 -t 2.4 -ac 2 -c:v libx264 -c:a pcm_s16le");
}

// The decoded frames of a file: stream, times, size and md5 of each, as the tool lists them.
std::string FrameHashes(const std::string& file, const std::string& map = "") {
    return RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(file) + " " + map +
                      " -f framemd5 - | grep -v '^#'");
}

std::string PacketCount(const std::string& file, const std::string& stream) {
    return RunCommand("ffprobe -v error -count_packets -select_streams " + stream +
                      " -show_entries stream=nb_read_packets -of default=nw=1:nk=1 " + ShellQuote(file));
}

struct TRun {
    bool completed = false;
    std::string error;
};

TRun RunCore(const std::vector<std::string>& inputs, const std::string& out, const std::string& options,
             bool join, bool encoderThreads) {
    TRun r;
    TCustomFFmpeg task;
    task.Settings().pipeline = encoderThreads;
    for (const std::string& in : inputs)
        if (task.OpenInput(in, "") < 0) {
            r.error = task.ErrorText();
            return r;
        }
    if (task.OpenOutput(out, options, "", join) < 0) {
        r.error = task.ErrorText();
        return r;
    }
    task.Start(false);
    r.completed = task.Completed();
    r.error = task.ErrorText();
    return r;
}

int ThreadsOfThisProcess() {
    int n = 0;
    for (auto it = fs::directory_iterator("/proc/self/task"); it != fs::directory_iterator(); ++it)
        ++n;
    return n;
}

TEST_F(Pipeline, LosslessOutputsDecodeToTheToolsFramesAndTheSerialCores) {
    const std::string a = Source("pipe-a.mkv", "testsrc2", 440);
    const std::string b = Source("pipe-b.mkv", "smptebars", 660);
    const std::string dir = FreshDir("pipeline_framemd5");
    {
        std::ofstream list(dir + "list.txt");
        list << "file '" << a << "'\nfile '" << b << "'\n";
    }
    struct TCase {
        const char* name;
        std::vector<std::string> inputs;
        const char* options;
        bool join;
        std::string toolInput; // the tool's input arguments
    } cases[] = {
        {"plain", {a}, "-c:v ffv1 -c:a flac", false, "-i " + ShellQuote(a)},
        {"scaled", {a}, "-s 160x120 -c:v ffv1 -c:a flac", false, "-i " + ShellQuote(a)},
        {"joined", {a, b}, "-c:v ffv1 -c:a flac", true,
         "-f concat -safe 0 -i " + ShellQuote(dir + "list.txt")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ours = dir + c.name + "-ours.mkv", serial = dir + c.name + "-serial.mkv",
                          tool = dir + c.name + "-tool.mkv";
        TRun r = RunCore(c.inputs, ours, c.options, c.join, true);
        ASSERT_TRUE(r.completed) << r.error;
        r = RunCore(c.inputs, serial, c.options, c.join, false);
        ASSERT_TRUE(r.completed) << r.error;
        int rc = -1;
        RunCommand("ffmpeg -nostdin -v error -y " + c.toolInput + " " + c.options + " " + ShellQuote(tool), &rc);
        ASSERT_EQ(rc, 0);
        const std::string expected = FrameHashes(tool);
        ASSERT_NE(expected.find("1,"), std::string::npos) << "no audio in the tool's output";
        EXPECT_EQ(FrameHashes(ours), expected);
        EXPECT_EQ(FrameHashes(serial), expected);
    }
}

// One stream both copied and encoded: the encoder's packets must not take the place of the
// packet being copied.
TEST_F(Pipeline, AStreamCopiedAndEncodedKeepsEveryCopiedPacket) {
    const std::string src = Source("pipe-a.mkv", "testsrc2", 440);
    const std::string out = FreshDir("pipeline_copy") + "out.mkv";
    for (bool threads : {true, false}) {
        SCOPED_TRACE(threads ? "encoder threads" : "serial");
        TRun r = RunCore({src}, out, "-map 0:a -map 0:a -c:a:0 copy -c:a:1 flac -y", false, threads);
        ASSERT_TRUE(r.completed) << r.error;
        EXPECT_EQ(PacketCount(out, "a:0"), PacketCount(src, "a:0"));
        EXPECT_EQ(FrameHashes(out, "-map 0:a:0"), FrameHashes(src, "-map 0:a:0"));
    }
}

// A full disk fails the write on an encoder's thread: the task ends with the muxer's message
// and no thread of it is left.
TEST_F(Pipeline, AWriteFailureOnAnEncoderThreadEndsTheTaskWithNoThreadLeft) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const std::string src = Source("pipe-a.mkv", "testsrc2", 440);
    const int before = ThreadsOfThisProcess();
    TCustomFFmpeg task;
    ASSERT_GE(task.OpenInput(src, ""), 0) << task.ErrorText();
    ASSERT_GE(task.OpenOutput("/dev/full", "-f matroska -c:v ffv1 -c:a flac -y"), 0) << task.ErrorText();
    task.Start(true);
    task.WaitFinished();
    EXPECT_TRUE(task.Failed());
    EXPECT_NE(task.ErrorText().find("No space left on device"), std::string::npos) << task.ErrorText();
    EXPECT_EQ(ThreadsOfThisProcess(), before);
}

// A stop while every stage is busy: the task ends at once, not completed, with what was written
// finished into a file that plays, and none of its threads left.
TEST_F(Pipeline, AStopMidRunEndsEveryStageAndKeepsAPlayableFile) {
    const std::string src = Source("pipe-a.mkv", "testsrc2", 440);
    const std::string out = FreshDir("pipeline_stop") + "out.mkv";
    const int before = ThreadsOfThisProcess();
    TCustomFFmpeg task;
    ASSERT_GE(task.OpenInput(src, "-re"), 0) << task.ErrorText();
    ASSERT_GE(task.OpenOutput(out, "-c:v ffv1 -c:a flac -y"), 0) << task.ErrorText();
    task.Settings().progress_interval_us = 0;
    std::atomic<int> frames{-1};
    task.OnProgress = [&](const TProgressData& d) { frames = d.Frames; };
    task.Start(true);
    for (int i = 0; i < 200 && frames < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(frames, 5);
    EXPECT_GT(ThreadsOfThisProcess(), before + 2); // a decoder and an encoder of each stream
    task.Stop(true);
    EXPECT_FALSE(task.Completed());
    EXPECT_FALSE(task.Failed()) << task.ErrorText();
    EXPECT_EQ(ThreadsOfThisProcess(), before);
    const double duration = ProbeDouble(out, "format=duration");
    EXPECT_GT(duration, 0.1);
    EXPECT_LT(duration, 2.3);
}

} // namespace
