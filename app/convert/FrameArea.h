// Where a rectangle of the source picture lands in the frames the output hook sees: the
// video filter chain of the output options cuts, mirrors, turns, pads and scales the
// picture before the hook, so the effect area goes the same way.
#pragma once

#include <QRect>
#include <QString>

#include "core/Task.h"

struct TFrameArea {
    bool Whole = true; // the effects cover every frame whole
    QRect Rect;        // else this part of the chain's output (empty: nothing is left of it)
    int Width = 0;     // the chain's output size (0: the source's, unknown)
    int Height = 0;

    // Nothing of the area is left in the frames (the crop cut it away).
    bool Gone() const { return !Whole && Rect.isEmpty(); }
    // The part of a w x h frame (the encoder may size the chain's output once more); a
    // null rectangle for the whole frame.
    QRect In(int w, int h) const;
};

// area: left, top, right, bottom in source pixels (left = right or top = bottom: the whole
// picture); options: the output options holding the chain as -vf "...".
TFrameArea MapSourceArea(const TEdgeRect& area, int sourceWidth, int sourceHeight, const QString& options);
