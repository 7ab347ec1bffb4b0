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

using namespace ravel;
using namespace ravel::test;
namespace fs = std::filesystem;

namespace {

class StreamEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(FFLoader().LoadLibs(EncoderLibs)) << FFLoader().LastErrorMessage();
        ff::av_log_set_level(AV_LOG_ERROR);
    }
};

std::string Short() {
    return MakeMedia("end-short.mkv",
                     "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i "
                     "sine=frequency=440:sample_rate=22050 -t 0.4 -c:v mpeg4 -c:a pcm_s16le");
}

// Runs a task on its own thread; a run that does not end within the bound fails the test and
// ends the test program, which could not free the task.
struct TBoundedRun {
    TCustomFFmpeg task;
    bool Wait(double seconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!task.Ended() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return task.Ended();
    }
    void MustEnd(double seconds, const char* what) {
        if (Wait(seconds))
            return;
        task.Stop(false);
        if (!Wait(10)) {
            ADD_FAILURE() << what << ": the task can neither end nor be stopped";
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
        std::string out =
            FreshDir(std::string("end-endless-") + c.name) + (c.streams[0] == 'a' ? "o.wav" : "o.mkv");
        TBoundedRun run;
        ASSERT_GE(run.task.OpenInput(Short(), ""), 0) << run.task.ErrorText();
        ASSERT_GE(run.task.OpenOutput(out, c.options), 0) << run.task.ErrorText();
        run.task.Start(true);
        run.MustEnd(60, c.name);
        EXPECT_TRUE(run.task.Completed()) << c.name << ": " << run.task.ErrorText();
        EXPECT_NEAR(ProbeDouble(out, "format=duration"), 1.0, 0.1) << c.name;
    }
}

TEST_F(StreamEnd, StopEndsAnEndlessFilter) {
    std::string slow = "-af atempo=0.5";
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
        run.task.Settings().progress_interval_us = 0;
        std::atomic<int64_t> position{0};
        run.task.OnProgress = [&](const TProgressData& d) { position = d.Position; };
        run.task.Start(true);
        for (int i = 0; i < 500 && position < 1500000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_GE(position, 1500000) << c.name << ": the output goes on past the 0.4 s source";
        run.task.Stop(false);
        run.MustEnd(10, c.name);
        EXPECT_FALSE(run.task.Completed()) << c.name;
        EXPECT_FALSE(run.task.Failed()) << c.name << ": " << run.task.ErrorText();
        EXPECT_GT(ProbeDouble(out, "format=duration"), 1.0) << c.name;
    }
}

} // namespace
