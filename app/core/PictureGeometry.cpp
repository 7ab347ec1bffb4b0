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
