// The pictures at the left of the list's rows: a frame fitted into the row's thumbnail.
#pragma once

#include <QImage>

namespace ravel {
struct TEngineBitmap;
}

constexpr int kThumbnailWidth = 130;
constexpr int kThumbnailHeight = 99;

// The frame fitted (only ever shrunk) into the thumbnail, centred on black, as it is shown:
// at its display aspect when one is given (pixels that are not square stretched) and turned
// by rotation degrees clockwise.
QImage FitThumbnail(const QImage& frame, double displayAspect = 0, int rotation = 0);
// A copy of a 32-bit engine bitmap as a picture; null for any other depth or an empty one.
QImage ImageOfBitmap(const ravel::TEngineBitmap& bitmap);
