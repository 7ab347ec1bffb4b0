/*
 * Tests hook modules, shared objects loaded at run time that see each video frame and may draw
 * into it. Modules are added to a TFrameHookList, or through the -vhook option of a conversion,
 * and judged by return codes, by the changed frame and by the log that the test module writes. A
 * module is configured when added, processes frames in between and is released by Release or the
 * list's destructor. Loading changes the current folder for a time, so the fixture remembers it
 * and sets it back.
 */
#include "FrameHook.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "AVUtilStubs.h"
#include "FFmpeg.h"
#include "LogCapture.h"
#include "TestMedia.h"
#include "ravel/FFLoad.h"
#include <dlfcn.h>

using namespace ravel;
namespace fs = std::filesystem;

namespace {

class FrameHookTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(FFLoader().LoadLibs(EncoderLibs)) << FFLoader().LastErrorMessage();
    }
    void SetUp() override { start_ = fs::current_path(); }
    // Needed even when a test fails halfway, since the current folder belongs to the whole
    // process.
    void TearDown() override { fs::current_path(start_); }
    fs::path start_;
};

// Makes a 32x24 picture with an evenly filled luma plane; the chroma planes are left unset. The
// caller owns the frame and frees it with av_frame_free.
AVFrame* LumaFrame(int luma) {
    AVFrame* frame = ff::av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = 32;
    frame->height = 24;
    // Takes the buffer size from format, width and height, so those are set first.
    EXPECT_EQ(ff::av_frame_get_buffer(frame, 0), 0);
    // A row in memory may be longer than the 32 visible pixels, so the fill uses linesize.
    std::memset(frame->data[0], luma, static_cast<std::size_t>(frame->linesize[0]) * 24);
    return frame;
}

std::vector<std::string> Lines(const std::string& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    // A file that can't be opened gives an empty list, which the size checks and at() then report.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string ModuleFolder() {
    return fs::path(VHOOK_FULL).parent_path().string();
}

} // namespace

TEST_F(FrameHookTest, ModuleSeesEveryFrameAndIsReleased) {
    std::string log = test::FreshDir("vhook_frames") + "hook.log";
    {
        TFrameHookList hooks;
        // The module's path is itself the first argument, hence argc=3 in the log. "two words"
        // must arrive as one argument.
        ASSERT_EQ(hooks.AddArguments({VHOOK_FULL, log, "two words"}), 0);
        EXPECT_EQ(hooks.Count(), 1u);
        for (int i = 0; i < 10; ++i) {
            AVFrame* frame = LumaFrame(i * 10);
            hooks.Process(frame, i * 40000);
            // The module inverts the luma in place: 30 becomes 225 for i = 3.
            EXPECT_EQ(frame->data[0][0], 255 - i * 10) << "the hook draws into the frame";
            ff::av_frame_free(&frame);
        }
        hooks.Release();
        EXPECT_TRUE(hooks.Empty());
        hooks.Release(); // nothing left to release twice

        // Also shows that a released list can be used again.
        ASSERT_EQ(hooks.AddArguments({VHOOK_FULL, log}), 0); // left for the destructor
    }
    std::vector<std::string> lines = Lines(log);
    // The first round writes 1 configure, 10 frame and 1 release line, the second only configure
    // and release: 12 + 2 = 14.
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[0],
              "configure cwd=" + ModuleFolder() + " argc=3 [" VHOOK_FULL "] [" + log + "] [two words]");
    // The log's y0 is the value before the module drew, so it is i * 10 and not 255 - i * 10.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(lines[static_cast<std::size_t>(i) + 1],
                  "frame 32x24 fmt=" + std::to_string(AV_PIX_FMT_YUV420P) +
                      " pts=" + std::to_string(i * 40000) + " y0=" + std::to_string(i * 10));
    EXPECT_EQ(lines[11], "release frames=10");
    EXPECT_EQ(lines[12].rfind("configure ", 0), 0u);
    EXPECT_EQ(lines[13], "release frames=0");
}

TEST_F(FrameHookTest, HooksRunInTheOrderAdded) {
    std::string dir = test::FreshDir("vhook_order");
    TFrameHookList hooks;
    ASSERT_EQ(hooks.AddArguments({VHOOK_FULL, dir + "a.log"}), 0);
    ASSERT_EQ(hooks.AddArguments({VHOOK_FULL, dir + "b.log"}), 0);
    AVFrame* frame = LumaFrame(100);
    hooks.Process(frame, 0);
    ff::av_frame_free(&frame);
    hooks.Release();
    // The first module logs 100 and inverts it to 255 - 100 = 155, which is what the second one
    // finds.
    EXPECT_EQ(Lines(dir + "a.log").at(1), "frame 32x24 fmt=0 pts=0 y0=100");
    EXPECT_EQ(Lines(dir + "b.log").at(1), "frame 32x24 fmt=0 pts=0 y0=155"); // after the first one drew
}

TEST_F(FrameHookTest, ModuleFolderIsCurrentWhileLoadingAndRestoredAfter) {
    test::LogCapture capture;
    std::string log = test::FreshDir("vhook_folder") + "hook.log";
    fs::path parent = fs::path(ModuleFolder()).parent_path();
    // The relative path below starts with the module's folder name, so it resolves only from the
    // parent.
    fs::current_path(parent);
    std::string relative =
        fs::path(ModuleFolder()).filename().string() + "/" + fs::path(VHOOK_FULL).filename().string();

    TFrameHookList hooks;
    ASSERT_EQ(hooks.AddArguments({relative, log}), 0) << capture.All();
    // The same relative path works again only if the first load restored the folder. The second
    // load must also leave PATH as it is.
    ASSERT_EQ(hooks.AddArguments({relative, log}), 0);
    EXPECT_EQ(fs::current_path(), parent);
    EXPECT_EQ(Lines(log).at(0).rfind("configure cwd=" + ModuleFolder() + " ", 0), 0u) << Lines(log).at(0);
    std::string path = std::getenv("PATH");
    EXPECT_EQ(path.rfind(ModuleFolder() + ":", 0), 0u) << path;
    // The search starts at 1 to skip the entry found at 0, so a hit would be a second copy.
    EXPECT_EQ(path.find(ModuleFolder(), 1), std::string::npos) << "put on PATH once: " << path;

    // Failures restore the folder too.
    std::string empty = test::FreshDir("vhook_empty");
    // A file that can't be loaded gives -1, a module without a needed entry point -2.
    EXPECT_EQ(hooks.AddArguments({empty + "nothing.so"}), -1);
    EXPECT_EQ(fs::current_path(), parent);
    EXPECT_EQ(hooks.AddArguments({VHOOK_NO_PROCESS}), -2);
    EXPECT_EQ(fs::current_path(), parent);
    EXPECT_EQ(hooks.Count(), 2u);
    hooks.Release();
}

TEST_F(FrameHookTest, LoadFailuresAreReportedAndAddNothing) {
    std::string log = test::FreshDir("vhook_failures") + "hook.log";
    // A missing Configure is an error only when there are arguments to pass, as in the second row;
    // without any the module loads, as the next test shows. The third and fourth rows fail inside
    // the module's own Configure, and an empty argument list fails with no message expected.
    struct Case {
        std::vector<std::string> args;
        int rc;
        std::string message;
    } cases[] = {
        {{VHOOK_NO_PROCESS}, -2, "Failed to find Process entrypoint in " VHOOK_NO_PROCESS "\n"},
        {{VHOOK_NO_CONFIGURE, "x"}, -2, "Failed to find Configure entrypoint in " VHOOK_NO_CONFIGURE "\n"},
        {{VHOOK_FULL, log, "fail"}, -22, "Failed to Configure " VHOOK_FULL "\n"},
        {{VHOOK_FULL}, -22, "Failed to Configure " VHOOK_FULL "\n"},
        {{"/nonexistent/folder/hook.so"}, -1, "/nonexistent/folder/hook.so"},
        {{"not-a-module-anywhere.so"}, -1, "not-a-module-anywhere.so"},
        {{}, -22, ""},
    };
    for (const Case& c : cases) {
        // A new capture for each row, so the count of 1 can't include an earlier row's message.
        test::LogCapture capture;
        TFrameHookList hooks;
        EXPECT_EQ(hooks.AddArguments(c.args), c.rc) << c.message;
        EXPECT_TRUE(hooks.Empty());
        if (!c.message.empty()) {
            EXPECT_EQ(capture.Count(c.message, AV_LOG_ERROR), 1) << capture.All();
        }
        EXPECT_EQ(fs::current_path(), start_);
    }
}

TEST_F(FrameHookTest, ModuleWithoutConfigureRunsWithoutContext) {
    TFrameHookList hooks;
    ASSERT_EQ(hooks.AddArguments({VHOOK_NO_CONFIGURE}), 0);
    // RTLD_NOLOAD never maps a file; it only returns a handle to one already loaded. This is
    // therefore the same copy, with the same counter, that the list uses.
    void* module = ::dlopen(VHOOK_NO_CONFIGURE, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr) << "loaded by the hook list";
    auto framesSeen = reinterpret_cast<int (*)()>(::dlsym(module, "TestFramesSeen"));
    ASSERT_NE(framesSeen, nullptr);
    // The counter lives in the module and may not start at 0, so only the difference is checked.
    int before = framesSeen();
    for (int i = 0; i < 3; ++i) {
        AVFrame* frame = LumaFrame(7);
        hooks.Process(frame, i);
        ff::av_frame_free(&frame);
    }
    EXPECT_EQ(framesSeen(), before + 3);
    hooks.Release();
    ::dlclose(module);
}

TEST_F(FrameHookTest, OptionTextSplitsAtBarsOrBlanks) {
    struct Case {
        std::string text;
        std::vector<std::string> items;
    } cases[] = {
        {"/hooks/a.so  -x 5", {"/hooks/a.so", "-x", "5"}},
        {"/my hooks/a.so|two words||x", {"/my hooks/a.so", "two words", "x"}},
        {"  ", {}},
        {"a.so", {"a.so"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitFrameHookArgument(c.text), c.items) << c.text;
    std::string many = "m.so";
    for (int i = 0; i < 300; ++i)
        many += " " + std::to_string(i);
    std::vector<std::string> items = SplitFrameHookArgument(many);
    // The list is cut at 254 items: the module's name and the numbers 0 to 252. The last 47
    // numbers are lost without an error.
    ASSERT_EQ(items.size(), 254u);
    EXPECT_EQ(items.back(), "252");

    // The option text goes through the same loading.
    std::string log = test::FreshDir("vhook_text") + "hook.log";
    TFrameHookList hooks;
    ASSERT_EQ(hooks.Add(std::string(VHOOK_FULL) + "|" + log + "|a b"), 0);
    hooks.Release();
    EXPECT_EQ(Lines(log).at(0),
              "configure cwd=" + ModuleFolder() + " argc=3 [" VHOOK_FULL "] [" + log + "] [a b]");
}

// "-vhook module|log" on a conversion: the module sees every decoded picture once, in
// order, and is released when the conversion ends.
TEST_F(FrameHookTest, ConversionHandsEveryDecodedPictureToTheModule) {
    // One second at 25 pictures per second gives 25 frames, 1000000 / 25 = 40000 microseconds
    // apart, which is the pts step checked below.
    std::string source =
        test::MakeMedia("vhook_source.mp4", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=1 "
                                            "-c:v mpeg4");
    std::string dir = test::FreshDir("vhook_conversion");
    TCustomFFmpeg task;
    ASSERT_GE(task.OpenInput(source, ""), 0) << task.ErrorText();
    ASSERT_GE(task.OpenOutput(dir + "out.avi", "-vhook " VHOOK_FULL "|" + dir + "hook.log -vcodec mpeg4"), 0)
        << task.ErrorText();
    task.Start(false);
    ASSERT_TRUE(task.Completed() && !task.Failed()) << task.ErrorText();

    std::vector<std::string> lines = Lines(dir + "hook.log");
    // One configure line, 25 frames and one release line; a picture handed over twice or skipped
    // would change the count.
    ASSERT_EQ(lines.size(), 27u);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(lines[static_cast<std::size_t>(i) + 1].rfind(
                      "frame 64x48 fmt=0 pts=" + std::to_string(i * 40000) + " ", 0),
                  0u)
            << lines[static_cast<std::size_t>(i) + 1];
    EXPECT_EQ(lines.back(), "release frames=25");
}
