// The size a row promises for its output: only the streams the output will have, and a text
// that tells short clips apart from nothing.
#include "core/SizeEstimate.h"

#include <gtest/gtest.h>

namespace {

// A probed source: 100 s, 640x480 video at 2 Mbit/s, stereo audio at 128 kbit/s.
TTask Source() {
    TTask t;
    t.DurationUs = 100 * 1000000LL;
    t.SrcWidth = t.SrcWidth2 = 640;
    t.SrcHeight = t.SrcHeight2 = 480;
    t.SrcVideoBitrate = 2000000;
    t.SrcAudioBitrate = 128000;
    t.SrcChannels = 2;
    t.VideoStreamCount = 1;
    t.AudioStreamCount = 1;
    t.Out.Width = t.Out.Height = -1;
    return t;
}

TEST(SizeEstimate, CountsOnlyTheOutputsStreamsAndNamesSmallSizes) {
    struct {
        const char* what;
        void (*setup)(TTask&);
        qint64 audio, video;
        const char* text;
    } cases[] = {
        {"video profile", [](TTask&) {}, -1, -1, "27 MB"},
        {"fixed rates", [](TTask&) {}, 192000, 8000000, "102 MB"},
        // An audio profile writes no picture: not the video's size.
        {"audio profile", [](TTask& t) { t.Out.Width = t.Out.Height = 0; }, -1, -1, "2 MB"},
        // A source without pictures: its "video rate" is only the probe's floor.
        {"audio source",
         [](TTask& t) {
             t.VideoStreamCount = 0;
             t.SrcWidth = t.SrcWidth2 = t.SrcHeight = t.SrcHeight2 = 0;
             t.SrcVideoBitrate = 200000;
         },
         -1, -1, "2 MB"},
        {"short clip", [](TTask& t) { t.DurationUs = 2000000; }, -1, -1, "545 KB"},
        {"audio rate unknown",
         [](TTask& t) {
             t.SrcAudioBitrate = 0;
             t.Out.Width = t.Out.Height = 0;
         },
         -1, -1, "2 MB"},
        {"silent source",
         [](TTask& t) {
             t.AudioStreamCount = 0;
             t.SrcAudioBitrate = t.SrcChannels = 0;
         },
         -1, -1, "25 MB"},
        {"length unknown", [](TTask& t) { t.DurationUs = 1; }, -1, -1, "Unknown"},
        {"long", [](TTask& t) { t.DurationUs = 3 * 3600 * 1000000LL; }, -1, -1, "2.9 GB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TTask t = Source();
        c.setup(t);
        EXPECT_EQ(EstimateTaskSize(t, c.audio, c.video, QStringLiteral("-1"), false), c.text);
    }
    EXPECT_DOUBLE_EQ(SizeTextToMB(QStringLiteral("512 KB")), 0.5);
}

// A kept section: the rates it takes and where the text turns to GB.
TEST(SizeEstimate, TrimmedSectionTexts) {
    TTask task = Source();
    task.DurationUs = 3600LL * 1000000;
    task.SrcAudioBitrate = 2000000;
    task.SrcVideoBitrate = 4000000;
    struct Case {
        qint64 lengthS, audio, video;
        const char* encoder;
        bool dvd;
        const char* text;
    };
    const Case cases[] = {
        {800, 2000000, 8000000, "LIBX264", false, "1.0 GB"}, // 1250 kB/s
        {799, 2000000, 8000000, "LIBX264", false, "999 MB"},
        {800, -1, 8000000, "LIBX264", false, "1.0 GB"}, // the source's audio rate
        {100, 0, -1, "LIBX264", false, "50 MB"},        // the source's video rate
        {100, 0, -1, "H264", true, "38 MB"},            // DVD: 3 Mbit/s for H.264
        {100, 0, -1, "MPEG4", true, "40 MB"},           // DVD: 80 % of the source
        {3, 128000, 1000000, "LIBX264", false, "433 KB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EstimateTaskSize(task, c.lengthS * 1000000, c.audio, c.video, c.encoder, c.dvd), c.text);
    }
    // The whole source unless told otherwise.
    EXPECT_EQ(EstimateTaskSize(task, 0, 4000000, "LIBX264", false), "1.8 GB");
}

} // namespace
