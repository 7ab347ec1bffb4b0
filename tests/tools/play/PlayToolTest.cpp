// ravel_play as people and the player benchmark use it: a file played to its end with its
// events, its first pictures written out, and a file that cannot be opened.
#include <string>

#include <gtest/gtest.h>

#include "TestMedia.h"

using namespace ravel::test;

namespace {

std::string Clip() {
    return MakeMedia("play_clip.mp4", "-f lavfi -i testsrc2=size=176x144:rate=25 -f lavfi -i sine -t 1.5 "
                                      "-c:v libx264 -pix_fmt yuv420p -c:a aac");
}

// No sound card or display is needed: SDL's dummy drivers keep the clock.
std::string Play(const std::string& args, int* rc) {
    return RunCommand("SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy timeout 60 " +
                          std::string(RAVEL_PLAY_EXE) + " " + args + " 2>&1",
                      rc);
}

} // namespace

TEST(PlayTool, PlaysToTheEndAndWritesItsFirstPictures) {
    const std::string dir = FreshDir("play_tool");
    int rc = -1;
    const std::string out = Play("--frames 3 --out " + ShellQuote(dir) + " " + ShellQuote(Clip()), &rc);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("open: duration 00:00:01.5"), std::string::npos) << out;
    EXPECT_NE(out.find("frame 176x144"), std::string::npos) << out;
    const size_t play = out.find("state: play\n");
    const size_t position = out.find("position: 00:00:01.");
    const size_t end = out.find("state: end\n");
    ASSERT_NE(play, std::string::npos) << out;
    ASSERT_NE(position, std::string::npos) << out;
    ASSERT_NE(end, std::string::npos) << out;
    EXPECT_LT(play, position);
    EXPECT_LT(position, end);
    EXPECT_NE(out.find("ended at 00:00:01."), std::string::npos) << out;
    for (const char* name : {"frame-0001.ppm", "frame-0002.ppm", "frame-0003.ppm"})
        EXPECT_EQ(Probe(dir + name, "stream=width,height"), "176\n144") << name;
}

TEST(PlayTool, AFileThatCannotBeOpenedSaysWhyAndFails) {
    const std::string missing = FreshDir("play_tool_missing") + "none.mp4";
    int rc = -1;
    const std::string out = Play("--nodisp " + ShellQuote(missing), &rc);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find(missing + ": No such file or directory"), std::string::npos) << out;
    EXPECT_EQ(out.find("state: play"), std::string::npos) << out;
}
