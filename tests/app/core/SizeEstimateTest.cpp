// The size estimate of a kept section: the rates it takes and where the text turns to GB.
#include "core/SizeEstimate.h"

#include <gtest/gtest.h>

TEST(SizeEstimate, TrimmedSectionTexts) {
    TTask task;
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
        {3, 128000, 1000000, "LIBX264", false, "0 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EstimateTaskSize(task, c.lengthS * 1000000, c.audio, c.video, c.encoder, c.dvd), c.text);
    }
    // The whole source unless told otherwise.
    EXPECT_EQ(EstimateTaskSize(task, 0, 4000000, "LIBX264", false), "1.8 GB");
}
