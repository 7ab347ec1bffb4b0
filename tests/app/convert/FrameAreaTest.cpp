// The effect area taken through the output's filter chain to the frames the hook sees.
#include "convert/FrameArea.h"

#include <gtest/gtest.h>

namespace {

QRect Mapped(TEdgeRect area, int w, int h, const char* chain) {
    const TFrameArea a = MapSourceArea(area, w, h, QStringLiteral(" -b:v 800k -vf \"%1\" -t 2").arg(chain));
    EXPECT_FALSE(a.Whole);
    return a.Rect;
}

TEST(FrameArea, FollowsCropMirrorTurnPadAndScale) {
    struct {
        const char* name;
        TEdgeRect area; // left, top, right, bottom
        int w, h;
        const char* chain;
        QRect frame;
    } cases[] = {
        {"cropped and scaled up",
         {100, 50, 300, 250},
         640,
         480,
         "crop=320:240:80:40,scale=640:480",
         QRect(QPoint(40, 20), QPoint(439, 419))},
        {"clipped by the crop",
         {0, 0, 200, 100},
         640,
         480,
         "crop=320:240:80:40,scale=320:240",
         QRect(0, 0, 120, 60)},
        {"mirrored left to right", {0, 0, 100, 50}, 640, 480, "hflip", QRect(540, 0, 100, 50)},
        {"mirrored top to bottom", {0, 0, 100, 50}, 640, 480, "vflip", QRect(0, 430, 100, 50)},
        {"turned clockwise: the top left goes top right",
         {0, 0, 100, 50},
         640,
         360,
         "transpose=clock",
         QRect(310, 0, 50, 100)},
        {"turned the other way: the top left goes bottom left",
         {0, 0, 100, 50},
         640,
         360,
         "transpose=cclock",
         QRect(0, 540, 50, 100)},
        {"pillarboxed and scaled",
         {0, 0, 320, 240},
         640,
         480,
         "pad=852:480:106:0:black,scale=1280:720",
         QRect(159, 0, 481, 360)},
        {"other filters leave it", {10, 10, 20, 20}, 640, 480, "yadif,scale=640:480", QRect(10, 10, 10, 10)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Mapped(c.area, c.w, c.h, c.chain), c.frame) << c.name;
}

TEST(FrameArea, WholeGoneAndFrameSize) {
    // No area, or one over the whole source: every frame whole.
    EXPECT_TRUE(MapSourceArea({5, 5, 5, 90}, 640, 480, " -vf \"crop=320:240:0:0\"").Whole);
    EXPECT_TRUE(MapSourceArea({0, 0, 640, 480}, 640, 480, " -vf \"crop=320:240:0:0\"").Whole);
    EXPECT_TRUE(MapSourceArea({0, 0, 640, 480}, 640, 480, "").In(320, 240).isNull());
    // Cut away by the crop: nothing to draw.
    const TFrameArea gone = MapSourceArea({0, 0, 50, 50}, 640, 480, " -vf \"crop=320:240:100:100\"");
    EXPECT_TRUE(gone.Gone());
    // Frames sized once more by the encoder (a target size): the area follows.
    const TFrameArea a = MapSourceArea({0, 0, 320, 240}, 640, 480, " -vf \"scale=640:480\"");
    EXPECT_EQ(a.In(1280, 960), QRect(0, 0, 640, 480));
    EXPECT_EQ(a.In(640, 480), QRect(0, 0, 320, 240));
}

} // namespace
