// ravel_probe as benchmarks and people use it: its text, its pictures (checked by ffprobe).
#include <string>

#include <gtest/gtest.h>

#include "TestMedia.h"

using namespace ravel::test;

namespace {

// Both sources are endless; -t 2 after them cuts the output to two seconds. The tests compare the
// tool's text with the path given here, so repeated calls have to return the same path.
std::string Clip() {
    return MakeMedia("probe_clip.mp4", "-f lavfi -i testsrc2=size=176x144:rate=25 -f lavfi -i sine -t 2 "
                                       "-c:v libx264 -pix_fmt yuv420p -c:a aac");
}

// args goes into a shell command as it stands, so callers must quote their paths. Errors are
// merged into the returned text.
std::string Tool(const std::string& args, int* rc) {
    return RunCommand(std::string(RAVEL_PROBE_EXE) + " " + args + " 2>&1", rc);
}

} // namespace

TEST(ProbeTool, PrintsTheDescriptionAndWritesAPicture) {
    std::string dir = FreshDir("probe_tool");
    std::string bmp = dir + "frame.bmp";
    int rc = -1;
    std::string out = Tool(ShellQuote(Clip()) + " --frame 1.0 --out " + ShellQuote(bmp), &rc);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("File Name: " + Clip() + "\n"), std::string::npos) << out;
    // The fraction is left open, since encoded audio need not end exactly at two seconds.
    EXPECT_NE(out.find("\nDuration: 00:00:02."), std::string::npos) << out;
    EXPECT_NE(out.find("[video 0] codec=h264("), std::string::npos) << out;
    EXPECT_NE(out.find("[audio 1] codec=aac("), std::string::npos) << out;
    EXPECT_EQ(out.find('\r'), std::string::npos);
    EXPECT_EQ(Probe(bmp, "stream=codec_name,width,height"), "bmp\n176\n144");
}

TEST(ProbeTool, ThumbnailsOfManyFilesInOneRun) {
    std::string dir = FreshDir("probe_tool_many");
    std::string text = dir + "not_media.mkv";
    RunCommand("echo hello > " + ShellQuote(text));
    int rc = -1;
    std::string out = Tool("--thumbnails " + ShellQuote(dir) + " " + ShellQuote(Clip()) + " " +
                               ShellQuote(text) + " " + ShellQuote(Clip()),
                           &rc);
    // One bad file makes the exit code 1, yet the files before and after it still get their
    // pictures.
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("ok " + Clip() + " 176x144"), std::string::npos) << out;
    EXPECT_NE(out.find("FAILED " + text), std::string::npos) << out;
    EXPECT_NE(out.find(text + ": Invalid data found when processing input\n"), std::string::npos) << out;
    EXPECT_EQ(out.find(text + ": " + text), std::string::npos) << "the name is said once";
    // Pictures are numbered by place in the arguments, counting the failed one: the clips at 0 and
    // 2 give 0.bmp and 2.bmp.
    EXPECT_EQ(Probe(dir + "0.bmp", "stream=width,height"), "176\n144");
    EXPECT_EQ(Probe(dir + "2.bmp", "stream=width,height"), "176\n144");
}
