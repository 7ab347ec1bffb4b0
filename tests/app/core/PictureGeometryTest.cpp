// Rectangles of a stored picture where they lie once it is turned for display, and back.
#include "core/PictureGeometry.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<int> Edges(const TEdgeRect& r) {
    return {r.Left, r.Top, r.Right, r.Bottom};
}

TEST(PictureGeometry, EdgesFollowTheQuarterTurnsAndComeBack) {
    // The top left 100 x 20 of a 320 x 180 picture.
    const TEdgeRect corner{0, 0, 100, 20};
    struct {
        int degrees;
        std::vector<int> turned;
    } cases[] = {
        {0, {0, 0, 100, 20}},
        {90, {160, 0, 180, 100}},    // clockwise: along the right side, from the top
        {180, {220, 160, 320, 180}}, // the bottom right corner
        {270, {0, 220, 20, 320}},    // along the left side, at the bottom
        {-90, {0, 220, 20, 320}},
        {450, {160, 0, 180, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        const TEdgeRect turned = TurnedEdges(corner, 320, 180, c.degrees);
        EXPECT_EQ(Edges(turned), c.turned);
        EXPECT_EQ(Edges(UnturnedEdges(turned, 320, 180, c.degrees)), Edges(corner));
    }
}

} // namespace
