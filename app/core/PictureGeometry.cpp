#include "core/PictureGeometry.h"

#include <algorithm>

namespace {

// One side: start and end inside 0..size, the start even, the length even and at least
// kMinCropSide (the start moves back when the end would pass the picture).
void EvenSide(int& start, int& end, int size) {
    const int evenSize = size - size % 2;
    start = std::clamp(start, 0, std::max(evenSize, 0));
    end = std::clamp(end, start, std::max(size, start));
    start -= start % 2;
    int length = end - start;
    length -= length % 2;
    const int least = std::min(kMinCropSide, evenSize);
    if (length < least) {
        length = least;
        start = std::min(start, evenSize - length);
    }
    end = start + length;
}

} // namespace

TCropEdges EvenCropEdges(TCropEdges e, int width, int height) {
    if (e.Right < e.Left)
        std::swap(e.Left, e.Right);
    if (e.Bottom < e.Top)
        std::swap(e.Top, e.Bottom);
    EvenSide(e.Left, e.Right, width);
    EvenSide(e.Top, e.Bottom, height);
    return e;
}

TEdgeRect TurnedEdges(const TEdgeRect& r, int width, int height, int degrees) {
    // A pixel (x, y) goes to (height - 1 - y, x) a clockwise quarter turn.
    switch (QuarterTurns(degrees)) {
    case 1:
        return {height - r.Bottom, r.Left, height - r.Top, r.Right};
    case 2:
        return {width - r.Right, height - r.Bottom, width - r.Left, height - r.Top};
    case 3:
        return {r.Top, width - r.Right, r.Bottom, width - r.Left};
    default:
        return r;
    }
}

TEdgeRect UnturnedEdges(const TEdgeRect& turned, int width, int height, int degrees) {
    const bool sideways = QuarterTurns(degrees) % 2 == 1;
    return TurnedEdges(turned, sideways ? height : width, sideways ? width : height, -degrees);
}
