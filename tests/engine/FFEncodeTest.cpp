/*
 * Drives the encoder through whole conversions of small generated clips and judges it by what
 * comes out: end events, files read back with the ffmpeg tools, thread and descriptor counts. A
 * typical test queues tasks with AddTask, gives each an output with SetOutput, calls StartTask,
 * then serves the main-thread queue until an end event with task index -1 closes the run. The
 * shared fixture collects those end events in plain vectors, so a test that makes several runs
 * clears them in between. Handlers are set before the run starts, and the results they gather are
 * checked after it has ended.
 */
#include "ravel/FFEncode.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "TestMedia.h"
#include "ravel/EngineError.h"
#include "ravel/FFDecode.h"
#include "ravel/FFLoad.h"
#include "ravel/FFLog.h"
#include "ravel/MemoryAccess.h"
#include "ravel/Synchronize.h"
#include "ravel/WaveInput.h"
#include "vf_hue.h"
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace ravel;
using Clock = std::chrono::steady_clock;

namespace {

// Must agree with the size written into Clip's ffmpeg arguments. LumaFrames and the hook tests cut
// raw output by these numbers, so one luma plane is 160 * 120 = 19200 bytes.
constexpr int kW = 160, kH = 120;

std::string Clip(double seconds) {
    std::string s = std::to_string(static_cast<int>(seconds * 10));
    return test::MakeMedia("encoder-clip-" + s + ".mkv",
                           "-f lavfi -i testsrc2=size=160x120:rate=25:duration=" + std::to_string(seconds) +
                               " -f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) +
                               " -c:v mpeg4 -q:v 3 -c:a pcm_s16le");
}

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The luma planes of every frame of a file, decoded by the ffmpeg tool.
std::vector<std::string> LumaFrames(const std::string& file) {
    // Gray output is one byte per pixel with no padding between rows or frames, which lets the
    // loop below cut the stream at fixed steps.
    int rc = 0;
    std::string raw = test::RunCommand(
        "ffmpeg -v error -i " + test::ShellQuote(file) + " -f rawvideo -pix_fmt gray -", &rc);
    // A failed command does not end the function; the caller then finds too few frames in its own
    // size check.
    EXPECT_EQ(rc, 0);
    std::vector<std::string> frames;
    // A last piece shorter than a full frame is dropped, so each string returned can be indexed up
    // to kW * kH - 1.
    for (std::size_t at = 0; at + kW * kH <= raw.size(); at += kW * kH)
        frames.push_back(raw.substr(at, kW * kH));
    return frames;
}

// The engine logger's error lines while it lives.
class ErrorLines {
public:
    // Puts the shared default logger into a known state and hooks a handler that points back at
    // this object. Messages may come from engine threads while the test thread counts, hence the
    // lock on both sides.
    ErrorLines() {
        TFFLogger& l = DefaultLogger();
        l.SetTriggerEventInMainThread(false);
        l.SetLogLevel(llError);
        l.SetActive(true);
        l.SetOnLog([this](TFFBaseComponent*, std::uint32_t, TLogLevel, const std::string& msg) {
            std::lock_guard<std::mutex> g(lock_);
            lines_.push_back(msg);
        });
    }
    // The handler captures this, so it has to be detached before the members go. The level and the
    // active switch stay as the constructor set them.
    ~ErrorLines() { DefaultLogger().SetOnLog(nullptr); }
    // Counts lines that contain the text, not occurrences: a line with two matches adds one.
    int Count(const std::string& text) {
        std::lock_guard<std::mutex> g(lock_);
        return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) {
            return l.find(text) != std::string::npos;
        }));
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

// Shared by the tests below. The vectors at the end are filled by the handler that Watch installs
// and carry no lock, so Watch fits encoders that deliver their events on the main thread. The
// fixture outlives the encoders, which are locals of the test bodies.
class EncoderTest : public ::testing::Test {
protected:
    // Runs once before the first test. The main thread is set first because later checks ask
    // IsMainThread, and the libraries are loaded before the engine's own input and filter are
    // registered. A failed load returns before the two registrations.
    static void SetUpTestSuite() {
        SetMainThread();
        ASSERT_TRUE(FFLoader().LoadLibs(EncoderLibs)) << FFLoader().LastErrorMessage();
        RegisterWaveInput();
        RegisterHueFilter(true);
    }

    // Named after the running test, so two tests do not write into one folder. Callers append file
    // names directly to the result.
    std::string Dir() {
        return test::FreshDir(std::string("encoder-") +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // Records every end event (on which thread) and serves the main-thread queue until the
    // run-end event arrived.
    void Watch(TFFEncoder& enc) {
        // Both vectors get one entry per event, so onMain[i] tells where ends[i] was delivered.
        // Any OnTerminate handler set earlier is replaced.
        enc.OnTerminate = [this](TCustomEncoder&, const TTerminateInfo& info) {
            ends.push_back(info);
            onMain.push_back(IsMainThread());
        };
    }
    // Looks at the last event alone, since the run end, index -1, follows the ends of the tasks.
    // An entry left from an earlier run makes this true at once.
    bool RunEnded() const { return !ends.empty() && ends.back().TaskIndex == -1; }
    // The queued handlers run inside CheckSynchronize, on this thread, so the loop reads ends
    // without a lock. On a time-out the assertion leaves this helper only; the calling test goes
    // on.
    void ServeUntilRunEnd(double limitSeconds = 60) {
        auto start = Clock::now();
        while (!RunEnded() && Seconds(start, Clock::now()) < limitSeconds)
            CheckSynchronize(10);
        ASSERT_TRUE(RunEnded()) << "the run did not end";
    }
    // Gives the first end recorded for the task, or null if it has none. The pointer goes into
    // ends, so another event or a clear makes it invalid.
    const TTerminateInfo* EndOf(int task) const {
        for (const auto& e : ends)
            if (e.TaskIndex == task)
                return &e;
        return nullptr;
    }

    std::vector<TTerminateInfo> ends;
    std::vector<bool> onMain;
};

// ------------------------------------------------------------------------------------
// Run: concurrency, order, stop.

TEST_F(EncoderTest, ThreeTasksTwoAtATimeEachEndThenTheRunEnd) {
    // Checks the limit on tasks running at once by noting when each task's frames pass through the
    // output hook.
    std::string in = Clip(1), dir = Dir();
    TFFEncoder enc;
    Watch(enc);
    // Each task reads in real time, so running ones overlap for about a second.
    std::mutex lock;
    // Task index to the times of its first and latest frame. Two tasks' hooks can run at the same
    // time, so access during the run goes through the lock.
    std::map<int, std::pair<Clock::time_point, Clock::time_point>> spans;
    enc.OnVideoOutputHook = [&](TCustomEncoder&, THookInfo& h) {
        std::lock_guard<std::mutex> g(lock);
        auto now = Clock::now();
        auto it = spans.find(h.TaskIndex);
        if (it == spans.end())
            spans[h.TaskIndex] = {now, now};
        else
            it->second.second = now;
        // The hook only takes the time; the picture is not written back.
        h.Update = false;
    };
    for (int i = 0; i < 3; ++i) {
        TInputOptions io;
        io.Options = "-re";
        int t = enc.AddTask(in, &io);
        ASSERT_EQ(t, i) << enc.LastErrorMessage();
        TOutputOptions oo;
        oo.Options = "-c:v mpeg4 -c:a pcm_s16le -threads 1";
        oo.VideoOutputHook = true;
        ASSERT_GE(enc.SetOutput(t, dir + "out" + std::to_string(i) + ".mkv", &oo), 0)
            << enc.LastErrorMessage();
    }
    // At most two tasks at once: the third has to wait until one of the first two has ended.
    enc.StartTask(2);
    ServeUntilRunEnd();

    // Three task ends and one run end.
    ASSERT_EQ(ends.size(), 4u);
    EXPECT_EQ(ends.back().TaskIndex, -1);
    EXPECT_TRUE(ends.back().Completed);
    for (int i = 0; i < 3; ++i) {
        const TTerminateInfo* e = EndOf(i);
        ASSERT_NE(e, nullptr) << i;
        EXPECT_TRUE(e->Completed && !e->Failed) << e->ErrorText;
        EXPECT_NEAR(std::stod(test::Probe(dir + "out" + std::to_string(i) + ".mkv", "format=duration")), 1.0,
                    0.1);
    }
    EXPECT_TRUE(std::all_of(onMain.begin(), onMain.end(), [](bool b) { return b; }));

    // At every start of a task's frames, how many tasks were inside their spans.
    ASSERT_EQ(spans.size(), 3u);
    // The overlap of intervals can only rise where one begins, so looking at the starts is enough
    // to find the peak. With spans 0 to 1, 0.05 to 1.05 and 1.1 to 2.1 the counts are 1, 2 and 1,
    // giving 2. A third task let in early would give 3, and tasks run one by one would give 1.
    int most = 0;
    for (const auto& [i, s] : spans) {
        int inside = 0;
        for (const auto& [j, o] : spans)
            inside += o.first <= s.first && s.first <= o.second;
        most = std::max(most, inside);
    }
    EXPECT_EQ(most, 2);
}

// Stops a run while its first task converts and its second still waits, and tries the calls that
// alter the list while the run is on.
TEST_F(EncoderTest, StopMidRunEndsEveryTaskStoppedAndRefusesChanges) {
    std::string in = Clip(10), dir = Dir();
    TFFEncoder enc;
    Watch(enc);
    enc.SetProgressInterval(50);
    // Intervals under 100 are raised to 100.
    EXPECT_EQ(enc.ProgressInterval(), 100);
    // Written by the progress handler on the main thread, within CheckSynchronize, so the waiting
    // loop below can read it as a plain variable.
    std::int64_t position = 0;
    enc.OnProgress = [&](TCustomEncoder&, TProgressInfo& p) {
        EXPECT_TRUE(IsMainThread());
        EXPECT_EQ(p.TaskIndex, 0);
        position = p.Position;
    };
    TInputOptions io;
    io.Options = "-re";
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(enc.AddTask(in, &io), i) << enc.LastErrorMessage();
        ASSERT_GE(enc.SetOutput(i, dir + "out" + std::to_string(i) + ".mkv", nullptr), 0)
            << enc.LastErrorMessage();
    }
    enc.StartTask(1); // the second task never starts
    auto start = Clock::now();
    // Waits until the first task has made real progress, so that the stop hits a half-written
    // output; gives up after 20 seconds.
    while (position < 500000 && Seconds(start, Clock::now()) < 20)
        CheckSynchronize(10);
    ASSERT_GE(position, 500000);

    struct Refusal {
        const char* text;
        std::function<void()> call;
    };
    // The expected text is compared whole. A call that is let through is reported as a missing
    // exception, and the remaining ones are still tried.
    const Refusal refusals[] = {
        {"Cannot AddTask while working.", [&] { enc.AddTask(in); }},
        {"Cannot AddInput while working.", [&] { enc.AddInput(0, in); }},
        {"Cannot SetOutput while working.", [&] { enc.SetOutput(0, dir + "x.mkv"); }},
        {"Cannot RemoveTask while working.", [&] { enc.RemoveTask(0); }},
        {"Cannot StartTask while working.", [&] { enc.StartTask(1); }},
        {"Cannot ClearTasks while working.", [&] { enc.ClearTasks(); }},
    };
    for (const Refusal& r : refusals) {
        try {
            r.call();
            ADD_FAILURE() << "no exception: " << r.text;
        } catch (const EngineError& e) {
            EXPECT_STREQ(e.what(), r.text);
        }
    }

    auto stopAt = Clock::now();
    // Nothing serves the queue between this call and the count of ends below, so the waiting stop
    // has to deliver the queued end events itself, on this thread.
    enc.Stop(true);
    // Well under a second on an idle machine; the bound leaves room for a loaded test
    // machine while an ignored stop would read the real-time input for 9 more seconds.
    EXPECT_LT(Seconds(stopAt, Clock::now()), 3.0);
    ASSERT_EQ(ends.size(), 3u) << "Stop(true) returns once every end was delivered";
    EXPECT_EQ(ends.back().TaskIndex, -1);
    // A stopped task is neither completed nor failed. That holds for the one cut short and for the
    // one that did not start.
    for (int i = 0; i < 2; ++i) {
        const TTerminateInfo* e = EndOf(i);
        ASSERT_NE(e, nullptr);
        EXPECT_FALSE(e->Completed);
        EXPECT_FALSE(e->Failed) << e->ErrorText;
    }
    // The stopped output was finalised: a readable file shorter than the source.
    double d = std::stod(test::Probe(dir + "out0.mkv", "format=duration"));
    // The lower bound shows that the converted part was kept, the upper one that the 10 second
    // source was not read to its end.
    EXPECT_GT(d, 0.3);
    EXPECT_LT(d, 9.0);

    // Once the run has ended the list may change again, and numbering restarts at 0.
    EXPECT_NO_THROW(enc.ClearTasks());
    EXPECT_EQ(enc.TaskCount(), 0);
    EXPECT_EQ(enc.AddTask(in), 0) << enc.LastErrorMessage();
}

// Stops that do not wait, repeated or followed by clearing the list, never wait for each
// other: the end of a task that never started is delivered while the next stop is asked for.
TEST_F(EncoderTest, RepeatedStopsAndClearingNeverDeadlock) {
    // Twenty rounds, each with a new encoder, give a timing-dependent deadlock many chances to
    // show.
    std::string in = Clip(1), dir = Dir();
    std::atomic<bool> done{false};
    // 1200 sleeps of 50 ms make a limit of 60 seconds for all rounds together. A main thread stuck
    // in a stop cannot report a failure itself, so this thread does it.
    std::thread watchdog([&] {
        for (int i = 0; i < 1200 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!done) {
            std::fprintf(stderr, "RepeatedStopsAndClearingNeverDeadlock: deadlocked\n");
            // Ends the process without running destructors, which could wait for the very threads
            // that are stuck.
            std::_Exit(1);
        }
    });
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        TFFEncoder enc;
        Watch(enc);
        // Without this the run end of the previous round would satisfy ServeUntilRunEnd before
        // this round has delivered anything.
        ends.clear();
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(enc.AddTask(in), i) << enc.LastErrorMessage();
            ASSERT_GE(
                enc.SetOutput(i, dir + std::to_string(round) + "-" + std::to_string(i) + ".mkv", nullptr), 0)
                << enc.LastErrorMessage();
        }
        enc.StartTask(1); // one runs, two wait
        enc.Stop(false);
        enc.Stop(false);
        // Odd rounds clear the list right behind the two stops, even rounds add a third stop that
        // waits: ten rounds of each.
        if (round % 2)
            enc.ClearTasks();
        else
            enc.Stop(true);
        ServeUntilRunEnd(20);
        EXPECT_EQ(ends.size(), 4u) << "each task ends once, then the run";
    }
    // Set before the join, so the watchdog leaves its loop after at most one more sleep; otherwise
    // the join would last until the watchdog ended the process.
    done = true;
    watchdog.join();
}

// Without the hand-off every event runs on an engine thread; the run end still comes last.
TEST_F(EncoderTest, EventsWithoutTheHandOffRunOnEngineThreads) {
    // Sets its own locked handler instead of using Watch, because the three tasks may report from
    // different threads at once.
    std::string in = Clip(1), dir = Dir();
    TFFEncoder enc;
    enc.TriggerEventInMainThread = false;
    std::mutex lock;
    std::vector<int> order;
    // Atomic for the same reason. IsMainThread adds 1 for each event on the wrong thread, so the
    // expected total is 0.
    std::atomic<int> onMainCount{0}, progress{0};
    enc.OnTerminate = [&](TCustomEncoder&, const TTerminateInfo& info) {
        onMainCount += IsMainThread();
        std::lock_guard<std::mutex> g(lock);
        order.push_back(info.TaskIndex);
    };
    enc.OnProgress = [&](TCustomEncoder&, TProgressInfo&) {
        onMainCount += IsMainThread();
        ++progress;
    };
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(enc.AddTask(in), i);
        ASSERT_EQ(enc.SetOutput(i, dir + "out" + std::to_string(i) + ".mkv"), 0) << enc.LastErrorMessage();
    }
    enc.StartTask(3);
    auto start = Clock::now();
    for (;;) { // nothing here serves the main-thread queue
        {
            // Held for the check only. The inner braces release it before the sleep, so that the
            // handlers can record their ends.
            std::lock_guard<std::mutex> g(lock);
            if (order.size() == 4 || Seconds(start, Clock::now()) > 30)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard<std::mutex> g(lock);
    // Fails if the 30 second limit, and not the fourth end, broke the loop.
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order.back(), -1);
    EXPECT_GE(progress, 3); // at least each task's final report
    EXPECT_EQ(onMainCount, 0);
}

// A handler of the running task may stop the run and wait: it must not wait for itself.
TEST_F(EncoderTest, StopFromInsideAHandlerDoesNotWaitForItself) {
    std::string in = Clip(10), dir = Dir();
    for (bool fromHook : {false, true}) {
        SCOPED_TRACE(fromHook ? "video hook" : "progress handler");
        TFFEncoder enc;
        ends.clear();
        Watch(enc);
        enc.SetProgressInterval(100);
        bool stopped = false;
        // Handlers may be called again while the stop takes effect, so only the first call asks
        // for it.
        auto stop = [&] {
            if (!stopped) {
                stopped = true;
                enc.Stop(true);
            }
        };
        if (fromHook)
            enc.OnVideoOutputHook = [&](TCustomEncoder&, THookInfo& h) {
                h.Update = false;
                // Frames counts from 0, so this is the sixth frame and conversion is well under
                // way.
                if (h.Frames == 5)
                    stop();
            };
        else
            enc.OnProgress = [&](TCustomEncoder&, TProgressInfo&) { stop(); };
        TInputOptions io;
        io.Options = "-re";
        ASSERT_EQ(enc.AddTask(in, &io), 0);
        TOutputOptions oo;
        oo.VideoOutputHook = fromHook;
        // one output per round: an existing file is not replaced without -y
        ASSERT_EQ(enc.SetOutput(0, dir + (fromHook ? "hook.mkv" : "progress.mkv"), &oo), 0)
            << enc.LastErrorMessage();
        enc.StartTask(1);
        // The clip takes about 10 seconds to read in real time, so an ignored stop runs into this
        // 5 second limit.
        ServeUntilRunEnd(5);
        EXPECT_TRUE(stopped);
        ASSERT_NE(EndOf(0), nullptr);
        EXPECT_FALSE(EndOf(0)->Completed);
    }
}

// Threaded (1) and in the caller (0): a task without output ends at once, failed, and the
// next one still runs.
TEST_F(EncoderTest, TaskWithoutOutputEndsFailed) {
    // The first task gets no output on purpose; the second is a complete one placed behind it.
    std::string in = Clip(1), dir = Dir();
    for (int count : {1, 0}) {
        SCOPED_TRACE(count);
        TFFEncoder enc;
        ends.clear();
        onMain.clear();
        Watch(enc);
        ASSERT_EQ(enc.AddTask(in), 0) << enc.LastErrorMessage();
        ASSERT_EQ(enc.AddTask(in), 1) << enc.LastErrorMessage();
        // The count is part of the name, so the second round does not meet the file of the first.
        ASSERT_EQ(enc.SetOutput(1, dir + "out" + std::to_string(count) + ".mkv"), 0)
            << enc.LastErrorMessage();
        enc.StartTask(count);
        // With a count of 0 the work is done inside StartTask, so the end is already there before
        // any queue is served.
        if (count == 0) {
            EXPECT_TRUE(RunEnded()) << "a run in the caller has ended when StartTask returns";
        }
        ServeUntilRunEnd();
        ASSERT_EQ(ends.size(), 3u);
        // Both rounds run one task at a time, so the order of the ends is fixed and can be checked
        // by position.
        EXPECT_EQ(ends[0].TaskIndex, 0);
        EXPECT_TRUE(ends[0].Failed);
        EXPECT_FALSE(ends[0].Completed);
        EXPECT_EQ(ends[0].ErrorText, "At least one output file must be specified");
        EXPECT_EQ(ends[1].TaskIndex, 1);
        EXPECT_TRUE(ends[1].Completed && !ends[1].Failed) << ends[1].ErrorText;
        EXPECT_EQ(ends[2].TaskIndex, -1);
        EXPECT_TRUE(std::all_of(onMain.begin(), onMain.end(), [](bool b) { return b; }));
    }
}

// Goes through the setup calls without starting a run. A refused call returns a negative number,
// leaves a message and adds nothing.
TEST_F(EncoderTest, SetupFailuresLeaveMessagesAndKeepTheTask) {
    std::string in = Clip(1), dir = Dir();
    TFFEncoder enc;
    EXPECT_LT(enc.AddTask(dir + "missing.mkv"), 0);
    EXPECT_FALSE(enc.LastErrorMessage().empty());
    EXPECT_EQ(enc.TaskCount(), 0);

    ASSERT_EQ(enc.AddTask(in), 0);
    // The result is the index of the input within the task; the file given to AddTask is input 0.
    ASSERT_EQ(enc.AddInput(0, in), 1);
    struct Case {
        const char* name;
        TOutputOptions out;
        const char* message; // empty: accepted as the next output
    };
    // Builds the options for one table row: starts from the defaults, applies the given change and
    // returns the result.
    auto with = [](auto set) {
        TOutputOptions o;
        set(o);
        return o;
    };
    // The rows run in order on one task and depend on it: the join is refused because the first
    // output already exists. Three rows are accepted and become outputs 0, 1 and 2.
    const Case cases[] = {
        {"bad hook depth", with([](TOutputOptions& o) { o.HookBitsPixel = 12; }), "Invalid BitsPixel 12"},
        {"first output", TOutputOptions(), ""},
        {"join beside an output", with([](TOutputOptions& o) { o.Join = true; }),
         "Cannot join more than one output file."},
        {"hook switches in any case",
         with([](TOutputOptions& o) { o.Options = "-videooutputhook -JOIN -frameinputhook -c:v mpeg4"; }),
         ""},
        {"preset lines",
         with([](TOutputOptions& o) { o.Presets = "  # comment<CRLF>vcodec=mpeg4\r\n\nb=300k  "; }), ""},
        {"preset without =", with([](TOutputOptions& o) { o.Presets = "vcodec=mpeg4\nnonsense"; }),
         "Invalid syntax: \"nonsense\""},
        {"preset bad option", with([](TOutputOptions& o) { o.Presets = "nosuchoption=1"; }),
         "Invalid option or argument: \"nosuchoption=1\", parsed as \"nosuchoption\" = \"1\""},
    };
    // Rises with accepted rows only, which shows that a refusal in between uses up no index.
    int accepted = 0;
    for (const Case& c : cases) {
        int r = enc.SetOutput(0, dir + c.name + std::string(".mkv"), &c.out);
        if (*c.message) {
            EXPECT_LT(r, 0) << c.name;
            EXPECT_NE(enc.LastErrorMessage().find(c.message), std::string::npos)
                << c.name << ": " << enc.LastErrorMessage();
        } else {
            EXPECT_EQ(r, accepted++) << c.name << ": " << enc.LastErrorMessage();
        }
    }
    // Output 1 is the row with mixed-case switches. The hook and join switches come back in one
    // fixed spelling, the codec option as it was given.
    EXPECT_EQ(enc.GetOutputOptions(0, 1).Options, "-VideoOutputHook -Join -FrameInputHook -c:v mpeg4");
    EXPECT_EQ(enc.GetOutputOptions(0, 0).FileName, dir + "first output.mkv");
    // With three outputs accepted, index 3 is one past the last and yields empty options.
    EXPECT_EQ(enc.GetOutputOptions(0, 3).FileName, ""); // refused outputs are not kept
    // The task's inputs stay probed until it runs.
    ASSERT_NE(enc.InputDecoder(0, 1), nullptr);
    EXPECT_EQ(enc.InputDecoder(0, 1)->VideoStreams(), 1);
    EXPECT_EQ(enc.InputDecoder(0, 1)->AudioStreams(), 1);

    // Removing a task moves the later ones up; a task freed unrun reports no end.
    Watch(enc);
    ASSERT_EQ(enc.AddTask(in), 1);
    // The task added just above has no output. It takes index 0 here, which is why the file name
    // asked for below is empty.
    enc.RemoveTask(0);
    EXPECT_EQ(enc.TaskCount(), 1);
    EXPECT_EQ(enc.GetOutputOptions(0, 0).FileName, "");
    enc.ClearTasks();
    EXPECT_EQ(enc.TaskCount(), 0);
    // Serves the queue once more, so that an end event queued by mistake would arrive before the
    // check.
    CheckSynchronize(100);
    EXPECT_TRUE(ends.empty());
}

// ------------------------------------------------------------------------------------
// Hooks and preview.

// A 32×32 white square at (16,16) of a 32-bit hook bitmap.
void Mark(TEngineBitmap& b) {
    // Rows and columns 16 to 47. Setting all four bytes of a pixel gives white in any channel
    // order; the factor 4 holds for 32-bit bitmaps, which the calling hook asserts first.
    for (int y = 16; y < 48; ++y)
        for (int x = 16; x < 48; ++x)
            std::memset(b.Row(y) + x * 4, 0xFF, 4);
}

TEST_F(EncoderTest, OutputHookDrawsIntoTheEncodedFrames) {
    // One row of the table is one run: what the hook does, which output frames must then show the
    // square, and how often the hook is called.
    struct Case {
        const char* name;
        std::function<void(THookInfo&)> hook;
        std::function<bool(int)> marked; // output frame → carries the mark
        int calls;                       // -1: every frame
    };
    // Two rows draw first and then decline, through Update or by throwing, to show that a bitmap
    // already drawn on is still dropped. Setting StopHook on frame 3 keeps that frame's drawing:
    // frames 0 to 3 are marked, which makes 4 calls.
    const Case cases[] = {
        {"every frame", [](THookInfo& h) { Mark(*h.Bitmap); }, [](int) { return true; }, -1},
        {"not written back",
         [](THookInfo& h) {
             Mark(*h.Bitmap);
             h.Update = false;
         },
         [](int) { return false; }, -1},
        {"throws on odd frames",
         [](THookInfo& h) {
             Mark(*h.Bitmap);
             if (h.Frames % 2)
                 throw EngineError("boom");
         },
         [](int f) { return f % 2 == 0; }, -1},
        {"stops after frame 3",
         [](THookInfo& h) {
             Mark(*h.Bitmap);
             h.StopHook = h.Frames == 3;
         },
         [](int f) { return f <= 3; }, 4},
    };
    std::string in = Clip(1), dir = Dir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the encoder and so destroyed after it: the log handler stays attached
        // for as long as the encoder can report.
        ErrorLines log;
        TFFEncoder enc;
        Watch(enc);
        ends.clear();
        enc.ThreadPriority = tpIdle;
        // Plain variables, since the hook of this single task is what writes them and the test
        // reads them after the run has ended.
        int calls = 0, lastFrame = -1, niceness = 0;
        bool offMain = true;
        enc.OnVideoOutputHook = [&](TCustomEncoder&, THookInfo& h) {
            ++calls;
            offMain &= !IsMainThread();
            // On Linux niceness belongs to a thread, so the id of the thread running the hook is
            // passed. The idle priority set above is expected to show as 19, the lowest.
            niceness = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
            EXPECT_EQ(h.TaskIndex, 0);
            EXPECT_EQ(h.Frames, lastFrame + 1);
            lastFrame = h.Frames;
            // A failed assertion here leaves the hook, not the test, before the bitmap is touched.
            ASSERT_EQ(h.Bitmap->Width, kW);
            ASSERT_EQ(h.Bitmap->BitsPerPixel, 32);
            c.hook(h);
        };
        ASSERT_EQ(enc.AddTask(in), 0);
        TOutputOptions oo;
        // A lossless codec, so that encoding does not blur the square; audio is left out.
        oo.Options = "-an -c:v ffv1";
        oo.VideoOutputHook = true;
        std::string out = dir + c.name + std::string(".mkv");
        ASSERT_EQ(enc.SetOutput(0, out, &oo), 0) << enc.LastErrorMessage();
        enc.StartTask(1);
        ServeUntilRunEnd();
        ASSERT_NE(EndOf(0), nullptr);
        EXPECT_TRUE(EndOf(0)->Completed && !EndOf(0)->Failed) << EndOf(0)->ErrorText;

        std::vector<std::string> frames = LumaFrames(out);
        ASSERT_EQ(frames.size(), 25u);
        EXPECT_EQ(calls, c.calls < 0 ? 25 : c.calls);
        EXPECT_TRUE(offMain);
        EXPECT_EQ(niceness, 19);
        // Samples 36 points, at 20 to 40 in steps of 4 both ways. They lie at least 4 pixels
        // inside the square, away from edges that colour conversion may soften. The threshold of
        // 250 allows for rounding.
        for (int f = 0; f < 25; ++f) {
            const std::string& y = frames[static_cast<std::size_t>(f)];
            bool white = true;
            for (int row = 20; row < 44; row += 4)
                for (int col = 20; col < 44; col += 4)
                    white &= static_cast<unsigned char>(y[static_cast<std::size_t>(row * kW + col)]) >= 250;
            EXPECT_EQ(white, c.marked(f)) << "frame " << f;
        }
        // Of the frames 0 to 24, twelve are odd (1, 3, up to 23), and each thrown error is logged
        // once while the run still completes.
        EXPECT_EQ(log.Count("Error occurs VideoHook event: boom"),
                  std::string(c.name) == "throws on odd frames" ? 12 : 0);
    }
}

// Times are taken where the handler runs, on the main thread, so the gaps measured are those a
// window would see.
TEST_F(EncoderTest, PreviewBitmapsComeAtLeast100msApart) {
    std::string in = Clip(2), dir = Dir();
    TFFEncoder enc;
    Watch(enc);
    std::vector<Clock::time_point> times;
    enc.OnPreviewBitmap = [&](TCustomEncoder&, const TPreviewInfo& p) {
        times.push_back(Clock::now());
        EXPECT_TRUE(IsMainThread());
        ASSERT_NE(p.Bitmap, nullptr);
        EXPECT_EQ(p.Bitmap->Width, kW);
        EXPECT_EQ(p.Bitmap->Height, kH);
    };
    // Read in real time, the clip lasts about 2 seconds, room for roughly 20 previews. Read at
    // full speed it might end before a few were due.
    TInputOptions io;
    io.Options = "-re";
    ASSERT_EQ(enc.AddTask(in, &io), 0);
    ASSERT_EQ(enc.SetOutput(0, dir + "out.mkv", nullptr), 0) << enc.LastErrorMessage();
    enc.SetPreviewBitmap(true); // reaches the task already there
    enc.StartTask(1);
    ServeUntilRunEnd();
    // Asks for far fewer than could fit, as a slow machine delivers fewer. Without a minimum, an
    // empty list would pass the loop below.
    ASSERT_GE(times.size(), 5u);
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(Seconds(times[i - 1], times[i]), 0.0995) << i;
}

// ------------------------------------------------------------------------------------
// Inputs served by the program and the engine's own filters.

TEST_F(EncoderTest, StreamTaskConvertsLikeTheFile) {
    // Converts one clip twice, once by file name and once from memory through read and seek
    // handlers, and compares the frame hashes.
    std::string in = Clip(1), dir = Dir();
    std::ifstream f(in, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty());
    // The bytes, the position and the adapter are declared before the encoder, so they outlive it;
    // the handlers hold references to them.
    TMemoryAccessAdapter adapter;
    std::int64_t pos = 0;
    // Hands out no more than is left. With 1000 bytes and the position at 900, a request for 256
    // copies 100, and the next one returns 0 for the end of the data.
    adapter.OnRead() = [&](TCustomEventStream&, void* buf, int count) {
        int n =
            static_cast<int>(std::min<std::int64_t>(count, static_cast<std::int64_t>(bytes.size()) - pos));
        std::memcpy(buf, bytes.data() + pos, static_cast<std::size_t>(n));
        pos += n;
        return n;
    };
    // The offset counts from the start, the position or the end. With 1000 bytes, -10 from the end
    // gives 990. The end itself is a valid target; anything outside gives -1 and leaves the
    // position alone.
    adapter.OnSeek() = [&](TCustomEventStream&, std::int64_t offset, int origin) -> std::int64_t {
        std::int64_t base = origin == soBeginning ? 0
                            : origin == soCurrent ? pos
                                                  : std::int64_t(bytes.size());
        if (base + offset < 0 || base + offset > std::int64_t(bytes.size()))
            return -1;
        return pos = base + offset;
    };

    TFFEncoder enc;
    Watch(enc);
    ASSERT_EQ(enc.AddTask(in), 0) << enc.LastErrorMessage();
    ASSERT_EQ(enc.AddStreamTask(adapter, "clip.mkv"), 1) << enc.LastErrorMessage();
    TOutputOptions oo;
    // Writes a text line with a hash per frame instead of media, so equal content shows as equal
    // text.
    oo.Options = "-f framemd5";
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(enc.SetOutput(i, dir + "out" + std::to_string(i) + ".md5", &oo), 0)
            << enc.LastErrorMessage();
    enc.StartTask(2);
    ServeUntilRunEnd();
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(EndOf(i) && EndOf(i)->Completed && !EndOf(i)->Failed);

    // Drops empty lines and the header lines that begin with #, leaving the hashes to compare.
    auto hashes = [](const std::string& file) {
        std::ifstream s(file);
        std::string line, out;
        while (std::getline(s, line))
            if (!line.empty() && line[0] != '#')
                out += line + "\n";
        return out;
    };
    std::string fromFile = hashes(dir + "out0.md5");
    // The clip has 25 video frames and the sound adds more lines. The check also keeps two empty
    // results from passing as equal.
    EXPECT_GT(std::count(fromFile.begin(), fromFile.end(), '\n'), 25);
    EXPECT_EQ(hashes(dir + "out1.md5"), fromFile);
}

// The source is a handler in the program, not a file, and it has no end of its own.
TEST_F(EncoderTest, SilentWaveInputWritesFiveSecondsOfStereo) {
    std::string dir = Dir();
    auto adapter = TWaveInputAdapter::Create();
    // Fills each packet completely with zero bytes, which is silence for signed samples, and
    // reports it full. The -t 5 on the output is what ends the task.
    adapter->OnReadWaveData = [](TWaveInputAdapter&, std::uint8_t* data, PInputWaveInfo info) {
        std::memset(data, 0, static_cast<std::size_t>(info->PacketSize));
        return info->PacketSize;
    };
    TFFEncoder enc;
    Watch(enc);
    TInputOptions io;
    io.Options = "-f waveinput -ar 44100 -ac 2 -sample_fmt s16";
    // The adapter is found by its identity, passed as text in place of a file name, so it has to
    // stay alive through the run.
    ASSERT_EQ(enc.AddTask(std::to_string(adapter->Identity()), &io), 0) << enc.LastErrorMessage();
    TOutputOptions oo;
    oo.Options = "-t 5";
    ASSERT_EQ(enc.SetOutput(0, dir + "silence.wav", &oo), 0) << enc.LastErrorMessage();
    enc.StartTask(1);
    ServeUntilRunEnd();
    ASSERT_TRUE(EndOf(0) && EndOf(0)->Completed && !EndOf(0)->Failed);
    // The values come in the order in which ffprobe prints them, sample rate before channels, not
    // in the order asked for.
    EXPECT_EQ(test::Probe(dir + "silence.wav", "stream=codec_name,channels,sample_rate", "a"),
              "pcm_s16le\n44100\n2");
    EXPECT_NEAR(std::stod(test::Probe(dir + "silence.wav", "format=duration")), 5.0, 0.01);
}

// Compares chroma bytes directly. Raw video in the same pixel format, both for the output and for
// reading it back, keeps the filter's values unchanged.
TEST_F(EncoderTest, NativeHueWithoutSaturationLeavesGreyChroma) {
    std::string dir = Dir(), out = dir + "grey.nut";
    TFFEncoder enc;
    Watch(enc);
    ASSERT_EQ(enc.AddTask(Clip(1)), 0);
    TOutputOptions oo;
    oo.Options = "-an -vf nativehue=0:-100 -c:v rawvideo -pix_fmt yuv420p";
    ASSERT_EQ(enc.SetOutput(0, out, &oo), 0) << enc.LastErrorMessage();
    enc.StartTask(1);
    ServeUntilRunEnd();
    ASSERT_TRUE(EndOf(0) && EndOf(0)->Completed && !EndOf(0)->Failed);

    int rc = 0;
    std::string raw = test::RunCommand(
        "ffmpeg -v error -i " + test::ShellQuote(out) + " -f rawvideo -pix_fmt yuv420p -", &rc);
    ASSERT_EQ(rc, 0);
    // In yuv420p the two chroma planes each hold a quarter of the luma size: 19200 + 2 * 4800 =
    // 28800 bytes a frame.
    const std::size_t luma = kW * kH, frame = luma * 3 / 2;
    // Guards the loops below, which index up to the last byte of frame 25.
    ASSERT_EQ(raw.size(), 25 * frame);
    // Counts chroma bytes that differ from 128, the value for no colour. Each frame's scan starts
    // behind its luma plane.
    int off = 0;
    for (std::size_t f = 0; f < 25; ++f)
        for (std::size_t i = luma; i < frame; ++i)
            off += static_cast<unsigned char>(raw[f * frame + i]) != 128;
    EXPECT_EQ(off, 0);
}

// ------------------------------------------------------------------------------------
// Queued tasks hold no files until they run.

int CountEntries(const char* folder) {
    // Uses the forms that report through an error code, since entries under /proc can vanish
    // during the walk. An unreadable folder counts as 0 and nothing is thrown.
    int n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::end(it);
         it.increment(ec))
        ++n;
    return n;
}

// Reading the folder takes a descriptor that is listed too, so the figure is one too high each
// time. The tests compare two such figures, and the extra one cancels out.
int OpenDescriptors() {
    return CountEntries("/proc/self/fd");
}

// Linux lists one entry here per thread of the process.
int Threads() {
    return CountEntries("/proc/self/task");
}

// The soft limit of open files lowered for the test's life (the shell's usual default).
class TFileLimit {
public:
    // Sets the soft limit to n, or to the hard limit if that is smaller. The hard limit is left
    // alone, so the destructor can put the old soft limit back without special rights.
    explicit TFileLimit(rlim_t n) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min(n, saved_.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~TFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    // A copy would restore the limit a second time, possibly while the original still needs it
    // lowered.
    TFileLimit(const TFileLimit&) = delete;
    TFileLimit& operator=(const TFileLimit&) = delete;

private:
    rlimit saved_{};
};

// With 1000 tasks of one input and one output each, holding the files open from setup would need
// about 2000 descriptors, well over the limit of 1024.
TEST_F(EncoderTest, AThousandQueuedTasksConvertUnderTheDefaultFileLimit) {
    TFileLimit limit(1024);
    // 0.2 seconds at 25 frames a second is 5 frames, the count checked at the end.
    const std::string in = test::MakeMedia(
        "encoder-tiny.mkv", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=0.2 -c:v mpeg4 -q:v 3");
    const std::string dir = Dir();
    constexpr int kTasks = 1000, kAtOnce = 2;
    TInputOptions io;
    io.Options = "-threads 1";
    TOutputOptions oo;
    oo.Options = "-c:v mpeg4 -threads 1";
    // What one task alone uses while it runs (the filter graph has threads of its own).
    int aloneFds = 0, aloneThreads = 0;
    {
        TFFEncoder alone;
        Watch(alone);
        // Taken after the encoder exists and before it has tasks, so the differences below belong
        // to the running task.
        const int fds = OpenDescriptors(), threads = Threads();
        alone.OnProgress = [&](TCustomEncoder&, TProgressInfo&) {
            aloneFds = std::max(aloneFds, OpenDescriptors() - fds);
            aloneThreads = std::max(aloneThreads, Threads() - threads);
        };
        ASSERT_EQ(alone.AddTask(in, &io), 0) << alone.LastErrorMessage();
        ASSERT_EQ(alone.SetOutput(0, dir + "alone.mkv", &oo), 0) << alone.LastErrorMessage();
        alone.StartTask(1);
        ServeUntilRunEnd();
        // Removes the ends of the trial run; its run end would otherwise make the wait for the big
        // run return at once.
        ends.clear();
    }
    TFFEncoder enc;
    Watch(enc);
    // The base for the checks after queueing and for the peaks during the run.
    const int fds0 = OpenDescriptors(), threads0 = Threads();
    for (int i = 0; i < kTasks; ++i) {
        ASSERT_EQ(enc.AddTask(in, &io), i) << enc.LastErrorMessage();
        ASSERT_EQ(enc.SetOutput(i, dir + std::to_string(i) + ".mkv", &oo), 0) << enc.LastErrorMessage();
    }
    // Only the task being built holds its input and output.
    EXPECT_LE(OpenDescriptors(), fds0 + 2);
    EXPECT_EQ(Threads(), threads0);
    // Outputs are created when their task runs, not by SetOutput.
    EXPECT_FALSE(std::filesystem::exists(dir + "0.mkv")) << "a queued task made its output";

    // Each task's final report comes while its files are open.
    int peakFds = 0, peakThreads = 0;
    enc.OnProgress = [&](TCustomEncoder&, TProgressInfo&) {
        peakFds = std::max(peakFds, OpenDescriptors());
        peakThreads = std::max(peakThreads, Threads());
    };
    enc.StartTask(kAtOnce);
    ServeUntilRunEnd(600);

    ASSERT_EQ(ends.size(), static_cast<std::size_t>(kTasks + 1));
    int completed = 0;
    std::string firstError;
    // Counts completed tasks and keeps only the first error, which is shown if the total is short.
    // The run end, with its index of -1, is passed over.
    for (const TTerminateInfo& e : ends) {
        if (e.TaskIndex < 0)
            continue;
        completed += e.Completed && !e.Failed;
        if (e.Failed && firstError.empty())
            firstError = std::to_string(e.TaskIndex) + ": " + e.ErrorText;
    }
    EXPECT_EQ(completed, kTasks) << firstError;
    // As much as the running tasks use (the one ending may overlap the next), whatever the queue;
    // a starting task may hold one more file for a moment (the muxer's random seed).
    EXPECT_LE(peakFds, fds0 + (kAtOnce + 1) * (aloneFds + 1));
    // Two tasks run at once and one more may still be ending, so three shares are allowed: if a
    // lone task adds 5 threads, the limit is 15 above the base. A thread per queued task would go
    // far beyond it.
    EXPECT_LE(peakThreads, threads0 + (kAtOnce + 1) * aloneThreads);
    // Probes tasks 0, 500 and 999: the first, the middle and the last of the queue. The frames are
    // counted by decoding, so a cut-off file would show.
    for (int i : {0, kTasks / 2, kTasks - 1})
        EXPECT_EQ(test::RunCommand("ffprobe -v error -count_frames -select_streams v -show_entries "
                                   "stream=codec_name,nb_read_frames -of default=nw=1:nk=1 " +
                                   test::ShellQuote(dir + std::to_string(i) + ".mkv")),
                  "mpeg4\n5\n")
            << i;
}

TEST_F(EncoderTest, QueuedTasksOpenWhenTheyStart) {
    const std::string dir = Dir(), in = Clip(1), moved = dir + "moved.mkv";
    // A private copy, so that deleting it later leaves the shared clip intact for the other tasks
    // and tests.
    std::filesystem::copy_file(in, moved);
    TFFEncoder enc;
    Watch(enc);
    TOutputOptions shortened;
    shortened.Options = "-t 0.5 -c:v mpeg4 -c:a pcm_s16le";
    ASSERT_EQ(enc.AddTask(in), 0);
    ASSERT_EQ(enc.SetOutput(0, dir + "a.mkv", &shortened), 0) << enc.LastErrorMessage();
    // The copy still has to exist here, since adding a task probes its input.
    ASSERT_EQ(enc.AddTask(moved), 1);
    ASSERT_EQ(enc.SetOutput(1, dir + "b.mkv"), 0) << enc.LastErrorMessage();
    ASSERT_EQ(enc.AddTask(in), 2);
    ASSERT_EQ(enc.SetOutput(2, dir + "c.mkv"), 0) << enc.LastErrorMessage();
    // A queued task still answers with its probe, and still takes more inputs and outputs.
    ASSERT_NE(enc.InputDecoder(0, 0), nullptr);
    EXPECT_EQ(enc.InputDecoder(0, 0)->VideoStreams(), 1);
    EXPECT_EQ(enc.AddInput(1, in), 1) << enc.LastErrorMessage();
    // A task removed unrun leaves no empty output behind.
    ASSERT_EQ(enc.AddTask(in), 3);
    ASSERT_EQ(enc.SetOutput(3, dir + "d.mkv"), 0) << enc.LastErrorMessage();
    enc.RemoveTask(3);
    // Checked before the run: the two queued tasks and the removed one have not created their
    // files.
    for (const char* name : {"a.mkv", "b.mkv", "d.mkv"})
        EXPECT_FALSE(std::filesystem::exists(dir + name)) << name;

    std::filesystem::remove(moved); // gone before its task starts: that task fails alone
    enc.StartTask(1);
    ServeUntilRunEnd();
    // The missing input must not break the run, so all three tasks have to report an end.
    ASSERT_TRUE(EndOf(0) && EndOf(1) && EndOf(2));
    EXPECT_TRUE(EndOf(0)->Completed && !EndOf(0)->Failed) << EndOf(0)->ErrorText;
    EXPECT_NEAR(std::stod(test::Probe(dir + "a.mkv", "format=duration")), 0.5, 0.05);
    EXPECT_TRUE(EndOf(1)->Failed);
    EXPECT_NE(EndOf(1)->ErrorText.find("No such file or directory"), std::string::npos)
        << EndOf(1)->ErrorText;
    // The task failed on its input, before an output was created.
    EXPECT_FALSE(std::filesystem::exists(dir + "b.mkv"));
    EXPECT_TRUE(EndOf(2)->Completed && !EndOf(2)->Failed) << EndOf(2)->ErrorText;
}

} // namespace

namespace {

// A run stopped while the first task converts: the tasks that never ran hold no file and leave
// no empty output, before the list is cleared (a window keeps its list after a cancel).
TEST_F(EncoderTest, TasksThatNeverRanHoldNoFileOnceTheRunIsStopped) {
    // The encoder keeps its list through the checks, so whatever is released was released by the
    // stop itself.
    const std::string dir = Dir(), in = Clip(1);
    TFFEncoder enc;
    Watch(enc);
    // Taken before the first task is added, so that the count after the stop can be compared for
    // equality.
    const int fds0 = OpenDescriptors();
    TInputOptions slow;
    slow.Options = "-re"; // the first task is still converting when the stop comes
    ASSERT_EQ(enc.AddTask(in, &slow), 0) << enc.LastErrorMessage();
    ASSERT_EQ(enc.SetOutput(0, dir + "a.mkv"), 0) << enc.LastErrorMessage();
    for (const char* name : {"b.mkv", "c.mkv"}) {
        const int task = enc.AddTask(in);
        ASSERT_GE(task, 0) << enc.LastErrorMessage();
        ASSERT_EQ(enc.SetOutput(task, dir + name), 0) << enc.LastErrorMessage();
    }
    enc.StartTask(1);
    // Waits for the run and delivers its end events, so the ends can be read without serving the
    // queue.
    enc.Stop(true);
    ASSERT_TRUE(EndOf(0) && EndOf(1) && EndOf(2));
    EXPECT_FALSE(EndOf(2)->Completed);
    // Equal, not merely close: the stopped task has closed its files as well, and the waiting ones
    // hold none.
    EXPECT_EQ(OpenDescriptors(), fds0);
    EXPECT_FALSE(std::filesystem::exists(dir + "b.mkv"));
    EXPECT_FALSE(std::filesystem::exists(dir + "c.mkv"));
}

} // namespace
