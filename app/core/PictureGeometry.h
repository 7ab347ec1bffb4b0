// The picture's shape through the edits: the crop rectangle the encoders accept and the
// quarter turns of a rotation. The crop dialog and the argument builder keep to one rule.
#pragma once

#include "core/Task.h"

// The smallest crop: a selection of no size still leaves a picture.
constexpr int kMinCropSide = 16;

// edges within a width x height picture, each corner on an even pixel (4:2:0 encoders
// refuse odd sizes), at least kMinCropSide wide and high when the picture allows it.
TCropEdges EvenCropEdges(TCropEdges edges, int width, int height);

// A rotation in degrees as clockwise quarter turns 0..3.
inline int QuarterTurns(int degrees) {
    return ((degrees / 90) % 4 + 4) % 4;
}

// The edges of a rectangle of a width x height picture once the picture is turned clockwise
// by degrees (quarter turns), and back again from the turned picture to the stored one.
TEdgeRect TurnedEdges(const TEdgeRect& r, int width, int height, int degrees);
TEdgeRect UnturnedEdges(const TEdgeRect& turned, int width, int height, int degrees);
