/*
 * Asks for the default encoder of a file name or bare extension and checks both the answer and the
 * error string. The answers come from FFmpeg libraries loaded at run time through a shared loader,
 * so each test first puts that loader into the state it needs.
 */
#include "ravel/CodecQuery.h"

#include <gtest/gtest.h>

#include "ravel/FFLoad.h"

using namespace ravel;

TEST(CodecQuery, AnswersWithTheMuxersDefaultEncoder) {
    ASSERT_TRUE(FFLoader().LoadLibs(EncoderLibs)) << FFLoader().LastErrorMessage();
    struct {
        const char* file;
        bool video;
        const char* encoder;
    } cases[] = {
        {".mp4", true, "libx264"}, {".mp4", false, "aac"},        {".mkv", true, "libx264"},
        {".avi", true, "mpeg4"},   {".webm", true, "libvpx-vp9"}, {"aaa.h264", true, "libx264"},
        {"aaa.aac", false, "aac"}, {"aaa.ac3", false, "ac3"},     {"aaa.mp3", false, "libmp3lame"},
    };
    for (const auto& c : cases) {
        // Starts non-empty to show that success clears the caller's string.
        std::string error = "stale";
        EXPECT_EQ(DefaultEncoderFor(c.file, c.video, &error), c.encoder) << c.file;
        EXPECT_EQ(error, "") << c.file;
    }
}

TEST(CodecQuery, FailuresAnswerEmptyWithTheReason) {
    ASSERT_TRUE(FFLoader().LoadLibs(EncoderLibs));
    std::string error;
    // The stages fail in turn: no muxer, no such stream in the muxer, no encoder for its codec.
    // Each call must replace the previous reason.
    EXPECT_EQ(DefaultEncoderFor(".nosuchformat", true, &error), "");
    EXPECT_EQ(error, "Unable to find a suitable output format for .nosuchformat");
    EXPECT_EQ(DefaultEncoderFor(".wav", true, &error), "");
    EXPECT_EQ(error, "No video stream for .wav");
    // A muxer whose default codec has no encoder in this build.
    EXPECT_EQ(DefaultEncoderFor(".3gp", false, &error), "");
    EXPECT_EQ(error, "Unable to find audio codec(encoder) for .3gp");

    EXPECT_TRUE(EncoderExists("mpeg4"));
    EXPECT_FALSE(EncoderExists("mpeg2"));
    EXPECT_FALSE(EncoderExists(""));
}

TEST(CodecQuery, EmptyWithoutLibraries) {
    FFLoader().UnloadLibs(AllLibs);
    std::string error;
    EXPECT_EQ(DefaultEncoderFor(".mp4", true, &error), "");
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(EncoderExists("mpeg4"));
}
